/*
 * Drives one connection from its first bytes to its end. onReadyRead tells TLS from plain HTTP,
 * gathers the input and passes it to readFrames or serveHttp. Each complete frame goes through
 * handleFrame, where a scenario rule takes precedence over the built-in answer. Delayed work runs
 * on timers bound to the session, so it ends with the session, and it checks that the socket is
 * still connected before writing. The session deletes itself once the socket disconnects.
 */
#include "gatewaysession.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtEndian>
#include <unistd.h>

#include "eventlog.h"
#include "gatewayserver.h"

namespace {

constexpr int MaxFrame = 16 * 1024 * 1024;
constexpr int MaxHttpHeader = 64 * 1024;

} // namespace

GatewaySession::GatewaySession(int id, qintptr socketDescriptor, GatewayServer *server)
    : QObject(server)
    , id(id)
    , server(server)
{
    // The handlers are connected before the socket takes over the descriptor, so that none of its
    // signals is missed.
    connect(&socket, &QSslSocket::encrypted, this, &GatewaySession::onEncrypted);
    connect(&socket, &QIODevice::readyRead, this, &GatewaySession::onReadyRead);
    connect(&socket, &QAbstractSocket::errorOccurred, this, [this] {
        print(QStringLiteral("error"), {{QStringLiteral("message"), socket.errorString()}});
    });
    connect(&socket, &QAbstractSocket::disconnected, this, [this] {
        print(QStringLiteral("disconnected"));
        deleteLater();
    });

    socket.setSocketDescriptor(socketDescriptor);
    print(QStringLiteral("accepted"), {{QStringLiteral("peer"), socket.peerAddress().toString()}});
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.setLocalCertificate(server->certificate());
    socket.setPrivateKey(server->privateKey());
    // TLS starts with the client's first bytes, unless they are a plain HTTP request (see onReadyRead).
}

void GatewaySession::write(const QByteArray &data)
{
    socket.write(data);
    // Flushing pushes the data out now, so that two messages written in a row aren't gathered in
    // the socket's buffer.
    socket.flush();
    print(QStringLiteral("sent"), {{QStringLiteral("data"), QString::fromUtf8(data)}});
}

void GatewaySession::drop(bool abort)
{
    print(QStringLiteral("dropping"), {{QStringLiteral("abort"), abort}});
    // abort() closes at once and discards unsent data, while disconnectFromHost() first sends what
    // is still waiting.
    if (abort)
        socket.abort();
    else
        socket.disconnectFromHost();
}

void GatewaySession::closeTls()
{
    print(QStringLiteral("dropping"), {{QStringLiteral("abort"), false}, {QStringLiteral("tlsOnly"), true}});
    // A second descriptor of the connection keeps TCP open after the TLS socket has closed its own.
    server->keepOpen(::dup(int(socket.socketDescriptor())));
    socket.disconnectFromHost();
}

void GatewaySession::onEncrypted()
{
    print(QStringLiteral("connected"));
    startBalloons(false);
    const DropRule &rule = server->currentScenario().drop;
    // The abort flag is captured by value, so a scenario set later doesn't change a drop already
    // scheduled.
    if (rule.afterMs > 0)
        QTimer::singleShot(rule.afterMs, this, [this, abort = rule.abort] { drop(abort); });
}

void GatewaySession::onReadyRead()
{
    if (mode == Mode::Undecided && socket.mode() == QSslSocket::UnencryptedMode) {
        char head[4];
        // Peeking leaves the bytes in the socket. With fewer than four the choice can't be made
        // yet, and the next readyRead tries again.
        if (socket.peek(head, sizeof head) < qint64(sizeof head))
            return;
        if (QByteArray(head, sizeof head) != "GET ") {
            socket.startServerEncryption(); // the peeked bytes stay for the handshake
            return;
        }
        mode = Mode::Http;
    }
    input.append(socket.readAll());
    // Inside TLS the choice is made on the decrypted bytes. Read as a little-endian length, "GET "
    // would be 542393671, far above MaxFrame, so no acceptable frame can start that way.
    if (mode == Mode::Undecided && input.size() >= 4)
        mode = input.startsWith("GET ") ? Mode::Http : Mode::Frames;
    if (mode == Mode::Frames)
        readFrames();
    else if (mode == Mode::Http)
        serveHttp();
}

void GatewaySession::readFrames()
{
    // Handling a frame may drop the connection, so the state is checked again each time and frames
    // still buffered are then left alone.
    while (input.size() >= 4 && socket.state() == QAbstractSocket::ConnectedState) {
        // The prefix counts the payload only: 05 00 00 00 announces five bytes, and nine are
        // removed from the input.
        const quint32 length = qFromLittleEndian<quint32>(input.constData());
        // Checking the limit before waiting for the payload keeps the input from growing towards a
        // huge length, and keeps the int conversions below in range.
        if (length > quint32(MaxFrame)) {
            print(QStringLiteral("error"), {{QStringLiteral("message"), QStringLiteral("frame too long")},
                                            {QStringLiteral("bytes"), qint64(length)}});
            drop(true);
            return;
        }
        if (quint32(input.size()) < 4 + length)
            return;
        const QByteArray payload = input.mid(4, int(length));
        input.remove(0, 4 + int(length));
        handleFrame(payload);
    }
}

void GatewaySession::handleFrame(const QByteArray &payload)
{
    ++frames;
    // A payload that isn't a JSON object gives an empty type, which a "*" rule can still match but
    // the built-in answers ignore.
    const QJsonObject request = QJsonDocument::fromJson(payload).object();
    const QString type = request.value(QStringLiteral("type")).toString();
    printEvent({{QStringLiteral("connection"), id},
                {QStringLiteral("frame"), QString::fromUtf8(payload)},
                {QStringLiteral("bytes"), payload.size()},
                {QStringLiteral("type"), type}});

    if (const FrameRule *rule = server->takeRule(type))
        writeInTurn(rule->writes, 0, *rule);
    else
        answer(type, request);

    const DropRule &dropRule = server->currentScenario().drop;
    // With afterFrames 3, the third frame gets its built-in answer before the drop. The writes of
    // a rule run from timers, so this drop comes ahead of them and they aren't sent.
    if (dropRule.afterFrames > 0 && frames == dropRule.afterFrames)
        drop(dropRule.abort);
}

void GatewaySession::answer(const QString &type, const QJsonObject &request)
{
    const Scenario &scenario = server->currentScenario();
    if (type == QLatin1String("getUpdates")) {
        writeJson(scenario.updateReply(server->servedDigest()));
    } else if (type == QLatin1String("stat")) {
        writeJson(scenario.statReply(statAnswers++));
    } else if (type.startsWith(QLatin1String("authBy"))) {
        const QJsonObject reply = scenario.authReply(type, request, socket.peerAddress().toString());
        if (reply.isEmpty())
            return;
        writeJson(reply);
        // The flag makes the after-login balloons start once per connection, even when the client
        // logs in again.
        if (isAccepted(reply) && !loggedIn) {
            loggedIn = true;
            startBalloons(true);
        }
    }
    // logout and the connection reports get no answer, as from the real server.
}

void GatewaySession::writeJson(const QJsonObject &message)
{
    if (!message.isEmpty())
        write(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void GatewaySession::writeInTurn(const QList<RawWrite> &writes, int index, const FrameRule &rule)
{
    // The drop comes after the last write; a rule without writes gets here at once and can drop
    // without sending a thing.
    if (index == writes.size()) {
        if (rule.drop || rule.abort)
            drop(rule.abort);
        return;
    }
    // The rule is copied: a scenario replaced meanwhile must not pull it away.
    QTimer::singleShot(writes.at(index).delayMs, this, [this, writes, index, rule] {
        if (socket.state() != QAbstractSocket::ConnectedState)
            return;
        write(writes.at(index).data);
        writeInTurn(writes, index + 1, rule);
    });
}

void GatewaySession::startBalloons(bool afterLogin)
{
    for (const Balloon &balloon : server->currentScenario().balloons) {
        if (balloon.afterLogin != afterLogin)
            continue;
        QTimer::singleShot(balloon.delayMs, this, [this, message = balloon.message] {
            if (socket.state() == QAbstractSocket::ConnectedState)
                writeJson(message);
        });
    }
}

void GatewaySession::serveHttp()
{
    const int headerEnd = input.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // Until the blank line arrives the request is incomplete; the limit stops a header that
        // never ends.
        if (input.size() > MaxHttpHeader)
            drop(true);
        return;
    }
    // "GET /a HTTP/1.1" splits into three parts, the second being the path. It is only reported:
    // whatever the path, the same file is sent.
    const QList<QByteArray> requestLine = input.left(input.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromUtf8(requestLine.at(1)) : QString();
    input.clear();
    // From here on onReadyRead takes in further bytes without acting on them.
    mode = Mode::Finished;

    QFile file(server->served());
    QByteArray body;
    QByteArray status = "404 Not Found";
    if (!server->served().isEmpty() && file.open(QIODevice::ReadOnly)) {
        body = file.readAll();
        status = "200 OK";
    }
    print(QStringLiteral("http"), {{QStringLiteral("path"), path},
                                   {QStringLiteral("status"), QString::fromLatin1(status.left(3)).toInt()},
                                   {QStringLiteral("bytes"), body.size()},
                                   {QStringLiteral("scheme"), socket.isEncrypted() ? QStringLiteral("https")
                                                                                   : QStringLiteral("http")}});
    // This goes to the socket directly, not through write(), so the file's contents don't end up
    // in a "sent" event.
    socket.write("HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket.disconnectFromHost();
}

void GatewaySession::print(const QString &event, QJsonObject details)
{
    details.insert(QStringLiteral("event"), event);
    details.insert(QStringLiteral("connection"), id);
    printEvent(details);
}
