#include "app/defaultgateway.h"

#include <QFile>
#include <QHostAddress>
#include <QStringList>
#include <QtEndian>

namespace {

// The table prints addresses as the hexadecimal of the address's bytes read as a native integer.
QString dottedFromHex(const QString &hex, bool &ok)
{
    const quint32 raw = hex.toUInt(&ok, 16);
    return QHostAddress(qFromBigEndian(raw)).toString();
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
    if (destination < 0 || gateway < 0 || metric < 0)
        return {};

    QString best;
    quint32 bestMetric = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].simplified().split(QLatin1Char(' '));
        if (fields.size() <= qMax(destination, qMax(gateway, metric)))
            continue;
        bool okDestination = false, okMetric = false, okGateway = false;
        if (fields[destination].toUInt(&okDestination, 16) != 0 || !okDestination)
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
