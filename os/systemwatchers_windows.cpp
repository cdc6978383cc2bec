// Windows announces neither sleep nor network changes here: the bases, which hear nothing, stand in.
#include "os/networkchangewatcher.h"
#include "os/sleepwatcher.h"

std::unique_ptr<SleepWatcher> createSleepWatcher()
{
    return std::make_unique<SleepWatcher>();
}

std::unique_ptr<NetworkChangeWatcher> createNetworkChangeWatcher()
{
    return std::make_unique<NetworkChangeWatcher>();
}
