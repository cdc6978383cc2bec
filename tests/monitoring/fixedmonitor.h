#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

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
    ~FixedMonitor() override { finishScans(); }

    ConnectionSnapshot readConnections() override
    {
        ++reads;
        std::unique_lock<std::mutex> lock(gateMutex);
        gateOpened.wait(lock, [this] { return !gateClosed; });
        ++passes;
        return snapshot;
    }

    // While the gate is closed, a scan that reads the tables waits there.
    void closeGate()
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateClosed = true;
    }
    void openGate()
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateClosed = false;
        gateOpened.notify_all();
    }

    void setConnections(const QList<ConnectionInfo> &connections)
    {
        snapshot.clear();
        for (const ConnectionInfo &info : connections)
            snapshot.insert(info.key(), info);
    }

    // One periodic scan, as the timer runs it, waited for; false when it did not end in time.
    bool scan() { return waitForScan([this] { QMetaObject::invokeMethod(this, "process", Qt::DirectConnection); }); }
    // One single scan, waited for.
    bool scanAll() { return waitForScan([this] { singleScan(); }); }
    void setNextId(quint32 id) { nextId = id; }

    ConnectionSnapshot snapshot;
    QList<Report> reports;
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool gateClosed = false;
    std::atomic<int> reads{0};
    // Reads that have passed the gate.
    std::atomic<int> passes{0};

protected:
    template <typename Start>
    bool waitForScan(Start start)
    {
        QSignalSpy finished(this, &Monitoring::scanFinished);
        start();
        return finished.wait(10000);
    }

    void deliver(const QByteArray &report, const QString &label) override
    {
        reports.append({QString::fromUtf8(report), label});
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
