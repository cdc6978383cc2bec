/*
 * Puts awkward things in the place of the settings file, such as pipes, links, huge files, files
 * of other users and remains of killed saves, and checks what loadConfig and saveConfig make of
 * them. Unusable regular files are moved aside, other kinds of file are refused and left as they
 * are, and settings that others own or can change are refused for loading, saving and logging. The
 * tests plant things in the settings folder and in a neighbouring "elsewhere" folder for link
 * targets; init() rebuilds both before each run. The last test forks a child and kills it in the
 * middle of saving.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/logger.h"
#include "config/ostrelconfig.h"
#include "tests/support/memorycredentialstore.h"
#include "tests/support/testfiles.h"

// Settings files that are not what they should be: not a regular file, too large, left half-way
// by a killed save. None may block or crash the client, and none may lose the user's settings.
namespace {

// The limit as a number of bytes, 1048576, is also part of the expected warning text.
constexpr qint64 OneMiB = 1024 * 1024;

QString sandbox()
{
    return QString::fromLocal8Bit(qgetenv("OSTREL_SANDBOX"));
}

// Valid JSON that gives an address, padded with blanks to the given size.
QByteArray paddedSettings(qint64 size)
{
    QByteArray content = R"({"address":"from the big file"})";
    // Blanks after the closing brace are valid JSON, so the size alone decides whether the file is
    // accepted. The text takes 31 bytes, so a size of 1048576 adds 1048545 blanks; the size asked
    // for must not be smaller than the text.
    content.append(QByteArray(size - content.size(), ' '));
    return content;
}

// Gives the path (not a link's target) to the user nobody, who plays another user of the machine.
bool giveToNobody(const QString &path)
{
    // A machine without this user gives a null entry and the result false, which the callers turn
    // into a failed test. Changing the owner takes root, so the callers skip the test for others
    // first.
    const passwd *nobody = ::getpwnam("nobody");
    return nobody && ::lchown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

bool giveToGroup(const QString &path, const char *name)
{
    // The user id -1 tells lchown to leave the owner alone, so the path stays the user's own and
    // only its group changes.
    const group *entry = ::getgrnam(name);
    return entry && ::lchown(QFile::encodeName(path).constData(), uid_t(-1), entry->gr_gid) == 0;
}

// An empty result means failure. Opening a pipe for reading normally waits for a writer, and none
// of these tests provides one, so code that simply opened it would hang.
QString makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

} // namespace

class TestSettingsFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both folders are created anew, so a test can plant an object directly at the settings path.
    // If a check fails here, Qt Test does not run the test function itself.
    void init()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox() + "/config"));
        QDir(clientFolder()).removeRecursively();
        QDir(sandbox() + "/elsewhere").removeRecursively();
        QVERIFY(QDir().mkpath(clientFolder()));
        QVERIFY(QDir().mkpath(sandbox() + "/elsewhere"));
    }

    // A size of 0 keeps the content as given; a larger size stretches the file to that length
    // after it is written.
    void regularFileThatCannotBeUsedIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("problem");
        QTest::newRow("array") << QByteArray("[1,2]") << qint64(0) << "is not a JSON object";
        // The length is given because the first byte is null: a constructor that looks for the end
        // of the string would produce an empty array.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\"noAuto\":\"1\"}\x80", 19) << qint64(0) << "is not a JSON object";
        QTest::newRow("one byte over 1 MiB") << paddedSettings(OneMiB + 1) << qint64(0) << "is larger than 1048576 bytes";
        // This is 4294967296 bytes, one more than 32 bits can hold, so a size cut to 32 bits would
        // look like 0 and pass the limit. Being sparse, the file takes hardly any disk space where
        // the file system supports holes.
        QTest::newRow("sparse 4 GiB") << QByteArray() << 4 * 1024 * OneMiB << "is larger than 1048576 bytes";
    }

    void regularFileThatCannotBeUsedIsMovedAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, size);
        QFETCH(QString, problem);
        writeFile(settingsFilePath(), content);
        if (size > 0)
            QVERIFY(QFile::resize(settingsFilePath(), size));
        // Taken before the load, because the load moves the file away from this path.
        const qint64 originalSize = QFileInfo(settingsFilePath()).size();

        OstrelConfig config;
        MemoryCredentialStore store;
        const QString warning = loadConfig(config, store);
        QVERIFY2(warning.contains(settingsFilePath() + " " + problem), qPrintable(warning));
        QVERIFY2(warning.contains(settingsFilePath() + ".broken"), qPrintable(warning));
        QVERIFY(config.address.isEmpty());
        QVERIFY(!config.noAuto);
        QCOMPARE(QFileInfo(settingsFilePath() + ".broken").size(), originalSize);
        // Content is compared only for the files written in full. For the stretched one the size
        // has to do, as reading it back would take 4 GiB of memory.
        if (size == 0)
            QCOMPARE(readFile(settingsFilePath() + ".broken"), content);

        // With the bad file out of the way the path is free again, so the next save must succeed.
        config.address = "10.0.0.9";
        QString folder;
        QCOMPARE(saveConfig(config, folder, store), QString());
        QCOMPARE(QJsonDocument::fromJson(readFile(settingsFilePath())).object().value("address"), "10.0.0.9");
    }

    // The largest size still accepted; one byte more is covered by a row of the test above. No
    // warning may appear at the limit itself.
    void fileOfExactlyOneMiBIsRead()
    {
        writeFile(settingsFilePath(), paddedSettings(OneMiB));
        OstrelConfig config;
        MemoryCredentialStore store;
        QCOMPARE(loadConfig(config, store), QString());
        QCOMPARE(config.address, QString("from the big file"));
    }

    void notARegularFileIsNeitherReadNorChanged_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("pipe") << "pipe";
        // Reading this device never reaches an end, so a load that followed the link without
        // checking the kind of file would not finish.
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("dangling link") << "dangling";
    }

    void notARegularFileIsNeitherReadNorChanged()
    {
        QFETCH(QString, kind);
        const QString path = settingsFilePath();
        if (kind == "folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == "pipe")
            QVERIFY(!makeFifo(path).isEmpty());
        else
            QVERIFY(QFile::link(kind == "zero" ? "/dev/zero" : sandbox() + "/elsewhere/missing.json", path));
        // Recorded before the load, so a pipe, folder or link that the load replaced by something
        // else would show up in the comparison.
        const QString before = fileKind(path);

        OstrelConfig config;
        MemoryCredentialStore store;
        const QString warning = loadConfig(config, store);
        QVERIFY2(warning.contains(path + " is not a regular file"), qPrintable(warning));
        QCOMPARE(config.maxReconnects, 5);
        QCOMPARE(fileKind(path), before);
        // Unlike an unusable regular file, these are not moved aside: the object stays where it
        // was put.
        QVERIFY(!QFileInfo::exists(path + ".broken"));
    }

    // Never aimed at a real device: a faulty save here replaces only what the test made.
    void saveReplacesOnlyARegularFile_data()
    {
        // "pipe" puts a pipe at the target and a link to it at the settings path, while "here
        // pipe" puts the pipe at the settings path itself. For "dangling" the target is not
        // created.
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a pipe") << "pipe";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("folder") << "folder";
        QTest::newRow("pipe") << "here pipe";
    }

    void saveReplacesOnlyARegularFile()
    {
        QFETCH(QString, kind);
        const QString path = settingsFilePath();
        const QString target = sandbox() + "/elsewhere/target";
        if (kind == "pipe")
            QVERIFY(!makeFifo(target).isEmpty());
        if (kind == "folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == "here pipe")
            QVERIFY(!makeFifo(path).isEmpty());
        else
            QVERIFY(QFile::link(target, path));
        // The target is recorded for the rows without one as well. A save through the dangling
        // link that created the missing file would change this result.
        const QString before = fileKind(path), targetBefore = fileKind(target);

        OstrelConfig config;
        config.address = "10.0.0.9";
        MemoryCredentialStore store;
        QString folder;
        QCOMPARE(saveConfig(config, folder, store),
                 "Can't open file for settings: " + clientFolder() + " (" + path + " is not a regular file)");
        QCOMPARE(fileKind(path), before);
        QCOMPARE(fileKind(target), targetBefore);
        // QDir leaves pipes and broken links out of a listing unless System is given. The settings
        // entry must be the only one, so a temporary file left by the refused save fails the test.
        QCOMPARE(QDir(clientFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{"ostrel.json"});
    }

    // Settings kept elsewhere (a dotfile folder) stay there: the link stays, its target gets the save.
    void saveThroughALinkReplacesItsRegularTarget()
    {
        const QString path = settingsFilePath();
        const QString target = sandbox() + "/elsewhere/target";
        writeFile(target, R"({"address":"target"})");
        QVERIFY(QFile::link(target, path));

        OstrelConfig config;
        config.address = "10.0.0.9";
        MemoryCredentialStore store;
        QString folder;
        QCOMPARE(saveConfig(config, folder, store), QString());
        // A save that renamed its new file onto the settings path would turn the link into a
        // regular file. The new content is then checked twice, by a load through the link and by
        // reading the target directly.
        QVERIFY(QFileInfo(path).isSymLink());
        OstrelConfig loaded;
        QCOMPARE(loadConfig(loaded, store), QString());
        QCOMPARE(loaded.address, QString("10.0.0.9"));
        QVERIFY(readFile(target).contains("10.0.0.9"));
    }

    // Another user's folder, file or link in a shared configuration folder, or one that others may
    // change: not read, not saved over, and no log files in it.
    void settingsThatAreNotTheUsersOwnAreRefused_data()
    {
        // "plant" selects what is set up in the test body, and "problem" is the part of the
        // message that both the load and the save must contain.
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("problem");

        QTest::newRow("folder of another user") << "folder owner" << "ostrel belongs to another user";
        QTest::newRow("folder writable by all") << "folder mode 777" << "ostrel can be changed by other users";
        QTest::newRow("folder writable by a shared group") << "folder group" << "ostrel can be changed by other users";
        QTest::newRow("file of another user") << "file owner" << "ostrel.json belongs to another user";
        QTest::newRow("file writable by all") << "file mode 666" << "ostrel.json can be changed by other users";
        QTest::newRow("link to another user's file") << "link" << ", which belongs to another user";
    }

    void settingsThatAreNotTheUsersOwnAreRefused()
    {
        QFETCH(QString, plant);
        QFETCH(QString, problem);
        if (geteuid() != 0)
            QSKIP("playing another user takes root");
        const QByteArray planted = R"({"address":"10.6.6.6","logs":"1"})";
        QString folder = clientFolder();
        // clientFolder() ends with a slash, while the messages name the folder without it.
        folder.chop(1);
        const QString path = settingsFilePath();
        const QString elsewhere = sandbox() + "/elsewhere/other.json";
        // Only the target is given away; the link remains the test user's own. The check therefore
        // has to look at the file behind the link and not just at the link.
        if (plant == "link") {
            writeFile(elsewhere, planted);
            QVERIFY(giveToNobody(elsewhere));
            QVERIFY(QFile::link(elsewhere, path));
        } else {
            writeFile(path, planted);
        }
        if (plant == "folder owner")
            QVERIFY(giveToNobody(folder));
        if (plant == "folder mode 777")
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        if (plant == "folder group") {
            QVERIFY(giveToGroup(folder, "users"));
            // Mode 0775 lets the group write but not everyone else, so this row depends on the
            // group's right alone, unlike the row with 0777.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
        }
        if (plant == "file owner")
            QVERIFY(giveToNobody(path));
        if (plant == "file mode 666")
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        // For the link the target is read, as this is the content that a save through the link
        // would change.
        const QByteArray before = readFile(plant == "link" ? elsewhere : path);

        OstrelConfig config;
        MemoryCredentialStore store;
        const QString warning = loadConfig(config, store);
        QVERIFY2(warning.contains(problem) && warning.contains("the defaults are used"), qPrintable(warning));
        QCOMPARE(config.address, QString());

        // The save gets a different address, so had it gone through despite the refusal, the
        // comparison with the earlier content would fail.
        config.address = "10.0.0.1";
        QString savedFolder;
        const QString error = saveConfig(config, savedFolder, store);
        QVERIFY2(error.contains(problem), qPrintable(error));
        QCOMPARE(readFile(plant == "link" ? elsewhere : path), before);

        // Moves the level off the default NONE before the logger is built, so that a missing log
        // folder points to the refusal and not to the level.
        config.logs = "DEBUG";
        QString loggerError;
        Logger logger(config, loggerError);
        logger.log("a line", QtWarningMsg);
        QVERIFY2(!QDir(clientFolder() + "logs").exists(), "no log folder in another user's folder");
        // Start-up shows this to the person: the settings they see in the folder do not count.
        QVERIFY2(loggerError.startsWith("The settings in " + folder + " are not used because another user"), qPrintable(loggerError));
    }

    // A link of the user's own to a file of the user's own stays supported.
    void ownLinkToOwnFileIsRead()
    {
        const QString target = sandbox() + "/elsewhere/mine.json";
        writeFile(target, R"({"address":"10.0.0.5"})");
        QVERIFY(QFile::link(target, settingsFilePath()));
        OstrelConfig config;
        MemoryCredentialStore store;
        // An empty result matters here: a link as such is no reason for a warning when both it and
        // its target belong to the user.
        QCOMPARE(loadConfig(config, store), QString());
        QCOMPARE(config.address, QString("10.0.0.5"));
    }

    // Only the client's own temporary files go: by name, kind, owner and content. Files that a
    // person made beside the settings (a backup named with six letters) stay.
    void leftoversOfAKilledSaveAreRemovedAtLoad()
    {
        writeFile(settingsFilePath(), R"({"address":"kept"})");
        // The expected name is a fixed prefix followed by exactly six characters.
        // ".ostrel-unsaved-settings-AbC1234" in the next list has seven and must stay.
        const QStringList leftovers{".ostrel-unsaved-settings-AbC123", ".ostrel-unsaved-settings-zzzzzz"};
        const QStringList others{"ostrel.json.backup", "ostrel.json.AbC123", "ostrel.json.broken", "ostrel.json.tmp",
                                 ".ostrel-unsaved-settings-AbC1234", "other.AbC123"};
        for (const QString &name : leftovers + others)
            writeFile(clientFolder() + name, "{");
        // The client's name, but not what it writes: a person's file.
        const QString notJson = ".ostrel-unsaved-settings-notes1";
        // "notes1" has six characters, so the name alone would match; the content is what saves
        // this file.
        writeFile(clientFolder() + notJson, "my notes");
        const QString link = ".ostrel-unsaved-settings-link01";
        // Here name and content both fit, as the link leads to valid settings. It stays because it
        // is a link and not a regular file.
        QVERIFY(QFile::link(clientFolder() + "ostrel.json", clientFolder() + link));
        // Replaces the "{" written above, so the two leftovers cover a save killed before its
        // first byte and one killed after it.
        writeFile(clientFolder() + leftovers.first(), "");

        OstrelConfig config;
        MemoryCredentialStore store;
        QCOMPARE(loadConfig(config, store), QString());
        QCOMPARE(config.address, QString("kept"));
        // Sorted to match the listing by name below. The link is listed too, since it leads to a
        // regular file.
        QStringList expected = others + QStringList{"ostrel.json", notJson, link};
        expected.sort();
        QCOMPARE(QDir(clientFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    // A child saves two different records in turn and is killed at random moments: the file
    // always holds one of them whole, and the next load leaves nothing else in the folder.
    void killedSaveLeavesOldOrNewSettings()
    {
        // The two records differ in the address and in noAuto, so a file holding parts of both can
        // be told apart. The 64 KiB addresses make each write long enough for a kill to land
        // inside it.
        OstrelConfig first, second;
        first.address = QString(64 * 1024, 'a');
        second.address = QString(64 * 1024, 'b');
        second.noAuto = true;
        MemoryCredentialStore store;
        QString folder;
        // Puts a whole record in place first, so that even a child killed before its first save is
        // complete leaves something valid to load.
        QCOMPARE(saveConfig(first, folder, store), QString());

        int seenFirst = 0, seenSecond = 0;
        for (int round = 0; round < 40; ++round) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                // The child has its own store, and its loop has no exit: it must not return into
                // the test framework, where it would run the remaining tests a second time. It
                // ends only by the signal from the parent.
                MemoryCredentialStore childStore;
                QString childFolder;
                for (unsigned i = 0;; ++i)
                    saveConfig(i % 2 ? first : second, childFolder, childStore);
            }
            ::usleep(QRandomGenerator::global()->bounded(1000, 20000));
            ::kill(child, SIGKILL);
            // Waiting for the child ensures that it has really ended before the file is read.
            // Otherwise a save still in progress could change the folder during the checks.
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);

            OstrelConfig loaded;
            QCOMPARE(loadConfig(loaded, store), QString());
            QVERIFY2(loaded.address == first.address || loaded.address == second.address, "never empty, never a mix");
            // noAuto is set only in the second record, so it must agree with the address that was
            // loaded.
            QCOMPARE(loaded.noAuto, loaded.address == second.address);
            (loaded.address == first.address ? seenFirst : seenSecond)++;
            // The load just above has to clear away whatever the killed save left, hidden files
            // included.
            QCOMPARE(QDir(clientFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"ostrel.json"});
        }
        // The counts are printed and not checked, as the random moment of each kill decides which
        // record is found.
        qInfo("after 40 kills: %d times the first record, %d times the second", seenFirst, seenSecond);
    }
};

// Runs without a display, which suits a test that forks: the process has no connection to a window
// system for the child to share.
QTEST_GUILESS_MAIN(TestSettingsFiles)
#include "tst_settingsfiles.moc"
