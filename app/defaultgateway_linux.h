#pragma once

#include <QString>

// The default gateway's choice made on the text of the Linux kernel's IPv4 route table (/proc/net/route).
QString defaultGatewayFromRouteTable(const QString &table);
