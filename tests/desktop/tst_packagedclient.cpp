/*
 * Offers a newer version to a client that may not install it and checks from three sides that it
 * only announces it: the panel's notifications, the client's log and the gateway's record of
 * events. The gateway drops the first connection, so the client goes through the update check and
 * the login twice. The second round is what separates things done once per version from things
 * done on each connection.
 */
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

#include "panelprocess.h"
#include "tests/support/clientprocess.h"
#include "tests/support/gatewayprocess.h"
#include "tests/support/loopback.h"

// A client that must not replace itself (a package build, or any build run as root), offered
// another version: it downloads nothing, tells the user once per version, and logs in.
namespace {

const QString Announcement = QStringLiteral("Version 4.9.2.0 is available: ask your administrator");

// Counts the "New version" balloons. One with any other body makes the result -1, so a wrong text
// fails the comparison with 1 instead of just being left out of the count.
int announcements(PanelProcess &panel)
{
    int count = 0;
    for (const QJsonObject &shown : panel.notifications()) {
        if (shown.value("summary") == QLatin1String("New version")) {
            if (shown.value("body").toString() != Announcement)
                return -1;
            ++count;
        }
    }
    return count;
}

} // namespace

class TestPackagedClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void announcesOnceAndLogsIn_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("reason"); // the Warning that says why, empty for none

        QTest::newRow("package build") << OSTREL_PACKAGED_EXECUTABLE << QString();
        // This row exists only when the test itself runs as root, because the client inherits that
        // user; otherwise the package build is the only row.
        if (geteuid() == 0)
            QTest::newRow("ordinary build run as root")
                << OSTREL_EXECUTABLE
                << "This client does not replace itself with a new version: it runs as root";
    }

    void announcesOnceAndLogsIn()
    {
        QFETCH(QString, program);
        const QString address = freeLoopbackAddress();
        QFETCH(QString, reason);

        QTemporaryDir served;
        QFile file(served.filePath("ostrel"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a client");
        file.close();
        // The offered url points back at this gateway, which is also given the file to serve, so
        // an attempted download would have a real target.
        const QByteArray scenario = "{\"getUpdates\": {\"version\": \"4.9.2.0\", \"url\": \"https://" + address.toUtf8()
            + ":4888/ostrel\"}, \"authByIp\": {\"status\": true}}";
        GatewayProcess gateway;
        QCOMPARE(gateway.start(address, scenario, {"--serve-file", file.fileName()}), QString());
        PanelProcess panel;
        QVERIFY(panel.start());

        QTemporaryDir home;
        QVERIFY(writeSettings(home.path(), gatewaySettings(address)));
        ClientProcess client(home.path());
        client.program = program;
        client.setEnvironment("OSTREL_TEST_INTERVAL_MS", "500");
        client.start({"--nomonitor", "--noclose"});

        for (int connection = 1; connection <= 2; ++connection) {
            QVERIFY2(!gateway.nextFrame("getUpdates", 20000).isEmpty(), qPrintable(QString::number(connection)));
            QVERIFY2(!gateway.nextFrame("authByIp", 10000).isEmpty(), "logs in as after a skipped update");
            // On the second pass the count is already 1 and this succeeds at once; a repeated
            // balloon is caught by the check after the loop.
            QTRY_COMPARE_WITH_TIMEOUT(announcements(panel), 1, 10000);
            if (connection == 1)
                QVERIFY(gateway.command({{"drop", true}}));
        }
        // A balloon for the second connection would have come with its login.
        QTest::qWait(1000);
        QCOMPARE(announcements(panel), 1);

        const QString log = client.log();
        // The log line is written for each of the two connections, although the user is told once.
        QCOMPARE(log.count("Version 4.9.2.0 is available; the administrator installs it"), 2);
        // The warning with the reason appears once over both connections when run as root, and not
        // at all for the package build.
        QCOMPARE(log.count(" - WRN - This client does not replace itself"), reason.isEmpty() ? 0 : 1);
        if (!reason.isEmpty())
            QVERIFY2(log.contains(reason), qPrintable(log));
        QVERIFY2(!log.contains("Start updating process"), "nothing is downloaded");
        for (const QJsonObject &line : gateway.lines())
            QVERIFY2(line.value("event") != QLatin1String("http"), "nothing is downloaded");
        // Looks beside the executable under test, not in the temporary home, so a file left there
        // by an earlier run fails the test too.
        QVERIFY(!QFile::exists(QFileInfo(program).path() + "/ostrel_tmp"));

        QVERIFY(panel.command("click Quit"));
        client.expectCleanExit();
    }
};

QTEST_GUILESS_MAIN(TestPackagedClient)
#include "tst_packagedclient.moc"
