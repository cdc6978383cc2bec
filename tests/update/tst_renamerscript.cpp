#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "fakeexecutable.h"
#include "update/linuxupdater.h"
#include "update/renamerscript.h"

namespace {

QByteArray windowsScript(const QByteArray &exeName, const QByteArray &exe, const QByteArray &fresh)
{
    return "chcp 1251\r\n"
           "TIMEOUT 1\r\n"
           ":check_run\r\n"
           "tasklist /FI \"IMAGENAME eq " + exeName + "\" 2>NUL | find /I /N \"" + exeName + "\">NUL\r\n"
           "if \"%ERRORLEVEL%\"==\"0\" (\r\n"
           "    TIMEOUT 1\r\n"
           "    goto :check_run\r\n"
           ")\r\n"
           "if exist \"" + fresh + "\" del \"" + exe + "\"\r\n"
           "if exist \"" + fresh + "\" rename \"" + fresh + "\" \"" + exeName + "\"\r\n"
           "start \"Ostrel\" \"" + exe + "\"\r\n"
           "del \"%~f0\"&exit\r\n";
}

} // namespace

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

        LinuxUpdater renamer(folder + "/ostrel", client.processId());
        QString errorText;
        const QString scriptPath = renamer.createRenamer(newPath, errorText, nullptr);
        QCOMPARE(errorText, QString());
        QCOMPARE(scriptPath, folder + "/updater.sh");
        renamer.launchRenamer(scriptPath, errorText, nullptr);
        QCOMPARE(errorText, QString());

        // Nothing moves while the client still runs.
        QTest::qWait(1300);
        QVERIFY(!QFile::exists(folder + "/ran"));
        QCOMPARE(readFile(folder + "/ostrel"), fakeExecutable("old"));

        client.kill();
        QVERIFY(client.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/ran") && !readFile(folder + "/ran").isEmpty(), 10000);
        QTRY_VERIFY(!QFile::exists(scriptPath));
    }

private Q_SLOTS:
    void windowsScriptText_data()
    {
        QTest::addColumn<QString>("exePath");
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("plain folder")
            << "C:/Ostrel/ostrel.exe" << "C:/Ostrel/ostrel.exe_tmp"
            << windowsScript("ostrel.exe", "C:\\Ostrel\\ostrel.exe", "C:\\Ostrel\\ostrel.exe_tmp");
        QTest::newRow("folder with spaces")
            << "C:/Program Files/Ostrel client/ostrel.exe" << "C:/Program Files/Ostrel client/ostrel.exe_tmp"
            << windowsScript("ostrel.exe", "C:\\Program Files\\Ostrel client\\ostrel.exe",
                             "C:\\Program Files\\Ostrel client\\ostrel.exe_tmp");
        QTest::newRow("Cyrillic folder, code page 1251")
            << QString::fromUtf8("C:/Иван/ostrel.exe") << QString::fromUtf8("C:/Иван/ostrel.exe_tmp")
            << windowsScript("ostrel.exe", "C:\\\xC8\xE2\xE0\xED\\ostrel.exe", "C:\\\xC8\xE2\xE0\xED\\ostrel.exe_tmp");
        QTest::newRow("download named after the url")
            << "D:/apps/ostrel.exe" << "D:/apps/ostrel-4.9.2.exe_tmp"
            << windowsScript("ostrel.exe", "D:\\apps\\ostrel.exe", "D:\\apps\\ostrel-4.9.2.exe_tmp");
        QTest::newRow("percent sign kept from expansion")
            << "C:/100% sure/ostrel.exe" << "C:/100% sure/ostrel.exe_tmp"
            << windowsScript("ostrel.exe", "C:\\100%% sure\\ostrel.exe", "C:\\100%% sure\\ostrel.exe_tmp");
    }

    void windowsScriptText()
    {
        QFETCH(QString, exePath);
        QFETCH(QString, newPath);
        QFETCH(QByteArray, expected);
        QCOMPARE(windowsRenamerScript(exePath, newPath), expected);
    }

    void windowsScriptRefusesPathsOutsideCodePage()
    {
        QCOMPARE(windowsRenamerScript(QString::fromUtf8("C:/用户/ostrel.exe"), QString::fromUtf8("C:/用户/ostrel.exe_tmp")),
                 QByteArray());
    }

    void linuxScriptReplacesAndStarts_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("plain") << "plain";
        QTest::newRow("spaces") << "with some spaces";
        QTest::newRow("single quotes") << "it's 'quoted'";
        QTest::newRow("Cyrillic") << QString::fromUtf8("Папка клиента");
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
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(readFile(folder + "/ran"), QByteArray("new 0\n"));
        QCOMPARE(readFile(folder + "/ostrel"), fakeExecutable("new"));
        QVERIFY(QFileInfo(folder + "/ostrel").isExecutable());
        QVERIFY(!QFile::exists(folder + "/ostrel-4.9.2_tmp"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"ostrel", "ran"}));
        QVERIFY(!QFile::exists(base.path() + "/injected"));
    }

    void linuxScriptKeepsOldExecutable_data()
    {
        QTest::addColumn<bool>("newFileExists");
        QTest::newRow("new file missing") << false;
        QTest::newRow("new file empty") << true;
    }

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
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"ostrel", "ran"}));
    }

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
