/*
 * Opens real sockets on the loopback address and checks that the TCP and UDP tables contain them.
 * The fixture brings up Winsock, connects a TCP pair, binds a UDP socket and notes their ports.
 * Each test then fills the row vectors and looks its own sockets up by address and port, since the
 * tables can also hold sockets of other processes. A lookup made before its table is read finds
 * nothing.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>

#include "loopback.h"
#include "wine.h"
#include "win32/sockettables.h"

namespace {

constexpr std::uint32_t loopback = 0x7F000001;
constexpr int listening = 2;
constexpr int established = 5;

// A listening and a connected TCP socket and a UDP socket, all on 127.0.0.1, owned by this process.
class SocketTables : public testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        ASSERT_TRUE(tcp.open(loopback));
        serverPort = localPort(tcp.listener);
        clientPort = localPort(tcp.client);

        // Zeroing leaves sin_port at 0, so bind picks a free port, which localPort can tell only
        // afterwards.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(loopback);
        udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        udpPort = localPort(udp);
    }

    void TearDown() override
    {
        tcp.close();
        if (udp != INVALID_SOCKET)
            closesocket(udp);
        WSACleanup();
    }

    const win32::TcpTableRow *findTcp(int state, std::uint16_t local, std::uint32_t remoteAddress,
                                      std::uint16_t remote) const
    {
        const auto row = std::find_if(tcpRows.begin(), tcpRows.end(), [&](const win32::TcpTableRow &row) {
            return row.state == state && row.localAddress == loopback && row.localPort == local
                && row.remoteAddress == remoteAddress && row.remotePort == remote;
        });
        // The pointer leads into tcpRows and holds only until that vector is next changed.
        return row == tcpRows.end() ? nullptr : &*row;
    }

    const win32::UdpTableRow *findUdp() const
    {
        const auto row = std::find_if(udpRows.begin(), udpRows.end(), [&](const win32::UdpTableRow &row) {
            return row.localAddress == loopback && row.localPort == udpPort;
        });
        return row == udpRows.end() ? nullptr : &*row;
    }

    LoopbackConnection tcp;
    SOCKET udp = INVALID_SOCKET;
    std::uint16_t serverPort = 0, clientPort = 0, udpPort = 0;
    std::vector<win32::TcpTableRow> tcpRows;
    std::vector<win32::UdpTableRow> udpRows;
};

} // namespace

// Ports and addresses come out in host byte order: they match what getsockname reports.
TEST_F(SocketTables, TcpTableHoldsTheListeningAndBothConnectedEnds)
{
    ASSERT_TRUE(win32::readTcpTable(tcpRows));
    // A listener has no peer, so its remote address and port are 0.
    EXPECT_NE(findTcp(listening, serverPort, 0, 0), nullptr);
    // One connection gives two rows with the ports swapped, as both ends are on this machine.
    EXPECT_NE(findTcp(established, clientPort, loopback, serverPort), nullptr);
    EXPECT_NE(findTcp(established, serverPort, loopback, clientPort), nullptr);
}

TEST_F(SocketTables, UdpTableHoldsTheBoundSocket)
{
    ASSERT_TRUE(win32::readUdpTable(udpRows));
    EXPECT_NE(findUdp(), nullptr);
}

TEST_F(SocketTables, RowsNameThisProcessAsOwner)
{
    ASSERT_TRUE(win32::readTcpTable(tcpRows));
    ASSERT_TRUE(win32::readUdpTable(udpRows));
    const win32::TcpTableRow *listener = findTcp(listening, serverPort, 0, 0);
    const win32::TcpTableRow *connected = findTcp(established, clientPort, loopback, serverPort);
    const win32::UdpTableRow *endpoint = findUdp();
    // Checked before the Wine skip, so that missing rows fail the test there too.
    ASSERT_TRUE(listener && connected && endpoint);
    SKIP_UNDER_WINE("Wine 8 reports every socket's owner pid as 0");
    const std::uint32_t self = GetCurrentProcessId();
    EXPECT_EQ(listener->pid, self);
    EXPECT_EQ(connected->pid, self);
    EXPECT_EQ(endpoint->pid, self);
}
