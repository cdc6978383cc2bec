#pragma once

#ifdef Q_OS_WIN
#include "update/updater_windows.h"
using PlatformUpdater = WindowsUpdater;
#else
#include "update/updater_linux.h"
using PlatformUpdater = LinuxUpdater;
#endif
