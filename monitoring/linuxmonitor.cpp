#include "monitoring/linuxmonitor.h"

#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using LinuxSocketTable::Protocol;
using LinuxSocketTable::Row;

// Turns rows into records with their owners, noting the sockets no readable process holds.
class LinuxMonitor::Builder
{
public:
    Builder(const SocketOwners &owners, int expectedRows)
        : owners(owners)
        , processes(owners.processTable())
        , reader(processes)
    {
        reader.reserve(expectedRows);
    }

    void addTcp(const QVector<Row> &rows)
    {
        for (const Row &row : rows) {
            reader.addTcp(TcpRow{LinuxSocketTable::tableStateCode(row.linuxState), row.localAddress,
                                 row.localPort, row.remoteAddress, row.remotePort, owner(row)});
        }
    }

    void addUdp(const QVector<Row> &rows)
    {
        for (const Row &row : rows)
            reader.addUdp(UdpRow{row.localAddress, row.localPort, owner(row)});
    }

    const ConnectionSnapshot &snapshot() const { return reader.snapshot(); }
    const QVector<quint32> &unowned() const { return unownedInodes; }
    bool unexplained() const { return unexplainedSeen; }

private:
    quint32 owner(const Row &row)
    {
        const quint32 pid = owners.ownerOf(row.inode);
        if (pid == 0 && row.inode != 0) {
            unownedInodes.append(row.inode);
            unexplainedSeen = unexplainedSeen || !owners.explains(row);
        }
        return pid;
    }

    const SocketOwners &owners;
    const ProcessTable processes;
    ConnectionTableReader reader;
    QVector<quint32> unownedInodes;
    bool unexplainedSeen = false;
};

LinuxMonitor::LinuxMonitor(SocketClient *client, const QString &procRoot)
    : Monitoring(nullptr, client)
    , procRoot(procRoot)
    , owners(procRoot)
{
}

LinuxMonitor::~LinuxMonitor()
{
    finishScans();
}

// The last snapshot is kept: while the tables and their owners stay as they were, a scan only
// reads them and hands the same snapshot out again.
ConnectionSnapshot LinuxMonitor::readConnections()
{
    owners.refresh();
    QVector<Row> tcp;
    QVector<Row> udp;
    tcp.reserve(expectedRows);
    readTable(Protocol::Udp, udp);
    if (!readNetlinkTable(Protocol::Tcp, [&tcp](const QVector<Row> &batch) { tcp += batch; })) {
        tcp.clear();
        readProcFiles(Protocol::Tcp, tcp);
    }
    if (version > 0 && fingerprint(tcp, udp) == lastFingerprint)
        return current;

    current = ConnectionSnapshot(); // its records go before the new ones are made
    std::unique_ptr<Builder> builder(new Builder(owners, expectedRows));
    builder->addTcp(tcp);
    builder->addUdp(udp);
    // Rare: a socket that only a full rescan can place.
    if (builder->unexplained() && !owners.lastRescanWasFull()) {
        owners.rescanAll();
        builder.reset(new Builder(owners, expectedRows));
        builder->addTcp(tcp);
        builder->addUdp(udp);
    }
    if (owners.lastRescanWasFull())
        owners.setUnowned(builder->unowned());
    current = builder->snapshot();
    expectedRows = tcp.size() + tcp.size() / 8;
    lastFingerprint = fingerprint(tcp, udp);
    ++version;
    return current;
}

quint64 LinuxMonitor::snapshotVersion() const
{
    return version;
}

// Everything a snapshot is made from: the rows, their owners, and the owners' names and parents.
quint64 LinuxMonitor::fingerprint(const QVector<Row> &tcp, const QVector<Row> &udp) const
{
    // FNV-1a over 64-bit words, mixed at the end.
    quint64 hash = 0xcbf29ce484222325ull;
    const auto add = [&hash](quint64 word) { hash = (hash ^ word) * 0x100000001b3ull; };
    add(owners.generation());
    for (const QVector<Row> *rows : {&tcp, &udp}) {
        add(quint64(rows->size()));
        for (const Row &row : *rows) {
            add(quint64(row.localAddress) << 32 | row.remoteAddress);
            add(quint64(row.localPort) << 48 | quint64(row.remotePort) << 32 | quint64(row.linuxState) << 24);
            add(quint64(row.inode) << 32 | row.uid);
            add(owners.ownerOf(row.inode));
        }
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 33);
}

bool LinuxMonitor::readNetlinkTable(Protocol protocol, const LinuxSocketTable::BatchHandler &onBatch)
{
    return LinuxSocketTable::readNetlink(protocol, onBatch);
}

void LinuxMonitor::readTable(Protocol protocol, QVector<Row> &rows)
{
    const int start = rows.size();
    if (readNetlinkTable(protocol, [&rows](const QVector<Row> &batch) { rows += batch; }))
        return;
    rows.resize(start);
    readProcFiles(protocol, rows);
}

void LinuxMonitor::readProcFiles(Protocol protocol, QVector<Row> &rows) const
{
    const QString table = procRoot + (protocol == Protocol::Tcp ? QStringLiteral("/net/tcp") : QStringLiteral("/net/udp"));
    LinuxSocketTable::readProcFile(table, rows);
    LinuxSocketTable::readProcFile(table + QLatin1Char('6'), rows);
}

// Large reports and snapshots leave freed pages in the heaps of both threads; glibc keeps them
// unless asked.
void LinuxMonitor::releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
