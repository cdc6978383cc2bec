#pragma once

#ifdef Q_OS_WIN
#include "os/windowseventcontroller.h"
using PlatformEventController = WindowsEventController;
#else
#include "os/linuxeventcontroller.h"
using PlatformEventController = LinuxEventController;
#endif
