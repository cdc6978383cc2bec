// The server's side of one connection, played against a real client. The bytes after the first
// are what the server writes, cut into reads wherever the first byte appears (a first byte that
// appears nowhere else sends everything in one read). The client must handle every read, send
// only well-formed messages, and still take a complete message that arrives in a read of its own
// after whatever came before.
#include <cstdint>
#include <cstdlib>

#include "net/socketclient.h"
#include "tests/app/ostreltestaccess.h"
#include "tests/fuzz/fuzzsession.h"

namespace {
void expectAMessageInAReadOfItsOwn(FuzzSession &session)
{
    if (!session.connected())
        return;
    const QString probe = QStringLiteral("{\"type\":\"probe\"}");
    int delivered = 0;
    SocketClient &client = OstrelTestAccess::socketClient(session.ostrel());
    const QMetaObject::Connection counting =
        QObject::connect(&client, &SocketClient::incomingMessage, [&](const QString &data) { delivered += data == probe; });
    session.receive(probe.toUtf8());
    QObject::disconnect(counting);
    if (session.connected() && delivered != 1)
        std::abort();
}
} // namespace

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
    expectAMessageInAReadOfItsOwn(session);
    session.disconnect();
    return 0;
}
