#pragma once

#include <cstdint>

namespace win32 {

// Reads and drops what the peer sent that nobody has read yet, at most 16 reads of 64 KiB, so
// that a peer that keeps sending cannot hold a close up. Closing a socket with unread bytes makes
// Windows reset the connection, and the reset loses what is still on its way out.
void discardUnreadBytes(std::uintptr_t socket);

} // namespace win32
