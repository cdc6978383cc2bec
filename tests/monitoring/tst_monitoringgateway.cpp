/*
 * Runs a real LinuxMonitor against a gateway process and checks that a TCP connection opened by
 * this very program shows up in the monitor's reports. The monitor sends through a SocketClient,
 * the gateway hands back what it received as JSON lines, and the helpers search those lines for
 * the connection's local port. The steps depend on their order: open and report, abort and report,
 * stop and stay silent, start again.
 */
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "monitoring/monitor_linux.h"
#include "net/socketclient.h"
#include "tests/support/gatewayprocess.h"
#include "tests/support/loopback.h"
#include "tests/support/testlog.h"

namespace {
// True when a report frame of the given type lists the local port under this program's name
// in the given member ("add" or "remove").
bool reports(const QJsonObject &line, const QString &type, const QString &member, int localPort)
{
    if (!line.contains(QStringLiteral("frame")) || line.value(QStringLiteral("type")).toString() != type)
        return false;
    // The frame is JSON text inside a JSON line, so it is parsed a second time; text that does not
    // parse gives an empty object and ends in false.
    const QJsonObject report = QJsonDocument::fromJson(line.value(QStringLiteral("frame")).toString().toUtf8()).object();
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QJsonArray group = report.value(member).toObject().value(self).toArray();
    for (const QJsonValue &value : group) {
        // The port has to arrive as a JSON string: toString() on a number gives an empty string,
        // which matches no port.
        if (value.toObject().value(QStringLiteral("srcPort")).toString() == QString::number(localPort))
            return true;
    }
    return false;
}

// Counts by the common type prefix, so initial and update reports both add to the total.
int reportFrames(GatewayProcess &gateway)
{
    int count = 0;
    for (const QJsonObject &line : gateway.lines())
        count += line.value(QStringLiteral("type")).toString().startsWith(QLatin1String("appConnection"));
    return count;
}
}

class TestMonitoringGateway : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsReachTheServer();
};

void TestMonitoringGateway::reportsReachTheServer()
{
    TestLog log;
    const QString gatewayAddress = freeLoopbackAddress();
    GatewayProcess gateway;
    QCOMPARE(gateway.start(gatewayAddress), QString());
    SocketClient client;
    client.setLogger(log.logger());
    QVERIFY(gateway.connectClient(client, gatewayAddress));

    LinuxMonitor monitor(&client);
    monitor.setLogger(log.logger());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.46.3"))));
    auto connection = std::make_unique<QTcpSocket>();
    QVERIFY(connection->bind(QHostAddress(QStringLiteral("127.0.46.2"))));
    connection->connectToHost(server.serverAddress(), server.serverPort());
    QVERIFY(connection->waitForConnected(5000));
    const int port = connection->localPort();

    monitor.startSlot(200);
    QVERIFY(!gateway.next([&](const QJsonObject &l) { return reports(l, "appConnectionInit", "add", port); }, 10000).isEmpty());
    connection->abort();
    QVERIFY(!gateway.next([&](const QJsonObject &l) { return reports(l, "appConnectionUpdate", "remove", port); }, 10000).isEmpty());

    monitor.stopSlot();
    // The baseline is taken after the stop, so reports logged earlier do not count against the
    // silent period.
    const int framesWhenStopped = reportFrames(gateway);
    connection = std::make_unique<QTcpSocket>();
    QVERIFY(connection->bind(QHostAddress(QStringLiteral("127.0.46.2"))));
    connection->connectToHost(server.serverAddress(), server.serverPort());
    QVERIFY(connection->waitForConnected(5000));
    // The new connection is a change that a running monitor would report; the wait gives such a
    // report time to arrive before the counts are compared.
    QTest::qWait(800);
    QCOMPARE(reportFrames(gateway), framesWhenStopped);

    // Started again: the first report is an initial one and carries what changed meanwhile.
    monitor.startSlot(200);
    const int newPort = connection->localPort();
    QVERIFY(!gateway.next([&](const QJsonObject &l) { return reports(l, "appConnectionInit", "add", newPort); }, 10000).isEmpty());
    monitor.stopSlot();
}

QTEST_GUILESS_MAIN(TestMonitoringGateway)
#include "tst_monitoringgateway.moc"
