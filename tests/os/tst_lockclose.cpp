#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "fakelogindprocess.h"
#include "privatesystembus.h"
#include "tests/support/clientprocess.h"
#include "tests/support/gatewayprocess.h"
#include "tests/support/loopback.h"

namespace {

// The time of the first log line, from where on, that contains the text; invalid when there is none.
QDateTime logTime(const QString &log, const QString &text, int from = 0)
{
    const int at = log.indexOf(text, from);
    if (at < 0)
        return {};
    const int lineStart = log.lastIndexOf('\n', at) + 1;
    return QDateTime::fromString(log.mid(lineStart, 23), "yyyy-MM-dd hh:mm:ss.zzz");
}

} // namespace

// The real client, logged in at the gateway simulator, and logind on a private system bus.
class TestLockClose : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir busFolder;
    QProcess systemBus;
    FakeLogind logind;
    // The screensaver, on a connection of its own as another program would own it.
    QDBusConnection screenSaver = QDBusConnection(QString());


    // Starts a client that logs in by its address; false when it did not get that far.
    bool startLoggedIn(ClientProcess &client, GatewayProcess &gateway, const QString &address,
                       const QStringList &extraArguments = {})
    {
        if (!gateway.start(address, R"({"authByIp": {"status": true}})").isEmpty())
            return false;
        if (!writeSettings(client.configHome, gatewaySettings(address)))
            return false;
        client.start(QStringList{"--nomonitor"} + extraArguments);
        return !gateway.nextFrame("authByIp", 15000).isEmpty() && client.waitForLog("Success auth by IP-address");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!startPrivateSystemBus(systemBus, busFolder.path()).isEmpty());
        QVERIFY(logind.start());
        screenSaver = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-screensaver");
        QVERIFY(screenSaver.registerService("org.freedesktop.ScreenSaver"));
    }

    void cleanupTestCase()
    {
        logind.stop();
        systemBus.kill();
        systemBus.waitForFinished();
    }

    void lockLogsOutSavesAndExits_data()
    {
        QTest::addColumn<int>("locks");
        QTest::newRow("one lock") << 1;
        QTest::newRow("two locks close once") << 2;
    }

    void lockLogsOutSavesAndExits()
    {
        QFETCH(int, locks);
        QTemporaryDir home;
        ClientProcess client(home.path());
        GatewayProcess gateway;
        QVERIFY(startLoggedIn(client, gateway, freeLoopbackAddress()));
        QVERIFY(client.waitForLog("Event listener is registerd"));
        QFile::remove(settingsFile(home.path()));

        for (int i = 0; i < locks; ++i)
            QVERIFY(logind.tell("lock"));
        QCOMPARE(gateway.nextFrame("logout").value("frame").toString(), QString(R"({"type": "logout"})"));
        client.expectCleanExit(10000);
        QVERIFY2(QFile::exists(settingsFile(home.path())), "the settings are saved on the way out");
        QCOMPARE(client.log().count("Event listener: LOCK EVENT"), 1);
        QCOMPARE(gateway.frames().filter("logout").size(), 1);
    }

    // Events that are not this session's lock leave the client logged in; the session's lock
    // then still closes it. A screen that blanks from idle starts the screensaver without locking.
    void noLockKeepsTheSession_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("blank");
        QTest::newRow("unlock, another session locked") << freeLoopbackAddress() << false;
        QTest::newRow("screen blanked, session not locked") << freeLoopbackAddress() << true;
    }

    void noLockKeepsTheSession()
    {
        QFETCH(QString, address);
        QFETCH(bool, blank);
        QTemporaryDir home;
        ClientProcess client(home.path());
        GatewayProcess gateway;
        QVERIFY(startLoggedIn(client, gateway, address));
        QVERIFY(client.waitForLog("Event listener is registerd"));
        if (blank) {
            QVERIFY(screenSaver.send(QDBusMessage::createSignal("/org/freedesktop/ScreenSaver",
                                                                "org.freedesktop.ScreenSaver", "ActiveChanged")
                                     << true));
            QVERIFY(client.waitForLog("Event listener: the screen blanked, the session is not locked"));
        } else {
            QVERIFY(logind.tell("unlock"));
            QVERIFY(logind.tell("lock-other"));
            QVERIFY(!client.process.waitForFinished(1500));
        }
        QCOMPARE(client.process.state(), QProcess::Running);
        QVERIFY(gateway.frames().filter("logout").isEmpty());
        QVERIFY(!client.log().contains("Event listener: LOCK EVENT"));

        QVERIFY(logind.tell("locked"));
        QCOMPARE(gateway.nextFrame("logout").value("frame").toString(), QString(R"({"type": "logout"})"));
        client.expectCleanExit(10000);
        QVERIFY(logind.tell("unlocked"));
    }

    void noCloseKeepsRunningButEndsWithTheSession()
    {
        QTemporaryDir home;
        ClientProcess client(home.path());
        GatewayProcess gateway;
        QVERIFY(startLoggedIn(client, gateway, freeLoopbackAddress(), {"--noclose"}));
        QVERIFY(logind.tell("lock"));
        QVERIFY(!client.process.waitForFinished(1500));
        QVERIFY(!client.log().contains("Event listener"));
        QVERIFY(gateway.frames().filter("logout").isEmpty());

        // The session ends: the client still logs out and saves instead of dropping the connection.
        client.process.terminate();
        QCOMPARE(gateway.nextFrame("logout").value("frame").toString(), QString(R"({"type": "logout"})"));
        client.expectCleanExit(10000);
        QVERIFY(client.log().contains("Event listener: SESSION END"));
    }

    // Whatever "Close on block" says: the client logs out before sleep, while logind waits for it,
    // keeps running, and logs in again on resume.
    void sleepLogsOutAndResumeLogsInAgain_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("closing on lock") << freeLoopbackAddress() << QStringList{};
        QTest::newRow("staying open on lock") << freeLoopbackAddress() << QStringList{"--noclose"};
    }

    void sleepLogsOutAndResumeLogsInAgain()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, arguments);
        QTemporaryDir home;
        ClientProcess client(home.path());
        GatewayProcess gateway;
        QVERIFY(startLoggedIn(client, gateway, address, arguments));
        QVERIFY(client.waitForLog("Sleep listener is registered"));
        QVERIFY(logind.waitForLine("inhibited sleep delay"));

        QVERIFY(logind.tell("sleep"));
        QCOMPARE(gateway.nextFrame("logout").value("frame").toString(), QString(R"({"type": "logout"})"));
        QVERIFY(logind.waitForLine("released sleep delay"));
        QVERIFY(!gateway.nextEvent("disconnected").isEmpty());
        QVERIFY(!client.process.waitForFinished(1000));

        QVERIFY(logind.tell("resume"));
        QVERIFY(!gateway.nextEvent("accepted").isEmpty());
        QVERIFY(!gateway.nextFrame("authByIp").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(client.log().count("Success auth by IP-address"), 2, 10000);
        QVERIFY(logind.waitForLine("inhibited sleep delay"));
        QCOMPARE(client.process.state(), QProcess::Running);

        // How long the way back took, from the client's own log.
        const QString log = client.log();
        const QDateTime resumed = logTime(log, "System has resumed");
        const QDateTime loggedIn = logTime(log, "Success auth by IP-address", log.indexOf("System has resumed"));
        QVERIFY(resumed.isValid() && loggedIn.isValid());
        qInfo("logged in again %lld ms after resume", resumed.msecsTo(loggedIn));
    }
};

QTEST_GUILESS_MAIN(TestLockClose)
#include "tst_lockclose.moc"
