/*
 * Draws random loopback addresses and tries to listen on each, until one is free at the port and
 * new to this process.
 */
#include "loopback.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>

QString freeLoopbackAddress(quint16 port)
{
    static QSet<quint32> handedOut;
    for (int draw = 0; draw < 100; ++draw) {
        // The host part's last byte is neither 0 nor 255, which some tools read as special.
        const quint32 host = QRandomGenerator::global()->bounded(1u << 16) << 8 | QRandomGenerator::global()->bounded(1u, 255u);
        // A first draw of 0x0A14 and a last byte of 7 give 127.10.20.7.
        const quint32 address = 127u << 24 | host;
        if (address == QHostAddress(QHostAddress::LocalHost).toIPv4Address() || handedOut.contains(address))
            continue;
        QTcpServer probe;
        if (!probe.listen(QHostAddress(address), port))
            continue;
        // Releases the port, so that the caller's own server can bind it.
        probe.close();
        handedOut.insert(address);
        return QHostAddress(address).toString();
    }
    return {};
}
