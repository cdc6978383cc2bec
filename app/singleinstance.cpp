/*
 * Lets a second start bring the running client to the front through a one-line exchange over a
 * local socket. The running client calls listen(), and onRequest() answers "show" with "shown"
 * after emitting showRequested(). The second start calls askRunningToShow(), which blocks until
 * that reply or a timeout. Both sides find each other by serverName(), and an empty name turns the
 * exchange off.
 */
#include "app/singleinstance.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");
const QByteArray ShownReply = QByteArrayLiteral("shown\n");
// A running client that is still starting (waiting for its tray, say) is given this long to answer.
constexpr int AskForMs = 3000;
constexpr int RequestIdleMs = 2000;

} // namespace

bool SingleInstance::askRunningToShow() const
{
    const QString name = serverName();
    if (name.isEmpty())
        return false;
    QElapsedTimer timer;
    timer.start();
    // Only failed connects are retried; once connected, the first answer or timeout decides. The
    // limit is checked between attempts, so a late connect can run past it.
    while (timer.elapsed() < AskForMs) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(500)) {
            socket.write(ShowRequest);
            socket.waitForBytesWritten(500);
            QElapsedTimer answer;
            answer.start();
            while (!socket.canReadLine() && answer.elapsed() < RequestIdleMs && socket.waitForReadyRead(RequestIdleMs)) {
            }
            return socket.readLine(ShownReply.size() + 1) == ShownReply;
        }
        QThread::msleep(100);
    }
    return false;
}

QString SingleInstance::listen()
{
    const QString name = serverName();
    // With another client running, removeServer below would take away that client's name.
    if (name.isEmpty() || otherRunning)
        return {};
    server = new QLocalServer(this);
    // Takes effect only when set before listen().
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // This client holds the guard, so whatever is left under the name is a dead client's.
    QLocalServer::removeServer(name);
    if (!server->listen(name))
        return QStringLiteral("Can't listen for a second start at ") + name + QStringLiteral(": ") + server->errorString();
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onRequest);
    return {};
}

void SingleInstance::onRequest()
{
    // One signal may stand for several waiting connections.
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A peer that asks nothing is not kept waiting for.
        QTimer::singleShot(RequestIdleMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // "show\n" has 5 bytes: "sho" may still be completed, but 6 bytes without a line
                // end cannot.
                if (socket->bytesAvailable() > ShowRequest.size())
                    socket->abort();
                return;
            }
            if (socket->readLine(ShowRequest.size() + 1) != ShowRequest) {
                socket->abort();
                return;
            }
            emit showRequested();
            socket->write(ShownReply);
            socket->flush();
            // Unlike abort(), this lets the reply finish sending before the socket closes.
            socket->disconnectFromServer();
        });
    }
}
