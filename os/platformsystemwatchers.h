#pragma once

#ifdef Q_OS_WIN
// Windows announces neither here: the bases, which hear nothing, stand in.
#include "os/networkchangewatcher.h"
#include "os/sleepwatcher.h"
using PlatformSleepWatcher = SleepWatcher;
using PlatformNetworkChangeWatcher = NetworkChangeWatcher;
#else
#include "os/networkchangewatcher_linux.h"
#include "os/sleepwatcher_linux.h"
using PlatformSleepWatcher = LinuxSleepWatcher;
using PlatformNetworkChangeWatcher = LinuxNetworkChangeWatcher;
#endif
