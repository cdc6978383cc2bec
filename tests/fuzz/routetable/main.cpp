// Any text as the kernel's IPv4 route table: the answer is no gateway or one IPv4 address.
#include <cstdint>
#include <cstdlib>

#include <QHostAddress>

#include "app/defaultgateway_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString gateway = defaultGatewayFromRouteTable(QString::fromLatin1(reinterpret_cast<const char *>(data), int(size)));
    if (!gateway.isEmpty() && QHostAddress(gateway).protocol() != QAbstractSocket::IPv4Protocol)
        std::abort();
    return 0;
}
