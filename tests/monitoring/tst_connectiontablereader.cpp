/*
 * Feeds hand-made TCP and UDP rows to ConnectionTableReader and checks the records in its
 * snapshot. The reader joins each row with a process table, or with a lookup function for pids the
 * table lacks, then files the record under a key made of its name and endpoints. The tests cover
 * that path step by step: texts and keys, state names, which TCP rows are dropped, what happens
 * when keys collide, and how owners are named.
 */
#include <QtTest>

#include "monitoring/connectiontablereader.h"

namespace {
constexpr quint32 address(int a, int b, int c, int d)
{
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

// Pid to parent pid and program name. Pid 999, used below, is left out on purpose.
const ProcessTable processes = {
    {200, ProcessEntry{100, QStringLiteral("browser.exe")}},
    {300, ProcessEntry{4, QStringLiteral("почта.exe")}},
};

// The default state 5 is ESTABLISHED in the table's numbering, which starts with CLOSED at 1.
TcpRow tcp(quint32 local, quint16 localPort, quint32 remote, quint16 remotePort, quint32 pid = 200,
           int state = 5)
{
    return TcpRow{state, local, localPort, remote, remotePort, pid};
}
}

class TestConnectionTableReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshRecordAndItsTexts();
    void stateNames_data();
    void stateNames();
    void tcpFilter_data();
    void tcpFilter();
    void udpEndpointsAllKept();
    void laterRowWins();
    void owners_data();
    void owners();
};

void TestConnectionTableReader::freshRecordAndItsTexts()
{
    ConnectionInfo fresh;
    QCOMPARE(fresh.application, QString());
    QCOMPARE(fresh.protocol, QStringLiteral("TCP"));
    QCOMPARE(fresh.srcIp, QStringLiteral("0.0.0.0"));
    QCOMPARE(fresh.dstIp, QStringLiteral("0.0.0.0"));
    QCOMPARE(fresh.state, QStringLiteral("UNKNOWN"));
    QCOMPARE(fresh.ipVersion, 4);
    QCOMPARE(fresh.srcPort + fresh.dstPort + fresh.pid + fresh.parentPid, 0);
    QCOMPARE(fresh.id, 0u);

    ConnectionTableReader reader(processes);
    reader.addTcp(tcp(address(10, 0, 0, 5), 555, address(10, 0, 0, 1), 443));
    const ConnectionInfo info = *reader.snapshot().cbegin();
    QCOMPARE(info.key(), QStringLiteral("browser.exe10.0.0.555510.0.0.1443"));
    QCOMPARE(reader.snapshot().keys(), QStringList({info.key()}));
    QCOMPARE(info.toLogString(),
             QStringLiteral("browser.exe:TCP:ESTABLISHED LOCAL:  10.0.0.5:555 REMOTE: 10.0.0.1:443 PID: 200"));
    QCOMPARE(ConnectionTableReader::addressText(address(255, 255, 255, 255)), QStringLiteral("255.255.255.255"));
}

void TestConnectionTableReader::stateNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    // Names by code less one. The blank at the end of "FIN-WAIT-2 " belongs to the name and has to
    // be kept.
    const QStringList names = {"CLOSED",     "LISTEN",     "SYN-SENT", "SYN-RECEIVED",
                               "ESTABLISHED", "FIN-WAIT-1", "FIN-WAIT-2 ", "CLOSE-WAIT",
                               "CLOSING",    "LAST-ACK",   "TIME-WAIT", "DELETE-TCB"};
    for (int code = 1; code <= 12; ++code)
        QTest::addRow("%d", code) << code << names[code - 1];
    // Codes just outside 1 to 12 and below zero must give a name too, not an index past the list.
    QTest::newRow("0") << 0 << "UNKNOWN";
    QTest::newRow("13") << 13 << "UNKNOWN";
    QTest::newRow("negative") << -1 << "UNKNOWN";
}

void TestConnectionTableReader::stateNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    ConnectionTableReader reader(processes);
    reader.addTcp(tcp(address(10, 0, 0, 5), 1, address(10, 0, 0, 1), 2, 200, code));
    QCOMPARE(reader.snapshot().cbegin()->state, name);
}

void TestConnectionTableReader::tcpFilter_data()
{
    QTest::addColumn<quint32>("local");
    QTest::addColumn<quint32>("remote");
    QTest::addColumn<bool>("kept");
    QTest::newRow("outside connection") << address(10, 0, 0, 5) << address(93, 184, 216, 34) << true;
    QTest::newRow("listening: remote 0.0.0.0") << address(0, 0, 0, 0) << address(0, 0, 0, 0) << false;
    QTest::newRow("remote 0.0.0.0 on a bound address") << address(10, 0, 0, 5) << address(0, 0, 0, 0) << false;
    QTest::newRow("to 127.0.0.1") << address(10, 0, 0, 5) << address(127, 0, 0, 1) << false;
    QTest::newRow("from 127.0.0.1 to another local address") << address(127, 0, 0, 1) << address(127, 0, 0, 2) << true;
    QTest::newRow("remote equals local") << address(10, 0, 0, 5) << address(10, 0, 0, 5) << false;
}

void TestConnectionTableReader::tcpFilter()
{
    QFETCH(quint32, local);
    QFETCH(quint32, remote);
    QFETCH(bool, kept);
    ConnectionTableReader reader(processes);
    reader.addTcp(tcp(local, 40000, remote, 443));
    QCOMPARE(reader.snapshot().size(), kept ? 1 : 0);
}

void TestConnectionTableReader::udpEndpointsAllKept()
{
    ConnectionTableReader reader(processes);
    reader.addUdp(UdpRow{address(0, 0, 0, 0), 53, 200});
    reader.addUdp(UdpRow{address(127, 0, 0, 1), 323, 200});
    QCOMPARE(reader.snapshot().size(), 2);
    for (const ConnectionInfo &info : reader.snapshot()) {
        QCOMPARE(info.protocol, QStringLiteral("UDP"));
        QCOMPARE(info.dstIp, QStringLiteral("0.0.0.0"));
        QCOMPARE(info.dstPort, 0);
        QCOMPARE(info.state, QStringLiteral("UNKNOWN"));
        QCOMPARE(info.ipVersion, 4);
        QCOMPARE(info.id, 0u);
    }
    QVERIFY(reader.snapshot().contains(QStringLiteral("browser.exe127.0.0.13230.0.0.00")));
}

void TestConnectionTableReader::laterRowWins()
{
    ConnectionTableReader reader(processes);
    // Two sockets with the same endpoints: the later row stays.
    reader.addTcp(tcp(address(10, 0, 0, 5), 1, address(10, 0, 0, 1), 2, 200, 8));
    reader.addTcp(tcp(address(10, 0, 0, 5), 1, address(10, 0, 0, 1), 2, 200, 11));
    QCOMPARE(reader.snapshot().size(), 1);
    // State 11 of the second row, not 8 of the first.
    QCOMPARE(reader.snapshot().cbegin()->state, QStringLiteral("TIME-WAIT"));

    // Keys have no separators: 1.1.1.1:5 -> 10.0.0.0:0 and 1.1.1.1:51 run together, and the
    // UDP row, read last, replaces the TCP one.
    ConnectionTableReader together(processes);
    together.addTcp(tcp(address(1, 1, 1, 1), 5, address(10, 0, 0, 0), 0));
    together.addUdp(UdpRow{address(1, 1, 1, 1), 51, 200});
    QCOMPARE(together.snapshot().size(), 1);
    QCOMPARE(together.snapshot().cbegin()->protocol, QStringLiteral("UDP"));
}

void TestConnectionTableReader::owners_data()
{
    QTest::addColumn<quint32>("pid");
    QTest::addColumn<QString>("lookupAnswer");
    QTest::addColumn<QString>("application");
    QTest::addColumn<int>("parentPid");
    // The lookup has an answer here as well, and it must lose to the process table.
    QTest::newRow("in the process table") << 200u << "ignored.exe" << "browser.exe" << 100;
    QTest::newRow("non-ASCII name") << 300u << "" << "почта.exe" << 4;
    QTest::newRow("missing, named by lookup") << 999u << "late.exe" << "late.exe" << 0;
    // Only the name falls back to Unknown; the test still expects the pid 999 in the record.
    QTest::newRow("missing, lookup empty") << 999u << "" << "Unknown" << 0;
}

void TestConnectionTableReader::owners()
{
    QFETCH(quint32, pid);
    QFETCH(QString, lookupAnswer);
    QFETCH(QString, application);
    QFETCH(int, parentPid);
    // The same owner rules must hold for TCP and UDP, so one row of each goes in.
    ConnectionTableReader reader(processes, [&](quint32) { return lookupAnswer; });
    reader.addTcp(tcp(address(10, 0, 0, 5), 1, address(10, 0, 0, 1), 2, pid));
    reader.addUdp(UdpRow{address(10, 0, 0, 5), 3, pid});
    QCOMPARE(reader.snapshot().size(), 2);
    for (const ConnectionInfo &info : reader.snapshot()) {
        QCOMPARE(info.application, application);
        QCOMPARE(info.parentPid, parentPid);
        QCOMPARE(info.pid, int(pid));
    }

    // The lookup is optional: without one, a pid missing from the table gives Unknown directly.
    ConnectionTableReader withoutLookup(processes);
    withoutLookup.addUdp(UdpRow{address(10, 0, 0, 5), 3, 999});
    QCOMPARE(withoutLookup.snapshot().cbegin()->application, QStringLiteral("Unknown"));
}

QTEST_APPLESS_MAIN(TestConnectionTableReader)
#include "tst_connectiontablereader.moc"
