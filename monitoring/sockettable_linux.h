#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <functional>

// Linux's socket tables as IPv4 rows: the kernel's socket-diagnostics netlink dump, or the text of
// /proc/net/tcp, tcp6, udp and udp6. An IPv6 socket that talks IPv4 (its local address, and its
// remote one if it has one, are IPv4-mapped: ::ffff:a.b.c.d) is an IPv4 row; other IPv6 sockets
// are left out.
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

// Dumps one protocol's sockets of both address families over NETLINK_SOCK_DIAG, handing over
// each batch as it arrives. False when the kernel refuses (no netlink, no inet_diag, an error
// reply): batches handed over before the refusal are then to be discarded.
bool readNetlink(Protocol protocol, const BatchHandler &onBatch);

// Parses one received batch of netlink messages. Sets done at NLMSG_DONE; returns false on an
// error reply or a malformed message.
bool parseNetlinkBatch(const char *data, int length, QVector<Row> &rows, bool &done);

// Reads a table file such as /proc/net/tcp or /proc/net/tcp6 (path given), appending to rows;
// false when unreadable.
bool readProcFile(const QString &path, QVector<Row> &rows);
// Parses the text of such a file; lines that do not parse are skipped.
void parseProcText(const QByteArray &text, QVector<Row> &rows);

// The connection table's state code (1 CLOSED .. 11 TIME-WAIT) for a Linux TCP state.
int tableStateCode(quint8 linuxState);

}
