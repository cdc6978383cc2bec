/*
 * Builds a TCP connection from this process to itself for tests, and takes it down again. open
 * leaves its sockets in place when a step fails, and the struct has no destructor, so the caller
 * ends with close in either case.
 */
#include "loopback.h"

#include <initializer_list>

bool LoopbackConnection::open(std::uint32_t address)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_addr.s_addr = htonl(address);
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port is still 0 here, which lets the system pick a free one; localPort reads it back for
    // the connect below.
    if (bind(listener, reinterpret_cast<sockaddr *>(&endpoint), sizeof endpoint) != 0 || ::listen(listener, 1) != 0)
        return false;
    endpoint.sin_port = htons(localPort(listener));
    client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connect(client, reinterpret_cast<sockaddr *>(&endpoint), sizeof endpoint) != 0)
        return false;
    accepted = accept(listener, nullptr, nullptr);
    return accepted != INVALID_SOCKET;
}

void LoopbackConnection::close()
{
    // Resetting each socket makes a second close, or one after a half-finished open, skip what is
    // not open.
    for (SOCKET *socket : {&client, &accepted, &listener}) {
        if (*socket != INVALID_SOCKET)
            closesocket(*socket);
        *socket = INVALID_SOCKET;
    }
}

std::uint16_t localPort(SOCKET socket)
{
    sockaddr_in address{};
    int length = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}
