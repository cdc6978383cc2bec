#pragma once

#include <QList>
#include <QObject>
#include <QSslError>
#include <QSslSocket>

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
    void sendMessage(const QString &message, const QString &type);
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
    void log(const QString &message, QtMsgType kind);
    // Forgets bytes and messages of a connection that has ended or is being replaced.
    void discardIncoming();

    // A member with the client as parent, so tests can find it; never deleted through the parent.
    QSslSocket socket;
    quint16 port = 4888;
    Logger *logger = nullptr;
    QString trustedCertificatePath;
    MessageBuffer buffer;
    // Complete messages not yet handed on; a handler may run a nested event loop meanwhile.
    QStringList undelivered;
    bool errorReported = false;
    // Frames (or a large payload after its length) not yet handed to the socket; the first one
    // from unsentFrom on.
    QList<QByteArray> unsent;
    int unsentFrom = 0;
};
