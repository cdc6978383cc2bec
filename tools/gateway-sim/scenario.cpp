/*
 * Checks a JSON scenario and builds the replies it asks for. Scenario::parse turns drops, balloons
 * and frame rules into structures, and keeps the whole object in root for the reply methods to
 * consult later. Each reply starts from defaults, over which merge() lays the members that only()
 * picks from the scenario. An empty reply object means that nothing is to be sent, and the parsing
 * functions return an empty text when all is well.
 */
#include "scenario.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>

namespace {

// These names serve both as scenario members and as request types, since authReply looks its rule
// up by the type. The list has to stay above knownKeys, which is initialised from it.
const QStringList authTypes{QStringLiteral("authByIp"), QStringLiteral("authByDomain"), QStringLiteral("authByLogin")};
const QStringList knownKeys = QStringList{QStringLiteral("getUpdates"), QStringLiteral("stat"),
                                          QStringLiteral("balloons"), QStringLiteral("drop"),
                                          QStringLiteral("closeConnections"), QStringLiteral("onFrame"),
                                          QStringLiteral("description")}
    + authTypes;
constexpr int DefaultGapMs = 200;

// Members given as null are left out of the reply; that is how a scenario omits one.
void merge(QJsonObject &reply, const QJsonObject &members)
{
    for (auto it = members.begin(); it != members.end(); ++it) {
        // With a reply of {"status": true}, the member "status": null leaves {}, while "status":
        // false replaces the value.
        if (it.value().isNull())
            reply.remove(it.key());
        else
            reply.insert(it.key(), it.value());
    }
}

// Keeps members that steer the simulator, such as "ignore" or "password", out of the reply. Nulls
// are picked as well, so that merge() can act on them.
QJsonObject only(const QJsonObject &object, const QStringList &keys)
{
    QJsonObject picked;
    for (const QString &key : keys) {
        if (object.contains(key))
            picked.insert(key, object.value(key));
    }
    return picked;
}

// Six or three numbers as the server sends them: blank-separated text in Base64.
// A string is sent as it stands, so that scenarios can send malformed values.
QJsonValue statList(const QJsonValue &value)
{
    if (!value.isArray())
        return value;
    QStringList fields;
    for (const QJsonValue &item : value.toArray()) {
        // Whole numbers are written as integers, because 15 significant digits would turn
        // 1234567890123456 into exponent form. For example, [1, 2.5, "x"] becomes "1 2.5 x" and is
        // sent as "MSAyLjUgeA==".
        if (item.isString())
            fields.append(item.toString());
        else if (item.toDouble() == double(qint64(item.toDouble())))
            fields.append(QString::number(qint64(item.toDouble())));
        else
            fields.append(QString::number(item.toDouble(), 'g', 15));
    }
    return QString::fromLatin1(fields.join(QLatin1Char(' ')).toUtf8().toBase64());
}

// The n-th statistics answer on a connection (n from 0) adds n times the step to each number,
// so that a client's gauges move while it runs.
QJsonValue stepped(const QJsonValue &value, const QJsonValue &step, int answer)
{
    if (!value.isArray() || !step.isArray())
        return value;
    QJsonArray items = value.toArray();
    const QJsonArray steps = step.toArray();
    // The shorter array sets the limit: [100, 5] with the step [10] gives [130, 5] for answer 3.
    // Items that aren't numbers stay as they are.
    for (int i = 0; i < items.size() && i < steps.size(); ++i) {
        if (items.at(i).isDouble())
            items[i] = items.at(i).toDouble() + answer * steps.at(i).toDouble();
    }
    return items;
}

QString checkStatStep(const QJsonObject &stat)
{
    if (!stat.contains(QStringLiteral("step")))
        return QString();
    const QJsonValue step = stat.value(QStringLiteral("step"));
    if (!step.isObject())
        return QStringLiteral("\"stat\".\"step\" must be an object");
    const QJsonObject steps = step.toObject();
    for (auto it = steps.begin(); it != steps.end(); ++it) {
        const bool known = it.key() == QLatin1String("detailed") || it.key() == QLatin1String("quota");
        const QJsonArray numbers = it.value().toArray();
        // The isArray() test is needed as well: toArray() gives an empty array for any other
        // value, and all_of is true for an empty one.
        const bool allNumbers = it.value().isArray()
            && std::all_of(numbers.begin(), numbers.end(), [](const QJsonValue &item) { return item.isDouble(); });
        if (!known || !allNumbers)
            return QStringLiteral("\"stat\".\"step\" holds arrays of numbers named \"detailed\" and \"quota\"");
    }
    return QString();
}

QString parseWrites(const QJsonArray &items, int gapMs, QList<RawWrite> &writes)
{
    for (int i = 0; i < items.size(); ++i) {
        const QJsonValue item = items.at(i);
        RawWrite write;
        // Delays count from the previous write, as writeInTurn starts the next timer after
        // sending. With a gap of 200, three writes go out about 0, 200 and 400 ms after the frame.
        write.delayMs = i == 0 ? 0 : gapMs;
        if (item.isString()) {
            write.data = item.toString().toUtf8();
        } else if (item.isObject() && item[QStringLiteral("data")].isString()) {
            // When an item has both forms, a string "data" wins over "base64". The latter is for
            // bytes that JSON text can't express.
            write.data = item[QStringLiteral("data")].toString().toUtf8();
        } else if (item.isObject() && item[QStringLiteral("base64")].isString()) {
            write.data = QByteArray::fromBase64(item[QStringLiteral("base64")].toString().toLatin1());
        } else {
            return QStringLiteral("each write must be a string or an object with \"data\" or \"base64\"");
        }
        // An explicit delay replaces the default, for the first write too.
        if (item.isObject() && item[QStringLiteral("delayMs")].isDouble())
            write.delayMs = item[QStringLiteral("delayMs")].toInt();
        writes.append(write);
    }
    return QString();
}

QString parseFrameRules(const QJsonValue &value, QList<FrameRule> &rules)
{
    if (value.isUndefined())
        return QString();
    if (!value.isArray())
        return QStringLiteral("\"onFrame\" must be an array of rules");
    for (const QJsonValue &item : value.toArray()) {
        // An item that isn't an object turns into an empty one here and fails the check for "type"
        // below.
        const QJsonObject object = item.toObject();
        if (!object[QStringLiteral("type")].isString() || !object[QStringLiteral("writes")].isArray())
            return QStringLiteral("each \"onFrame\" rule needs a string \"type\" and an array \"writes\"");
        FrameRule rule;
        rule.type = object[QStringLiteral("type")].toString();
        // Without a number in "times" the rule has no limit, since takeRule reads a negative value
        // so; 0 makes a rule that never applies.
        rule.times = object[QStringLiteral("times")].toInt(-1);
        rule.drop = object[QStringLiteral("drop")].toBool();
        rule.abort = object[QStringLiteral("abort")].toBool();
        const QString error = parseWrites(object[QStringLiteral("writes")].toArray(),
                                          object[QStringLiteral("gapMs")].toInt(DefaultGapMs), rule.writes);
        // Adding the rule's type shows which entry is wrong. Rules gathered so far are in
        // parse()'s local copy and are lost with it.
        if (!error.isEmpty())
            return QStringLiteral("\"onFrame\" rule for ") + rule.type + QStringLiteral(": ") + error;
        rules.append(rule);
    }
    return QString();
}

QString parseBalloons(const QJsonValue &value, QList<Balloon> &balloons)
{
    if (value.isUndefined())
        return QString();
    if (!value.isArray())
        return QStringLiteral("\"balloons\" must be an array of objects");
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isObject())
            return QStringLiteral("\"balloons\" must be an array of objects");
        QJsonObject message = item.toObject();
        Balloon balloon;
        // take() removes "delayMs" and "after" from the object, so that what remains is just what
        // the client is to receive.
        balloon.delayMs = message.take(QStringLiteral("delayMs")).toInt();
        // A missing "after", or one that isn't a string, counts as "login".
        const QString after = message.take(QStringLiteral("after")).toString(QStringLiteral("login"));
        if (after != QLatin1String("login") && after != QLatin1String("connect"))
            return QStringLiteral("a balloon's \"after\" is \"login\" or \"connect\"");
        balloon.afterLogin = after == QLatin1String("login");
        // This spelling is what goes to the client. The merge comes afterwards, so a scenario can
        // replace the type, or leave it out with null.
        balloon.message = QJsonObject{{QStringLiteral("type"), QStringLiteral("baloon")}};
        merge(balloon.message, message);
        balloons.append(balloon);
    }
    return QString();
}

bool matchesCondition(const QJsonObject &rule, const QString &key, const QString &actual)
{
    // A condition that the rule doesn't mention holds for any request.
    return !rule.contains(key) || rule.value(key).toString() == actual;
}

} // namespace

QString Scenario::parse(const QByteArray &json, Scenario &scenario)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("not valid JSON: ") + parseError.errorString() + QStringLiteral(" at offset ")
            + QString::number(parseError.offset);
    if (!document.isObject())
        return QStringLiteral("the scenario must be a JSON object");

    // Everything is collected in a local object and assigned at the very end, so a text with an
    // error leaves the caller's scenario unchanged.
    Scenario parsed;
    parsed.root = document.object();
    for (auto it = parsed.root.begin(); it != parsed.root.end(); ++it) {
        // Refusing unknown names makes a misspelt member an error instead of a setting that is
        // silently ignored. This covers the top level only. A new member therefore has to be added
        // to knownKeys as well.
        if (!knownKeys.contains(it.key()))
            return QStringLiteral("unknown member \"") + it.key() + QStringLiteral("\"");
    }
    for (const QString &key : QStringList{QStringLiteral("getUpdates"), QStringLiteral("stat"), QStringLiteral("drop")}
             + authTypes) {
        if (parsed.root.contains(key) && !parsed.root.value(key).isObject())
            return QStringLiteral("\"") + key + QStringLiteral("\" must be an object");
    }
    // Missing members give 0 and false, and the session takes 0 in afterFrames or afterMs as no
    // drop.
    const QJsonObject drop = parsed.root.value(QStringLiteral("drop")).toObject();
    parsed.drop.afterFrames = drop.value(QStringLiteral("afterFrames")).toInt();
    parsed.drop.afterMs = drop.value(QStringLiteral("afterMs")).toInt();
    parsed.drop.abort = drop.value(QStringLiteral("abort")).toBool();
    parsed.closeConnections = parsed.root.value(QStringLiteral("closeConnections")).toInt();

    // The checks run in turn and stop at the first error, so one message is reported at a time.
    QString error = checkStatStep(parsed.root.value(QStringLiteral("stat")).toObject());
    if (error.isEmpty())
        error = parseBalloons(parsed.root.value(QStringLiteral("balloons")), parsed.balloons);
    if (error.isEmpty())
        error = parseFrameRules(parsed.root.value(QStringLiteral("onFrame")), parsed.frameRules);
    if (!error.isEmpty())
        return error;
    scenario = parsed;
    return QString();
}

QJsonObject Scenario::updateReply(const QString &servedDigest) const
{
    const QJsonObject rule = root.value(QStringLiteral("getUpdates")).toObject();
    if (rule.value(QStringLiteral("ignore")).toBool())
        return QJsonObject();
    QJsonObject reply{{QStringLiteral("type"), QStringLiteral("getUpdates")},
                      {QStringLiteral("version"), QStringLiteral("4.9.1.0")},
                      {QStringLiteral("url"), QString()}};
    merge(reply, only(rule, {QStringLiteral("version"), QStringLiteral("url"), QStringLiteral("sha256")}));
    const QString digestKey = QStringLiteral("sha256");
    // The JSON value true asks for the served file's digest. A string is sent unchanged, so a
    // scenario can announce a digest that doesn't fit the file. Without a digest to give, the
    // member is left out.
    if (reply.value(digestKey) == QJsonValue(true)) {
        if (servedDigest.isEmpty())
            reply.remove(digestKey);
        else
            reply.insert(digestKey, servedDigest);
    }
    return reply;
}

QJsonObject Scenario::authReply(const QString &authType, const QJsonObject &request, const QString &peerIp) const
{
    const QJsonObject rule = root.value(authType).toObject();
    if (rule.value(QStringLiteral("ignore")).toBool())
        return QJsonObject();
    const QString pwd = request.value(QStringLiteral("pwd")).toString();
    // The request's "pwd" is compared with the lowercase hex MD5 of the scenario's "password",
    // whereas a "pwd" in the scenario is compared as it stands.
    const QString passwordDigest = QString::fromLatin1(
        QCryptographicHash::hash(rule.value(QStringLiteral("password")).toString().toUtf8(), QCryptographicHash::Md5)
            .toHex());
    // All the conditions given must hold together; a rule without any accepts whatever login the
    // client sends.
    const bool matches = matchesCondition(rule, QStringLiteral("login"), request.value(QStringLiteral("login")).toString())
        && matchesCondition(rule, QStringLiteral("pwd"), pwd)
        && (!rule.contains(QStringLiteral("password")) || pwd == passwordDigest);

    // The default status is false, so a rule whose conditions match must still say "status": true
    // for the login to succeed.
    QJsonObject reply{{QStringLiteral("type"), authType},
                      {QStringLiteral("status"), false},
                      {QStringLiteral("ip"), peerIp},
                      {QStringLiteral("info"), QString()}};
    const QStringList members{QStringLiteral("status"), QStringLiteral("ip"), QStringLiteral("info"),
                              QStringLiteral("message")};
    if (matches) {
        merge(reply, only(rule, members));
    } else {
        // Inserted before the merge, so that "refused" can reword the message, or remove it with
        // null.
        reply.insert(QStringLiteral("message"), QStringLiteral("Wrong login or password"));
        merge(reply, only(rule.value(QStringLiteral("refused")).toObject(), members));
    }
    return reply;
}

QJsonObject Scenario::statReply(int answer) const
{
    const QJsonObject rule = root.value(QStringLiteral("stat")).toObject();
    if (rule.value(QStringLiteral("ignore")).toBool())
        return QJsonObject();
    QJsonObject reply{{QStringLiteral("type"), QStringLiteral("stat")},
                      {QStringLiteral("status"), true},
                      {QStringLiteral("detailed"), QJsonArray{0, 0, 0, 0, 0, 0}},
                      {QStringLiteral("quota"), QJsonArray{0, 0, 0}}};
    // "short" has no default and appears only when the scenario gives it.
    merge(reply, only(rule, {QStringLiteral("status"), QStringLiteral("short"), QStringLiteral("detailed"),
                             QStringLiteral("quota")}));
    const QJsonObject step = rule.value(QStringLiteral("step")).toObject();
    for (const QString &key : {QStringLiteral("detailed"), QStringLiteral("quota")}) {
        // Steps are added while the values are still numbers, before statList turns them into
        // text. A member removed with null stays out of the reply.
        if (reply.contains(key))
            reply.insert(key, statList(stepped(reply.value(key), step.value(key), answer)));
    }
    return reply;
}

bool isAccepted(const QJsonObject &authReply)
{
    // The comparison is strict: 1 or the string "true" doesn't count as a login, so the
    // after-login balloons don't start.
    return authReply.value(QStringLiteral("status")) == QJsonValue(true);
}
