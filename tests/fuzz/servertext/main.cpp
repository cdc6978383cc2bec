// The server's side of one connection, played against a real client. The bytes after the first
// are what the server writes, cut into reads wherever the first byte appears (a first byte that
// appears nowhere else sends everything in one read). The client must handle every read and
// send only well-formed messages.
#include <cstdint>

#include "tests/fuzz/fuzzsession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzSession &session = FuzzSession::instance();
    const QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    session.connect();
    for (const QByteArray &read : stream.split(char(data[0]))) {
        if (!read.isEmpty())
            session.receive(read);
    }
    session.disconnect();
    return 0;
}
