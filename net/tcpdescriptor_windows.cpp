#include "net/tcpdescriptor.h"

#include <winsock2.h>

#include "common/intervals.h"
#include "win32/keepalive.h"

QString applyKeepAlive(qintptr descriptor, QStringList &unavailable)
{
    const win32::KeepAliveSettings settings{Intervals::KeepAliveIdle, Intervals::KeepAliveInterval,
                                            Intervals::KeepAliveProbes, Intervals::UserTimeout / 1000};
    const win32::KeepAliveOutcome outcome = win32::applyKeepAlive(std::uintptr_t(descriptor), settings);
    for (const std::string &name : outcome.missing)
        unavailable.append(QString::fromStdString(name));
    return outcome.error == 0 ? QString() : QStringLiteral("Winsock error ") + QString::number(outcome.error);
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
