#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/support/clientprocess.h"
#include "tests/support/desktopwindows.h"
#include "tests/support/testfiles.h"

// Broken settings files, an unwritable log folder, a full disk and kills during saves, tried on
// the real client: it starts, closes on SIGTERM with exit code 0, and the next start works with
// the old or the new settings.
namespace {

// Nothing listens on this address, so the client keeps trying to connect and stays up.
const QStringList Quiet{"--noupdate", "--nomonitor", "--logs", "DEBUG"};
const QString Address = QStringLiteral("127.0.0.77");
// Logged once SIGTERM is handled (the lock listener sets that up), so a SIGTERM closes cleanly.
const QString Started = QStringLiteral("Event listener is");

bool privateMounts = false;

QJsonObject readSettings(const QTemporaryDir &home)
{
    return QJsonDocument::fromJson(readFile(settingsFile(home.path()))).object();
}

// Root reads and writes whatever it likes: for a file's mode to hold, the client runs without the
// capabilities that override modes. False when that cannot be arranged here.
bool startWithModesHolding(ClientProcess &client, const QStringList &arguments)
{
    if (geteuid() != 0) {
        client.start(arguments);
        return true;
    }
    const QString dropOverrides = QStringLiteral("--bounding-set=-dac_override,-dac_read_search");
    if (QProcess::execute("setpriv", {dropOverrides, "true"}) != 0)
        return false;
    client.process.start("setpriv", QStringList{dropOverrides, QStringLiteral(OSTREL_EXECUTABLE)} + arguments);
    return client.process.waitForStarted(10000);
}

// The client's peak resident memory, for the record of what a fault cost.
void reportPeakMemory(const ClientProcess &client, const char *fault)
{
    const int peak = peakMemoryKiB(client.process.processId());
    QVERIFY(peak >= 0);
    qInfo("%s: peak memory %d kB", fault, peak);
}

void removeLogs(const QTemporaryDir &home)
{
    const QDir logs(home.path() + "/ostrel/logs");
    for (const QString &name : logs.entryList({"*.txt"}, QDir::Files))
        QFile::remove(logs.filePath(name));
}

// The next start reads the address that the settings file holds.
void nextStartUses(const QTemporaryDir &home, const QString &address)
{
    removeLogs(home);
    ClientProcess next(home.path());
    next.start(Quiet);
    QVERIFY2(next.waitForLog("Trying connect to " + address + ":4888"), qPrintable(next.log()));
    QVERIFY(next.waitForLog(Started));
    next.closeWithSigterm();
}

} // namespace

class TestFileFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void brokenSettingsFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("movedAside");
        QTest::newRow("folder") << "folder" << "is not a regular file" << false;
        QTest::newRow("unreadable") << "unreadable" << "cannot be read (Permission denied)" << true;
        QTest::newRow("wrong shape") << "wrong shape" << "is not a JSON object (another JSON value)" << true;
        QTest::newRow("binary") << "binary" << "is not a JSON object (" << true;
        // A zero device of the test's own, so that a faulty save could never replace /dev/zero.
        QTest::newRow("link to a zero device") << "zero" << "is not a regular file" << false;
        QTest::newRow("huge") << "huge" << "is larger than 1048576 bytes" << true;
    }

    void brokenSettingsFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QFETCH(bool, movedAside);
        QTemporaryDir home;
        const QString path = settingsFile(home.path());
        QVERIFY(QDir().mkpath(home.path() + "/ostrel"));
        QByteArray original = R"({"address":"from the broken file"})";
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "zero") {
            const QString zero = home.path() + "/zero";
            if (::mknod(QFile::encodeName(zero).constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
                QSKIP("making a device node needs root");
            QVERIFY(QFile::link(zero, path));
        } else {
            if (kind == "wrong shape")
                original = R"(["address","127.0.0.1"])";
            else if (kind == "binary")
                original = QByteArray("\x7f" "ELF\x00\x01\xff{\"noAuto\":\"1\"}\xc3\x28", 21);
            writeFile(path, original);
            if (kind == "unreadable")
                QVERIFY(QFile::setPermissions(path, {}));
            else if (kind == "huge")
                QVERIFY(QFile::resize(path, qint64(4) << 30));
        }
        const qint64 originalSize = QFileInfo(path).size();
        const QString before = fileKind(path);

        ClientProcess client(home.path());
        const QStringList arguments = Quiet + QStringList{"--server", Address};
        if (kind != "unreadable")
            client.start(arguments);
        else if (!startWithModesHolding(client, arguments))
            QSKIP("root cannot give up overriding file modes here");
        QVERIFY2(client.waitForLog(Started), qPrintable(client.log()));
        QVERIFY2(client.log().contains(" - WRN - The settings file " + path + " " + problem), qPrintable(client.log()));
        reportPeakMemory(client, QTest::currentDataTag());
        client.closeWithSigterm();

        if (!movedAside) {
            QVERIFY(client.log().contains(" - WRN - Can't open file for settings: " + home.path() + "/ostrel/ (" + path
                                          + " is not a regular file)"));
            QCOMPARE(fileKind(path), before);
            if (kind == "zero")
                QCOMPARE(fileKind(home.path() + "/zero"), QString("character device"));
            removeLogs(home);
            ClientProcess next(home.path());
            next.start(Quiet + QStringList{"--server", Address});
            QVERIFY(next.waitForLog(Started));
            next.closeWithSigterm();
            return;
        }
        QVERIFY(client.log().contains(" - INF - Settings has been saved to "));
        QCOMPARE(QFileInfo(path + ".broken").size(), originalSize);
        if (originalSize < 1024)
            QCOMPARE(readFile(path + ".broken"), original);
        QCOMPARE(readSettings(home).value("address"), Address);
        nextStartUses(home, Address);
    }

    void unwritableLogFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file in its place") << "file";
        QTest::newRow("read-only") << "read-only";
    }

    void unwritableLogFolder()
    {
        QFETCH(QString, kind);
        QTemporaryDir home;
        const QString logs = home.path() + "/ostrel/logs";
        writeFile(settingsFile(home.path()), R"({"address":"127.0.0.77"})");
        if (kind == "file") {
            writeFile(logs, "not a folder");
        } else {
            QVERIFY(QDir().mkpath(logs));
            QVERIFY(QFile::setPermissions(logs, QFile::ReadOwner | QFile::ExeOwner));
        }

        // With --debug the lines go to standard error as well, the only place they can go now.
        ClientProcess client(home.path());
        client.process.setProcessChannelMode(QProcess::SeparateChannels);
        const QStringList arguments = Quiet + QStringList{"--debug", "--server", "127.0.0.78"};
        if (kind == "file")
            client.start(arguments);
        else if (!startWithModesHolding(client, arguments))
            QSKIP("root cannot give up overriding file modes here");
        QByteArray errors;
        auto logged = [&](const QString &text) {
            return QTest::qWaitFor([&] {
                errors += client.process.readAllStandardError();
                return errors.contains(text.toUtf8());
            }, 2000);
        };
        QVERIFY2(dismissUntil("Ostrel warning", [&] { return logged(Started); }), errors.constData());
        QVERIFY(!QFileInfo(logs).isDir() || QDir(logs).isEmpty());
        reportPeakMemory(client, QTest::currentDataTag());
        client.closeWithSigterm();
        errors += client.process.readAllStandardError();
        QVERIFY(errors.contains("Settings has been saved to"));
        QCOMPARE(readSettings(home).value("address"), "127.0.0.78");

        // Once the folder can be written again, the next start logs to it and has the new settings.
        QFile::remove(logs);
        QFile::setPermissions(logs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        nextStartUses(home, "127.0.0.78");
    }

    void diskFullWhileSaving()
    {
        if (!privateMounts)
            QSKIP("a small file system of its own needs root (a private mount namespace and tmpfs)");
        QTemporaryDir home, outside;
        const QString folder = home.path() + "/ostrel";
        QVERIFY(QDir().mkpath(folder));
        // The user's own folder: a tmpfs is writable by all (1777) unless told otherwise.
        QCOMPARE(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k,mode=0700"), 0);
        const QByteArray old = QJsonDocument(QJsonObject{{"address", Address}, {"logs", "1"}}).toJson();
        writeFile(folder + "/ostrel.json", old);
        // The log goes elsewhere: only the settings meet the full disk.
        QVERIFY(QFile::link(outside.path(), folder + "/logs"));
        {
            QFile filler(folder + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
        }

        ClientProcess client(home.path());
        client.start(Quiet + QStringList{"--server", "127.0.0.88"});
        QVERIFY(client.waitForLog(Started));
        reportPeakMemory(client, "disk full");
        client.closeWithSigterm();
        QVERIFY2(client.log().contains(" - WRN - Can't write file for settings: " + folder
                                       + "/ (No space left on device)"),
                 qPrintable(client.log()));
        QCOMPARE(readFile(folder + "/ostrel.json"), old);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                 (QStringList{"filler", "logs", "ostrel.json"}));

        QVERIFY(QFile::remove(folder + "/filler"));
        nextStartUses(home, Address);
        ::umount(QFile::encodeName(folder).constData());
    }

    // SIGTERM starts the close that saves; SIGKILL follows at once or up to 30 ms later.
    void killedWhileSaving()
    {
        QTemporaryDir home;
        writeFile(settingsFile(home.path()), QJsonDocument(QJsonObject{{"address", "127.0.0.100"}}).toJson());
        QString current = "127.0.0.100";
        int kept = 0, replaced = 0;
        for (int round = 1; round <= 10; ++round) {
            const QString next = "127.0.0." + QString::number(100 + round);
            removeLogs(home);
            ClientProcess client(home.path());
            client.start(Quiet + QStringList{"--server", next});
            QVERIFY(client.waitForLog(Started));
            const pid_t pid = pid_t(client.process.processId());
            ::kill(pid, SIGTERM);
            QThread::usleep(QRandomGenerator::global()->bounded(0, 30000));
            ::kill(pid, SIGKILL);
            QVERIFY(client.process.waitForFinished(10000));

            const QJsonObject saved = readSettings(home);
            const QString address = saved.value("address").toString();
            QVERIFY2(address == current || address == next, qPrintable(readFile(settingsFile(home.path()))));
            if (address == next)
                QCOMPARE(saved.value("logs"), "1"); // the whole new record, not a part of it
            (address == current ? kept : replaced)++;
            current = address;
        }
        qInfo("10 kills while closing: the old settings %d times, the new ones %d times", kept, replaced);

        // What a save killed between writing and renaming leaves behind goes at the next start.
        const QString leftover = home.path() + "/ostrel/.ostrel-unsaved-settings-Zz9Zz9";
        writeFile(leftover, "{\"addr");
        nextStartUses(home, current);
        QVERIFY(!QFile::exists(leftover));
    }

    void administratorsSettingsApply()
    {
        QTemporaryDir home, site;
        writeFile(settingsFile(site.path()), R"({"address":"127.0.0.79","logs":"1"})");
        writeFile(settingsFile(home.path()), R"({"noDomain":"1"})");
        ClientProcess client(home.path());
        client.setEnvironment("XDG_CONFIG_DIRS", site.path());
        client.start({"--noupdate", "--nomonitor"});
        QVERIFY2(client.waitForLog("Trying connect to 127.0.0.79:4888"), "the address and the log level come from the site");
        QVERIFY(client.waitForLog(Started));
        client.closeWithSigterm();
        const QJsonObject saved = readSettings(home);
        QCOMPARE(saved.value("noDomain"), "1");
        QVERIFY2(!saved.contains("address") && !saved.contains("logs"), "the site's members stay in the site's file");
    }
};

// A private mount namespace can only be made while the process has one thread: before Qt starts.
int main(int argc, char *argv[])
{
    privateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication app(argc, argv);
    TestFileFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filefaults.moc"
