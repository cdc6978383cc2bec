#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

// One row of the IPv4 route table; addresses in host byte order.
struct RouteRow
{
    std::uint32_t destination = 0;
    std::uint32_t mask = 0;
    std::uint32_t nextHop = 0;
    std::uint32_t metric = 0; // the row's first metric
    bool onLink = false;      // a direct route: its next hop is none or this machine's own address
};

// The system's IPv4 route table in its own order; false when it cannot be read.
bool readRouteTable(std::vector<RouteRow> &rows);

// The default route (destination 0.0.0.0, whatever its mask) through a gateway with the lowest
// metric, the first of them on ties; nullptr when there is none. An on-link default route (a full
// tunnel, a PPP link) and a next hop 0.0.0.0 name no gateway to connect to, so they are passed over.
const RouteRow *preferredDefaultRoute(const std::vector<RouteRow> &rows);

// Dotted decimal text of an IPv4 address in host byte order.
std::string ipv4Text(std::uint32_t address);

// The next hop of the preferred default route as dotted text; empty when there is none.
std::string defaultGateway();

} // namespace win32
