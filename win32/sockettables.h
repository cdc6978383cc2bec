#pragma once

#include <cstdint>
#include <vector>

namespace win32 {

// One row of the IPv4 TCP table with its owner; addresses and ports in host byte order, state
// the table's code (1 CLOSED .. 12 DELETE-TCB).
struct TcpTableRow
{
    int state = 0;
    std::uint32_t localAddress = 0;
    std::uint16_t localPort = 0;
    std::uint32_t remoteAddress = 0;
    std::uint16_t remotePort = 0;
    std::uint32_t pid = 0;
};

// One row of the IPv4 UDP table with its owner, host byte order.
struct UdpTableRow
{
    std::uint32_t localAddress = 0;
    std::uint16_t localPort = 0;
    std::uint32_t pid = 0;
};

// Every IPv4 TCP socket, listening ones included, in the table's order; false when unreadable.
bool readTcpTable(std::vector<TcpTableRow> &rows);
// Every IPv4 UDP endpoint in the table's order; false when unreadable.
bool readUdpTable(std::vector<UdpTableRow> &rows);

} // namespace win32
