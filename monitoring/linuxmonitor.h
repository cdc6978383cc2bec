#pragma once

#include <QString>
#include <QVector>

#include "monitoring/linuxsockettable.h"
#include "monitoring/monitoring.h"
#include "monitoring/socketowners.h"

// The monitoring engine on Linux: sockets from the kernel's socket-diagnostics netlink interface
// (or /proc/net/tcp and /proc/net/udp when that is refused), owners from /proc/PID/fd.
class LinuxMonitor : public Monitoring
{
    Q_OBJECT

public:
    explicit LinuxMonitor(SocketClient *client, const QString &procRoot = QStringLiteral("/proc"));

    ~LinuxMonitor() override;

    ConnectionSnapshot readConnections() override;

protected:
    // One protocol's rows from netlink, handed over batch by batch as they arrive; false when
    // netlink is refused. Runs on a worker thread for the TCP table.
    virtual bool readNetlinkTable(LinuxSocketTable::Protocol protocol,
                                  const LinuxSocketTable::BatchHandler &onBatch);

private:
    class Builder;

    void readTable(LinuxSocketTable::Protocol protocol, QVector<LinuxSocketTable::Row> &rows);

    QString procRoot;
    SocketOwners owners;
    int expectedRows = 0;
};
