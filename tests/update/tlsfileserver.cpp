/*
 * Answers HTTP requests, over TLS or in the clear, with one configured response. Each connection
 * collects its request in socket properties until the blank line that ends the head. Then answer
 * writes the response head and chooses how the body goes out: generated, byte by byte, held until
 * release, or whole. Body parts pass through sendBody, which counts them and frames chunks.
 */
#include "tlsfileserver.h"

#include <QFile>
#include <QHostAddress>
#include <QTimer>

namespace {

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TlsFileServer::TlsFileServer(const QString &certificatePath, const QString &keyPath)
    : certificate(fileContent(certificatePath), QSsl::Pem)
    , key(fileContent(keyPath), QSsl::Rsa, QSsl::Pem)
{
}

bool TlsFileServer::listenOn(const QString &address)
{
    // Port 0 lets the system pick a free port, so urlFor is useful only after this succeeds.
    // Certificate and key are required even for plain http.
    return !certificate.isNull() && !key.isNull() && listen(QHostAddress(address), 0);
}

QString TlsFileServer::urlFor(const QString &scheme, const QString &path) const
{
    return scheme + QStringLiteral("://") + serverAddress().toString() + QLatin1Char(':')
        + QString::number(serverPort()) + path;
}

void TlsFileServer::incomingConnection(qintptr handle)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] {
        if (socket->property("answered").toBool())
            return;
        // A request can arrive in pieces, and the blank line itself may be split between two
        // reads, so the whole text so far is searched.
        socket->setProperty("request", socket->property("request").toByteArray() + socket->readAll());
        if (response.answers && socket->property("request").toByteArray().contains("\r\n\r\n")) {
            socket->setProperty("answered", true);
            answer(socket);
        }
    });
    if (encrypted)
        socket->startServerEncryption();
}

void TlsFileServer::answer(QSslSocket *socket)
{
    ++requestCount;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n"
                      "Content-Type: application/octet-stream\r\n"
                      "Connection: close\r\n";
    // -2 announces the real body size, another negative value sends no length, and the rest is
    // announced as given, even if the body differs.
    const qint64 length = response.announcedLength == -2 ? response.body.size() : response.announcedLength;
    if (length >= 0)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (response.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    socket->write(head + "\r\n");

    if (response.generatedLength >= 0) {
        connect(socket, &QSslSocket::bytesWritten, this, [this, socket] { generate(socket); });
        connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, socket] { generate(socket); });
        generate(socket);
        return;
    }
    if (response.trickleMs > 0) {
        // Owned by the socket, so the ticks end with the connection.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, this, [this, socket] { trickle(socket); });
        timer->start(response.trickleMs);
        return;
    }
    if (response.holdAfter < 0) {
        finish(socket, 0);
        return;
    }
    sendBody(socket, response.body.left(response.holdAfter));
    heldSockets << socket;
}

void TlsFileServer::release()
{
    for (const QPointer<QSslSocket> &socket : qAsConst(heldSockets)) {
        // The QPointer is null if the peer left and the socket was deleted meanwhile.
        if (socket)
            finish(socket, response.holdAfter);
    }
    heldSockets.clear();
}

void TlsFileServer::finish(QSslSocket *socket, qint64 from)
{
    sendBody(socket, response.body.mid(from));
    // A chunk of size zero ends a chunked body.
    if (response.chunked)
        socket->write("0\r\n\r\n");
    socket->disconnectFromHost();
}

void TlsFileServer::sendBody(QSslSocket *socket, const QByteArray &part)
{
    bodyBytesSent += part.size();
    // The chunk size is hexadecimal: 255 bytes go out after "ff". An empty part is skipped, as its
    // zero size would end the body early.
    if (!response.chunked)
        socket->write(part);
    else if (!part.isEmpty())
        socket->write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
}

void TlsFileServer::trickle(QSslSocket *socket)
{
    const qint64 sent = socket->property("sent").toLongLong();
    // The connection closes one tick after the last byte: a body of 3 bytes takes 4 ticks.
    if (sent >= response.body.size()) {
        socket->disconnectFromHost();
        return;
    }
    sendBody(socket, response.body.mid(sent, 1));
    socket->setProperty("sent", sent + 1);
}

void TlsFileServer::generate(QSslSocket *socket)
{
    // Never more than about a mebibyte waits in the socket, whatever the peer reads.
    const qint64 piece = 256 << 10;
    qint64 sent = socket->property("sent").toLongLong();
    // Counts both buffers, since TLS moves bytes from the plain one to the encrypted one.
    while (sent < response.generatedLength && socket->bytesToWrite() + socket->encryptedBytesToWrite() < 4 * piece) {
        const QByteArray part(int(qMin(piece, response.generatedLength - sent)), 'x');
        sendBody(socket, part);
        sent += part.size();
    }
    socket->setProperty("sent", sent);
    // Written signals still arrive while the socket is closing, and the state check keeps them
    // from closing it again.
    if (sent >= response.generatedLength && socket->state() == QAbstractSocket::ConnectedState)
        socket->disconnectFromHost();
}
