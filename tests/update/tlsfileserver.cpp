#include "tlsfileserver.h"

#include <QFile>
#include <QHostAddress>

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
        socket->setProperty("request", socket->property("request").toByteArray() + socket->readAll());
        if (socket->property("request").toByteArray().contains("\r\n\r\n")) {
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
    const qint64 length = response.announcedLength == -2 ? response.body.size() : response.announcedLength;
    if (length >= 0)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    socket->write(head + "\r\n");

    if (response.holdAfter < 0) {
        finish(socket, 0);
        return;
    }
    socket->write(response.body.left(response.holdAfter));
    heldSockets << socket;
}

void TlsFileServer::release()
{
    for (const QPointer<QSslSocket> &socket : qAsConst(heldSockets)) {
        if (socket)
            finish(socket, response.holdAfter);
    }
    heldSockets.clear();
}

void TlsFileServer::finish(QSslSocket *socket, qint64 from)
{
    socket->write(response.body.mid(from));
    socket->disconnectFromHost();
}
