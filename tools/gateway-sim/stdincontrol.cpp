/*
 * Turns lines on standard input into control of the running simulator. The notifier wakes
 * readInput from the event loop; it gathers bytes in input, cuts out complete lines and hands each
 * JSON object to apply. The text apply returns decides between an ack and an error event.
 */
#include "stdincontrol.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <unistd.h>

#include "eventlog.h"
#include "gatewayserver.h"
#include "gatewaysession.h"

StdinControl::StdinControl(GatewayServer *server, const QHostAddress &address, quint16 port, QObject *parent)
    : QObject(parent)
    , server(server)
    , address(address)
    , port(port)
    , notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    connect(notifier, &QSocketNotifier::activated, this, &StdinControl::readInput);
}

void StdinControl::readInput()
{
    char chunk[4096];
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // At end of input the descriptor stays readable, so a notifier left enabled would fire again
    // and again.
    if (count <= 0) {
        // End of input: the simulator goes on serving until it is stopped.
        notifier->setEnabled(false);
        return;
    }
    input.append(chunk, int(count));
    int end;
    // A read may stop mid-line or bring several lines: {"quit" stays in input until : true} and
    // its newline arrive.
    while ((end = input.indexOf('\n')) >= 0) {
        const QByteArray line = input.left(end).trimmed();
        input.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        const QString error = document.isObject() ? apply(document.object())
                                                  : QStringLiteral("a command is one JSON object per line");
        if (error.isEmpty())
            printEvent({{QStringLiteral("event"), QStringLiteral("ack")},
                        {QStringLiteral("command"), QString::fromUtf8(line)}});
        else
            printEvent({{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("message"), error}});
    }
}

QString StdinControl::apply(const QJsonObject &command)
{
    const int connection = command.value(QStringLiteral("connection")).toInt();
    const QJsonValue text = command.value(QStringLiteral("send"));
    const QJsonValue base64 = command.value(QStringLiteral("sendBase64"));
    if (text.isString() || base64.isString()) {
        // When both keys hold strings, "send" wins.
        const QByteArray data = text.isString() ? text.toString().toUtf8()
                                                : QByteArray::fromBase64(base64.toString().toLatin1());
        server->forEachSession(connection, [&data](GatewaySession &session) { session.write(data); });
    } else if (command.value(QStringLiteral("drop")).toBool() || command.value(QStringLiteral("abort")).toBool()) {
        // Either flag leads here, so without a true "drop" it must be "abort"; with both true,
        // abort is false.
        const bool abort = !command.value(QStringLiteral("drop")).toBool();
        server->forEachSession(connection, [abort](GatewaySession &session) { session.drop(abort); });
    } else if (command.value(QStringLiteral("closeTls")).toBool()) {
        server->forEachSession(connection, [](GatewaySession &session) { session.closeTls(); });
    } else if (command.value(QStringLiteral("scenario")).isObject()) {
        // Parsed into a local first, so a bad scenario returns its error and the server keeps the
        // one it has.
        Scenario scenario;
        const QString error = Scenario::parse(
            QJsonDocument(command.value(QStringLiteral("scenario")).toObject()).toJson(), scenario);
        if (!error.isEmpty())
            return QStringLiteral("scenario: ") + error;
        server->setScenario(scenario);
    } else if (command.value(QStringLiteral("listen")).isBool()) {
        // False is a command too, hence the isBool test above. True while already listening
        // changes nothing and is still acknowledged.
        if (!command.value(QStringLiteral("listen")).toBool())
            server->close();
        else if (!server->isListening() && !server->listen(address, port))
            return QStringLiteral("can't listen again: ") + server->errorString();
    } else if (command.value(QStringLiteral("quit")).toBool()) {
        // This only tells the event loop to end, so the ack is still printed.
        QCoreApplication::quit();
    } else {
        return QStringLiteral("unknown command");
    }
    return QString();
}
