#include "monitoring/connectioninfo.h"

#include <QStringBuilder>

namespace {
int decimalLength(qint32 value)
{
    int length = value < 0 ? 2 : 1;
    for (quint32 rest = value < 0 ? 0u - quint32(value) : quint32(value); rest >= 10; rest /= 10)
        ++length;
    return length;
}

QChar *writeDecimal(QChar *out, qint32 value)
{
    quint32 rest = quint32(value);
    if (value < 0) {
        *out++ = QLatin1Char('-');
        rest = 0u - rest;
    }
    QChar digits[10];
    int count = 0;
    do {
        digits[count++] = QLatin1Char(char('0' + rest % 10));
        rest /= 10;
    } while (rest);
    while (count)
        *out++ = digits[--count];
    return out;
}

QChar *writeText(QChar *out, const QString &text)
{
    std::copy(text.cbegin(), text.cend(), out);
    return out + text.size();
}
}

// Built by hand: the reader makes one key per socket on every scan.
QString ConnectionInfo::key() const
{
    QString result(application.size() + srcIp.size() + decimalLength(srcPort) + dstIp.size()
                       + decimalLength(dstPort),
                   Qt::Uninitialized);
    QChar *out = result.data();
    out = writeText(out, application);
    out = writeText(out, srcIp);
    out = writeDecimal(out, srcPort);
    out = writeText(out, dstIp);
    writeDecimal(out, dstPort);
    return result;
}

QString ConnectionInfo::toLogString() const
{
    return application % QLatin1Char(':') % protocol % QLatin1Char(':') % state
        % QLatin1String(" LOCAL:  ") % srcIp % QLatin1Char(':') % QString::number(srcPort)
        % QLatin1String(" REMOTE: ") % dstIp % QLatin1Char(':') % QString::number(dstPort)
        % QLatin1String(" PID: ") % QString::number(pid);
}
