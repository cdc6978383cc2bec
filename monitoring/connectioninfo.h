#pragma once

#include <QHash>
#include <QString>

// One IPv4 TCP connection or UDP endpoint with its owning application. Texts first, numbers
// after: without padding the record takes 64 bytes, and a snapshot's hash node a smaller block.
struct ConnectionInfo
{
    QString application;
    QString protocol = QStringLiteral("TCP");
    QString srcIp = QStringLiteral("0.0.0.0");
    QString dstIp = QStringLiteral("0.0.0.0");
    QString state = QStringLiteral("UNKNOWN");
    qint32 srcPort = 0;
    qint32 dstPort = 0;
    qint32 pid = 0;
    qint32 ipVersion = 4;
    qint32 parentPid = 0;
    quint32 id = 0;

    QString key() const;
    QString toLogString() const;
};

using ConnectionSnapshot = QHash<QString, ConnectionInfo>;
