/*
 * Treats each incoming connection by the mode in force at that moment: dropped, left silent, or
 * served as TLS. start() loads the certificate and key that the TLS sockets need, then listens.
 * The latest TLS socket becomes newest, the target of write(), closeNewest() and unsentBytes(),
 * while readFrames() goes on decoding older ones too and, when answering is on, passes the frame
 * type to answer().
 */
#include "hostilepeer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtEndian>

#include "common/version.h"
#include "tests/support/gatewayprocess.h"

bool HostilePeer::start(const QString &address)
{
    QFile certificateFile(GatewayProcess::certificateFolder() + "/server.crt");
    QFile keyFile(GatewayProcess::certificateFolder() + "/server.key");
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    certificate = QSslCertificate(&certificateFile, QSsl::Pem);
    key = QSslKey(&keyFile, QSsl::Rsa);
    // A null key means the file did not parse as RSA; that attempt has read the file, so it is
    // rewound before trying EC.
    if (key.isNull()) {
        keyFile.seek(0);
        key = QSslKey(&keyFile, QSsl::Ec);
    }
    return !certificate.isNull() && !key.isNull() && listen(QHostAddress(address), 4888);
}

void HostilePeer::write(const QByteArray &data)
{
    if (newest)
        newest->write(data);
}

void HostilePeer::closeNewest()
{
    if (newest)
        newest->disconnectFromHost();
}

qint64 HostilePeer::unsentBytes() const
{
    // Counts plain bytes waiting for encryption as well as encrypted bytes waiting for the system.
    return newest ? newest->bytesToWrite() + newest->encryptedBytesToWrite() : 0;
}

void HostilePeer::incomingConnection(qintptr descriptor)
{
    ++accepted;
    if (accept == Accept::Close) {
        QTcpSocket closing;
        closing.setSocketDescriptor(descriptor);
        closing.abort();
        return;
    }
    if (accept == Accept::SilentTcp) {
        auto *silent = new QTcpSocket(this);
        silent->setSocketDescriptor(descriptor);
        return;
    }
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QIODevice::readyRead, this, [this, socket] { readFrames(socket); });
    // When the socket is deleted, the QPointer newest turns null, which the checks in the methods
    // above rely on.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
    newest = socket;
}

// The client's frames: a 4-byte little-endian length, then the JSON text.
void HostilePeer::readFrames(QSslSocket *socket)
{
    while (socket->bytesAvailable() >= 4) {
        const quint32 length = qFromLittleEndian<quint32>(socket->peek(4).constData());
        // The length was only peeked, so a partial frame stays whole in the buffer: with length 20
        // and 10 bytes available, 10 < 24 returns, and a later readyRead starts over. The qint64
        // keeps 4 + length from wrapping.
        if (socket->bytesAvailable() < 4 + qint64(length))
            return;
        socket->read(4);
        const QString type = QJsonDocument::fromJson(socket->read(length)).object().value("type").toString();
        frames.append(type);
        if (answering)
            answer(socket, type);
    }
}

void HostilePeer::answer(QSslSocket *socket, const QString &type)
{
    QJsonObject reply;
    if (type == "getUpdates")
        reply = {{"type", type}, {"version", QString::fromLatin1(APP_VERSION)}, {"url", ""}};
    else if (type == "authByIp")
        reply = {{"type", type}, {"status", true}, {"ip", "127.0.0.1"}};
    // Other types leave the reply empty and get no answer. The reply goes out as bare JSON,
    // without a length prefix.
    if (!reply.isEmpty())
        socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}
