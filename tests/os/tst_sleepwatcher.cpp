#include <QDBusConnection>
#include <QTemporaryDir>
#include <QtTest>

#include "fakelogindprocess.h"
#include "os/sleepwatcher_linux.h"
#include "privatesystembus.h"
#include "tests/support/testlog.h"

// logind's sleep notices through LinuxSleepWatcher, with the stand-in logind on a private system bus.
class TestSleepWatcher : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir busFolder;
    QProcess systemBusDaemon;
    TestLog log;
    FakeLogind logind;

    bool logged(const QString &text, int mark) const { return log.texts(QtDebugMsg, mark).contains(text); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!startPrivateSystemBus(systemBusDaemon, busFolder.path()).isEmpty());
        // Qt opens the shared system bus connection on first use and keeps it, so the private
        // daemon has to be running before this.
        QVERIFY(QDBusConnection::systemBus().isConnected());
    }

    void cleanupTestCase()
    {
        systemBusDaemon.kill();
        systemBusDaemon.waitForFinished();
    }

    void cleanup() { logind.stop(); }

    // The delay lock is held while the receivers of sleeping() run, so logind waits for the
    // logout, and released right after; it is taken again on resume.
    void sleepAndResume()
    {
        QVERIFY(logind.start());
        LinuxSleepWatcher watcher;
        watcher.setLogger(log.logger());
        const int mark = log.mark();
        QVERIFY(watcher.start());
        QVERIFY(logged("Sleep listener is registered", mark));
        QVERIFY(logind.waitForLine("inhibited sleep delay"));
        QVERIFY(watcher.holdsDelayLock());

        QList<bool> lockHeldOnSleep;
        int resumes = 0;
        // The lock is sampled inside the receiver, because it is gone once sleeping() has been
        // handled; the list also counts the signals.
        connect(&watcher, &SleepWatcher::sleeping, this, [&] { lockHeldOnSleep << watcher.holdsDelayLock(); });
        connect(&watcher, &SleepWatcher::resumed, this, [&] { ++resumes; });

        QVERIFY(logind.tell("sleep"));
        QTRY_COMPARE(lockHeldOnSleep, QList<bool>{true});
        QVERIFY(!watcher.holdsDelayLock());
        QVERIFY(logind.waitForLine("released sleep delay"));
        QCOMPARE(resumes, 0);

        QVERIFY(logind.tell("resume"));
        QTRY_COMPARE(resumes, 1);
        QVERIFY(watcher.holdsDelayLock());
        // The stand-in prints its line after it has answered.
        QVERIFY(logind.waitForLine("inhibited sleep delay"));
        // One lock from start() and one from the resume make two.
        QCOMPARE(logind.count("inhibited sleep delay"), 2);
        QCOMPARE(lockHeldOnSleep.size(), 1);

        // The shutdown notice is someone else's business.
        QVERIFY(logind.tell("shutdown"));
        // An absent signal can't be waited for, so a fixed pause gives a stray one time to arrive.
        QTest::qWait(200);
        QCOMPARE(lockHeldOnSleep.size(), 1);
        QCOMPARE(resumes, 1);
    }

    void withoutLogind_data()
    {
        QTest::addColumn<bool>("systemBus");
        QTest::newRow("system bus without logind") << true;
        QTest::newRow("no system bus") << false;
    }

    void withoutLogind()
    {
        QFETCH(bool, systemBus);
        LinuxSleepWatcher watcher;
        watcher.setLogger(log.logger());
        // The process still has its private system bus, so the row without a bus hands in a
        // connection that could not be opened.
        if (!systemBus)
            watcher.setBus(QDBusConnection::connectToBus("unix:path=/nonexistent/ostrel-bus", "absent"));
        const int mark = log.mark();
        QVERIFY(!watcher.start());
        QVERIFY(logged("Sleep listener is not registered: logind is not on the system bus", mark));
        QVERIFY(!watcher.holdsDelayLock());
    }
};

QTEST_GUILESS_MAIN(TestSleepWatcher)
#include "tst_sleepwatcher.moc"
