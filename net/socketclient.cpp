#include "net/socketclient.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QtEndian>

#include "common/intervals.h"
#include "config/logger.h"
#include "net/tcpdescriptor.h"
#include "net/trustedcertificate.h"

namespace {
// The most a frame hands the TLS socket at a time: encrypting a large report in one call would
// hold the GUI thread, and the socket's buffers would keep the size they grew to.
constexpr int SliceBytes = 64 * 1024;
// Received messages waiting to be handed on: beyond either limit the socket is not read.
constexpr qint64 MaxQueuedBytes = 1024 * 1024;
constexpr int MaxQueuedMessages = 1000;
// How long one turn of the event loop hands messages on, ms.
constexpr qint64 DeliveryBatchMs = 10;

qint64 queuedSize(const QString &message)
{
    return qint64(message.size()) * qint64(sizeof(QChar));
}

QByteArray lengthField(int size)
{
    QByteArray field(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(size), field.data());
    return field;
}
}

SocketClient::SocketClient(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QAbstractSocket::SocketError>();
    qRegisterMetaType<QList<QSslError>>();

    handshakeTimer.setSingleShot(true);
    connect(&handshakeTimer, &QTimer::timeout, this, &SocketClient::onHandshakeTimeout);
    tailTimer.setSingleShot(true);
    tailTimer.setInterval(Intervals::TailFlush);
    connect(&tailTimer, &QTimer::timeout, this, &SocketClient::flushTail);
    deliveryTimer.setSingleShot(true);
    deliveryTimer.setInterval(0);
    connect(&deliveryTimer, &QTimer::timeout, this, &SocketClient::deliverNext);
}

SocketClient::~SocketClient()
{
    // The socket outlives the other members while it is torn down: nothing of it may reach them.
    if (socket)
        disconnect(socket, nullptr, this, nullptr);
}

// Made for the first connection: the TLS library's set-up would otherwise hold up the start,
// before the tray icon shows.
void SocketClient::makeSocket()
{
    if (socket)
        return;
    socket = new QSslSocket(this);
    socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    // Stated here rather than left to the TLS library's configuration, so that the log can name it.
    socket->setProtocol(QSsl::TlsV1_2OrLater);
    // What the server sends faster than the client reads waits in the network, not in memory.
    socket->setReadBufferSize(MessageBuffer::MaxPending);
    connect(socket, &QAbstractSocket::connected, this, &SocketClient::onTcpConnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &SocketClient::slotError);
    connect(socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), this, &SocketClient::slotSslErrors);
    connect(socket, &QIODevice::readyRead, this, &SocketClient::slotData);
    connect(socket, &QSslSocket::encrypted, this, &SocketClient::slotReady);
    connect(socket, &QSslSocket::encrypted, this, &SocketClient::connected);
    // Queued: a write made while the socket reports bytes written gets no report of its own.
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &SocketClient::writeSlice, Qt::QueuedConnection);
}

void SocketClient::setLogger(Logger *newLogger)
{
    logger = newLogger;
}

void SocketClient::setTrustedCertificate(const QString &path)
{
    trustedCertificatePath = path;
}

void SocketClient::connectToServer(const QString &host)
{
    // An attempt still under way, or a TCP connection that a peer left open after closing TLS,
    // would make the socket refuse the new attempt.
    makeSocket();
    socket->abort();
    discardIncoming();
    unsent.clear();
    unsentFrom = 0;
    errorReported = false;
    certificateRefused = false;
    log(QStringLiteral("Trying connect to ") + host + QLatin1Char(':') + QString::number(port), QtDebugMsg);
    socket->connectToHostEncrypted(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // Every failure to start is reported by the socket itself, except a silent refusal.
    if (socket->state() == QAbstractSocket::UnconnectedState && !errorReported)
        failConnection(QStringLiteral("The socket refused to start a connection"));
    else if (!errorReported)
        handshakeTimer.start(Intervals::handshakeMs());
}

void SocketClient::closeConnection()
{
    log(QStringLiteral("Closing connection"), QtInfoMsg);
    handshakeTimer.stop();
    // What was sent before the close goes out before it.
    for (int i = 0; i < unsent.size() && socket && socket->isValid(); ++i) {
        const int from = i == 0 ? unsentFrom : 0;
        socket->write(unsent.at(i).constData() + from, unsent.at(i).size() - from);
    }
    unsent.clear();
    unsentFrom = 0;
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
        socket->flush();
        discardUnreadBytes(socket->socketDescriptor());
        socket->close();
    } else if (socket) {
        socket->abort();
    }
    discardIncoming();
    Q_EMIT disconnected();
}

void SocketClient::sendMessage(const QString &message, const QString &type)
{
    sendUtf8(message.toUtf8(), type);
}

void SocketClient::sendUtf8(const QByteArray &payload, const QString &type)
{
    const QString label = type.isEmpty() ? QStringLiteral("unknown") : type;
    if (!socket || !socket->isValid()) {
        log(QStringLiteral("Something went wrong while sending"), QtDebugMsg);
        return;
    }
    // A large payload is queued as it is, behind its length, rather than copied into a frame.
    if (payload.size() <= SliceBytes) {
        unsent.append(frame(payload));
    } else {
        unsent.append(lengthField(payload.size()));
        unsent.append(payload);
    }
    writeSlice();
    log(QStringLiteral("Send ") + QString::number(payload.size()) + QStringLiteral(" bytes of ") + label
            + QStringLiteral(" type message"),
        QtDebugMsg);
}

// Frames wait in order; the next slice goes to the socket once it has passed the last one on.
void SocketClient::writeSlice()
{
    if (unsent.isEmpty() || socket->bytesToWrite() + socket->encryptedBytesToWrite() >= SliceBytes)
        return;
    // Taken out before writing: the socket may report the slice written while it flushes.
    const QByteArray slice = unsent.first().mid(unsentFrom, SliceBytes);
    unsentFrom += slice.size();
    if (unsentFrom == unsent.first().size()) {
        unsent.removeFirst();
        unsentFrom = 0;
    }
    socket->write(slice);
    socket->flush();
}

QByteArray SocketClient::frame(const QByteArray &payload)
{
    return lengthField(payload.size()) + payload;
}

QString SocketClient::errorText(int socketError)
{
    switch (socketError) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("The connection was refused by the peer (or timed out)");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("The remote host closed the connection. Note that the client socket (i.e., this socket) "
                              "will be closed after the remote close notification has been sent");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("The host address was not found");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("The socket operation failed because the application lacked the required privileges");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("The local system ran out of resources (e.g., too many sockets)");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("The socket operation timed out");
    case QAbstractSocket::DatagramTooLargeError:
        return QStringLiteral("The datagram was larger than the operating system's limit (which can be as low as 8192 bytes)");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("An error occurred with the network (e.g., the network cable was accidentally plugged out)");
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("The address specified to QUdpSocket::bind() is already in use and was set to be exclusive");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("The address specified to QUdpSocket::bind() does not belong to the host");
    case QAbstractSocket::UnsupportedSocketOperationError:
        return QStringLiteral("The requested socket operation is not supported by the local operating system "
                              "(e.g., lack of IPv6 support)");
    case QAbstractSocket::UnfinishedSocketOperationError:
        return QStringLiteral("Used by QAbstractSocketEngine only, The last operation attempted has not finished yet "
                              "(still in progress in the background)");
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QStringLiteral("The socket is using a proxy, and the proxy requires authentication");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("The SSL/TLS handshake failed, so the connection was closed (only used in QSslSocket)");
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QStringLiteral("Could not contact the proxy server because the connection to that server was denied");
    case QAbstractSocket::ProxyConnectionClosedError:
        return QStringLiteral("The connection to the proxy server was closed unexpectedly (before the connection to "
                              "the final peer was established)");
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QStringLiteral("The connection to the proxy server timed out or the proxy server stopped responding in "
                              "the authentication phase");
    case QAbstractSocket::ProxyNotFoundError:
        return QStringLiteral("The proxy address set with setProxy() (or the application proxy) was not found");
    case QAbstractSocket::ProxyProtocolError:
        return QStringLiteral("The connection negotiation with the proxy server because the response from the proxy "
                              "server could not be understood");
    default:
        return QStringLiteral("An unidentified error occurred");
    }
}

void SocketClient::failConnection(const QString &reason)
{
    if (socket)
        socket->abort();
    reportError(reason);
}

void SocketClient::slotError(QAbstractSocket::SocketError socketError)
{
    if (!errorReported)
        logTlsReason(socketError);
    reportError(errorText(socketError));
}

void SocketClient::logTlsReason(QAbstractSocket::SocketError socketError)
{
    // A refused certificate has been logged with its reasons already.
    if ((socketError != QAbstractSocket::SslHandshakeFailedError && socketError != QAbstractSocket::SslInternalError)
        || certificateRefused)
        return;
    const QString reason = socket->errorString();
    // The peer's first bytes were no TLS record at all: something else listens on the port.
    if (reason.contains(QLatin1String("wrong version number")))
        log(QStringLiteral("The server does not speak TLS on this port: ") + reason, QtWarningMsg);
    else if (reason.contains(QLatin1String("unsupported protocol")) || reason.contains(QLatin1String("protocol version"))
             || reason.contains(QLatin1String("no protocols available")))
        log(QStringLiteral("The server offers no TLS version this client accepts (TLS 1.2 or later): ") + reason,
            QtWarningMsg);
    else
        log(QStringLiteral("TLS failure: ") + reason, QtWarningMsg);
}

void SocketClient::reportError(const QString &text)
{
    handshakeTimer.stop();
    // What the server sent before the end is handed on before the end is reported.
    if (readingHeld)
        readIncoming();
    // A tail held now will never be completed.
    tailTimer.stop();
    buffer.clear();
    // A TLS peer's orderly close is reported twice (its close notice, then the TCP close);
    // the owner hears of the end of a connection once, after the messages that came before it.
    if (errorReported)
        return;
    errorReported = true;
    pendingError = text;
    scheduleDelivery();
}

void SocketClient::onHandshakeTimeout()
{
    failConnection(QStringLiteral("The TLS handshake did not complete within ") + Intervals::inSeconds(handshakeTimer.interval()));
}

void SocketClient::onTcpConnected()
{
    QStringList unavailable;
    const QString failure = applyKeepAlive(socket->socketDescriptor(), unavailable);
    for (const QString &option : unavailable)
        log(QStringLiteral("Keep-alive option not available here: ") + option, QtDebugMsg);
    if (!failure.isEmpty())
        log(QStringLiteral("Can't set up keep-alive probes: ") + failure, QtWarningMsg);
}

void SocketClient::slotSslErrors(QList<QSslError> errors)
{
    QStringList texts;
    for (const QSslError &sslError : errors)
        texts.append(sslError.errorString());

    if (isTrustedPeerCertificate(trustedCertificatePath, socket->peerCertificate())) {
        log(QStringLiteral("Ignored SSL Errors: ") + texts.join(QStringLiteral(", ")), QtWarningMsg);
        socket->ignoreSslErrors(errors);
        return;
    }
    certificateRefused = true;
    if (!trustedCertificatePath.isEmpty())
        log(QStringLiteral("Server's certificate is not the trusted certificate ") + trustedCertificatePath, QtWarningMsg);
    for (const QString &text : qAsConst(texts))
        log(text, QtWarningMsg);
}

void SocketClient::slotData()
{
    readingHeld = queueFull();
    if (readingHeld) {
        // A held tail waits for the bytes behind it, not for the quiet.
        tailTimer.stop();
        return;
    }
    readIncoming();
}

void SocketClient::readIncoming()
{
    readingHeld = false;
    bool overflowed = false;
    enqueue(buffer.feed(socket->readAll(), overflowed));
    if (overflowed)
        log(QStringLiteral("Incoming message is too long, dropped"), QtCriticalMsg);
    if (buffer.holdsTail())
        tailTimer.start();
    else
        tailTimer.stop();
    scheduleDelivery();
}

void SocketClient::flushTail()
{
    enqueue(buffer.flush());
    scheduleDelivery();
}

void SocketClient::enqueue(const QStringList &messages)
{
    for (const QString &message : messages)
        undeliveredBytes += queuedSize(message);
    undelivered.append(messages);
}

bool SocketClient::queueFull() const
{
    return undeliveredBytes >= MaxQueuedBytes || undelivered.size() >= MaxQueuedMessages;
}

void SocketClient::scheduleDelivery()
{
    if ((!undelivered.isEmpty() || !pendingError.isEmpty()) && !deliveryTimer.isActive())
        deliveryTimer.start();
}

void SocketClient::deliverNext()
{
    QElapsedTimer batch;
    batch.start();
    while (!undelivered.isEmpty()) {
        const QString message = undelivered.takeFirst();
        undeliveredBytes -= queuedSize(message);
        scheduleDelivery();
        Q_EMIT incomingMessage(message);
        if (readingHeld && !queueFull())
            readIncoming();
        if (batch.hasExpired(DeliveryBatchMs)) {
            scheduleDelivery();
            return;
        }
    }
    if (pendingError.isEmpty())
        return;
    const QString text = pendingError;
    pendingError.clear();
    Q_EMIT error(text);
    log(QStringLiteral("Socket error: ") + text, QtCriticalMsg);
}

void SocketClient::slotReady()
{
    handshakeTimer.stop();
    log(QStringLiteral("Encrypted connection has been established"), QtInfoMsg);
}

void SocketClient::log(const QString &message, QtMsgType kind)
{
    if (logger)
        logger->log(message, kind);
}

void SocketClient::discardIncoming()
{
    tailTimer.stop();
    buffer.clear();
    undelivered.clear();
    undeliveredBytes = 0;
    readingHeld = false;
    pendingError.clear();
    deliveryTimer.stop();
}
