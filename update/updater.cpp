#include "update/updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <memory>

#include "config/logger.h"
#include "net/trustedcertificate.h"
#include "update/downloaddialog.h"
#include "update/platformupdater.h"

Updater::Updater(QObject *parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager)
    , executablePath(QCoreApplication::applicationFilePath())
    , processId(QCoreApplication::applicationPid())
{
    connect(manager, &QNetworkAccessManager::finished, this, &Updater::onReplyFinished);
    connect(manager, &QNetworkAccessManager::sslErrors, this, &Updater::onSSLErrors);
    downloadDialog = new DownloadDialog(QStringLiteral("qrc:/downloadDialog.qml"));
}

Updater::~Updater()
{
    // A download cut short by the end of the program leaves no partial file and signals nothing.
    manager->disconnect(this);
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    discardFile();
    delete downloadDialog;
    manager->deleteLater();
}

void Updater::setLogger(Logger *logger)
{
    this->logger = logger;
}

void Updater::setTrustedCertificate(const QString &path)
{
    trustedCertificatePath = path;
}

void Updater::setReplacedExecutable(const QString &path, qint64 processId)
{
    executablePath = path;
    this->processId = processId;
}

QString Updater::temporaryFileName(const QUrl &url, const QString &executableName)
{
    // Split before decoding, so that an encoded "%2F" cannot smuggle a separator into the name.
    const QString lastSegment = url.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
    QString name = QUrl::fromPercentEncoding(lastSegment.toUtf8());
    const bool unusable = name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0));
    if (unusable)
        name = executableName;
    return name + QStringLiteral("_tmp");
}

bool Updater::startDownload(const QString &url)
{
    log(QStringLiteral("Start updating process"), QtInfoMsg);
    log(QStringLiteral("Downloading from: ") + url, QtDebugMsg);
    if (reply) {
        log(QStringLiteral("A download is already running; its outcome stands for this request"), QtDebugMsg);
        return true;
    }

    const QUrl source(url, QUrl::TolerantMode);
    if (source.scheme() != QLatin1String("https") || source.host().isEmpty()) {
        log(QStringLiteral("Update refused: only https addresses are downloaded: ") + url, QtWarningMsg);
        return false;
    }

    const QFileInfo executable(executablePath);
    const QString temporaryPath =
        executable.absolutePath() + QLatin1Char('/') + temporaryFileName(source, executable.fileName());
    log(QStringLiteral("Temporary file: ") + temporaryPath, QtDebugMsg);

    file = new QFile(temporaryPath);
    if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        log(QStringLiteral("Can't open file to save new version. Probably you don't have access to write at ")
                + temporaryPath,
            QtDebugMsg);
        delete file;
        file = nullptr;
        return false;
    }

    downloadDialog->setProgress(0);
    downloadDialog->setIndeterminate();
    downloadDialog->show();
    log(QStringLiteral("Start downloading process"), QtInfoMsg);

    QNetworkRequest request(source);
    // Redirects may only lead to https; an identity body makes Content-Length the size on disk.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("Accept-Encoding", "identity");
    reply = manager->get(request);
    connect(reply, &QNetworkReply::downloadProgress, this, &Updater::onDownloadProgress);
    connect(reply, &QNetworkReply::readyRead, this, &Updater::onReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &Updater::onErrorOccurred);
    return true;
}

void Updater::onReadyRead()
{
    if (reply && !writeAvailable())
        reply->abort();
}

bool Updater::writeAvailable()
{
    if (!file)
        return false;
    if (!file->isOpen() && !file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log(QStringLiteral("Can't reopen the temporary file ") + file->fileName(), QtWarningMsg);
        return false;
    }
    const QByteArray data = reply->readAll();
    if (file->write(data) != data.size() || !file->flush()) {
        log(QStringLiteral("Can't write the new version to ") + file->fileName(), QtWarningMsg);
        return false;
    }
    return true;
}

void Updater::onDownloadProgress(qint64 received, qint64 total)
{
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
    log(QStringLiteral("Downloading finished"), QtInfoMsg);
    downloadDialog->hide();

    const QString refusal = refusalOf(finished);
    reply = nullptr;
    finished->deleteLater();
    if (!refusal.isEmpty()) {
        fail(refusal);
        return;
    }
    log(QStringLiteral("File was downloaded successfully"), QtInfoMsg);
    file->close();
    installDownload();
}

// Empty when the reply delivered a whole, non-empty file; otherwise why it is refused.
QString Updater::refusalOf(QNetworkReply *finished)
{
    if (finished->error() != QNetworkReply::NoError)
        return finished->errorString();
    if (!writeAvailable())
        return QStringLiteral("The new version could not be written");
    const int status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return QStringLiteral("The server answered with HTTP status ") + QString::number(status);
    const qint64 written = file->size();
    bool announced = false;
    const qint64 length = finished->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    if (announced && length != written) {
        return QStringLiteral("Downloaded ") + QString::number(written)
            + QStringLiteral(" bytes, but the server announced ") + QString::number(length);
    }
    if (written == 0)
        return QStringLiteral("The downloaded file is empty");
    return QString();
}

void Updater::fail(const QString &reason)
{
    log(QStringLiteral("Downloading failed"), QtInfoMsg);
    log(reason, QtWarningMsg);
    discardFile();
    Q_EMIT updateFailed();
}

void Updater::installDownload()
{
    log(QStringLiteral("Start updating process"), QtInfoMsg);
    const QString downloadedPath = file->fileName();
    QString errorText;
    QString scriptPath;
    {
        std::unique_ptr<BaseUpdater> renamer = std::make_unique<PlatformUpdater>(executablePath, processId);
        scriptPath = renamer->createRenamer(downloadedPath, errorText, logger);
        if (errorText.isEmpty())
            renamer->launchRenamer(scriptPath, errorText, logger);
    }
    if (errorText.isEmpty()) {
        delete file;
        file = nullptr;
        Q_EMIT updateReady();
        return;
    }
    // Nothing is half done: without a running script, neither the download nor the script stays.
    log(QStringLiteral("Error during makeUpdate:") + errorText, QtDebugMsg);
    if (!scriptPath.isEmpty())
        QFile::remove(QDir::fromNativeSeparators(scriptPath));
    discardFile();
    Q_EMIT updateFailed();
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
