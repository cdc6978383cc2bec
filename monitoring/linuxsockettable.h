#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <functional>

// Linux's IPv4 socket tables: the kernel's socket-diagnostics netlink dump, or the text of
// /proc/net/tcp and /proc/net/udp.
namespace LinuxSocketTable {

enum class Protocol { Tcp, Udp };

// One socket; addresses and ports in host byte order, state as the kernel numbers it.
struct Row
{
    quint32 localAddress = 0;
    quint32 remoteAddress = 0;
    quint32 inode = 0;
    quint32 uid = 0;
    quint16 localPort = 0;
    quint16 remotePort = 0;
    quint8 linuxState = 0;
};

using BatchHandler = std::function<void(const QVector<Row> &batch)>;

// Local ports first to last, both included.
struct PortRange
{
    quint16 first = 0;
    quint16 last = 0xFFFF;

    bool contains(quint16 port) const { return port >= first && port <= last; }
};

// Dumps one protocol's IPv4 sockets whose local port lies in the range over NETLINK_SOCK_DIAG,
// handing over each batch as it arrives. False when the kernel refuses (no netlink, no
// inet_diag, an error reply): batches handed over before the refusal are then to be discarded.
bool readNetlink(Protocol protocol, const BatchHandler &onBatch, PortRange localPorts = PortRange());
// The same, appending to rows; on refusal rows are left as they were.
bool readNetlink(Protocol protocol, QVector<Row> &rows, PortRange localPorts = PortRange());

// Parses one received batch of netlink messages. Sets done at NLMSG_DONE; returns false on an
// error reply or a malformed message.
bool parseNetlinkBatch(const char *data, int length, QVector<Row> &rows, bool &done);

// Reads /proc/net/tcp or /proc/net/udp (path given), appending to rows; false when unreadable.
bool readProcFile(const QString &path, QVector<Row> &rows);
// Parses the text of such a file; lines that do not parse are skipped.
void parseProcText(const QByteArray &text, QVector<Row> &rows);

// The connection table's state code (1 CLOSED .. 11 TIME-WAIT) for a Linux TCP state.
int tableStateCode(quint8 linuxState);

}
