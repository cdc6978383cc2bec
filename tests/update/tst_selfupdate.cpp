#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "fakeexecutable.h"
#include "tests/net/gatewayprocess.h"

namespace {

// Ends every process running the executable at this path (the client the update started).
int terminateProcessesOf(const QString &executable)
{
    const QString target = QFileInfo(executable).canonicalFilePath();
    int count = 0;
    QDirIterator processes("/proc", {"[0-9]*"}, QDir::Dirs);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        if (QFileInfo(folder + "/exe").canonicalFilePath() == target)
            count += ::kill(folder.section('/', -1).toInt(), SIGTERM) == 0;
    }
    return count;
}

QString newestLog(const QString &configHome)
{
    const QDir logs(configHome + "/ostrel/logs");
    const QStringList files = logs.entryList({"*.txt"}, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : QString::fromUtf8(readFile(logs.filePath(files.last())));
}

} // namespace

// The installed client downloads the version the gateway announces, exits, and is replaced by it.
class TestSelfUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clientReplacesItself()
    {
        QTemporaryDir work;
        const QString folder = work.path() + "/Program Files/Остр'ел \"x\"";
        const QString executable = folder + "/ostrel";
        const QString configHome = work.path() + "/config";
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(configHome + "/ostrel"));
        QVERIFY(writeFile(executable, readFile(OSTREL_EXECUTABLE), true));

        GatewayProcess gateway;
        const QByteArray scenario = "{\"getUpdates\": {\"version\": \"4.9.2.0\", \"url\": \"https://127.0.8.1:4888/ostrel\"},"
                                    " \"authByIp\": {\"status\": true}}";
        QCOMPARE(gateway.start("127.0.8.1", scenario, {"--serve-file", OSTREL_NEXT_EXECUTABLE}), QString());
        const QJsonObject settings{{"address", "127.0.8.1"}, {"logs", "1"},
                                   {"trustedCertificate", GatewayProcess::trustedCertificate()}};
        QVERIFY(writeFile(configHome + "/ostrel/ostrel.json", QJsonDocument(settings).toJson()));

        QProcess old;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", configHome);
        old.setProcessEnvironment(environment);
        old.setProcessChannelMode(QProcess::ForwardedChannels);
        old.start(executable, {"--nomonitor"});
        QVERIFY(old.waitForStarted());

        QCOMPARE(gateway.nextFrame("getUpdates", 15000).value("frame").toString(),
                 QString("{\"platform\":\"WINDOWS\",\"type\":\"getUpdates\",\"version\":\"4.9.1.0\"}"));
        QCOMPARE(gateway.nextEvent("http", 15000).value("status").toInt(), 200);
        QVERIFY(old.waitForFinished(15000));
        QCOMPARE(old.exitCode(), 0);
        QVERIFY(newestLog(configHome).contains("Settings has been saved to "));

        // The script swaps the executable and starts it; the new version connects and logs in.
        QCOMPARE(gateway.nextFrame("getUpdates", 20000).value("frame").toString(),
                 QString("{\"platform\":\"WINDOWS\",\"type\":\"getUpdates\",\"version\":\"4.9.2.0\"}"));
        QCOMPARE(gateway.nextFrame("authByIp").value("frame").toString(), QString("{\"type\": \"authByIp\"}"));
        QCOMPARE(readFile(executable), readFile(OSTREL_NEXT_EXECUTABLE));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files), QStringList{"ostrel"}, 5000);
        QVERIFY2(newestLog(configHome).contains(" - INF - " + executable + "\n"), "started with no arguments");

        // Ended by the session, the new client logs out first.
        QTRY_VERIFY_WITH_TIMEOUT(newestLog(configHome).contains("Success auth by IP-address"), 10000);
        QCOMPARE(terminateProcessesOf(executable), 1);
        QCOMPARE(gateway.nextFrame("logout", 10000).value("frame").toString(), QString("{\"type\": \"logout\"}"));
    }
};

QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "tst_selfupdate.moc"
