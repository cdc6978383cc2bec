#include "monitoring/monitoring.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

#include "config/logger.h"
#include "net/socketclient.h"

namespace {
// Ids run 0 .. 2^32 - 2 and start over; 2^32 - 1 is never given out.
quint32 followingId(quint32 id)
{
    ++id;
    return id == 0xFFFFFFFFu ? 0 : id;
}

QString proto7id(const QString &application)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(application.toUtf8(), QCryptographicHash::Md5).toHex());
}

QJsonObject connectionObject(const ConnectionInfo &info, const QString &applicationDigest)
{
    return QJsonObject{
        {QStringLiteral("srcIp"), info.srcIp},
        {QStringLiteral("srcPort"), QString::number(info.srcPort)},
        {QStringLiteral("dstIp"), info.dstIp},
        {QStringLiteral("dstPort"), QString::number(info.dstPort)},
        {QStringLiteral("pid"), QString::number(info.pid)},
        {QStringLiteral("parentPid"), QString::number(info.parentPid)},
        {QStringLiteral("state"), info.state},
        {QStringLiteral("ipVersion"),
         info.ipVersion == 4 ? QStringLiteral("IPv4") : QStringLiteral("IPv6")},
        {QStringLiteral("protocol"), info.protocol.toUpper()},
        {QStringLiteral("proto7id"), applicationDigest},
        {QStringLiteral("id"), QString::number(info.id)},
    };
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
    delete timer;
}

void Monitoring::setLogger(Logger *logger)
{
    this->logger = logger;
}

void Monitoring::logConnections()
{
    const ConnectionSnapshot snapshot = readConnections();
    for (const ConnectionInfo &info : snapshot)
        log(info.toLogString(), QtDebugMsg);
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
    compareSnapshot();
    sendReport(true);
}

void Monitoring::stopSlot()
{
    if (timer->isActive())
        log(QStringLiteral("Monitoring stopped"), QtDebugMsg);
    timer->stop();
    firstReport = true;
}

void Monitoring::process()
{
    compareSnapshot();
    sendReport(false);
}

void Monitoring::compareSnapshot()
{
    const ConnectionSnapshot snapshot = readConnections();
    added.clear();
    removed.clear();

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
}

void Monitoring::sendReport(bool single)
{
    QJsonObject report;
    QString label;
    if (!single) {
        if (added.isEmpty() && removed.isEmpty())
            return;
        report.insert(QStringLiteral("add"), connectionsToJson(added));
        report.insert(QStringLiteral("remove"), connectionsToJson(removed));
        label = firstReport ? QStringLiteral("appConnectionInit")
                            : QStringLiteral("appConnectionUpdate");
        report.insert(QStringLiteral("type"), label);
        firstReport = false;
    } else {
        QList<ConnectionInfo> all;
        all.reserve(known.size());
        for (const Known &entry : qAsConst(known))
            all.append(entry.info);
        report.insert(QStringLiteral("connections"), connectionsToJson(all));
        report.insert(QStringLiteral("status"), QStringLiteral("success"));
        report.insert(QStringLiteral("msg"), QString());
        report.insert(QStringLiteral("type"), QStringLiteral("singleProcessScan"));
        label = QStringLiteral("SINGLE_SCAN");
    }
    deliver(QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact)), label);
}

QJsonObject Monitoring::connectionsToJson(const QList<ConnectionInfo> &list)
{
    // Arrays are filled apart and inserted once: a QJsonObject member cannot grow in place.
    QMap<QString, QJsonArray> groups;
    QHash<QString, QString> digests;
    for (const ConnectionInfo &info : list) {
        auto digest = digests.find(info.application);
        if (digest == digests.end())
            digest = digests.insert(info.application, proto7id(info.application));
        groups[info.application].append(connectionObject(info, digest.value()));
    }
    QJsonObject result;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

void Monitoring::deliver(const QString &text, const QString &label)
{
    if (client)
        client->sendMessage(text, label);
}

void Monitoring::log(const QString &message, QtMsgType kind) const
{
    if (logger)
        logger->log(message, kind);
}
