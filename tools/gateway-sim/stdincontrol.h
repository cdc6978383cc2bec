#pragma once

#include <QHostAddress>
#include <QObject>

class GatewayServer;
class QSocketNotifier;

// Reads one JSON command per line from standard input and applies it to the server:
// {"send": text}, {"sendBase64": data}, {"drop": true}, {"abort": true}, {"closeTls": true} (each
// optionally with "connection": N), {"scenario": {...}}, {"listen": false|true}, {"quit": true}.
class StdinControl : public QObject
{
    Q_OBJECT

public:
    StdinControl(GatewayServer *server, const QHostAddress &address, quint16 port, QObject *parent = nullptr);

private:
    void readInput();
    // Returns an empty error text when the command was applied.
    QString apply(const QJsonObject &command);

    GatewayServer *const server;
    const QHostAddress address;
    const quint16 port;
    QSocketNotifier *notifier;
    QByteArray input;
};
