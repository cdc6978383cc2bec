#pragma once

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>
#include <memory>

#include "app/ostrel.h"
#include "config/ostrelconfig.h"

class QApplication;
class QSslSocket;

// A real Ostrel that a fuzz target talks to as its server. Instead of a TLS connection the
// client's socket gets one end of a socket pair: what the target writes to the other end arrives
// as the client's reads, and what the client sends is recorded there. No address is ever looked
// up or connected to, and nothing is downloaded (self-update is off).
class FuzzSession
{
public:
    // The one session of the process, made on first use with its application.
    static FuzzSession &instance();

    // A new connection that the client sees as established: it sends its update check.
    void connect();
    // One read on the client's side; returns when the client has handled it. Does nothing once
    // the client has closed the connection.
    void receive(const QByteArray &chunk);
    // Ends the connection as the client's own close does, so nothing it held reaches the next
    // connection; returns the frames the client sent on it. Aborts on a frame that is not one
    // well-formed client message.
    QList<QByteArray> disconnect();

    Ostrel &ostrel() { return *client; }
    // Whether the client still holds the connection open, so that a read can still reach it.
    bool connected() const;

private:
    FuzzSession();
    // Runs the client's events until it has read everything and has nothing left to do.
    void settle();
    bool clientHasUnread() const;
    void takeSent();

    QTemporaryDir home;
    std::unique_ptr<QApplication> application;
    OstrelConfig config;
    std::unique_ptr<Ostrel> client;
    QSslSocket *socket = nullptr;
    int clientEnd = -1;
    int serverEnd = -1;
    QByteArray sent;
};
