#pragma once

#include "os/networkchangewatcher.h"

class QSocketNotifier;

// Hears the kernel's IPv4 address and route changes on an rtnetlink socket.
class LinuxNetworkChangeWatcher : public NetworkChangeWatcher
{
    Q_OBJECT

public:
    using NetworkChangeWatcher::NetworkChangeWatcher;
    ~LinuxNetworkChangeWatcher() override;

    bool start() override;

private:
    void onReadable();

    int descriptor = -1;
    QSocketNotifier *notifier = nullptr;
};
