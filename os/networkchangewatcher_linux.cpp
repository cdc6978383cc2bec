/*
 * Opens a non-blocking rtnetlink socket and lets the event loop drain it through a
 * QSocketNotifier. start() binds the socket and hooks up the notifier; onReadable() empties the
 * socket and calls noteChange() at most once per wake-up, and the base's timer turns that into
 * changed(). Descriptor and notifier are set only after a successful bind, so a failed start()
 * leaves the object unchanged and can be tried again.
 */
#include "os/networkchangewatcher_linux.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

LinuxNetworkChangeWatcher::~LinuxNetworkChangeWatcher()
{
    // The notifier goes first, because it must not watch a descriptor that is already closed.
    delete notifier;
    if (descriptor >= 0)
        ::close(descriptor);
}

bool LinuxNetworkChangeWatcher::start()
{
    if (descriptor >= 0)
        return true;
    const int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        log(QStringLiteral("Network listener is not registered: ") + QString::fromLocal8Bit(std::strerror(errno)),
            QtDebugMsg);
        if (socket >= 0)
            ::close(socket);
        return false;
    }
    descriptor = socket;
    notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read);
    connect(notifier, &QSocketNotifier::activated, this, &LinuxNetworkChangeWatcher::onReadable);
    log(QStringLiteral("Network listener is registered"), QtDebugMsg);
    return true;
}

void LinuxNetworkChangeWatcher::onReadable()
{
    // Only the fact of a change matters: what changed is looked up when the burst is over. A full
    // receive buffer (ENOBUFS) means changes were lost, which is a change too.
    char buffer[8192];
    bool changed = false;
    for (;;) {
        // The socket is non-blocking, so an empty one gives EAGAIN and ends the loop; a blocking
        // one would stall the event loop here.
        const ssize_t received = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (received > 0 || (received < 0 && errno == ENOBUFS)) {
            changed = true;
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        break;
    }
    if (changed)
        noteChange();
}

std::unique_ptr<NetworkChangeWatcher> createNetworkChangeWatcher()
{
    return std::make_unique<LinuxNetworkChangeWatcher>();
}
