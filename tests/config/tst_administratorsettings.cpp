/*
 * Checks how settings from several sources are merged on loading and separated again on saving,
 * using real files in a sandbox folder and direct calls to the configuration functions. A typical
 * test writes the files, calls loadConfig(), applies the command line and, for locks,
 * enforceLockedMembers(), then compares fields, saves, and reads the user's file back. That order
 * matters, since each step may overwrite what the one before it set. loadConfig() returns its
 * warnings as text and still fills in the record, and a MemoryCredentialStore takes the place of
 * the password store.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "config/commandline.h"
#include "config/ostrelconfig.h"
#include "config/settingslayers.h"
#include "tests/support/clientprocess.h"
#include "tests/support/memorycredentialstore.h"
#include "tests/support/testfiles.h"

// The administrator's file under $XDG_CONFIG_DIRS: built-in defaults < administrator's file <
// user's file < command line, and the user's file keeps only what it had or what the user changed.
namespace {

// OSTREL_SANDBOX has to be set by whoever starts the test, because init() deletes folders below
// the path returned here.
QString sandbox()
{
    return QString::fromLocal8Bit(qgetenv("OSTREL_SANDBOX"));
}

// This is the second entry that init() puts into XDG_CONFIG_DIRS. The tests pass it through
// settingsFile() to get the full path of the file.
QString administratorFolder()
{
    return sandbox() + "/xdg-site";
}

// Feeds the arguments to the parser as main() would, with a program name in front: "--server" and
// an address arrive as an argc of 3. Settings not named in the arguments keep what loadConfig()
// gave them.
void applyCommandLine(OstrelConfig &config, const QStringList &arguments)
{
    QList<QByteArray> storage{"ostrel"};
    for (const QString &argument : arguments)
        storage << argument.toUtf8();
    // The pointers lead into storage, so storage is filled completely first and has to live until
    // the parser returns.
    QVector<char *> argv;
    for (QByteArray &argument : storage)
        argv << argument.data();
    parseCommandLine(config, argv.size(), argv.data());
}

// The record's fields by the settings-file key that stores them.
QVariant field(const OstrelConfig &config, const QString &key)
{
    // A key that is not in this table gives an invalid QVariant, so a data row that checks another
    // member needs an entry here first.
    const QVariantMap fields{
        {"address", config.address}, {"noAuto", config.noAuto}, {"maxReconnects", config.maxReconnects},
        {"auth", config.savedLogin}, {"logs", config.logs},
    };
    return fields.value(key);
}

// A null array means that no file is written. It differs from "{}", which makes a file with an
// empty object, and the tests tell the two apart with isNull().
const QByteArray NoFile;

} // namespace

class TestAdministratorSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row. It also puts XDG_CONFIG_DIRS back after firstFileFoundCounts(),
    // which sets a list of its own.
    void init()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox() + "/config"));
        // The first folder holds no file: the next one's counts.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(sandbox() + "/xdg-empty:" + administratorFolder()));
        // Both folders are removed, because a file left over from the row before would silently
        // act as one more layer.
        QDir(clientFolder()).removeRecursively();
        QDir(administratorFolder()).removeRecursively();
    }

    void layers_data()
    {
        QTest::addColumn<QByteArray>("administrator");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("change");     // a new address set before saving, when not empty
        QTest::addColumn<QJsonValue>("saved");    // the member in the saved user's file; undefined: absent
        QTest::addColumn<bool>("warning");        // a warning names the administrator's file

        const QByteArray siteAddress = R"({"address":"10.0.0.1"})";
        // QJsonObject::value() returns Undefined for a member that is not there, so one comparison
        // covers both a stored value and an absent one.
        const QJsonValue absent(QJsonValue::Undefined);

        // The administrator's address takes effect but is not copied into the user's file. A copy
        // would keep the old address in force after the administrator changes it.
        QTest::newRow("only the administrator's")
            << siteAddress << QByteArray(R"({"noAuto":"1"})") << QStringList{} << "address" << QVariant("10.0.0.1")
            << QString() << absent << false;
        QTest::newRow("only the administrator's, no user's file")
            << siteAddress << NoFile << QStringList{} << "address" << QVariant("10.0.0.1") << QString() << absent << false;
        QTest::newRow("only the administrator's, changed by the user")
            << siteAddress << QByteArray("{}") << QStringList{} << "address" << QVariant("10.0.0.1") << "10.0.0.7"
            << QJsonValue("10.0.0.7") << false;
        QTest::newRow("in both, the user's wins")
            << siteAddress << QByteArray(R"({"address":"10.0.0.2"})") << QStringList{} << "address"
            << QVariant("10.0.0.2") << QString() << QJsonValue("10.0.0.2") << false;
        // On saving, a value equal to the administrator's is left out, even if the user's file had
        // it before.
        QTest::newRow("in both, equal, the user's file drops it")
            << siteAddress << siteAddress << QStringList{} << "address" << QVariant("10.0.0.1") << QString()
            << absent << false;
        QTest::newRow("only the user's")
            << QByteArray(R"({"noAuto":"1"})") << QByteArray(R"({"address":"10.0.0.2"})") << QStringList{} << "address"
            << QVariant("10.0.0.2") << QString() << QJsonValue("10.0.0.2") << false;
        // The address from the command line is saved as well and replaces the one in the user's
        // file, because the save works from the record and does not know where a value came from.
        QTest::newRow("command line over both")
            << siteAddress << QByteArray(R"({"address":"10.0.0.2"})") << QStringList{"--server", "10.0.0.3"}
            << "address" << QVariant("10.0.0.3") << QString() << QJsonValue("10.0.0.3") << false;
        QTest::newRow("command line over the administrator's")
            << siteAddress << QByteArray("{}") << QStringList{"--server", "10.0.0.3"} << "address"
            << QVariant("10.0.0.3") << QString() << QJsonValue("10.0.0.3") << false;
        // Given on the command line but equal to the administrator's value, the address adds
        // nothing and stays out of the file.
        QTest::newRow("command line with the administrator's value")
            << siteAddress << QByteArray("{}") << QStringList{"--server", "10.0.0.1"} << "address"
            << QVariant("10.0.0.1") << QString() << absent << false;
        QTest::newRow("flag only in the administrator's")
            << QByteArray(R"({"noAuto":"1"})") << QByteArray("{}") << QStringList{} << "noAuto" << QVariant(true)
            << QString() << absent << false;
        // Off is also the built-in default, yet "0" has to be stored: without it the
        // administrator's "1" would switch the flag on again at the next start. The save therefore
        // compares with the administrator's layer and not with the default.
        QTest::newRow("flag switched off by the user's")
            << QByteArray(R"({"noAuto":"1"})") << QByteArray(R"({"noAuto":"0"})") << QStringList{} << "noAuto"
            << QVariant(false) << QString() << QJsonValue("0") << false;
        // Flags are stored as the text "1", so a JSON true does not switch one on, and it raises
        // no warning either.
        QTest::newRow("flag as JSON true reads off and stays out")
            << QByteArray(R"({"noAuto":true})") << QByteArray("{}") << QStringList{} << "noAuto" << QVariant(false)
            << QString() << absent << false;
        // The number 0 has to count as a value that was given; taken for a missing one, it would
        // leave the default of 5.
        QTest::newRow("number only in the administrator's")
            << QByteArray(R"({"maxReconnects":0})") << QByteArray("{}") << QStringList{} << "maxReconnects"
            << QVariant(0) << QString() << absent << false;
        // The file holds "1" and the record holds "DEBUG", so the level is translated on loading.
        QTest::newRow("log level only in the administrator's")
            << QByteArray(R"({"logs":"1"})") << QByteArray("{}") << QStringList{} << "logs" << QVariant("DEBUG")
            << QString() << absent << false;
        QTest::newRow("malformed administrator's: user's file still counts")
            << QByteArray(R"({"address":"10.0.0.1",)") << QByteArray(R"({"noAuto":"1"})") << QStringList{} << "noAuto"
            << QVariant(true) << QString() << QJsonValue("1") << true;
        // The address stands before the place where the text breaks off, but nothing is taken from
        // a file that does not parse as a whole.
        QTest::newRow("malformed administrator's: built-in default")
            << QByteArray(R"({"address":"10.0.0.1",)") << QByteArray(R"({"noAuto":"1"})") << QStringList{} << "address"
            << QVariant("") << QString() << absent << true;
        // This is valid JSON but a list and not an object, so it gets the same treatment as a
        // malformed file, and the built-in 5 reconnections remain.
        QTest::newRow("administrator's of the wrong shape")
            << QByteArray(R"(["10.0.0.1"])") << NoFile << QStringList{} << "maxReconnects" << QVariant(5) << QString()
            << absent << true;
        // The object takes 22 bytes and the padding 1048576, so the file is 22 bytes over 1 MiB.
        // Blanks after the object are valid JSON, which leaves the size as the only reason to
        // refuse it.
        QTest::newRow("administrator's larger than 1 MiB")
            << QByteArray(R"({"address":"10.0.0.1"})") + QByteArray(1024 * 1024, ' ') << NoFile << QStringList{}
            << "address" << QVariant("") << QString() << absent << true;
        // The warning column concerns the administrator's file alone, so it is false here even
        // though the user's file is the broken one.
        QTest::newRow("malformed user's: the administrator's still counts")
            << siteAddress << QByteArray(R"({"address":)") << QStringList{} << "address" << QVariant("10.0.0.1")
            << QString() << absent << false;
    }

    // Runs one row through a whole life of the settings: load, command line, an optional change,
    // save, and a second start from the saved file.
    void layers()
    {
        QFETCH(QByteArray, administrator);
        QFETCH(QByteArray, user);
        QFETCH(QStringList, arguments);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        QFETCH(QString, change);
        QFETCH(QJsonValue, saved);
        QFETCH(bool, warning);

        const QString administratorPath = settingsFile(administratorFolder());
        writeFile(administratorPath, administrator);
        if (!user.isNull())
            writeFile(settingsFilePath(), user);

        OstrelConfig config;
        MemoryCredentialStore store;
        const QString loadWarning = loadConfig(config, store);
        // The text is searched for the full path, so a warning about the user's file is not
        // mistaken for one about the administrator's.
        QCOMPARE(loadWarning.contains("The administrator's settings file " + administratorPath), warning);
        applyCommandLine(config, arguments);
        QCOMPARE(field(config, key), expected);

        // Set after loading and after the command line, as a change made while the client runs
        // would be.
        if (!change.isEmpty())
            config.address = change;
        QString folder;
        // An empty text means that the save succeeded.
        QCOMPARE(saveConfig(config, folder, store), QString());
        const QJsonObject savedObject = QJsonDocument::fromJson(readFile(settingsFilePath())).object();
        QCOMPARE(savedObject.value(key), saved);
        // The administrator's file must come out byte for byte as it went in, broken ones
        // included.
        QCOMPARE(readFile(administratorPath), administrator);

        // The next start sees the same value again.
        OstrelConfig next;
        loadConfig(next, store);
        applyCommandLine(next, arguments);
        // With the same arguments the second start has to reach the same value. If the address was
        // changed, the new one must come back instead, which shows that it wins over the
        // administrator's.
        QCOMPARE(field(next, key), change.isEmpty() ? expected : QVariant(change));
    }

    // A locked member takes the administrator's value over the user's file and the command line,
    // says so once, and never reaches the user's file, whatever the record says at run time.
    void lockedMemberWins_data()
    {
        QTest::addColumn<QByteArray>("administrator");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<int>("overrides");

        // The user's file and the command line both disagree with the lock, but the count is per
        // member, so one line is expected and not two.
        QTest::newRow("address over both")
            << QByteArray(R"({"address":"10.0.0.1","locked":["address"]})") << QByteArray(R"({"address":"10.0.0.2"})")
            << QStringList{"--server", "10.0.0.3"} << "address" << QVariant("10.0.0.1") << 1;
        // A member can be locked without being given a value. The built-in default is then what
        // holds, here false against the user's "1".
        QTest::newRow("flag with the default value")
            << QByteArray(R"({"locked":["noAuto"]})") << QByteArray(R"({"noAuto":"1"})") << QStringList{} << "noAuto"
            << QVariant(false) << 1;
        QTest::newRow("log level INFO from the command line")
            << QByteArray(R"({"locked":["logs"]})") << NoFile << QStringList{"--logs", "INFO"} << "logs"
            << QVariant("NONE") << 1;
        // The locked value is already in force, so there is nothing to report.
        QTest::newRow("nothing to override")
            << QByteArray(R"({"maxReconnects":0,"locked":["maxReconnects"]})") << QByteArray("{}") << QStringList{}
            << "maxReconnects" << QVariant(0) << 0;
    }

    void lockedMemberWins()
    {
        QFETCH(QByteArray, administrator);
        QFETCH(QByteArray, user);
        QFETCH(QStringList, arguments);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        QFETCH(int, overrides);

        writeFile(settingsFile(administratorFolder()), administrator);
        if (!user.isNull())
            writeFile(settingsFilePath(), user);
        OstrelConfig config;
        MemoryCredentialStore store;
        QCOMPARE(loadConfig(config, store), QString());
        applyCommandLine(config, arguments);
        // This has to come after the command line, because it is the step that puts locked values
        // back over whatever the arguments set. It returns one line for each member it had to
        // change.
        const QStringList lines = enforceLockedMembers(config);
        QCOMPARE(lines.size(), overrides);
        if (overrides)
            QVERIFY2(lines.first().contains(key), qPrintable(lines.first()));
        QCOMPARE(field(config, key), expected);
        QCOMPARE(lockedMembers(config), QStringList{key});

        // Changed at run time as a dialog could: the save still leaves it out.
        config.address = "10.9.9.9";
        config.noAuto = true;
        config.logs = "DEBUG";
        config.maxReconnects = 9;
        QString folder;
        QCOMPARE(saveConfig(config, folder, store), QString());
        const QJsonObject saved = QJsonDocument::fromJson(readFile(settingsFilePath())).object();
        QVERIFY2(!saved.contains(key), readFile(settingsFilePath()).constData());
        // Four members were changed above and one of them is locked, so three are left. The exact
        // number also catches a save that drops members which are not locked.
        QCOMPARE(saved.size(), 3);
    }

    // A locked "noSave" keeps the password out of the store even when "Remember me" was on.
    void lockedNoSaveKeepsCredentialsOut()
    {
        writeFile(settingsFile(administratorFolder()), R"({"noSave":"1","locked":["noSave"]})");
        OstrelConfig config;
        MemoryCredentialStore store;
        // The record is switched back to saving below, and enforceLockedMembers() is not called,
        // so saveConfig() has to go by the lock and not by the field.
        loadConfig(config, store);
        config.noSave = false;
        config.savedLogin = "ivanov";
        config.savedPassword = "5f933566e6a228758725650790720349";
        QString folder;
        QCOMPARE(saveConfig(config, folder, store), QString());
        QVERIFY(store.secret.isEmpty());
        // The login is held back together with the password, and the locked flag is not written
        // either, which leaves an empty object.
        QCOMPARE(QJsonDocument::fromJson(readFile(settingsFilePath())).object(), QJsonObject());
    }

    void unknownLockedNamesAreReported_data()
    {
        QTest::addColumn<QByteArray>("administrator");
        QTest::addColumn<QStringList>("locked");
        QTest::addColumn<QStringList>("warned");

        // A name that cannot be locked is reported and skipped, while the names around it are
        // still locked, in the order of the file.
        QTest::newRow("unknown and known")
            << QByteArray(R"({"locked":["noClose","bogus","address"]})") << QStringList{"noClose", "address"}
            << QStringList{"names no member that can be locked: \"bogus\""};
        QTest::newRow("not a name")
            << QByteArray(R"({"locked":[3,"noExit"]})") << QStringList{"noExit"}
            << QStringList{"names no member that can be locked: 3"};
        // The two names are real settings keys, but they belong to each user's login, so each gets
        // a warning and neither is locked.
        QTest::newRow("the saved login is each user's")
            << QByteArray(R"({"locked":["auth","pass"]})") << QStringList{}
            << QStringList{"locked: \"auth\"", "locked: \"pass\""};
        // A single name outside a list is not accepted as a list of one: nothing is locked and the
        // warning says why.
        QTest::newRow("not a list")
            << QByteArray(R"({"locked":"noClose"})") << QStringList{} << QStringList{"is not a list of names"};
    }

    void unknownLockedNamesAreReported()
    {
        QFETCH(QByteArray, administrator);
        QFETCH(QStringList, locked);
        QFETCH(QStringList, warned);
        writeFile(settingsFile(administratorFolder()), administrator);
        OstrelConfig config;
        MemoryCredentialStore store;
        const QString warning = loadConfig(config, store);
        for (const QString &text : warned)
            QVERIFY2(warning.contains(text), qPrintable(warning));
        QCOMPARE(lockedMembers(config), locked);
    }

    // Keys that only the administrator's file holds; the user's file cannot set them.
    void administratorOnlyKeys_data()
    {
        QTest::addColumn<QByteArray>("administrator");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("expected"); // noUpdate noMonitor noExit delay
        QTest::addColumn<QString>("warning");

        // The expected text puts the three flags and the delay in one string, so "1 1 1 500"
        // checks four fields with one comparison. The untouched defaults read "0 0 0 10000".
        QTest::newRow("all set") << QByteArray(R"({"noUpdate":"1","noMonitor":"1","noExit":"1","delay":500})")
                                 << NoFile << "1 1 1 500" << QString();
        QTest::newRow("delay as decimal text") << QByteArray(R"({"delay":"2500"})") << NoFile << "0 0 0 2500" << QString();
        // A negative number is kept as it is, without a warning, whereas 0 in the next row is
        // refused and replaced by 10000.
        QTest::newRow("negative delay as the option takes it") << QByteArray(R"({"delay":-1})") << NoFile << "0 0 0 -1"
                                                               << QString();
        QTest::newRow("delay 0") << QByteArray(R"({"delay":0})") << NoFile << "0 0 0 10000"
                                 << "delay 0 is not a number of milliseconds, 10000 is used";
        QTest::newRow("delay not whole") << QByteArray(R"({"delay":1.5})") << NoFile << "0 0 0 10000" << "delay 1.5 is not";
        // 3e9 is a whole number but lies above 2147483647, the largest 32-bit int, so it has to be
        // refused before it is converted.
        QTest::newRow("delay beyond an int") << QByteArray(R"({"delay":3e9})") << NoFile << "0 0 0 10000" << "is not";
        QTest::newRow("delay not a number") << QByteArray(R"({"delay":"soon"})") << NoFile << "0 0 0 10000"
                                            << "delay \"soon\" is not";
        // Neither JSON true nor the number 1 is the text "1", so both flags stay off and no
        // warning is given.
        QTest::newRow("flags as JSON true") << QByteArray(R"({"noUpdate":true,"noExit":1})") << NoFile << "0 0 0 10000"
                                            << QString();
        QTest::newRow("the user's file cannot set them")
            << QByteArray("{}") << QByteArray(R"({"noUpdate":"1","noMonitor":"1","noExit":"1","delay":5})")
            << "0 0 0 10000" << QString();
    }

    void administratorOnlyKeys()
    {
        QFETCH(QByteArray, administrator);
        QFETCH(QByteArray, user);
        QFETCH(QString, expected);
        QFETCH(QString, warning);
        writeFile(settingsFile(administratorFolder()), administrator);
        if (!user.isNull())
            writeFile(settingsFilePath(), user);
        OstrelConfig config;
        MemoryCredentialStore store;
        const QString loadWarning = loadConfig(config, store);
        // An empty column demands that there is no warning at all; otherwise the column needs to
        // be only a part of the text.
        QVERIFY2(warning.isEmpty() ? loadWarning.isEmpty() : loadWarning.contains(warning), qPrintable(loadWarning));
        QCOMPARE(QString("%1 %2 %3 %4").arg(int(config.noUpdate)).arg(int(config.noMonitor)).arg(int(config.noExit))
                     .arg(config.delay),
                 expected);

        QString folder;
        QCOMPARE(saveConfig(config, folder, store), QString());
        const QJsonObject saved = QJsonDocument::fromJson(readFile(settingsFilePath())).object();
        // The save must leave these four out even if the record holds values for them. In the last
        // row they stood in the user's file, so the save also removes them from there.
        for (const char *key : {"noUpdate", "noMonitor", "noExit", "delay"})
            QVERIFY2(!saved.contains(key), key);
    }

    // The folders are tried from left to right and the search ends at the first one that has a
    // file, so "third" is never used although its file exists.
    void firstFileFoundCounts()
    {
        writeFile(settingsFile(sandbox() + "/second"), R"({"address":"second"})");
        writeFile(settingsFile(sandbox() + "/third"), R"({"address":"third"})");
        // A relative entry is invalid in the variable, even where it would lead to a file.
        QVERIFY(QDir::setCurrent(sandbox()));
        writeFile(settingsFile(sandbox() + "/relative"), R"({"address":"relative"})");
        // Four kinds of entry are passed in turn: a relative one, an empty one between the two
        // colons, "first", which has no file, and then "second", where the search ends.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName("relative::" + sandbox() + "/first:" + sandbox() + "/second:"
                                                     + sandbox() + "/third"));
        QCOMPARE(administratorSettingsPath(), settingsFile(sandbox() + "/second"));

        OstrelConfig config;
        MemoryCredentialStore store;
        loadConfig(config, store);
        QCOMPARE(config.address, QString("second"));
    }

    void notARegularAdministratorsFileIsIgnored()
    {
        // Creates a folder under the very name the settings file would have, so the path exists
        // but cannot be read as a file.
        QVERIFY(QDir().mkpath(settingsFile(administratorFolder())));
        writeFile(settingsFilePath(), R"({"address":"mine"})");
        OstrelConfig config;
        MemoryCredentialStore store;
        QVERIFY(loadConfig(config, store).contains(settingsFile(administratorFolder()) + " is not a regular file"));
        QCOMPARE(config.address, QString("mine"));
        // The trouble lies in the administrator's layer alone, so the user's file must not be set
        // aside under the ".broken" name.
        QVERIFY2(!QFile::exists(settingsFilePath() + ".broken"), "the user's good file stays where it is");
    }
};

QTEST_GUILESS_MAIN(TestAdministratorSettings)
#include "tst_administratorsettings.moc"
