#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

// A one-file HTTPS (or, when told, plain HTTP) server on a loopback address, answering every GET
// with the configured response.
class TlsFileServer : public QTcpServer
{
public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        // Announced Content-Length; -1 announces none (the end of the body is the end of the connection).
        qint64 announcedLength = -2; // -2: the body's real size
        // Bytes of the body sent before the server waits for release(); -1 sends all at once.
        qint64 holdAfter = -1;
    };

    TlsFileServer(const QString &certificatePath, const QString &keyPath);

    bool listenOn(const QString &address);
    QString urlFor(const QString &scheme, const QString &path) const;
    void setResponse(const Response &response) { this->response = response; }
    // Whether connections accepted from now on speak TLS (the default) or plain HTTP.
    void setEncrypted(bool encrypted) { this->encrypted = encrypted; }
    // Sends the rest of a held body and ends the response.
    void release();

    int requestCount = 0;

protected:
    void incomingConnection(qintptr handle) override;

private:
    void answer(QSslSocket *socket);
    void finish(QSslSocket *socket, qint64 from);

    QSslCertificate certificate;
    QSslKey key;
    Response response;
    bool encrypted = true;
    QList<QPointer<QSslSocket>> heldSockets;
};
