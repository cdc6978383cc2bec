// Any text as the decoded members of a stat reply: the bytes up to the first line break are the
// "detailed" numbers, the rest the "quota" numbers. The reply reaches a real client, which decodes
// it and shows it in its statistics dialog.
#include <cstdint>

#include <QJsonDocument>
#include <QJsonObject>

#include "tests/fuzz/fuzzsession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    const int lineBreak = text.indexOf('\n');
    const QByteArray detailed = lineBreak < 0 ? text : text.left(lineBreak);
    const QByteArray quota = lineBreak < 0 ? QByteArray() : text.mid(lineBreak + 1);
    const QJsonObject reply{{QStringLiteral("type"), QStringLiteral("stat")},
                            {QStringLiteral("status"), true},
                            {QStringLiteral("detailed"), QString::fromLatin1(detailed.toBase64())},
                            {QStringLiteral("quota"), QString::fromLatin1(quota.toBase64())}};

    FuzzSession &session = FuzzSession::instance();
    session.connect();
    session.receive(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    session.disconnect();
    return 0;
}
