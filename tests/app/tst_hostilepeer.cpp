#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "hostilepeer.h"
#include "tests/support/clientprocess.h"
#include "tests/support/desktopwindows.h"
#include "tests/support/gatewayprocess.h"
#include "tests/support/loopback.h"

namespace {

const char TimeoutMs[] = "1500";
const QByteArray Notice = "{\"type\":\"baloon\",\"title\":\"after\",\"msg\":\"well-formed\"}";
const QByteArray Occupied = "{\"type\":\"authByIp\",\"status\":false,\"info\":\"ocupied\"}";
const QString StatusPressed = "Tray button \"Status\" has been pressed";
const int GrowthBoundKiB = 32 * 1024;

// Runs a program without blocking: the peer in this process goes on serving meanwhile.
// Returns its exit code, -1 when it did not end within 10 s.
int run(const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(arguments.first(), arguments.mid(1));
    if (QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    process.kill();
    process.waitForFinished();
    return -1;
}

} // namespace

// The real client under Xvfb with a tray host, against a server that misbehaves. Every case ends
// with the client alive, its tray menu answering, a log line that says what happened and its peak
// memory printed; then SIGTERM ends it cleanly.
class TestHostilePeer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    std::unique_ptr<ClientProcess> client;
    HostilePeer *peer = nullptr;
    QString address; // the case's own, where the server listens
    int peakAtLogin = 0;
    int logMark = 0;

    void startClient(const QStringList &extraArguments = {"--reconnects", "0"})
    {
        QVERIFY(writeSettings(home.path(), {{"logs", "1"}, {"trustedCertificate", GatewayProcess::trustedCertificate()}}));
        client = std::make_unique<ClientProcess>(home.path());
        client->setEnvironment("OSTREL_TEST_INTERVAL_MS", "50");
        client->setEnvironment("OSTREL_TEST_TIMEOUT_MS", TimeoutMs);
        client->start(QStringList{"--server", address, "--nomonitor", "--noclose"} + extraArguments);
    }

    // Waits for the login by address; what happens from then on is the case's own. The
    // statistics dialog, which the tray checks open, is opened once here so that the memory it
    // takes counts before the case.
    void loggedIn(int timeoutMs = 15000)
    {
        QVERIFY(client->waitForLog("Success auth by IP-address", timeoutMs));
        pickStatusFromTray();
        QVERIFY(waitForWindow("Ostrel statistics", 10000));
        QTest::qWait(1000); // drawn
        peakAtLogin = peakMemoryKiB(client->process.processId());
        logMark = client->log().size();
    }

    // Starts the peer and a client that logs in by its address.
    void startLoggedIn()
    {
        QVERIFY(peer->start(address));
        startClient();
        loggedIn();
    }

    QString logSinceMark() const { return client->log().mid(logMark); }
    bool waitSinceLogin(const QString &text, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return logSinceMark().contains(text); }, timeoutMs);
    }

    // The client handles the next well-formed message after what went before.
    void answersAWellFormedMessage()
    {
        const int before = logSinceMark().count("Incoming message: baloon");
        peer->write(Notice);
        QTRY_VERIFY_WITH_TIMEOUT(logSinceMark().count("Incoming message: baloon") > before, 10000);
    }

    // Opens the tray icon's menu and picks an item by its place (1: the first item), as a user
    // would. The icon is the client's 22 x 22 window that the tray host embeds.
    void pickTrayItem(int place, const std::function<bool()> &picked)
    {
        const QString pick = QString(
                                 "icon=$(for w in $(xdotool search --pid %1 --name '^ostrel$'); do"
                                 " xdotool getwindowgeometry $w | grep -q 'Geometry: 22x22' && echo $w; done | head -1);"
                                 " [ -n \"$icon\" ] && xdotool mousemove --window $icon 11 11 click 3 && sleep 0.5 && %2 Return")
                                 .arg(client->process.processId())
                                 .arg(QString("xdotool key") + QString(" Down").repeated(place));
        for (int attempt = 0; attempt < 3; ++attempt) {
            run({"bash", "-c", pick});
            if (QTest::qWaitFor(picked, 3000))
                return;
            run({"xdotool", "key", "Escape"});
        }
        QFAIL("the tray menu did not answer");
    }

    // The common end of every case: alive, the tray's Status item answering, the peak memory
    // printed and, when a bound is given, its growth since the login kept under it.
    void endsAlive(int growthBoundKiB = 0)
    {
        QCOMPARE(client->process.state(), QProcess::Running);
        pickStatusFromTray();
        const int peak = peakMemoryKiB(client->process.processId());
        qInfo("%s: peak memory %d KiB (%d KiB at login)", QTest::currentTestFunction(), peak, peakAtLogin);
        if (growthBoundKiB > 0)
            QVERIFY2(peak - peakAtLogin < growthBoundKiB, "the peak memory grew too much");
    }

    void pickStatusFromTray()
    {
        const int before = client->log().count(StatusPressed);
        pickTrayItem(2, [&] { return client->log().count(StatusPressed) > before; });
    }

    void quitsOnSigterm()
    {
        QFile::remove(settingsFile(home.path()));
        client->closeWithSigterm();
        QVERIFY2(QFile::exists(settingsFile(home.path())), "the settings are saved on the way out");
    }

private Q_SLOTS:
    void init()
    {
        peer = new HostilePeer;
        address = freeLoopbackAddress();
        QVERIFY(!address.isEmpty());
        logMark = 0;
        peakAtLogin = 0;
    }

    void cleanup()
    {
        if (client && client->process.state() == QProcess::Running && !QTest::currentTestFailed())
            quitsOnSigterm();
        client.reset();
        delete peer;
        QDir(home.path() + "/ostrel").removeRecursively();
    }

    // A server that stalls before its first answer: the client gives up after its timeout,
    // reconnects, and logs in once the server answers.
    void stallsBeforeTheFirstAnswer_data()
    {
        QTest::addColumn<bool>("afterTls"); // false: the TLS handshake never completes
        QTest::addColumn<QString>("error");
        QTest::newRow("never completes TLS") << false << "Socket error: The TLS handshake did not complete within 1.5 s";
        QTest::newRow("silent after TLS") << true << "Socket error: The server did not answer the update check within 1.5 s";
    }

    void stallsBeforeTheFirstAnswer()
    {
        QFETCH(bool, afterTls);
        QFETCH(QString, error);
        QVERIFY(peer->start(address));
        if (afterTls)
            peer->setAnswering(false);
        else
            peer->setAccept(HostilePeer::Accept::SilentTcp);
        startClient();
        QVERIFY(client->waitForLog(error));
        QVERIFY(client->waitForLog("Make 1 attempt to reconnect"));
        QTRY_VERIFY_WITH_TIMEOUT(peer->acceptedCount() >= 2, 10000);
        if (afterTls)
            peer->setAnswering(true);
        else
            peer->setAccept(HostilePeer::Accept::Tls);
        loggedIn();
        endsAlive();
    }

    // Messages the client must not take whole: it drops them, handles the next well-formed one on
    // the same connection, and its memory stays bounded.
    void oversizedMessages_data()
    {
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("fallsSilent"); // what the server sent is all there will be
        QTest::addColumn<int>("tooDeeplyNested"); // how often the log says so
        const QByteArray bigNotice = "{\"type\":\"baloon\",\"title\":\"big\",\"msg\":\"";
        const QString tooLong = "Incoming message is too long, dropped";
        QTest::newRow("ten mebibytes in one message") << QByteArrayList{bigNotice + QByteArray(10 << 20, 'x') + "\"}"}
                                                      << tooLong << false << 0;
        QTest::newRow("fifty mebibytes without closing brace") << QByteArrayList{bigNotice + QByteArray(50 << 20, 'x')}
                                                               << tooLong << true << 0;
        QTest::newRow("nested a hundred thousand levels")
            << QByteArrayList{QByteArray(100000, '[') + QByteArray(100000, ']'),
                              QByteArray(100000, '{').replace("{", "{\"a\":") + "1" + QByteArray(100000, '}')}
            << "Error during parsing incoming message" << false << 2;
    }

    void oversizedMessages()
    {
        QFETCH(QByteArrayList, writes);
        QFETCH(QString, logged);
        QFETCH(bool, fallsSilent);
        QFETCH(int, tooDeeplyNested);
        startLoggedIn();
        for (const QByteArray &text : writes)
            peer->write(text);
        QVERIFY(client->waitForLog(logged));
        if (fallsSilent)
            QTest::qWait(1000);
        answersAWellFormedMessage();
        QCOMPARE(logSinceMark().count("too deeply nested document"), tooDeeplyNested);
        QCOMPARE(peer->acceptedCount(), 1);
        endsAlive(GrowthBoundKiB);
    }

    void messageEveryMillisecond()
    {
        startLoggedIn();
        const int floodMs = 10000;
        QElapsedTimer timer;
        timer.start();
        int sent = 0;
        // A notice for every millisecond gone by, each in a write of its own; when this process
        // was busy, the ones due meanwhile follow at once.
        QTimer flood;
        flood.setTimerType(Qt::PreciseTimer);
        connect(&flood, &QTimer::timeout, this, [&] {
            while (sent < qMin<qint64>(timer.elapsed(), floodMs))
                peer->write(QString("{\"type\":\"baloon\",\"title\":\"flood\",\"msg\":\"%1\"}").arg(++sent).toUtf8());
        });
        flood.start(1);
        // The tray answers while the flood goes on.
        QTest::qWait(3000);
        pickStatusFromTray();
        QTRY_VERIFY_WITH_TIMEOUT(sent == floodMs, 2 * floodMs);
        flood.stop();
        qInfo("%d notices sent in %lld ms", sent, timer.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(client->log().count("Incoming message: baloon") >= sent, 30000);
        qInfo("all handled after %lld ms", timer.elapsed());
        QCOMPARE(peer->acceptedCount(), 1);
        endsAlive(GrowthBoundKiB);
    }

    void closesInTheMiddleOfAMessage()
    {
        startLoggedIn();
        peer->write("{\"type\":\"baloon\",\"title\":\"half\",\"ms");
        peer->closeNewest();
        QVERIFY(client->waitForLog("Socket error: The remote host closed the connection"));
        QVERIFY(client->waitForLog("Make 1 attempt to reconnect"));
        QTRY_VERIFY_WITH_TIMEOUT(peer->acceptedCount() == 2, 10000);
        QVERIFY(waitSinceLogin("Success auth by IP-address"));
        QVERIFY(!client->log().contains("Incoming message: baloon"));
        endsAlive();
    }

    void membersOfTheWrongType()
    {
        startLoggedIn();
        const QList<QJsonValue> wrong{QJsonValue(5), QJsonValue(true), QJsonValue(QJsonValue::Null), QJsonValue(QJsonArray{1}),
                                      QJsonValue(QJsonObject{{"a", 1}}), QJsonValue("text")};
        const QList<QPair<QString, QStringList>> types{
            {"getUpdates", {"version", "url"}},
            {"stat", {"status", "detailed", "quota", "short"}},
            {"authByIp", {"status", "ip", "info", "message"}},
            {"authByDomain", {"status", "ip", "info", "message"}},
            {"baloon", {"severity", "title", "msg"}},
            {"authByLogin", {"status", "ip", "info", "message"}},
        };
        for (const QJsonValue &value : wrong)
            peer->write(QJsonDocument(QJsonObject{{"type", value}}).toJson(QJsonDocument::Compact));
        for (const auto &type : types) {
            for (const QString &member : type.second) {
                for (const QJsonValue &value : wrong)
                    peer->write(QJsonDocument(QJsonObject{{"type", type.first}, {member, value}}).toJson(QJsonDocument::Compact));
            }
        }
        QVERIFY(client->waitForLog("Message type has incorrect value or doesn't exist. Message will be skipped"));
        QVERIFY(client->waitForLog("Message 'getUpdates' doesn't contain proper version or url. Update skipped."));
        QVERIFY(client->waitForLog("Can't retrieve statistic information"));
        QVERIFY(client->waitForLog("Message 'authByIp' doesn't contain proper status"));
        // A refused login by password ends the session, which the client does not reopen itself.
        QVERIFY(client->waitForLog("All available auth methods has failed"));
        QTest::qWait(500);
        QCOMPARE(peer->acceptedCount(), 1);
        // The tray's first item, Connect, starts again.
        pickTrayItem(1, [&] { return client->log().contains("Tray button \"Connect\" has been pressed"); });
        QTRY_VERIFY_WITH_TIMEOUT(peer->acceptedCount() == 2, 10000);
        QVERIFY(waitSinceLogin("Success auth by IP-address"));
        endsAlive();
    }

    void nulBytesAndInvalidUtf8()
    {
        startLoggedIn();
        // One message per write, as the server writes them.
        for (const QByteArray &text : {QByteArray("{\"type\":\"baloon\",\"title\":\"nul") + '\0' + "\",\"msg\":\"x\"}",
                                       QByteArray("{\"type\":\"baloon\",\"title\":\"\xff\xfe\",\"msg\":\"\xc3\"}"),
                                       QByteArray("\0\0\0", 3) + "\xc0\xaf garbage"}) {
            peer->write(text);
            QTest::qWait(100);
        }
        QVERIFY(client->waitForLog("Error during parsing incoming message"));
        QVERIFY(client->waitForLog("Incoming message: baloon"));
        answersAWellFormedMessage();
        QCOMPARE(peer->acceptedCount(), 1);
        endsAlive();
    }

    void acceptsAndCloses200Times()
    {
        QVERIFY(peer->start(address));
        peer->setAccept(HostilePeer::Accept::Close);
        startClient();
        QTRY_VERIFY_WITH_TIMEOUT(peer->acceptedCount() >= 200, 60000);
        peer->setAccept(HostilePeer::Accept::Tls);
        loggedIn(30000);
        QVERIFY(client->log().count("Make 1 attempt to reconnect") >= 200);
        QVERIFY(!client->log().contains("Number of allowed reconnection attempts reached"));
        endsAlive();
    }

    // A server that refuses the client at the TLS level, played by the TLS library's own server,
    // which ends a handshake with an alert as servers do: the client says why, logs each failure
    // once, and stops after its allowance of retries.
    void tlsRefusals_data()
    {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<QString>("reason");
        // With TLS 1.3 the handshake completes on the client's side before the server refuses.
        QTest::newRow("client certificate demanded") << QStringList{"-Verify", "1"}
                                                     << "TLS failure: ";
        const QString version = "The server offers no TLS version this client accepts (TLS 1.2 or later): ";
        QTest::newRow("TLS 1.0 only") << QStringList{"-tls1", "-cipher", "DEFAULT@SECLEVEL=0"} << version;
        QTest::newRow("TLS 1.1 only") << QStringList{"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"} << version;
        // No options: a peer that answers in plain text, as a mail or web server would.
        QTest::newRow("no TLS at all") << QStringList{}
                                       << "The server does not speak TLS on this port: ";
    }

    void tlsRefusals()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(QString, reason);
        QProcess server;
        QTcpServer plainServer;
        if (serverOptions.isEmpty()) {
            QVERIFY(plainServer.listen(QHostAddress(address), 4888));
            connect(&plainServer, &QTcpServer::newConnection, &plainServer, [&] {
                while (QTcpSocket *socket = plainServer.nextPendingConnection())
                    socket->write("220 mail.example.com ESMTP ready\r\n");
            });
        } else {
            server.setProcessChannelMode(QProcess::MergedChannels);
            const QString certificates = GatewayProcess::certificateFolder();
            server.start("openssl", QStringList{"s_server", "-accept", address + ":4888", "-cert", certificates + "/server.crt",
                                                "-key", certificates + "/server.key"}
                                        + serverOptions);
            QVERIFY(QTest::qWaitFor([&] { return server.readAllStandardOutput().contains("ACCEPT"); }, 10000));
        }
        startClient({"--reconnects", "2"});
        QVERIFY(client->waitForLog("Number of allowed reconnection attempts reached. No more tries.", 30000));
        QTest::qWait(500);
        const QString log = client->log();
        qInfo("%s", qPrintable(log.mid(log.indexOf(reason)).section('\n', 0, 0)));
        QCOMPARE(log.count("Trying connect to"), 3);
        QCOMPARE(log.count("Socket error: "), 3);
        QCOMPARE(log.count(reason), 3);
        endsAlive();
        server.kill();
        server.waitForFinished();
    }

    // Tiny messages as fast as the link carries them: the client reads no faster than it handles
    // them, so its memory stays bounded, and it goes on polling meanwhile.
    void sixtyMebibytesOfTinyMessages()
    {
        QVERIFY(peer->start(address));
        // Every one of them is of an unknown type, a Warning line each: at level INFO the log stays small.
        startClient({"--reconnects", "0", "--logs", "INFO"});
        QVERIFY(client->waitForLog("Success auth by IP-address"));
        QTest::qWait(1000);
        peakAtLogin = peakMemoryKiB(client->process.processId());
        const QByteArray tiny = "{\"type\":\"x\"}";
        const int floodBytes = 60 << 20;
        QByteArray flood;
        flood.reserve(floodBytes);
        while (flood.size() + tiny.size() <= floodBytes)
            flood += tiny;
        const int statsBefore = peer->frames.count("stat");
        QElapsedTimer timer;
        timer.start();
        peer->write(flood);
        flood.clear();
        QVERIFY(QTest::qWaitFor([&] { return peer->unsentBytes() == 0; }, 300000));
        const qint64 floodMs = timer.elapsed();
        const int stats = peer->frames.count("stat") - statsBefore;
        peer->write(QString(R"({"type":"authByIp","status":true,"ip":"%1"})").arg(address).toUtf8());
        QVERIFY(QTest::qWaitFor([&] { return client->log().count("Success auth by IP-address") == 2; }, 120000));
        const int peak = peakMemoryKiB(client->process.processId());
        qInfo("60 MiB of tiny messages taken in %lld ms, the next one handled after %lld ms; %d stat requests "
              "meanwhile; peak memory %d KiB (%d KiB at login)",
              floodMs, timer.elapsed(), stats, peak, peakAtLogin);
        QVERIFY2(stats >= floodMs / 1000, "at least one stat request a second while the flood lasts");
        QVERIFY2(peak - peakAtLogin < 64 * 1024, "the peak memory grew by more than 64 MiB");
        QCOMPARE(peer->acceptedCount(), 1);
        QCOMPARE(client->process.state(), QProcess::Running);
    }

    // Refusals queued while closing must not open boxes that keep the client from ending.
    void queuedRefusalsThenSigterm()
    {
        startLoggedIn();
        for (int i = 0; i < 50; ++i) {
            peer->write(Occupied);
            QTest::qWait(5);
        }
        QTest::qWait(1000);
        quitsOnSigterm();
        QVERIFY(client->log().contains("Close application"));
        QTRY_VERIFY(peer->frames.contains("logout"));
    }
};

QTEST_GUILESS_MAIN(TestHostilePeer)
#include "tst_hostilepeer.moc"
