#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

#include "monitoring/connectioninfo.h"

class Logger;
class SocketClient;

// Compares successive connection snapshots and reports what appeared and went away.
class Monitoring : public QObject
{
    Q_OBJECT

public:
    Monitoring(QObject *parent, SocketClient *client);
    ~Monitoring() override;

    void setLogger(Logger *logger);

    virtual ConnectionSnapshot readConnections() = 0;
    virtual void logConnections();

public Q_SLOTS:
    void startSlot(int delay);
    void singleScan();
    void stopSlot();

private Q_SLOTS:
    void process();

private:
    void compareSnapshot();
    void sendReport(bool single);
    static QJsonObject connectionsToJson(const QList<ConnectionInfo> &list);

    void log(const QString &message, QtMsgType kind) const;

    // A connection of the known set, as first seen, and the last scan that saw it.
    struct Known
    {
        ConnectionInfo info;
        quint32 seenInScan;
    };

    bool firstReport = true;
    SocketClient *client;
    QTimer *timer;
    QHash<QString, Known> known;
    quint32 scan = 0;
    QList<ConnectionInfo> added;
    QList<ConnectionInfo> removed;

protected:
    // Hands one serialized report to the socket client; the label names it in the Send line.
    virtual void deliver(const QString &text, const QString &label);

    quint32 nextId = 0;
    Logger *logger = nullptr;
};
