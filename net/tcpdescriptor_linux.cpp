/*
 * Works on the raw socket descriptor: one function sets the keep-alive options, the other drains
 * the receive queue.
 */
#include "net/tcpdescriptor.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "common/intervals.h"

QString applyKeepAlive(qintptr descriptor, QStringList &)
{
    // TCP_KEEPIDLE and TCP_KEEPINTVL take seconds, but TCP_USER_TIMEOUT takes milliseconds.
    const struct {
        int level;
        int name;
        int value;
    } options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1},
        {IPPROTO_TCP, TCP_KEEPIDLE, Intervals::KeepAliveIdle},
        {IPPROTO_TCP, TCP_KEEPINTVL, Intervals::KeepAliveInterval},
        {IPPROTO_TCP, TCP_KEEPCNT, Intervals::KeepAliveProbes},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, Intervals::UserTimeout},
    };
    for (const auto &option : options) {
        // The first refused option ends the loop; those set before it stay in force.
        if (::setsockopt(int(descriptor), option.level, option.name, &option.value, sizeof option.value) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
    return QString();
}

void discardUnreadBytes(qintptr descriptor)
{
    // Bounded: a peer that keeps sending cannot hold the close up.
    char buffer[64 * 1024];
    for (int round = 0; round < 16; ++round) {
        // Zero means the peer has closed, a negative result an error or nothing waiting. At most
        // 16 times 64 KiB, 1 MiB, is dropped.
        if (::recv(int(descriptor), buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
            return;
    }
}
