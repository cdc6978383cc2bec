/*
 * Fetches an update over HTTP or HTTPS into a file beside the executable, checks it and has a
 * platform script put it in place. startDownload() passes a request to begin(), which opens the
 * file, sends the request and starts two timers; from there the event loop drives the work. The
 * end of the transfer, by success, error or abortDownload(), arrives in onReplyFinished(), which
 * checks the file and leads to installDownload(), directly or by way of a trial run. A set reply
 * or trial marks the updater as busy. Failures after begin() pass through endFailed(), which drops
 * the file and remembers the version.
 */
#include "update/updater.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStorageInfo>
#include <memory>

#include "common/intervals.h"
#include "config/logger.h"
#include "net/trustedcertificate.h"
#include "update/baseupdater.h"
#include "update/downloaddialog.h"
#include "update/executableformat.h"

namespace {

const QLatin1String TemporarySuffix("_tmp");

// The reply's sha256 member as lower-case hex: empty when absent or null, false when malformed.
bool readDigest(const QJsonValue &member, QString &digest)
{
    digest.clear();
    if (member.isUndefined() || member.isNull())
        return true;
    // toString() gives an empty string for a member that is not a string, so a number or an object
    // fails the length test. The lower case lets refusalOfFile() compare directly with the output
    // of toHex().
    const QString text = member.toString().toLower();
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && (c < QLatin1Char('a') || c > QLatin1Char('f')))
            return false;
    }
    digest = text;
    return true;
}

// Hashes the file as a stream. A file that can't be opened or read gives a null string, which
// never equals a digest of 64 digits, so refusalOfFile() then refuses the download.
QString sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

// Frees the download's name: a link goes (never what it leads to), and so does a file of the folder's
// owner, who alone may replace the executable. The download is then made anew, never written through
// anything planted there.
bool clearName(const QFileInfo &entry)
{
    const bool ours = entry.isFile() && entry.ownerId() == QFileInfo(entry.absolutePath()).ownerId();
    // True is also the answer for an entry left alone, such as a folder or another owner's file;
    // the NewOnly open in begin() then fails on it.
    if (!entry.isSymLink() && !ours)
        return true;
    return QFile::remove(entry.filePath());
}

} // namespace

Updater::Updater(QObject *parent)
    : QObject(parent)
    , executablePath(QCoreApplication::applicationFilePath())
    , processId(QCoreApplication::applicationPid())
{
    downloadDialog = new DownloadDialog(QStringLiteral("qrc:/downloadDialog.qml"));
    idleTimer.setSingleShot(true);
    deadlineTimer.setSingleShot(true);
    connect(&idleTimer, &QTimer::timeout, this, [this] {
        abortDownload(QStringLiteral("The download stalled: no data for ") + Intervals::inSeconds(idleTimer.interval()));
    });
    connect(&deadlineTimer, &QTimer::timeout, this, [this] {
        abortDownload(QStringLiteral("The download did not finish within ") + Intervals::inSeconds(deadlineTimer.interval()));
    });
}

Updater::~Updater()
{
    // A download or trial cut short by the end of the program leaves no partial file and signals nothing.
    delete trial;
    // Disconnected before abort(), whose finished signal would otherwise run onReplyFinished() and
    // emit updateFailed() from an object being destroyed.
    if (manager)
        manager->disconnect(this);
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    // Does nothing after updateReady(), when file is already null, so a download handed to the
    // script stays for it.
    discardFile();
    delete downloadDialog;
    if (manager)
        manager->deleteLater();
}

// Made for the first download, so that the start of the client does not pay for it.
QNetworkAccessManager *Updater::networkManager()
{
    if (!manager) {
        manager = new QNetworkAccessManager;
        connect(manager, &QNetworkAccessManager::finished, this, &Updater::onReplyFinished);
        connect(manager, &QNetworkAccessManager::sslErrors, this, &Updater::onSSLErrors);
    }
    return manager;
}

void Updater::setLogger(Logger *logger)
{
    this->logger = logger;
}

void Updater::setTrustedCertificate(const QString &path)
{
    trustedCertificatePath = path;
}

// Call it before startDownload(): the path decides where the download is written and which disk is
// measured, and the renamer gets both values only once the download is checked.
void Updater::setReplacedExecutable(const QString &path, qint64 processId)
{
    executablePath = path;
    this->processId = processId;
}

QString Updater::downloadPath() const
{
    // One fixed name, whatever the URL: the next start finds what a client ended mid-way left.
    const QFileInfo executable(executablePath);
    return executable.absolutePath() + QLatin1Char('/') + executable.fileName() + TemporarySuffix;
}

void Updater::removeLeftoverDownload()
{
    // Only the name the client gives a download of itself; whatever else lies there is not ours.
    const QFileInfo leftover(downloadPath());
    if (reply || trial || !leftover.isFile() || leftover.isSymLink())
        return;
    if (QFile::remove(leftover.filePath()))
        log(QStringLiteral("Removed the partial download of an earlier run: ") + leftover.filePath(), QtInfoMsg);
    else
        log(QStringLiteral("Can't remove the partial download of an earlier run: ") + leftover.filePath(), QtWarningMsg);
}

bool Updater::startDownload(const QString &url, const QString &version, const QJsonValue &sha256)
{
    log(QStringLiteral("Start updating process"), QtInfoMsg);
    log(QStringLiteral("Downloading from: ") + url, QtDebugMsg);
    // Returning before announcedVersion is set keeps the version of the running download, which
    // the trial is given and endFailed() records.
    if (reply || trial) {
        log(QStringLiteral("A download is already running; its outcome stands for this request"), QtDebugMsg);
        return true;
    }
    announcedVersion = version;
    if (begin(url, sha256))
        return true;
    refusedVersions.insert(version);
    return false;
}

// Checks the request before it frees the name and opens the file, so a refused URL or digest
// touches neither the disk nor the dialog. False leaves file and reply null, ready for a later
// attempt.
bool Updater::begin(const QString &url, const QJsonValue &sha256)
{
    const QUrl source(url, QUrl::TolerantMode);
    const bool https = source.scheme() == QLatin1String("https");
    if ((!https && source.scheme() != QLatin1String("http")) || source.host().isEmpty()) {
        log(QStringLiteral("Update refused: only https and http addresses are downloaded: ") + url, QtWarningMsg);
        return false;
    }
    if (!readDigest(sha256, announcedDigest)) {
        log(QStringLiteral("Update refused: the announced sha256 is not 64 hexadecimal digits: ") + url, QtWarningMsg);
        return false;
    }
    // Code fetched in the clear is run only when the server vouched for it over the TLS connection.
    if (!https && announcedDigest.isEmpty()) {
        log(QStringLiteral("Update refused: a plain http download can't be trusted without its digest; "
                           "serve the update over HTTPS or send its sha256: ")
                + url,
            QtWarningMsg);
        return false;
    }

    const QString temporaryPath = downloadPath();
    log(QStringLiteral("Temporary file: ") + temporaryPath, QtDebugMsg);

    file = new QFile(temporaryPath);
    // The name must be free before the open, since NewOnly fails on an existing entry. On failure
    // the object is deleted without remove(), because whatever holds the name then is not this
    // download.
    if (!clearName(QFileInfo(temporaryPath)) || !file->open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        log(QStringLiteral("Can't open file to save new version. Probably you don't have access to write at ")
                + temporaryPath,
            QtDebugMsg);
        delete file;
        file = nullptr;
        return false;
    }
    // Measured once the stale file of an earlier attempt is gone.
    const QStorageInfo disk(QFileInfo(executablePath).absolutePath());
    // An unknown amount of space counts as -1 and leaves only the fixed cap. Otherwise 100 MiB
    // free gives a room of 84 MiB after the 16 MiB reserve, and 10 MiB free gives 0, so any body
    // is refused.
    const qint64 available = disk.isValid() ? disk.bytesAvailable() : -1;
    roomOnDisk = available < 0 ? MaxDownloadSize : qMax<qint64>(0, available - FreeSpaceReserve);
    // A reason left from an earlier aborted download would make refusalOf() refuse this one.
    abortReason.clear();

    downloadDialog->setProgress(0);
    downloadDialog->setIndeterminate();
    downloadDialog->show();
    log(QStringLiteral("Start downloading process"), QtInfoMsg);

    QNetworkRequest request(source);
    // Redirects may not leave https for http; an identity body makes Content-Length the size on disk.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("Accept-Encoding", "identity");
    reply = networkManager()->get(request);
    reply->setReadBufferSize(ReadBufferSize);
    connect(reply, &QNetworkReply::metaDataChanged, this, &Updater::onMetaDataChanged);
    connect(reply, &QNetworkReply::downloadProgress, this, &Updater::onDownloadProgress);
    connect(reply, &QNetworkReply::readyRead, this, &Updater::onReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &Updater::onErrorOccurred);
    // The idle timer is restarted whenever data arrives; the deadline timer runs on, so a server
    // that trickles bytes is cut off as well.
    idleTimer.start(Intervals::downloadIdleMs());
    deadlineTimer.start(Intervals::downloadDeadlineMs());
    return true;
}

void Updater::onMetaDataChanged()
{
    if (!reply)
        return;
    bool announced = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    // Both limits are tested because roomOnDisk can exceed MaxDownloadSize on a roomy disk.
    // Without a Content-Length, announced stays false and writeAvailable() enforces the limits as
    // the body arrives.
    if (announced && (length > MaxDownloadSize || length > roomOnDisk)) {
        abortDownload(QStringLiteral("The server announced ") + QString::number(length)
                      + QStringLiteral(" bytes, more than ") + sizeLimitText());
    }
}

void Updater::onReadyRead()
{
    if (!reply)
        return;
    idleTimer.start();
    const QString refusal = writeAvailable();
    if (!refusal.isEmpty())
        abortDownload(refusal);
}

// The reply's end follows at once, naming reason.
void Updater::abortDownload(const QString &reason)
{
    if (!reply)
        return;
    // Set before abort(), which ends the reply with a mere cancellation error; refusalOf() looks
    // for this reason first. onReplyFinished() may have cleared reply by the time abort() returns,
    // so callers must not use it afterwards.
    abortReason = reason;
    reply->abort();
}

QString Updater::sizeLimitText() const
{
    if (roomOnDisk < MaxDownloadSize) {
        return QString::number(roomOnDisk) + QStringLiteral(" bytes, what the disk can spare beside the executable (")
            + QString::number(FreeSpaceReserve) + QStringLiteral(" bytes stay free)");
    }
    return QString::number(MaxDownloadSize) + QStringLiteral(" bytes, the most an update may be");
}

// Moves what the reply holds to the file; empty when that went well, otherwise why the download must end.
QString Updater::writeAvailable()
{
    if (!file->isOpen() && !file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("Can't reopen the temporary file ") + file->fileName();
    // Empties the reply in pieces of at most 64 KiB and tests the size before each write: with
    // room on the disk, a file of exactly 256 MiB passes, while a piece that goes one byte further
    // is refused unwritten.
    while (reply->bytesAvailable() > 0) {
        const QByteArray data = reply->read(ReadBufferSize);
        const qint64 size = file->pos() + data.size();
        if (size > MaxDownloadSize || size > roomOnDisk)
            return QStringLiteral("The download grew past ") + sizeLimitText();
        if (file->write(data) != data.size())
            return QStringLiteral("Can't write the new version to ") + file->fileName();
    }
    // QFile buffers writes, so a full disk may show only here.
    if (!file->flush())
        return QStringLiteral("Can't write the new version to ") + file->fileName();
    return QString();
}

void Updater::onDownloadProgress(qint64 received, qint64 total)
{
    // Qt passes -1 for an unknown total, and a 0 must not reach the division below. For a known
    // total, 512 of 2048 bytes gives 0.25, logged as 25.00%.
    if (total <= 0) {
        log(QStringLiteral("Downloaded: ") + QString::number(received) + QStringLiteral(" bytes"), QtDebugMsg);
        downloadDialog->setIndeterminate();
        return;
    }
    const float fraction = static_cast<float>(received) / static_cast<float>(total);
    log(QStringLiteral("Downloaded: ") + QString::number(fraction * 100, 'f', 2) + QStringLiteral("%"), QtDebugMsg);
    downloadDialog->setProgress(fraction);
}

void Updater::onSSLErrors(QNetworkReply *reply, QList<QSslError> errors)
{
    QStringList texts;
    for (const QSslError &error : errors)
        texts << error.errorString();
    log(QStringLiteral("SSL errors: ") + texts.join(QStringLiteral(", ")), QtWarningMsg);

    if (isTrustedPeerCertificate(trustedCertificatePath, reply->sslConfiguration().peerCertificate()))
        reply->ignoreSslErrors(errors);
    else
        reply->abort();
}

// Only logs: Qt emits finished after an error, and onReplyFinished() settles the outcome there.
void Updater::onErrorOccurred(QNetworkReply::NetworkError code)
{
    log(QStringLiteral("Download error code: ") + QString::number(code), QtDebugMsg);
}

void Updater::onReplyFinished(QNetworkReply *finished)
{
    if (finished != reply) {
        finished->deleteLater();
        return;
    }
    idleTimer.stop();
    deadlineTimer.stop();
    log(QStringLiteral("Downloading finished"), QtInfoMsg);
    downloadDialog->hide();

    // refusalOf() still reads the rest of the body through reply, so it runs before reply is
    // cleared. Clearing reply before fail() lets a slot of updateFailed() start a new download.
    const QString refusal = refusalOf(finished);
    reply = nullptr;
    finished->deleteLater();
    if (!refusal.isEmpty()) {
        log(QStringLiteral("Downloading failed"), QtInfoMsg);
        fail(refusal);
        return;
    }
    log(QStringLiteral("File was downloaded successfully"), QtInfoMsg);
    // Closed before the trial, since Linux refuses to execute a file that is open for writing.
    file->close();

    const QString fileRefusal = refusalOfFile();
    if (!fileRefusal.isEmpty()) {
        fail(QStringLiteral("New version refused: ") + fileRefusal);
        return;
    }
    renamer = createPlatformUpdater(executablePath, processId);
    if (!renamer->needsTrialRun()) {
        installDownload();
        return;
    }
    log(QStringLiteral("Trying the new version: ") + file->fileName() + QStringLiteral(" --version"), QtDebugMsg);
    trial = new TrialRun(this);
    connect(trial, &TrialRun::finished, this, &Updater::onTrialFinished);
    trial->start(file->fileName(), announcedVersion, trialTimeoutMs);
}

// Empty when the reply delivered a whole, non-empty file; otherwise why it is refused.
QString Updater::refusalOf(QNetworkReply *finished)
{
    if (!abortReason.isEmpty())
        return abortReason;
    if (finished->error() != QNetworkReply::NoError)
        return finished->errorString();
    // Takes in data that no readyRead has delivered yet; without it the length test below could
    // see a short file.
    const QString unwritten = writeAvailable();
    if (!unwritten.isEmpty())
        return unwritten;
    const int status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt reports no error for other successes such as 204 or 206, yet the whole file is expected
    // with 200. A missing status converts to 0 and is refused too.
    if (status != 200)
        return QStringLiteral("The server answered with HTTP status ") + QString::number(status);
    const qint64 written = file->size();
    bool announced = false;
    const qint64 length = finished->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    // A file of 600 bytes against an announced 1000 is refused; without the header this test is
    // skipped. An announced 0 with an empty file passes here and is caught by the next test.
    if (announced && length != written) {
        return QStringLiteral("Downloaded ") + QString::number(written)
            + QStringLiteral(" bytes, but the server announced ") + QString::number(length);
    }
    if (written == 0)
        return QStringLiteral("The downloaded file is empty");
    return QString();
}

// Empty when the downloaded file matches the announced digest and is a program for this machine.
QString Updater::refusalOfFile() const
{
    if (!announcedDigest.isEmpty()) {
        const QString digest = sha256Of(file->fileName());
        if (digest != announcedDigest) {
            return QStringLiteral("The downloaded file's SHA-256 is ") + digest + QStringLiteral(", not the announced ")
                + announcedDigest;
        }
    }
    return executableMismatch(file->fileName(), QCoreApplication::applicationFilePath());
}

void Updater::fail(const QString &reason)
{
    log(reason, QtWarningMsg);
    renamer.reset();
    endFailed();
}

void Updater::endFailed()
{
    // The version is recorded and the file dropped before the signal, so a slot may ask
    // refusedEarlier() or start another download at once.
    refusedVersions.insert(announcedVersion);
    discardFile();
    Q_EMIT updateFailed();
}

void Updater::onTrialFinished(const QString &refusal)
{
    // Deleted later, because trial is the sender of the signal being handled. It is cleared before
    // the outcome is signalled, or a slot that starts a download would find the updater busy.
    trial->deleteLater();
    trial = nullptr;
    if (!refusal.isEmpty()) {
        fail(QStringLiteral("New version refused: ") + refusal);
        return;
    }
    log(QStringLiteral("The new version runs here and reports ") + announcedVersion, QtInfoMsg);
    installDownload();
}

void Updater::installDownload()
{
    log(QStringLiteral("Start updating process"), QtInfoMsg);
    const QString downloadedPath = file->fileName();
    QString errorText;
    // An empty errorText is the sign of success for both steps, so the script is launched only if
    // writing it reported nothing.
    const QString scriptPath = renamer->createRenamer(downloadedPath, errorText, logger);
    if (errorText.isEmpty())
        renamer->launchRenamer(scriptPath, errorText, logger);
    renamer.reset();
    if (errorText.isEmpty()) {
        // Deletes the QFile object but leaves the file on the disk, where the script needs it.
        delete file;
        file = nullptr;
        Q_EMIT updateReady();
        return;
    }
    // Nothing is half done: without a running script, neither the download nor the script stays.
    log(QStringLiteral("Error during makeUpdate:") + errorText, QtDebugMsg);
    if (!scriptPath.isEmpty())
        QFile::remove(QDir::fromNativeSeparators(scriptPath));
    endFailed();
}

void Updater::discardFile()
{
    if (!file)
        return;
    file->close();
    file->remove();
    delete file;
    file = nullptr;
}

void Updater::log(const QString &message, QtMsgType kind) const
{
    if (logger)
        logger->log(message, kind);
}
