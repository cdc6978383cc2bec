/*
 * Reads the system's IPv4 TCP and UDP tables together with the process that owns each socket. Both
 * readers give readTableRows one function that fetches the raw table and one that converts a row,
 * turning addresses and ports into host byte order.
 */
#include "win32/sockettables.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include "win32/iphelpertable.h"

namespace win32 {

namespace {

// The tables keep ports in network byte order in the low 16 bits.
std::uint16_t hostPort(DWORD port)
{
    // On a little-endian machine port 80 arrives as 0x5000 and comes out as 0x0050. The mask drops
    // the upper 16 bits, which are not part of the port.
    return ntohs(static_cast<u_short>(port & 0xFFFF));
}

} // namespace

bool readTcpTable(std::vector<TcpTableRow> &rows)
{
    return readTableRows<MIB_TCPTABLE_OWNER_PID>(
        rows,
        [](void *data, unsigned long *size) {
            return GetExtendedTcpTable(data, size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
        },
        [](const MIB_TCPROW_OWNER_PID &row) {
            // The values are matched to TcpTableRow's fields by position, so the order here must
            // follow the struct. State and pid are plain numbers and need no byte swap.
            return TcpTableRow{static_cast<int>(row.dwState), ntohl(row.dwLocalAddr), hostPort(row.dwLocalPort),
                               ntohl(row.dwRemoteAddr), hostPort(row.dwRemotePort), row.dwOwningPid};
        });
}

bool readUdpTable(std::vector<UdpTableRow> &rows)
{
    return readTableRows<MIB_UDPTABLE_OWNER_PID>(
        rows,
        [](void *data, unsigned long *size) {
            return GetExtendedUdpTable(data, size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
        },
        [](const MIB_UDPROW_OWNER_PID &row) {
            return UdpTableRow{ntohl(row.dwLocalAddr), hostPort(row.dwLocalPort), row.dwOwningPid};
        });
}

} // namespace win32
