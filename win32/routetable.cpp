/*
 * Reads the system's IPv4 route table and picks the gateway of the default route from it.
 * readRouteTable converts the system's rows to host byte order and then settles each onLink flag,
 * which preferredDefaultRoute relies on to pass over routes without a gateway. defaultGateway runs
 * the two in that order and turns the winner's next hop into text.
 */
#include "win32/routetable.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>

#include "win32/iphelpertable.h"

namespace win32 {

namespace {

// This machine's own IPv4 addresses, host byte order; empty when they cannot be read.
std::vector<std::uint32_t> ownAddresses()
{
    std::vector<std::uint32_t> addresses;
    readTableRows<MIB_IPADDRTABLE>(
        addresses,
        [](void *data, unsigned long *size) {
            return GetIpAddrTable(static_cast<MIB_IPADDRTABLE *>(data), size, FALSE);
        },
        [](const MIB_IPADDRROW &row) { return std::uint32_t(ntohl(row.dwAddr)); });
    return addresses;
}

} // namespace

bool readRouteTable(std::vector<RouteRow> &rows)
{
    if (!readTableRows<MIB_IPFORWARDTABLE>(
        rows,
        [](void *data, unsigned long *size) {
            return GetIpForwardTable(static_cast<MIB_IPFORWARDTABLE *>(data), size, FALSE);
        },
        [](const MIB_IPFORWARDROW &row) {
            return RouteRow{ntohl(row.dwForwardDest), ntohl(row.dwForwardMask), ntohl(row.dwForwardNextHop),
                            row.dwForwardMetric1, row.dwForwardType == MIB_IPROUTE_TYPE_DIRECT};
        }))
        return false;
    // Some systems report an on-link route as going through a gateway whose address is this machine's own.
    const std::vector<std::uint32_t> own = ownAddresses();
    for (RouteRow &row : rows)
        row.onLink = row.onLink || std::find(own.begin(), own.end(), row.nextHop) != own.end();
    return true;
}

const RouteRow *preferredDefaultRoute(const std::vector<RouteRow> &rows)
{
    const RouteRow *best = nullptr;
    for (const RouteRow &row : rows) {
        // The strict comparison keeps the earlier row on a tie: metrics 25, 10, 10 choose the
        // second row.
        if (row.destination == 0 && !row.onLink && row.nextHop != 0 && (!best || row.metric < best->metric))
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
    // The result points into rows, so rows must stay alive and unchanged while it is used.
    const RouteRow *route = preferredDefaultRoute(rows);
    return route ? ipv4Text(route->nextHop) : std::string();
}

} // namespace win32
