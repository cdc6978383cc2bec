#pragma once

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>

// A server on a loopback address, port 4888, that plays the gateway as badly as a test asks.
// New connections are treated by the current Accept mode; on TLS connections the client's frames
// are decoded, and while answering is on, the update check and the login by address succeed.
class HostilePeer : public QTcpServer
{
    Q_OBJECT

public:
    enum class Accept {
        Tls,       // a TLS server
        SilentTcp, // accepts TCP and never says a word
        Close,     // accepts TCP and closes at once
    };

    // Listens with the test certificate; false when that fails.
    bool start(const QString &address);
    void setAccept(Accept mode) { accept = mode; }
    void setAnswering(bool on) { answering = on; }

    // One write on the newest TLS connection; it leaves while the test's event loop runs.
    void write(const QByteArray &data);
    void closeNewest();
    // Bytes written on the newest TLS connection that have not reached the system yet.
    qint64 unsentBytes() const;

    int acceptedCount() const { return accepted; }
    // The types of the frames received so far, in order.
    QStringList frames;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readFrames(QSslSocket *socket);
    void answer(QSslSocket *socket, const QString &type);

    Accept accept = Accept::Tls;
    bool answering = true;
    int accepted = 0;
    QSslCertificate certificate;
    QSslKey key;
    QPointer<QSslSocket> newest;
};
