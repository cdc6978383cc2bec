#pragma once

#include <QObject>
#include <QSslSocket>

#include "scenario.h"

class GatewayServer;

// One client connection: reads the client's length-prefixed frames and answers them as the
// scenario says, with bare JSON, one message per write. A connection whose first bytes read
// "GET ", in the clear or inside TLS, is answered as an HTTP/1.1 download of the served file instead.
class GatewaySession : public QObject
{
    Q_OBJECT

public:
    GatewaySession(int id, qintptr socketDescriptor, GatewayServer *server);

    void write(const QByteArray &data);
    void drop(bool abort);
    // Ends the TLS session with its close notice but leaves the TCP connection open.
    void closeTls();

private:
    void onEncrypted();
    void onReadyRead();
    void readFrames();
    void handleFrame(const QByteArray &payload);
    void answer(const QString &type, const QJsonObject &request);
    void writeJson(const QJsonObject &message);
    void writeInTurn(const QList<RawWrite> &writes, int index, const FrameRule &rule);
    void startBalloons(bool afterLogin);
    void serveHttp();
    void print(const QString &event, QJsonObject details = QJsonObject());

    enum class Mode { Undecided, Frames, Http, Finished };

    const int id;
    GatewayServer *const server;
    QSslSocket socket;
    QByteArray input;
    Mode mode = Mode::Undecided;
    int frames = 0;
    int statAnswers = 0;
    bool loggedIn = false;
};
