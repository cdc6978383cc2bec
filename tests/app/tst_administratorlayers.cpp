#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/clientprocess.h"
#include "tests/support/testfiles.h"

// The layers of settings on the real client: built-in defaults, the administrator's file, the
// user's file, the command line, and the members the administrator locks. After each run the
// user's file holds exactly what the user chose, and the administrator's later changes reach every
// member the user did not choose.
namespace {

// Logged after SIGTERM is handled, whatever "Close on block" says, so that a SIGTERM closes and saves.
const QString Started = QStringLiteral("Sleep listener");

// The values the client started with, from the configuration it logs: "address=... noClose=...".
QString startedWith(const QString &log, const QStringList &keys)
{
    QStringList values;
    for (const QString &key : keys) {
        const QString name = key == "logs" ? QStringLiteral("logslvl") : key;
        const QRegularExpression line("\\t" + name + ": ([^\\n]*)\\n");
        values << key + "=" + line.match(log).captured(1);
    }
    return values.join(' ');
}

QStringList keysOf(const QString &values)
{
    QStringList keys;
    for (const QString &pair : values.split(' '))
        keys << pair.section('=', 0, 0);
    return keys;
}

} // namespace

class TestAdministratorLayers : public QObject
{
    Q_OBJECT

private:
    // Runs the client once with these arguments and closes it with SIGTERM; its log goes to log.
    void runOnce(const QString &home, const QString &site, const QStringList &arguments, QString &log)
    {
        ClientProcess client(home);
        client.setEnvironment("XDG_CONFIG_DIRS", site);
        client.start(QStringList{"--noupdate", "--nomonitor"} + arguments);
        QVERIFY2(client.waitForLog(Started), qPrintable(client.log()));
        client.closeWithSigterm();
        log = client.log();
        QVERIFY2(log.contains("Settings has been saved"), qPrintable(log));
    }

private Q_SLOTS:
    void layers_data()
    {
        QTest::addColumn<QByteArray>("administrator");
        QTest::addColumn<QByteArray>("user");          // null: no file
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("started");          // the values of the first run
        QTest::addColumn<QStringList>("logLines");     // each logged exactly once in the first run
        QTest::addColumn<QByteArray>("saved");         // the user's file after it; null: none
        QTest::addColumn<QByteArray>("laterAdministrator");
        QTest::addColumn<QString>("later");            // the values of a run without arguments after that

        QTest::newRow("nothing chosen: no file, a later administrator's value arrives")
            << QByteArray(R"({"logs":"1","address":"127.0.19.1"})") << QByteArray() << QStringList{}
            << "address=127.0.19.1 noClose=false" << QStringList{} << QByteArray()
            << QByteArray(R"({"logs":"1","address":"127.0.19.2","noClose":"1"})") << "address=127.0.19.2 noClose=true";
        QTest::newRow("an earlier version's file: its defaults give way to the administrator's")
            << QByteArray(R"({"logs":"1"})")
            << QByteArray(R"({"address":"127.0.19.9","noClose":"0","noManual":"0","maxReconnects":5})")
            << QStringList{} << "address=127.0.19.9 noClose=false noManual=false" << QStringList{}
            << QByteArray(R"({"address":"127.0.19.9"})") << QByteArray(R"({"logs":"1","noClose":"1","noManual":"1"})")
            << "address=127.0.19.9 noClose=true noManual=true";
        QTest::newRow("the user's choice stays the user's")
            << QByteArray(R"({"logs":"1","address":"127.0.19.1"})") << QByteArray(R"({"noAuto":"1"})") << QStringList{}
            << "address=127.0.19.1 noAuto=true" << QStringList{} << QByteArray(R"({"noAuto":"1"})")
            << QByteArray(R"({"logs":"1","address":"127.0.19.3"})") << "address=127.0.19.3 noAuto=true";
        QTest::newRow("a one-off --logs DEBUG stays in the user's file")
            << QByteArray("{}") << QByteArray() << QStringList{"--logs", "DEBUG", "--server", "127.0.19.1"}
            << "logs=DEBUG" << QStringList{} << QByteArray(R"({"address":"127.0.19.1","logs":"1"})")
            << QByteArray(R"({"address":"127.0.19.5"})") << "address=127.0.19.1 logs=DEBUG";
        QTest::newRow("the command line with the administrator's value is not kept")
            << QByteArray(R"({"logs":"1","address":"127.0.19.1"})") << QByteArray()
            << QStringList{"--server", "127.0.19.1"} << "address=127.0.19.1" << QStringList{} << QByteArray()
            << QByteArray(R"({"logs":"1","address":"127.0.19.6"})") << "address=127.0.19.6";
        QTest::newRow("locked members win over the user's file and the command line")
            << QByteArray(R"({"logs":"1","address":"127.0.19.1","noClose":"1","locked":["address","noClose","bogus"]})")
            << QByteArray(R"({"address":"127.0.19.8","noClose":"0","noDomain":"1"})")
            << QStringList{"--server", "127.0.19.7", "--nodomain"} << "address=127.0.19.1 noClose=true noDomain=true"
            << QStringList{"The administrator locked address", "The administrator locked noClose",
                           R"("locked" in the administrator's settings file names no member that can be locked: "bogus")"}
            << QByteArray(R"({"noDomain":"1"})")
            << QByteArray(R"({"logs":"1","address":"127.0.19.4","locked":["address"]})")
            << "address=127.0.19.4 noClose=false noDomain=true";
    }

    void layers()
    {
        QFETCH(QByteArray, administrator);
        QFETCH(QByteArray, user);
        QFETCH(QStringList, arguments);
        QFETCH(QString, started);
        QFETCH(QStringList, logLines);
        QFETCH(QByteArray, saved);
        QFETCH(QByteArray, laterAdministrator);
        QFETCH(QString, later);

        QTemporaryDir home, site;
        const QString administratorFile = settingsFile(site.path());
        const QString userFile = settingsFile(home.path());
        writeFile(administratorFile, administrator);
        // The client's folder of a user who ran it before: the log goes there from the first run.
        QVERIFY(QDir().mkpath(home.path() + "/ostrel"));
        if (!user.isNull())
            writeFile(userFile, user);

        QString first;
        runOnce(home.path(), site.path(), arguments, first);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(startedWith(first, keysOf(started)), started);
        for (const QString &line : logLines)
            QVERIFY2(first.count(line) == 1, qPrintable(line + "\n" + first));
        if (saved.isNull())
            QVERIFY2(!QFile::exists(userFile), readFile(userFile).constData());
        else
            QCOMPARE(QJsonDocument(QJsonDocument::fromJson(readFile(userFile)).object()).toJson(QJsonDocument::Compact),
                     QJsonDocument(QJsonDocument::fromJson(saved).object()).toJson(QJsonDocument::Compact));
        QCOMPARE(readFile(administratorFile), administrator);

        writeFile(administratorFile, laterAdministrator);
        QVERIFY(QDir(home.path() + "/ostrel/logs").removeRecursively());
        QString second;
        runOnce(home.path(), site.path(), {}, second);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(startedWith(second, keysOf(later)), later);
    }
};

QTEST_GUILESS_MAIN(TestAdministratorLayers)
#include "tst_administratorlayers.moc"
