/*
 * Builds a fresh snapshot on each call: the process list is read and named first, then the TCP and
 * UDP rows are fed to a reader that holds that list. The two tables are independent, so when one
 * cannot be read the snapshot still gets the other's rows.
 */
#include "monitoring/monitor_windows.h"

#include <vector>

#include "win32/processes.h"
#include "win32/sockettables.h"
#include "win32/versionresource.h"

WindowsMonitor::WindowsMonitor(SocketClient *client)
    : Monitoring(nullptr, client)
{
}

WindowsMonitor::~WindowsMonitor()
{
    // Scans call the virtual readConnections on the worker thread, so the worker must stop while
    // this class still exists; the base destructor would be too late.
    finishScans();
}

ConnectionSnapshot WindowsMonitor::readConnections()
{
    const ProcessTable processes = processTable();
    ConnectionTableReader reader(processes, [](quint32 pid) { return versionName(processPath(pid)); });
    std::vector<win32::TcpTableRow> tcpRows;
    if (win32::readTcpTable(tcpRows)) {
        reader.reserve(int(tcpRows.size()));
        for (const win32::TcpTableRow &row : tcpRows)
            reader.addTcp(TcpRow{row.state, row.localAddress, row.localPort, row.remoteAddress, row.remotePort, row.pid});
    }
    std::vector<win32::UdpTableRow> udpRows;
    if (win32::readUdpTable(udpRows)) {
        for (const win32::UdpTableRow &row : udpRows)
            reader.addUdp(UdpRow{row.localAddress, row.localPort, row.pid});
    }
    return reader.snapshot();
}

// A name comes from the version resource, else the executable's file name, else "Unknown", so no
// entry is nameless.
ProcessTable WindowsMonitor::processTable()
{
    ProcessTable table;
    std::vector<win32::ProcessInfo> processes;
    win32::listProcesses(processes);
    for (const win32::ProcessInfo &process : processes) {
        if (table.contains(process.pid))
            continue; // the first entry for a pid wins
        QString name = versionName(processPath(process.pid));
        if (name.isEmpty())
            name = QString::fromStdWString(process.exeName);
        if (name.isEmpty())
            name = QStringLiteral("Unknown");
        table.insert(process.pid, ProcessEntry{process.parentPid, name});
    }
    return table;
}

QString WindowsMonitor::processPath(quint32 pid)
{
    return QString::fromStdWString(win32::processImagePath(pid));
}

QString WindowsMonitor::versionName(const QString &path)
{
    // An empty path gives an empty name, which sends processTable to its fallback.
    if (path.isEmpty())
        return QString();
    return QString::fromStdWString(win32::versionName(path.toStdWString()));
}

Monitoring *createMonitor(SocketClient *client)
{
    return new WindowsMonitor(client);
}
