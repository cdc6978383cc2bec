#include "monitoring/linuxmonitor.h"

#include <thread>

#include "monitoring/connectiontablereader.h"

using LinuxSocketTable::Protocol;
using LinuxSocketTable::Row;

LinuxMonitor::LinuxMonitor(SocketClient *client, const QString &procRoot)
    : Monitoring(nullptr, client)
    , procRoot(procRoot)
    , owners(procRoot)
{
}

ConnectionSnapshot LinuxMonitor::readConnections()
{
    // The kernel's TCP dump is the longest step; the process walk runs beside it.
    QVector<Row> rows;
    rows.reserve(rowsHint);
    bool tcpFromNetlink = false;
    std::thread tcpDump([&] { tcpFromNetlink = readNetlinkTable(Protocol::Tcp, rows); });
    owners.refresh();
    QVector<Row> udp;
    readTable(Protocol::Udp, udp);
    tcpDump.join();
    if (!tcpFromNetlink)
        LinuxSocketTable::readProcFile(procRoot + QStringLiteral("/net/tcp"), rows);
    const int tcpRows = rows.size();
    rows += udp;
    rowsHint = rows.size() + rows.size() / 8;
    owners.resolve(rows);

    const ProcessTable processes = owners.processTable();
    ConnectionTableReader reader(processes);
    reader.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        const quint32 pid = owners.ownerOf(row.inode);
        if (i < tcpRows) {
            reader.addTcp(TcpRow{LinuxSocketTable::tableStateCode(row.linuxState),
                                 row.localAddress, row.localPort, row.remoteAddress,
                                 row.remotePort, pid});
        } else {
            reader.addUdp(UdpRow{row.localAddress, row.localPort, pid});
        }
    }
    return reader.snapshot();
}

bool LinuxMonitor::readNetlinkTable(Protocol protocol, QVector<Row> &rows)
{
    return LinuxSocketTable::readNetlink(protocol, rows);
}

void LinuxMonitor::readTable(Protocol protocol, QVector<Row> &rows)
{
    if (readNetlinkTable(protocol, rows))
        return;
    LinuxSocketTable::readProcFile(
        procRoot + (protocol == Protocol::Tcp ? QStringLiteral("/net/tcp") : QStringLiteral("/net/udp")),
        rows);
}
