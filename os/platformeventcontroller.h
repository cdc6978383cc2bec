#pragma once

#ifdef Q_OS_WIN
#include "os/eventcontroller_windows.h"
using PlatformEventController = WindowsEventController;
#else
#include "os/eventcontroller_linux.h"
using PlatformEventController = LinuxEventController;
#endif
