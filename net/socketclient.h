#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include "net/messagebuffer.h"

class Logger;

// The one TLS connection to the authorization server on port 4888.
// Client messages go out as 4-byte little-endian length frames; server messages are bare JSON.
class SocketClient : public QObject
{
    Q_OBJECT

public:
    explicit SocketClient(QObject *parent = nullptr);
    ~SocketClient() override;

    void setLogger(Logger *logger);
    void setTrustedCertificate(const QString &path);
    void connectToServer(const QString &host);
    void closeConnection();
    // Ends the connection as an error, which the owner handles like any other (e.g. a time-out).
    void failConnection(const QString &reason);
    void sendMessage(const QString &message, const QString &type);
    // True from connectToServer until the connection has ended or failed.
    bool isActive() const { return socket && socket->state() != QAbstractSocket::UnconnectedState; }
    // This machine's end of the connection; null while there is none.
    QHostAddress localAddress() const { return socket ? socket->localAddress() : QHostAddress(); }
    // The same for a message already in UTF-8.
    void sendUtf8(const QByteArray &payload, const QString &type);

    static QByteArray frame(const QByteArray &payload);
    static QString errorText(int socketError);

Q_SIGNALS:
    void incomingMessage(QString data);
    void error(QString errmsg);
    void disconnected();
    void connected();

private Q_SLOTS:
    void slotError(QAbstractSocket::SocketError socketError);
    void slotSslErrors(QList<QSslError> errors);
    void slotData();
    void slotReady();
    void writeSlice();

private:
    void makeSocket();
    void onTcpConnected();
    void onHandshakeTimeout();
    void reportError(const QString &text);
    void readIncoming();
    void flushTail();
    void enqueue(const QStringList &messages);
    bool queueFull() const;
    void scheduleDelivery();
    void deliverNext();
    // What TLS itself said about a failure (the alert's reason, a refused protocol version).
    void logTlsReason(QAbstractSocket::SocketError socketError);
    void log(const QString &message, QtMsgType kind);
    // Forgets what a connection that the client closes or replaces still held for its owner.
    void discardIncoming();

    // A child of the client, so tests can find it; made by the first connection.
    QSslSocket *socket = nullptr;
    quint16 port = 4888;
    Logger *logger = nullptr;
    QString trustedCertificatePath;
    // A peer that accepts TCP and never completes the handshake must not hold the client for good.
    QTimer handshakeTimer;
    MessageBuffer buffer;
    // A held tail that gets no byte for a while is complete as far as it will ever be.
    QTimer tailTimer;
    // Complete messages not yet handed on, a batch of a few milliseconds per turn of the event
    // loop: a flood must not starve it, and a message is never handled from inside a send. A
    // handler may run a nested event loop meanwhile, which goes on delivering. While the queue is
    // full the socket is not read: its buffer fills and TCP holds the server back.
    QStringList undelivered;
    qint64 undeliveredBytes = 0;
    bool readingHeld = false;
    // The end of the connection, reported once the messages before it are handed on.
    QString pendingError;
    QTimer deliveryTimer;
    bool errorReported = false;
    // The peer's certificate was refused and its reasons logged.
    bool certificateRefused = false;
    // Frames (or a large payload after its length) not yet handed to the socket; the first one
    // from unsentFrom on.
    QList<QByteArray> unsent;
    int unsentFrom = 0;
};
