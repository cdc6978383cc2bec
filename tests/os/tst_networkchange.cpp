#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

#include "os/networkchangewatcher_linux.h"
#include "privatenetwork.h"
#include "tests/app/session.h"

namespace {

// With force, every command is tried even after one fails.
QString ipBatch(const QStringList &commands, bool force = false)
{
    QTemporaryFile batch;
    if (!batch.open())
        return QStringLiteral("no batch file");
    batch.write(commands.join(QLatin1Char('\n')).toUtf8() + '\n');
    batch.flush();
    QStringList arguments{QStringLiteral("-batch"), batch.fileName()};
    if (force)
        arguments.prepend(QStringLiteral("-force"));
    return ip(arguments);
}

// The client's address on each connection the gateway accepted, in order.
QStringList peers(GatewayProcess &gateway)
{
    QStringList result;
    for (const QJsonObject &line : gateway.lines()) {
        if (line.value("event").toString() == "accepted")
            result << line.value("peer").toString();
    }
    return result;
}

} // namespace

// Address and route changes in the test's own network namespace: the watcher's notices, and what
// the session controller does with them.
class TestNetworkChange : public QObject
{
    Q_OBJECT

public:
    explicit TestNetworkChange(const QString &namespaceError)
        : namespaceError(namespaceError)
    {
    }

private:
    QString namespaceError;
    // ip batch lines that put back what a test changed, run by cleanup().
    QStringList undo;

    // Applies the changes now and their opposites after the test.
    void change(const QStringList &commands, const QStringList &opposites)
    {
        undo = opposites + undo;
        QCOMPARE(ipBatch(commands), QString());
    }

    void startWatchedClient(Session &session, LinuxNetworkChangeWatcher &watcher)
    {
        session.startClient();
        watcher.setLogger(Session::log().logger());
        QVERIFY(watcher.start());
        connect(&watcher, &NetworkChangeWatcher::changed, session.ostrel.get(), &Ostrel::onNetworkChanged);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!namespaceError.isEmpty())
            QSKIP(qPrintable("needs a network namespace of its own, and got none: " + namespaceError));
    }

    void init() { qputenv("OSTREL_TEST_INTERVAL_MS", "300"); }

    void cleanup()
    {
        // Some of these fail when the test did not get as far as the change they undo.
        if (!undo.isEmpty())
            ipBatch(undo, true);
        undo.clear();
    }

    void burstOfChangesIsOneNotice()
    {
        LinuxNetworkChangeWatcher watcher;
        const int mark = Session::log().mark();
        watcher.setLogger(Session::log().logger());
        QVERIFY(watcher.start());
        QVERIFY(Session::log().texts(QtDebugMsg, mark).contains("Network listener is registered"));
        QSignalSpy notices(&watcher, &NetworkChangeWatcher::changed);
        QVERIFY(!notices.wait(300));

        change({"address add 127.0.20.1/32 dev lo", "address add 127.0.20.2/32 dev lo",
                "route add 10.20.0.0/16 dev lo"},
               {"address del 127.0.20.1/32 dev lo", "address del 127.0.20.2/32 dev lo"});
        QVERIFY(notices.wait(NetworkChangeWatcher::CoalesceMs * 5));
        QVERIFY(!notices.wait(NetworkChangeWatcher::CoalesceMs * 2));
        QCOMPARE(notices.size(), 1);

        change({"route del 10.20.0.0/16 dev lo"}, {});
        QVERIFY(notices.wait(NetworkChangeWatcher::CoalesceMs * 5));
        QCOMPARE(notices.size(), 2);
    }

    // A network that keeps changing is still looked at about a second after its first change.
    void steadyChangesStillNotify()
    {
        struct Watcher : NetworkChangeWatcher
        {
            using NetworkChangeWatcher::noteChange;
        } watcher;
        QSignalSpy notices(&watcher, &NetworkChangeWatcher::changed);
        QElapsedTimer sinceFirst;
        QTimer stream;
        connect(&stream, &QTimer::timeout, &watcher, [&] {
            if (!sinceFirst.isValid())
                sinceFirst.start();
            watcher.noteChange();
        });
        stream.start(100);
        QVERIFY(notices.wait(NetworkChangeWatcher::CoalesceMs * 5));
        const qint64 firstNoticeMs = sinceFirst.elapsed();
        qInfo("first notice %lld ms after the first of a steady stream of changes", firstNoticeMs);
        QVERIFY2(firstNoticeMs < 2500, "the stream of changes kept putting the notice off");
    }

    // Only a change that takes the connection's own address reconnects; any other leaves it alone.
    void changesAroundAConnection_data()
    {
        QTest::addColumn<QStringList>("changes");
        // The client's address on each connection: a new one starts from an address that is still there.
        QTest::addColumn<QStringList>("connectionsFrom");

        const QString own = QStringLiteral("127.0.21.1");
        QTest::newRow("its local address removed") << QStringList{"address del 127.0.21.1/32 dev lo"}
                                                   << QStringList{own, "127.0.0.1"};
        QTest::newRow("another address added") << QStringList{"address add 127.0.21.2/32 dev lo"} << QStringList{own};
        QTest::newRow("a route added") << QStringList{"route add 10.21.0.0/16 dev lo"} << QStringList{own};
    }

    void changesAroundAConnection()
    {
        QFETCH(QStringList, changes);
        QFETCH(QStringList, connectionsFrom);
        const bool reconnects = connectionsFrom.size() > 1;
        // With the address on lo itself, the connection to it starts from it as well.
        change({"address add 127.0.21.1/32 dev lo"}, {"address flush dev lo to 127.0.21.0/24", "route flush 10.21.0.0/16"});
        Session session("127.0.21.1");
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true}})"));
        LinuxNetworkChangeWatcher watcher;
        startWatchedClient(session, watcher);
        QVERIFY(!session.gateway.nextFrame("authByIp").isEmpty());
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        QCOMPARE(peers(session.gateway), QStringList{"127.0.21.1"});

        QCOMPARE(ipBatch(changes), QString());
        QVERIFY(session.waitForLog("Network configuration has changed", NetworkChangeWatcher::CoalesceMs * 5));
        if (reconnects) {
            QVERIFY(session.waitForLog("Local address of the connection is gone: 127.0.21.1"));
            QVERIFY(!session.gateway.nextFrame("authByIp").isEmpty());
            QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
            // At once, not after a failure and a wait.
            QVERIFY(session.logSince(QtDebugMsg).filter("attempt to reconnect").isEmpty());
        } else {
            QTest::qWait(500);
            QCOMPARE(session.ostrel->state(), LoggedByIp);
        }
        QCOMPARE(peers(session.gateway), connectionsFrom);
        QVERIFY(session.gateway.frames().filter("logout").isEmpty());
    }

    // A change while a reconnection waits for its turn makes the attempt at once.
    void pendingReconnectionGoesAtOnce()
    {
        qunsetenv("OSTREL_TEST_INTERVAL_MS"); // the product's 5000 ms, longer than the coalescing
        Session session("127.0.22.1");
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true}})"));
        QVERIFY(session.gateway.command({{"listen", false}}));
        LinuxNetworkChangeWatcher watcher;
        startWatchedClient(session, watcher);
        QVERIFY(session.waitForLog("Make 1 attempt to reconnect"));
        QVERIFY(session.gateway.command({{"listen", true}}));

        change({"address add 127.0.22.2/32 dev lo"}, {"address del 127.0.22.2/32 dev lo"});
        QVERIFY(session.waitForLog("Reconnecting at once on the changed network", NetworkChangeWatcher::CoalesceMs * 3));
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        QCOMPARE(session.logSince(QtDebugMsg).filter("Trying connect to").size(), 2);
    }

    // An address taken from the default gateway at start follows the gateway; a configured one stays.
    void newDefaultGateway_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::newRow("address from the default gateway") << false;
        QTest::newRow("address from the settings") << true;
    }

    void newDefaultGateway()
    {
        QFETCH(bool, configured);
        // A gateway on lo is refused while the whole of 127/8 is local; single local addresses serve instead.
        change({"route del local 127.0.0.0/8 dev lo table local", "route add default via 127.0.23.1 dev lo onlink",
                "address add 127.0.23.1/32 dev lo"},
               {"route del default", "address del 127.0.23.1/32 dev lo", "address del 127.0.23.2/32 dev lo",
                "route add local 127.0.0.0/8 dev lo table local proto kernel scope host src 127.0.0.1"});
        Session session("127.0.23.1");
        if (!configured)
            session.config.address.clear();
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true}})"));
        LinuxNetworkChangeWatcher watcher;
        startWatchedClient(session, watcher);
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        QCOMPARE(session.config.address, QString("127.0.23.1"));

        QCOMPARE(ipBatch({"route replace default via 127.0.23.2 dev lo onlink", "address add 127.0.23.2/32 dev lo"}),
                 QString());
        GatewayProcess next;
        QCOMPARE(next.start("127.0.23.2", R"({"authByIp": {"status": true}})"), QString());
        QVERIFY(session.waitForLog("Network configuration has changed", NetworkChangeWatcher::CoalesceMs * 5));
        if (configured) {
            QTest::qWait(500);
            QCOMPARE(session.config.address, QString("127.0.23.1"));
            QVERIFY(session.gateway.frames().filter("logout").isEmpty());
            QCOMPARE(session.ostrel->state(), LoggedByIp);
            return;
        }
        QVERIFY(session.logSince(QtInfoMsg).contains("Default gateway has changed. Brontal ip-address is set to: 127.0.23.2"));
        QCOMPARE(session.gateway.nextFrame("logout").value("frame").toString(), QString(R"({"type": "logout"})"));
        QVERIFY(!next.nextFrame("authByIp", 10000).isEmpty());
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        QCOMPARE(session.config.address, QString("127.0.23.2"));
        QCOMPARE(session.sceneItem("Ostrel settings", "connectField")->property("text").toString(), QString("127.0.23.2"));
    }
};

int main(int argc, char *argv[])
{
    // Before Qt starts any thread.
    const QString namespaceError = enterPrivateNetwork();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestNetworkChange test(namespaceError);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_networkchange.moc"
