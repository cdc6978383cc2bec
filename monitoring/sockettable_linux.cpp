#include "monitoring/sockettable_linux.h"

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

#include "monitoring/filedescriptor_linux.h"

namespace LinuxSocketTable {

namespace {
// The kernel sends at most about 32 KiB per batch; a larger buffer never truncates one.
constexpr int ReceiveBufferSize = 64 * 1024;
constexpr int TcpListen = 10;         // the kernel's TCP_LISTEN
constexpr quint32 TcpStates = 0x1FFE; // the kernel's TCP states 1 to 12


bool sendRequest(int fd, const void *request, quint32 length)
{
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd, request, length, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(length);
}

template <typename Request>
struct DumpMessage
{
    nlmsghdr header;
    Request request;
};

template <typename Request>
DumpMessage<Request> dumpMessage(quint16 type)
{
    DumpMessage<Request> message;
    std::memset(&message, 0, sizeof message);
    message.header.nlmsg_len = NLMSG_LENGTH(sizeof message.request);
    message.header.nlmsg_type = type;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = 1;
    return message;
}

// Every connection state. Listening sockets and sockets that are only bound are never reported
// (their remote address is 0.0.0.0); leaving them out spares the kernel a walk of its listening
// table and of its bind table, which holds every connected socket too.
bool sendTcpDumpRequest(int fd)
{
    // The older request form dumps both address families in one walk of the socket table,
    // where the newer one takes a walk per family.
    auto message = dumpMessage<inet_diag_req>(TCPDIAG_GETSOCK);
    message.request.idiag_states = TcpStates & ~(1u << TcpListen);
    return sendRequest(fd, &message, message.header.nlmsg_len);
}

bool sendUdpDumpRequest(int fd, quint8 family)
{
    auto message = dumpMessage<inet_diag_req_v2>(SOCK_DIAG_BY_FAMILY);
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_UDP;
    message.request.idiag_states = ~0u;
    return sendRequest(fd, &message, message.header.nlmsg_len);
}

// Receives one dump's batches until its end.
bool receiveDump(int fd, const BatchHandler &onBatch)
{
    // nlmsghdr wants 4-byte alignment; new[] of a larger type gives that.
    std::unique_ptr<quint64[]> buffer(new quint64[ReceiveBufferSize / sizeof(quint64)]);
    bool done = false;
    while (!done) {
        const ssize_t received = ::recv(fd, buffer.get(), ReceiveBufferSize, 0);
        if (received < 0 && errno == EINTR)
            continue;
        // A new vector each time: the handler may keep the last one, and clearing it would copy it.
        QVector<Row> batch;
        if (received <= 0
            || !parseNetlinkBatch(reinterpret_cast<const char *>(buffer.get()), int(received), batch, done))
            return false;
        if (!batch.isEmpty())
            onBatch(batch);
    }
    return true;
}

// An IPv6 address as four words in network order. ::ffff:a.b.c.d gives a.b.c.d in host order;
// when unspecifiedToo, :: gives 0.0.0.0. False for any other address.
bool ipv4Of(const quint32 words[4], bool unspecifiedToo, quint32 &address)
{
    if (words[0] != 0 || words[1] != 0)
        return false;
    if (words[2] == htonl(0xFFFF)) {
        address = ntohl(words[3]);
        return true;
    }
    address = 0;
    return unspecifiedToo && words[2] == 0 && words[3] == 0;
}

// Reads a hexadecimal number and moves past it; false when none is there.
bool takeHex(const char *&p, const char *end, quint32 &value)
{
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

void skipField(const char *&p, const char *end)
{
    skipBlanks(p, end);
    while (p < end && *p != ' ' && *p != '\t')
        ++p;
}

bool takeHexWord(const char *p, quint32 &value)
{
    const char *end = p + 8;
    return takeHex(p, end, value) && p == end;
}

// "0100007F:0050", or "0000000000000000FFFF00000100007F:0050" in an IPv6 table: the address as
// the kernel prints its network-order words, the port in host order. False for an IPv6 address
// that ipv4Of refuses.
bool takeEndpoint(const char *&p, const char *end, bool unspecifiedToo, quint32 &address, quint16 &port)
{
    skipBlanks(p, end);
    const char *colon = static_cast<const char *>(std::memchr(p, ':', size_t(end - p)));
    if (!colon)
        return false;
    quint32 words[4];
    if (colon - p == 8) {
        if (!takeHexWord(p, words[0]))
            return false;
        address = ntohl(words[0]);
    } else if (colon - p == 32) {
        for (int i = 0; i < 4; ++i) {
            if (!takeHexWord(p + 8 * i, words[i]))
                return false;
        }
        if (!ipv4Of(words, unspecifiedToo, address))
            return false;
    } else {
        return false;
    }
    p = colon + 1;
    quint32 number;
    if (!takeHex(p, end, number))
        return false;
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
    if (!takeEndpoint(p, end, false, row.localAddress, row.localPort)
        || !takeEndpoint(p, end, true, row.remoteAddress, row.remotePort))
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

bool readNetlink(Protocol protocol, const BatchHandler &onBatch)
{
    const auto dump = [&onBatch](const std::function<bool(int fd)> &request) {
        FileDescriptor sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (sock.fd < 0)
            return false;
        const timeval timeout{2, 0};
        ::setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return request(sock.fd) && receiveDump(sock.fd, onBatch);
    };
    if (protocol == Protocol::Tcp)
        return dump(sendTcpDumpRequest);
    return dump([](int fd) { return sendUdpDumpRequest(fd, AF_INET); })
        && dump([](int fd) { return sendUdpDumpRequest(fd, AF_INET6); });
}

bool parseNetlinkBatch(const char *data, int length, QVector<Row> &rows, bool &done)
{
    done = false;
    auto header = reinterpret_cast<const nlmsghdr *>(data);
    for (; NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type == NLMSG_DONE) {
            done = true;
            return true;
        }
        if (header->nlmsg_type == NLMSG_ERROR)
            return false;
        // A reply has the type of its request.
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY && header->nlmsg_type != TCPDIAG_GETSOCK)
            continue;
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return false;
        inet_diag_msg message;
        std::memcpy(&message, NLMSG_DATA(header), sizeof message);
        Row row;
        if (message.idiag_family == AF_INET) {
            row.localAddress = ntohl(message.id.idiag_src[0]);
            row.remoteAddress = ntohl(message.id.idiag_dst[0]);
        } else if (message.idiag_family != AF_INET6
                   || !ipv4Of(message.id.idiag_src, false, row.localAddress)
                   || !ipv4Of(message.id.idiag_dst, true, row.remoteAddress)) {
            continue;
        }
        row.linuxState = message.idiag_state;
        row.localPort = ntohs(message.id.idiag_sport);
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
        if (!lineEnd)
            lineEnd = end;
        Row row;
        if (parseLine(p, lineEnd, row))
            rows.append(row);
        p = lineEnd + 1;
    }
}

int tableStateCode(quint8 linuxState)
{
    // Kernel numbering: 1 ESTABLISHED, 2 SYN_SENT, 3 SYN_RECV, 4 FIN_WAIT1, 5 FIN_WAIT2,
    // 6 TIME_WAIT, 7 CLOSE, 8 CLOSE_WAIT, 9 LAST_ACK, 10 LISTEN, 11 CLOSING, 12 NEW_SYN_RECV.
    static const int codes[] = {0, 5, 3, 4, 6, 7, 11, 1, 8, 10, 2, 9, 4};
    return linuxState < sizeof codes / sizeof codes[0] ? codes[linuxState] : 0;
}

}
