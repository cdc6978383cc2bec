#include "app/defaultgateway.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <memory>

QString defaultGateway()
{
    // First with room for the header and one row; the call reports the size it needs.
    ULONG size = sizeof(MIB_IPFORWARDTABLE);
    auto buffer = std::make_unique<char[]>(size);
    DWORD result = GetIpForwardTable(reinterpret_cast<PMIB_IPFORWARDTABLE>(buffer.get()), &size, FALSE);
    if (result == ERROR_INSUFFICIENT_BUFFER) {
        buffer = std::make_unique<char[]>(size);
        result = GetIpForwardTable(reinterpret_cast<PMIB_IPFORWARDTABLE>(buffer.get()), &size, FALSE);
    }
    if (result != NO_ERROR)
        return {};

    const auto *table = reinterpret_cast<const MIB_IPFORWARDTABLE *>(buffer.get());
    const MIB_IPFORWARDROW *best = nullptr;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW &row = table->table[i];
        if (row.dwForwardDest == 0 && (!best || row.dwForwardMetric1 < best->dwForwardMetric1))
            best = &row;
    }
    if (!best)
        return {};
    in_addr hop;
    hop.S_un.S_addr = best->dwForwardNextHop;
    return QString::fromLatin1(inet_ntoa(hop));
}
