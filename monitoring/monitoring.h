#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include "monitoring/connectioninfo.h"
#include "monitoring/scanworker.h"

class Logger;
class SocketClient;

// Compares successive connection snapshots and reports what appeared and went away. The scans
// (reading the tables, comparing, writing the report) run on a worker thread, one at a time;
// the GUI thread only starts them and hands their reports to the socket client.
class Monitoring : public QObject
{
    Q_OBJECT

public:
    Monitoring(QObject *parent, SocketClient *client);
    ~Monitoring() override;

    void setLogger(Logger *logger);

    // Called on the worker thread.
    virtual ConnectionSnapshot readConnections() = 0;
    virtual void logConnections();

public Q_SLOTS:
    void startSlot(int delay);
    void singleScan();
    void stopSlot();

Q_SIGNALS:
    // A scan has ended and its report, if any, was handed on.
    void scanFinished();

private Q_SLOTS:
    void process();

private:
    // What a scan hands back to the GUI thread.
    struct Outcome
    {
        QByteArray report; // UTF-8; empty: nothing to send
        bool single = false;
        bool first = false;
        quint64 stopsAtStart = 0;
    };

    void startScan(bool single);
    void scanOnWorker(Outcome outcome, bool revoke);
    void finishScan(Outcome &outcome);
    void compareSnapshot();
    QByteArray reportText(bool single, bool first) const;
    void revokeChanges();
    void noteGuiTime(qint64 nanoseconds);

    void log(const QString &message, QtMsgType kind) const;

    // A connection of the known set, as first seen, and the last scan that saw it.
    struct Known
    {
        ConnectionInfo info;
        quint32 seenInScan;
    };

    // GUI thread only.
    bool firstReport = true;
    SocketClient *client;
    QTimer *timer;
    bool scanRunning = false;
    bool singleScanWaiting = false;
    // A periodic scan that was running when monitoring stopped never happened: its report is
    // dropped and the next scan first takes its changes back.
    quint64 stops = 0;
    bool revokeWaiting = false;
    qint64 longestGuiTime = 0;

    // Worker thread only while a scan runs.
    QHash<QString, Known> known;
    quint64 comparedVersion = 0;
    quint32 scan = 0;
    quint32 idBeforeScan = 0;
    QVector<ConnectionInfo> added;
    QVector<ConnectionInfo> removed;
    int releasesDue = 0;

    ScanWorker worker;

protected:
    // Hands one serialized report (UTF-8) to the socket client; the label names it in the Send line.
    virtual void deliver(const QByteArray &report, const QString &label);
    // Changes whenever readConnections returns a snapshot that differs from the one it returned
    // before; 0 when the reader cannot tell. An unchanged snapshot needs no comparison.
    virtual quint64 snapshotVersion() const { return 0; }
    // Waits for the running scan and ends the worker. Every derived class calls it first in its
    // destructor: a scan reads the tables through the derived class.
    void finishScans();

    quint32 nextId = 0;
    Logger *logger = nullptr;
};

// The engine of the platform the client is built for, without a parent: the caller owns it.
Monitoring *createMonitor(SocketClient *client);
