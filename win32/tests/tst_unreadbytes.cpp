#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "loopback.h"
#include "wine.h"
#include "win32/unreadbytes.h"

namespace {

// What the accepted side sends waits unread at the connecting side.
class UnreadBytes : public testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        ASSERT_TRUE(connection.open(0x7f001507)); // 127.0.21.7
    }
    void TearDown() override
    {
        connection.close();
        WSACleanup();
    }

    // Waits (five seconds at most) until the connecting side holds this many unread bytes.
    u_long unreadAtClient(u_long expected) const
    {
        u_long unread = 0;
        for (int round = 0; round < 100 && ioctlsocket(connection.client, FIONREAD, &unread) == 0 && unread < expected;
             ++round)
            Sleep(50);
        return unread;
    }

    LoopbackConnection connection;
};

} // namespace

TEST_F(UnreadBytes, AreReadAndDropped)
{
    const std::vector<char> sent(32 * 1024, 'x');
    ASSERT_EQ(send(connection.accepted, sent.data(), int(sent.size()), 0), int(sent.size()));
    ASSERT_EQ(unreadAtClient(sent.size()), sent.size());
    win32::discardUnreadBytes(connection.client);
    u_long left = 1;
    ASSERT_EQ(ioctlsocket(connection.client, FIONREAD, &left), 0);
    EXPECT_EQ(left, 0u);
}

// Nothing unread: returns at once instead of waiting for the peer.
TEST_F(UnreadBytes, NothingUnreadDoesNotWait)
{
    const DWORD start = GetTickCount();
    win32::discardUnreadBytes(connection.client);
    EXPECT_LT(GetTickCount() - start, 2000u);
}
