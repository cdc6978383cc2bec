#include "net/messages.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace Messages {

QString getUpdates(const QString &version)
{
    // QJsonObject keeps its members sorted by name, which is the order the server expects.
    const QJsonObject object{{QStringLiteral("platform"), QLatin1String(UpdatePlatform)},
                             {QStringLiteral("type"), QStringLiteral("getUpdates")},
                             {QStringLiteral("version"), version}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString authByIp()
{
    return QStringLiteral("{\"type\": \"authByIp\"}");
}

QString authByDomain(const QString &escapedName)
{
    return QStringLiteral("{\"type\":\"authByDomain\",\"login\":\"%1\"}").arg(escapedName);
}

QString authByLogin(const QString &login, const QString &digest)
{
    return QStringLiteral("{\"type\": \"authByLogin\", \"login\": \"") + jsonEscape(login)
        + QStringLiteral("\", \"pwd\": \"") + jsonEscape(digest) + QStringLiteral("\"}");
}

QString logout()
{
    return QStringLiteral("{\"type\": \"logout\"}");
}

QString stat()
{
    return QStringLiteral("{\"type\":\"stat\"}");
}

QString jsonEscape(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': escaped += QLatin1String("\\\""); break;
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '\b': escaped += QLatin1String("\\b"); break;
        case '\f': escaped += QLatin1String("\\f"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        case '\t': escaped += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    return escaped;
}

QString passwordDigest(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace Messages
