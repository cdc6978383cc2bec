#pragma once

#include <QJsonValue>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSet>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "update/trialrun.h"

class QFile;
class QNetworkAccessManager;
class BaseUpdater;
class DownloadDialog;
class Logger;

// Downloads the announced executable beside the running one and hands it to the platform renamer.
// https is followed with the server's certificate checked as for the authorization server; plain
// http only when the server announced the file's SHA-256, which is then checked for any scheme.
// The file must be a program for this machine and, where the platform asks for it, prove in a
// trial run that it is the announced version before it may replace the executable. The body goes to
// disk as it arrives, within a size that suits a client and the disk, and a transfer that stalls or
// drags on is given up.
class Updater : public QObject
{
    Q_OBJECT

public:
    // The largest file an update may be: many times any build of the client.
    static constexpr qint64 MaxDownloadSize = qint64(256) << 20;
    // Kept free on the disk by a download, so that the settings and the log can still be written.
    static constexpr qint64 FreeSpaceReserve = qint64(16) << 20;
    // The most of the body that waits in memory before it is written.
    static constexpr qint64 ReadBufferSize = 64 << 10;

    explicit Updater(QObject *parent = nullptr);
    ~Updater() override;

    void setLogger(Logger *logger);
    void setTrustedCertificate(const QString &path);
    // The executable that the download replaces and the process the replacement waits for;
    // the running client unless set (a test or a second copy of the client).
    void setReplacedExecutable(const QString &path, qint64 processId);
    // version is the announced one, sha256 the reply's optional member (absent or null: none).
    // False when nothing could be started (a refused URL or digest, an unwritable folder): no signal
    // follows then. True: exactly one of updateReady() and updateFailed() follows (a call during a
    // running download shares that download's outcome).
    bool startDownload(const QString &url, const QString &version,
                       const QJsonValue &sha256 = QJsonValue(QJsonValue::Undefined));
    // How long the new version may take to answer --version (tests shorten it).
    void setTrialTimeout(int ms) { trialTimeoutMs = ms; }
    // Whether an update to version failed or was refused earlier in this run: it is not tried again.
    bool refusedEarlier(const QString &version) const { return refusedVersions.contains(version); }
    // Removes the partial download that a client ended while downloading left beside the executable.
    void removeLeftoverDownload();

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
    // Where a download of the new version is written: "<executable name>_tmp" beside the executable.
    QString downloadPath() const;
    bool begin(const QString &url, const QJsonValue &sha256);
    void onMetaDataChanged();
    void abortDownload(const QString &reason);
    QString sizeLimitText() const;
    QString writeAvailable();
    QString refusalOf(QNetworkReply *finished);
    QString refusalOfFile() const;
    void fail(const QString &reason);
    void endFailed();
    void onTrialFinished(const QString &refusal);
    void installDownload();
    void discardFile();
    QNetworkAccessManager *networkManager();

    // Made by the first download.
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
    QFile *file = nullptr;
    Logger *logger = nullptr;
    DownloadDialog *downloadDialog = nullptr;
    QString trustedCertificatePath;
    QString executablePath;
    qint64 processId = 0;
    int trialTimeoutMs = TrialRun::TimeoutMs;
    QString announcedVersion;
    QTimer idleTimer;
    QTimer deadlineTimer;
    qint64 roomOnDisk = 0; // what the download may take of the disk's free space
    QString abortReason;   // why the client itself cut the running download short
    QSet<QString> refusedVersions;
    QString announcedDigest; // lower-case hex; empty when the server sent none
    std::unique_ptr<BaseUpdater> renamer;
    TrialRun *trial = nullptr;
};
