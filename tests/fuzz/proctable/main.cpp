// Any bytes as the text of /proc/net/tcp or /proc/net/udp.
#include <cstdint>

#include "monitoring/sockettable_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QVector<LinuxSocketTable::Row> rows;
    LinuxSocketTable::parseProcText(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)), rows);
    return 0;
}
