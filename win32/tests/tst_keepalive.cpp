#include <winsock2.h>
#include <windows.h>

#include <utility>
#include <vector>

#include "wine.h"
#include "win32/keepalive.h"

namespace {

const win32::KeepAliveSettings settings{30, 10, 3, 60};

class KeepAlive : public testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(socket, INVALID_SOCKET);
    }
    void TearDown() override
    {
        if (socket != INVALID_SOCKET)
            closesocket(socket);
        WSACleanup();
    }

    SOCKET socket = INVALID_SOCKET;
};

} // namespace

// Wine, like Windows before 10 1703, knows none of the TCP_ options: keep-alive still goes on with
// its idle time and interval, and only what could not be set is named.
TEST_F(KeepAlive, IsOnWhateverOptionsThisSystemLacks)
{
    const win32::KeepAliveOutcome outcome = win32::applyKeepAlive(socket, settings);
    EXPECT_EQ(outcome.error, 0);
    DWORD on = 0;
    int length = sizeof on;
    ASSERT_EQ(getsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char *>(&on), &length), 0);
    EXPECT_EQ(on, 1u);
    // Idle time and interval always get through; the others are named exactly when this system lacks them.
    std::vector<std::string> lacking;
    for (const auto &[option, name] : {std::pair{16, "TCP_KEEPCNT"}, std::pair{5, "TCP_MAXRT"}}) {
        DWORD value = 0;
        length = sizeof value;
        if (getsockopt(socket, IPPROTO_TCP, option, reinterpret_cast<char *>(&value), &length) != 0)
            lacking.emplace_back(name);
    }
    EXPECT_EQ(outcome.missing, lacking);
    if (runningUnderWine())
        EXPECT_EQ(lacking.size(), 2u) << "Wine 8 was expected to lack both, as Windows 7 does";
}

TEST_F(KeepAlive, NoSocketIsAnError)
{
    closesocket(socket);
    const SOCKET closed = socket;
    socket = INVALID_SOCKET;
    EXPECT_EQ(win32::applyKeepAlive(closed, settings).error, WSAENOTSOCK);
}
