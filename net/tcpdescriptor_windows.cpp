#include "net/tcpdescriptor.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include "app/intervals.h"

// Option names that Windows 10 1709 documents and older headers lack.
#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif
#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif

QString applyKeepAlive(qintptr descriptor)
{
    const auto socket = SOCKET(descriptor);
    tcp_keepalive keepAlive = {1, ULONG(Intervals::KeepAliveIdle * 1000), ULONG(Intervals::KeepAliveInterval * 1000)};
    DWORD returned = 0;
    const DWORD probes = Intervals::KeepAliveProbes;
    // Retransmissions of unacknowledged data end after this many seconds.
    const DWORD maxRetransmit = Intervals::UserTimeout / 1000;
    if (::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned, nullptr, nullptr) != 0
        || ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char *>(&probes), sizeof probes) != 0
        || ::setsockopt(socket, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char *>(&maxRetransmit), sizeof maxRetransmit) != 0)
        return QStringLiteral("Winsock error ") + QString::number(::WSAGetLastError());
    return QString();
}

void discardUnreadBytes(qintptr descriptor)
{
    // Bounded: a peer that keeps sending cannot hold the close up.
    const auto socket = SOCKET(descriptor);
    char buffer[64 * 1024];
    u_long unread = 0;
    for (int round = 0; round < 16; ++round) {
        if (::ioctlsocket(socket, FIONREAD, &unread) != 0 || unread == 0
            || ::recv(socket, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}
