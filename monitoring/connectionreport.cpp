#include "monitoring/connectionreport.h"

#include <QCryptographicHash>
#include <QHash>

#include <algorithm>

namespace {
// Roughly one connection object; a report reserves this much per record up front.
constexpr int BytesPerConnection = 260;

char hexDigit(uint value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

void appendEscape(QByteArray &out, uint unit)
{
    const char escape[] = {'\\', 'u', hexDigit(unit >> 12 & 0xF), hexDigit(unit >> 8 & 0xF),
                           hexDigit(unit >> 4 & 0xF), hexDigit(unit & 0xF)};
    out.append(escape, sizeof escape);
}

// A JSON string as Qt's JSON writer spells it: the short escapes, \u00XX for other control
// characters, UTF-8 for the rest, and \uXXXX for a surrogate that has no partner.
void appendString(QByteArray &out, const QString &text)
{
    out.append('"');
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    while (p != end) {
        const ushort unit = (p++)->unicode();
        if (unit >= 0x20 && unit < 0x80 && unit != '"' && unit != '\\') {
            out.append(char(unit));
            continue;
        }
        switch (unit) {
        case '"': out.append("\\\"", 2); continue;
        case '\\': out.append("\\\\", 2); continue;
        case '\b': out.append("\\b", 2); continue;
        case '\f': out.append("\\f", 2); continue;
        case '\n': out.append("\\n", 2); continue;
        case '\r': out.append("\\r", 2); continue;
        case '\t': out.append("\\t", 2); continue;
        default: break;
        }
        if (unit < 0x20) {
            appendEscape(out, unit);
        } else if (unit < 0x800) {
            out.append(char(0xC0 | unit >> 6));
            out.append(char(0x80 | (unit & 0x3F)));
        } else if (!QChar::isSurrogate(unit)) {
            out.append(char(0xE0 | unit >> 12));
            out.append(char(0x80 | (unit >> 6 & 0x3F)));
            out.append(char(0x80 | (unit & 0x3F)));
        } else if (QChar::isHighSurrogate(unit) && p != end && p->isLowSurrogate()) {
            const uint code = QChar::surrogateToUcs4(unit, (p++)->unicode());
            out.append(char(0xF0 | code >> 18));
            out.append(char(0x80 | (code >> 12 & 0x3F)));
            out.append(char(0x80 | (code >> 6 & 0x3F)));
            out.append(char(0x80 | (code & 0x3F)));
        } else {
            appendEscape(out, unit);
        }
    }
    out.append('"');
}

void appendNumber(QByteArray &out, qint64 value)
{
    char digits[24];
    char *first = digits + sizeof digits;
    quint64 rest = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        *--first = char('0' + rest % 10);
        rest /= 10;
    } while (rest);
    if (value < 0)
        *--first = '-';
    out.append('"');
    out.append(first, int(digits + sizeof digits - first));
    out.append('"');
}

void appendConnection(QByteArray &out, const ConnectionInfo &info, const QByteArray &digest)
{
    out.append("{\"dstIp\":");
    appendString(out, info.dstIp);
    out.append(",\"dstPort\":");
    appendNumber(out, info.dstPort);
    out.append(",\"id\":");
    appendNumber(out, info.id);
    out.append(info.ipVersion == 4 ? ",\"ipVersion\":\"IPv4\",\"parentPid\":"
                                   : ",\"ipVersion\":\"IPv6\",\"parentPid\":");
    appendNumber(out, info.parentPid);
    out.append(",\"pid\":");
    appendNumber(out, info.pid);
    out.append(",\"proto7id\":\"");
    out.append(digest);
    out.append("\",\"protocol\":");
    appendString(out, info.protocol.toUpper());
    out.append(",\"srcIp\":");
    appendString(out, info.srcIp);
    out.append(",\"srcPort\":");
    appendNumber(out, info.srcPort);
    out.append(",\"state\":");
    appendString(out, info.state);
    out.append('}');
}

// The connection group object: one member per application, in name order, each holding that
// application's connections in the order the list holds them.
template <typename Records, typename Access>
void appendGroups(QByteArray &out, const Records &records, Access record)
{
    QHash<QString, QVector<int>> groups;
    for (int i = 0; i < records.size(); ++i)
        groups[record(records[i]).application].append(i);
    QStringList names = groups.keys();
    std::sort(names.begin(), names.end());
    out.append('{');
    for (int g = 0; g < names.size(); ++g) {
        if (g > 0)
            out.append(',');
        const QString &name = names.at(g);
        appendString(out, name);
        out.append(":[");
        const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex();
        const QVector<int> &members = groups[name];
        for (int i = 0; i < members.size(); ++i) {
            if (i > 0)
                out.append(',');
            appendConnection(out, record(records[members[i]]), digest);
        }
        out.append(']');
    }
    out.append('}');
}

const ConnectionInfo &byValue(const ConnectionInfo &info)
{
    return info;
}

const ConnectionInfo &byPointer(const ConnectionInfo *info)
{
    return *info;
}
}

namespace ConnectionReport {

QByteArray periodic(const QVector<ConnectionInfo> &added, const QVector<ConnectionInfo> &removed,
                    const QString &type)
{
    QByteArray out;
    out.reserve((added.size() + removed.size()) * BytesPerConnection + 64);
    out.append("{\"add\":");
    appendGroups(out, added, byValue);
    out.append(",\"remove\":");
    appendGroups(out, removed, byValue);
    out.append(",\"type\":");
    appendString(out, type);
    out.append('}');
    return out;
}

QByteArray singleScan(const QVector<const ConnectionInfo *> &connections)
{
    QByteArray out;
    out.reserve(connections.size() * BytesPerConnection + 96);
    out.append("{\"connections\":");
    appendGroups(out, connections, byPointer);
    out.append(",\"msg\":\"\",\"status\":\"success\",\"type\":\"singleProcessScan\"}");
    return out;
}

}
