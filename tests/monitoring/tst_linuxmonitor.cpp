/*
 * Tests the Linux monitor and its socket-table parsers at three levels: parsers alone on recorded
 * files and hand-built netlink batches, the monitor on a temporary /proc tree, and the monitor on
 * real sockets of this process. Two subclasses replace the netlink step, one refusing so that the
 * tree's net files are read, the other supplying rows. The monitor carries its snapshot and socket
 * owners from one read to the next, so many tests read, change one thing in the tree and read
 * again; the order of those steps is the test.
 */
#include <QCoreApplication>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakeproc.h"
#include "monitoring/monitor_linux.h"

using LinuxSocketTable::Row;

namespace {
constexpr quint32 address(int a, int b, int c, int d)
{
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

// OSTREL_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to the
// next literal at compile time.
const QString fixtures = QStringLiteral(OSTREL_SOURCE_DIR "/tests/fixtures/monitoring");

// Reads its tables from the /proc tree's net folder, as when netlink is refused.
class FileTableMonitor : public LinuxMonitor
{
public:
    using LinuxMonitor::LinuxMonitor;
    // Ends the scans while this class's override and counter still exist; in the base destructor a
    // virtual call would no longer reach them.
    ~FileTableMonitor() override { finishScans(); }
    using LinuxMonitor::snapshotVersion;
    std::atomic<int> netlinkCalls{0};

protected:
    bool readNetlinkTable(LinuxSocketTable::Protocol, const LinuxSocketTable::BatchHandler &) override
    {
        ++netlinkCalls;
        // False means netlink gave no table, which sends the monitor to the net files.
        return false;
    }
};

// Takes its rows from netlink replies the test supplies.
class NetlinkRowsMonitor : public LinuxMonitor
{
public:
    using LinuxMonitor::LinuxMonitor;
    // Here too, scans must end before the row lists and the override go.
    ~NetlinkRowsMonitor() override { finishScans(); }
    QVector<Row> tcp;
    QVector<Row> udp;

protected:
    bool readNetlinkTable(LinuxSocketTable::Protocol protocol, const LinuxSocketTable::BatchHandler &onBatch) override
    {
        // A whole table arrives as one batch. The lists must be set before the read.
        onBatch(protocol == LinuxSocketTable::Protocol::Tcp ? tcp : udp);
        // True even for an empty list: an empty table is an answer, not a refusal, so the files
        // stay unread.
        return true;
    }
};

// A live TCP connection from one loopback address to another; the server holds the accepted end.
bool connectPair(QTcpServer &server, QTcpSocket &client, const QString &from, const QString &to)
{
    if (!server.listen(QHostAddress(to)) || !client.bind(QHostAddress(from)))
        return false;
    client.connectToHost(server.serverAddress(), server.serverPort());
    // Waits for both ends, so that the accepted socket can be fetched right after.
    return client.waitForConnected(5000) && server.waitForNewConnection(5000);
}

FakeProc::Process process(quint32 pid, const QString &exe, const QMap<int, QString> &fds)
{
    FakeProc::Process p;
    p.pid = pid;
    // The kernel cuts a process name to 15 bytes, so comm can be shorter than the file name. An
    // empty exe leaves comm empty; tests that need another name set it afterwards.
    p.comm = QFileInfo(exe).fileName().left(15);
    p.exe = exe;
    p.fds = fds;
    return p;
}

// The form of a socket's link in a process's fd folder. The inode is the only thing that ties a
// table row to the process holding the socket.
QString socketLink(quint32 inode)
{
    return QStringLiteral("socket:[%1]").arg(inode);
}

ConnectionInfo find(const ConnectionSnapshot &snapshot, quint16 srcPort)
{
    for (const ConnectionInfo &info : snapshot) {
        if (info.srcPort == srcPort)
            return info;
    }
    // A fresh record has an empty application, not "Unknown", so a missing connection cannot pass
    // for one without an owner.
    return ConnectionInfo();
}

// The one record of a snapshot; a fresh record (no application) when there is not exactly one.
ConnectionInfo only(const ConnectionSnapshot &snapshot)
{
    return snapshot.size() == 1 ? *snapshot.cbegin() : ConnectionInfo();
}

// Appends one netlink message to a batch.
void appendMessage(QByteArray &batch, quint16 type, const void *payload, int length)
{
    nlmsghdr header;
    std::memset(&header, 0, sizeof header);
    // The length in the header leaves out the padding, while the buffer includes it so that the
    // next message starts aligned. A payload of 5 bytes gives a length of 21 in a buffer of 24.
    header.nlmsg_len = NLMSG_LENGTH(length);
    header.nlmsg_type = type;
    header.nlmsg_flags = NLM_F_MULTI;
    QByteArray message(NLMSG_SPACE(length), '\0');
    std::memcpy(message.data(), &header, sizeof header);
    // Without a payload the pointer may be null, which memcpy does not allow even for zero bytes.
    if (length)
        std::memcpy(message.data() + NLMSG_HDRLEN, payload, size_t(length));
    batch += message;
}

// Takes addresses and ports in host order and stores them in network order, as the kernel does. An
// IPv4 address uses only the first of the four words.
inet_diag_msg diagMessage(quint8 family, quint8 state, quint32 src, quint16 sport, quint32 dst,
                          quint16 dport, quint32 uid, quint32 inode)
{
    inet_diag_msg m;
    std::memset(&m, 0, sizeof m);
    m.idiag_family = family;
    m.idiag_state = state;
    m.id.idiag_src[0] = htonl(src);
    m.id.idiag_sport = htons(sport);
    m.id.idiag_dst[0] = htonl(dst);
    m.id.idiag_dport = htons(dport);
    m.idiag_uid = uid;
    m.idiag_inode = inode;
    return m;
}

// An IPv6 socket's record; an address of 0 is ::, of 1 is ::1, else ::ffff:a.b.c.d.
inet_diag_msg diagMessage6(quint8 state, quint32 src, quint16 sport, quint32 dst, quint16 dport, quint32 inode)
{
    // Starts with both addresses all zero, which is :: already, so the helper below has nothing to
    // do for 0.
    inet_diag_msg m = diagMessage(AF_INET6, state, 0, sport, 0, dport, 0, inode);
    const auto set = [](__be32 *words, quint32 address) {
        if (address == 1)
            words[3] = htonl(1);
        else if (address != 0) {
            // In network order this word is 00 00 FF FF, which puts the mark of an IPv4-mapped
            // address in bytes 10 and 11, right before the IPv4 address.
            words[2] = htonl(0xFFFF);
            words[3] = htonl(address);
        }
    };
    set(m.id.idiag_src, src);
    set(m.id.idiag_dst, dst);
    return m;
}
}

class TestLinuxMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linuxStatesMapToTableNames_data();
    void linuxStatesMapToTableNames();
    void procTableLinesParse();
    void netlinkBatchParses();
    void netlinkDualStackRows();
    void netlinkErrorsAreRefusals_data();
    void netlinkErrorsAreRefusals();
    void recordedTablesGiveTheSnapshot();
    void netlinkRowsTakePrecedence();
    void applicationNames_data();
    void applicationNames();
    void unchangedTablesKeepTheSnapshot();
    void exitedOwnerIsForgotten();
    void reusedPidIsANewOwner_data();
    void reusedPidIsANewOwner();
    void replacedSocketFindsItsOwner();
    void replacedImageRenamedByNameRefresh();
    void liveConnectionHasOwnNameAndPid();
    void liveDualStackSocketsAreIpv4();
    void liveSocketHandedToChild();
};

// Linux numbers the TCP states differently from the connection table: ESTABLISHED is 1 here and 5
// there. Each row goes through both steps, from Linux state to table code and from code to name.
void TestLinuxMonitor::linuxStatesMapToTableNames_data()
{
    QTest::addColumn<int>("linuxState");
    QTest::addColumn<QString>("name");
    QTest::newRow("ESTABLISHED") << 1 << "ESTABLISHED";
    QTest::newRow("SYN_SENT") << 2 << "SYN-SENT";
    QTest::newRow("SYN_RECV") << 3 << "SYN-RECEIVED";
    QTest::newRow("FIN_WAIT1") << 4 << "FIN-WAIT-1";
    QTest::newRow("FIN_WAIT2 keeps its blank") << 5 << "FIN-WAIT-2 ";
    QTest::newRow("TIME_WAIT") << 6 << "TIME-WAIT";
    QTest::newRow("CLOSE") << 7 << "CLOSED";
    QTest::newRow("CLOSE_WAIT") << 8 << "CLOSE-WAIT";
    QTest::newRow("LAST_ACK") << 9 << "LAST-ACK";
    QTest::newRow("LISTEN") << 10 << "LISTEN";
    QTest::newRow("CLOSING") << 11 << "CLOSING";
    // The kernel has two states for a half-open connection, 3 and 12; both must end up under one
    // name.
    QTest::newRow("NEW_SYN_RECV") << 12 << "SYN-RECEIVED";
    QTest::newRow("none") << 0 << "UNKNOWN";
    QTest::newRow("beyond the list") << 13 << "UNKNOWN";
}

void TestLinuxMonitor::linuxStatesMapToTableNames()
{
    QFETCH(int, linuxState);
    QFETCH(QString, name);
    QCOMPARE(ConnectionTableReader::stateName(LinuxSocketTable::tableStateCode(quint8(linuxState))), name);
}

void TestLinuxMonitor::procTableLinesParse()
{
    QVector<Row> rows;
    QVERIFY(LinuxSocketTable::readProcFile(fixtures + QStringLiteral("/net_tcp"), rows));
    QCOMPARE(rows.size(), 8); // header and the garbage line skipped
    const Row &row = rows[1];
    QCOMPARE(row.localAddress, address(10, 0, 0, 5));
    QCOMPARE(row.localPort, quint16(555));
    QCOMPARE(row.remoteAddress, address(10, 0, 0, 1));
    QCOMPARE(row.remotePort, quint16(443));
    QCOMPARE(row.linuxState, quint8(1));
    QCOMPARE(row.uid, 1000u);
    QCOMPARE(row.inode, 1001u);
    QCOMPARE(rows[0].linuxState, quint8(10));
    // Inode 0 is a proper value, not a parse failure: the row is kept, although no descriptor link
    // can lead to its owner.
    QCOMPARE(rows[5].inode, 0u);

    QVERIFY(!LinuxSocketTable::readProcFile(fixtures + QStringLiteral("/missing"), rows));

    // IPv6 tables: only the IPv4-mapped rows, as IPv4.
    rows.clear();
    QVERIFY(LinuxSocketTable::readProcFile(fixtures + QStringLiteral("/net_tcp6"), rows));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].localAddress, address(10, 0, 0, 5));
    QCOMPARE(rows[0].localPort, quint16(3840));
    QCOMPARE(rows[0].remoteAddress, address(10, 0, 0, 1));
    QCOMPARE(rows[0].remotePort, quint16(443));
    QCOMPARE(rows[0].inode, 3001u);
    // The parser keeps a row to 127.0.0.1. Dropping it is the table reader's work, which is why
    // only two of these three rows show up in the snapshot test further down.
    QCOMPARE(rows[1].remoteAddress, address(127, 0, 0, 1));
    QCOMPARE(rows[2].linuxState, quint8(8));
    // The counts and indexes that follow are meant for the UDP table alone.
    rows.clear();
    QVERIFY(LinuxSocketTable::readProcFile(fixtures + QStringLiteral("/net_udp6"), rows));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].localAddress, address(10, 0, 0, 5));
    QCOMPARE(rows[0].localPort, quint16(5001));
    QCOMPARE(rows[0].remoteAddress, 0u);
    QCOMPARE(rows[1].remoteAddress, address(10, 0, 0, 9));
}

void TestLinuxMonitor::netlinkBatchParses()
{
    QByteArray batch;
    const inet_diag_msg first = diagMessage(AF_INET, 1, address(10, 0, 0, 5), 555, address(10, 0, 0, 1), 443, 1000, 77);
    // Both addresses are ::, so this is no IPv4 traffic and the row must be left out.
    const inet_diag_msg v6 = diagMessage(AF_INET6, 1, 0, 1, 0, 2, 0, 78);
    const inet_diag_msg second = diagMessage(AF_INET, 6, address(127, 0, 0, 2), 40000, address(127, 0, 0, 3), 80, 0, 0);
    appendMessage(batch, SOCK_DIAG_BY_FAMILY, &first, sizeof first);
    appendMessage(batch, SOCK_DIAG_BY_FAMILY, &v6, sizeof v6);

    QVector<Row> rows;
    // Starts as true to prove that the parser itself sets it to false for a batch without an end
    // message.
    bool done = true;
    QVERIFY(LinuxSocketTable::parseNetlinkBatch(batch.constData(), batch.size(), rows, done));
    QVERIFY(!done);
    QCOMPARE(rows.size(), 1);

    // Only the batch is emptied, not rows: a dump can come in several batches, and the parser adds
    // to what is there, so one row and one more make two.
    batch.clear();
    appendMessage(batch, SOCK_DIAG_BY_FAMILY, &second, sizeof second);
    // The end message carries an int, where 0 stands for a dump that ended without error.
    const int doneValue = 0;
    appendMessage(batch, NLMSG_DONE, &doneValue, sizeof doneValue);
    QVERIFY(LinuxSocketTable::parseNetlinkBatch(batch.constData(), batch.size(), rows, done));
    QVERIFY(done);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].localAddress, address(10, 0, 0, 5));
    QCOMPARE(rows[0].localPort, quint16(555));
    QCOMPARE(rows[0].remoteAddress, address(10, 0, 0, 1));
    QCOMPARE(rows[0].remotePort, quint16(443));
    QCOMPARE(rows[0].uid, 1000u);
    QCOMPARE(rows[0].inode, 77u);
    QCOMPARE(rows[1].linuxState, quint8(6));
    QCOMPARE(rows[1].remotePort, quint16(80));
}

void TestLinuxMonitor::netlinkDualStackRows()
{
    const inet_diag_msg messages[] = {
        diagMessage6(1, address(10, 0, 0, 5), 555, address(10, 0, 0, 1), 443, 80),    // dual-stack TCP
        diagMessage6(7, address(127, 0, 0, 4), 53, 0, 0, 81),                         // dual-stack UDP
        diagMessage6(1, 1, 1000, 1, 2000, 82),                                        // ::1 to ::1
        diagMessage6(7, 0, 5353, 0, 0, 83),                                           // bound to ::
        diagMessage6(1, address(10, 0, 0, 5), 556, 1, 443, 84),                       // mapped to ::1
    };
    // TCP replies carry the type of the request that dumps both families at once.
    QByteArray batch;
    for (const inet_diag_msg &m : messages)
        appendMessage(batch, TCPDIAG_GETSOCK, &m, sizeof m);
    QVector<Row> rows;
    bool done = false;
    QVERIFY(LinuxSocketTable::parseNetlinkBatch(batch.constData(), batch.size(), rows, done));
    // Only inodes 80 and 81 remain. A row needs an IPv4-mapped local address and a remote one that
    // is mapped or ::, so 82 and 83 fail on the local side, and 84 on its remote ::1.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].localAddress, address(10, 0, 0, 5));
    QCOMPARE(rows[0].localPort, quint16(555));
    QCOMPARE(rows[0].remoteAddress, address(10, 0, 0, 1));
    QCOMPARE(rows[0].remotePort, quint16(443));
    QCOMPARE(rows[0].inode, 80u);
    QCOMPARE(rows[1].localAddress, address(127, 0, 0, 4));
    QCOMPARE(rows[1].remoteAddress, 0u);
    QCOMPARE(rows[1].inode, 81u);
}

void TestLinuxMonitor::netlinkErrorsAreRefusals_data()
{
    QTest::addColumn<QByteArray>("batch");
    QByteArray error;
    nlmsgerr refusal;
    std::memset(&refusal, 0, sizeof refusal);
    // Netlink reports errors as negative errno values.
    refusal.error = -ENOENT;
    appendMessage(error, NLMSG_ERROR, &refusal, sizeof refusal);
    QTest::newRow("error reply") << error;

    QByteArray shortMessage;
    // The message is whole and its header tells the truth about the 8 bytes; only a check against
    // the size of a socket record can reject it.
    const char few[8] = {};
    appendMessage(shortMessage, SOCK_DIAG_BY_FAMILY, few, sizeof few);
    QTest::newRow("message shorter than a socket record") << shortMessage;

    QByteArray cut;
    const inet_diag_msg m = diagMessage(AF_INET, 1, 1, 1, 2, 2, 0, 5);
    appendMessage(cut, SOCK_DIAG_BY_FAMILY, &m, sizeof m);
    // The header still announces 88 bytes, 16 of its own and 72 of the record, but 68 are left.
    // Reading on would run past the buffer.
    cut.chop(20);
    QTest::newRow("cut batch") << cut;
}

void TestLinuxMonitor::netlinkErrorsAreRefusals()
{
    QFETCH(QByteArray, batch);
    QVector<Row> rows;
    bool done = false;
    QVERIFY(!LinuxSocketTable::parseNetlinkBatch(batch.constData(), batch.size(), rows, done));
    // A refused batch must not look like the regular end of a dump.
    QVERIFY(!done);
}

void TestLinuxMonitor::recordedTablesGiveTheSnapshot()
{
    FakeProc proc;
    QVERIFY(proc.copyTables(fixtures));
    // Descriptors 6 and 7 are no sockets; their links must be passed over without spoiling the
    // rest of the list.
    FakeProc::Process firefox = process(200, QStringLiteral("/usr/lib/firefox/firefox-bin"),
                                        {{3, socketLink(1001)}, {4, socketLink(1002)}, {5, socketLink(2002)},
                                         {6, QStringLiteral("/dev/null")}, {7, QStringLiteral("pipe:[5]")},
                                         {8, socketLink(3001)}, {9, socketLink(4001)}});
    firefox.parentPid = 100;
    // Without an exe link the name has to come from the process itself.
    FakeProc::Process odd = process(300, QString(), {{3, socketLink(1003)}, {4, socketLink(1005)}, {5, socketLink(2000)},
                                                     {6, socketLink(3004)}});
    // The stat line puts this name in brackets: 300 (my (odd) 9 app) S 1. Only a reader that goes
    // on from the last closing bracket finds the parent pid 1; after the first one it would meet
    // the 9.
    odd.comm = QStringLiteral("my (odd) 9 app");
    QVERIFY(proc.add(firefox));
    QVERIFY(proc.add(odd));
    QVERIFY(proc.add(process(100, QStringLiteral("/bin/bash"), {})));

    // The tree is declared before the monitor, so its folder is removed only after the monitor is
    // gone.
    FileTableMonitor monitor(nullptr, proc.root());
    const ConnectionSnapshot snapshot = monitor.readConnections();
    QCOMPARE(monitor.netlinkCalls, 2); // the TCP table, the UDP table

    struct Expected
    {
        QString key;
        QString application;
        QString protocol;
        QString state;
        int pid;
        int parentPid;
    };
    const QList<Expected> expected = {
        {"firefox-bin10.0.0.555510.0.0.1443", "firefox-bin", "TCP", "ESTABLISHED", 200, 100},
        {"my (odd) 9 app127.0.0.141000127.0.0.280", "my (odd) 9 app", "TCP", "ESTABLISHED", 300, 1},
        {"Unknown10.0.0.555610.0.0.1443", "Unknown", "TCP", "TIME-WAIT", 0, 0},
        {"my (odd) 9 app10.0.0.555710.0.0.2443", "my (odd) 9 app", "TCP", "FIN-WAIT-2 ", 300, 1},
        {"Unknown10.0.0.555810.0.0.322", "Unknown", "TCP", "ESTABLISHED", 0, 0},
        {"my (odd) 9 app0.0.0.0530.0.0.00", "my (odd) 9 app", "UDP", "UNKNOWN", 300, 1},
        {"Unknown127.0.0.13230.0.0.00", "Unknown", "UDP", "UNKNOWN", 0, 0},
        {"firefox-bin10.0.0.550000.0.0.00", "firefox-bin", "UDP", "UNKNOWN", 200, 100},
        // IPv6 sockets that talk IPv4
        {"firefox-bin10.0.0.5384010.0.0.1443", "firefox-bin", "TCP", "ESTABLISHED", 200, 100},
        {"my (odd) 9 app10.0.0.5384110.0.0.722", "my (odd) 9 app", "TCP", "CLOSE-WAIT", 300, 1},
        {"firefox-bin10.0.0.550010.0.0.00", "firefox-bin", "UDP", "UNKNOWN", 200, 100},
        {"Unknown127.0.0.1530.0.0.00", "Unknown", "UDP", "UNKNOWN", 0, 0},
    };
    // With equal sizes and each expected key present, no row can be left over.
    QCOMPARE(snapshot.size(), expected.size());
    for (const Expected &e : expected) {
        // Checked first because value() returns a fresh record for a missing key, which would make
        // the later failures misleading.
        QVERIFY2(snapshot.contains(e.key), qPrintable(e.key));
        const ConnectionInfo info = snapshot.value(e.key);
        QCOMPARE(info.application, e.application);
        QCOMPARE(info.protocol, e.protocol);
        QCOMPARE(info.state, e.state);
        QCOMPARE(info.pid, e.pid);
        QCOMPARE(info.parentPid, e.parentPid);
        QCOMPARE(info.ipVersion, 4);
        QCOMPARE(info.id, 0u);
        if (e.protocol == QLatin1String("UDP")) {
            QCOMPARE(info.dstIp, QStringLiteral("0.0.0.0"));
            QCOMPARE(info.dstPort, 0);
        }
    }
}

void TestLinuxMonitor::netlinkRowsTakePrecedence()
{
    FakeProc proc;
    QVERIFY(proc.copyTables(fixtures)); // present but not to be read
    QVERIFY(proc.add(process(200, QStringLiteral("/usr/bin/curl"), {{3, socketLink(42)}})));
    NetlinkRowsMonitor monitor(nullptr, proc.root());
    Row row;
    row.localAddress = address(192, 168, 1, 2);
    row.localPort = 5000;
    row.remoteAddress = address(192, 168, 1, 1);
    row.remotePort = 80;
    row.linuxState = 1;
    // Matches descriptor 3 of pid 200. The row comes from netlink, but its owner is still found
    // through the process folders.
    row.inode = 42;
    monitor.tcp = {row};
    const ConnectionSnapshot snapshot = monitor.readConnections();
    // The full list of keys shows that no row of the copied files slipped in.
    QCOMPARE(snapshot.keys(), QStringList({QStringLiteral("curl192.168.1.25000192.168.1.180")}));
    QCOMPARE(only(snapshot).pid, 200);
}

void TestLinuxMonitor::applicationNames_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("comm");
    QTest::addColumn<QString>("application");
    QTest::newRow("executable file name") << "/usr/lib/firefox/firefox-bin" << "firefox-bin" << "firefox-bin";
    // The kernel adds " (deleted)" to the link once the file is removed, as during an update of a
    // running program; it must not become part of the name.
    QTest::newRow("deleted executable") << "/opt/tool/tool-1.2 (deleted)" << "tool-1.2" << "tool-1.2";
    QTest::newRow("non-ASCII file name") << "/home/u/браузер" << "браузер" << "браузер";
    // The exe link comes before comm because comm is cut short.
    QTest::newRow("file name beyond the 15 letters of comm") << "/usr/bin/a-rather-long-program-name" << "a-rather-long-p" << "a-rather-long-program-name";
    // The slash is part of a process name here, so the text after it must not be taken for a file
    // name.
    QTest::newRow("no executable: process name") << "" << "kworker/0:1" << "kworker/0:1";
    QTest::newRow("no executable, no name") << "" << "" << "Unknown";
}

void TestLinuxMonitor::applicationNames()
{
    QFETCH(QString, exe);
    QFETCH(QString, comm);
    QFETCH(QString, application);
    FakeProc proc;
    FakeProc::Process p = process(500, exe, {{3, socketLink(7)}});
    // Replaces the name that process() derived from exe, so that both sources can be set apart.
    p.comm = comm;
    QVERIFY(proc.add(p));
    QVERIFY(proc.setTcp({FakeProc::line(address(10, 0, 0, 5), 1000, address(10, 0, 0, 1), 80, 1, 7)}));
    QVERIFY(proc.setUdp({}));
    FileTableMonitor monitor(nullptr, proc.root());
    const ConnectionSnapshot snapshot = monitor.readConnections();
    QCOMPARE(snapshot.size(), 1);
    QCOMPARE(only(snapshot).application, application);
    // The pid is known in all these cases, even where the name is Unknown.
    QCOMPARE(only(snapshot).pid, 500);
}

void TestLinuxMonitor::unchangedTablesKeepTheSnapshot()
{
    FakeProc proc;
    QVERIFY(proc.add(process(200, QStringLiteral("/usr/bin/wget"), {{3, socketLink(9)}, {4, socketLink(10)}})));
    const QString first = FakeProc::line(address(10, 0, 0, 5), 1000, address(10, 0, 0, 1), 80, 1, 9);
    QVERIFY(proc.setTcp({first}));
    QVERIFY(proc.setUdp({}));
    FileTableMonitor monitor(nullptr, proc.root());
    const ConnectionSnapshot before = monitor.readConnections();
    const quint64 version = monitor.snapshotVersion();
    // A version of 0 is not used for a snapshot that has been read.
    QVERIFY(version != 0);
    // Sharing is stricter than equality: the second read must return the very same data, not an
    // equal copy. The const snapshot above stays alive and unmodified, so nothing detaches it.
    QVERIFY(monitor.readConnections().isSharedWith(before));
    QCOMPARE(monitor.snapshotVersion(), version);

    // A state change keeps every key, yet the snapshot is made again.
    QVERIFY(proc.setTcp({FakeProc::line(address(10, 0, 0, 5), 1000, address(10, 0, 0, 1), 80, 8, 9)}));
    // Linux state 8 in place of 1. The state is not part of the key, so comparing keys alone would
    // miss the change.
    QCOMPARE(only(monitor.readConnections()).state, QStringLiteral("CLOSE-WAIT"));
    QVERIFY(monitor.snapshotVersion() != version);
    const quint64 second = monitor.snapshotVersion();
    // The first line is back in its old state and a second socket of the same process appears.
    QVERIFY(proc.setTcp({first, FakeProc::line(address(10, 0, 0, 5), 1001, address(10, 0, 0, 1), 80, 1, 10)}));
    QCOMPARE(monitor.readConnections().size(), 2);
    QVERIFY(monitor.snapshotVersion() != second);
}

void TestLinuxMonitor::exitedOwnerIsForgotten()
{
    FakeProc proc;
    QVERIFY(proc.add(process(200, QStringLiteral("/usr/bin/wget"), {{3, socketLink(9)}})));
    // The socket outlives its first holder (another, unreadable process keeps it).
    QVERIFY(proc.setTcp({FakeProc::line(address(10, 0, 0, 5), 1000, address(10, 0, 0, 1), 80, 1, 9)}));
    QVERIFY(proc.setUdp({}));
    FileTableMonitor monitor(nullptr, proc.root());
    QCOMPARE(only(monitor.readConnections()).application, QStringLiteral("wget"));
    // The second read meets unchanged tables, so the monitor already holds a known owner when the
    // process goes.
    QCOMPARE(only(monitor.readConnections()).application, QStringLiteral("wget"));

    // Only the process folder disappears, while the socket tables stay as they were. An unchanged
    // table must therefore not be enough reason to return the old snapshot.
    QVERIFY(proc.remove(200));
    const ConnectionInfo info = only(monitor.readConnections());
    QCOMPARE(info.application, QStringLiteral("Unknown"));
    QCOMPARE(info.pid, 0);
    QCOMPARE(info.parentPid, 0);
}

void TestLinuxMonitor::reusedPidIsANewOwner_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<quint32>("inode");
    // The first socket lingers in the table either way (an unreadable process keeps it).
    QTest::newRow("another program inherits the socket") << "/usr/bin/curl" << 9u;
    // Name and descriptor count match the old process, which leaves the start time and parent to
    // tell them apart.
    QTest::newRow("the same program again with a new socket") << "/usr/bin/wget" << 10u;
}

void TestLinuxMonitor::reusedPidIsANewOwner()
{
    QFETCH(QString, exe);
    QFETCH(quint32, inode);
    FakeProc proc;
    FakeProc::Process first = process(200, QStringLiteral("/usr/bin/wget"), {{3, socketLink(9)}});
    first.parentPid = 50;
    QVERIFY(proc.add(first));
    QVERIFY(proc.setTcp({FakeProc::line(address(10, 0, 0, 5), 1000, address(10, 0, 0, 1), 80, 1, 9),
                         FakeProc::line(address(10, 0, 0, 5), 1001, address(10, 0, 0, 1), 80, 1, 10)}));
    QVERIFY(proc.setUdp({}));
    FileTableMonitor monitor(nullptr, proc.root());
    QCOMPARE(find(monitor.readConnections(), 1000).pid, 200);
    // Read twice so that pid 200 is a settled owner before it changes hands.
    QCOMPARE(find(monitor.readConnections(), 1000).pid, 200);

    // Another process got pid 200, with as many descriptors as the first had.
    FakeProc::Process second = process(200, exe, {{3, socketLink(inode)}});
    second.parentPid = 60;
    // The start time in the stat line differs from the first process's 1000; together with the pid
    // it identifies a process.
    second.startTime = 5000;
    QVERIFY(proc.replace(second));
    const ConnectionSnapshot snapshot = monitor.readConnections();
    // Inode 9 belongs to source port 1000 and inode 10 to port 1001.
    const ConnectionInfo held = find(snapshot, inode == 9 ? 1000 : 1001);
    QCOMPARE(held.application, QFileInfo(exe).fileName());
    QCOMPARE(held.pid, 200);
    QCOMPARE(held.parentPid, 60);
    // The row that the new process does not hold. When inode 10 is taken, this is the old socket
    // 9, which must not stay with pid 200 just because that pid still exists.
    const ConnectionInfo other = find(snapshot, inode == 9 ? 1001 : 1000);
    QCOMPARE(other.application, QStringLiteral("Unknown"));
    QCOMPARE(other.pid, 0);
}

void TestLinuxMonitor::replacedSocketFindsItsOwner()
{
    FakeProc proc;
    QVERIFY(proc.add(process(200, QStringLiteral("/usr/bin/wget"), {{3, socketLink(9)}})));
    QVERIFY(proc.add(process(300, QStringLiteral("/usr/bin/curl"), {{3, socketLink(10)}})));
    QVERIFY(proc.setTcp({FakeProc::line(address(10, 0, 0, 5), 1000, address(10, 0, 0, 1), 80, 1, 9),
                         FakeProc::line(address(10, 0, 0, 5), 1001, address(10, 0, 0, 1), 80, 1, 10)}));
    QVERIFY(proc.setUdp({}));
    FileTableMonitor monitor(nullptr, proc.root());
    // Two reads let the monitor settle both owners before the change.
    monitor.readConnections();
    monitor.readConnections();

    // wget closes its socket and opens another under the same descriptor: nothing about the
    // process looks different, only the table has a socket the cache cannot place.
    QVERIFY(proc.setFd(200, 3, socketLink(11)));
    QVERIFY(proc.setTcp({FakeProc::line(address(10, 0, 0, 5), 2000, address(10, 0, 0, 1), 80, 1, 11),
                         FakeProc::line(address(10, 0, 0, 5), 1001, address(10, 0, 0, 1), 80, 1, 10)}));
    const ConnectionSnapshot snapshot = monitor.readConnections();
    QCOMPARE(find(snapshot, 2000).application, QStringLiteral("wget"));
    QCOMPARE(find(snapshot, 2000).pid, 200);
    // The other process keeps its socket and must not lose it to the renewed search.
    QCOMPARE(find(snapshot, 1001).application, QStringLiteral("curl"));
    // The old connection on port 1000 has left with its table row.
    QCOMPARE(snapshot.size(), 2);
}

void TestLinuxMonitor::replacedImageRenamedByNameRefresh()
{
    FakeProc proc;
    QVERIFY(proc.add(process(200, QStringLiteral("/usr/bin/launcher"), {{3, socketLink(9)}})));
    QVERIFY(proc.setTcp({FakeProc::line(address(10, 0, 0, 5), 1000, address(10, 0, 0, 1), 80, 1, 9)}));
    QVERIFY(proc.setUdp({}));
    FileTableMonitor monitor(nullptr, proc.root());
    QCOMPARE(only(monitor.readConnections()).application, QStringLiteral("launcher"));

    // The process executes another program and keeps its socket and descriptor count.
    const QString base = proc.root() + QStringLiteral("/200");
    // Only the exe link changes; stat, comm, descriptors and tables stay, so nothing else hints at
    // the new program.
    QVERIFY(QFile::remove(base + QStringLiteral("/exe")));
    QVERIFY(QFile::link(QStringLiteral("/usr/bin/player"), base + QStringLiteral("/exe")));
    bool renamed = false;
    // The name may stay old for some scans, as names are read again only now and then, but the new
    // one has to show within NameRefreshEvery scans.
    for (int scan = 0; scan < SocketOwners::NameRefreshEvery && !renamed; ++scan)
        renamed = only(monitor.readConnections()).application == QLatin1String("player");
    QVERIFY(renamed);
}

void TestLinuxMonitor::liveConnectionHasOwnNameAndPid()
{
    QTcpServer server;
    QTcpSocket client;
    QVERIFY(connectPair(server, client, QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")));
    // The server owns this socket and deletes it, so the test only aborts it.
    QTcpSocket *accepted = server.nextPendingConnection();

    // Without a root the monitor reads the running system, where unrelated connections can appear
    // as well. The checks therefore look up their own keys and do not count records.
    LinuxMonitor monitor(nullptr);
    ConnectionSnapshot snapshot = monitor.readConnections();
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    ConnectionInfo outgoing;
    outgoing.application = self;
    outgoing.srcIp = QStringLiteral("127.0.0.2");
    outgoing.srcPort = client.localPort();
    outgoing.dstIp = QStringLiteral("127.0.0.3");
    outgoing.dstPort = server.serverPort();
    // Both ends belong to this process, so the table has the connection twice, once from each
    // side.
    ConnectionInfo incoming = outgoing;
    std::swap(incoming.srcIp, incoming.dstIp);
    std::swap(incoming.srcPort, incoming.dstPort);
    for (const ConnectionInfo &expected : {outgoing, incoming}) {
        QVERIFY2(snapshot.contains(expected.key()), qPrintable(expected.key()));
        const ConnectionInfo found = snapshot.value(expected.key());
        QCOMPARE(found.protocol, QStringLiteral("TCP"));
        QCOMPARE(found.state, QStringLiteral("ESTABLISHED"));
        QCOMPARE(found.pid, int(::getpid()));
        QCOMPARE(found.parentPid, int(::getppid()));
    }
    for (const ConnectionInfo &info : snapshot)
        QVERIFY2(info.dstIp != QLatin1String("0.0.0.0") || info.protocol == QLatin1String("UDP"), qPrintable(info.key()));

    // abort() closes at once and drops unsent data, so both ends are closed before the next read.
    client.abort();
    accepted->abort();
    snapshot = monitor.readConnections();
    QVERIFY(!snapshot.contains(outgoing.key()));
    QVERIFY(!snapshot.contains(incoming.key()));
}

void TestLinuxMonitor::liveDualStackSocketsAreIpv4()
{
    // IPv6 sockets that take IPv4 too, on IPv4-mapped loopback addresses.
    const auto dualStack = [](int type, quint32 host) {
        const int fd = ::socket(AF_INET6, type, 0);
        // Switched off explicitly, because the system default can make IPv6 sockets refuse IPv4.
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 a;
        std::memset(&a, 0, sizeof a);
        a.sin6_family = AF_INET6;
        a.sin6_addr.s6_addr[10] = a.sin6_addr.s6_addr[11] = 0xFF;
        const quint32 network = htonl(host);
        std::memcpy(&a.sin6_addr.s6_addr[12], &network, 4);
        return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? fd : -1;
    };
    const auto port = [](int fd) {
        sockaddr_in6 a;
        socklen_t length = sizeof a;
        return ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0 ? ntohs(a.sin6_port) : 0;
    };
    const int listener = dualStack(SOCK_STREAM, address(127, 0, 8, 3));
    const int client = dualStack(SOCK_STREAM, address(127, 0, 8, 2));
    const int udp = dualStack(SOCK_DGRAM, address(127, 0, 8, 4));
    QVERIFY(listener >= 0 && client >= 0 && udp >= 0);
    QCOMPARE(::listen(listener, 1), 0);
    sockaddr_in6 target;
    socklen_t length = sizeof target;
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&target), &length), 0);
    // The kernel completes the handshake through the listen queue, so one thread can connect first
    // and accept afterwards.
    QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&target), length), 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    QVERIFY(accepted >= 0);

    // A pure IPv6 connection on ::1, where the namespace has IPv6: it stays out.
    QTcpServer server6;
    QTcpSocket client6;
    // Where IPv6 is missing, listen fails and only the checks on this connection fall away; the
    // test itself goes on.
    const bool ipv6 = server6.listen(QHostAddress::LocalHostIPv6);
    if (ipv6) {
        client6.connectToHost(QHostAddress::LocalHostIPv6, server6.serverPort());
        QVERIFY(client6.waitForConnected(5000));
    }

    LinuxMonitor monitor(nullptr);
    const ConnectionSnapshot snapshot = monitor.readConnections();
    ConnectionInfo outgoing;
    outgoing.application = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    outgoing.srcIp = QStringLiteral("127.0.8.2");
    outgoing.srcPort = port(client);
    outgoing.dstIp = QStringLiteral("127.0.8.3");
    outgoing.dstPort = port(listener);
    ConnectionInfo incoming = outgoing;
    std::swap(incoming.srcIp, incoming.dstIp);
    std::swap(incoming.srcPort, incoming.dstPort);
    ConnectionInfo endpoint;
    endpoint.application = outgoing.application;
    endpoint.srcIp = QStringLiteral("127.0.8.4");
    endpoint.srcPort = port(udp);
    for (const ConnectionInfo &expected : {outgoing, incoming, endpoint}) {
        QVERIFY2(snapshot.contains(expected.key()), qPrintable(expected.key()));
        const ConnectionInfo found = snapshot.value(expected.key());
        QCOMPARE(found.protocol, expected.srcIp == endpoint.srcIp ? QStringLiteral("UDP") : QStringLiteral("TCP"));
        QCOMPARE(found.ipVersion, 4);
        QCOMPARE(found.pid, int(::getpid()));
    }
    QCOMPARE(snapshot.value(outgoing.key()).state, QStringLiteral("ESTABLISHED"));
    for (const ConnectionInfo &info : snapshot) {
        QVERIFY2(!info.srcIp.contains(QLatin1Char(':')) && !info.dstIp.contains(QLatin1Char(':')), qPrintable(info.key()));
        // The client's port is the remote port in the server's row, so both fields are searched to
        // catch either end.
        QVERIFY2(!ipv6 || (info.srcPort != client6.localPort() && info.dstPort != client6.localPort()), qPrintable(info.key()));
    }
    for (const int fd : {accepted, client, listener, udp})
        ::close(fd);
}

void TestLinuxMonitor::liveSocketHandedToChild()
{
    const auto endpoint = [](quint32 host, quint16 port) {
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(host);
        a.sin_port = htons(port);
        return a;
    };
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server = endpoint(address(127, 0, 0, 5), 0);
    socklen_t length = sizeof server;
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&server), sizeof server), 0);
    QCOMPARE(::listen(listener, 1), 0);
    // Bound with port 0, so the chosen port is written back into server for the connect and the
    // expected key.
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&server), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local = endpoint(address(127, 0, 0, 4), 0);
    QCOMPARE(::bind(client, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
    QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&server), sizeof server), 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    QVERIFY(accepted >= 0);
    // getsockname takes the buffer size through this variable and overwrites it, so it is set
    // again before the next call.
    length = sizeof local;
    QCOMPARE(::getsockname(client, reinterpret_cast<sockaddr *>(&local), &length), 0);

    ConnectionInfo outgoing;
    outgoing.application = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    outgoing.srcIp = QStringLiteral("127.0.0.4");
    outgoing.srcPort = ntohs(local.sin_port);
    outgoing.dstIp = QStringLiteral("127.0.0.5");
    outgoing.dstPort = ntohs(server.sin_port);

    LinuxMonitor monitor(nullptr);
    // The first read makes this process the known owner of the socket.
    QCOMPARE(monitor.readConnections().value(outgoing.key()).pid, int(::getpid()));

    // A child inherits the socket, then this process closes its own copy.
    int release[2];
    // Keeps the child alive for as long as needed: it waits on the read end until the parent
    // closes the write end.
    QCOMPARE(::pipe(release), 0);
    const pid_t child = ::fork();
    // The child only closes, reads and leaves by _exit, so it does not run this process's
    // destructors or the remaining tests.
    if (child == 0) {
        char byte;
        ::close(release[1]);
        // Repeats only after an error such as an interrupted read; the end of the pipe gives 0 and
        // ends the loop.
        while (::read(release[0], &byte, 1) < 0) {
        }
        ::_exit(0);
    }
    ::close(release[0]);
    QVERIFY(child > 0);
    // Now both processes hold the socket, and the owner already known has to stay.
    QCOMPARE(monitor.readConnections().value(outgoing.key()).pid, int(::getpid()));
    ::close(client);
    // Only the child holds the socket now, while its table row is unchanged. The record is stored
    // first and compared after the cleanup, because a failing QCOMPARE returns at once and would
    // leave the child unreaped.
    const ConnectionInfo handed = monitor.readConnections().value(outgoing.key());
    ::close(release[1]);
    ::waitpid(child, nullptr, 0);
    ::close(accepted);
    ::close(listener);
    QCOMPARE(handed.pid, int(child));
    QCOMPARE(handed.parentPid, int(::getpid()));
    // A fork without exec runs the same executable, so the name, and with it the key, stays the
    // same.
    QCOMPARE(handed.application, outgoing.application);
}

// Creates a QCoreApplication, which applicationFilePath() and the Qt sockets need, but no GUI.
QTEST_GUILESS_MAIN(TestLinuxMonitor)
#include "tst_linuxmonitor.moc"
