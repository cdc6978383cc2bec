#pragma once

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslError>

class QFile;
class QNetworkAccessManager;
class DownloadDialog;
class Logger;

// Downloads the announced executable beside the running one and hands it to the platform renamer.
class Updater : public QObject
{
    Q_OBJECT

public:
    explicit Updater(QObject *parent = nullptr);
    ~Updater() override;

    void setLogger(Logger *logger);
    void setTrustedCertificate(const QString &path);
    // False when nothing could be started (no signal follows then).
    bool startDownload(const QString &url);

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
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
    QFile *file = nullptr;
    Logger *logger = nullptr;
    DownloadDialog *downloadDialog = nullptr;
    QString trustedCertificatePath;
};
