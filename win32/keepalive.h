#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

// How a connected TCP socket notices a link that died silently.
struct KeepAliveSettings
{
    unsigned idleSeconds = 0;       // silence before the first probe
    unsigned intervalSeconds = 0;   // between probes
    unsigned probes = 0;            // unanswered probes that end the connection
    unsigned retransmitSeconds = 0; // how long sent data may stay unacknowledged
};

struct KeepAliveOutcome
{
    int error = 0;                    // the Winsock error that left keep-alive off; 0 when it is on
    std::vector<std::string> missing; // options this Windows lacks (named as in its headers): their defaults stay
};

// Turns keep-alive on and sets each option on its own, so that one that an older Windows lacks
// (TCP_KEEPCNT came with Windows 10 1703, TCP_KEEPIDLE and TCP_KEEPINTVL with 1709) costs only
// itself. Without TCP_KEEPIDLE or TCP_KEEPINTVL, idle time and interval go through
// SIO_KEEPALIVE_VALS, which every Windows knows.
KeepAliveOutcome applyKeepAlive(std::uintptr_t socket, const KeepAliveSettings &settings);

} // namespace win32
