/*
 * Opens a TCP connection inside the test process and checks that a logged-in client reports it to
 * the gateway, first as added and, once it is reset, as removed. The connection must exist before
 * the client starts, because it is expected in the initial report. Its fixed source address and
 * local port identify it among the process's other connections.
 */
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <sys/socket.h>

#include "session.h"

namespace {

// Closes with a reset, so no TIME-WAIT socket without an owner is left to report.
void resetAndClose(QTcpSocket &socket)
{
    const linger immediately{1, 0};
    // Must be set before abort() closes the descriptor. On with a timeout of zero makes the close
    // send a reset.
    setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
    socket.abort();
}

// The connection object of this process's connection from 127.0.5.3, if the group holds one.
QJsonObject ownConnection(const QJsonObject &group, quint16 localPort)
{
    // A group maps program names to arrays of connections, with ports held as strings. No match
    // gives an empty object, which callers test with isEmpty().
    for (const QJsonValue &connection : group.value(QCoreApplication::applicationName()).toArray()) {
        const QJsonObject object = connection.toObject();
        if (object.value("srcIp") == "127.0.5.3" && object.value("srcPort") == QString::number(localPort))
            return object;
    }
    return {};
}

} // namespace

// A logged-in client reports the connections of this very test program.
class TestSessionMonitoring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsAppearingAndClosedConnection()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress("127.0.5.2")));
        QTcpSocket socket;
        // Binding the client end to its own address tells it from the accepted end, whose source
        // is 127.0.5.2.
        QVERIFY(socket.bind(QHostAddress("127.0.5.3")));
        socket.connectToHost(server.serverAddress(), server.serverPort());
        QVERIFY(socket.waitForConnected(5000) && server.waitForNewConnection(5000));
        QTcpSocket *accepted = server.nextPendingConnection();
        const quint16 localPort = socket.localPort();

        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true}, "stat": {"ignore": true}})"));
        session.config.noMonitor = false;
        // Reports follow this interval in milliseconds, so the 5000 ms waits below leave room for
        // several.
        session.config.delay = 1000;
        session.startClient();
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);

        const QJsonObject init = QJsonDocument::fromJson(
            session.gateway.nextFrame("appConnectionInit", 5000).value("frame").toString().toUtf8()).object();
        QCOMPARE(init.keys(), (QStringList{"add", "remove", "type"}));
        QCOMPARE(init.value("remove").toObject(), QJsonObject());
        const QJsonObject added = ownConnection(init.value("add").toObject(), localPort);
        QCOMPARE(added.value("dstIp").toString(), QString("127.0.5.2"));
        QCOMPARE(added.value("dstPort").toString(), QString::number(server.serverPort()));
        QCOMPARE(added.value("pid").toString(), QString::number(QCoreApplication::applicationPid()));
        QCOMPARE(added.value("state").toString(), QString("ESTABLISHED"));
        QCOMPARE(added.value("protocol").toString(), QString("TCP"));
        QCOMPARE(added.value("ipVersion").toString(), QString("IPv4"));
        QCOMPARE(added.value("proto7id").toString(),
                 QString(QCryptographicHash::hash(QCoreApplication::applicationName().toUtf8(), QCryptographicHash::Md5).toHex()));

        resetAndClose(socket);
        resetAndClose(*accepted);
        QJsonObject removed;
        // An update may come before the closure is noticed, so up to five are read. Each must
        // arrive, and none may list the connection as added again.
        for (int report = 0; report < 5 && removed.isEmpty(); ++report) {
            const QJsonObject update = QJsonDocument::fromJson(
                session.gateway.nextFrame("appConnectionUpdate", 5000).value("frame").toString().toUtf8()).object();
            QVERIFY(!update.isEmpty());
            QVERIFY(ownConnection(update.value("add").toObject(), localPort).isEmpty());
            removed = ownConnection(update.value("remove").toObject(), localPort);
        }
        // The removal must repeat every field of the first report, including the state
        // "ESTABLISHED", although the socket is gone by then.
        QCOMPARE(removed, added);
    }
};

QTEST_MAIN(TestSessionMonitoring)
#include "tst_session_monitoring.moc"
