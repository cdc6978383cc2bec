/*
 * Fills rows from either of two kernel sources and brings both to one form: host byte order, with
 * the kernel's own state number. The netlink path sends one dump request on a fresh socket, then
 * receives and parses batches until the end message, handing each on before the next is read. The
 * text path loads a whole file first and then parses it line by line. Neither path translates
 * states; callers do that through tableStateCode.
 */
#include "monitoring/linuxsockettable.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "monitoring/filedescriptor.h"

namespace LinuxSocketTable {

namespace {
// The kernel sends at most about 32 KiB per batch; a larger buffer never truncates one.
constexpr int ReceiveBufferSize = 64 * 1024;
constexpr int TcpListen = 10;         // the kernel's TCP_LISTEN
constexpr quint32 TcpStates = 0x1FFE; // the kernel's TCP states 1 to 12


bool sendDumpRequest(int fd, Protocol protocol, PortRange localPorts)
{
    // Sent as it lies in memory: each part's size is a multiple of 4, so no padding separates them
    // and the filter attribute starts where netlink expects it.
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
        nlattr filter;
        inet_diag_bc_op ops[4];
    } message;
    std::memset(&message, 0, sizeof message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = protocol == Protocol::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
    // Every connection state. Listening sockets and sockets that are only bound are never
    // reported (their remote address is 0.0.0.0); leaving them out spares the kernel a walk of
    // its listening table and of its bind table, which holds every connected socket too.
    message.request.idiag_states = protocol == Protocol::Tcp ? TcpStates & ~(1u << TcpListen) : ~0u;

    // The filter program: each comparison takes two ops, the second holding the port. A failed
    // comparison jumps 4 bytes past the program's end, which rejects the socket.
    const bool above = localPorts.first > 0;
    const bool below = localPorts.last < 0xFFFF;
    // Counts only the ops in use. An open end needs no comparison, so the full range 0 to 65535
    // gives length 0 and the attribute is left out of the message.
    const int filterLength = (int(above) + int(below)) * 2 * int(sizeof(inet_diag_bc_op));
    inet_diag_bc_op *op = message.ops;
    const auto compare = [&](quint8 code, quint16 port) {
        const int remaining = filterLength - int(op - message.ops) * int(sizeof *op);
        // On success the jump covers this comparison's own 8 bytes. With both bounds the program
        // is 16 bytes: the first comparison fails with a jump of 20, the second, with 8 bytes
        // remaining, with 12, so both land 4 past the end.
        op[0] = {code, quint8(2 * sizeof *op), quint16(remaining + 4)};
        op[1] = {0, 0, port};
        op += 2;
    };
    if (above)
        compare(INET_DIAG_BC_S_GE, localPorts.first);
    if (below)
        compare(INET_DIAG_BC_S_LE, localPorts.last);
    message.filter.nla_type = INET_DIAG_REQ_BYTECODE;
    message.filter.nla_len = quint16(NLA_HDRLEN + filterLength);
    message.header.nlmsg_len = NLMSG_LENGTH(sizeof message.request)
        + (filterLength > 0 ? message.filter.nla_len : 0);

    // A zeroed nl_pid addresses the kernel itself.
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd, &message, message.header.nlmsg_len, 0,
                        reinterpret_cast<sockaddr *>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(message.header.nlmsg_len);
}

// Reads a hexadecimal number and moves past it; false when none is there.
bool takeHex(const char *&p, const char *end, quint32 &value)
{
    // Digits accumulate modulo 2^32, so a longer number keeps its last eight digits. With no
    // digit, value is 0 and p stays put.
    const char *start = p;
    value = 0;
    while (p < end) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = value * 16 + quint32(digit);
        ++p;
    }
    return p != start;
}

bool takeDecimal(const char *&p, const char *end, quint32 &value)
{
    const char *start = p;
    value = 0;
    while (p < end && *p >= '0' && *p <= '9')
        value = value * 10 + quint32(*p++ - '0');
    return p != start;
}

void skipBlanks(const char *&p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
}

// Leaves p on the blank after the field or at the end of the line, so a line that is too short
// fails at the next number taken.
void skipField(const char *&p, const char *end)
{
    skipBlanks(p, end);
    while (p < end && *p != ' ' && *p != '\t')
        ++p;
}

// "0100007F:0050": the address as the kernel prints its network-order word, the port in host order.
bool takeEndpoint(const char *&p, const char *end, quint32 &address, quint16 &port)
{
    skipBlanks(p, end);
    quint32 word, number;
    if (!takeHex(p, end, word) || p == end || *p++ != ':' || !takeHex(p, end, number))
        return false;
    address = ntohl(word);
    port = quint16(number);
    return true;
}

// "  12: 0100007F:0050 0200007F:C350 01 00000000:00000000 00:00000000 00000000  1000  0 45678 ..."
bool parseLine(const char *p, const char *end, Row &row)
{
    quint32 number;
    skipBlanks(p, end);
    if (!takeDecimal(p, end, number) || p == end || *p++ != ':')
        return false;
    if (!takeEndpoint(p, end, row.localAddress, row.localPort)
        || !takeEndpoint(p, end, row.remoteAddress, row.remotePort))
        return false;
    skipBlanks(p, end);
    if (!takeHex(p, end, number))
        return false;
    row.linuxState = quint8(number);
    skipField(p, end); // tx_queue:rx_queue
    skipField(p, end); // tr:tm->when
    skipField(p, end); // retrnsmt
    skipBlanks(p, end);
    if (!takeDecimal(p, end, row.uid))
        return false;
    skipField(p, end); // timeout
    skipBlanks(p, end);
    return takeDecimal(p, end, row.inode);
}
}

bool readNetlink(Protocol protocol, const BatchHandler &onBatch, PortRange localPorts)
{
    FileDescriptor sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (sock.fd < 0)
        return false;
    // Limits each wait for a batch, not the whole dump. When it runs out, recv fails and the dump
    // counts as refused instead of blocking the thread for good.
    const timeval timeout{2, 0};
    ::setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (!sendDumpRequest(sock.fd, protocol, localPorts))
        return false;

    // nlmsghdr wants 4-byte alignment; new[] of a larger type gives that.
    std::unique_ptr<quint64[]> buffer(new quint64[ReceiveBufferSize / sizeof(quint64)]);
    QVector<Row> batch;
    bool done = false;
    while (!done) {
        const ssize_t received = ::recv(sock.fd, buffer.get(), ReceiveBufferSize, 0);
        if (received < 0 && errno == EINTR)
            continue;
        // The parser appends, so without this every batch would hand over the earlier rows again.
        batch.clear();
        if (received <= 0
            || !parseNetlinkBatch(reinterpret_cast<const char *>(buffer.get()), int(received), batch,
                                  done))
            return false;
        // The end message may share a batch with the last rows, so these go out before the loop
        // looks at done. A batch holding only the end message is not passed on.
        if (!batch.isEmpty())
            onBatch(batch);
    }
    return true;
}

bool readNetlink(Protocol protocol, QVector<Row> &rows, PortRange localPorts)
{
    const int start = rows.size();
    if (readNetlink(protocol, [&rows](const QVector<Row> &batch) { rows += batch; }, localPorts))
        return true;
    // Batches may have been appended before the failure. Cutting back to the old size drops just
    // those and keeps what the caller already had.
    rows.resize(start);
    return false;
}

bool parseNetlinkBatch(const char *data, int length, QVector<Row> &rows, bool &done)
{
    done = false;
    auto header = reinterpret_cast<const nlmsghdr *>(data);
    // NLMSG_NEXT also lowers length by each message's aligned size, so length reaches 0 only when
    // the messages fill the batch exactly; a truncated tail leaves a remainder and makes the final
    // check fail.
    for (; NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type == NLMSG_DONE) {
            done = true;
            return true;
        }
        if (header->nlmsg_type == NLMSG_ERROR)
            return false;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
            continue;
        // Checked before the copy below, which would otherwise read beyond a short message.
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return false;
        inet_diag_msg message;
        std::memcpy(&message, NLMSG_DATA(header), sizeof message);
        if (message.idiag_family != AF_INET)
            continue;
        Row row;
        row.linuxState = message.idiag_state;
        // An IPv4 address occupies just the first of the four words.
        row.localAddress = ntohl(message.id.idiag_src[0]);
        row.localPort = ntohs(message.id.idiag_sport);
        row.remoteAddress = ntohl(message.id.idiag_dst[0]);
        row.remotePort = ntohs(message.id.idiag_dport);
        row.uid = message.idiag_uid;
        row.inode = message.idiag_inode;
        rows.append(row);
    }
    return length == 0;
}

bool readProcFile(const QString &path, QVector<Row> &rows)
{
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        return false;
    // Files under /proc do not report their size, so reading goes on until read returns 0. Parsing
    // waits for the complete text: a line may straddle two chunks, and a failed read leaves rows
    // untouched.
    QByteArray text;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        text.append(chunk, int(n));
    }
    parseProcText(text, rows);
    return true;
}

void parseProcText(const QByteArray &text, QVector<Row> &rows)
{
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p < end) {
        const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        // The last line may lack a newline. Then p ends up one past the end, which stops the loop.
        if (!lineEnd)
            lineEnd = end;
        Row row;
        if (parseLine(p, lineEnd, row))
            rows.append(row);
        p = lineEnd + 1;
    }
}

// Kernel state 1 gives 5 and 10 gives 2; states 3 and 12 both give 4, being two forms of a
// half-open connection. State 0 and numbers above 12 give 0.
int tableStateCode(quint8 linuxState)
{
    // Kernel numbering: 1 ESTABLISHED, 2 SYN_SENT, 3 SYN_RECV, 4 FIN_WAIT1, 5 FIN_WAIT2,
    // 6 TIME_WAIT, 7 CLOSE, 8 CLOSE_WAIT, 9 LAST_ACK, 10 LISTEN, 11 CLOSING, 12 NEW_SYN_RECV.
    static const int codes[] = {0, 5, 3, 4, 6, 7, 11, 1, 8, 10, 2, 9, 4};
    return linuxState < sizeof codes / sizeof codes[0] ? codes[linuxState] : 0;
}

}
