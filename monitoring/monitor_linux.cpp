#include "monitoring/monitor_linux.h"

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
#ifdef __GLIBC__
    // Snapshots and reports of a large load are megabytes each. glibc raises its threshold for
    // mapping a block of its own after the first such block is freed, and from then on places them
    // in the heaps, where what they leave free stays with the process. A fixed threshold keeps
    // every large block mapped on its own and handed back the moment it is freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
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
    Batches udp;
    readTable(Protocol::Udp, udp);
    Batches tcp;
    readTable(Protocol::Tcp, tcp);
    quint64 print = fingerprint(tcp, udp);
    if (version > 0 && print == lastFingerprint)
        return current;

    current = ConnectionSnapshot(); // its records go before the new ones are made
    std::unique_ptr<Builder> builder = build(tcp, udp);
    // Rare: a socket that only a full rescan can place.
    if (builder->unexplained() && !owners.lastRescanWasFull()) {
        owners.rescanAll();
        readTable(Protocol::Tcp, tcp);
        print = fingerprint(tcp, udp);
        builder = build(tcp, udp);
    }
    if (owners.lastRescanWasFull())
        owners.setUnowned(builder->unowned());
    current = builder->snapshot();
    expectedRows = current.size() + current.size() / 8;
    lastFingerprint = print;
    ++version;
    return current;
}

// Netlink's rows in the batches the kernel sent them in; when netlink is refused, the table files'
// rows as one batch.
void LinuxMonitor::readTable(Protocol protocol, Batches &batches)
{
    batches.clear();
    if (readNetlinkTable(protocol, [&batches](const QVector<Row> &batch) { batches.append(batch); }))
        return;
    batches = Batches(1);
    readProcFiles(protocol, batches.first());
}

// Each TCP batch lets go of its memory once its records are made: the rows and the records are
// never held whole at once. The UDP rows stay, for a second build after a full rescan.
std::unique_ptr<LinuxMonitor::Builder> LinuxMonitor::build(Batches &tcp, const Batches &udp) const
{
    std::unique_ptr<Builder> builder(new Builder(owners, expectedRows));
    for (QVector<Row> &batch : tcp) {
        builder->addTcp(batch);
        batch = QVector<Row>();
    }
    for (const QVector<Row> &batch : udp)
        builder->addUdp(batch);
    return builder;
}

quint64 LinuxMonitor::snapshotVersion() const
{
    return version;
}

// Everything a snapshot is made from: the rows, their owners, and the owners' names and parents.
quint64 LinuxMonitor::fingerprint(const Batches &tcp, const Batches &udp) const
{
    // FNV-1a over 64-bit words, mixed at the end.
    quint64 hash = 0xcbf29ce484222325ull;
    const auto add = [&hash](quint64 word) { hash = (hash ^ word) * 0x100000001b3ull; };
    const auto addRows = [&](const QVector<Row> &rows) {
        for (const Row &row : rows) {
            add(quint64(row.localAddress) << 32 | row.remoteAddress);
            add(quint64(row.localPort) << 48 | quint64(row.remotePort) << 32 | quint64(row.linuxState) << 24);
            add(quint64(row.inode) << 32 | row.uid);
            const quint32 owner = owners.ownerOf(row.inode);
            add(quint64(owner) << 32 ^ owners.versionOf(owner));
        }
    };
    // Where the kernel ended one batch and began the next does not count.
    for (const QVector<Row> &batch : tcp)
        addRows(batch);
    add(0xFFFFFFFFFFFFFFFFull); // between the tables
    for (const QVector<Row> &batch : udp)
        addRows(batch);
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 33);
}

bool LinuxMonitor::readNetlinkTable(Protocol protocol, const LinuxSocketTable::BatchHandler &onBatch)
{
    return LinuxSocketTable::readNetlink(protocol, onBatch);
}

void LinuxMonitor::readProcFiles(Protocol protocol, QVector<Row> &rows) const
{
    const QString table = procRoot + (protocol == Protocol::Tcp ? QStringLiteral("/net/tcp") : QStringLiteral("/net/udp"));
    LinuxSocketTable::readProcFile(table, rows);
    LinuxSocketTable::readProcFile(table + QLatin1Char('6'), rows);
}

Monitoring *createMonitor(SocketClient *client)
{
    return new LinuxMonitor(client);
}
