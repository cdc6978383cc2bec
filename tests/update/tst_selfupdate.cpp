#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <csignal>
#include <sys/inotify.h>

#include "executablefixtures.h"
#include "fakeexecutable.h"
#include "folderwatch.h"
#include "processes.h"
#include "tests/support/clientprocess.h"
#include "tests/support/gatewayprocess.h"
#include "tests/support/loopback.h"
#include "tlsfileserver.h"

// A failure inside a helper ends only the helper; this ends the test function too.
#define CHECKED(call) \
    do { \
        call; \
        if (QTest::currentTestFailed()) \
            return; \
    } while (false)

namespace {

// Where the gateway simulator and the file server listen, drawn once for the test program.
const QString &gatewayAddress()
{
    static const QString address = freeLoopbackAddress();
    return address;
}
const QString AuthByIp = QStringLiteral("{\"type\": \"authByIp\"}");
const QString RefusedEarlier = QStringLiteral(" - INF - Version 4.9.2.0 was refused earlier in this run; the update is skipped\n");

QString updateCheck(const QString &version)
{
    return "{\"platform\":\"LINUX\",\"type\":\"getUpdates\",\"version\":\"" + version + "\"}";
}

// The update reply that offers version from url, carrying sha256 when that is given.
QByteArray offer(const QString &url, const QByteArray &sha256 = QByteArray(), const QByteArray &version = "4.9.2.0")
{
    const QByteArray digest = sha256.isEmpty() ? QByteArray() : ", \"sha256\": " + sha256;
    return "{\"type\": \"getUpdates\", \"version\": \"" + version + "\", \"url\": \"" + url.toUtf8() + "\"" + digest
        + "}";
}

// A gateway that offers that update and accepts the address.
QByteArray offering(const QString &url, const QByteArray &sha256 = QByteArray(), const QByteArray &version = "4.9.2.0")
{
    return "{\"getUpdates\": " + offer(url, sha256, version) + ", \"authByIp\": {\"status\": true}}";
}

// The test's file server on the gateway's address, serving the next version and holding it after
// holdAfter bytes.
std::unique_ptr<TlsFileServer> heldNextVersion(qint64 holdAfter)
{
    auto files = std::make_unique<TlsFileServer>(GatewayProcess::certificateFolder() + "/server.crt",
                                                 GatewayProcess::certificateFolder() + "/server.key");
    TlsFileServer::Response response;
    response.body = readFile(OSTREL_NEXT_EXECUTABLE);
    response.holdAfter = holdAfter;
    files->setResponse(response);
    return files->listenOn(gatewayAddress()) ? std::move(files) : nullptr;
}

// Starts the file server process with a made-up body of 300 MiB (announcedLength -1: no length
// announced); returns its address, empty on failure.
QString startFileServer(QProcess &server, const QString &scheme, qint64 announcedLength)
{
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(FILE_SERVER, {scheme, gatewayAddress(), GatewayProcess::certificateFolder() + "/server.crt",
                               GatewayProcess::certificateFolder() + "/server.key", QString::number(300 << 20),
                               QString::number(announcedLength)});
    return server.waitForReadyRead(10000) ? QString::fromUtf8(server.readLine()).trimmed() : QString();
}

bool isDownload(const QJsonObject &line)
{
    return line.value("event") == "http";
}

// The simulator's line for the download of the served file; empty when there was none.
QJsonObject downloadLine(GatewayProcess &gateway)
{
    const QList<QJsonObject> &lines = gateway.lines();
    const auto found = std::find_if(lines.begin(), lines.end(), isDownload);
    return found == lines.end() ? QJsonObject() : *found;
}

// A client installed in a folder of its own (with a space, Cyrillic and quotes in its path), its
// settings pointing at the test's gateway.
class Installation
{
public:
    Installation()
        : folder(work.path() + QString::fromUtf8("/Program Files/Остр'ел \"x\""))
        , executable(folder + "/ostrel")
        , configHome(work.path() + "/config")
    {
    }

    // Whatever a failed check left running would hold the single-instance keys for the next test.
    ~Installation()
    {
        signalProcessesOf(folder + "/updater.sh", SIGKILL);
        signalProcessesOf(executable, SIGKILL);
    }

    bool install(const QString &program = OSTREL_EXECUTABLE)
    {
        return QDir().mkpath(folder) && writeFile(executable, readFile(program), true)
            && writeSettings(configHome, gatewaySettings(gatewayAddress()));
    }

    // variables: "NAME=value" entries added to the test's environment.
    void start(QProcess &client, const QStringList &variables = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &variable : variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        environment.insert("XDG_CONFIG_HOME", configHome);
        // The tests run as root, which otherwise never replaces the client.
        environment.insert("OSTREL_TEST_SELF_UPDATE_AS_ROOT", "1");
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(executable, {"--nomonitor"});
    }

    // The log files, oldest first (they are named by the time of the start).
    QStringList logFiles() const { return QDir(configHome + "/ostrel/logs").entryList({"*.txt"}, QDir::Files, QDir::Name); }
    QString log(const QString &file) const { return QString::fromUtf8(readFile(configHome + "/ostrel/logs/" + file)); }
    QString newestLog() const { return logFiles().isEmpty() ? QString() : log(logFiles().last()); }
    // Every log in order of time. Starts within one second share a file, so a run's lines are
    // what this text gained while it ran, not a file of their own.
    QString allLogs() const
    {
        QString text;
        for (const QString &file : logFiles())
            text += log(file);
        return text;
    }

    QStringList files() const { return QDir(folder).entryList(QDir::Files); }

    QTemporaryDir work;
    const QString folder;
    const QString executable;
    const QString configHome;
};

} // namespace

// The installed client downloads the version the gateway announces, exits, and is replaced by it;
// what it must not install, and what a kill at the wrong moment leaves behind.
class TestSelfUpdate : public QObject
{
    Q_OBJECT

private:
    // The old client has exited (or was killed) with the update prepared: the script swaps the
    // executable and starts it, and the new version connects and logs in.
    void expectNewVersionRunning(GatewayProcess &gateway, const Installation &installation)
    {
        QCOMPARE(gateway.nextFrame("getUpdates", 20000).value("frame").toString(), updateCheck("4.9.2.0"));
        QCOMPARE(gateway.nextFrame("authByIp").value("frame").toString(), QString("{\"type\": \"authByIp\"}"));
        QCOMPARE(readFile(installation.executable), readFile(OSTREL_NEXT_EXECUTABLE));
        QTRY_COMPARE_WITH_TIMEOUT(installation.files(), QStringList{"ostrel"}, 5000);
        QVERIFY2(installation.newestLog().contains(" - INF - " + installation.executable + "\n"), "started with no arguments");
        QTRY_VERIFY_WITH_TIMEOUT(installation.newestLog().contains("Success auth by IP-address"), 10000);
    }

    // The old client, started again, checks for updates, installs the announced one and exits.
    void expectUpdateCompletes(GatewayProcess &gateway, const Installation &installation)
    {
        const int earlierLog = installation.allLogs().size();
        QProcess old;
        installation.start(old);
        QVERIFY(old.waitForStarted());
        QCOMPARE(gateway.nextFrame("getUpdates", 15000).value("frame").toString(), updateCheck("4.9.1.0"));
        // Not waitForFinished: a file server in this process must go on answering meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(old.state(), QProcess::NotRunning, 30000);
        QCOMPARE(old.exitCode(), 0);
        const QString oldLog = installation.allLogs().mid(earlierLog);
        QVERIFY(oldLog.contains(" - INF - The new version runs here and reports 4.9.2.0\n"));
        QVERIFY(oldLog.contains("Settings has been saved to "));
        CHECKED(expectNewVersionRunning(gateway, installation));
    }

private Q_SLOTS:
    // The update's trial run depends on it: the version, at once, and nothing else touched.
    void versionOptionTouchesNothing()
    {
        QTemporaryDir sandbox;
        const QStringList folders{"home", "config", "run", "tmp"};
        for (const QString &name : folders)
            QVERIFY(QDir(sandbox.path()).mkdir(name));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", sandbox.filePath("home"));
        environment.insert("XDG_CONFIG_HOME", sandbox.filePath("config"));
        environment.insert("XDG_RUNTIME_DIR", sandbox.filePath("run"));
        environment.insert("TMPDIR", sandbox.filePath("tmp"));

        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(OSTREL_EXECUTABLE, {"--noauto", "--version"});
        QVERIFY(client.waitForFinished(5000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(client.readAllStandardOutput(), QByteArray("4.9.1.0\n"));
        QCOMPARE(client.readAllStandardError(), QByteArray());
        // No settings, no log, no single-instance keys (their files live in the temporary folder).
        for (const QString &name : folders)
            QCOMPARE(QDir(sandbox.filePath(name)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
    }

    void clientReplacesItself_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("sha256");
        QTest::newRow("https") << "https://" + gatewayAddress() + ":4888/ostrel" << QByteArray();
        // The simulator announces the served file's digest; with it plain http is accepted.
        QTest::newRow("plain http with the digest") << "http://" + gatewayAddress() + ":4888/ostrel" << QByteArray("true");
    }

    void clientReplacesItself()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, sha256);
        Installation installation;
        QVERIFY(installation.install());
        GatewayProcess gateway;
        QCOMPARE(gateway.start(gatewayAddress(), offering(url, sha256), {"--serve-file", OSTREL_NEXT_EXECUTABLE}), QString());

        CHECKED(expectUpdateCompletes(gateway, installation));
        QCOMPARE(downloadLine(gateway).value("scheme").toString(), QUrl(url).scheme());

        // Ended by the session, the new client logs out first.
        QCOMPARE(signalProcessesOf(installation.executable, SIGTERM), 1);
        QCOMPARE(gateway.nextFrame("logout", 10000).value("frame").toString(), QString("{\"type\": \"logout\"}"));
    }

    // Offers that must not be installed: refused with a warning, and the session goes on.
    void refusesOffers_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("sha256");
        QTest::addColumn<bool>("windowsBuild");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<QString>("warning");
        QTest::newRow("the gateway's Windows build") << "https://" + gatewayAddress() + ":4888/ostrel.exe" << QByteArray() << true << true
                                                     << "New version refused: The downloaded file holds a Windows program "
                                                        "for x86-64; this client is an ELF 64-bit little-endian program "
                                                        "for x86-64";
        QTest::newRow("another digest") << "https://" + gatewayAddress() + ":4888/ostrel" << "\"" + QByteArray(64, '0') + "\"" << false
                                        << true << "New version refused: The downloaded file's SHA-256 is ";
        QTest::newRow("plain http without the digest")
            << "http://" + gatewayAddress() + ":4888/ostrel" << QByteArray() << false << false
            << "Update refused: a plain http download can't be trusted without its digest; serve the update over "
               "HTTPS or send its sha256: http://" + gatewayAddress() + ":4888/ostrel";
    }

    void refusesOffers()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, sha256);
        QFETCH(bool, windowsBuild);
        QFETCH(bool, downloaded);
        QFETCH(QString, warning);
        Installation installation;
        QVERIFY(installation.install());
        QString served = OSTREL_NEXT_EXECUTABLE;
        if (windowsBuild) {
            served = installation.work.filePath("ostrel.exe");
            QVERIFY(writeFile(served, windowsProgram(0x8664)));
        }
        GatewayProcess gateway;
        QCOMPARE(gateway.start(gatewayAddress(), offering(url, sha256), {"--serve-file", served}), QString());

        QProcess client;
        installation.start(client);
        QVERIFY(client.waitForStarted());
        QCOMPARE(gateway.nextFrame("getUpdates", 15000).value("frame").toString(), updateCheck("4.9.1.0"));
        QCOMPARE(gateway.nextFrame("authByIp", 20000).value("frame").toString(), AuthByIp);
        QCOMPARE(!downloadLine(gateway).isEmpty(), downloaded);
        QVERIFY2(installation.newestLog().contains(" - WRN - " + warning), qPrintable(installation.newestLog()));
        QCOMPARE(client.state(), QProcess::Running);
        QCOMPARE(installation.files(), QStringList{"ostrel"});
        QCOMPARE(readFile(installation.executable), readFile(OSTREL_EXECUTABLE));

        // Offered again in the same run, the refused version is neither fetched nor tried again.
        QVERIFY(gateway.command({{"send", QString::fromUtf8(offer(url, sha256))}}));
        QTRY_VERIFY_WITH_TIMEOUT(installation.newestLog().contains(RefusedEarlier), 10000);
        QTest::qWait(500);
        QCOMPARE(std::count_if(gateway.lines().begin(), gateway.lines().end(), isDownload), downloaded ? 1 : 0);
        client.terminate();
        QVERIFY(client.waitForFinished(10000));
    }

    // Killed half way through the download: the partial file is never installed, and the next start
    // removes it, whatever the URL's name, then downloads again and updates.
    void killedDuringDownload_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("URL named like the executable") << "/ostrel";
        QTest::newRow("URL named after the version") << "/ostrel-4.9.9";
    }

    void killedDuringDownload()
    {
        QFETCH(QString, path);
        Installation installation;
        QVERIFY(installation.install());
        const std::unique_ptr<TlsFileServer> files = heldNextVersion(1 << 20);
        QVERIFY(files);
        GatewayProcess gateway;
        QCOMPARE(gateway.start(gatewayAddress(), offering(files->urlFor("https", path))), QString());
        FolderWatch watch(installation.folder);
        QVERIFY(watch.isValid());

        QProcess old;
        installation.start(old);
        QVERIFY(old.waitForStarted());
        QCOMPARE(gateway.nextFrame("getUpdates", 15000).value("frame").toString(), updateCheck("4.9.1.0"));
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(installation.folder + "/ostrel_tmp").size(), qint64(1 << 20), 20000);
        old.kill();
        QVERIFY(old.waitForFinished(5000));
        QCOMPARE(old.exitStatus(), QProcess::CrashExit);
        QCOMPARE(readFile(installation.executable), readFile(OSTREL_EXECUTABLE));

        // The next start removes the partial download, and only that, before it does anything else.
        QVERIFY(writeFile(installation.folder + "/ostrel_tmp.backup", "mine"));
        QVERIFY(gateway.command({{"scenario", QJsonObject{{"authByIp", QJsonObject{{"status", true}}}}}}));
        QProcess next;
        installation.start(next);
        QVERIFY(next.waitForStarted());
        QCOMPARE(gateway.nextFrame("authByIp", 20000).value("frame").toString(), AuthByIp);
        QCOMPARE(installation.files(), QStringList({"ostrel", "ostrel_tmp.backup"}));
        next.terminate();
        QVERIFY(next.waitForFinished(10000));
        QVERIFY(QFile::remove(installation.folder + "/ostrel_tmp.backup"));
        const QJsonObject offered = QJsonDocument::fromJson(offering(files->urlFor("https", path))).object();
        QVERIFY(gateway.command({{"scenario", offered}}));

        TlsFileServer::Response whole;
        whole.body = readFile(OSTREL_NEXT_EXECUTABLE);
        files->setResponse(whole);
        CHECKED(expectUpdateCompletes(gateway, installation));
        QVERIFY(!watch.wasRemoved("ostrel"));
        QCOMPARE(signalProcessesOf(installation.executable, SIGTERM), 1);
    }

    // Killed once the replacement is prepared: the installed executable is the old or the new one,
    // never missing, and the client that starts next works and ends up as the new version.
    void killedOnceReplacementPrepared_data()
    {
        QTest::addColumn<uint>("stopOn");
        QTest::addColumn<bool>("scriptKilledToo");
        // The script has just appeared (linked in whole, or moved over an older one); the client is
        // stopped before or while it starts the script, and then everything dies, as in a power cut.
        QTest::newRow("script written, nothing runs any more") << uint(IN_CREATE | IN_MOVED_TO) << true;
        // The shell has opened the script, which waits for the client to go.
        QTest::newRow("script waiting for the client") << uint(IN_OPEN) << false;
    }

    void killedOnceReplacementPrepared()
    {
        QFETCH(uint, stopOn);
        QFETCH(bool, scriptKilledToo);
        Installation installation;
        QVERIFY(installation.install());
        GatewayProcess gateway;
        QCOMPARE(gateway.start(gatewayAddress(), offering("https://" + gatewayAddress() + ":4888/ostrel"),
                               {"--serve-file", OSTREL_NEXT_EXECUTABLE}),
                 QString());
        FolderWatch watch(installation.folder);
        QVERIFY(watch.isValid());
        const QString script = installation.folder + "/updater.sh";

        QProcess old;
        installation.start(old);
        QVERIFY(old.waitForStarted());
        watch.stopProcessOn("updater.sh", stopOn, pid_t(old.processId()));
        QCOMPARE(gateway.nextFrame("getUpdates", 15000).value("frame").toString(), updateCheck("4.9.1.0"));
        QTRY_VERIFY_WITH_TIMEOUT(watch.stopped(), 30000);
        if (scriptKilledToo) {
            QTest::qWait(500); // a script being started meanwhile is running by now
            qInfo("scripts already started, killed too: %d", signalProcessesOf(script, SIGKILL));
        }
        old.kill();
        QVERIFY(old.waitForFinished(5000));
        QCOMPARE(old.exitStatus(), QProcess::CrashExit);

        if (scriptKilledToo) {
            QTest::qWait(1500); // longer than the script's wait between two looks at the client
            QCOMPARE(readFile(installation.executable), readFile(OSTREL_EXECUTABLE));
            QCOMPARE(installation.files(), QStringList({"ostrel", "ostrel_tmp", "updater.sh"}));
            CHECKED(expectUpdateCompletes(gateway, installation));
        } else {
            CHECKED(expectNewVersionRunning(gateway, installation));
        }
        QVERIFY(!watch.wasRemoved("ostrel"));
        QCOMPARE(signalProcessesOf(installation.executable, SIGTERM), 1);
    }

    // A download that stops sending holds the login only until the idle limit, also for the
    // connections made meanwhile, and the version is not fetched again in this run.
    void stalledDownloadLetsTheSessionGoOn()
    {
        Installation installation;
        QVERIFY(installation.install());
        const std::unique_ptr<TlsFileServer> files = heldNextVersion(1 << 16);
        QVERIFY(files);
        GatewayProcess gateway;
        QCOMPARE(gateway.start(gatewayAddress(), offering(files->urlFor("https", "/ostrel"))), QString());

        QProcess client;
        installation.start(client, {"OSTREL_TEST_TIMEOUT_MS=3000", "OSTREL_TEST_INTERVAL_MS=300"});
        QVERIFY(client.waitForStarted());
        QCOMPARE(gateway.nextFrame("getUpdates", 15000).value("frame").toString(), updateCheck("4.9.1.0"));
        QTRY_COMPARE_WITH_TIMEOUT(files->requestCount, 1, 10000);
        QVERIFY(gateway.command({{"drop", true}}));
        QVERIFY(!gateway.nextFrame("getUpdates", 10000).isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(installation.newestLog().contains("A download is already running"), qPrintable(installation.newestLog()), 5000);

        QCOMPARE(gateway.nextFrame("authByIp", 15000).value("frame").toString(), AuthByIp);
        QVERIFY(installation.newestLog().contains(" - WRN - The download stalled: no data for 3 s\n"));
        QCOMPARE(installation.files(), QStringList{"ostrel"});

        QVERIFY(gateway.command({{"drop", true}}));
        QVERIFY(!gateway.nextFrame("getUpdates", 10000).isEmpty());
        QCOMPARE(gateway.nextFrame("authByIp", 10000).value("frame").toString(), AuthByIp);
        QVERIFY(installation.newestLog().contains(RefusedEarlier));
        QCOMPARE(files->requestCount, 1);
        client.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 10000);
    }

    // A body too large for a client, sent as fast as the client takes it, is refused from its
    // announced length or cut off once that much has come: nothing stays on disk, the session
    // logs in, and the memory does not grow with the body.
    void refusesOversizedDownloads()
    {
        Installation installation;
        QVERIFY(installation.install());
        QProcess announcing;
        const QString announcingUrl = startFileServer(announcing, "https", qint64(3) << 30);
        QVERIFY(!announcingUrl.isEmpty());
        // Plain http (with a digest) outruns the client's writing most.
        QProcess streaming;
        const QString streamingUrl = startFileServer(streaming, "http", -1);
        QVERIFY(!streamingUrl.isEmpty());
        GatewayProcess gateway;
        QCOMPARE(gateway.start(gatewayAddress(), offering(announcingUrl + "/ostrel")), QString());

        QProcess client;
        installation.start(client, {"OSTREL_TEST_INTERVAL_MS=300"});
        QVERIFY(client.waitForStarted());
        QCOMPARE(gateway.nextFrame("getUpdates", 15000).value("frame").toString(), updateCheck("4.9.1.0"));
        const int peakAtStart = peakMemoryKiB(client.processId());
        QCOMPARE(gateway.nextFrame("authByIp", 30000).value("frame").toString(), AuthByIp);
        const QString cap = "268435456 bytes, the most an update may be\n";
        QVERIFY(installation.newestLog().contains(" - WRN - The server announced 3221225472 bytes, more than " + cap));
        QCOMPARE(installation.files(), QStringList{"ostrel"});
        const int peakAfterAnnounced = peakMemoryKiB(client.processId());

        // On the next connection, another version without a length: the progress window is
        // made by now, so what the peak gains is what the body costs.
        const QByteArray digest = "\"" + QByteArray(64, '0') + "\"";
        const QJsonObject next = QJsonDocument::fromJson(offering(streamingUrl + "/ostrel", digest, "4.9.3.0")).object();
        QVERIFY(gateway.command({{"scenario", next}}));
        QVERIFY(gateway.command({{"drop", true}}));
        QVERIFY(!gateway.nextFrame("getUpdates", 10000).isEmpty());
        QCOMPARE(gateway.nextFrame("authByIp", 60000).value("frame").toString(), AuthByIp);
        QVERIFY(installation.newestLog().contains(" - WRN - The download grew past " + cap));
        QCOMPARE(installation.files(), QStringList{"ostrel"});
        const int peakAfterStreamed = peakMemoryKiB(client.processId());
        qInfo("peak memory: %d KiB at start, %d KiB after the announced body, %d KiB after the streamed one",
              peakAtStart, peakAfterAnnounced, peakAfterStreamed);
        QVERIFY(peakAtStart > 0);
        QVERIFY2(peakAfterStreamed - peakAfterAnnounced < 32 * 1024, "the streamed body raised the peak memory");

        client.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 10000);
        for (QProcess *server : {&announcing, &streaming}) {
            server->kill();
            server->waitForFinished();
        }
    }
};

QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "tst_selfupdate.moc"
