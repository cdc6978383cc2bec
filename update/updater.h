#pragma once

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslError>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class DownloadDialog;
class Logger;

// Downloads the announced executable beside the running one and hands it to the platform renamer.
// Only https is followed, the server's certificate checked as for the authorization server.
class Updater : public QObject
{
    Q_OBJECT

public:
    explicit Updater(QObject *parent = nullptr);
    ~Updater() override;

    void setLogger(Logger *logger);
    void setTrustedCertificate(const QString &path);
    // The executable that the download replaces and the process the replacement waits for;
    // the running client unless set (a test or a second copy of the client).
    void setReplacedExecutable(const QString &path, qint64 processId);
    // False when nothing could be started (a refused URL, an unwritable folder): no signal follows then.
    // True: exactly one of updateReady() and updateFailed() follows (a call during a running download
    // shares that download's outcome).
    bool startDownload(const QString &url);

    // The temporary file's name for a download from url: the last segment of its decoded path, or the
    // executable's own name when that segment is empty, "." or ".." or holds a separator; then "_tmp".
    static QString temporaryFileName(const QUrl &url, const QString &executableName);

Q_SIGNALS:
    void updateReady();
    void updateFailed();

private Q_SLOTS:
    void onDownloadProgress(qint64 received, qint64 total);
    void onReplyFinished(QNetworkReply *reply);
    void onSSLErrors(QNetworkReply *reply, QList<QSslError> errors);
    void onErrorOccurred(QNetworkReply::NetworkError code);
    void onReadyRead();

private:
    void log(const QString &message, QtMsgType kind) const;
    bool writeAvailable();
    QString refusalOf(QNetworkReply *finished);
    void fail(const QString &reason);
    void installDownload();
    void discardFile();

    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
    QFile *file = nullptr;
    Logger *logger = nullptr;
    DownloadDialog *downloadDialog = nullptr;
    QString trustedCertificatePath;
    QString executablePath;
    qint64 processId = 0;
};
