/*
 * Runs Updater through real downloads from a local TLS server and checks the signals, the log, the
 * download window and the files left in a scratch folder. Before each row, init() makes a new
 * folder with an old executable and a stale download, starts a process playing the running client
 * and marks the end of the log. A test then describes the server's reply, connects an Updater to
 * these through prepare(), calls startDownload() and waits for updateReady or updateFailed. Log
 * checks read what was written after the mark, since one logger and one server last for the whole
 * run. The private mount namespace has to be set up in main() before the application object
 * exists.
 */
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonValue>
#include <QProcess>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sched.h>
#include <sys/mount.h>

#include "config/logger.h"
#include "config/ostrelconfig.h"
#include "executablefixtures.h"
#include "fakeexecutable.h"
#include "processes.h"
#include "tlsfileserver.h"
#include "update/downloaddialog.h"
#include "update/updater.h"

namespace {

const QString ServerAddress = QStringLiteral("127.42.6.1");

// Searches the top-level windows for a Quick view whose scene holds the bar and returns the first
// match, or null if there is none. Hidden windows are listed too, so a test can still read the
// bar's last state after the window has gone from the screen.
QObject *downloadProgressBar()
{
    // A view has no root object until its scene has loaded, hence the null check before the
    // search.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *view = qobject_cast<QQuickView *>(window)) {
            if (QObject *bar = view->rootObject() ? view->rootObject()->findChild<QObject *>("downloadProgressBar") : nullptr)
                return bar;
        }
    }
    return nullptr;
}

// False covers three cases alike: no bar exists, the bar is in no window, or its window is hidden.
// A test expecting false therefore passes whether the window was closed or was never opened.
bool downloadWindowVisible()
{
    QObject *bar = downloadProgressBar();
    auto *item = bar ? qobject_cast<QQuickItem *>(bar) : nullptr;
    return item && item->window() && item->window()->isVisible();
}

// What the dialog's scene shows now (the offscreen platform cannot grab whole windows).
QImage shownFrame(QQuickItem *bar)
{
    // The grab runs asynchronously and needs the event loop. A null result means that it could not
    // even start.
    const QSharedPointer<QQuickItemGrabResult> grab = bar->window()->contentItem()->grabToImage();
    if (!grab)
        return QImage();
    QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
    // After 5 seconds without the signal the result is a null image. progressColumns() finds no
    // columns in one, so a failed grab shows up as a failed check in the tests that count columns.
    return ready.wait(5000) ? grab->image() : QImage();
}

// The columns of the bar's middle row (y 35 of the 40-pixel scene) painted in the progress colour.
QVector<int> progressColumns(const QImage &frame)
{
    QVector<int> columns;
    // Scaling by the frame's height keeps the row in the same place if the grab has more pixels
    // than the scene: a 40-pixel frame gives row 35, an 80-pixel frame row 70.
    const int y = frame.height() * 35 / 40;
    for (int x = 0; x < frame.width(); ++x) {
        if (frame.pixelColor(x, y) == QColor("#55aaff"))
            columns << x;
    }
    return columns;
}

QString sha256Of(const QByteArray &bytes)
{
    // toHex() writes 64 lower-case digits, the form the expected log lines quote. The row with the
    // digest in capitals has to convert it explicitly.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The version that the test client reports on --version, so offers made with it pass the version
// check.
const QString NewVersion = QStringLiteral("4.9.2.0");

// A mount namespace of this process's own, where a test may put a small disk under its folder.
// Called before Qt starts any thread; returns why not, empty on success.
QString enterPrivateMounts()
{
    // unshare() acts on the calling thread, and threads and processes started later inherit the
    // new namespace. Marking every mount private, from the root down, stops a disk mounted by a
    // test from spreading to the rest of the system. Both calls need privileges, so failure is an
    // ordinary outcome that the caller turns into a skipped test.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("no mount namespace of its own: ") + QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

// A small in-memory disk mounted over a folder for as long as it lives.
class SmallDisk
{
public:
    // Mounting can fail, and the constructor reports that through the mounted field alone, so a
    // test must check it before relying on the size limit. The folder must exist already, and
    // whatever it holds is hidden, not deleted, while the disk is mounted.
    SmallDisk(const QString &folder, int mebibytes)
        : path(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(mebibytes) + "m";
        mounted = ::mount("ostrel-test", path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        // MNT_DETACH takes the mount out of the tree at once even if some file on it is still
        // open; a plain unmount would fail as busy and leave the folder impossible to remove.
        if (mounted)
            ::umount2(path.constData(), MNT_DETACH);
    }
    bool mounted = false;

private:
    QByteArray path;
};

} // namespace

// Qt Test runs initTestCase() once, then init(), one row and cleanup() in turn for each row. A
// slot ending in _data fills the table for the slot of the same name, and QFETCH reads the current
// row by column name.
class TestUpdater : public QObject
{
    Q_OBJECT

public:
    explicit TestUpdater(const QString &mountsError)
        : mountsError(mountsError)
    {
    }

private:
    // Empty when the process has its own mounts; otherwise the reason, which becomes the message
    // of the skipped disk test.
    const QString mountsError;
    QTemporaryDir certificates;
    std::unique_ptr<TlsFileServer> server;
    OstrelConfig config;
    std::unique_ptr<Logger> logger;
    // Size of the log in bytes when the current row began. newLog() cuts the raw bytes there
    // before decoding them, because an offset in bytes would not fit text with non-ASCII folder
    // names.
    qint64 logMark = 0;
    // Replaced in init(), which deletes the previous row's folder together with its contents.
    std::unique_ptr<QTemporaryDir> folder;
    // A sleeping process in the role of the client being updated. Its process id goes to the
    // Updater, and the swap of the executable has to wait until it is gone.
    QProcess client;

    QString exePath() const { return folder->path() + "/ostrel"; }
    QString tmpPath() const { return folder->path() + "/ostrel_tmp"; }

    // Log lines written since the test began.
    QString newLog() const { return QString::fromUtf8(readFile(logger->filePath()).mid(logMark)); }

    // Must run before startDownload() and after init(), which starts the client whose process id
    // is passed on. An empty name for the certificate leaves the Updater without one to trust;
    // other names are looked up in the generated folder.
    void prepare(Updater &updater, const QString &trusted = "server.crt")
    {
        updater.setLogger(logger.get());
        updater.setTrustedCertificate(trusted.isEmpty() ? QString() : certificates.filePath(trusted));
        updater.setReplacedExecutable(exePath(), client.processId());
    }

    // Downloads response and expects it to fail once, leaving nothing behind.
    void expectFailedDownload(const TlsFileServer::Response &response, const QString &trusted = "server.crt")
    {
        server->setResponse(response);
        // The Updater lives for this call alone, so a caller can check nothing but the log and the
        // files afterwards. A failed check in here returns from this helper, not from the calling
        // test, which goes on to its own log check.
        Updater updater;
        prepare(updater, trusted);
        QSignalSpy ready(&updater, &Updater::updateReady);
        QSignalSpy failed(&updater, &Updater::updateFailed);
        QVERIFY(updater.startDownload(server->urlFor("https", "/ostrel"), NewVersion));

        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        // Time for a second failure or a late success to arrive. Without the wait, the exact
        // counts below would prove nothing about later signals.
        QTest::qWait(300);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(ready.count(), 0);
        QVERIFY(!downloadWindowVisible());
        // The list must hold the executable and nothing else, so this also shows that the stale
        // download written by init() is gone.
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList({"ostrel"}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(certificates.isValid());
        // The script makes the certificates for the address the server listens on. execute() waits
        // for it and returns a negative number if it cannot start or crashes, so comparing with 0
        // catches those cases as well as an error exit.
        QCOMPARE(QProcess::execute(OSTREL_SOURCE_DIR "/scripts/make-test-cert", {certificates.path(), ServerAddress}), 0);
        server = std::make_unique<TlsFileServer>(certificates.filePath("server.crt"), certificates.filePath("server.key"));
        QVERIFY(server->listenOn(ServerAddress));

        // The level is set before the logger is built from the configuration, as many tests look
        // for DBG lines.
        config.logs = "DEBUG";
        QVERIFY(QDir().mkpath(clientFolder()));
        QString error;
        logger = std::make_unique<Logger>(config, error);
        QCOMPARE(error, QString());
    }

    void init()
    {
        // givesUpStalledTransfers() sets these variables and does not clear them. Clearing them
        // here rather than there works even when that test stops at a failed check, and gives
        // other rows the ordinary limits.
        qunsetenv("OSTREL_TEST_TIMEOUT_MS");
        qunsetenv("OSTREL_TEST_DEADLINE_MS");
        logMark = readFile(logger->filePath()).size();
        // The name has a space, Cyrillic letters and single quotes on purpose: the paths end up in
        // a shell script and in log lines, and wrong quoting or encoding would break the swap.
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QString::fromUtf8("/ostrel клиент 'x'-XXXXXX"));
        QVERIFY(folder->isValid());
        QVERIFY(writeFile(exePath(), fakeExecutable("old"), true));
        // A stale download from an earlier attempt, longer than any body served here.
        QVERIFY(writeFile(tmpPath(), QByteArray(300000, 's')));
        // Runs out after a minute by itself; cleanup() normally ends it much earlier.
        client.start("sleep", {"60"});
        QVERIFY(client.waitForStarted());
    }

    // Runs after failed and skipped rows too. It therefore releases a reply that a test left on
    // hold and switches encryption back on after a plain http row, or the next row would start
    // with a server in the wrong state.
    void cleanup()
    {
        client.kill();
        client.waitForFinished();
        server->release();
        server->setEncrypted(true);
    }

    // What the window shows: a known share as a still bar filled that far, an unknown one as motion.
    void progressBarShowsWhatItKnows()
    {
        DownloadDialog dialog("qrc:/downloadDialog.qml");
        auto *bar = qobject_cast<QQuickItem *>(dialog.findItem("downloadProgressBar"));
        QVERIFY(bar);
        dialog.show();
        // A scene can be grabbed only while its window is shown, so the test waits for that before
        // the first shownFrame().
        QVERIFY(QTest::qWaitForWindowExposed(bar->window()));

        dialog.setProgress(0.25f);
        // 0.25 is exact in both float and double, so an exact comparison holds.
        QCOMPARE(bar->property("value").toDouble(), 0.25);
        QCOMPARE(bar->property("indeterminate").toBool(), false);
        const QImage known = shownFrame(bar);
        const QVector<int> filled = progressColumns(known);
        // The bar is about 390 columns wide when full, so a quarter is about 97.5; the range
        // leaves room for rounding at the edges. The check also makes sure that the list is not
        // empty before first() is called.
        QVERIFY2(filled.size() >= 96 && filled.size() <= 99, qPrintable(QString::number(filled.size())));
        QCOMPARE(filled.first(), 5);
        QTest::qWait(300);
        // The same picture 300 ms later shows that a known share is drawn without any animation.
        QCOMPARE(shownFrame(bar), known);

        dialog.setIndeterminate();
        QCOMPARE(bar->property("indeterminate").toBool(), true);
        // Left edges of the moving part, one from each frame. A set drops repeats, so its size
        // tells how many different positions were seen; 4 out of 8 allows for some frames catching
        // the same place.
        QSet<int> starts;
        for (int frame = 0; frame < 8; ++frame) {
            QTest::qWait(100);
            const QVector<int> shown = progressColumns(shownFrame(bar));
            QVERIFY2(!shown.isEmpty(), "the moving part is drawn in the progress colour");
            starts.insert(shown.first());
        }
        QVERIFY2(starts.size() >= 4, qPrintable(QString::number(starts.size()) + " distinct positions in 8 frames"));

        // A known share after all stops the motion again.
        dialog.setProgress(0.5f);
        const QImage half = shownFrame(bar);
        // Half of the 390 columns, give or take two.
        QVERIFY(qAbs(progressColumns(half).size() - 195) <= 2);
        QTest::qWait(300);
        QCOMPARE(shownFrame(bar), half);
    }

    void downloadsAndReplaces_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("sizeAnnounced");
        QTest::addColumn<QJsonValue>("sha256");
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<bool>("linkPlanted"); // at the download's name, leading to another's file
        QTest::addColumn<QString>("path");

        const QString digest = sha256Of(readFile(FAKE_CLIENT));
        // Undefined is what a missing JSON field reads as. The row without an announced size
        // passes Null instead, and over https both count as no digest given.
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("size announced") << "https" << true << none << FAKE_CLIENT << 0 << false << "/files/ostrel";
        QTest::newRow("no size announced") << "https" << false << QJsonValue(QJsonValue::Null) << FAKE_CLIENT << 0 << false << "/files/ostrel";
        QTest::newRow("https with the digest in capitals") << "https" << true << QJsonValue(digest.toUpper()) << FAKE_CLIENT << 0 << false << "/files/ostrel";
        // Plain http is accepted here because the digest vouches for the content;
        // refusesUnverifiableOffers() covers http without one.
        QTest::newRow("plain http with the digest") << "http" << true << QJsonValue(digest) << FAKE_CLIENT << 0 << false << "/files/ostrel";
        // The shipped limits: a slow network and a slow first start are no faults.
        QTest::newRow("answers --version after 3 s") << "https" << true << none << FAKE_CLIENT_SLOW << 0 << false << "/files/ostrel";
        QTest::newRow("silent for 5 s half way") << "https" << true << none << FAKE_CLIENT << 5000 << false << "/files/ostrel";
        QTest::newRow("a link planted at the download's name") << "https" << true << none << FAKE_CLIENT << 0 << true << "/files/ostrel";
        // Whatever the URL's name, the download is written as the executable's name with "_tmp".
        QTest::newRow("URL named after the version") << "https" << true << none << FAKE_CLIENT << 0 << false << "/files/ostrel-4.9.9";
        // The slash inside the query matters: taking the text after the last slash as the file
        // name would give "y".
        QTest::newRow("URL with a query") << "https" << true << none << FAKE_CLIENT << 0 << false << "/get/ostrel.exe?v=4.9.2&x=/y";
        // Decoded, the last part reads ../../bin/sh, a path that would lead out of the folder if
        // it were used as a name.
        QTest::newRow("URL with an encoded slash") << "https" << true << none << FAKE_CLIENT << 0 << false << "/files/..%2F..%2Fbin%2Fsh";
    }

    void downloadsAndReplaces()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, sizeAnnounced);
        QFETCH(QJsonValue, sha256);
        QFETCH(QString, program);
        QFETCH(int, pauseMs);
        QFETCH(bool, linkPlanted);
        QFETCH(QString, path);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("another's file");
        if (linkPlanted) {
            QVERIFY(writeFile(target, "not the client's"));
            // The stale file from init() has to go first, since QFile::link() does not replace an
            // existing file.
            QVERIFY(QFile::remove(tmpPath()) && QFile::link(target, tmpPath()));
        }
        const QByteArray body = readFile(program);
        TlsFileServer::Response response;
        response.body = body;
        // -1 makes the server send no size at all.
        response.announcedLength = sizeAnnounced ? body.size() : -1;
        // The server stops after half the body until release() is called, which gives the test a
        // steady moment to look at the unfinished download.
        response.holdAfter = body.size() / 2;
        server->setResponse(response);
        // The server speaks either TLS or plain http at a time, so this must agree with the scheme
        // in the URL.
        server->setEncrypted(scheme == "https");

        Updater updater;
        prepare(updater);
        // The spies are connected before the download starts, so that no signal can slip past
        // them.
        QSignalSpy ready(&updater, &Updater::updateReady);
        QSignalSpy failed(&updater, &Updater::updateFailed);
        QVERIFY(updater.startDownload(server->urlFor(scheme, path), NewVersion, sha256));

        // Half way: the window shows, the body is on disk as it arrives.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(tmpPath()).size(), qint64(body.size() / 2), 10000);
        // QFileInfo::size() follows links, so the check above would also pass if the bytes were
        // going into the other file.
        QVERIFY(!QFileInfo(tmpPath()).isSymLink());
        QVERIFY(downloadWindowVisible());
        QCOMPARE(ready.count() + failed.count(), 0);

        // Qt reports progress at most every 100 ms; the pause lets the rest of the body be reported.
        QTest::qWait(150 + pauseMs);
        server->release();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 15000);
        QCOMPARE(failed.count(), 0);
        QVERIFY(!downloadWindowVisible());
        // The client still runs, so the new version must still be under its temporary name. The
        // comparison would also fail on any stale byte left behind the body.
        QCOMPARE(readFile(tmpPath()), body);
        QVERIFY(QFile::exists(folder->path() + "/updater.sh"));

        // Without an announced size the bytes are reported; at the end Qt reports the whole as known.
        const QString log = newLog();
        if (!sizeAnnounced)
            QVERIFY(log.contains(QRegularExpression(" - DBG - Downloaded: [0-9]+ bytes\n")));
        QVERIFY(log.contains(" - DBG - Downloaded: 100.00%\n"));
        // The window is hidden by now, but the bar can still be found and keeps its last state.
        QObject *bar = downloadProgressBar();
        QCOMPARE(bar->property("indeterminate").toBool(), false);
        QCOMPARE(bar->property("value").toDouble(), 1.0);
        QVERIFY(log.contains(" - INF - Start downloading process\n"));
        QVERIFY(log.contains(" - DBG - Temporary file: " + tmpPath() + "\n"));
        QVERIFY(log.contains(" - INF - File was downloaded successfully\n"));
        QVERIFY(log.contains(" - INF - Renamer was launched successfully\n"));

        // Once the client has gone, the script swaps the executable and starts it without arguments.
        client.kill();
        // Waiting also collects the ended process. A child that is killed but not collected keeps
        // its process id, and would still look alive to anything watching for that id.
        client.waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(readFile(folder->path() + "/ran"), QByteArray("new 0\n"), 10000);
        QCOMPARE(readFile(exePath()), body);
        // Retried because the new program may write its file before the script has finished and
        // been removed. At the end neither the script nor the temporary file may remain.
        QTRY_COMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList({"ostrel", "ran"}));
        // Unchanged content shows that the link was replaced and not written through.
        if (linkPlanted)
            QCOMPARE(readFile(target), QByteArray("not the client's"));
    }

    void refusesBadTransfers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announcedLength");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<QString>("warning");

        // A valid body for most rows, so that the refusal comes from the certificate or the length
        // and not from an empty reply.
        const QByteArray body = fakeExecutable("new", 100);
        const QString size = QString::number(body.size());
        // The server presents server.crt, so trusting a different certificate must end the
        // connection. The expected text stops after the prefix because the list of errors comes
        // from the TLS library.
        QTest::newRow("another certificate") << 200 << body << qint64(-2) << false << "other.crt" << " - WRN - SSL errors: ";
        QTest::newRow("no trusted certificate") << 200 << body << qint64(-2) << false << "" << " - WRN - SSL errors: ";
        QTest::newRow("connection closed short of the announced size")
            << 200 << body << qint64(body.size() + 5000) << false << "server.crt" << " - WRN - Connection closed\n";
        // Chunks end the body on their own; a length beside them that disagrees marks a broken reply.
        QTest::newRow("chunked, with a stale larger length")
            << 200 << body << qint64(body.size() + 5000) << true << "server.crt"
            << " - WRN - Downloaded " + size + " bytes, but the server announced " + QString::number(body.size() + 5000) + "\n";
        // Nothing announced and nothing received agree with each other, so a comparison of lengths
        // would let this pass; emptiness needs its own check.
        QTest::newRow("empty body") << 200 << QByteArray() << qint64(-2) << false << "server.crt"
                                    << " - WRN - The downloaded file is empty\n";
        QTest::newRow("empty body without size") << 200 << QByteArray() << qint64(-1) << false << "server.crt"
                                                 << " - WRN - The downloaded file is empty\n";
        // The body arrives whole and is not empty, so the status alone marks this reply as a
        // failure.
        QTest::newRow("not found") << 404 << QByteArray("no such file") << qint64(-2) << false << "server.crt"
                                   << " - INF - Downloading failed\n";
    }

    void refusesBadTransfers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, announcedLength);
        QFETCH(bool, chunked);
        QFETCH(QString, trusted);
        QFETCH(QString, warning);
        TlsFileServer::Response response;
        response.status = status;
        response.body = body;
        response.announcedLength = announcedLength;
        response.chunked = chunked;
        expectFailedDownload(response, trusted);
        QVERIFY2(newLog().contains(warning), qPrintable(newLog()));
    }

    // A transfer that stops, or never ends, is given up like any failed one.
    void givesUpStalledTransfers_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<qint64>("holdAfter");
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<QString>("warning");
        // The limits set in the test are 500 ms without data and 2000 ms in all, which the log
        // gives as 0.5 s and 2 s.
        QTest::newRow("never answers") << false << qint64(-1) << 0 << "The download stalled: no data for 0.5 s";
        QTest::newRow("stops half way") << true << qint64(1000) << 0 << "The download stalled: no data for 0.5 s";
        // A byte every 100 ms keeps restarting the 500 ms limit, so that one never runs out. Only
        // the limit on the whole transfer ends this, after roughly 20 bytes.
        QTest::newRow("one byte every 100 ms") << true << qint64(-1) << 100 << "The download did not finish within 2 s";
    }

    void givesUpStalledTransfers()
    {
        QFETCH(bool, answers);
        QFETCH(qint64, holdAfter);
        QFETCH(int, trickleMs);
        QFETCH(QString, warning);
        // Set before expectFailedDownload() creates its Updater.
        qputenv("OSTREL_TEST_TIMEOUT_MS", "500");
        qputenv("OSTREL_TEST_DEADLINE_MS", "2000");
        TlsFileServer::Response response;
        response.body = readFile(FAKE_CLIENT);
        response.answers = answers;
        response.holdAfter = holdAfter;
        response.trickleMs = trickleMs;
        expectFailedDownload(response);
        QVERIFY2(newLog().contains(" - WRN - " + warning + "\n"), qPrintable(newLog()));
    }

    // A body the disk cannot hold, with room to spare for the settings and the log, is refused when
    // announced and cut off when it grows past that.
    void refusesWhatTheDiskCannotHold_data()
    {
        QTest::addColumn<qint64>("announcedLength");
        QTest::addColumn<qint64>("generatedLength");
        QTest::addColumn<QString>("warning");
        // 24 MiB would fit on the empty 32 MiB disk, but only 16 MiB may be used if 16 MiB are to
        // stay free. The refusal thus comes from the reserve and not from a full disk.
        const qint64 body = 24 << 20;
        QTest::newRow("announced") << body << qint64(0) << "The server announced " + QString::number(body) + " bytes, more than ";
        // With no size to judge beforehand, the server really has to produce the bytes, and the
        // limit takes effect during the transfer.
        QTest::newRow("not announced") << qint64(-1) << body << "The download grew past ";
    }

    void refusesWhatTheDiskCannotHold()
    {
        QFETCH(qint64, announcedLength);
        QFETCH(qint64, generatedLength);
        QFETCH(QString, warning);
        if (!mountsError.isEmpty())
            QSKIP(qPrintable(mountsError));
        // Over the test's folder: 32 MiB, of which 16 MiB stay free.
        SmallDisk disk(folder->path(), 32);
        QVERIFY(disk.mounted);
        // The new disk hides everything init() wrote, the stale download included, so the old
        // executable has to be written again for the final list of files to match.
        QVERIFY(writeFile(exePath(), fakeExecutable("old"), true));
        TlsFileServer::Response response;
        response.announcedLength = announcedLength;
        response.generatedLength = generatedLength;
        expectFailedDownload(response);
        // The number of bytes allowed depends on what the disk already holds, so it is matched as
        // a pattern. The reserve is fixed: 16 * 1024 * 1024 = 16777216.
        const QRegularExpression line(" - WRN - " + QRegularExpression::escape(warning)
                                      + "[0-9]+ bytes, what the disk can spare beside the executable \\(16777216 bytes stay free\\)\n");
        QVERIFY2(newLog().contains(line), qPrintable(newLog()));
    }

    // Faults of the file itself, found once it is on disk: it must be a program for this machine
    // that runs here and reports the announced version, and match the announced digest.
    void refusesWrongPrograms_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QJsonValue>("sha256");
        QTest::addColumn<int>("trialTimeoutMs");
        QTest::addColumn<QString>("warning");

        const QByteArray program = readFile(FAKE_CLIENT);
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("Windows program") << windowsProgram(0x8664) << NewVersion << none << 0
                                         << "The downloaded file holds a Windows program for x86-64; "
                                            "this client is an ELF 64-bit little-endian program for x86-64";
        // In an ELF header, 183 is the machine number of AArch64. In the two other altered rows,
        // class 1 means 32-bit and byte order 2 means big-endian.
        QTest::newRow("ELF for another machine") << withElfMachine(program, 183) << NewVersion << none << 0
                                                 << "holds an ELF 64-bit little-endian program for AArch64;";
        QTest::newRow("32-bit ELF") << withElfClass(program, 1) << NewVersion << none << 0
                                    << "holds an ELF 32-bit little-endian program for x86-64;";
        QTest::newRow("shell script") << fakeExecutable("new") << NewVersion << none << 0
                                      << "The downloaded file holds no program (neither an ELF nor a Windows header);";
        // A real program for this machine gets past the header check, so this row reaches the
        // trial run and fails there by its exit code.
        QTest::newRow("fails on --version") << readFile("/bin/false") << NewVersion << none << 0
                                            << "The new version exited with code 1 on --version";
        QTest::newRow("big-endian ELF for x86-64") << withElfByteOrder(program, 2) << NewVersion << none << 0
                                                   << "holds an ELF 64-bit big-endian program for x86-64;";
        QTest::newRow("reports another version") << program << "4.9.3.0" << none << 0
                                                 << "The new version reports \"4.9.2.0\", not the announced 4.9.3.0";
        QTest::newRow("announced version only a prefix of the answer")
            << program << "4.9.2" << none << 0 << "The new version reports \"4.9.2.0\", not the announced 4.9.2";
        // The one row with its own trial limit, which saves the test from waiting out the ordinary
        // one.
        QTest::newRow("never answers") << readFile(FAKE_CLIENT_SILENT) << NewVersion << none << 500
                                       << "The new version did not answer --version within 500 ms";
        // This program keeps writing, so the cap on the amount of output has to stop it rather
        // than its exit.
        QTest::newRow("answers without end") << readFile(FAKE_CLIENT_FLOOD) << NewVersion << none << 0
                                             << "The new version wrote more than 4096 bytes for --version";
        const QString otherDigest = sha256Of("another file");
        // The program itself is good and reports the right version, leaving the digest as the
        // single reason to refuse it.
        QTest::newRow("another digest") << program << NewVersion << QJsonValue(otherDigest) << 0
                                        << "The downloaded file's SHA-256 is " + sha256Of(program)
                                               + ", not the announced " + otherDigest;
    }

    void refusesWrongPrograms()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(QJsonValue, sha256);
        QFETCH(int, trialTimeoutMs);
        QFETCH(QString, warning);
        TlsFileServer::Response response;
        response.body = body;
        server->setResponse(response);

        Updater updater;
        prepare(updater);
        // 0 in the table means that the Updater keeps its own limit.
        if (trialTimeoutMs > 0)
            updater.setTrialTimeout(trialTimeoutMs);
        QSignalSpy ready(&updater, &Updater::updateReady);
        QSignalSpy failed(&updater, &Updater::updateFailed);
        QVERIFY(updater.startDownload(server->urlFor("https", "/ostrel"), version, sha256));

        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
        QTest::qWait(300);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(ready.count(), 0);
        const QString log = newLog();
        // Some expected texts begin in the middle of the sentence. The pattern lets other words
        // come before them but no line break, so the text must be on the same line as the WRN
        // mark.
        QVERIFY2(log.contains(QRegularExpression(" - WRN - [^\n]*" + QRegularExpression::escape(warning))), qPrintable(log));
        QVERIFY(!log.contains("Renamer"));
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList({"ostrel"}));
        QCOMPARE(readFile(exePath()), fakeExecutable("old"));
        // Matters most for the programs that hang or write without end: the trial process must be
        // gone as well as its file.
        QCOMPARE(processesOf(tmpPath()).size(), 0);
    }

    // Addresses and digests that cannot lead to a trusted file are refused before anything is fetched.
    void refusesUnverifiableOffers_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QJsonValue>("sha256");
        QTest::addColumn<QString>("warning");

        const QString http = "Update refused: a plain http download can't be trusted without its digest; "
                             "serve the update over HTTPS or send its sha256: ";
        const QString malformed = "Update refused: the announced sha256 is not 64 hexadecimal digits: ";
        const QString digest = sha256Of("x");
        QTest::newRow("http without a digest") << "http" << QJsonValue(QJsonValue::Undefined) << http;
        QTest::newRow("http with a null digest") << "http" << QJsonValue(QJsonValue::Null) << http;
        QTest::newRow("empty digest") << "http" << QJsonValue("") << malformed;
        QTest::newRow("digest one digit short") << "http" << QJsonValue(digest.left(63)) << malformed;
        // Still 64 characters long, so a check of the length alone would accept it.
        QTest::newRow("digest not hexadecimal") << "http" << QJsonValue(digest.left(63) + "g") << malformed;
        QTest::newRow("digest a number") << "http" << QJsonValue(12) << malformed;
        // 65 digits. Over https a digest is optional, but a broken one is still refused and not
        // ignored.
        QTest::newRow("https with a malformed digest") << "https" << QJsonValue(digest + "0") << malformed;
        // The digest is well formed, so the scheme is the only thing wrong here.
        QTest::newRow("ftp with a digest") << "ftp" << QJsonValue(digest)
                                           << "Update refused: only https and http addresses are downloaded: ";
    }

    void refusesUnverifiableOffers()
    {
        QFETCH(QString, scheme);
        QFETCH(QJsonValue, sha256);
        QFETCH(QString, warning);
        // The count runs on over the whole test program, so the test compares it with its value at
        // the start and not with 0.
        const int requests = server->requestCount;
        Updater updater;
        prepare(updater);
        QSignalSpy ready(&updater, &Updater::updateReady);
        QSignalSpy failed(&updater, &Updater::updateFailed);
        const QString url = server->urlFor(scheme, "/ostrel");

        // A refusal at this stage is told by the return value alone; the checks below confirm that
        // neither signal follows it.
        QVERIFY(!updater.startDownload(url, NewVersion, sha256));
        QTest::qWait(300);
        QCOMPARE(ready.count() + failed.count(), 0);
        QCOMPARE(server->requestCount, requests);
        const QString log = newLog();
        QVERIFY2(log.contains(" - WRN - " + warning + url + "\n"), qPrintable(log));
        QVERIFY(!downloadWindowVisible());
        // The stale file of an earlier attempt is not even touched.
        QCOMPARE(QFileInfo(tmpPath()).size(), qint64(300000));
    }

    void unwritableFolderStartsNothing()
    {
        Updater updater;
        prepare(updater);
        // Replaces the path set by prepare(). The folder does not exist, so opening the file fails
        // even for root, whom missing write permission would not stop.
        updater.setReplacedExecutable("/nonexistent-folder/ostrel", client.processId());
        QSignalSpy failed(&updater, &Updater::updateFailed);

        QVERIFY(!updater.startDownload(server->urlFor("https", "/ostrel"), NewVersion));
        QVERIFY(newLog().contains(" - DBG - Can't open file to save new version. Probably you don't have access "
                                  "to write at /nonexistent-folder/ostrel_tmp\n"));
        QVERIFY(!downloadWindowVisible());
        QTest::qWait(300);
        QCOMPARE(failed.count(), 0);
    }

    // What a client ended while downloading left beside the executable goes at the next start; any
    // other file, however alike, stays.
    void removesOnlyItsLeftoverDownload_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<bool>("removed");
        QTest::newRow("partial download") << "file" << true;
        QTest::newRow("a folder of that name") << "folder" << false;
        QTest::newRow("a link of that name") << "link" << false;
    }

    void removesOnlyItsLeftoverDownload()
    {
        QFETCH(QString, leftover);
        QFETCH(bool, removed);
        // Names that a loose pattern such as "ostrel_tmp*" or "*_tmp" would catch, and the file
        // that the link row points to.
        const QStringList neighbours{"ostrel_tmp.backup", "ostrel_tmp~", "notes_tmp", "target"};
        for (const QString &name : neighbours)
            QVERIFY(writeFile(folder->filePath(name), "mine"));
        // Clears the stale file from init(), whose name the folder or the link needs.
        QVERIFY(QFile::remove(tmpPath()));
        if (leftover == "file")
            QVERIFY(writeFile(tmpPath(), QByteArray(1 << 20, 'p')));
        else if (leftover == "folder")
            QVERIFY(QDir(folder->path()).mkdir("ostrel_tmp") && writeFile(tmpPath() + "/inside", "mine"));
        else
            QVERIFY(QFile::link(folder->filePath("target"), tmpPath()));

        Updater updater;
        prepare(updater);
        updater.removeLeftoverDownload();
        // exists() follows links, but in the link row the target is still there, so the answer
        // depends on whether the link itself was kept.
        QCOMPARE(QFileInfo::exists(tmpPath()), !removed);
        for (const QString &name : neighbours)
            QCOMPARE(readFile(folder->filePath(name)), QByteArray("mine"));
        // Checks both ways: the line must appear when the file was removed and must be absent when
        // something was kept.
        QCOMPARE(newLog().contains(" - INF - Removed the partial download of an earlier run: " + tmpPath() + "\n"), removed);
    }

    void scriptFailureRemovesDownload()
    {
        TlsFileServer::Response response;
        response.body = readFile(FAKE_CLIENT);
        server->setResponse(response);
        // A folder in the script's place: the script cannot be written.
        QVERIFY(QDir(folder->path()).mkdir("updater.sh"));

        Updater updater;
        prepare(updater);
        QSignalSpy ready(&updater, &Updater::updateReady);
        QSignalSpy failed(&updater, &Updater::updateFailed);
        QVERIFY(updater.startDownload(server->urlFor("https", "/ostrel"), NewVersion));

        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QCOMPARE(ready.count(), 0);
        QVERIFY(newLog().contains(" - DBG - Error during makeUpdate:Can't create or open updater.sh\n"));
        // The folder called updater.sh is not listed, as the filter takes files only. The download
        // had passed its checks by then, yet must be removed because nothing would ever swap it
        // in.
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList({"ostrel"}));
        QCOMPARE(readFile(exePath()), fakeExecutable("old"));
    }

    // The end of the program cuts a download or the trial run of the new version short.
    void destroyedMidwayLeavesNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("duringTrial");
        QTest::newRow("mid download") << readFile(FAKE_CLIENT) << false;
        QTest::newRow("during the trial run") << readFile(FAKE_CLIENT_SILENT) << true;
    }

    void destroyedMidwayLeavesNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, duringTrial);
        TlsFileServer::Response response;
        response.body = body;
        // The first case holds the reply after 1000 bytes to stay in the download; the other sends
        // the whole body, and its silent program keeps the trial run going.
        response.holdAfter = duringTrial ? -1 : 1000;
        server->setResponse(response);

        // Held by pointer so that the test can destroy it at a chosen moment while the spies live
        // on.
        auto updater = std::make_unique<Updater>();
        prepare(*updater);
        QSignalSpy ready(updater.get(), &Updater::updateReady);
        QSignalSpy failed(updater.get(), &Updater::updateFailed);
        QVERIFY(updater->startDownload(server->urlFor("https", "/ostrel"), NewVersion));
        if (duringTrial) {
            QTRY_VERIFY_WITH_TIMEOUT(newLog().contains(" - DBG - Trying the new version: " + tmpPath() + " --version\n"), 10000);
            // The log line may come before the process is up, so its start is awaited separately.
            // Otherwise the Updater could be destroyed with no trial process to stop.
            QTRY_COMPARE_WITH_TIMEOUT(processesOf(tmpPath()).size(), 1, 5000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(tmpPath()).size(), qint64(1000), 10000);
        }

        // The checks after this do not wait, so the destructor must have ended the process and
        // deleted the file before it returns, and must do so without emitting either signal.
        updater.reset();
        QCOMPARE(ready.count() + failed.count(), 0);
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList({"ostrel"}));
        QCOMPARE(processesOf(tmpPath()).size(), 0);
    }
};

// The result of the namespace call is handed to the test object instead of ending the run, so
// without the needed privileges just the disk test is skipped.
int main(int argc, char *argv[])
{
    // Before Qt starts any thread.
    const QString mountsError = enterPrivateMounts();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestUpdater test(mountsError);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updater.moc"
