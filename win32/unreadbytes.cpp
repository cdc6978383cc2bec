/*
 * Drains a socket's receive buffer by asking FIONREAD before each recv, so that recv is called
 * only when bytes are waiting.
 */
#include "win32/unreadbytes.h"

#include <winsock2.h>

namespace win32 {

void discardUnreadBytes(std::uintptr_t descriptor)
{
    const auto socket = SOCKET(descriptor);
    char buffer[64 * 1024];
    u_long unread = 0;
    for (int round = 0; round < 16; ++round) {
        if (::ioctlsocket(socket, FIONREAD, &unread) != 0 || unread == 0
            || ::recv(socket, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}

} // namespace win32
