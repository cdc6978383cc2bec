#pragma once

#ifdef Q_OS_WIN
#include "update/windowsupdater.h"
using PlatformUpdater = WindowsUpdater;
#else
#include "update/linuxupdater.h"
using PlatformUpdater = LinuxUpdater;
#endif
