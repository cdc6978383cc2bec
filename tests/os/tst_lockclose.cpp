#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "privatesystembus.h"
#include "tests/app/clientprocess.h"
#include "tests/net/gatewayprocess.h"

// The real client, logged in at the gateway simulator, and logind on a private system bus.
class TestLockClose : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir busFolder;
    QProcess systemBus;
    QProcess logind;

    bool tellLogind(const QString &command)
    {
        logind.write(command.toUtf8() + '\n');
        while (logind.waitForReadyRead(10000)) {
            if (logind.readLine() == "sent " + command.toUtf8() + '\n')
                return true;
        }
        return false;
    }

    // Starts a client that logs in by its address; false when it did not get that far.
    bool startLoggedIn(ClientProcess &client, GatewayProcess &gateway, const QString &address,
                       const QStringList &extraArguments = {})
    {
        if (!gateway.start(address, R"({"authByIp": {"status": true}})").isEmpty())
            return false;
        QDir().mkpath(client.configHome + "/ostrel");
        QFile settings(client.configHome + "/ostrel/ostrel.json");
        if (!settings.open(QIODevice::WriteOnly))
            return false;
        settings.write(QJsonDocument(QJsonObject{{"address", address}, {"logs", "1"},
                                                 {"trustedCertificate", GatewayProcess::trustedCertificate()}})
                           .toJson());
        settings.close();
        client.start(QStringList{"--nomonitor"} + extraArguments);
        return !gateway.nextFrame("authByIp", 15000).isEmpty() && client.waitForLog("Success auth by IP-address");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!startPrivateSystemBus(systemBus, busFolder.path()).isEmpty());
        logind.start(FAKE_LOGIND, QStringList{});
        QVERIFY(logind.waitForReadyRead(10000) && logind.readLine().startsWith("ready "));
    }

    void cleanupTestCase()
    {
        logind.kill();
        systemBus.kill();
        logind.waitForFinished();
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
        QVERIFY(startLoggedIn(client, gateway, "127.0.7.1"));
        QVERIFY(client.waitForLog("Event listener is registerd"));
        QFile::remove(home.path() + "/ostrel/ostrel.json");

        for (int i = 0; i < locks; ++i)
            QVERIFY(tellLogind("lock"));
        QCOMPARE(gateway.nextFrame("logout").value("frame").toString(), QString(R"({"type": "logout"})"));
        QVERIFY(client.process.waitForFinished(10000));
        QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.process.exitCode(), 0);
        QVERIFY2(QFile::exists(home.path() + "/ostrel/ostrel.json"), "the settings are saved on the way out");
        QCOMPARE(client.log().count("Event listener: LOCK EVENT"), 1);
        QCOMPARE(gateway.frames().filter("logout").size(), 1);
    }

    void unlockDoesNothing()
    {
        QTemporaryDir home;
        ClientProcess client(home.path());
        GatewayProcess gateway;
        QVERIFY(startLoggedIn(client, gateway, "127.0.7.2"));
        QVERIFY(client.waitForLog("Event listener is registerd"));
        QVERIFY(tellLogind("unlock"));
        QVERIFY(tellLogind("lock-other"));
        QVERIFY(!client.process.waitForFinished(1500));
        QVERIFY(gateway.frames().filter("logout").isEmpty());
    }

    void noCloseKeepsRunningButEndsWithTheSession()
    {
        QTemporaryDir home;
        ClientProcess client(home.path());
        GatewayProcess gateway;
        QVERIFY(startLoggedIn(client, gateway, "127.0.7.3", {"--noclose"}));
        QVERIFY(tellLogind("lock"));
        QVERIFY(!client.process.waitForFinished(1500));
        QVERIFY(!client.log().contains("Event listener"));
        QVERIFY(gateway.frames().filter("logout").isEmpty());

        // The session ends: the client still logs out and saves instead of dropping the connection.
        client.process.terminate();
        QCOMPARE(gateway.nextFrame("logout").value("frame").toString(), QString(R"({"type": "logout"})"));
        QVERIFY(client.process.waitForFinished(10000));
        QCOMPARE(client.process.exitCode(), 0);
        QVERIFY(client.log().contains("Event listener: SESSION END"));
    }
};

QTEST_GUILESS_MAIN(TestLockClose)
#include "tst_lockclose.moc"
