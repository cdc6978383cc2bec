/*
 * Checks how a scenario, the JSON script of the simulated gateway, is parsed and which replies it
 * yields, without any network or process. Most tests are table driven: a _data function fills rows
 * with scenario text and the expected result, and the function of the same name runs once per row.
 * The reply tests turn the text into a Scenario through parsed() and compare whole JSON objects or
 * single members, so an extra, a missing or a differently typed member fails the row. The last
 * test looks at the parsed fields directly.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "tools/gateway-sim/scenario.h"

namespace {

// Text that does not parse gives an empty object without any warning. That is also the expected
// value of the "ignored" rows, so a typo in an expected reply shows up as a comparison with {}.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// For scenarios that have to be valid. It returns a value, so the QVERIFY macros, which leave a
// void function with a plain return, cannot be used here; qFatal ends the whole test program
// instead.
Scenario parsed(const QByteArray &json)
{
    Scenario scenario;
    const QString error = Scenario::parse(json, scenario);
    if (!error.isEmpty())
        qFatal("scenario did not parse: %s", qPrintable(error));
    return scenario;
}

// Encodes up to the first NUL, which is enough for the space-separated number lists of the stat
// reply.
QString base64(const char *text)
{
    return QString::fromLatin1(QByteArray(text).toBase64());
}

} // namespace

class TestGatewayScenario : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseErrors_data();
    void parseErrors();
    void updateReply_data();
    void updateReply();
    void updateReplyDigest_data();
    void updateReplyDigest();
    void authReply_data();
    void authReply();
    void statReply_data();
    void statReply();
    void balloonsAndRules();
};

void TestGatewayScenario::parseErrors_data()
{
    // The error column holds only a fragment of the message, so the wording around it may change
    // without breaking a row.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("not JSON") << QByteArray("{\"stat\":") << "not valid JSON";
    QTest::newRow("not an object") << QByteArray("[]") << "must be a JSON object";
    // An unknown member is an error rather than being skipped, so a misspelt scenario cannot
    // quietly run with default behaviour.
    QTest::newRow("misspelt member") << QByteArray(R"({"ballons":[]})") << "unknown member \"ballons\"";
    QTest::newRow("method not an object") << QByteArray(R"({"authByIp":true})") << "\"authByIp\" must be an object";
    QTest::newRow("balloons not a list") << QByteArray(R"({"balloons":{}})") << "\"balloons\" must be an array";
    QTest::newRow("balloon after what") << QByteArray(R"({"balloons":[{"after":"never"}]})") << "\"after\"";
    QTest::newRow("rule without writes") << QByteArray(R"({"onFrame":[{"type":"stat"}]})") << "\"writes\"";
    QTest::newRow("write of the wrong type") << QByteArray(R"({"onFrame":[{"type":"stat","writes":[1]}]})") << "each write";
    QTest::newRow("stat step not an object") << QByteArray(R"({"stat":{"step":[1]}})") << "\"step\"";
    // One string among the numbers is enough to refuse the step, although the lists under "stat"
    // themselves may hold strings, as the rows of statReply show.
    QTest::newRow("stat step with a string") << QByteArray(R"({"stat":{"step":{"quota":[1,"2",3]}}})") << "arrays of numbers";
    // Only certain lists can be stepped; "short" is a valid member of "stat" but not of "step",
    // and the message has to name a list that is.
    QTest::newRow("stat step of an unknown list") << QByteArray(R"({"stat":{"step":{"short":[1]}}})") << "\"detailed\"";
}

void TestGatewayScenario::parseErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);

    Scenario scenario;
    const QString result = Scenario::parse(json, scenario);
    // A scenario that parses gives an empty result, which contains none of the fragments, so
    // wrongly accepted input fails here too.
    QVERIFY2(result.contains(error), qPrintable(result));
}

void TestGatewayScenario::updateReply_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QJsonObject>("reply");

    QTest::newRow("defaults") << QByteArray("{}")
                              << object(R"({"type":"getUpdates","version":"4.9.1.0","url":""})");
    QTest::newRow("announced version")
        << QByteArray(R"({"getUpdates":{"version":"5.0.0.0","url":"https://127.0.0.1:4888/ostrel"}})")
        << object(R"({"type":"getUpdates","version":"5.0.0.0","url":"https://127.0.0.1:4888/ostrel"})");
    // Values are passed on with their JSON type: the number 5 stays a number and is not turned
    // into "5". A null removes the member from the reply, which differs from the empty url of the
    // defaults.
    QTest::newRow("malformed version, url left out")
        << QByteArray(R"({"getUpdates":{"version":5,"url":null}})") << object(R"({"type":"getUpdates","version":5})");
    // An empty object stands for "send no reply".
    QTest::newRow("ignored") << QByteArray(R"({"getUpdates":{"ignore":true}})") << QJsonObject();
}

void TestGatewayScenario::updateReply()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QJsonObject, reply);

    QCOMPARE(parsed(scenario).updateReply(), reply);
}

void TestGatewayScenario::updateReplyDigest_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QString>("servedDigest");
    QTest::addColumn<QJsonValue>("sha256");

    // 64 characters is the length of a SHA-256 digest in hex; the content does not matter, since
    // it is only copied.
    const QString digest(64, QLatin1Char('a'));
    QTest::newRow("the served file's digest") << QByteArray(R"({"getUpdates":{"sha256":true}})") << digest
                                              << QJsonValue(digest);
    // With true but nothing to serve, the member is absent instead of being sent empty.
    QTest::newRow("no file served: left out") << QByteArray(R"({"getUpdates":{"sha256":true}})") << QString()
                                              << QJsonValue(QJsonValue::Undefined);
    // A string wins over the served file's digest and is not checked for length, so a scenario can
    // announce a wrong digest on purpose.
    QTest::newRow("a given value as it stands") << QByteArray(R"({"getUpdates":{"sha256":"12"}})") << digest
                                                << QJsonValue("12");
    QTest::newRow("none asked for") << QByteArray("{}") << digest << QJsonValue(QJsonValue::Undefined);
}

void TestGatewayScenario::updateReplyDigest()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QString, servedDigest);
    QFETCH(QJsonValue, sha256);

    // value() returns Undefined for a missing member, and Undefined differs from null and from an
    // empty string, so the rows can tell "left out" from "sent empty".
    QCOMPARE(parsed(scenario).updateReply(servedDigest).value(QStringLiteral("sha256")), sha256);
}

void TestGatewayScenario::authReply_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QJsonObject>("reply");

    const QByteArray login = R"({"authByLogin":{"login":"demo","password":"demo","status":true,"info":"Demo"}})";
    // The scenario holds the password in plain text while the request carries a digest in "pwd",
    // so authReply has to digest its own password before comparing.
    const QByteArray demoDigest = R"({"type":"authByLogin","login":"demo","pwd":"fe01ce2a7fbac8fafaed7c982a04e229"})";

    // The ip comes from the address handed to authReply, not from the request.
    QTest::newRow("no rule: refused without a reason")
        << QByteArray("{}") << "authByIp" << QByteArray(R"({"type":"authByIp"})")
        << object(R"({"type":"authByIp","status":false,"ip":"127.0.0.9","info":""})");
    QTest::newRow("accepted")
        << QByteArray(R"({"authByIp":{"status":true}})") << "authByIp" << QByteArray(R"({"type":"authByIp"})")
        << object(R"({"type":"authByIp","status":true,"ip":"127.0.0.9","info":""})");
    // Without "status" the answer is a refusal; "info" and "message" are copied into it.
    QTest::newRow("refused as ocupied with a reason")
        << QByteArray(R"({"authByDomain":{"info":"ocupied","message":"Already connected"}})") << "authByDomain"
        << QByteArray(R"({"type":"authByDomain","login":"CORP\\ivanov"})")
        << object(R"({"type":"authByDomain","status":false,"ip":"127.0.0.9","info":"ocupied","message":"Already connected"})");
    QTest::newRow("status as a string, ip left out")
        << QByteArray(R"({"authByIp":{"status":"true","ip":null}})") << "authByIp" << QByteArray(R"({"type":"authByIp"})")
        << object(R"({"type":"authByIp","status":"true","info":""})");
    // Inside the raw literal the two backslashes are one JSON escape, so both sides compare a name
    // with a single backslash.
    QTest::newRow("domain name matches")
        << QByteArray(R"({"authByDomain":{"login":"CORP\\ivanov","status":true,"info":"ivanov"}})") << "authByDomain"
        << QByteArray(R"({"type":"authByDomain","login":"CORP\\ivanov"})")
        << object(R"({"type":"authByDomain","status":true,"ip":"127.0.0.9","info":"ivanov"})");
    QTest::newRow("login and password match") << login << "authByLogin" << demoDigest
                                              << object(R"({"type":"authByLogin","status":true,"ip":"127.0.0.9","info":"Demo"})");
    // The scenario's "info" belongs to the accepted reply only: a mismatch empties it and adds a
    // default message.
    QTest::newRow("wrong password")
        << login << "authByLogin" << QByteArray(R"({"type":"authByLogin","login":"demo","pwd":"d41d8cd98f00b204e9800998ecf8427e"})")
        << object(R"({"type":"authByLogin","status":false,"ip":"127.0.0.9","info":"","message":"Wrong login or password"})");
    // The "refused" object overrides the default refusal member by member: its info replaces the
    // empty one, and its null message removes the default text.
    QTest::newRow("wrong login, own refusal")
        << QByteArray(R"({"authByLogin":{"login":"demo","status":true,"refused":{"info":"ocupied","message":null}}})")
        << "authByLogin" << QByteArray(R"({"type":"authByLogin","login":"other","pwd":"x"})")
        << object(R"({"type":"authByLogin","status":false,"ip":"127.0.0.9","info":"ocupied"})");
    // The scenario names no login, so the login "any" passes, and "pwd" is compared as given,
    // without digesting it.
    QTest::newRow("digest given instead of password")
        << QByteArray(R"({"authByLogin":{"pwd":"abc","status":true}})") << "authByLogin"
        << QByteArray(R"({"type":"authByLogin","login":"any","pwd":"abc"})")
        << object(R"({"type":"authByLogin","status":true,"ip":"127.0.0.9","info":""})");
    QTest::newRow("ignored") << QByteArray(R"({"authByIp":{"ignore":true}})") << "authByIp"
                             << QByteArray(R"({"type":"authByIp"})") << QJsonObject();
}

void TestGatewayScenario::authReply()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QString, type);
    QFETCH(QByteArray, request);
    QFETCH(QJsonObject, reply);

    QCOMPARE(parsed(scenario).authReply(type, object(request), QStringLiteral("127.0.0.9")), reply);
}

void TestGatewayScenario::statReply_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QJsonObject>("reply");

    // The sixth "detailed" value is a string and "quota" has one step fewer than values; both gaps
    // matter in the third-answer row below.
    const QByteArray stepping = R"({"stat":{"detailed":[1000,2000,3000,4000,5000,"6000"],"quota":[14.5,37,62.25],
                                          "step":{"detailed":[10,20,30,40,50,60],"quota":[1.5,0.25]}}})";

    QTest::newRow("defaults are zeros")
        << QByteArray("{}") << 0
        << QJsonObject{{"type", "stat"}, {"status", true}, {"detailed", base64("0 0 0 0 0 0")}, {"quota", base64("0 0 0")}};
    // 12884901888 is three times 2^32, so the values must not pass through 32 bits or be printed
    // with an exponent. A string within a list is joined in as it stands, and "short" is copied
    // unencoded.
    QTest::newRow("numbers and fractions")
        << QByteArray(R"({"stat":{"detailed":[1048576,2,3,4,5,12884901888],"quota":[14.5,37,"62.25"],"short":1}})") << 0
        << QJsonObject{{"type", "stat"}, {"status", true}, {"short", 1},
                       {"detailed", base64("1048576 2 3 4 5 12884901888")}, {"quota", base64("14.5 37 62.25")}};
    // A string in place of a list bypasses the joining and the Base64 encoding, which lets a
    // scenario send a malformed value.
    QTest::newRow("raw strings are sent as they are")
        << QByteArray(R"({"stat":{"status":false,"detailed":"not base64","quota":null}})") << 0
        << QJsonObject{{"type", "stat"}, {"status", false}, {"detailed", "not base64"}};
    QTest::newRow("first answer: no step yet")
        << stepping << 0
        << QJsonObject{{"type", "stat"}, {"status", true},
                       {"detailed", base64("1000 2000 3000 4000 5000 6000")}, {"quota", base64("14.5 37 62.25")}};
    // The value is start + answer * step: 1000 + 2 * 10 = 1020 and 14.5 + 2 * 1.5 = 17.5. The
    // string "6000" ignores its step of 60, and 62.25 has no step.
    QTest::newRow("third answer: two steps; strings and numbers without a step stay")
        << stepping << 2
        << QJsonObject{{"type", "stat"}, {"status", true},
                       {"detailed", base64("1020 2040 3060 4080 5100 6000")}, {"quota", base64("17.5 37.5 62.25")}};
    // There is nothing to add a step to in a raw string, so even answer 3 leaves it unchanged;
    // "detailed" still gets its default zeros.
    QTest::newRow("raw string with a step is sent as it stands")
        << QByteArray(R"({"stat":{"quota":"raw","step":{"quota":[1,1,1]}}})") << 3
        << QJsonObject{{"type", "stat"}, {"status", true}, {"detailed", base64("0 0 0 0 0 0")}, {"quota", "raw"}};
}

void TestGatewayScenario::statReply()
{
    QFETCH(QByteArray, scenario);
    QFETCH(int, answer);
    QFETCH(QJsonObject, reply);

    // The answer number counts from zero, so it equals the number of steps already added.
    QCOMPARE(parsed(scenario).statReply(answer), reply);
}

void TestGatewayScenario::balloonsAndRules()
{
    // The members are chosen to contrast: one balloon with a delay and one tied to the connection,
    // and writes with and without a delay of their own.
    const Scenario scenario = parsed(R"({
        "balloons": [{"title": "T", "msg": 5, "delayMs": 700},
                     {"after": "connect", "title": "Hi", "msg": "there", "severity": null}],
        "onFrame": [{"type": "stat", "writes": ["a", {"data": "b", "delayMs": 5}, {"base64": "AGM="}], "gapMs": 50,
                     "times": 2, "drop": true}],
        "drop": {"afterFrames": 3, "abort": true},
        "closeConnections": -1})");

    QCOMPARE(scenario.balloons.size(), 2);
    // The parser adds the type, while delayMs steers the sending and stays out of the message. The
    // number in "msg" keeps its type.
    QCOMPARE(scenario.balloons.at(0).message, (QJsonObject{{"type", "baloon"}, {"title", "T"}, {"msg", 5}}));
    QCOMPARE(scenario.balloons.at(0).delayMs, 700);
    // A balloon that does not say "after" waits for the login.
    QVERIFY(scenario.balloons.at(0).afterLogin);
    QCOMPARE(scenario.balloons.at(1).message, (QJsonObject{{"type", "baloon"}, {"title", "Hi"}, {"msg", "there"}}));
    QVERIFY(!scenario.balloons.at(1).afterLogin);

    QCOMPARE(scenario.frameRules.size(), 1);
    const FrameRule &rule = scenario.frameRules.first();
    QCOMPARE(rule.type, QStringLiteral("stat"));
    QCOMPARE(rule.writes.size(), 3);
    QCOMPARE(rule.writes.at(0).data, QByteArray("a"));
    // The gap lies between writes, so the first one does not wait for it.
    QCOMPARE(rule.writes.at(0).delayMs, 0);
    // A write's own delay of 5 takes precedence over the rule's gap of 50.
    QCOMPARE(rule.writes.at(1).delayMs, 5);
    // The decoded data starts with a NUL byte, so the length is given explicitly; without it the
    // expected array would be empty.
    QCOMPARE(rule.writes.at(2).data, QByteArray("\0c", 2));
    // With no delay of its own, this write falls back to gapMs.
    QCOMPARE(rule.writes.at(2).delayMs, 50);
    QCOMPARE(rule.times, 2);
    QVERIFY(rule.drop);

    // The scenario's own drop is an object with a frame count, separate from the yes-or-no drop of
    // a rule checked above.
    QCOMPARE(scenario.drop.afterFrames, 3);
    QVERIFY(scenario.drop.abort);
    // The negative count is kept as given, neither refused nor raised to zero.
    QCOMPARE(scenario.closeConnections, -1);
}

// No application object is created, so code that needs an event loop cannot be tested here.
QTEST_APPLESS_MAIN(TestGatewayScenario)
#include "tst_gatewayscenario.moc"
