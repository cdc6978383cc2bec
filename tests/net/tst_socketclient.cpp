/*
 * Runs a real SocketClient against a gateway process, or a small local server, on loopback
 * addresses and checks what travels over TLS, which signals are emitted and what is logged. A
 * typical test starts the gateway on a free address, connects the client, sends a message or gives
 * the gateway a command, and then compares the gateway's events with the client's signals. Log
 * checks take a mark first and compare just the lines written after it, since the tests share one
 * log. Several tests then wait a little longer to catch a signal that should not come.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QThread>
#include <QSignalSpy>
#include <QSslKey>
#include <QtTest>
#include <QTcpServer>
#include <netinet/in.h>
#include <csignal>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "common/intervals.h"
#include "net/messages.h"
#include "net/socketclient.h"
#include "tests/support/gatewayprocess.h"
#include "tests/support/loopback.h"
#include "tests/support/testlog.h"

namespace {

// Taken from the client, so these tests check which error is reported; the wording itself is
// pinned in the errorText test.
const QString handshakeFailed = SocketClient::errorText(QAbstractSocket::SslHandshakeFailedError);
const QString statReply = QStringLiteral("{\"type\":\"stat\",\"status\":true}");
const QString balloon = QStringLiteral("{\"type\":\"baloon\",\"title\":\"t\",\"msg\":\"m\"}");

// Builds the gateway's scenario as JSON with a single rule for frames of type "stat": the texts to
// write in answer, whether to drop the connection, and how many times the rule applies. With times
// 1 the first stat gets this answer and later ones the gateway's normal reply.
QByteArray statRuleScenario(const QStringList &writes, bool drop, int times)
{
    const QJsonObject rule{{QStringLiteral("type"), QStringLiteral("stat")},
                           {QStringLiteral("writes"), QJsonArray::fromStringList(writes)},
                           {QStringLiteral("drop"), drop},
                           {QStringLiteral("times"), times}};
    return QJsonDocument(QJsonObject{{QStringLiteral("onFrame"), QJsonArray{rule}}}).toJson();
}

// Accepts TCP and answers the TLS handshake only after a while.
class SlowHelloServer : public QTcpServer
{
public:
    int helloAfterMs = 0;

protected:
    // The system has already completed the TCP connection at this point, so the client sees a
    // connected peer that stays silent. Just the descriptor is kept until the timer fires; the
    // server is the timer's context object, so the callback does not run after the server is gone.
    void incomingConnection(qintptr descriptor) override
    {
        QTimer::singleShot(helloAfterMs, this, [this, descriptor] {
            QFile certificate(GatewayProcess::certificateFolder() + QStringLiteral("/server.crt"));
            QFile key(GatewayProcess::certificateFolder() + QStringLiteral("/server.key"));
            certificate.open(QIODevice::ReadOnly);
            key.open(QIODevice::ReadOnly);
            // Owned by the server and destroyed with it. The descriptor has to be set before
            // encryption starts, because QSslSocket begins a server handshake only on a connected
            // socket.
            auto *socket = new QSslSocket(this);
            socket->setSocketDescriptor(descriptor);
            socket->setLocalCertificate(QSslCertificate(&certificate));
            // QSslKey must be told the algorithm and is null when the file holds another kind, so
            // RSA is tried first and then EC. The first attempt has read the file to its end,
            // hence the seek back to the start.
            QSslKey privateKey(&key, QSsl::Rsa);
            if (privateKey.isNull()) {
                key.seek(0);
                privateKey = QSslKey(&key, QSsl::Ec);
            }
            socket->setPrivateKey(privateKey);
            socket->startServerEncryption();
        });
    }
};

} // namespace

class TestSocketClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pinnedCertificateAccepted();
    void refusedCertificate_data();
    void refusedCertificate();
    void keepAliveWithoutAnyProxy();
    void sendBeforeConnectIsDropped();
    void closeConnection_data();
    void closeConnection();
    void serverCloseIsAnError();
    void destroyingDropsTheConnection();
    void incomingMessages_data();
    void incomingMessages();
    void tailDiscardedWhenConnectionEnds_data();
    void tailDiscardedWhenConnectionEnds();
    void oversizedMessageDropped();
    void eventLoopRunsBetweenBatches();
    void noMessageHandledInsideASend();
    void silentPeerTimesOut();
    void slowHelloWithinTheShippedLimit();
    void connectDuringHostLookup();
    void largeFrameKeepsItsPlace();
    void closeWithUnreadAnswerKeepsWhatWasSent();

private:

    // Shared by the tests. Created in initTestCase(), so it exists before the first test hands its
    // logger to a client.
    std::unique_ptr<TestLog> log;
};

void TestSocketClient::initTestCase()
{
    log = std::make_unique<TestLog>();
    // A failure in initTestCase() makes Qt Test skip the other tests, so a missing certificate
    // shows up once instead of as a row of handshake errors.
    QVERIFY(QFile::exists(GatewayProcess::trustedCertificate()));
}

// One complete session: connect with the pinned certificate, exchange messages, close. It also
// fixes the order of signal and log line, and the sizes that are logged.
void TestSocketClient::pinnedCertificateAccepted()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address), QString());

    SocketClient client;
    client.setLogger(log->logger());
    client.setTrustedCertificate(GatewayProcess::trustedCertificate());
    const int mark = log->mark();
    QStringList infoAtConnected;
    // Copies the log at the moment of the signal. The comparison below thus shows that the line
    // about the encrypted connection is written before connected is emitted.
    connect(&client, &SocketClient::connected, this, [&] { infoAtConnected = log->texts(QtInfoMsg, mark); });
    QSignalSpy connected(&client, &SocketClient::connected);
    QSignalSpy errors(&client, &SocketClient::error);
    QSignalSpy incoming(&client, &SocketClient::incomingMessage);

    client.connectToServer(address);
    // Written while the handshake runs: held by the socket and sent once encrypted.
    client.sendMessage(Messages::getUpdates(QStringLiteral("4.9.1.0")), QStringLiteral("version_update"));
    QVERIFY(connected.wait(10000));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(infoAtConnected, QStringList{QStringLiteral("Encrypted connection has been established")});
    // The test gives no port; the client adds 4888 itself.
    QCOMPARE(log->texts(QtDebugMsg, mark).first(), "Trying connect to " + address + ":4888");
    const QStringList warnings = log->texts(QtWarningMsg, mark);
    // The certificate is self-signed, so Qt still reports an error. Because it is the pinned one,
    // the client ignores that error and says so in a single warning.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("Ignored SSL Errors: "))
                 && warnings.first().contains(QStringLiteral("The certificate is self-signed, and untrusted")),
             qPrintable(warnings.first()));

    const QJsonObject update = gateway.nextFrame();
    QCOMPARE(update.value(QStringLiteral("frame")).toString(),
             QStringLiteral("{\"platform\":\"LINUX\",\"type\":\"getUpdates\",\"version\":\"4.9.1.0\"}"));
    // The size counts the text without the four header bytes; this request is 60 ASCII characters
    // long.
    QCOMPARE(update.value(QStringLiteral("bytes")).toInt(), 60);
    const QString reply = gateway.nextEvent(QStringLiteral("sent")).value(QStringLiteral("data")).toString();
    QTRY_COMPARE(incoming.count(), 1);
    QCOMPARE(incoming.first().first().toString(), reply);
    QCOMPARE(reply, QStringLiteral("{\"type\":\"getUpdates\",\"url\":\"\",\"version\":\"4.9.1.0\"}"));

    // Twelve Cyrillic letters take 24 bytes in UTF-8, so a frame measured in characters would be
    // cut short and spoil the one after it.
    const QString login = Messages::authByLogin(QStringLiteral("пользователь"), Messages::passwordDigest(QString()));
    client.sendMessage(login, QStringLiteral("auth_login"));
    const QJsonObject loginFrame = gateway.nextFrame();
    QCOMPARE(loginFrame.value(QStringLiteral("frame")).toString(), login);
    QCOMPARE(loginFrame.value(QStringLiteral("bytes")).toInt(), login.toUtf8().size());
    // With an empty description the log says "unknown type", as the last of the lines compared
    // below shows.
    client.sendMessage(Messages::stat(), QString());
    QCOMPARE(gateway.nextFrame().value(QStringLiteral("frame")).toString(), Messages::stat());

    const QStringList sent = log->texts(QtDebugMsg, mark).filter(QStringLiteral("Send "));
    QCOMPARE(sent, (QStringList{QStringLiteral("Send 60 bytes of version_update type message"),
                                QStringLiteral("Send %1 bytes of auth_login type message").arg(login.toUtf8().size()),
                                QStringLiteral("Send 15 bytes of unknown type message")}));

    QSignalSpy disconnected(&client, &SocketClient::disconnected);
    const int beforeClose = log->mark();
    client.closeConnection();
    // No event loop has run since closeConnection(), so the signal must have been emitted inside
    // that call.
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(log->texts(QtInfoMsg, beforeClose), QStringList{QStringLiteral("Closing connection")});
    QVERIFY(!gateway.nextEvent(QStringLiteral("disconnected")).isEmpty());
    // A close asked for by the client is reported by disconnected alone, not as an error.
    QCOMPARE(errors.count(), 0);
}

// Four ways for the pin not to match: another certificate, none set, a path that does not exist,
// and an existing file that holds a key instead of a certificate. Each must end in a failed
// handshake rather than in an unchecked connection.
void TestSocketClient::refusedCertificate_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("presented");
    QTest::addColumn<QString>("trusted");

    const QString folder = GatewayProcess::certificateFolder();
    QTest::newRow("a different certificate") << freeLoopbackAddress() << "other" << folder + "/server.crt";
    QTest::newRow("no trusted certificate") << freeLoopbackAddress() << "server" << QString();
    QTest::newRow("missing file") << freeLoopbackAddress() << "server" << folder + "/missing.crt";
    QTest::newRow("file without a certificate") << freeLoopbackAddress() << "server" << folder + "/server.key";
}

void TestSocketClient::refusedCertificate()
{
    QFETCH(QString, address);
    QFETCH(QString, presented);
    QFETCH(QString, trusted);

    GatewayProcess gateway;
    // The last argument picks the certificate that the gateway presents; the scenario and the
    // extra arguments stay empty.
    QCOMPARE(gateway.start(address, QByteArray(), QStringList(), presented), QString());
    SocketClient client;
    client.setLogger(log->logger());
    client.setTrustedCertificate(trusted);
    const int mark = log->mark();
    QStringList criticalAtError;
    // Copies the critical lines at the moment of the signal, to compare the order with the log
    // below.
    connect(&client, &SocketClient::error, this, [&] { criticalAtError = log->texts(QtCriticalMsg, mark); });
    QSignalSpy connected(&client, &SocketClient::connected);
    QSignalSpy errors(&client, &SocketClient::error);
    QSignalSpy incoming(&client, &SocketClient::incomingMessage);

    client.connectToServer(address);
    // Sent before the handshake has finished, so it waits inside the client. The check at the end
    // of the test shows that a refused peer does not receive it.
    client.sendMessage(Messages::authByLogin(QStringLiteral("user"), QStringLiteral("secretdigest")), QStringLiteral("auth_login"));
    QVERIFY(errors.wait(10000));
    QCOMPARE(errors.first().first().toString(), handshakeFailed);
    QVERIFY(criticalAtError.isEmpty()); // the signal comes before its log line
    QCOMPARE(log->texts(QtCriticalMsg, mark), QStringList{QStringLiteral("Socket error: ") + handshakeFailed});
    const QStringList warnings = log->texts(QtWarningMsg, mark);
    QVERIFY2(warnings.contains(QStringLiteral("The certificate is self-signed, and untrusted")), qPrintable(warnings.join('|')));
    // The reason for the refusal is logged, but not the summary that the client writes when it
    // goes on in spite of an error.
    QVERIFY(warnings.filter(QStringLiteral("Ignored SSL Errors")).isEmpty());

    // Gives a late signal or a leaked frame time to appear before the counts are checked.
    QTest::qWait(200);
    QCOMPARE(connected.count(), 0);
    QCOMPARE(incoming.count(), 0);
    QCOMPARE(gateway.frames(), QStringList()); // nothing written before the handshake leaked out
}

void TestSocketClient::keepAliveWithoutAnyProxy()
{
    // An application-wide proxy that leads nowhere: the client must not use it.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.41.250"), 9));
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address), QString());
    SocketClient client;
    client.setLogger(log->logger());
    // The result is kept and checked after the proxy is reset. A failing QVERIFY leaves the
    // function at once, which would leave the dead proxy in place for the tests that follow.
    const bool ok = gateway.connectClient(client, address);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    QVERIFY(ok);

    // The socket is a child object of the client, which lets the test reach it without a public
    // accessor.
    const auto *socket = client.findChild<QSslSocket *>();
    QVERIFY(socket);
    // A link that dies silently ends within about a minute: probes after 30 s of silence, every
    // 10 s, three of them; data unacknowledged for 60 s ends the connection too.
    const auto option = [socket](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        return getsockopt(int(socket->socketDescriptor()), level, name, &value, &size) == 0 ? value : -1;
    };
    QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // Idle time and interval are in seconds, while the user timeout below is in milliseconds. 30 s
    // of silence plus three probes 10 s apart give 30 + 3 * 10 = 60 s, the same bound as for
    // unacknowledged data.
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    QCOMPARE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 60000);
}

// A client that was never connected drops the message with one debug line, instead of queueing it
// for a later connection or creating a socket.
void TestSocketClient::sendBeforeConnectIsDropped()
{
    SocketClient client;
    client.setLogger(log->logger());
    const int mark = log->mark();
    client.sendMessage(Messages::stat(), QStringLiteral("stat"));
    QCOMPARE(log->texts(QtDebugMsg, mark), QStringList{QStringLiteral("Something went wrong while sending")});
    QVERIFY(!client.isActive());
    QVERIFY(client.localAddress().isNull());
    // TLS is set up by the first connection, not at start-up.
    QVERIFY(!client.findChild<QSslSocket *>());

    // Without a logger nothing is logged and nothing breaks.
    SocketClient silent;
    silent.sendMessage(Messages::stat(), QStringLiteral("stat"));
    silent.closeConnection();
    // The one extra line is the first client's; the client without a logger has added nothing.
    QCOMPARE(log->mark(), mark + 1);
}

void TestSocketClient::closeConnection_data()
{
    QTest::addColumn<QString>("connectTo");

    // The empty address tells the test to start no gateway and to skip connectToServer().
    QTest::newRow("never connected") << QString();
    QTest::newRow("while a connection attempt runs") << freeLoopbackAddress();
}

// closeConnection() must emit disconnected exactly once, inside the call, whether or not there is
// anything to close.
void TestSocketClient::closeConnection()
{
    QFETCH(QString, connectTo);

    GatewayProcess gateway;
    if (!connectTo.isEmpty())
        QCOMPARE(gateway.start(connectTo), QString());
    SocketClient client;
    client.setLogger(log->logger());
    client.setTrustedCertificate(GatewayProcess::trustedCertificate());
    QSignalSpy disconnected(&client, &SocketClient::disconnected);
    QSignalSpy connected(&client, &SocketClient::connected);
    QSignalSpy errors(&client, &SocketClient::error);
    if (!connectTo.isEmpty())
        client.connectToServer(connectTo);
    const int mark = log->mark();

    client.closeConnection();
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(log->texts(QtInfoMsg, mark), QStringList{QStringLiteral("Closing connection")});
    // Time for the abandoned attempt to finish if it were still running; it must not report
    // success, an error or a second disconnected.
    QTest::qWait(300);
    QCOMPARE(connected.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(disconnected.count(), 1);
}

// When the server ends the connection, the client reports an error and no disconnected signal. A
// receiver thus gets one notice for each end of a connection, and which signal it was tells who
// closed.
void TestSocketClient::serverCloseIsAnError()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address), QString());
    SocketClient client;
    client.setLogger(log->logger());
    QVERIFY(gateway.connectClient(client, address));
    QSignalSpy errors(&client, &SocketClient::error);
    QSignalSpy disconnected(&client, &SocketClient::disconnected);

    const int mark = log->mark();
    QVERIFY(gateway.command({{QStringLiteral("drop"), true}}));
    QTRY_COMPARE(client.findChild<QSslSocket *>()->state(), QAbstractSocket::UnconnectedState);
    // Lets a second report arrive, if there is one, before the count is taken.
    QTest::qWait(100);
    // Reported once, although the socket signals the close twice.
    QCOMPARE(errors.count(), 1);
    const QString closed = SocketClient::errorText(QAbstractSocket::RemoteHostClosedError);
    QCOMPARE(errors.first().first().toString(), closed);
    QCOMPARE(log->texts(QtCriticalMsg, mark), QStringList{QStringLiteral("Socket error: ") + closed});
    QCOMPARE(disconnected.count(), 0);

    // A new connection on the same client reports its own end again.
    QVERIFY(gateway.connectClient(client, address));
    QVERIFY(gateway.command({{QStringLiteral("abort"), true}}));
    QTRY_COMPARE(errors.count(), 2);
}

void TestSocketClient::destroyingDropsTheConnection()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address), QString());
    // Held by pointer so that the test can destroy the client while the gateway is still running.
    auto client = std::make_unique<SocketClient>();
    client->setLogger(log->logger());
    QVERIFY(gateway.connectClient(*client, address));
    const int mark = log->mark();

    client.reset();
    QVERIFY(!gateway.nextEvent(QStringLiteral("disconnected")).isEmpty());
    // Destruction closes the connection without a log line, unlike closeConnection(), which writes
    // "Closing connection".
    QCOMPARE(log->mark(), mark);
}

// Each row lists the texts that the gateway writes one by one in answer to a stat, and the
// messages that the client must make of them. The rows have addresses of their own.
void TestSocketClient::incomingMessages_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("one message in one write") << freeLoopbackAddress() << QStringList{statReply} << QStringList{statReply};
    QTest::newRow("two messages in one write")
        << freeLoopbackAddress() << QStringList{statReply + balloon} << QStringList{statReply, balloon};
    QTest::newRow("one message in two writes")
        << freeLoopbackAddress() << QStringList{statReply.left(10), statReply.mid(10)} << QStringList{statReply};
    // 200 ms apart, so that only a wait for quiet that starts again at each write keeps it whole.
    QTest::newRow("one message in three writes")
        << freeLoopbackAddress() << QStringList{statReply.left(8), statReply.mid(8, 10), statReply.mid(18)} << QStringList{statReply};
    // The first write ends seven characters into the second message: the first must be delivered,
    // the rest held until the next write.
    QTest::newRow("second message split across writes")
        << freeLoopbackAddress() << QStringList{statReply + balloon.left(7), balloon.mid(7)} << QStringList{statReply, balloon};
    QTest::newRow("messages ended by NUL bytes")
        << freeLoopbackAddress() << QStringList{statReply + QChar(0) + balloon + QChar(0)} << QStringList{statReply, balloon};
    // A text the splitter cannot close is passed on as it stands, and the messages after it too.
    const QString truncated = QStringLiteral(R"({"type":"stat","status":true)");
    const QString oddQuotes = QStringLiteral(R"({"type":"baloon","title":"Screen 24" monitor","msg":"x"})");
    QTest::newRow("truncated object, then messages")
        << freeLoopbackAddress() << QStringList{truncated, statReply, balloon} << QStringList{truncated, statReply, balloon};
    QTest::newRow("odd number of quotes, then messages")
        << freeLoopbackAddress() << QStringList{oddQuotes, statReply, balloon} << QStringList{oddQuotes, statReply, balloon};
    // Nothing follows that could end this text, so it comes out only because the client flushes
    // its held tail after a stretch of silence.
    QTest::newRow("truncated object alone, ended by the quiet after it")
        << freeLoopbackAddress() << QStringList{truncated} << QStringList{truncated};
    QTest::newRow("text that is not JSON is still passed on")
        << freeLoopbackAddress() << QStringList{QStringLiteral("Bad request"), statReply}
        << QStringList{QStringLiteral("Bad request"), statReply};
}

void TestSocketClient::incomingMessages()
{
    QFETCH(QString, address);
    QFETCH(QStringList, writes);
    QFETCH(QStringList, messages);

    // With times -1 instead of 1 the answer is not limited to the first stat, though one stat is
    // sent here.
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address, statRuleScenario(writes, false, -1)), QString());
    SocketClient client;
    client.setLogger(log->logger());
    QVERIFY(gateway.connectClient(client, address));
    QSignalSpy incoming(&client, &SocketClient::incomingMessage);

    client.sendMessage(Messages::stat(), QStringLiteral("stat"));
    // Waits for one event per write, so the delivery check starts after the gateway has sent the
    // last part.
    for (int i = 0; i < writes.size(); ++i)
        QVERIFY(!gateway.nextEvent(QStringLiteral("sent")).isEmpty());
    QTRY_COMPARE(incoming.count(), messages.size());
    // A message delivered twice, or a fragment passed on by itself, would turn up in this pause
    // and break the comparison.
    QTest::qWait(200);
    QStringList received;
    for (const QList<QVariant> &arguments : qAsConst(incoming))
        received.append(arguments.first().toString());
    QCOMPARE(received, messages);
}

void TestSocketClient::tailDiscardedWhenConnectionEnds_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("serverCloses");

    QTest::newRow("server closes") << freeLoopbackAddress() << true;
    QTest::newRow("client closes") << freeLoopbackAddress() << false;
}

// Half a message is held when the connection ends. It must be neither delivered nor put in front
// of what the next connection brings.
void TestSocketClient::tailDiscardedWhenConnectionEnds()
{
    QFETCH(QString, address);
    QFETCH(bool, serverCloses);

    GatewayProcess gateway;
    // The first stat is answered with half a message; later ones normally.
    QCOMPARE(gateway.start(address, statRuleScenario({statReply.left(12)}, serverCloses, 1)), QString());
    SocketClient client;
    client.setLogger(log->logger());
    QVERIFY(gateway.connectClient(client, address));
    QSignalSpy incoming(&client, &SocketClient::incomingMessage);
    QSignalSpy errors(&client, &SocketClient::error);

    client.sendMessage(Messages::stat(), QStringLiteral("stat"));
    QVERIFY(!gateway.nextEvent(QStringLiteral("sent")).isEmpty());
    if (serverCloses) {
        QTRY_COMPARE(errors.count(), 1);
    } else {
        // Long enough for the fragment to reach the client, but it has to stay below the quiet
        // time after which a held tail is passed on as a message; otherwise the count below would
        // not be 0.
        QTest::qWait(200);
        client.closeConnection();
    }
    QVERIFY(!gateway.nextEvent(QStringLiteral("disconnected")).isEmpty());
    QCOMPARE(incoming.count(), 0);
    // The gateway's event tells of its own end; the client's socket may need a moment longer
    // before it can be used for a new connection.
    QTRY_COMPARE(client.findChild<QSslSocket *>()->state(), QAbstractSocket::UnconnectedState);

    QVERIFY(gateway.connectClient(client, address));
    client.sendMessage(Messages::stat(), QStringLiteral("stat"));
    const QString reply = gateway.nextEvent(QStringLiteral("sent")).value(QStringLiteral("data")).toString();
    QVERIFY(reply.startsWith(QLatin1Char('{')));
    // A kept fragment would show here as an additional message or as a wrong first one.
    QTRY_COMPARE(incoming.count(), 1);
    QCOMPARE(incoming.first().first().toString(), reply);
}

void TestSocketClient::oversizedMessageDropped()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address), QString());
    SocketClient client;
    client.setLogger(log->logger());
    QVERIFY(gateway.connectClient(client, address));
    QSignalSpy incoming(&client, &SocketClient::incomingMessage);
    const int mark = log->mark();

    // The rest of a long message is skipped up to its end; the message after it arrives whole.
    const QString huge = QStringLiteral("{\"type\":\"baloon\",\"msg\":\"") + QString(MessageBuffer::MaxPending + 100, QLatin1Char('x'));
    // The brackets and the escaped quote are still part of the string. The skipped message ends at
    // the quote and brace after them, directly before the balloon.
    QVERIFY(gateway.command({{QStringLiteral("send"), huge + QStringLiteral("} { ] \\\" \"}") + balloon}}, 20000));
    QTRY_COMPARE_WITH_TIMEOUT(incoming.count(), 1, 10000);
    QCOMPARE(incoming.first().first().toString(), balloon);
    QCOMPARE(log->texts(QtCriticalMsg, mark), QStringList{QStringLiteral("Incoming message is too long, dropped")});

    // A long message that never ends is skipped until the server falls silent.
    QVERIFY(gateway.command({{QStringLiteral("send"), huge}}, 20000));
    // Counted from the same mark, so this is one line for the first long message and one for the
    // second, however many reads each took.
    QTRY_COMPARE_WITH_TIMEOUT(log->texts(QtCriticalMsg, mark).size(), 2, 10000);
    // Twice the flush interval, so the silence is noticed and skipping stops. Sent earlier, "[1]"
    // would count as more of the open string and be lost.
    QTest::qWait(2 * Intervals::TailFlush);
    QVERIFY(gateway.command({{QStringLiteral("send"), QStringLiteral("[1]")}}));
    QTRY_COMPARE(incoming.count(), 2);
    QCOMPARE(incoming.last().first().toString(), QStringLiteral("[1]"));
}

// A flood of messages must not starve the event loop: handing them on takes a few milliseconds
// at a time, and the loop runs between.
void TestSocketClient::eventLoopRunsBetweenBatches()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    // Three copies of two messages in a single write, so the six can reach the client together and
    // have to be split into batches there.
    QCOMPARE(gateway.start(address, statRuleScenario({(statReply + balloon).repeated(3)}, false, -1)), QString());
    SocketClient client;
    client.setLogger(log->logger());
    QVERIFY(gateway.connectClient(client, address));
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
    // A timer with interval 0 fires once per turn of the event loop, so the counter tells how
    // often the loop has run.
    ticker.start(0);
    QList<int> turnsAtDelivery;
    connect(&client, &SocketClient::incomingMessage, this, [&] {
        turnsAtDelivery.append(turns);
        // Blocks the thread without running the event loop. Six deliveries take at least 36 ms,
        // well over a batch of a few milliseconds, and the counter cannot advance during a
        // handler.
        QThread::msleep(6); // a slow handler
    });

    client.sendMessage(Messages::stat(), QStringLiteral("stat"));
    QTRY_COMPARE(turnsAtDelivery.size(), 6);
    QStringList seen;
    for (int turn : qAsConst(turnsAtDelivery))
        seen << QString::number(turn);
    // The difference between the last and the first delivery is the number of loop turns between
    // them. If all six were emitted in one go it would be 0. The list of turns is printed on
    // failure.
    QVERIFY2(std::is_sorted(turnsAtDelivery.begin(), turnsAtDelivery.end())
                 && turnsAtDelivery.last() - turnsAtDelivery.first() >= 2,
             qPrintable(QStringLiteral("event loop turns at each delivery: ") + seen.join(QStringLiteral(", "))));
}

// A handler that runs a nested event loop (as a message box does) and then sends: what arrived
// meanwhile is handed on afterwards, never from inside the send.
void TestSocketClient::noMessageHandledInsideASend()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    // Two separate writes: the first starts the slow handler, and the second arrives while that
    // handler's nested loop runs.
    QCOMPARE(gateway.start(address, statRuleScenario({statReply, balloon}, false, 1)), QString());
    SocketClient client;
    client.setLogger(log->logger());
    QVERIFY(gateway.connectClient(client, address));
    bool sending = false;
    QStringList handledWhileSending;
    int handled = 0;
    connect(&client, &SocketClient::incomingMessage, this, [&](const QString &message) {
        if (sending)
            handledWhileSending.append(message);
        // The second message just gets counted. Going on would open another nested loop and send
        // again.
        if (++handled > 1)
            return;
        QEventLoop box;
        // Long enough for the second write to reach this end while the first message is still
        // being handled.
        QTimer::singleShot(600, &box, &QEventLoop::quit);
        box.exec();
        // The flag is set only around sendMessage(), so a message recorded in the list was emitted
        // from inside that call.
        sending = true;
        client.sendMessage(Messages::logout(), QStringLiteral("logout"));
        sending = false;
    });

    client.sendMessage(Messages::stat(), QStringLiteral("stat"));
    // The second message must also not be lost: being kept out of the send only postpones it.
    QTRY_COMPARE(handled, 2);
    QCOMPARE(handledWhileSending, QStringList());
}

// A peer that accepts TCP and never answers the TLS handshake.
void TestSocketClient::silentPeerTimesOut()
{
    const QString address = freeLoopbackAddress();
    QTcpServer silent;
    // The client connects to port 4888 by itself, so the stand-alone servers have to listen there.
    QVERIFY(silent.listen(QHostAddress(address), 4888));
    // Needed only during connectToServer(). The variable is removed right after that call and the
    // short limit still holds, so the client must have read it by then. Removing it keeps later
    // tests on the normal limit.
    qputenv("OSTREL_TEST_TIMEOUT_MS", "500");
    SocketClient client;
    client.setLogger(log->logger());
    QSignalSpy errors(&client, &SocketClient::error);
    const int mark = log->mark();

    client.connectToServer(address);
    qunsetenv("OSTREL_TEST_TIMEOUT_MS");
    QVERIFY(errors.wait(5000));
    // The limit of 500 ms appears in the text as seconds.
    const QString text = QStringLiteral("The TLS handshake did not complete within 0.5 s");
    QCOMPARE(errors.first().first().toString(), text);
    QCOMPARE(log->texts(QtCriticalMsg, mark), QStringList{QStringLiteral("Socket error: ") + text});
    QTcpSocket *accepted = silent.nextPendingConnection();
    QVERIFY(accepted);
    // After giving up, the client must also close the TCP connection, which the server sees as its
    // own socket becoming unconnected.
    QTRY_COMPARE(accepted->state(), QAbstractSocket::UnconnectedState);
    // The close that follows the timeout must not be reported as a second error.
    QTest::qWait(200);
    QCOMPARE(errors.count(), 1);
}

// The handshake limit that the client ships with leaves a slow server several seconds.
void TestSocketClient::slowHelloWithinTheShippedLimit()
{
    SlowHelloServer slow;
    // The handshake is answered after 5 s. The wait of 15 s below leaves room for that, so the
    // test fails if the client's own limit is 5 s or less.
    slow.helloAfterMs = 5000;
    const QString address = freeLoopbackAddress();
    QVERIFY(slow.listen(QHostAddress(address), 4888));
    // Makes sure that the limit built into the client applies, even if the variable was set from
    // outside.
    qunsetenv("OSTREL_TEST_TIMEOUT_MS");
    SocketClient client;
    client.setLogger(log->logger());
    client.setTrustedCertificate(GatewayProcess::trustedCertificate());
    QSignalSpy connected(&client, &SocketClient::connected);
    QSignalSpy errors(&client, &SocketClient::error);

    client.connectToServer(address);
    QVERIFY(connected.wait(15000));
    QCOMPARE(errors.count(), 0);
}

// A connection asked for while the previous attempt still looks its host up replaces it.
void TestSocketClient::connectDuringHostLookup()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address), QString());
    SocketClient client;
    client.setLogger(log->logger());
    client.setTrustedCertificate(GatewayProcess::trustedCertificate());
    QSignalSpy connected(&client, &SocketClient::connected);
    QSignalSpy errors(&client, &SocketClient::error);

    // A name has to be resolved first, while a numeric address does not. The state check that
    // follows makes sure that the lookup is still running when the second call comes; without it
    // the test could pass without testing the replacement.
    client.connectToServer(QStringLiteral("ostrel-host-lookup.localhost"));
    QCOMPARE(client.findChild<QSslSocket *>()->state(), QAbstractSocket::HostLookupState);
    client.connectToServer(address);
    QVERIFY(connected.wait(10000));
    QVERIFY(!gateway.nextEvent(QStringLiteral("accepted")).isEmpty());
    // Time for the first lookup to finish. Its result must neither raise an error nor start a
    // second connection.
    QTest::qWait(500);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(connected.count(), 1);
}

// A frame of several megabytes goes out in slices: it arrives whole, after what was sent
// before it and before what was sent after it, also when the connection is closed right away.
void TestSocketClient::largeFrameKeepsItsPlace()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address), QString());
    SocketClient client;
    client.setLogger(log->logger());
    QVERIFY(gateway.connectClient(client, address));

    // Three megabytes of filler, far more than goes out in one slice, so the stat sent right after
    // it is queued while the large frame is still on its way.
    const QString large = QStringLiteral("{\"type\":\"large\",\"pad\":\"") + QString(3 * 1024 * 1024, QLatin1Char('x'))
        + QStringLiteral("\"}");
    const auto nextFrame = [&gateway] {
        return gateway.nextFrame(QString(), 60000).value(QStringLiteral("frame")).toString();
    };
    // The second round uses the same connection, to show that the queue is back in order after a
    // large frame and accepts the next one.
    for (int round = 0; round < 2; ++round) {
        client.sendMessage(large, QStringLiteral("large"));
        client.sendMessage(Messages::stat(), QStringLiteral("stat"));
        QCOMPARE(nextFrame(), large);
        QCOMPARE(nextFrame(), Messages::stat());
    }
}

// Closed while an answer lies unread: the system must not reset the connection and lose what is
// still on its way to the server. The server is held still meanwhile, so that the close finds the
// frame in this end's send queue, where a reset would drop it.
void TestSocketClient::closeWithUnreadAnswerKeepsWhatWasSent()
{
    const QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    QCOMPARE(gateway.start(address), QString());
    SocketClient client;
    client.setLogger(log->logger());
    QVERIFY(gateway.connectClient(client, address));
    auto *socket = client.findChild<QSslSocket *>();
    const int descriptor = int(socket->socketDescriptor());
    // Room for the whole frame in the system, so that the close happens at once.
    const int sendBuffer = 200000;
    QVERIFY(::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) == 0);

    client.sendMessage(Messages::stat(), QStringLiteral("stat"));
    // No event loop runs here: the answer stays unread.
    int unread = 0;
    // Polls for up to 500 * 10 ms = 5 s. FIONREAD gives the number of bytes waiting in the
    // system's receive buffer without taking any out, so the answer is seen and still remains
    // unread.
    for (int wait = 0; wait < 500 && unread == 0; ++wait) {
        QThread::msleep(10);
        QVERIFY(::ioctl(descriptor, FIONREAD, &unread) == 0);
    }
    QVERIFY2(unread > 0, "the server's answer arrived");
    // From here until SIGCONT the gateway reads nothing, so the frames sent meanwhile depend on
    // how this end closes the connection.
    QVERIFY(::kill(pid_t(gateway.processId()), SIGSTOP) == 0);
    const QString frame = QStringLiteral("{\"type\":\"large\",\"pad\":\"") + QString(160 * 1024, QLatin1Char('x'))
        + QStringLiteral("\"}");
    client.sendMessage(frame, QStringLiteral("large"));
    // A short frame behind the large one: it shows that the close lets through everything queued
    // before it, and in the right order.
    client.sendMessage(Messages::logout(), QStringLiteral("logout"));
    client.closeConnection();
    // Stored instead of compared at once: a failing check would leave the function while the
    // gateway is still stopped. It is compared after the gateway runs again.
    const QAbstractSocket::SocketState stateAfterClose = socket->state();
    QVERIFY(::kill(pid_t(gateway.processId()), SIGCONT) == 0);
    // With room for the frames in the send buffer, closeConnection() has to finish within the
    // call, without waiting for the stopped server.
    QCOMPARE(stateAfterClose, QAbstractSocket::UnconnectedState);

    // The resumed gateway must report the three frames complete and in the order in which they
    // were sent.
    QCOMPARE(gateway.nextFrame().value(QStringLiteral("frame")).toString(), Messages::stat());
    QCOMPARE(gateway.nextFrame(QString(), 10000).value(QStringLiteral("frame")).toString(), frame);
    QCOMPARE(gateway.nextFrame().value(QStringLiteral("frame")).toString(), Messages::logout());
}

QTEST_GUILESS_MAIN(TestSocketClient)
#include "tst_socketclient.moc"
