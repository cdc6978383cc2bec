#pragma once

#include <winsock2.h>

#include <cstdint>

// A TCP connection within this process over a loopback address: the listening socket, the side
// that connected and the side it accepted. Winsock must be started.
struct LoopbackConnection
{
    SOCKET listener = INVALID_SOCKET;
    SOCKET client = INVALID_SOCKET;
    SOCKET accepted = INVALID_SOCKET;

    // Listens on the address (host byte order) at a free port and connects to it; false when a step failed.
    bool open(std::uint32_t address);
    void close();
};

// The port a socket is bound to, in host byte order.
std::uint16_t localPort(SOCKET socket);
