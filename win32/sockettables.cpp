#include "win32/sockettables.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include "win32/tablebuffer.h"

namespace win32 {

namespace {

// The tables keep ports in network byte order in the low 16 bits.
std::uint16_t hostPort(DWORD port)
{
    return ntohs(static_cast<u_short>(port & 0xFFFF));
}

} // namespace

bool readTcpTable(std::vector<TcpTableRow> &rows)
{
    std::vector<unsigned char> buffer;
    const bool read = readWholeTable(buffer, [](void *data, unsigned long *size) {
        return GetExtendedTcpTable(data, size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    });
    if (!read)
        return false;
    const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(buffer.data());
    rows.clear();
    rows.reserve(table->dwNumEntries);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID &row = table->table[i];
        rows.push_back(TcpTableRow{static_cast<int>(row.dwState), ntohl(row.dwLocalAddr), hostPort(row.dwLocalPort),
                                   ntohl(row.dwRemoteAddr), hostPort(row.dwRemotePort), row.dwOwningPid});
    }
    return true;
}

bool readUdpTable(std::vector<UdpTableRow> &rows)
{
    std::vector<unsigned char> buffer;
    const bool read = readWholeTable(buffer, [](void *data, unsigned long *size) {
        return GetExtendedUdpTable(data, size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    });
    if (!read)
        return false;
    const auto *table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID *>(buffer.data());
    rows.clear();
    rows.reserve(table->dwNumEntries);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_UDPROW_OWNER_PID &row = table->table[i];
        rows.push_back(UdpTableRow{ntohl(row.dwLocalAddr), hostPort(row.dwLocalPort), row.dwOwningPid});
    }
    return true;
}

} // namespace win32
