#pragma once

#include <QString>

// The next hop of the IPv4 default route with the lowest metric (first on ties); empty if none.
QString defaultGateway();

// The same choice made on the text of the Linux kernel's IPv4 route table (/proc/net/route).
QString defaultGatewayFromRouteTable(const QString &table);
