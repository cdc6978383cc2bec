#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include "monitoring/monitoring.h"

// An engine whose snapshot the test sets, capturing the reports instead of sending them.
class FixedMonitor : public Monitoring
{
public:
    struct Report
    {
        QString text;
        QString label;
        QJsonObject json() const { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    };

    FixedMonitor() : Monitoring(nullptr, nullptr) {}

    ConnectionSnapshot readConnections() override
    {
        ++reads;
        return snapshot;
    }

    void setConnections(const QList<ConnectionInfo> &connections)
    {
        snapshot.clear();
        for (const ConnectionInfo &info : connections)
            snapshot.insert(info.key(), info);
    }

    // One periodic scan, as the timer runs it.
    void scan() { QMetaObject::invokeMethod(this, "process", Qt::DirectConnection); }
    void setNextId(quint32 id) { nextId = id; }

    ConnectionSnapshot snapshot;
    QList<Report> reports;
    int reads = 0;

protected:
    void deliver(const QString &text, const QString &label) override
    {
        reports.append({text, label});
    }
};

inline ConnectionInfo connection(const QString &application, int srcPort,
                                 const QString &state = QStringLiteral("ESTABLISHED"))
{
    ConnectionInfo info;
    info.application = application;
    info.srcIp = QStringLiteral("10.0.0.5");
    info.srcPort = srcPort;
    info.dstIp = QStringLiteral("10.0.0.1");
    info.dstPort = 443;
    info.pid = 100;
    info.parentPid = 1;
    info.state = state;
    return info;
}
