#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "config/logger.h"
#include "config/ostrelconfig.h"
#include "fakeexecutable.h"
#include "tlsfileserver.h"
#include "update/downloaddialog.h"
#include "update/updater.h"

namespace {

const QString ServerAddress = QStringLiteral("127.42.6.1");

QObject *downloadProgressBar()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *view = qobject_cast<QQuickView *>(window)) {
            if (QObject *bar = view->rootObject() ? view->rootObject()->findChild<QObject *>("downloadProgressBar") : nullptr)
                return bar;
        }
    }
    return nullptr;
}

bool downloadWindowVisible()
{
    QObject *bar = downloadProgressBar();
    auto *item = bar ? qobject_cast<QQuickItem *>(bar) : nullptr;
    return item && item->window() && item->window()->isVisible();
}

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir certificates;
    std::unique_ptr<TlsFileServer> server;
    OstrelConfig config;
    std::unique_ptr<Logger> logger;
    qint64 logMark = 0;
    std::unique_ptr<QTemporaryDir> folder;
    QProcess client;

    QString exePath() const { return folder->path() + "/ostrel"; }
    QString tmpPath() const { return folder->path() + "/ostrel_tmp"; }

    // Log lines written since the test began.
    QString newLog() const { return QString::fromUtf8(readFile(logger->filePath()).mid(logMark)); }

    void prepare(Updater &updater, const QString &trusted = "server.crt")
    {
        updater.setLogger(logger.get());
        updater.setTrustedCertificate(trusted.isEmpty() ? QString() : certificates.filePath(trusted));
        updater.setReplacedExecutable(exePath(), client.processId());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(certificates.isValid());
        QCOMPARE(QProcess::execute(OSTREL_SOURCE_DIR "/scripts/make-test-cert", {certificates.path(), ServerAddress}), 0);
        server = std::make_unique<TlsFileServer>(certificates.filePath("server.crt"), certificates.filePath("server.key"));
        QVERIFY(server->listenOn(ServerAddress));

        config.logs = "DEBUG";
        QVERIFY(QDir().mkpath(clientFolder()));
        QString error;
        logger = std::make_unique<Logger>(config, error);
        QCOMPARE(error, QString());
    }

    void init()
    {
        logMark = readFile(logger->filePath()).size();
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QString::fromUtf8("/ostrel клиент 'x'-XXXXXX"));
        QVERIFY(folder->isValid());
        QVERIFY(writeFile(exePath(), fakeExecutable("old"), true));
        // A stale download from an earlier attempt, longer than any body served here.
        QVERIFY(writeFile(tmpPath(), QByteArray(300000, 's')));
        client.start("sleep", {"60"});
        QVERIFY(client.waitForStarted());
    }

    void cleanup()
    {
        client.kill();
        client.waitForFinished();
        server->release();
    }

    void progressBar()
    {
        DownloadDialog dialog("qrc:/downloadDialog.qml");
        QObject *bar = dialog.findItem("downloadProgressBar");
        QVERIFY(bar);
        dialog.setProgress(0.25f);
        QCOMPARE(bar->property("value").toDouble(), 0.25);
        QCOMPARE(bar->property("indeterminate").toBool(), false);
        dialog.setIndeterminate();
        QCOMPARE(bar->property("indeterminate").toBool(), true);
    }

    void temporaryFileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "https://gw/files/ostrel.exe" << "ostrel.exe_tmp";
        QTest::newRow("query dropped") << "https://gw/get/ostrel.exe?v=4.9.2&x=/y" << "ostrel.exe_tmp";
        QTest::newRow("fragment dropped") << "https://gw/ostrel#../x" << "ostrel_tmp";
        QTest::newRow("encoded space decoded") << "https://gw/new%20ostrel" << "new ostrel_tmp";
        QTest::newRow("Cyrillic decoded") << "https://gw/%D0%BA%D0%BB%D0%B8%D0%B5%D0%BD%D1%82" << QString::fromUtf8("клиент_tmp");
        QTest::newRow("trailing slash") << "https://gw/files/" << "client_tmp";
        QTest::newRow("no path") << "https://gw" << "client_tmp";
        QTest::newRow("dot") << "https://gw/files/." << "client_tmp";
        QTest::newRow("dot dot") << "https://gw/files/.." << "client_tmp";
        QTest::newRow("encoded dot dot") << "https://gw/files/%2E%2E" << "client_tmp";
        QTest::newRow("encoded slash") << "https://gw/files/..%2F..%2Fbin%2Fsh" << "client_tmp";
        QTest::newRow("encoded backslash") << "https://gw/files/..%5Cclient" << "client_tmp";
        QTest::newRow("encoded nul") << "https://gw/files/ostrel%00.txt" << "client_tmp";
    }

    void temporaryFileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(Updater::temporaryFileName(QUrl(url, QUrl::TolerantMode), "client"), name);
    }

    void downloadsAndReplaces_data()
    {
        QTest::addColumn<bool>("sizeAnnounced");
        QTest::newRow("size announced") << true;
        QTest::newRow("no size announced") << false;
    }

    void downloadsAndReplaces()
    {
        QFETCH(bool, sizeAnnounced);
        const QByteArray body = fakeExecutable("new", 2000);
        TlsFileServer::Response response;
        response.body = body;
        response.announcedLength = sizeAnnounced ? body.size() : -1;
        response.holdAfter = body.size() / 2;
        server->setResponse(response);

        Updater updater;
        prepare(updater);
        QSignalSpy ready(&updater, &Updater::updateReady);
        QSignalSpy failed(&updater, &Updater::updateFailed);
        QVERIFY(updater.startDownload(server->urlFor("https", "/files/ostrel")));

        // Half way: the window shows, the body is on disk as it arrives.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(tmpPath()).size(), qint64(body.size() / 2), 10000);
        QVERIFY(downloadWindowVisible());
        QCOMPARE(ready.count() + failed.count(), 0);

        // Qt reports progress at most every 100 ms; the pause lets the rest of the body be reported.
        QTest::qWait(150);
        server->release();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
        QCOMPARE(failed.count(), 0);
        QVERIFY(!downloadWindowVisible());
        QCOMPARE(readFile(tmpPath()), body);
        QVERIFY(QFile::exists(folder->path() + "/updater.sh"));

        // Without an announced size the bytes are reported; at the end Qt reports the whole as known.
        const QString log = newLog();
        if (!sizeAnnounced)
            QVERIFY(log.contains(QRegularExpression(" - DBG - Downloaded: [0-9]+ bytes\n")));
        QVERIFY(log.contains(" - DBG - Downloaded: 100.00%\n"));
        QObject *bar = downloadProgressBar();
        QCOMPARE(bar->property("indeterminate").toBool(), false);
        QCOMPARE(bar->property("value").toDouble(), 1.0);
        QVERIFY(log.contains(" - INF - Start downloading process\n"));
        QVERIFY(log.contains(" - DBG - Temporary file: " + tmpPath() + "\n"));
        QVERIFY(log.contains(" - INF - File was downloaded successfully\n"));
        QVERIFY(log.contains(" - INF - Renamer was launched successfully\n"));

        // Once the client has gone, the script swaps the executable and starts it without arguments.
        client.kill();
        client.waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(readFile(folder->path() + "/ran"), QByteArray("new 0\n"), 10000);
        QCOMPARE(readFile(exePath()), body);
        QTRY_COMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList({"ostrel", "ran"}));
    }

    void refusesBadTransfers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announcedLength");
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<QString>("warning");

        const QByteArray body = fakeExecutable("new", 100);
        QTest::newRow("another certificate") << 200 << body << qint64(-2) << "other.crt" << " - WRN - SSL errors: ";
        QTest::newRow("no trusted certificate") << 200 << body << qint64(-2) << "" << " - WRN - SSL errors: ";
        QTest::newRow("connection closed short of the announced size")
            << 200 << body << qint64(body.size() + 5000) << "server.crt" << " - WRN - Connection closed\n";
        QTest::newRow("empty body") << 200 << QByteArray() << qint64(-2) << "server.crt"
                                    << " - WRN - The downloaded file is empty\n";
        QTest::newRow("empty body without size") << 200 << QByteArray() << qint64(-1) << "server.crt"
                                                 << " - WRN - The downloaded file is empty\n";
        QTest::newRow("not found") << 404 << QByteArray("no such file") << qint64(-2) << "server.crt"
                                   << " - INF - Downloading failed\n";
    }

    void refusesBadTransfers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, announcedLength);
        QFETCH(QString, trusted);
        QFETCH(QString, warning);
        TlsFileServer::Response response;
        response.status = status;
        response.body = body;
        response.announcedLength = announcedLength;
        server->setResponse(response);

        Updater updater;
        prepare(updater, trusted);
        QSignalSpy ready(&updater, &Updater::updateReady);
        QSignalSpy failed(&updater, &Updater::updateFailed);
        QVERIFY(updater.startDownload(server->urlFor("https", "/ostrel")));

        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QTest::qWait(300);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(ready.count(), 0);
        QVERIFY(newLog().contains(warning));
        QVERIFY(!downloadWindowVisible());
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList({"ostrel"}));
    }

    void refusesPlainHttp()
    {
        const int requests = server->requestCount;
        Updater updater;
        prepare(updater);
        QSignalSpy ready(&updater, &Updater::updateReady);
        QSignalSpy failed(&updater, &Updater::updateFailed);
        const QString url = server->urlFor("http", "/ostrel");

        QVERIFY(!updater.startDownload(url));
        QTest::qWait(300);
        QCOMPARE(ready.count() + failed.count(), 0);
        QCOMPARE(server->requestCount, requests);
        QVERIFY(newLog().contains(" - WRN - Update refused: only https addresses are downloaded: " + url + "\n"));
        QVERIFY(!downloadWindowVisible());
        // The stale file of an earlier attempt is not even touched.
        QCOMPARE(QFileInfo(tmpPath()).size(), qint64(300000));
    }

    void unwritableFolderStartsNothing()
    {
        Updater updater;
        prepare(updater);
        updater.setReplacedExecutable("/nonexistent-folder/ostrel", client.processId());
        QSignalSpy failed(&updater, &Updater::updateFailed);

        QVERIFY(!updater.startDownload(server->urlFor("https", "/ostrel")));
        QVERIFY(newLog().contains(" - DBG - Can't open file to save new version. Probably you don't have access "
                                  "to write at /nonexistent-folder/ostrel_tmp\n"));
        QVERIFY(!downloadWindowVisible());
        QTest::qWait(300);
        QCOMPARE(failed.count(), 0);
    }

    void scriptFailureRemovesDownload()
    {
        TlsFileServer::Response response;
        response.body = fakeExecutable("new");
        server->setResponse(response);
        // A folder in the script's place: the script cannot be written.
        QVERIFY(QDir(folder->path()).mkdir("updater.sh"));

        Updater updater;
        prepare(updater);
        QSignalSpy ready(&updater, &Updater::updateReady);
        QSignalSpy failed(&updater, &Updater::updateFailed);
        QVERIFY(updater.startDownload(server->urlFor("https", "/ostrel")));

        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QCOMPARE(ready.count(), 0);
        QVERIFY(newLog().contains(" - DBG - Error during makeUpdate:Can't create or open updater.sh\n"));
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList({"ostrel"}));
        QCOMPARE(readFile(exePath()), fakeExecutable("old"));
    }

    void destroyedMidDownloadLeavesNothing()
    {
        TlsFileServer::Response response;
        response.body = fakeExecutable("new", 1000);
        response.holdAfter = 1000;
        server->setResponse(response);

        auto updater = std::make_unique<Updater>();
        prepare(*updater);
        QSignalSpy ready(updater.get(), &Updater::updateReady);
        QSignalSpy failed(updater.get(), &Updater::updateFailed);
        QVERIFY(updater->startDownload(server->urlFor("https", "/ostrel")));
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(tmpPath()).size(), qint64(1000), 10000);

        updater.reset();
        QCOMPARE(ready.count() + failed.count(), 0);
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList({"ostrel"}));
    }
};

QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
