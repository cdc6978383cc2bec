/*
 * Checks the scripts that swap in a new client once the old one has exited. The Linux script is
 * run for real: a sleeping process stands for the old client, the updater first writes the script
 * and then launches it, and the files left in the folder tell what happened. The Windows script is
 * only examined as text, along with the environment variables that carry its paths and process id.
 * Both the successful swap and the fallback to the old executable go through one shared helper,
 * which leaves the final state for its caller to compare.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "fakeexecutable.h"
#include "update/updater_linux.h"
#include "update/renamerscript.h"

class TestRenamerScript : public QObject
{
    Q_OBJECT

private:
    // Runs the renamer for real against a fake client in folderName, waiting on a process that the test ends.
    void runRenamer(const QString &folder, const QString &newPath)
    {
        QProcess client;
        client.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(client.waitForStarted());

        // The updater is told to wait for the sleeping process, not for this test, so the test
        // decides when the client is gone.
        LinuxUpdater renamer(folder + "/ostrel", client.processId());
        QString errorText;
        const QString scriptPath = renamer.createRenamer(newPath, errorText, nullptr);
        QCOMPARE(errorText, QString());
        QCOMPARE(scriptPath, folder + "/updater.sh");
        renamer.launchRenamer(scriptPath, errorText, nullptr);
        QCOMPARE(errorText, QString());

        // Nothing moves while the client still runs.
        QTest::qWait(1300);
        // The script is already running by now, so a missing wait would show up as a started
        // client or a changed executable.
        QVERIFY(!QFile::exists(folder + "/ran"));
        QCOMPARE(readFile(folder + "/ostrel"), fakeExecutable("old"));

        // Waiting also reaps the child: until then a killed process stays as a zombie and its
        // process id still exists.
        client.kill();
        QVERIFY(client.waitForFinished());
        // A file exists before its text is written, so the check also waits for content. The
        // script works on its own, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/ran") && !readFile(folder + "/ran").isEmpty(), 10000);
        QTRY_VERIFY(!QFile::exists(scriptPath));
    }

private Q_SLOTS:
    // cmd reads the script in the console's code page, whatever that is: plain ASCII in CRLF lines
    // reads the same in all of them.
    void windowsScriptIsAsciiInCrLfLines()
    {
        const QByteArray script = windowsRenamerScript();
        QVERIFY(script.endsWith("\r\n"));
        for (int i = 0; i < script.size(); ++i) {
            // Where char is signed, a byte such as 0xc3 is negative and would pass as below 0x80
            // without the cast.
            QVERIFY2(uchar(script[i]) < 0x80 && script[i] != '\0', qPrintable(QString::number(i)));
            if (script[i] == '\n')
                QVERIFY2(i > 0 && script[i - 1] == '\r', qPrintable(QString::number(i)));
        }
        QVERIFY(!script.contains("chcp"));
    }

    // What Wine cannot run (its tasklist lists nothing): the wait is for the client's own process
    // id, not for every process with its image name, and every loop ends after a counted number of
    // rounds. The swap is one move, never a delete first.
    void windowsScriptCommands_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("present");
        // The spaces around the id in the find pattern keep 42 from matching a line that lists
        // 4242.
        QTest::newRow("waits for the process id")
            << QByteArray("tasklist /FI \"PID eq %OSTREL_UPDATE_PID%\" /NH 2>NUL | find \" %OSTREL_UPDATE_PID% \" >NUL") << true;
        QTest::newRow("not for an image name") << QByteArray("IMAGENAME") << false;
        QTest::newRow("wait bounded") << QByteArray("if %waits% geq 60 goto replace") << true;
        QTest::newRow("moves in one step")
            << QByteArray("move /y \"%OSTREL_UPDATE_NEW%\" \"%OSTREL_UPDATE_EXE%\" >NUL 2>NUL") << true;
        // In cmd, "if not errorlevel 1" holds when the exit code is below 1, so for a move that
        // succeeded.
        QTest::newRow("starts only after the move or every try")
            << QByteArray("if not errorlevel 1 goto start_client") << true;
        QTest::newRow("tries bounded") << QByteArray("if %tries% geq 30 goto start_client") << true;
        QTest::newRow("deletes only itself") << QByteArray("del \"%OSTREL_UPDATE_EXE%\"") << false;
        QTest::newRow("no rename") << QByteArray("rename ") << false;
        QTest::newRow("no delayed expansion") << QByteArray("setlocal DisableDelayedExpansion") << true;
    }

    void windowsScriptCommands()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, present);
        const QList<QByteArray> lines = windowsRenamerScript().split('\n');
        // A command that must be there has to be the whole line, so an added or lost argument
        // fails. Splitting at the line feed leaves the carriage return on, hence the one appended.
        // Forbidden text is searched for anywhere in a line.
        const bool found = std::any_of(lines.begin(), lines.end(), [&](const QByteArray &text) {
            return present ? text == line + '\r' : text.contains(line);
        });
        QCOMPARE(found, present);
        // Exactly one delete in the whole script, which together with the row on the executable
        // leaves no room for a second one.
        QCOMPARE(windowsRenamerScript().count("del "), 1);
    }

    void windowsEnvironment()
    {
        // The path holds a non-ASCII letter, an ampersand and parentheses, which cmd treats as
        // syntax when they stand in a script. They travel in the environment instead, so the
        // script stays ASCII. Slashes must arrive as backslashes.
        const auto environment = windowsRenamerEnvironment(QString::fromUtf8("C:/Users/J\xc3\xb6rg & Co (x86)/ostrel.exe"),
                                                           QString::fromUtf8("C:/Users/J\xc3\xb6rg & Co (x86)/ostrel.exe_tmp"), 4242);
        QCOMPARE(environment.size(), 3);
        QCOMPARE(environment[0], qMakePair(QString("OSTREL_UPDATE_EXE"), QString::fromUtf8("C:\\Users\\J\xc3\xb6rg & Co (x86)\\ostrel.exe")));
        QCOMPARE(environment[1], qMakePair(QString("OSTREL_UPDATE_NEW"), QString::fromUtf8("C:\\Users\\J\xc3\xb6rg & Co (x86)\\ostrel.exe_tmp")));
        QCOMPARE(environment[2], qMakePair(QString("OSTREL_UPDATE_PID"), QString("4242")));
    }

    void linuxScriptReplacesAndStarts_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("plain") << "plain";
        QTest::newRow("spaces") << "with some spaces";
        QTest::newRow("single quotes") << "it's 'quoted'";
        QTest::newRow("Cyrillic") << QString::fromUtf8("Папка клиента");
        // Each piece would do something if the script pasted the path unquoted or in double
        // quotes; the two touch commands would leave a file as evidence.
        QTest::newRow("shell syntax") << "$(touch injected) `touch injected` \"dq\" ; & |";
    }

    void linuxScriptReplacesAndStarts()
    {
        QFETCH(QString, folderName);
        QTemporaryDir base;
        const QString folder = base.path() + '/' + folderName;
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + "/ostrel", fakeExecutable("old"), true));
        // Downloaded files arrive without the executable bit.
        QVERIFY(writeFile(folder + "/ostrel-4.9.2_tmp", fakeExecutable("new")));

        runRenamer(folder, folder + "/ostrel-4.9.2_tmp");
        // A failed check in the helper returns only from the helper, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(readFile(folder + "/ran"), QByteArray("new 0\n"));
        QCOMPARE(readFile(folder + "/ostrel"), fakeExecutable("new"));
        QVERIFY(QFileInfo(folder + "/ostrel").isExecutable());
        QVERIFY(!QFile::exists(folder + "/ostrel-4.9.2_tmp"));
        // The exact list also catches a leftover script or download under any other name.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"ostrel", "ran"}));
        QVERIFY(!QFile::exists(base.path() + "/injected"));
    }

    void linuxScriptKeepsOldExecutable_data()
    {
        QTest::addColumn<bool>("newFileExists");
        QTest::newRow("new file missing") << false;
        QTest::newRow("new file empty") << true;
    }

    // With nothing usable to install, the script must still start a client, the old one, so that
    // the user is not left without any.
    void linuxScriptKeepsOldExecutable()
    {
        QFETCH(bool, newFileExists);
        QTemporaryDir base;
        const QString folder = base.path() + "/client folder";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + "/ostrel", fakeExecutable("old"), true));
        if (newFileExists)
            QVERIFY(writeFile(folder + "/ostrel_tmp", QByteArray()));

        runRenamer(folder, folder + "/ostrel_tmp");
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(readFile(folder + "/ran"), QByteArray("old 0\n"));
        QCOMPARE(readFile(folder + "/ostrel"), fakeExecutable("old"));
        // In the row with the empty file this also shows that the useless download was removed.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"ostrel", "ran"}));
    }

    // The process id does not matter here, because creating the script fails before anything is
    // launched. Failure is told by an empty path together with the error text.
    void unwritableFolderReportsError()
    {
        LinuxUpdater renamer("/nonexistent-folder/ostrel", 1);
        QString errorText;
        QCOMPARE(renamer.createRenamer("/nonexistent-folder/ostrel_tmp", errorText, nullptr), QString());
        QCOMPARE(errorText, QString("Can't create or open updater.sh"));
    }
};

QTEST_GUILESS_MAIN(TestRenamerScript)
#include "tst_renamerscript.moc"
