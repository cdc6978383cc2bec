#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "config/commandline.h"
#include "config/ostrelconfig.h"
#include "memorycredentialstore.h"
#include "testfiles.h"

// The administrator's file under $XDG_CONFIG_DIRS: built-in defaults < administrator's file <
// user's file < command line, and the user's file keeps only what it had or what the user changed.
namespace {

QString sandbox()
{
    return QString::fromLocal8Bit(qgetenv("OSTREL_SANDBOX"));
}

QString administratorFolder()
{
    return sandbox() + "/xdg-site";
}

void applyCommandLine(OstrelConfig &config, const QStringList &arguments)
{
    QList<QByteArray> storage{"ostrel"};
    for (const QString &argument : arguments)
        storage << argument.toUtf8();
    QVector<char *> argv;
    for (QByteArray &argument : storage)
        argv << argument.data();
    parseCommandLine(config, argv.size(), argv.data());
}

// The record's fields by the settings-file key that stores them.
QVariant field(const OstrelConfig &config, const QString &key)
{
    const QVariantMap fields{
        {"address", config.address}, {"noAuto", config.noAuto}, {"maxReconnects", config.maxReconnects},
        {"auth", config.savedLogin}, {"logs", config.logs},
    };
    return fields.value(key);
}

const QByteArray NoFile;

} // namespace

class TestAdministratorSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox() + "/config"));
        // The first folder holds no file: the next one's counts.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(sandbox() + "/xdg-empty:" + administratorFolder()));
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
        const QJsonValue absent(QJsonValue::Undefined);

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
        QTest::newRow("in both, equal, the user's file drops it")
            << siteAddress << siteAddress << QStringList{} << "address" << QVariant("10.0.0.1") << QString()
            << absent << false;
        QTest::newRow("only the user's")
            << QByteArray(R"({"noAuto":"1"})") << QByteArray(R"({"address":"10.0.0.2"})") << QStringList{} << "address"
            << QVariant("10.0.0.2") << QString() << QJsonValue("10.0.0.2") << false;
        QTest::newRow("command line over both")
            << siteAddress << QByteArray(R"({"address":"10.0.0.2"})") << QStringList{"--server", "10.0.0.3"}
            << "address" << QVariant("10.0.0.3") << QString() << QJsonValue("10.0.0.3") << false;
        QTest::newRow("command line over the administrator's")
            << siteAddress << QByteArray("{}") << QStringList{"--server", "10.0.0.3"} << "address"
            << QVariant("10.0.0.3") << QString() << QJsonValue("10.0.0.3") << false;
        QTest::newRow("command line with the administrator's value")
            << siteAddress << QByteArray("{}") << QStringList{"--server", "10.0.0.1"} << "address"
            << QVariant("10.0.0.1") << QString() << absent << false;
        QTest::newRow("flag only in the administrator's")
            << QByteArray(R"({"noAuto":"1"})") << QByteArray("{}") << QStringList{} << "noAuto" << QVariant(true)
            << QString() << absent << false;
        QTest::newRow("flag switched off by the user's")
            << QByteArray(R"({"noAuto":"1"})") << QByteArray(R"({"noAuto":"0"})") << QStringList{} << "noAuto"
            << QVariant(false) << QString() << QJsonValue("0") << false;
        QTest::newRow("flag as JSON true reads off and stays out")
            << QByteArray(R"({"noAuto":true})") << QByteArray("{}") << QStringList{} << "noAuto" << QVariant(false)
            << QString() << absent << false;
        QTest::newRow("number only in the administrator's")
            << QByteArray(R"({"maxReconnects":0})") << QByteArray("{}") << QStringList{} << "maxReconnects"
            << QVariant(0) << QString() << absent << false;
        QTest::newRow("log level only in the administrator's")
            << QByteArray(R"({"logs":"1"})") << QByteArray("{}") << QStringList{} << "logs" << QVariant("DEBUG")
            << QString() << absent << false;
        QTest::newRow("malformed administrator's: user's file still counts")
            << QByteArray(R"({"address":"10.0.0.1",)") << QByteArray(R"({"noAuto":"1"})") << QStringList{} << "noAuto"
            << QVariant(true) << QString() << QJsonValue("1") << true;
        QTest::newRow("malformed administrator's: built-in default")
            << QByteArray(R"({"address":"10.0.0.1",)") << QByteArray(R"({"noAuto":"1"})") << QStringList{} << "address"
            << QVariant("") << QString() << absent << true;
        QTest::newRow("administrator's of the wrong shape")
            << QByteArray(R"(["10.0.0.1"])") << NoFile << QStringList{} << "maxReconnects" << QVariant(5) << QString()
            << absent << true;
        QTest::newRow("administrator's larger than 1 MiB")
            << QByteArray(R"({"address":"10.0.0.1"})") + QByteArray(1024 * 1024, ' ') << NoFile << QStringList{}
            << "address" << QVariant("") << QString() << absent << true;
        QTest::newRow("malformed user's: the administrator's still counts")
            << siteAddress << QByteArray(R"({"address":)") << QStringList{} << "address" << QVariant("10.0.0.1")
            << QString() << absent << false;
    }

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

        const QString administratorPath = administratorFolder() + "/ostrel/ostrel.json";
        writeFile(administratorPath, administrator);
        if (!user.isNull())
            writeFile(settingsFilePath(), user);

        OstrelConfig config;
        MemoryCredentialStore store;
        const QString loadWarning = loadConfig(config, store);
        QCOMPARE(loadWarning.contains("The administrator's settings file " + administratorPath), warning);
        applyCommandLine(config, arguments);
        QCOMPARE(field(config, key), expected);

        if (!change.isEmpty())
            config.address = change;
        QString folder;
        QCOMPARE(saveConfig(config, folder, store), QString());
        const QJsonObject savedObject = QJsonDocument::fromJson(readFile(settingsFilePath())).object();
        QCOMPARE(savedObject.value(key), saved);
        QCOMPARE(readFile(administratorPath), administrator);

        // The next start sees the same value again.
        OstrelConfig next;
        loadConfig(next, store);
        applyCommandLine(next, arguments);
        QCOMPARE(field(next, key), change.isEmpty() ? expected : QVariant(change));
    }

    void firstFileFoundCounts()
    {
        writeFile(sandbox() + "/second/ostrel/ostrel.json", R"({"address":"second"})");
        writeFile(sandbox() + "/third/ostrel/ostrel.json", R"({"address":"third"})");
        // A relative entry is invalid in the variable, even where it would lead to a file.
        QVERIFY(QDir::setCurrent(sandbox()));
        writeFile(sandbox() + "/relative/ostrel/ostrel.json", R"({"address":"relative"})");
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName("relative::" + sandbox() + "/first:" + sandbox() + "/second:"
                                                     + sandbox() + "/third"));
        QCOMPARE(administratorSettingsPath(), sandbox() + "/second/ostrel/ostrel.json");

        OstrelConfig config;
        MemoryCredentialStore store;
        loadConfig(config, store);
        QCOMPARE(config.address, QString("second"));
    }

    void notARegularAdministratorsFileIsIgnored()
    {
        QVERIFY(QDir().mkpath(administratorFolder() + "/ostrel/ostrel.json"));
        writeFile(settingsFilePath(), R"({"address":"mine"})");
        OstrelConfig config;
        MemoryCredentialStore store;
        QVERIFY(loadConfig(config, store).contains(administratorFolder() + "/ostrel/ostrel.json is not a regular file"));
        QCOMPARE(config.address, QString("mine"));
        QVERIFY2(!QFile::exists(settingsFilePath() + ".broken"), "the user's good file stays where it is");
    }
};

QTEST_GUILESS_MAIN(TestAdministratorSettings)
#include "tst_administratorsettings.moc"
