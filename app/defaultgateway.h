#pragma once

#include <QString>

// The next hop of the IPv4 default route with the lowest metric (first on ties); empty if none.
QString defaultGateway();
