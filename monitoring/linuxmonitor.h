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
    // One protocol's rows with a local port in the range from netlink, handed over batch by
    // batch as they arrive; false when netlink is refused. For the TCP table two of these run at
    // once, each on a worker thread.
    virtual bool readNetlinkTable(LinuxSocketTable::Protocol protocol,
                                  LinuxSocketTable::PortRange localPorts,
                                  const LinuxSocketTable::BatchHandler &onBatch);

private:
    class Builder;

    void readTable(LinuxSocketTable::Protocol protocol, QVector<LinuxSocketTable::Row> &rows);

    QString procRoot;
    SocketOwners owners;
    int expectedRows = 0;
    // The TCP dump is split in two at this local port; the first guess is the middle of Linux's
    // default ephemeral port range, later ones halve the last scan's table.
    quint16 splitPort = 46884;
};
