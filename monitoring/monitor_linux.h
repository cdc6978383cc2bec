#pragma once

#include <QString>
#include <QVector>
#include <memory>

#include "monitoring/sockettable_linux.h"
#include "monitoring/monitoring.h"
#include "monitoring/socketowners_linux.h"

// The monitoring engine on Linux: sockets from the kernel's socket-diagnostics netlink interface
// (or the table files in /proc/net when that is refused), owners from /proc/PID/fd.
class LinuxMonitor : public Monitoring
{
    Q_OBJECT

public:
    explicit LinuxMonitor(SocketClient *client, const QString &procRoot = QStringLiteral("/proc"));

    ~LinuxMonitor() override;

    ConnectionSnapshot readConnections() override;

protected:
    // One protocol's rows from netlink, handed over batch by batch as they arrive; false when
    // netlink is refused.
    virtual bool readNetlinkTable(LinuxSocketTable::Protocol protocol,
                                  const LinuxSocketTable::BatchHandler &onBatch);
    quint64 snapshotVersion() const override;

private:
    class Builder;

    // A table's rows in the batches they were read in.
    using Batches = QVector<QVector<LinuxSocketTable::Row>>;

    void readTable(LinuxSocketTable::Protocol protocol, Batches &batches);
    // Both address families' table files, as when netlink is refused.
    void readProcFiles(LinuxSocketTable::Protocol protocol, QVector<LinuxSocketTable::Row> &rows) const;
    std::unique_ptr<Builder> build(Batches &tcp, const Batches &udp) const;
    quint64 fingerprint(const Batches &tcp, const Batches &udp) const;

    QString procRoot;
    SocketOwners owners;
    int expectedRows = 0;
    ConnectionSnapshot current;
    quint64 lastFingerprint = 0;
    quint64 version = 0;
};
