/*
 * Runs the client inside the test process against a scripted gateway on a loopback address and
 * checks what it sends, logs and shows. A test builds a Session, gives startGateway() a JSON
 * scenario, starts the client and then looks at three things: the frames the gateway received, the
 * log lines, and the balloons, recorded as "title|text". The usual order of frames is getUpdates,
 * authByIp, stat, so waiting for one of them tells a test that the step before it is over. Further
 * messages are pushed to the client with gateway.command().
 */
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "common/intervals.h"
#include "session.h"
#include "ui/statisticdialog.h"

namespace {

// Both frames are compared as whole strings, so even spacing counts: AuthByIp has a blank after
// the colon and Stat has none.
const QString AuthByIp = QStringLiteral(R"({"type": "authByIp"})");
const QString Stat = QStringLiteral(R"({"type":"stat"})");

// The stat replies written by hand carry each list of figures as base64 text, so "1 2 3 4 5" has
// to pass through here before it goes into the JSON.
QString base64(const char *text)
{
    return QString::fromLatin1(QByteArray(text).toBase64());
}

// Reads the label from the dialog itself, so the result is the formatted text and not the raw
// figure. The name has to be that of an item in the dialog, since the result of findItem() is used
// at once.
QString labelText(Ostrel &ostrel, const char *name)
{
    return OstrelTestAccess::statisticDialog(ostrel)->findItem(name)->property("text").toString();
}

} // namespace

// Each test builds its own Session, so the client object is new every time. Environment variables
// do outlive a test, which is why init() sets them again.
class TestSessionTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The 300 ms interval keeps
    // the waits short, and unsetting the timeout undoes the 500 ms that
    // updateCheckWithoutReplyTimesOut() leaves behind.
    void init()
    {
        qputenv("OSTREL_TEST_INTERVAL_MS", "300");
        qunsetenv("OSTREL_TEST_TIMEOUT_MS");
    }

    // Measures the client's own poll interval, so the short one from init() is removed before the
    // session exists. Each poll has to arrive within 8000 ms but not before 4500 ms; the half
    // second below five allows for the timer starting only when the test sees the frame before it.
    void statisticsPolledEveryFiveSeconds()
    {
        qunsetenv("OSTREL_TEST_INTERVAL_MS");
        Session session(freeLoopbackAddress());
        // The figures sit on the unit boundaries: 1536 / 1024 gives 1.50 KB, while 1024 still
        // reads 1024.00 B and 1048576 reads 1024.00 KB. A larger unit is taken only above 1024 of
        // the smaller one, not at it.
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true},
            "stat": {"detailed": [1536, 1024, 1048576, 0, 1, 2], "quota": [45.5, 90, 0]}})"));
        session.startClient();
        QCOMPARE(session.gateway.nextFrame("authByIp").value("frame").toString(), AuthByIp);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(session.nextFrame(8000), Stat);
        QVERIFY2(timer.elapsed() >= 4500, qPrintable(QString::number(timer.elapsed())));
        // The next poll is timed from this one, not from the checks below, which take long under load.
        timer.restart();
        QTRY_COMPARE(labelText(*session.ostrel, "dayDownloadLabel"), QString("1.50 KB"));
        QCOMPARE(labelText(*session.ostrel, "dayUploadLabel"), QString("1024.00 B"));
        QCOMPARE(labelText(*session.ostrel, "weekDownloadLabel"), QString("1024.00 KB"));
        QCOMPARE(OstrelTestAccess::statisticDialog(*session.ostrel)->findItem("dayProgressBar")->property("value").toDouble(), 45.5);
        QCOMPARE(session.nextFrame(8000), Stat);
        QVERIFY2(timer.elapsed() >= 4500, qPrintable(QString::number(timer.elapsed())));
    }

    // Malformed server messages are logged and dropped; the session goes on.
    void malformedMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");

        QTest::newRow("not json") << "hello" << int(QtCriticalMsg) << "Error during parsing incoming message";
        QTest::newRow("array") << "[1,2]" << int(QtWarningMsg)
                               << "Message type has incorrect value or doesn't exist. Message will be skipped";
        QTest::newRow("no type") << R"({"status":true})" << int(QtWarningMsg)
                                 << "Message type has incorrect value or doesn't exist. Message will be skipped";
        QTest::newRow("number type") << R"({"type":5})" << int(QtWarningMsg)
                                     << "Message type has incorrect value or doesn't exist. Message will be skipped";
        QTest::newRow("unknown type") << R"({"type":"hello"})" << int(QtWarningMsg)
                                      << "Message type is unknown. Message will be skipped";
        // Type names are matched with their case: "Stat" counts as unknown although "stat" is a
        // type the client handles.
        QTest::newRow("type in other case") << R"({"type":"Stat"})" << int(QtWarningMsg)
                                            << "Message type is unknown. Message will be skipped";
        QTest::newRow("stat refused") << R"({"type":"stat","status":false})" << int(QtDebugMsg)
                                      << "Can't retrieve statistic information";
        // The text "true" is not the JSON boolean true, so the login does not succeed and the
        // state stays at Connected instead of moving to LoggedByIp.
        QTest::newRow("status string is a refusal") << R"({"type":"authByIp","status":"true"})" << int(QtDebugMsg)
                                                    << "Message 'authByIp' doesn't contain proper status";
    }

    // The gateway leaves authByIp unanswered, so the client rests in Connected and only the pushed
    // message could move it. Waiting for the authByIp frame first makes sure that the update check
    // is over by then.
    void malformedMessages()
    {
        QFETCH(QString, message);
        QFETCH(int, kind);
        QFETCH(QString, line);
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"ignore": true}})"));
        session.startClient();
        QCOMPARE(session.gateway.nextFrame("authByIp").value("frame").toString(), AuthByIp);
        QVERIFY(session.gateway.command({{"send", message}}));
        // QStringList::contains() compares complete entries, so the line in the data row must be
        // the whole log text and not a part of it.
        QTRY_VERIFY(session.logSince(QtMsgType(kind)).contains(line));
        QCOMPARE(session.ostrel->state(), Connected);
    }

    // Sends four stat replies through one session. From the second on, each wait is for a value
    // that was not shown before, so the plain comparisons after it see the figures of the new
    // reply.
    void statListsOfTheWrongLengthShowZeros()
    {
        Session session(freeLoopbackAddress());
        // The login has to succeed, but stat requests stay unanswered, so the client's own polls
        // bring no figures that could overwrite those pushed below.
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true}, "stat": {"ignore": true}})"));
        session.startClient();
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        // Five traffic numbers and a quota with a double blank: both lists become zeros.
        const QString reply = QStringLiteral(R"({"type":"stat","status":true,"detailed":"%1","quota":"%2"})")
                                  .arg(base64("1 2 3 4 5"), base64("10  20 30"));
        QVERIFY(session.gateway.command({{"send", reply}}));
        QTRY_COMPARE(labelText(*session.ostrel, "dayDownloadLabel"), QString("0.00 B"));
        QCOMPARE(OstrelTestAccess::statisticDialog(*session.ostrel)->findItem("weekProgressBar")->property("value").toDouble(), 0.0);
        // The traffic list is still one number short, but the quota is well formed now. The month
        // gauge moving to 30.5 while the day label stays at 0.00 B shows that the two lists are
        // judged separately.
        const QString good = QStringLiteral(R"({"type":"stat","status":true,"detailed":"%1","quota":"%2"})")
                                 .arg(base64("1 2 3 4 5"), base64("10 20 30.5"));
        QVERIFY(session.gateway.command({{"send", good}}));
        QTRY_COMPARE(OstrelTestAccess::statisticDialog(*session.ostrel)->findItem("monthProgressBar")->property("value").toDouble(), 30.5);
        QCOMPARE(labelText(*session.ostrel, "dayDownloadLabel"), QString("0.00 B"));

        // Six distinct figures, each in its own label: day, week and month download then upload.
        const QString six = QStringLiteral(R"({"type":"stat","status":true,"detailed":"%1","quota":"%2"})")
                                .arg(base64("1100 2200 3300 4400 5500 6600"), base64("10 20 30"));
        QVERIFY(session.gateway.command({{"send", six}}));
        // The labels show the figure divided by 1024 with two decimals: 1100 gives 1.07 KB and
        // 6600 gives 6.45 KB.
        QTRY_COMPARE(labelText(*session.ostrel, "monthUploadLabel"), QString("6.45 KB"));
        QCOMPARE(labelText(*session.ostrel, "dayDownloadLabel"), QString("1.07 KB"));
        QCOMPARE(labelText(*session.ostrel, "dayUploadLabel"), QString("2.15 KB"));
        QCOMPARE(labelText(*session.ostrel, "weekDownloadLabel"), QString("3.22 KB"));
        QCOMPARE(labelText(*session.ostrel, "weekUploadLabel"), QString("4.30 KB"));
        QCOMPARE(labelText(*session.ostrel, "monthDownloadLabel"), QString("5.37 KB"));

        // Figures no gateway keeps: each label shows 0, the gauges stay within 0..100, one Warning line.
        const QString hostile = QStringLiteral(R"({"type":"stat","status":true,"detailed":"%1","quota":"%2"})")
                                    .arg(base64("nan inf -1 1e308 abc 99999999999999999999999"), base64("nan -5 1e9"));
        QVERIFY(session.gateway.command({{"send", hostile}}));
        QTRY_COMPARE(labelText(*session.ostrel, "monthUploadLabel"), QString("0.00 B"));
        for (const char *label : {"dayDownloadLabel", "dayUploadLabel", "weekDownloadLabel", "weekUploadLabel", "monthDownloadLabel"})
            QCOMPARE(labelText(*session.ostrel, label), QString("0.00 B"));
        StatisticDialog *dialog = OstrelTestAccess::statisticDialog(*session.ostrel);
        // A quota of nan or -5 ends at 0, but 1e9 ends at 100: too large a quota is pulled to the
        // top of the gauge, whereas a traffic figure as large as 1e308 becomes 0.
        QCOMPARE(dialog->findItem("dayProgressBar")->property("value").toDouble(), 0.0);
        QCOMPARE(dialog->findItem("weekProgressBar")->property("value").toDouble(), 0.0);
        QCOMPARE(dialog->findItem("monthProgressBar")->property("value").toDouble(), 100.0);
        // The bad figures of one reply share a single log line, so a gateway that keeps sending
        // such values does not add a line per figure.
        QCOMPARE(session.logSince(QtWarningMsg).filter("Statistic figures that are not numbers or out of range").size(), 1);
    }

    // Shows which notices reach the user: a severity of the wrong kind is no obstacle, but a msg
    // that is not text or a missing title means that nothing is shown.
    void balloons()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"ignore": true}})"));
        session.startClient();
        QVERIFY(!session.gateway.nextFrame("authByIp").isEmpty());
        QVERIFY(session.gateway.command({{"send", R"({"type":"baloon","severity":{"x":1},"title":"Note","msg":"Quota at 90%"})"}}));
        QTRY_VERIFY(session.balloons.contains("Note|Quota at 90%"));
        QVERIFY(session.gateway.command({{"send", R"({"type":"baloon","title":"Bad","msg":5})"}}));
        QVERIFY(session.gateway.command({{"send", R"({"type":"baloon","msg":"no title"})"}}));
        // This valid notice is a marker. Once it is shown, the two before it have been handled, so
        // their absence from the list below is final.
        QVERIFY(session.gateway.command({{"send", R"({"type":"baloon","title":"Last","msg":"done"})"}}));
        QTRY_VERIFY(session.balloons.contains("Last|done"));
        // The pattern is tied to the start of the entry and names the titles used here, which
        // keeps the client's own balloons, such as "Connected", out of the comparison.
        QCOMPARE(session.balloons.filter(QRegularExpression("^(Note|Bad|Last)\\|")),
                 (QStringList{"Note|Quota at 90%", "Last|done"}));
    }

    // The server's messages carry no frame: they may arrive together or in pieces.
    void messagesSplitAndJoinedAcrossReads()
    {
        Session session(freeLoopbackAddress());
        // A balloon and the first half of the update reply in one write, the rest in the next.
        const QByteArray scenario =
            "{\"onFrame\": [{\"type\": \"getUpdates\", \"writes\": ["
            "\"{\\\"type\\\":\\\"baloon\\\",\\\"title\\\":\\\"One\\\",\\\"msg\\\":\\\"1\\\"}{\\\"type\\\":\\\"getUp\","
            "\"dates\\\",\\\"version\\\":\\\"4.9.1.0\\\",\\\"url\\\":\\\"\\\"}\"]}],"
            "\"authByIp\": {\"ignore\": true}}";
        // The cut lies inside a string: the first write ends in "getUp and the second begins with
        // dates". The authByIp frame below proves that the pieces were joined, because the client
        // sends it once it has dealt with the update reply.
        QVERIFY(session.startGateway(scenario));
        session.startClient();
        QCOMPARE(session.gateway.nextFrame("authByIp").value("frame").toString(), AuthByIp);
        QTRY_VERIFY(session.balloons.contains("One|1"));
        // An unfinished text has to be kept until the rest arrives; trying to parse the first half
        // on its own would leave an error here.
        QVERIFY(session.logSince(QtCriticalMsg).filter("parsing").isEmpty());
    }

    // A text the client cannot close is reported as not JSON, and the session goes on: the next
    // message arrives either in a read of its own or after a quiet moment.
    void brokenTextThenTheUpdateReply_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<int>("delayMs");
        // The text lacks just its closing brace, so nothing in it tells the client that no more
        // will come. The two rows that use it differ only in how long the gateway waits before the
        // good reply.
        const QString truncated = "{\"type\":\"getUpdates\",\"version\":\"4.9.1.0\"";
        QTest::newRow("truncated, next read at once") << truncated << 100;
        QTest::newRow("truncated, next read after a pause") << truncated << 1000;
        // The unescaped quote after 24 brings the number of quotes to 13. To a reader that tracks
        // quotes the last one opens a string, so the final brace seems to lie inside it and the
        // text never ends.
        QTest::newRow("odd number of quotes") << "{\"type\":\"baloon\",\"title\":\"Screen 24\" monitor\",\"msg\":\"x\"}" << 100;
    }

    // The gateway answers one getUpdates frame with two writes, the broken text and then a good
    // reply. The authByIp frame shows that the good reply was read from its own first brace and
    // not as the tail of the broken text.
    void brokenTextThenTheUpdateReply()
    {
        QFETCH(QString, broken);
        QFETCH(int, delayMs);
        Session session(freeLoopbackAddress());
        const QJsonObject rule{{"type", "getUpdates"},
                               {"writes", QJsonArray{broken, QJsonObject{{"data", R"({"type":"getUpdates","version":"4.9.1.0","url":""})"},
                                                                         {"delayMs", delayMs}}}}};
        QVERIFY(session.startGateway(QJsonDocument(QJsonObject{{"onFrame", QJsonArray{rule}}, {"authByIp", QJsonObject{{"ignore", true}}}}).toJson()));
        session.startClient();
        QCOMPARE(session.gateway.nextFrame("authByIp").value("frame").toString(), AuthByIp);
        const QStringList critical = session.logSince(QtCriticalMsg);
        // The count is exact: one broken text makes two critical lines, the first of which is
        // fixed below. A further report, such as one for the good reply, would fail the test.
        QCOMPARE(critical.size(), 2);
        QCOMPARE(critical.first(), QString("Error during parsing incoming message"));
        QVERIFY(session.logText().contains("Ostrel is up-to-date"));
    }

    // The timeout is put into the environment before the session is built, and the 500 ms come
    // back in the log text as 0.5 s.
    void updateCheckWithoutReplyTimesOut()
    {
        qputenv("OSTREL_TEST_TIMEOUT_MS", "500");
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"getUpdates": {"ignore": true}})"));
        session.startClient();
        QVERIFY(!session.gateway.nextFrame("getUpdates").isEmpty());
        QVERIFY(session.waitForLog("Socket error: The server did not answer the update check within 0.5 s"));
        // Read straight after the log line, while the next attempt is still waiting out its
        // interval; later the state would change again.
        QCOMPARE(session.ostrel->state(), Disconnected);
        // The reconnection policy takes over; a server that completes the handshake and then says
        // nothing does not give the allowance back.
        QVERIFY(!session.gateway.nextFrame("getUpdates", 3000).isEmpty());
        QVERIFY(session.waitForLog("Make 2 attempt to reconnect"));
        // A single line for attempt 1 and one for attempt 2 show that the counter went up. Had the
        // bare handshake set it back, the second timeout would have logged attempt 1 again.
        QCOMPARE(session.logSince(QtDebugMsg).filter("Make 1 attempt to reconnect").size(), 1);
    }

    // A peer that ends TLS with its close notice but keeps TCP open: the next attempt must not
    // be refused by the old socket.
    void tlsClosedWhileTcpStaysOpen()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true}})"));
        session.startClient();
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        QVERIFY(session.gateway.command({{"closeTls", true}}));
        QVERIFY(session.waitForLog("Make 1 attempt to reconnect"));
        // The first connection sent a getUpdates frame too, so the type alone would not do. Asking
        // for connection 2 makes sure that the frame comes from the new socket.
        const QJsonObject second = session.gateway.next(
            [](const QJsonObject &line) { return line.value("connection").toInt() == 2 && line.value("type") == "getUpdates"; });
        QVERIFY2(!second.isEmpty(), "the client connects again");
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
    }

    // One notice per millisecond: at most one balloon a second is shown, a few wait their turn
    // (the newest among them), and the client's own balloons are not swallowed.
    void noticeFloodIsPaced()
    {
        Session session(freeLoopbackAddress());
        // Entry i is due i ms after the connection and carries i as its text, so "Flood|299" is
        // the newest notice and the one whose arrival ends the wait.
        QJsonArray flood;
        for (int i = 0; i < 300; ++i)
            flood.append(QJsonObject{{"after", "connect"}, {"delayMs", i}, {"title", "Flood"}, {"msg", QString::number(i)}});
        QVERIFY(session.startGateway(QJsonDocument(QJsonObject{{"balloons", flood}, {"authByIp", QJsonObject{{"ignore", true}}}}).toJson()));
        QElapsedTimer timer;
        timer.start();
        session.startClient();
        QTRY_VERIFY_WITH_TIMEOUT(session.balloons.contains("Flood|299"), 20000);
        const int shown = session.balloons.filter("Flood|").size();
        // Capacity notices can wait while one more has already been shown, hence the + 1. The rest
        // of the 300 must have been dropped without ever reaching the screen.
        QVERIFY2(shown <= BalloonQueue::Capacity + 1, qPrintable(session.balloons.join(", ")));
        // At one balloon a second, 3400 ms allow 3400 / 1000 + 1 = 4: one at the start and one for
        // each full second. The timer starts before the client, so the time is never measured too
        // short.
        QVERIFY2(shown <= timer.elapsed() / 1000 + 1, qPrintable(QString("%1 balloons in %2 ms").arg(shown).arg(timer.elapsed())));
        QCOMPARE(session.balloons.first(), "Connected|server: " + session.address);
    }

    void longTextsAreCut()
    {
        const QString longAddress(3000, 'a');
        {
            Session session(longAddress);
            // A negative limit means no further attempt, as reconnectionLimit_data() shows, so
            // this session has just the one failed connection.
            session.config.maxReconnects = -1;
            session.startClient();
            QTRY_VERIFY(!session.balloons.isEmpty());
            QVERIFY2(session.balloons.first().startsWith("Disconnected|server: aaa"), qPrintable(session.balloons.first().left(100)));
            // The title and the bar do not count towards the limit. It holds for the text alone,
            // in which "server: " already takes up 8 characters and the address gets what is left.
            QCOMPARE(session.balloons.first().size(), QString("Disconnected|").size() + Intervals::ShownTextLength);
        }
        Session session(freeLoopbackAddress());
        const QJsonObject notice{{"after", "connect"}, {"title", QString(3000, 'T')}, {"msg", QString(5000, 'm')}};
        QVERIFY(session.startGateway(QJsonDocument(QJsonObject{{"balloons", QJsonArray{notice}}}).toJson()));
        session.startClient();
        QTRY_VERIFY(!session.balloons.filter("TTT").isEmpty());
        // Title and text are cut separately: 3000 and 5000 characters both end at the same length.
        // Splitting at the bar works because neither of them contains one.
        const QStringList shown = session.balloons.filter("TTT").first().split('|');
        QCOMPARE(shown.at(0).size(), Intervals::ShownTextLength);
        QCOMPARE(shown.at(1).size(), Intervals::ShownTextLength);
        QVERIFY(shown.at(1).startsWith("mmm"));
    }

    void pinnedCertificate_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the pinned certificate") << "server" << true;
        QTest::newRow("another certificate") << "other" << false;
    }

    // The second argument of startGateway() picks the certificate the gateway presents.
    // Reconnecting is switched off so that the refused case is still at Disconnected when it is
    // checked.
    void pinnedCertificate()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, accepted);
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true}})", certificate));
        session.config.maxReconnects = -1;
        session.startClient();
        if (accepted) {
            QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
            // Even the pinned certificate raises TLS errors, which the client passes over and
            // logs. Exactly one such line is expected for the one connection.
            QVERIFY(session.logSince(QtWarningMsg).filter("Ignored SSL Errors: ").size() == 1);
        } else {
            QVERIFY(session.waitForLog("Socket error: The SSL/TLS handshake failed, so the connection was closed (only used in QSslSocket)"));
            QCOMPARE(session.ostrel->state(), Disconnected);
            // The client must not have sent anything, not even getUpdates, to a gateway whose
            // certificate it refuses.
            QVERIFY(session.gateway.frames().isEmpty());
        }
    }

    // A limit of 0 means no limit and a negative one means no attempt at all. Without a limit
    // every attempt is logged as number 1, so the lines repeat instead of counting up.
    void reconnectionLimit_data()
    {
        QTest::addColumn<int>("maxReconnects");
        QTest::addColumn<QStringList>("attempts");
        QTest::addColumn<bool>("limitReached");
        QTest::newRow("two") << 2 << QStringList{"Make 1 attempt to reconnect", "Make 2 attempt to reconnect"} << true;
        QTest::newRow("no limit") << 0
                                  << QStringList{"Make 1 attempt to reconnect", "Make 1 attempt to reconnect",
                                                 "Make 1 attempt to reconnect", "Make 1 attempt to reconnect"}
                                  << false;
        QTest::newRow("negative") << -1 << QStringList{} << true;
    }

    void reconnectionLimit()
    {
        QFETCH(int, maxReconnects);
        QFETCH(QStringList, attempts);
        QFETCH(bool, limitReached);
        Session session(freeLoopbackAddress()); // nothing listens there: every attempt is refused
        session.config.maxReconnects = maxReconnects;
        session.startClient();
        // Five of the 300 ms intervals and 500 ms more make 2000 ms, which leaves room for the
        // four attempts that the unlimited row expects.
        QTest::qWait(300 * 5 + 500);
        const QStringList debug = session.logSince(QtDebugMsg);
        // Only the first entries are compared, because the unlimited row may have made more
        // attempts than it lists. For the rows with a limit, the count of connections below
        // catches any extra attempt.
        QCOMPARE(debug.filter("attempt to reconnect").mid(0, attempts.size()), attempts);
        QCOMPARE(debug.contains("Number of allowed reconnection attempts reached. No more tries."), limitReached);
        // The first connection is not a reconnection, so two allowed attempts make three "Trying
        // connect to" lines and a negative limit makes one. The unlimited row is left out because
        // its number depends on the time waited.
        if (limitReached)
            QCOMPARE(session.logSince(QtDebugMsg).filter("Trying connect to").size(), attempts.size() + 1);
    }

    // With one attempt allowed, the client could not come back after the second drop unless the
    // first reconnection had restored the allowance. The gateway answers the update check here,
    // unlike in updateCheckWithoutReplyTimesOut(), where a handshake followed by silence restores
    // nothing.
    void connectionRestoresTheAllowance()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"ignore": true}})"));
        session.config.maxReconnects = 1;
        session.startClient();
        QVERIFY(!session.gateway.nextFrame("authByIp").isEmpty());
        for (int drop = 0; drop < 3; ++drop) {
            QVERIFY(session.gateway.command({{"drop", true}}));
            QVERIFY2(!session.gateway.nextFrame("getUpdates", 3000).isEmpty(), "each drop is followed by a reconnection");
        }
    }

    void updatePathsThatAuthenticate_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("line");
        QTest::newRow("same version") << QByteArray(R"({"getUpdates": {"version": "4.9.1.0"}})") << "Ostrel is up-to-date";
        QTest::newRow("older server, no url") << QByteArray(R"({"getUpdates": {"version": "4.0.0.0", "url": ""}})")
                                              << "Local version is higher then server's one";
        QTest::newRow("version a number") << QByteArray(R"({"getUpdates": {"version": 5}})")
                                          << "Message 'getUpdates' doesn't contain proper version or url. Update skipped.";
        QTest::newRow("download cannot begin") << QByteArray("{\"getUpdates\": {\"version\": \"9.9.9.9\", \"url\": \"http://127.0.3.9/ostrel\"}}")
                                               << "Application update has been failed";
    }

    void updatePathsThatAuthenticate()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, line);
        // As root the client would not try the download at all.
        qputenv("OSTREL_TEST_SELF_UPDATE_AS_ROOT", "1");
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(scenario));
        session.startClient();
        // The long wait gives the failing download time to give up. The log is then read without
        // waiting, because the line is written before the login frame goes out.
        QCOMPARE(session.gateway.nextFrame("authByIp", 10000).value("frame").toString(), AuthByIp);
        QVERIFY(session.logText().contains(line));
    }

    // A newer version with updates switched off leads neither to a download nor to a login: the
    // client warns and stays at Connected. The login comes on the next connection, where the
    // client logs itself as up-to-date.
    void noUpdateWaitsForNextConnection()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway("{\"getUpdates\": {\"version\": \"9.9.9.9\", \"url\": \"https://127.0.3.10:4888/ostrel\"},"
                                     " \"authByIp\": {\"status\": false}}"));
        session.config.noUpdate = true;
        session.startClient();
        QVERIFY(!session.gateway.nextFrame("getUpdates").isEmpty());
        // An empty string means that no frame came within the second, so the client did not go on
        // to authByIp on this connection.
        QCOMPARE(session.nextFrame(1000), QString());
        QVERIFY(session.logSince(QtWarningMsg).contains("Autoupdate is disabled. Versions mismatch can lead to work issues"));
        QCOMPARE(session.ostrel->state(), Connected);

        QVERIFY(session.gateway.command({{"drop", true}}));
        QVERIFY(!session.gateway.nextFrame("getUpdates", 3000).isEmpty());
        QCOMPARE(session.nextFrame(), AuthByIp);
        QVERIFY(session.logText().contains("Ostrel is up-to-date"));
    }
};

// The dialog under test lives in this process, so a full application object is needed and not just
// an event loop. The moc file is included below because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_MAIN(TestSessionTransport)
#include "tst_session_transport.moc"
