#include "app/defaultgateway.h"
#include "app/defaultgateway_linux.h"

#include <QFile>
#include <QHostAddress>
#include <QStringList>
#include <QtEndian>
#include <net/route.h>

namespace {

// The table prints addresses as the hexadecimal of the address's bytes read as a native integer.
// 0.0.0.0 (an on-link route) is no address to connect to, so it counts as a bad field.
QString dottedFromHex(const QString &hex, bool &ok)
{
    const quint32 raw = hex.toUInt(&ok, 16);
    ok = ok && raw != 0;
    return QHostAddress(qFromBigEndian(raw)).toString();
}

// Only a route that is up and leads through a gateway names one.
bool throughGateway(const QString &hexFlags)
{
    bool ok = false;
    const uint flags = hexFlags.toUInt(&ok, 16);
    return ok && (flags & (RTF_UP | RTF_GATEWAY)) == (RTF_UP | RTF_GATEWAY);
}

} // namespace

QString defaultGatewayFromRouteTable(const QString &table)
{
    const QStringList lines = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    const QStringList header = lines.first().simplified().split(QLatin1Char(' '));
    const int destination = header.indexOf(QStringLiteral("Destination"));
    const int gateway = header.indexOf(QStringLiteral("Gateway"));
    const int metric = header.indexOf(QStringLiteral("Metric"));
    const int flags = header.indexOf(QStringLiteral("Flags"));
    if (destination < 0 || gateway < 0 || metric < 0 || flags < 0)
        return {};
    const int lastColumn = qMax(qMax(destination, gateway), qMax(metric, flags));

    QString best;
    quint32 bestMetric = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].simplified().split(QLatin1Char(' '));
        if (fields.size() <= lastColumn)
            continue;
        bool okDestination = false, okMetric = false, okGateway = false;
        if (fields[destination].toUInt(&okDestination, 16) != 0 || !okDestination || !throughGateway(fields[flags]))
            continue;
        const quint32 routeMetric = fields[metric].toUInt(&okMetric, 10);
        const QString hop = dottedFromHex(fields[gateway], okGateway);
        if (!okMetric || !okGateway)
            continue;
        if (best.isEmpty() || routeMetric < bestMetric) {
            best = hop;
            bestMetric = routeMetric;
        }
    }
    return best;
}

QString defaultGateway()
{
    QFile file(QStringLiteral("/proc/net/route"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return defaultGatewayFromRouteTable(QString::fromLatin1(file.readAll()));
}
