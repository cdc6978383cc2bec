/*
 * Drives the gateway simulator as a separate process and checks its behaviour from the client's
 * side. Each test starts its own GatewayProcess, which reports events and received frames and
 * takes commands, and most connect one or two SocketClients to it. What the simulator says it did
 * is then compared with the messages and errors the client signals. Signal spies have to exist
 * before the action they observe, because they record only what is emitted after their creation.
 */
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

#include "net/messages.h"
#include "net/socketclient.h"
#include "tests/support/gatewayprocess.h"
#include "tests/support/loopback.h"

// The simulator as the tests of the client use it: the demo scenario, pushes and drops on
// command, scripted connection ends and the HTTPS file download.
class TestGatewaySim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void demoScenario();
    void dropAfterFrames();
    void closedAndRefusedConnections();
    void commandsOnStandardInput();
    void commandsReachTheNamedConnection();
    void servesFileOverHttps();
    void refusesBadScenario();

private:
    // Sends one message and returns the simulator's answer as the client received it.
    QString exchange(SocketClient &client, GatewayProcess &gateway, const QString &message);
};

// Returns "frame not seen" when the next frame logged by the simulator is not the exact message
// sent, and an empty string when no answer comes within five seconds. Callers that parse the
// result as JSON get an empty object in both cases, so their comparisons fail. An unrelated
// message arriving first would be taken for the answer.
QString TestGatewaySim::exchange(SocketClient &client, GatewayProcess &gateway, const QString &message)
{
    // Created before sending, as the answer can arrive while nextFrame() below is still waiting.
    QSignalSpy incoming(&client, &SocketClient::incomingMessage);
    client.sendMessage(message, QString());
    if (gateway.nextFrame().value(QStringLiteral("frame")).toString() != message)
        return QStringLiteral("frame not seen");
    // Waiting for the frame handles events, so the answer may already be in.
    return !incoming.isEmpty() || incoming.wait(5000) ? incoming.first().first().toString() : QString();
}

void TestGatewaySim::demoScenario()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    // Started without a scenario of its own, the simulator plays the demo one.
    QCOMPARE(gateway.start(address), QString());
    SocketClient client;
    QVERIFY(gateway.connectClient(client, address));
    auto reply = [&](const QString &message) { return QJsonDocument::fromJson(exchange(client, gateway, message).toUtf8()).object(); };

    QCOMPARE(reply(Messages::getUpdates(QStringLiteral("4.9.1.0"))),
             (QJsonObject{{"type", "getUpdates"}, {"version", "4.9.1.0"}, {"url", ""}}));
    const QJsonObject ip = reply(Messages::authByIp());
    QCOMPARE(ip.value("status"), QJsonValue(false));
    QVERIFY(!ip.value("message").toString().isEmpty());
    // C++ reduces the four backslashes to two, which is how JSON text writes a single one.
    QCOMPARE(reply(Messages::authByDomain(QStringLiteral("CORP\\\\ivanov"))).value("status"), QJsonValue(false));
    const QJsonObject wrong = reply(Messages::authByLogin(QStringLiteral("demo"), Messages::passwordDigest("wrong")));
    QCOMPARE(wrong.value("status"), QJsonValue(false));
    QCOMPARE(wrong.value("message").toString(), QStringLiteral("Wrong login or password (try demo / demo)"));

    // Created after the refused attempts, so it sees exactly three messages: the login answer, the
    // stat answer and the balloon. Creating it earlier would break the count awaited below.
    QSignalSpy incoming(&client, &SocketClient::incomingMessage);
    const QJsonObject accepted = reply(Messages::authByLogin(QStringLiteral("demo"), Messages::passwordDigest("demo")));
    QCOMPARE(accepted.value("status"), QJsonValue(true));
    QCOMPARE(accepted.value("ip").toString(), QStringLiteral("127.0.0.1"));

    const QJsonObject stat = reply(Messages::stat());
    QCOMPARE(stat.value("status"), QJsonValue(true));
    QCOMPARE(QByteArray::fromBase64(stat.value("detailed").toString().toLatin1()).split(' ').size(), 6);
    // These are the starting values, as the first stat answer has no step added yet.
    QCOMPARE(QByteArray::fromBase64(stat.value("quota").toString().toLatin1()), QByteArray("14.5 37 62.25"));

    // The demo's balloon follows the accepted login after three seconds.
    QTRY_VERIFY_WITH_TIMEOUT(incoming.size() == 3, 6000);
    const QJsonObject balloon = QJsonDocument::fromJson(incoming.last().first().toString().toUtf8()).object();
    QCOMPARE(balloon.value("type").toString(), QStringLiteral("baloon"));
    QVERIFY(balloon.value("title").isString() && balloon.value("msg").isString());
}

void TestGatewaySim::dropAfterFrames()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    // Accepting authByIp makes the second answer recognisable by its status.
    QCOMPARE(gateway.start(address, R"({"drop": {"afterFrames": 2}, "authByIp": {"status": true}})"), QString());
    SocketClient client;
    QVERIFY(gateway.connectClient(client, address));
    QSignalSpy errors(&client, &SocketClient::error);
    QSignalSpy incoming(&client, &SocketClient::incomingMessage);

    // Both messages go out without waiting in between, so the second answer has to be delivered
    // even though the connection ends right behind it.
    client.sendMessage(Messages::getUpdates(QStringLiteral("4.9.1.0")), QString());
    client.sendMessage(Messages::authByIp(), QString());
    // The second frame is answered, then the connection is closed.
    QVERIFY(!gateway.nextEvent(QStringLiteral("dropping")).isEmpty());
    QVERIFY(!gateway.nextEvent(QStringLiteral("disconnected")).isEmpty());
    // The client signals the closing by the other side as one error.
    QTRY_COMPARE(errors.count(), 1);
    // Two messages prove that the drop did not cut off the answer to the frame that triggered it.
    QCOMPARE(incoming.count(), 2);
    QCOMPARE(QJsonDocument::fromJson(incoming.last().first().toString().toUtf8()).object().value("status"), QJsonValue(true));
}

void TestGatewaySim::closedAndRefusedConnections()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address, R"({"closeConnections": 1})"), QString());
    SocketClient client;
    // The first attempt calls connectToServer() directly instead of going through connectClient(),
    // so the certificate is set here.
    client.setTrustedCertificate(GatewayProcess::trustedCertificate());
    QSignalSpy errors(&client, &SocketClient::error);

    // The first connection is closed before its handshake, the second one is served.
    client.connectToServer(address);
    QVERIFY(!gateway.nextEvent(QStringLiteral("refused")).isEmpty());
    QTRY_COMPARE(errors.count(), 1);
    // The error can be signalled before the socket has finished closing; connecting again has to
    // wait until it is unconnected. The socket is found as a QObject child of the client.
    QTRY_COMPARE(client.findChild<QSslSocket *>()->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(gateway.connectClient(client, address));

    // Not listening: the client's attempt is refused by the system.
    QVERIFY(gateway.command({{"listen", false}}));
    client.closeConnection();
    client.connectToServer(address);
    // The count covers the whole test: one error from the closed first connection and one from
    // this refusal. Closing the connection from the client's own side must not add another.
    QTRY_COMPARE(errors.count(), 2);
    QCOMPARE(errors.last().first().toString(), SocketClient::errorText(QAbstractSocket::ConnectionRefusedError));

    QVERIFY(gateway.command({{"listen", true}}));
    // The refused attempt has to be over before the same client connects again.
    QTRY_COMPARE(client.findChild<QSslSocket *>()->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(gateway.connectClient(client, address));
}

void TestGatewaySim::commandsOnStandardInput()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    // An empty scenario keeps the demo's balloon out of the message counts below.
    QCOMPARE(gateway.start(address, "{}"), QString());
    SocketClient client;
    QVERIFY(gateway.connectClient(client, address));
    QSignalSpy incoming(&client, &SocketClient::incomingMessage);
    QSignalSpy errors(&client, &SocketClient::error);

    const QString balloon = QStringLiteral(R"({"type":"baloon","title":"T","msg":"M"})");
    QVERIFY(gateway.command({{"send", balloon}}));
    QTRY_COMPARE(incoming.count(), 1);
    // The text has to arrive unchanged, not parsed and written anew, so the strings are compared
    // directly.
    QCOMPARE(incoming.first().first().toString(), balloon);

    // command() returns false when the simulator turns a command down, here for an unknown
    // scenario member and then for an unknown command.
    QVERIFY(!gateway.command({{"scenario", QJsonObject{{"typo", 1}}}}));
    QVERIFY(!gateway.command({{"unknown", true}}));
    // A new scenario takes effect on the connection that is already open; the client does not
    // reconnect before asking.
    QVERIFY(gateway.command({{"scenario", QJsonObject{{"getUpdates", QJsonObject{{"version", "5.0.0.0"}}}}}}));
    QCOMPARE(QJsonDocument::fromJson(exchange(client, gateway, Messages::getUpdates("4.9.1.0")).toUtf8()).object().value("version"),
             QJsonValue("5.0.0.0"));

    QVERIFY(gateway.command({{"abort", true}}));
    QTRY_COMPARE(errors.count(), 1);
    QVERIFY(!gateway.nextEvent(QStringLiteral("disconnected")).isEmpty());
}

void TestGatewaySim::commandsReachTheNamedConnection()
{
    const QString address = QStringLiteral("127.0.42.7");
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address, "{}"), QString());
    SocketClient first, second;
    // The order matters: connections are numbered from 1 as they arrive, so "first" is 1 and
    // "second" is 2 in the commands below.
    QVERIFY(gateway.connectClient(first, address));
    QVERIFY(gateway.connectClient(second, address));
    QSignalSpy toFirst(&first, &SocketClient::incomingMessage);
    QSignalSpy toSecond(&second, &SocketClient::incomingMessage);
    QSignalSpy firstErrors(&first, &SocketClient::error);

    const QByteArray onlySecond = R"({"type":"baloon","title":"2","msg":"only"})";
    // The Base64 form carries the bytes through the JSON command; the client receives them
    // decoded.
    QVERIFY(gateway.command({{"sendBase64", QString::fromLatin1(onlySecond.toBase64())}, {"connection", 2}}));
    QTRY_COMPARE(toSecond.count(), 1);
    QCOMPARE(toSecond.first().first().toString(), QString::fromUtf8(onlySecond));
    QVERIFY(gateway.command({{"send", "{}"}, {"connection", 9}})); // no such connection: nobody gets it

    const QString everyone = QStringLiteral(R"({"type":"baloon","title":"all","msg":"M"})");
    // Without a connection number the message goes to both clients.
    QVERIFY(gateway.command({{"send", everyone}}));
    QTRY_COMPARE(toSecond.count(), 2);
    QTRY_COMPARE(toFirst.count(), 1);
    // Being the first message this client got, it also proves that the one meant for connection 2
    // did not reach it.
    QCOMPARE(toFirst.first().first().toString(), everyone);
    QCOMPARE(toSecond.last().first().toString(), everyone);

    QVERIFY(gateway.command({{"drop", true}, {"connection", 1}}));
    QTRY_COMPARE(firstErrors.count(), 1);
    const QJsonObject gone = gateway.nextEvent(QStringLiteral("disconnected"));
    QCOMPARE(gone.value(QStringLiteral("connection")).toInt(), 1);
    // Dropping connection 1 must leave the other one open.
    QCOMPARE(second.findChild<QSslSocket *>()->state(), QAbstractSocket::ConnectedState);
}

void TestGatewaySim::servesFileOverHttps()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    // The buffer starts uninitialised and the loop fills it completely. As 7 and 256 share no
    // factor, the pattern runs through all 256 byte values before repeating, so a transfer that
    // alters NULs or line ends is noticed. The size exceeds one TLS record of 16 KB, so the body
    // takes several.
    QByteArray body(300000, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 7);
    file.write(body);
    // Closing writes out buffered data before the other process reads the file; the file itself
    // stays until the object is destroyed.
    file.close();

    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address, QByteArray(), {QStringLiteral("--serve-file"), file.fileName()}), QString());

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl("https://" + address + ":4888/ostrel-4.9.2.0")));
    // The manager is not given the simulator's certificate, and verification errors left unhandled
    // would end the download. Connecting after get() is early enough, since the signal comes from
    // the event loop, which first runs in the wait below.
    connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(reply->readAll(), body);
    reply->deleteLater();

    const QJsonObject served = gateway.nextEvent(QStringLiteral("http"));
    // The requested path is not the temporary file's name; the simulator logs the path as the
    // client asked for it.
    QCOMPARE(served.value("path").toString(), QStringLiteral("/ostrel-4.9.2.0"));
    QCOMPARE(served.value("status").toInt(), 200);
    QCOMPARE(served.value("bytes").toInt(), body.size());
}

void TestGatewaySim::refusesBadScenario()
{
    GatewayProcess gateway;
    // The comma before the last brace makes this invalid JSON, so the start has to fail instead of
    // falling back to another scenario.
    const QString error = gateway.start(freeLoopbackAddress(), R"({"authByIp": {"status": true},})");
    QVERIFY(!error.isEmpty());
    // The reason is looked for in the process's error output, which is also printed if the check
    // fails.
    QVERIFY2(gateway.standardError().contains(QStringLiteral("not valid JSON")), qPrintable(gateway.standardError()));
}

QTEST_GUILESS_MAIN(TestGatewaySim)
#include "tst_gatewaysim.moc"
