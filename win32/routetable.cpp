#include "win32/routetable.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include "win32/iphelpertable.h"

namespace win32 {

bool readRouteTable(std::vector<RouteRow> &rows)
{
    return readTableRows<MIB_IPFORWARDTABLE>(
        rows,
        [](void *data, unsigned long *size) {
            return GetIpForwardTable(static_cast<MIB_IPFORWARDTABLE *>(data), size, FALSE);
        },
        [](const MIB_IPFORWARDROW &row) {
            return RouteRow{ntohl(row.dwForwardDest), ntohl(row.dwForwardMask), ntohl(row.dwForwardNextHop),
                            row.dwForwardMetric1};
        });
}

const RouteRow *preferredDefaultRoute(const std::vector<RouteRow> &rows)
{
    const RouteRow *best = nullptr;
    for (const RouteRow &row : rows) {
        if (row.destination == 0 && (!best || row.metric < best->metric))
            best = &row;
    }
    return best;
}

std::string ipv4Text(std::uint32_t address)
{
    in_addr networkOrder{};
    networkOrder.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &networkOrder, text, sizeof text) ? std::string(text) : std::string();
}

std::string defaultGateway()
{
    std::vector<RouteRow> rows;
    if (!readRouteTable(rows))
        return {};
    const RouteRow *route = preferredDefaultRoute(rows);
    return route ? ipv4Text(route->nextHop) : std::string();
}

} // namespace win32
