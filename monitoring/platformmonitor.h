#pragma once

#ifdef Q_OS_WIN
#include "monitoring/windowsmonitor.h"
using PlatformMonitor = WindowsMonitor;
#else
#include "monitoring/linuxmonitor.h"
using PlatformMonitor = LinuxMonitor;
#endif
