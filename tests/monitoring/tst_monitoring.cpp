/*
 * Checks the connection monitor's reports and scan scheduling against a scripted connection list
 * instead of the machine's real one. A test sets the list on a FixedMonitor, triggers a scan by
 * hand, by timer or as a single scan, then reads the captured reports (label plus JSON text) and
 * the count of reads. Reports carry differences from the known set, so the order of setConnections
 * and scan calls decides what a later report holds. The tests of overlapping scans use a gate that
 * holds a scan in its read while the test's thread sends ticks, stops or further requests.
 */
#include <QJsonArray>
#include <QSet>
#include <QThread>
#include <QtTest>

#include "fixedmonitor.h"

// Lets ConnectionInfo travel in a QVariant, which QTest::addColumn and QFETCH need to pass it from
// the data table to the test.
Q_DECLARE_METATYPE(ConnectionInfo)

namespace {
// Collects the ids of one application's array as a set, so comparisons don't depend on array
// order. Duplicates collapse, and a missing or non-string id becomes an empty string, so either
// one makes a comparison with the expected ids fail.
QSet<QString> ids(const QJsonArray &group)
{
    QSet<QString> result;
    for (const QJsonValue &value : group)
        result.insert(value.toObject().value(QStringLiteral("id")).toString());
    return result;
}
}

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first to
// fill the table for its namesake. The tests build their own monitor, so known connections, ids
// and reports don't carry over from one to the next. Q_OBJECT in a .cpp file is why the .moc file
// is included at the end.
class TestMonitoring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstReportIsExactInitText();
    void connectionObjectValues_data();
    void connectionObjectValues();
    void firstReportGroupsAllWithSequentialIds();
    void noChangeSendsNothing();
    void removalCarriesItsId();
    void stateChangeIsNotReported();
    void ownerRenameIsRemoveAndAdd();
    void restartMakesNextReportInit_data();
    void restartMakesNextReportInit();
    void singleScanOfEmptySet();
    void singleScanLeavesPeriodicReportsAlone();
    void idsSkipTheLastValue();
    void startWhileRunningKeepsInterval();
    void negativeDelayStartsNothing();
    void restartsKeepOneScanPerTick();
    void busyScanMakesTicksSkip();
    void stopDuringScanDropsItsReport();
    void singleScanWaitsForRunningScan();
};

// Pins the whole serialized text, not just parsed values. This can be compared exactly because
// QJsonObject keeps its keys sorted. Ports, pids and the id are expected as JSON strings, and
// "remove" is present even when empty.
void TestMonitoring::firstReportIsExactInitText()
{
    FixedMonitor monitor;
    monitor.setConnections({connection(QStringLiteral("firefox.exe"), 555)});
    QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.size(), 1);
    QCOMPARE(monitor.reports[0].label, QStringLiteral("appConnectionInit"));
    QCOMPARE(monitor.reports[0].text,
             QStringLiteral("{\"add\":{\"firefox.exe\":[{\"dstIp\":\"10.0.0.1\",\"dstPort\":\"443\","
                            "\"id\":\"0\",\"ipVersion\":\"IPv4\",\"parentPid\":\"1\",\"pid\":\"100\","
                            "\"proto7id\":\"a1ad0c9eca514d6fa4a49308f8e597b3\",\"protocol\":\"TCP\","
                            "\"srcIp\":\"10.0.0.5\",\"srcPort\":\"555\",\"state\":\"ESTABLISHED\"}]},"
                            "\"remove\":{},\"type\":\"appConnectionInit\"}"));
}

// Each row names one member of the connection object and its expected text. Several rows share one
// ConnectionInfo and differ only in the member they look at.
void TestMonitoring::connectionObjectValues_data()
{
    QTest::addColumn<ConnectionInfo>("info");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("expected");

    // The lower-case protocol and the zero port and parent pid are set on purpose: the report must
    // show "UDP" and "0", not the raw case or a left-out member.
    ConnectionInfo udp = connection(QStringLiteral("Unknown"), 53, QStringLiteral("UNKNOWN"));
    udp.protocol = QStringLiteral("udp");
    udp.dstIp = QStringLiteral("0.0.0.0");
    udp.dstPort = 0;
    udp.parentPid = 0;
    QTest::newRow("protocol in upper case") << udp << "protocol" << "UDP";
    QTest::newRow("UDP state") << udp << "state" << "UNKNOWN";
    QTest::newRow("UDP remote port") << udp << "dstPort" << "0";
    QTest::newRow("owner outside the process table") << udp << "parentPid" << "0";
    QTest::newRow("proto7id of Unknown") << udp << "proto7id" << "88183b946cc5f0e8c96b2e66e1c74a7e";

    ConnectionInfo v6 = connection(QStringLiteral("браузер"), 1);
    v6.ipVersion = 6;
    // The trailing blank is part of the value. The row expects it back unchanged, so trimming
    // states would fail here.
    v6.state = QStringLiteral("FIN-WAIT-2 ");
    QTest::newRow("other IP version") << v6 << "ipVersion" << "IPv6";
    QTest::newRow("state keeps its blank") << v6 << "state" << "FIN-WAIT-2 ";
    QTest::newRow("proto7id of UTF-8 name") << v6 << "proto7id" << "2939d06d7d9e77e7d31193e4e34f07db";
}

void TestMonitoring::connectionObjectValues()
{
    QFETCH(ConnectionInfo, info);
    QFETCH(QString, member);
    QFETCH(QString, expected);
    FixedMonitor monitor;
    monitor.setConnections({info});
    QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.size(), 1);
    // The group key is the application name exactly as given, including the non-ASCII one.
    const QJsonArray group =
        monitor.reports[0].json().value(QStringLiteral("add")).toObject().value(info.application).toArray();
    QCOMPARE(group.size(), 1);
    const QJsonValue value = group[0].toObject().value(member);
    // Checked before the text because toString() turns a number or a missing member into an empty
    // string, which would hide a wrong JSON type.
    QVERIFY(value.isString());
    QCOMPARE(value.toString(), expected);
}

// Three connections of two applications must land in two groups that share one id sequence. The
// union of both id sets has to be 0, 1 and 2, so ids are unique across applications, while which
// connection gets which id is left open.
void TestMonitoring::firstReportGroupsAllWithSequentialIds()
{
    FixedMonitor monitor;
    monitor.setConnections({connection(QStringLiteral("firefox.exe"), 1),
                            connection(QStringLiteral("firefox.exe"), 2),
                            connection(QStringLiteral("curl.exe"), 3)});
    QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.size(), 1);
    const QJsonObject report = monitor.reports[0].json();
    QCOMPARE(report.value(QStringLiteral("type")).toString(), QStringLiteral("appConnectionInit"));
    QCOMPARE(report.value(QStringLiteral("remove")).toObject(), QJsonObject());
    const QJsonObject add = report.value(QStringLiteral("add")).toObject();
    QCOMPARE(add.keys(), QStringList({QStringLiteral("curl.exe"), QStringLiteral("firefox.exe")}));
    const QJsonArray firefox = add.value(QStringLiteral("firefox.exe")).toArray();
    const QJsonArray curl = add.value(QStringLiteral("curl.exe")).toArray();
    QCOMPARE(firefox.size(), 2);
    QCOMPARE(curl.size(), 1);
    QCOMPARE(ids(firefox) + ids(curl), QSet<QString>({"0", "1", "2"}));
    // The two firefox.exe entries differ in port yet must share their proto7id, while curl.exe
    // must get another one.
    const QString firefoxDigest = firefox[0].toObject().value(QStringLiteral("proto7id")).toString();
    QCOMPARE(firefox[1].toObject().value(QStringLiteral("proto7id")).toString(), firefoxDigest);
    QVERIFY(curl[0].toObject().value(QStringLiteral("proto7id")).toString() != firefoxDigest);
}

void TestMonitoring::noChangeSendsNothing()
{
    FixedMonitor monitor;
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1)});
    QVERIFY(monitor.scan());
    QVERIFY(monitor.scan());
    QVERIFY(monitor.scan());
    // Three reads but one report: the later scans did run, they just found no difference to send.
    QCOMPARE(monitor.reads, 3);
    QCOMPARE(monitor.reports.size(), 1);
}

void TestMonitoring::removalCarriesItsId()
{
    FixedMonitor monitor;
    const ConnectionInfo kept = connection(QStringLiteral("a.exe"), 1);
    const ConnectionInfo gone = connection(QStringLiteral("b.exe"), 2);
    monitor.setConnections({kept, gone});
    QVERIFY(monitor.scan());
    const QJsonArray added = monitor.reports[0].json().value(QStringLiteral("add")).toObject()
                                 .value(QStringLiteral("b.exe")).toArray();
    // Taken from the first report instead of assumed, since this test only requires that the
    // removal names the same id as the addition did.
    const QString goneId = added[0].toObject().value(QStringLiteral("id")).toString();

    monitor.setConnections({kept});
    QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.size(), 2);
    QCOMPARE(monitor.reports[1].label, QStringLiteral("appConnectionUpdate"));
    const QJsonObject report = monitor.reports[1].json();
    QCOMPARE(report.value(QStringLiteral("type")).toString(), QStringLiteral("appConnectionUpdate"));
    QCOMPARE(report.value(QStringLiteral("add")).toObject(), QJsonObject());
    const QJsonObject removed = report.value(QStringLiteral("remove")).toObject();
    QCOMPARE(removed.keys(), QStringList({QStringLiteral("b.exe")}));
    QCOMPARE(ids(removed.value(QStringLiteral("b.exe")).toArray()), QSet<QString>({goneId}));
}

// State isn't part of what identifies a connection, so going from SYN-SENT to ESTABLISHED is no
// change. The known entry isn't refreshed either: a single scan afterwards still shows the state
// seen first.
void TestMonitoring::stateChangeIsNotReported()
{
    FixedMonitor monitor;
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1, QStringLiteral("SYN-SENT"))});
    QVERIFY(monitor.scan());
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1, QStringLiteral("ESTABLISHED"))});
    QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.size(), 1);

    QVERIFY(monitor.scanAll());
    const QJsonArray known = monitor.reports.last().json().value(QStringLiteral("connections"))
                                 .toObject().value(QStringLiteral("a.exe")).toArray();
    QCOMPARE(known[0].toObject().value(QStringLiteral("state")).toString(), QStringLiteral("SYN-SENT"));
}

// The application name is part of a connection's identity. The same connection on port 7 under a
// new name is therefore a removal of id 0 and an addition with the fresh id 1, both in one report.
void TestMonitoring::ownerRenameIsRemoveAndAdd()
{
    FixedMonitor monitor;
    monitor.setConnections({connection(QStringLiteral("app.exe"), 7)});
    QVERIFY(monitor.scan());
    monitor.setConnections({connection(QStringLiteral("Unknown"), 7)});
    QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.size(), 2);
    const QJsonObject report = monitor.reports[1].json();
    const QJsonArray removed = report.value(QStringLiteral("remove")).toObject()
                                   .value(QStringLiteral("app.exe")).toArray();
    const QJsonArray added = report.value(QStringLiteral("add")).toObject()
                                 .value(QStringLiteral("Unknown")).toArray();
    QCOMPARE(ids(removed), QSet<QString>({"0"}));
    QCOMPARE(ids(added), QSet<QString>({"1"}));
}

void TestMonitoring::restartMakesNextReportInit_data()
{
    QTest::addColumn<bool>("changeBeforeStop");
    QTest::addColumn<int>("quietScansAfterStart");
    QTest::newRow("change right after restart") << false << 0;
    QTest::newRow("quiet scans wait for the first change") << false << 2;
    // This row needs zero quiet scans: the change is already in the list, so the first scan after
    // the restart reports it and the check for two reports would fail.
    QTest::newRow("change made before the stop, seen after") << true << 0;
}

void TestMonitoring::restartMakesNextReportInit()
{
    QFETCH(bool, changeBeforeStop);
    QFETCH(int, quietScansAfterStart);
    FixedMonitor monitor;
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1)});
    QVERIFY(monitor.scan());
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1), connection(QStringLiteral("a.exe"), 2)});
    QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.last().label, QStringLiteral("appConnectionUpdate"));

    if (changeBeforeStop)
        monitor.setConnections({connection(QStringLiteral("a.exe"), 1)});
    monitor.stopSlot();
    // With a one-minute interval the timer stays out of the way, and the scans below are the ones
    // called by hand.
    monitor.startSlot(60000);
    for (int i = 0; i < quietScansAfterStart; ++i)
        QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.size(), 2);

    if (!changeBeforeStop)
        monitor.setConnections({connection(QStringLiteral("a.exe"), 1)});
    QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.size(), 3);
    const QJsonObject report = monitor.reports[2].json();
    QCOMPARE(monitor.reports[2].label, QStringLiteral("appConnectionInit"));
    QCOMPARE(report.value(QStringLiteral("type")).toString(), QStringLiteral("appConnectionInit"));
    // Only the change since the last scan, not the whole known set.
    QCOMPARE(report.value(QStringLiteral("add")).toObject(), QJsonObject());
    // Port 1 got id 0 in the first scan and port 2 got id 1 in the second, so dropping port 2 must
    // name id 1. Ids survive the restart.
    QCOMPARE(ids(report.value(QStringLiteral("remove")).toObject().value(QStringLiteral("a.exe")).toArray()),
             QSet<QString>({"1"}));
    monitor.stopSlot();
}

// A single scan reports even when there is nothing to list, unlike a periodic scan that finds no
// change.
void TestMonitoring::singleScanOfEmptySet()
{
    FixedMonitor monitor;
    QVERIFY(monitor.scanAll());
    QCOMPARE(monitor.reports.size(), 1);
    QCOMPARE(monitor.reports[0].label, QStringLiteral("SINGLE_SCAN"));
    QCOMPARE(monitor.reports[0].text,
             QStringLiteral("{\"connections\":{},\"msg\":\"\",\"status\":\"success\","
                            "\"type\":\"singleProcessScan\"}"));
}

void TestMonitoring::singleScanLeavesPeriodicReportsAlone()
{
    FixedMonitor monitor;
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1), connection(QStringLiteral("b.exe"), 2)});
    QVERIFY(monitor.scanAll());
    const QJsonObject all = monitor.reports[0].json().value(QStringLiteral("connections")).toObject();
    QCOMPARE(all.keys(), QStringList({QStringLiteral("a.exe"), QStringLiteral("b.exe")}));

    // The single scan took these in: a periodic scan has nothing to say about them.
    QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.size(), 1);
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1)});
    QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.size(), 2);
    // The single scan's report doesn't count as the first periodic one, so the first periodic
    // change is still labelled as init.
    QCOMPARE(monitor.reports[1].label, QStringLiteral("appConnectionInit"));
}

void TestMonitoring::idsSkipTheLastValue()
{
    FixedMonitor monitor;
    // 0xFFFFFFFE is 4294967294, the last id handed out before the counter wraps. The next value,
    // 4294967295, must be skipped, so the second connection gets 0.
    monitor.setNextId(0xFFFFFFFEu);
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1)});
    QVERIFY(monitor.scan());
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1), connection(QStringLiteral("a.exe"), 2)});
    QVERIFY(monitor.scan());
    const auto addedIds = [&](int report) {
        return ids(monitor.reports[report].json().value(QStringLiteral("add")).toObject()
                       .value(QStringLiteral("a.exe")).toArray());
    };
    QCOMPARE(addedIds(0), QSet<QString>({"4294967294"}));
    QCOMPARE(addedIds(1), QSet<QString>({"0"}));
}

void TestMonitoring::startWhileRunningKeepsInterval()
{
    FixedMonitor monitor;
    monitor.startSlot(20);
    // If this second start replaced the interval, the next read would be ten minutes away and
    // three reads within five seconds could not happen.
    monitor.startSlot(600000);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.reads >= 3, 5000);
    monitor.stopSlot();
}

void TestMonitoring::negativeDelayStartsNothing()
{
    FixedMonitor monitor;
    monitor.startSlot(-1);
    QTest::qWait(200);
    QCOMPARE(monitor.reads, 0);
    // Nothing was left half-started: a valid delay still starts scanning.
    monitor.startSlot(10);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.reads >= 1, 5000);
    monitor.stopSlot();
}

// A timer left behind by any of the five start and stop rounds would fire along with the last one
// and push the count above 1.
void TestMonitoring::restartsKeepOneScanPerTick()
{
    FixedMonitor monitor;
    for (int i = 0; i < 5; ++i) {
        monitor.startSlot(300);
        monitor.stopSlot();
    }
    // No event loop has run so far, so this shows that startSlot doesn't read at once but leaves
    // the first read to a tick.
    QCOMPARE(monitor.reads, 0);
    monitor.startSlot(300);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.reads >= 1, 5000);
    QCOMPARE(monitor.reads, 1);
    monitor.stopSlot();
}

void TestMonitoring::busyScanMakesTicksSkip()
{
    FixedMonitor monitor;
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1)});
    QSignalSpy finished(&monitor, &Monitoring::scanFinished);
    monitor.closeGate();
    monitor.startSlot(20);
    // The GUI thread goes on while the scan waits; the ticks meanwhile start nothing.
    QTest::qWait(300);
    // About fifteen ticks of 20 ms fit into the 300 ms wait, yet only the first may start a read.
    QCOMPARE(monitor.reads, 1);
    monitor.openGate();
    QVERIFY(finished.wait(5000));
    monitor.stopSlot();
    QTest::qWait(200);
    // One more tick may start a second scan between the end of the held one and the stop, hence 2
    // and not 1. It would see the same list, so the report count stays at 1.
    QVERIFY2(monitor.reads <= 2, "ticks that came during the scan were queued");
    QCOMPARE(monitor.reports.size(), 1);
}

void TestMonitoring::stopDuringScanDropsItsReport()
{
    FixedMonitor monitor;
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1)});
    QVERIFY(monitor.scan());
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1), connection(QStringLiteral("b.exe"), 2)});

    // Stopped while a scan reads: that scan never happened, its report is not sent.
    QSignalSpy finished(&monitor, &Monitoring::scanFinished);
    monitor.closeGate();
    // Runs the slot by name and synchronously, so the scan has been requested before stopSlot is
    // called, without waiting for a timer.
    QMetaObject::invokeMethod(&monitor, "process", Qt::DirectConnection);
    monitor.stopSlot();
    monitor.openGate();
    QVERIFY(finished.wait(5000));
    QCOMPARE(monitor.reports.size(), 1);

    // The next scan reports the change as the first report after the stop, with the next id.
    QVERIFY(monitor.scan());
    QCOMPARE(monitor.reports.size(), 2);
    QCOMPARE(monitor.reports[1].label, QStringLiteral("appConnectionInit"));
    const QJsonObject add = monitor.reports[1].json().value(QStringLiteral("add")).toObject();
    QCOMPARE(add.keys(), QStringList({QStringLiteral("b.exe")}));
    // Id 0 belongs to a.exe. Getting 1 here shows that the dropped scan neither used up an id nor
    // added b.exe to the known set.
    QCOMPARE(ids(add.value(QStringLiteral("b.exe")).toArray()), QSet<QString>({"1"}));
}

void TestMonitoring::singleScanWaitsForRunningScan()
{
    FixedMonitor monitor;
    monitor.setConnections({connection(QStringLiteral("a.exe"), 1)});
    QSignalSpy finished(&monitor, &Monitoring::scanFinished);
    monitor.closeGate();
    QMetaObject::invokeMethod(&monitor, "process", Qt::DirectConnection);
    // Requested while the first scan is held: it must neither start a second read now nor get
    // lost.
    monitor.singleScan();
    QTest::qWait(100);
    QCOMPARE(monitor.reads, 1);

    // The first scan passes the gate, which closes again behind it: the single scan that starts
    // when the first one ends is held there.
    monitor.openGate();
    // Waits until the first scan is past the gate. Closing the gate sooner could hold that scan
    // again, and running the event loop here could let the single scan start and slip through the
    // open gate.
    for (int wait = 0; wait < 5000 && monitor.passes < 1; ++wait)
        QThread::msleep(1); // no event loop: the first scan cannot end yet
    monitor.closeGate();
    QTRY_COMPARE_WITH_TIMEOUT(monitor.reads, 2, 5000);
    // Ticks while the single scan is held are skipped, not read.
    monitor.startSlot(20);
    QTest::qWait(300);
    QCOMPARE(monitor.reads, 2);
    // Stopping before the gate opens keeps a later tick from adding a third read. The held single
    // scan must still deliver its report, whereas a stopped periodic scan loses its own.
    monitor.stopSlot();
    monitor.openGate();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 5000);
    QCOMPARE(monitor.reads, 2);
    QCOMPARE(monitor.reports.size(), 2);
    QCOMPARE(monitor.reports[0].label, QStringLiteral("appConnectionInit"));
    QCOMPARE(monitor.reports[1].label, QStringLiteral("SINGLE_SCAN"));
}

// Runs with a QCoreApplication, which gives the timers and signal waits an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestMonitoring)
#include "tst_monitoring.moc"
