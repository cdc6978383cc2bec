/*
 * Starts the built client as a separate process and judges its start from outside: by its log,
 * exit code, standard streams and the windows on the display. A test usually writes settings that
 * switch on debug logging into a temporary home, starts one or two clients on it and waits for a
 * known log line before it looks at anything else. Several tests concern the rule that one client
 * runs per session: a second one ends with exit code 1, either after asking the first to show its
 * window or after a warning box.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

#include "tests/support/clientprocess.h"
#include "tests/support/desktopwindows.h"

namespace {

// Stored as "pass" by the first test and then searched for in the log, where the saved password
// may appear only as "(hashed)".
const char Digest[] = "0cc175b9c0f1b6a831c399e269772661";

// The tests wait for lines such as "Trying connect to", which are logged at debug level; without
// this setting they would wait in vain.
const QJsonObject DebugLogs{{"logs", "1"}};

// Nothing listens on this address, so the client keeps trying to connect and stays up.
const QStringList QuietServer{"--server", "127.0.0.77", "--noupdate", "--nomonitor", "--noclose"};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void realStartLogsItsConfiguration()
    {
        QTemporaryDir home;
        QVERIFY(writeSettings(home.path(), {{"logs", "1"}, {"auth", "ivanov"}, {"pass", Digest}, {"noDomain", "1"}}));
        ClientProcess client(home.path());
        client.start(QuietServer + QStringList{"--reconnects", "0"});
        QVERIFY(client.waitForLog("Translation loaded"));

        // The copy is taken once "Translation loaded" is out, so the checks on it also say that
        // these lines come no later than that. The connection may start afterwards and is
        // therefore waited for on the live log.
        const QString log = client.log();
        // noDomain is true because of the "1" in the settings file, while noAuto is not in the
        // file and shows its default.
        QVERIFY(log.contains(" - DBG - Config: \n\tnoAuto: false\n\tnoDomain: true\n"));
        QVERIFY(log.contains("\tsavedLogin: ivanov\n\tsavedPassword:  (hashed)\n"));
        QVERIFY(log.contains(" - INF - Logger loaded\n"));
        QVERIFY(log.contains(" - INF - " OSTREL_EXECUTABLE " --server 127.0.0.77 --noupdate --nomonitor --noclose --reconnects 0\n"));
        QVERIFY(log.contains(" - INF - Locale set to en_EN\n"));
        QVERIFY(client.waitForLog("Trying connect to 127.0.0.77:4888"));
        QVERIFY2(!log.contains(Digest), "the digest never reaches the log");
        QCOMPARE(client.process.state(), QProcess::Running);
    }

    void russianLocaleIsChosen()
    {
        QTemporaryDir home;
        QVERIFY(writeSettings(home.path(), DebugLogs));
        ClientProcess client(home.path());
        client.setEnvironment("LC_ALL", "ru_RU.UTF-8");
        client.start(QuietServer);
        QVERIFY(client.waitForLog("Locale set to ru_RU"));
    }

    // A partner brand is installed as the same executable under the brand's name.
    void brandChosenByExecutableName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("systemLocale");
        QTest::addColumn<QString>("selector");
        // The name is matched with its case and outweighs the system locale. The last row differs
        // from the first by a capital letter, and there the Russian locale stays in force.
        QTest::newRow("melvo") << "melvo" << "C.UTF-8" << "melvo_MELVO";
        QTest::newRow("ulmar over a Russian locale") << "ulmar" << "ru_RU.UTF-8" << "Ulmar";
        QTest::newRow("another name keeps the locale") << "Melvo" << "ru_RU.UTF-8" << "ru_RU";
    }

    void brandChosenByExecutableName()
    {
        QFETCH(QString, name);
        QFETCH(QString, systemLocale);
        QFETCH(QString, selector);
        QTemporaryDir home;
        QVERIFY(writeSettings(home.path(), DebugLogs));
        // A symbolic link is enough to give the client another name to start under, so the
        // executable itself is not copied.
        const QString link = home.filePath(name);
        QVERIFY(QFile::link(OSTREL_EXECUTABLE, link));
        ClientProcess client(home.path());
        client.program = link;
        client.setEnvironment("LC_ALL", systemLocale);
        client.start(QuietServer);
        QVERIFY(client.waitForLog("Translation loaded"));
        QVERIFY(client.log().contains(" - INF - Locale set to " + selector + "\n"));
    }

    void helpShowsUsageThenStarts()
    {
        QTemporaryDir home;
        QVERIFY(writeSettings(home.path(), DebugLogs));
        ClientProcess client(home.path());
        client.start(QuietServer + QStringList{"/?"});
        QVERIFY(client.waitForLog("Translation loaded"));
        // The usage box holds up the start: the translation is loaded, but no connection is tried
        // while the box is open. This has to be checked before dismissUntil() closes it.
        QVERIFY(!client.log().contains("Trying connect to"));
        QVERIFY(dismissUntil("Ostrel warning", [&] { return client.waitForLog("Trying connect to 127.0.0.77:4888", 2000); }));
        QCOMPARE(client.process.state(), QProcess::Running);
        const QString printed = QString::fromUtf8(client.process.readAllStandardOutput());
        QVERIFY2(printed.startsWith("Usage:\n") && printed.contains("  --noclose\t\t- "), qPrintable(printed));
    }

    // The user picks the menu entry while the autostarted client runs.
    void secondStartShowsTheRunningClient()
    {
#ifdef OSTREL_SANITIZER_BUILD
        // QSKIP leaves the function, so in that build nothing below it is run.
        QSKIP("In the sanitizer build the running client's statistics window does not map within 15 s; "
              "the normal build checks it");
#endif
        QTemporaryDir home;
        QVERIFY(writeSettings(home.path(), DebugLogs));
        ClientProcess first(home.path());
        first.start(QuietServer);
        QVERIFY(first.waitForLog("Trying connect to 127.0.0.77"));
        // The window must be absent at this point; otherwise its presence further down would not
        // prove that the second start brought it up.
        QVERIFY(!windowShown("Ostrel statistics"));

        ClientProcess second(home.path());
        second.start(QuietServer);
        // Nothing in this test closes a box, so the second client can end by itself only if it did
        // not open one.
        QVERIFY2(second.process.waitForFinished(15000), "the second start ends without a box");
        QCOMPARE(second.process.exitCode(), 1);
        QVERIFY(first.waitForLog("Another start of the client asked for this one's window"));
        // The window's scene is built when first needed, which takes a while in a slow build.
        QTRY_VERIFY_WITH_TIMEOUT(windowShown("Ostrel statistics"), 15000);
        QVERIFY(!windowShown("Ostrel warning"));
        QCOMPARE(first.process.state(), QProcess::Running);
    }

    // A running client whose door is gone (its socket removed) cannot be asked: the box says why.
    void unreachableRunningClientGetsTheBox()
    {
        QTemporaryDir home;
        QVERIFY(writeSettings(home.path(), DebugLogs));
        ClientProcess first(home.path());
        first.start(QuietServer);
        QVERIFY(first.waitForLog("Trying connect to 127.0.0.77"));
        // The path comes from this process's environment, so both clients have to share its
        // runtime directory. The check for existence makes sure that the removal really takes the
        // socket away.
        const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/ostrel/show.socket";
        QVERIFY(QFile::exists(socket));
        QVERIFY(QFile::remove(socket));

        ClientProcess second(home.path());
        second.start(QuietServer);
        // The box keeps the second client from ending until it is closed. The client still notices
        // the first one without the socket, so the socket serves to reach it and not to detect it.
        QVERIFY(dismissUntil("Ostrel warning", [&] { return second.process.waitForFinished(2000); }));
        QCOMPARE(second.process.exitCode(), 1);
        QCOMPARE(first.process.state(), QProcess::Running);
    }

    // Settings that another user may change are not read; the person is told so, once, on the
    // display and on standard error, and the client starts on its defaults.
    void settingsOthersMayChangeAreReported()
    {
        QTemporaryDir home;
        QVERIFY(writeSettings(home.path(), DebugLogs));
        const QString folder = home.path() + "/ostrel";
        // Mode 0777 lets every user write to the folder, and the file in it is then left unread.
        // The debug setting is not in force either, which is why this test goes by standard error
        // and the windows instead of the log.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        ClientProcess client(home.path());
        client.process.setProcessChannelMode(QProcess::SeparateChannels);
        client.start(QuietServer);
        const QString line = "The settings in " + folder + " are not used because another user owns them or may change them";
        QString standardError;
        // Each read empties the pipe, so the pieces are added up; the message could be split
        // between two rounds. The loop ends when the whole line has been seen and no box is left.
        const bool told = dismissUntil("Ostrel warning", [&] {
            QTest::qWait(500);
            standardError += QString::fromLocal8Bit(client.process.readAllStandardError());
            return standardError.contains(line) && !windowShown("Ostrel warning");
        });
        QVERIFY2(told, qPrintable(standardError));
        QVERIFY2(standardError.count(line) == 1, qPrintable(standardError));
        // A second box could open a little later, so the test waits before it looks once more.
        QTest::qWait(1000);
        QVERIFY(!windowShown("Ostrel warning"));
        QCOMPARE(client.process.state(), QProcess::Running);
    }

    // The other client gets its own home and XDG_RUNTIME_DIR, as a second user would have. Both
    // must get through their start and stay up side by side.
    void anotherUsersSessionDoesNotCount()
    {
        QTemporaryDir home, otherRuntime;
        QVERIFY(writeSettings(home.path(), DebugLogs));
        ClientProcess first(home.path());
        first.start(QuietServer);
        QVERIFY(first.waitForLog("Translation loaded"));

        QTemporaryDir otherHome;
        QVERIFY(writeSettings(otherHome.path(), DebugLogs));
        ClientProcess other(otherHome.path());
        other.setEnvironment("XDG_RUNTIME_DIR", otherRuntime.path());
        other.start(QuietServer);
        QVERIFY(other.waitForLog("Translation loaded"));
        QCOMPARE(first.process.state(), QProcess::Running);
        QCOMPARE(other.process.state(), QProcess::Running);
    }

    // SIGKILL gives the client no chance to clean up, so what it leaves behind must not be taken
    // for a running client by the next start.
    void killedClientDoesNotBlockTheNext()
    {
        QTemporaryDir home;
        QVERIFY(writeSettings(home.path(), DebugLogs));
        {
            ClientProcess killed(home.path());
            killed.start(QuietServer);
            QVERIFY(killed.waitForLog("Translation loaded"));
            ::kill(pid_t(killed.process.processId()), SIGKILL);
            // The next client may start only when this process is really gone, or it would be
            // refused for a good reason.
            QVERIFY(killed.process.waitForFinished(5000));
        }
        QTest::qWait(1100); // the next log file needs another second in its name
        ClientProcess next(home.path());
        next.start(QuietServer);
        QVERIFY(next.waitForLog("Translation loaded"));
        QCOMPARE(next.process.state(), QProcess::Running);
    }

    // No settings are written here, so the test relies on process states and exit codes and not on
    // debug lines.
    void clientsStartedTogetherLeaveOneRunning()
    {
        QTemporaryDir home;
        ClientProcess a(home.path()), b(home.path());
        a.start(QuietServer);
        b.start(QuietServer);
        QVERIFY(a.process.waitForStarted() && b.process.waitForStarted());
        auto oneEnded = [&] { return a.process.state() == QProcess::NotRunning || b.process.state() == QProcess::NotRunning; };
        // The one that lost asks the other to show itself; one that is still starting gets the box.
        QVERIFY(QTest::qWaitFor(oneEnded, 10000) || dismissUntil("Ostrel warning", [&] { return QTest::qWaitFor(oneEnded, 2000); }));
        // The extra second exposes the case in which both clients end: a would then count as the
        // refused one, and the check that b is running would fail.
        QTest::qWait(1000);
        ClientProcess &refused = a.process.state() == QProcess::NotRunning ? a : b;
        ClientProcess &running = &refused == &a ? b : a;
        QCOMPARE(refused.process.exitCode(), 1);
        QCOMPARE(running.process.state(), QProcess::Running);
    }
};

// The windows belong to the client processes, so this one needs no graphical application object of
// its own.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
