/*
 * Checks that the client's settings survive the trip between an OstrelConfig record, the JSON file
 * in the user's configuration folder and the credential store, and that trouble on the way is
 * reported as text. A test plants a file or fills a record, calls loadConfig or saveConfig with an
 * in-memory store, then looks at the record, the raw file and the store. The tests share one
 * folder below the directory named by OSTREL_SANDBOX, which init() empties before each run. An
 * empty string returned by either call means that there was nothing to report.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "config/ostrelconfig.h"
#include "tests/support/memorycredentialstore.h"

namespace {

// Plays the saved password's digest in the store, the record and the file. The other values in
// these settings do not contain it, so finding it in the raw file means that the password was
// written there.
const QString Digest = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");

// The file is closed when the function returns, so its content is on disk before the caller loads
// it. QVERIFY leaves only this helper: after a failure here the calling test is marked as failed
// but runs on.
void writeSettings(const QByteArray &content)
{
    // init() has removed the folder, and QFile does not create missing parent folders.
    QDir().mkpath(clientFolder());
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A file that can't be opened gives the same empty array as an empty file. Tests that check for
// something absent from the content therefore check first that saveConfig reported no error.
QByteArray readSettings()
{
    QFile file(settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row. The variable
    // must be set before clientFolder() is called, as the path to delete is derived from it. This
    // also undoes the blocked path that unwritableFolderIsReported leaves in the environment. With
    // OSTREL_SANDBOX unset the base would become "/config", outside any sandbox.
    void init()
    {
        qputenv("XDG_CONFIG_HOME", qgetenv("OSTREL_SANDBOX") + "/config");
        QDir(clientFolder()).removeRecursively();
    }

    // The folder comes back with its trailing slash, which is why callers append a file name to it
    // directly.
    void folderFollowsXdgConfigHome()
    {
        QCOMPARE(clientFolder(), QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/ostrel/");
        QCOMPARE(settingsFilePath(), clientFolder() + "ostrel.json");
    }

    void defaultsWithoutFile()
    {
        OstrelConfig config;
        MemoryCredentialStore store;
        // The store holds a secret on purpose: an empty savedPassword at the end then shows that
        // the store was left alone, not that it had nothing to give.
        store.secret = Digest;
        QCOMPARE(loadConfig(config, store), QString());
        QCOMPARE(config.logs, QString("NONE"));
        QCOMPARE(config.maxReconnects, 5);
        QCOMPARE(config.delay, 10000);
        QVERIFY(config.address.isEmpty());
        QVERIFY(!config.noAuto && !config.noDomain && !config.noManual && !config.noSave && !config.noClose
                && !config.noLogout && !config.noExit && !config.noUpdate && !config.noMonitor);
        QVERIFY2(config.savedPassword.isEmpty(), "without a settings file the store is not asked");
    }

    // Each row sets up one file and names the one field to look at; load() uses that name as a key
    // into its map. The flag rows show that a flag is switched on by the string "1", while the
    // JSON values true and 1 leave it off.
    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("flag string 1") << QByteArray(R"({"noAuto":"1"})") << "noAuto" << QVariant(true);
        QTest::newRow("flag JSON true is off") << QByteArray(R"({"noAuto":true})") << "noAuto" << QVariant(false);
        QTest::newRow("flag number 1 is off") << QByteArray(R"({"noDomain":1})") << "noDomain" << QVariant(false);
        QTest::newRow("flag 0") << QByteArray(R"({"noManual":"0"})") << "noManual" << QVariant(false);
        QTest::newRow("noClose") << QByteArray(R"({"noClose":"1"})") << "noClose" << QVariant(true);
        QTest::newRow("noLogout") << QByteArray(R"({"noLogout":"1"})") << "noLogout" << QVariant(true);
        QTest::newRow("logs 1 is DEBUG") << QByteArray(R"({"logs":"1"})") << "logs" << QVariant("DEBUG");
        QTest::newRow("logs 0 keeps NONE") << QByteArray(R"({"logs":"0"})") << "logs" << QVariant("NONE");
        QTest::newRow("address") << QByteArray(R"({"address":"gw.example"})") << "address" << QVariant("gw.example");
        QTest::newRow("address number") << QByteArray(R"({"address":10})") << "address" << QVariant("");
        QTest::newRow("reconnects number") << QByteArray(R"({"maxReconnects":3})") << "maxReconnects" << QVariant(3);
        // A member that is present but unusable gives 0, not the default: "3" and 2.5 both end as
        // 0, while a missing member gives 5.
        QTest::newRow("reconnects string is 0") << QByteArray(R"({"maxReconnects":"3"})") << "maxReconnects" << QVariant(0);
        QTest::newRow("reconnects fraction is 0") << QByteArray(R"({"maxReconnects":2.5})") << "maxReconnects" << QVariant(0);
        // 1e12 is a whole number but larger than INT_MAX, 2147483647, so the nearest int is used
        // instead of a wrapped value.
        QTest::newRow("reconnects too large is clamped") << QByteArray(R"({"maxReconnects":1e12})") << "maxReconnects" << QVariant(INT_MAX);
        QTest::newRow("reconnects 1e300 is clamped") << QByteArray(R"({"maxReconnects":1e300})") << "maxReconnects" << QVariant(INT_MAX);
        QTest::newRow("reconnects -1e300 is clamped") << QByteArray(R"({"maxReconnects":-1e300})") << "maxReconnects" << QVariant(INT_MIN);
        // 1e400 does not fit in a double, so the parser rejects the whole document. The result is
        // the default 5, where 1e300, still a valid double, is clamped to INT_MAX.
        QTest::newRow("reconnects beyond double is malformed") << QByteArray(R"({"maxReconnects":1e400})") << "maxReconnects" << QVariant(5);
        QTest::newRow("reconnects negative") << QByteArray(R"({"maxReconnects":-1})") << "maxReconnects" << QVariant(-1);
        QTest::newRow("reconnects absent is 5") << QByteArray(R"({})") << "maxReconnects" << QVariant(5);
        QTest::newRow("certificate") << QByteArray(R"({"trustedCertificate":"/etc/gw.pem"})") << "trustedCertificate" << QVariant("/etc/gw.pem");
        QTest::newRow("saved login") << QByteArray(R"({"auth":"ivanov"})") << "savedLogin" << QVariant("ivanov");
        QTest::newRow("noSave ignores auth") << QByteArray(R"({"noSave":"1","auth":"ivanov","pass":"x"})") << "savedLogin" << QVariant("");
        QTest::newRow("noSave ignores pass") << QByteArray(R"({"noSave":"1","auth":"ivanov","pass":"x"})") << "savedPassword" << QVariant("");
        QTest::newRow("array is empty object") << QByteArray(R"([1,2])") << "maxReconnects" << QVariant(5);
        // The text breaks off after the comma. The complete noAuto member before it is lost too,
        // since nothing is taken from a document that fails to parse.
        QTest::newRow("malformed is empty object") << QByteArray(R"({"noAuto":"1",)") << "noAuto" << QVariant(false);
    }

    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        writeSettings(content);
        OstrelConfig config;
        MemoryCredentialStore store;
        loadConfig(config, store);
        // A field named by a row in load_data() needs an entry here. The value types matter as
        // well, because they are compared as QVariant with the expected value.
        const QVariantMap actual{
            {"noAuto", config.noAuto}, {"noDomain", config.noDomain}, {"noManual", config.noManual},
            {"noClose", config.noClose}, {"noLogout", config.noLogout}, {"logs", config.logs},
            {"address", config.address}, {"maxReconnects", config.maxReconnects},
            {"trustedCertificate", config.trustedCertificate}, {"savedLogin", config.savedLogin},
            {"savedPassword", config.savedPassword},
        };
        // Without this check a misspelt field name would be compared as an invalid QVariant and
        // fail with a message that hides the cause.
        QVERIFY(actual.contains(field));
        QCOMPARE(actual.value(field), expected);
    }

    // The clamped value is used and the load goes on; the returned text is a warning that names
    // both numbers.
    void reconnectsOutOfRangeAreReported()
    {
        writeSettings(R"({"maxReconnects":1e300})");
        OstrelConfig config;
        MemoryCredentialStore store;
        QCOMPARE(loadConfig(config, store), QString("maxReconnects 1e+300 is out of range, 2147483647 is used"));
    }

    // JSON text has no way to write NaN or infinity, so these values can't come from a file. The
    // test hands a QJsonObject straight to readSettingsObject instead.
    void reconnectsThatAreNoNumberCountAsAbsent_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("NaN") << qQNaN();
        QTest::newRow("infinite") << qInf();
        QTest::newRow("minus infinite") << -qInf();
    }

    void reconnectsThatAreNoNumberCountAsAbsent()
    {
        QFETCH(double, value);
        OstrelConfig config;
        // Starting from 1 shows that the default is written into the record. With a fresh record
        // the 5 could simply be the value it was built with.
        config.maxReconnects = 1;
        QCOMPARE(readSettingsObject(config, QJsonObject{{"maxReconnects", value}}), QString());
        QCOMPARE(config.maxReconnects, 5);
    }

    void malformedFileIsKeptAside()
    {
        writeSettings("{\"noAuto\":");
        OstrelConfig config;
        MemoryCredentialStore store;
        QVERIFY(loadConfig(config, store).contains("not a JSON object"));
        // The user's text must survive byte for byte under the added ".broken" suffix, so that it
        // can still be repaired by hand.
        QFile copy(settingsFilePath() + ".broken");
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("{\"noAuto\":"));
    }

    // Both places hold a password here, and the one in the store must win over "olddigest" from
    // the file.
    void digestComesFromStoreBeforeOldPassMember()
    {
        writeSettings(R"({"auth":"ivanov","pass":"olddigest"})");
        OstrelConfig config;
        MemoryCredentialStore store;
        store.secret = Digest;
        loadConfig(config, store);
        QCOMPARE(config.savedPassword, Digest);
        QVERIFY(config.passwordHashed);
    }

    void unavailableStoreIsReported()
    {
        writeSettings(R"({"auth":"ivanov"})");
        OstrelConfig config;
        MemoryCredentialStore store;
        // The text set here must turn up inside the warning, so the person learns the store's own
        // reason. The file has no "pass" member to fall back on, hence the empty password below.
        store.failure = "no secret service";
        const QString warning = loadConfig(config, store);
        QVERIFY(warning.contains("no secret service"));
        QVERIFY(config.savedPassword.isEmpty());
        QVERIFY(!config.passwordHashed);
    }

    // The store starts empty, so the load takes the digest from the file's "pass" member. The save
    // that follows puts it into the store and writes the file without it.
    void oldPassMemberMovesToStore()
    {
        writeSettings(R"({"auth":"ivanov","pass":")" + Digest.toLatin1() + R"("})");
        OstrelConfig config;
        MemoryCredentialStore store;
        loadConfig(config, store);
        QCOMPARE(config.savedPassword, Digest);

        QString folder;
        QCOMPARE(saveConfig(config, folder, store), QString());
        QCOMPARE(store.secret, Digest);
        const QByteArray saved = readSettings();
        QVERIFY(!saved.contains("\"pass\""));
        QVERIFY2(!saved.contains(Digest.toLatin1()), "the digest never reaches the settings file");
    }

    // Every member that differs from the built-in default; a log level of INFO is stored as "0",
    // which the default gives too.
    void saveWritesWhatDiffersFromTheDefaults()
    {
        OstrelConfig config;
        config.address = "10.0.0.1";
        config.noAuto = true;
        config.noClose = true;
        config.logs = "INFO";
        config.savedLogin = "ivanov";
        config.savedPassword = Digest;
        config.maxReconnects = 7;
        config.trustedCertificate = "/etc/gw.pem";
        MemoryCredentialStore store;
        QString folder;
        QCOMPARE(saveConfig(config, folder, store), QString());
        QCOMPARE(folder, clientFolder());

        // Whole objects are compared, so an extra member fails the test as much as a missing one.
        // This also pins the stored forms: flags as the string "1", maxReconnects as a number, and
        // no member for the log level or the password.
        const QJsonObject saved = QJsonDocument::fromJson(readSettings()).object();
        const QJsonObject expected{
            {"address", "10.0.0.1"}, {"auth", "ivanov"}, {"maxReconnects", 7}, {"noAuto", "1"},
            {"noClose", "1"}, {"trustedCertificate", "/etc/gw.pem"},
        };
        QCOMPARE(saved, expected);
        QCOMPARE(store.secret, Digest);

        // What was saved reads back as the same record.
        OstrelConfig loaded;
        // The password returns from the store, the other values from the file. The log level does
        // not come back as INFO: it was not stored, so the record keeps NONE.
        loadConfig(loaded, store);
        QCOMPARE(loaded.address, config.address);
        QCOMPARE(loaded.savedLogin, config.savedLogin);
        QCOMPARE(loaded.savedPassword, config.savedPassword);
        QCOMPARE(loaded.maxReconnects, 7);
        QCOMPARE(loaded.logs, QString("NONE"));
    }

    void saveWithNoSaveDropsCredentials()
    {
        MemoryCredentialStore store;
        // A secret from an earlier save is already there, so the test shows that noSave removes it
        // and does not merely skip storing a new one.
        store.secret = Digest;
        OstrelConfig config;
        config.noSave = true;
        config.savedLogin = "ivanov";
        config.savedPassword = Digest;
        QString folder;
        QCOMPARE(saveConfig(config, folder, store), QString());
        QVERIFY(store.secret.isEmpty());
        QVERIFY(!QJsonDocument::fromJson(readSettings()).object().contains("auth"));
    }

    // The settings are still saved and the return value stays empty; the store's refusal is passed
    // out through the optional last argument. The digest must not end up in the file as a
    // substitute.
    void refusedStoreDoesNotFailTheSave()
    {
        MemoryCredentialStore store;
        store.failure = "locked";
        OstrelConfig config;
        config.savedPassword = Digest;
        QString folder, warning;
        QCOMPARE(saveConfig(config, folder, store, &warning), QString());
        QVERIFY(warning.contains("locked"));
        QVERIFY(!readSettings().contains(Digest.toLatin1()));
    }

    void unwritableFolderIsReported()
    {
        // A file where the folder should be: no one, not even root, can create the folder.
        const QByteArray base = qgetenv("OSTREL_SANDBOX") + "/blocked";
        QFile blocker(QString::fromLocal8Bit(base));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The parent of this path is a regular file, so creating any folder below it fails. The
        // folder argument is filled in even though the save fails.
        qputenv("XDG_CONFIG_HOME", base + "/config");
        OstrelConfig config;
        MemoryCredentialStore store;
        QString folder;
        QCOMPARE(saveConfig(config, folder, store), "Can't open file for settings: " + clientFolder());
        QCOMPARE(folder, clientFolder());
    }

    void readOnlyFileIsReported()
    {
        if (geteuid() == 0)
            QSKIP("root writes read-only files");
        writeSettings(R"({"address":"old"})");
        // The folder itself stays writable, so replacing the file by a rename would be possible.
        // The save must respect the file's own permission and leave the old content.
        QFile::setPermissions(settingsFilePath(), QFileDevice::ReadOwner);
        OstrelConfig config;
        MemoryCredentialStore store;
        QString folder;
        QCOMPARE(saveConfig(config, folder, store), "Can't open file for settings: " + clientFolder());
        QCOMPARE(readSettings(), QByteArray(R"({"address":"old"})"));
    }

    void failedWriteKeepsPreviousFile()
    {
        const QByteArray previous = R"({"address":"kept"})";
        writeSettings(previous);
        OstrelConfig config;
        // 4096 characters of address can't fit under the limit of 64 bytes set below, so the write
        // is bound to fail part of the way.
        config.address = QString(4096, 'x');
        MemoryCredentialStore store;
        QString folder;

        // A file size limit makes the write fail as a full disk would.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond the limit returns an error instead of ending the
        // process. The old limit is kept so that it can be put back.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays as it was, which is what allows an
        // unprivileged process to raise the soft one again.
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString error = saveConfig(config, folder, store);
        // The limit applies to the whole process, so it is lifted before the first check: a failed
        // check returns at once, and the test's own output may go to a file.
        setrlimit(RLIMIT_FSIZE, &old);

        QVERIFY2(error.endsWith(" (File too large)"), qPrintable(error));
        QCOMPARE(readSettings(), previous);
        // Hidden files are listed too, so a half-written temporary file with a leading dot would
        // be noticed.
        QCOMPARE(QDir(clientFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"ostrel.json"});
    }

    // The dump tells only whether the password is hashed. Comparing the complete list also fixes
    // the order and wording of the lines.
    void dumpHidesDigest()
    {
        OstrelConfig config;
        config.address = "10.0.0.1";
        config.savedLogin = "ivanov";
        config.savedPassword = Digest;
        config.passwordHashed = true;
        QCOMPARE(configDump(config), QStringList({"noAuto: false", "noDomain: false", "noManual: false", "address: 10.0.0.1",
                                                  "logslvl: NONE", "noClose: false", "noLogout: false",
                                                  "savedLogin: ivanov", "savedPassword:  (hashed)", "noSave: false"}));
        config.passwordHashed = false;
        QVERIFY(configDump(config).contains("savedPassword:  (not hashed)"));
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
