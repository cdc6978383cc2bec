#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "tests/app/session.h"

namespace {

const QString Logout = QStringLiteral(R"({"type": "logout"})");
const QString TryingConnect = QStringLiteral("Trying connect to");
// The reconnection period in these tests; an attempt that the client would make while it should not
// shows within a few of them.
constexpr int IntervalMs = 300;
constexpr int QuietMs = IntervalMs * 5;

int countEvents(GatewayProcess &gateway, const QString &event)
{
    int count = 0;
    for (const QJsonObject &line : gateway.lines())
        count += line.value("event").toString() == event;
    return count;
}

int connectionAttempts(const Session &session)
{
    return session.logSince(QtDebugMsg).filter(TryingConnect).size();
}

} // namespace

// The session controller's answer to the machine's sleep and resume notices, against the gateway simulator.
class TestSleepResume : public QObject
{
    Q_OBJECT

private:
    // Brings the session into the named state; the gateway answers authByIp as the scenario says.
    void reachState(Session &session, const QString &state)
    {
        if (state == "reconnection pending") {
            // Nothing listens yet: the first attempt is refused and the next one is scheduled.
            session.startClient();
            QVERIFY(session.waitForLog("Make 1 attempt to reconnect"));
            return;
        }
        const bool loggedIn = state != "connected, not logged in";
        QVERIFY(session.startGateway(loggedIn ? R"({"authByIp": {"status": true}})" : R"({"authByIp": {"ignore": true}})"));
        session.startClient();
        QVERIFY(!session.gateway.nextFrame("authByIp").isEmpty());
        if (loggedIn)
            QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        if (state == "closed by the user") {
            session.ostrel->onTrayConnect();
            QCOMPARE(session.ostrel->state(), Disconnected);
            QVERIFY(!session.gateway.nextFrame("logout").isEmpty());
        }
    }

private Q_SLOTS:
    void init() { qputenv("OSTREL_TEST_INTERVAL_MS", QByteArray::number(IntervalMs)); }

    void sleepAndResumeInEachState_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("logoutsOnSleep");
        QTest::addColumn<bool>("connectsOnResume");

        QTest::newRow("logged in") << freeLoopbackAddress() << "logged in" << 1 << true;
        QTest::newRow("connected, not logged in") << freeLoopbackAddress() << "connected, not logged in" << 0 << true;
        QTest::newRow("reconnection pending") << freeLoopbackAddress() << "reconnection pending" << 0 << true;
        QTest::newRow("closed by the user") << freeLoopbackAddress() << "closed by the user" << 0 << false;
    }

    void sleepAndResumeInEachState()
    {
        QFETCH(QString, address);
        QFETCH(QString, state);
        QFETCH(int, logoutsOnSleep);
        QFETCH(bool, connectsOnResume);
        Session session(address);
        reachState(session, state);
        if (QTest::currentTestFailed())
            return;
        const int logoutsBefore = session.gateway.frames().filter("logout").size();

        session.ostrel->onSystemSleep();
        QCOMPARE(session.ostrel->state(), Disconnected);
        const int attemptsAtSleep = connectionAttempts(session);
        QTest::qWait(QuietMs);
        QCOMPARE(connectionAttempts(session), attemptsAtSleep);
        if (session.gateway.lines().isEmpty()) // the gateway of "reconnection pending" starts while asleep
            QVERIFY(session.startGateway(R"({"authByIp": {"status": true}})"));
        QCOMPARE(session.gateway.frames().filter("logout").size() - logoutsBefore, logoutsOnSleep);
        if (logoutsOnSleep)
            QCOMPARE(session.gateway.frames().last(), Logout);
        const int connections = countEvents(session.gateway, "accepted");
        QCOMPARE(countEvents(session.gateway, "disconnected"), connections);

        session.ostrel->onSystemResume();
        QVERIFY(session.waitForLog("System has resumed"));
        if (connectsOnResume) {
            QCOMPARE(connectionAttempts(session), attemptsAtSleep + 1);
            QVERIFY(!session.gateway.nextEvent("accepted").isEmpty());
            QVERIFY(!session.gateway.nextFrame("authByIp").isEmpty());
        }
        QTest::qWait(QuietMs);
        QCOMPARE(connectionAttempts(session), attemptsAtSleep + (connectsOnResume ? 1 : 0));
        QCOMPARE(countEvents(session.gateway, "accepted"), connections + (connectsOnResume ? 1 : 0));
    }

    // Notices that come twice or alone: one logout at most, and one connection after a sleep.
    // "logged in" between the notices waits until the client is.
    void repeatedNotices_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<int>("logouts");
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("resumeIgnored");

        QTest::newRow("resume twice") << freeLoopbackAddress() << QStringList{"sleep", "resume", "resume"} << 1 << 2 << true;
        QTest::newRow("resume again once logged in")
            << freeLoopbackAddress() << QStringList{"sleep", "resume", "logged in", "resume"} << 1 << 2 << true;
        QTest::newRow("sleep twice") << freeLoopbackAddress() << QStringList{"sleep", "sleep", "resume"} << 1 << 2 << false;
        QTest::newRow("resume without sleep") << freeLoopbackAddress() << QStringList{"resume"} << 0 << 1 << true;
    }

    void repeatedNotices()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, notices);
        QFETCH(int, logouts);
        QFETCH(int, connections);
        QFETCH(bool, resumeIgnored);
        Session session(address);
        reachState(session, "logged in");
        for (const QString &notice : notices) {
            if (notice == "sleep")
                session.ostrel->onSystemSleep();
            else if (notice == "resume")
                session.ostrel->onSystemResume();
            else
                QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        }
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        QTest::qWait(QuietMs);
        QCOMPARE(session.ostrel->state(), LoggedByIp);
        QCOMPARE(session.gateway.frames().filter("logout").size(), logouts);
        QCOMPARE(connectionAttempts(session), connections);
        QCOMPARE(countEvents(session.gateway, "accepted"), connections);
        QCOMPARE(session.logSince(QtDebugMsg).contains("System has resumed without going to sleep: nothing to do"),
                 resumeIgnored);
    }

    // An attempt under way at sleep is dropped, and resuming makes a new one.
    void sleepDuringAnAttempt()
    {
        // A server that accepts and never answers the TLS handshake holds the attempt open.
        Session session(freeLoopbackAddress());
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress(session.address), 4888));
        session.startClient();
        QTRY_VERIFY(silent.hasPendingConnections());
        QTcpSocket *attempt = silent.nextPendingConnection();
        QCOMPARE(session.ostrel->state(), Disconnected);

        session.ostrel->onSystemSleep();
        QTRY_COMPARE(attempt->state(), QAbstractSocket::UnconnectedState);
        QTest::qWait(QuietMs);
        QVERIFY(!silent.hasPendingConnections());

        session.ostrel->onSystemResume();
        QTRY_VERIFY(silent.hasPendingConnections());
        QCOMPARE(connectionAttempts(session), 2);
    }

    // The attempt on resume is not counted: with one try allowed and that one scheduled at sleep,
    // a refused attempt on resume still leaves one.
    void resumeAttemptIsNotCounted()
    {
        Session session(freeLoopbackAddress());
        session.config.maxReconnects = 1;
        reachState(session, "reconnection pending");
        session.ostrel->onSystemSleep();
        const int mark = session.logSince(QtDebugMsg).size();
        session.ostrel->onSystemResume();
        QVERIFY(session.waitForLog("Number of allowed reconnection attempts reached. No more tries."));
        const QStringList afterResume = session.logSince(QtDebugMsg).mid(mark);
        QCOMPARE(afterResume.filter(TryingConnect).size(), 2);
        QCOMPARE(afterResume.filter("attempt to reconnect"), QStringList{"Make 1 attempt to reconnect"});
    }
};

QTEST_MAIN(TestSleepResume)
#include "tst_sleepresume.moc"
