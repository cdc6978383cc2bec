/*
 * Starts the client with the tray wait set to 500 ms, dismisses its windows until it ends, and
 * checks the exit code and the log.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/clientprocess.h"
#include "tests/support/desktopwindows.h"

// A display without a tray host: the client waits, then refuses to run.
class TestNoTray : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesWithoutTray()
    {
        QTemporaryDir home;
        QDir().mkpath(home.path() + "/ostrel");
        ClientProcess client(home.path());
        client.setEnvironment("OSTREL_TRAY_WAIT_MS", "500");
        client.start({"--logs", "DEBUG", "--server", "127.0.0.78"});
        // The condition itself waits up to two seconds for the process to end on each call.
        QVERIFY(dismissUntil("ostrel", [&] { return client.process.waitForFinished(2000); }));
        QCOMPARE(client.process.exitCode(), 1);
        const QString log = client.log();
        QVERIFY(log.contains("Locale set to en_EN"));
        QVERIFY(!log.contains("Translation loaded"));
    }
};

QTEST_GUILESS_MAIN(TestNoTray)
#include "tst_notray.moc"
