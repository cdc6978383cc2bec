/*
 * Hands both socket operations to the Win32 layer, converting between its standard types and Qt's.
 */
#include "net/tcpdescriptor.h"

#include "common/intervals.h"
#include "win32/keepalive.h"
#include "win32/unreadbytes.h"

QString applyKeepAlive(qintptr descriptor, QStringList &unavailable)
{
    // UserTimeout is held in milliseconds and passed on in whole seconds, so 1999 would become 1.
    const win32::KeepAliveSettings settings{Intervals::KeepAliveIdle, Intervals::KeepAliveInterval,
                                            Intervals::KeepAliveProbes, Intervals::UserTimeout / 1000};
    const win32::KeepAliveOutcome outcome = win32::applyKeepAlive(std::uintptr_t(descriptor), settings);
    // The missing options are passed on even when the call also ends in an error.
    for (const std::string &name : outcome.missing)
        unavailable.append(QString::fromStdString(name));
    return outcome.error == 0 ? QString() : QStringLiteral("Winsock error ") + QString::number(outcome.error);
}

void discardUnreadBytes(qintptr descriptor)
{
    win32::discardUnreadBytes(std::uintptr_t(descriptor));
}
