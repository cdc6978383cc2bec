#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

// A one-file HTTPS (or, when told, plain HTTP) server on a loopback address, answering every GET
// with the configured response: whole, held half way, trickled, chunked, or made up as it goes.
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
        // Whether a request is answered at all (false: the connection stays open and silent).
        bool answers = true;
        // Sends the body one byte per period, ms; 0 sends it as fast as the connection takes it.
        int trickleMs = 0;
        // Sends the body as one chunk of a chunked reply (with the announced length all the same).
        bool chunked = false;
        // When not negative, the body is this many filler bytes, made while the connection drains,
        // so that bodies larger than memory can be served.
        qint64 generatedLength = -1;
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
    // Body bytes handed to the connections so far (for a generated body: the ones made).
    qint64 bodyBytesSent = 0;

protected:
    void incomingConnection(qintptr handle) override;

private:
    void answer(QSslSocket *socket);
    void finish(QSslSocket *socket, qint64 from);
    void sendBody(QSslSocket *socket, const QByteArray &part);
    void trickle(QSslSocket *socket);
    void generate(QSslSocket *socket);

    QSslCertificate certificate;
    QSslKey key;
    Response response;
    bool encrypted = true;
    QList<QPointer<QSslSocket>> heldSockets;
};
