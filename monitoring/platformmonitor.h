#pragma once

#ifdef Q_OS_WIN
#include "monitoring/monitor_windows.h"
using PlatformMonitor = WindowsMonitor;
#else
#include "monitoring/monitor_linux.h"
using PlatformMonitor = LinuxMonitor;
#endif
