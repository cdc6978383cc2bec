#include "monitoring/linuxmonitor.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using LinuxSocketTable::PortRange;
using LinuxSocketTable::Protocol;
using LinuxSocketTable::Row;

namespace {
// Rows from the worker threads that read the TCP table, in arrival order. The rows are copied
// into a ring of buffers made up front, and a worker waits while every buffer is full: the rows
// in flight never grow with the table, nor with a builder that falls behind.
class RowQueue
{
public:
    static constexpr int RowsPerBuffer = 384;

    explicit RowQueue(int producers)
        : running(producers)
    {
        for (std::vector<Row> &buffer : ring)
            buffer.reserve(RowsPerBuffer);
    }

    void push(const QVector<Row> &batch)
    {
        for (int from = 0; from < batch.size(); from += RowsPerBuffer) {
            std::unique_lock<std::mutex> lock(mutex);
            spaceFreed.wait(lock, [this] { return filled < int(ring.size()); });
            const Row *rows = batch.constData() + from;
            ring[size_t((first + filled) % int(ring.size()))].assign(
                rows, rows + std::min(RowsPerBuffer, batch.size() - from));
            ++filled;
            rowsAdded.notify_one();
        }
    }

    void finish(bool succeeded)
    {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        ok = ok && succeeded;
        rowsAdded.notify_one();
    }

    // Swaps the next buffer of rows in; false once every producer has finished and every
    // buffer was taken. The buffer swapped out goes back into the ring.
    bool pop(std::vector<Row> &rows)
    {
        std::unique_lock<std::mutex> lock(mutex);
        rowsAdded.wait(lock, [this] { return running == 0 || filled > 0; });
        if (filled == 0)
            return false;
        rows.swap(ring[size_t(first)]);
        first = (first + 1) % int(ring.size());
        --filled;
        spaceFreed.notify_all();
        return true;
    }

    bool succeeded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ok;
    }

private:
    std::mutex mutex;
    std::condition_variable rowsAdded;
    std::condition_variable spaceFreed;
    std::array<std::vector<Row>, 8> ring;
    int first = 0;
    int filled = 0;
    int running;
    bool ok = true;
};

}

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

    template <typename Rows>
    void addTcp(const Rows &rows)
    {
        for (const Row &row : rows) {
            ++portBlocks[row.localPort >> 8];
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

    // The start of the block of 256 local ports that holds the middle TCP row: the dump split
    // there is out of balance by at most that block.
    quint16 middlePort() const
    {
        const int total = std::accumulate(portBlocks.cbegin(), portBlocks.cend(), 0);
        int below = 0;
        size_t block = 0;
        while (block + 1 < portBlocks.size() && 2 * (below + portBlocks[block]) <= total)
            below += portBlocks[block++];
        return quint16(std::max<size_t>(block << 8, 1));
    }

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
    std::array<int, 256> portBlocks{};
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

// The kernel's TCP dump is the longest step, and most of it is filling in each socket: two
// worker threads read one half of the table each while this thread walks the processes, then
// turns each batch into records as it arrives.
ConnectionSnapshot LinuxMonitor::readConnections()
{
    const PortRange halves[] = {{0, quint16(splitPort - 1)}, {splitPort, 0xFFFF}};
    RowQueue queue(2);
    std::vector<std::thread> dumps;
    for (const PortRange &half : halves) {
        dumps.emplace_back([this, &queue, half] {
            queue.finish(readNetlinkTable(Protocol::Tcp, half,
                                          [&queue](const QVector<Row> &batch) { queue.push(batch); }));
        });
    }
    owners.refresh();
    QVector<Row> udp;
    readTable(Protocol::Udp, udp);

    std::unique_ptr<Builder> builder(new Builder(owners, expectedRows));
    std::vector<Row> batch;
    batch.reserve(RowQueue::RowsPerBuffer);
    while (queue.pop(batch))
        builder->addTcp(batch);
    for (std::thread &dump : dumps)
        dump.join();
    const bool fromNetlink = queue.succeeded();
    const auto rebuild = [&] {
        QVector<Row> tcp;
        if (!fromNetlink
            || !readNetlinkTable(Protocol::Tcp, PortRange(), [&tcp](const QVector<Row> &b) { tcp += b; })) {
            tcp.clear();
            LinuxSocketTable::readProcFile(procRoot + QStringLiteral("/net/tcp"), tcp);
        }
        builder.reset(new Builder(owners, expectedRows));
        builder->addTcp(tcp);
        builder->addUdp(udp);
    };
    if (fromNetlink)
        builder->addUdp(udp);
    else
        rebuild();
    // Rare: a socket that only a full rescan can place.
    if (builder->unexplained() && !owners.lastRescanWasFull()) {
        owners.rescanAll();
        rebuild();
    }
    if (owners.lastRescanWasFull())
        owners.setUnowned(builder->unowned());
    expectedRows = builder->snapshot().size() + builder->snapshot().size() / 8;
    splitPort = builder->middlePort();
    return builder->snapshot();
}

bool LinuxMonitor::readNetlinkTable(Protocol protocol, PortRange localPorts,
                                    const LinuxSocketTable::BatchHandler &onBatch)
{
    return LinuxSocketTable::readNetlink(protocol, onBatch, localPorts);
}

void LinuxMonitor::readTable(Protocol protocol, QVector<Row> &rows)
{
    const int start = rows.size();
    if (readNetlinkTable(protocol, PortRange(), [&rows](const QVector<Row> &batch) { rows += batch; }))
        return;
    rows.resize(start);
    LinuxSocketTable::readProcFile(
        procRoot + (protocol == Protocol::Tcp ? QStringLiteral("/net/tcp") : QStringLiteral("/net/udp")),
        rows);
}
