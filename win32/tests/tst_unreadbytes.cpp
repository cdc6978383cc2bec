#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <vector>

#include "wine.h"
#include "win32/unreadbytes.h"

namespace {

// A connected loopback pair: what the server side sends waits unread at the client side.
class UnreadBytes : public testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7f001507); // 127.0.21.7
        listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        int length = sizeof address;
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
        client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        server = accept(listener, nullptr, nullptr);
        ASSERT_NE(server, INVALID_SOCKET);
    }
    void TearDown() override
    {
        for (SOCKET socket : {client, server, listener}) {
            if (socket != INVALID_SOCKET)
                closesocket(socket);
        }
        WSACleanup();
    }

    // Waits (five seconds at most) until the client side holds this many unread bytes.
    u_long unreadAtClient(u_long expected) const
    {
        u_long unread = 0;
        for (int round = 0; round < 100 && ioctlsocket(client, FIONREAD, &unread) == 0 && unread < expected; ++round)
            Sleep(50);
        return unread;
    }

    SOCKET listener = INVALID_SOCKET;
    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;
};

} // namespace

TEST_F(UnreadBytes, AreReadAndDropped)
{
    const std::vector<char> sent(32 * 1024, 'x');
    ASSERT_EQ(send(server, sent.data(), int(sent.size()), 0), int(sent.size()));
    ASSERT_EQ(unreadAtClient(sent.size()), sent.size());
    win32::discardUnreadBytes(client);
    u_long left = 1;
    ASSERT_EQ(ioctlsocket(client, FIONREAD, &left), 0);
    EXPECT_EQ(left, 0u);
}

// Nothing unread: returns at once instead of waiting for the peer.
TEST_F(UnreadBytes, NothingUnreadDoesNotWait)
{
    const DWORD start = GetTickCount();
    win32::discardUnreadBytes(client);
    EXPECT_LT(GetTickCount() - start, 2000u);
}
