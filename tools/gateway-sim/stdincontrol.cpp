#include "stdincontrol.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <unistd.h>

#include "eventlog.h"
#include "gatewayserver.h"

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
    if (count <= 0) {
        // End of input: the simulator goes on serving until it is stopped.
        notifier->setEnabled(false);
        return;
    }
    input.append(chunk, int(count));
    int end;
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
    if (command.value(QStringLiteral("send")).isString()) {
        server->send(connection, command.value(QStringLiteral("send")).toString().toUtf8());
    } else if (command.value(QStringLiteral("sendBase64")).isString()) {
        server->send(connection, QByteArray::fromBase64(command.value(QStringLiteral("sendBase64")).toString().toLatin1()));
    } else if (command.value(QStringLiteral("drop")).toBool()) {
        server->drop(connection, false);
    } else if (command.value(QStringLiteral("abort")).toBool()) {
        server->drop(connection, true);
    } else if (command.value(QStringLiteral("closeTls")).toBool()) {
        server->closeTls(connection);
    } else if (command.value(QStringLiteral("scenario")).isObject()) {
        Scenario scenario;
        const QString error = Scenario::parse(
            QJsonDocument(command.value(QStringLiteral("scenario")).toObject()).toJson(), scenario);
        if (!error.isEmpty())
            return QStringLiteral("scenario: ") + error;
        server->setScenario(scenario);
    } else if (command.value(QStringLiteral("listen")).isBool()) {
        if (!command.value(QStringLiteral("listen")).toBool())
            server->close();
        else if (!server->isListening() && !server->listen(address, port))
            return QStringLiteral("can't listen again: ") + server->errorString();
    } else if (command.value(QStringLiteral("quit")).toBool()) {
        QCoreApplication::quit();
    } else {
        return QStringLiteral("unknown command");
    }
    return QString();
}
