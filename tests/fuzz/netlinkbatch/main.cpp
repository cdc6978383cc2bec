// Any bytes as one batch received from the socket-diagnostics netlink dump.
#include <cstdint>
#include <cstring>
#include <memory>

#include "monitoring/sockettable_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The reader receives into aligned storage, as new[] gives; exactly the size, so that a read
    // past the batch is caught.
    std::unique_ptr<char[]> batch(new char[size]);
    std::memcpy(batch.get(), data, size);
    QVector<LinuxSocketTable::Row> rows;
    bool done = false;
    LinuxSocketTable::parseNetlinkBatch(batch.get(), int(size), rows, done);
    return 0;
}
