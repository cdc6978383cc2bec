#include "win32/keepalive.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

// Option numbers that newer Windows documents and older headers lack.
#ifndef TCP_KEEPIDLE
#define TCP_KEEPIDLE 3
#endif
#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif
#ifndef TCP_KEEPINTVL
#define TCP_KEEPINTVL 17
#endif
#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif

namespace win32 {

namespace {

// The Winsock error of the option, 0 when it was set.
int setOption(SOCKET socket, int level, int name, DWORD value)
{
    return ::setsockopt(socket, level, name, reinterpret_cast<const char *>(&value), sizeof value) == 0
        ? 0
        : ::WSAGetLastError();
}

// An option that this Windows does not know, as opposed to a socket that refuses options at all.
bool unknownOption(int error)
{
    return error == WSAENOPROTOOPT || error == WSAEINVAL;
}

} // namespace

KeepAliveOutcome applyKeepAlive(std::uintptr_t descriptor, const KeepAliveSettings &settings)
{
    const auto socket = SOCKET(descriptor);
    KeepAliveOutcome outcome;
    if ((outcome.error = setOption(socket, SOL_SOCKET, SO_KEEPALIVE, TRUE)) != 0)
        return outcome;

    const struct
    {
        const char *name;
        int option;
        unsigned value;
        bool timing; // also set through SIO_KEEPALIVE_VALS
    } options[] = {
        {"TCP_KEEPIDLE", TCP_KEEPIDLE, settings.idleSeconds, true},
        {"TCP_KEEPINTVL", TCP_KEEPINTVL, settings.intervalSeconds, true},
        {"TCP_KEEPCNT", TCP_KEEPCNT, settings.probes, false},
        {"TCP_MAXRT", TCP_MAXRT, settings.retransmitSeconds, false},
    };
    bool timingSet = true;
    for (const auto &option : options) {
        const int error = setOption(socket, IPPROTO_TCP, option.option, option.value);
        if (error != 0 && !unknownOption(error)) {
            outcome.error = error;
            return outcome;
        }
        if (error != 0 && option.timing)
            timingSet = false;
        else if (error != 0)
            outcome.missing.emplace_back(option.name);
    }
    if (!timingSet) {
        tcp_keepalive values = {1, ULONG(settings.idleSeconds) * 1000, ULONG(settings.intervalSeconds) * 1000};
        DWORD returned = 0;
        if (::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr) != 0)
            outcome.error = ::WSAGetLastError();
    }
    return outcome;
}

} // namespace win32
