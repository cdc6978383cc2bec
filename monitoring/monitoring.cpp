#include "monitoring/monitoring.h"

#include <QElapsedTimer>
#include <QStringList>

#include "config/freedmemory.h"
#include "config/logger.h"
#include "monitoring/connectionreport.h"
#include "net/socketclient.h"

namespace {
// A scan that sent a report this large, or saw this many connections go, leaves much freed
// memory behind: the next scans hand it back to the system. More than one, since the socket
// client lets go of a large report only once it has sent the last of it.
constexpr int LargeReportBytes = 1 << 20;
constexpr int ManyRemoved = 2000;
constexpr int ReleasingScans = 3;

// Ids run 0 .. 2^32 - 2 and start over; 2^32 - 1 is never given out.
quint32 followingId(quint32 id)
{
    ++id;
    return id == 0xFFFFFFFFu ? 0 : id;
}
}

Monitoring::Monitoring(QObject *parent, SocketClient *client)
    : QObject(parent)
    , client(client)
    , timer(new QTimer)
{
    connect(timer, &QTimer::timeout, this, &Monitoring::process);
}

Monitoring::~Monitoring()
{
    finishScans();
    delete timer;
}

void Monitoring::setLogger(Logger *logger)
{
    this->logger = logger;
}

void Monitoring::logConnections()
{
    worker.post([this] {
        QStringList lines;
        for (const ConnectionInfo &info : readConnections())
            lines.append(info.toLogString());
        QMetaObject::invokeMethod(
            this,
            [this, lines] {
                for (const QString &line : lines)
                    log(line, QtDebugMsg);
            },
            Qt::QueuedConnection);
    });
}

void Monitoring::startSlot(int delay)
{
    if (timer->isActive())
        return;
    if (delay < 0) {
        // QTimer would take the interval and never fire, yet report itself active.
        log(QStringLiteral("Monitoring not started, negative delay: ") + QString::number(delay),
            QtWarningMsg);
        return;
    }
    timer->start(delay);
    log(QStringLiteral("Monitoring started, delay ms: ") + QString::number(delay), QtDebugMsg);
}

void Monitoring::singleScan()
{
    if (scanRunning)
        singleScanWaiting = true;
    else
        startScan(true);
}

void Monitoring::stopSlot()
{
    if (timer->isActive())
        log(QStringLiteral("Monitoring stopped"), QtDebugMsg);
    timer->stop();
    firstReport = true;
    ++stops;
}

void Monitoring::process()
{
    if (scanRunning) {
        log(QStringLiteral("Monitoring scan skipped, the previous one still runs"), QtDebugMsg);
        return;
    }
    startScan(false);
}

void Monitoring::startScan(bool single)
{
    QElapsedTimer held;
    held.start();
    scanRunning = true;
    Outcome outcome;
    outcome.single = single;
    outcome.first = firstReport;
    outcome.stopsAtStart = stops;
    const bool revoke = revokeWaiting;
    revokeWaiting = false;
    worker.post([this, outcome, revoke] { scanOnWorker(outcome, revoke); });
    noteGuiTime(held.nsecsElapsed());
}

void Monitoring::scanOnWorker(Outcome outcome, bool revoke)
{
    if (revoke)
        revokeChanges();
    compareSnapshot();
    if (releasesDue > 0) {
        --releasesDue;
        // Large reports and snapshots leave freed pages in the heaps of both threads.
        ::releaseFreedMemory();
    }
    outcome.report = reportText(outcome.single, outcome.first);
    if (outcome.report.size() >= LargeReportBytes || removed.size() >= ManyRemoved)
        releasesDue = ReleasingScans;
    QMetaObject::invokeMethod(
        this, [this, outcome]() mutable { finishScan(outcome); }, Qt::QueuedConnection);
}

void Monitoring::finishScan(Outcome &outcome)
{
    QElapsedTimer held;
    held.start();
    scanRunning = false;
    if (!outcome.single && outcome.stopsAtStart != stops) {
        revokeWaiting = true;
    } else if (!outcome.report.isEmpty()) {
        if (!outcome.single)
            firstReport = false;
        const QString label = outcome.single ? QStringLiteral("SINGLE_SCAN")
            : outcome.first                  ? QStringLiteral("appConnectionInit")
                                             : QStringLiteral("appConnectionUpdate");
        deliver(outcome.report, label);
    }
    outcome.report.clear();
    if (singleScanWaiting) {
        singleScanWaiting = false;
        startScan(true);
    }
    noteGuiTime(held.nsecsElapsed());
    emit scanFinished();
}

void Monitoring::compareSnapshot()
{
    const ConnectionSnapshot snapshot = readConnections();
    const quint64 version = snapshotVersion();
    // Emptied with their memory: a large scan's lists would otherwise keep it.
    added = QVector<ConnectionInfo>();
    removed = QVector<ConnectionInfo>();
    idBeforeScan = nextId;
    // The known set already holds exactly the keys of the snapshot compared last.
    if (version != 0 && version == comparedVersion)
        return;
    comparedVersion = version;

    // Each known connection carries the number of the last scan that saw it, so finding the
    // ones that went away needs no second lookup.
    ++scan;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const auto found = known.find(it.key());
        if (found != known.end()) {
            found->seenInScan = scan;
            continue;
        }
        ConnectionInfo info = it.value();
        info.id = nextId;
        nextId = followingId(nextId);
        known.insert(it.key(), Known{info, scan});
        added.append(info);
    }
    if (known.size() == snapshot.size())
        return;
    for (auto it = known.begin(); it != known.end();) {
        if (it->seenInScan == scan) {
            ++it;
        } else {
            removed.append(it->info);
            it = known.erase(it);
        }
    }
    if (removed.size() >= ManyRemoved)
        known.squeeze();
}

// The periodic report is empty when nothing changed; the single-scan report never is.
QByteArray Monitoring::reportText(bool single, bool first) const
{
    if (single) {
        QVector<const ConnectionInfo *> all;
        all.reserve(known.size());
        for (const Known &entry : known)
            all.append(&entry.info);
        return ConnectionReport::singleScan(all);
    }
    if (added.isEmpty() && removed.isEmpty())
        return QByteArray();
    return ConnectionReport::periodic(added, removed,
                                      first ? QStringLiteral("appConnectionInit") : QStringLiteral("appConnectionUpdate"));
}

void Monitoring::revokeChanges()
{
    for (const ConnectionInfo &info : qAsConst(added))
        known.remove(info.key());
    for (const ConnectionInfo &info : qAsConst(removed))
        known.insert(info.key(), Known{info, scan});
    nextId = idBeforeScan;
    added.clear();
    removed.clear();
    comparedVersion = 0;
}

void Monitoring::noteGuiTime(qint64 nanoseconds)
{
    if (nanoseconds <= longestGuiTime)
        return;
    longestGuiTime = nanoseconds;
    log(QStringLiteral("Monitoring held the GUI thread for a new longest time, ms: ")
            + QString::number(nanoseconds / 1e6, 'f', 3),
        QtDebugMsg);
}

void Monitoring::deliver(const QByteArray &report, const QString &label)
{
    if (client)
        client->sendUtf8(report, label);
}

void Monitoring::finishScans()
{
    worker.stop();
}

void Monitoring::log(const QString &message, QtMsgType kind) const
{
    if (logger)
        logger->log(message, kind);
}
