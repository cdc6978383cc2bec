/*
 * Checks that the hand-made reports match, byte for byte, what Qt's JSON classes give for the same
 * records. Data rows supply lists of added and removed records; groupsByQt and compact turn them
 * into the expected text, which is compared with both kinds of periodic report and with the
 * single-scan report. The records are chosen for what a JSON writer can get wrong: order, escapes,
 * broken Unicode and extreme numbers.
 */
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QtTest>

#include "monitoring/connectionreport.h"

// Lets QVector<ConnectionInfo> travel through QVariant, which the test's data columns and QFETCH
// need. It has to stand outside any namespace.
Q_DECLARE_METATYPE(ConnectionInfo)

namespace {
// The reports as Qt's JSON classes write them: what the server has always received.
QJsonObject groupsByQt(const QVector<ConnectionInfo> &list)
{
    // Groups by application name while append keeps the list order within each group: records 3,
    // 1, 2 of one program stay 3, 1, 2. The order of the names in the output is set by
    // QJsonObject, which sorts its keys.
    QMap<QString, QJsonArray> groups;
    for (const ConnectionInfo &info : list) {
        // The digest is taken over the UTF-8 bytes of the name, so it is the same for each record
        // of a group.
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(info.application.toUtf8(), QCryptographicHash::Md5).toHex());
        groups[info.application].append(QJsonObject{
            {QStringLiteral("srcIp"), info.srcIp},
            {QStringLiteral("srcPort"), QString::number(info.srcPort)},
            {QStringLiteral("dstIp"), info.dstIp},
            {QStringLiteral("dstPort"), QString::number(info.dstPort)},
            {QStringLiteral("pid"), QString::number(info.pid)},
            {QStringLiteral("parentPid"), QString::number(info.parentPid)},
            {QStringLiteral("state"), info.state},
            {QStringLiteral("ipVersion"), info.ipVersion == 4 ? QStringLiteral("IPv4") : QStringLiteral("IPv6")},
            {QStringLiteral("protocol"), info.protocol.toUpper()},
            {QStringLiteral("proto7id"), digest},
            {QStringLiteral("id"), QString::number(info.id)},
        });
    }
    QJsonObject result;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ConnectionInfo record(const QString &application, int n)
{
    ConnectionInfo info;
    info.application = application;
    info.srcIp = QStringLiteral("10.0.0.%1").arg(n % 250);
    info.srcPort = 1000 + n;
    info.dstIp = QStringLiteral("192.0.2.7");
    info.dstPort = 443;
    info.pid = 4000 + n;
    info.parentPid = 1;
    info.state = QStringLiteral("ESTABLISHED");
    info.id = quint32(n);
    return info;
}
}

class TestConnectionReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameBytesAsQtJson_data();
    void sameBytesAsQtJson();
};

void TestConnectionReport::sameBytesAsQtJson_data()
{
    QTest::addColumn<QVector<ConnectionInfo>>("added");
    QTest::addColumn<QVector<ConnectionInfo>>("removed");

    QTest::newRow("nothing") << QVector<ConnectionInfo>() << QVector<ConnectionInfo>();
    QTest::newRow("one group, list order kept")
        << QVector<ConnectionInfo>{record("b.exe", 3), record("b.exe", 1), record("b.exe", 2)}
        << QVector<ConnectionInfo>{record("a.exe", 9)};

    // The two halves of U+1F600, used below as a pair and alone. The pair also tests name order:
    // by UTF-16 units it sorts before U+E000, by code point after it.
    const QChar high(0xD83D), low(0xDE00);
    QVector<ConnectionInfo> names;
    for (const QString &name : {QStringLiteral("quote\" back\\slash /"), QStringLiteral("\b\f\n\r\t\x01\x1f\x7f"),
                                QStringLiteral("почта.exe"), QStringLiteral("浏览器"), QString(), QStringLiteral("Unknown"),
                                QString(high) + low, QString(QChar(0xE000)), QString(high), QString(high) + QLatin1Char('x'),
                                QString(low) + QLatin1Char('y'), QStringLiteral("Z"), QStringLiteral("a")})
        names.append(record(name, names.size()));
    QTest::newRow("escapes, non-ASCII, broken surrogates, name order") << names << names;

    ConnectionInfo odd = record(QStringLiteral("odd"), 0);
    odd.protocol = QStringLiteral("udp");
    odd.ipVersion = 6;
    odd.srcPort = -1;
    // The smallest int, written as a subtraction because 2147483648 itself does not fit an int.
    odd.pid = -2147483647 - 1;
    // 4294967294 is beyond the range of int, so the id comes out right only when printed as
    // unsigned.
    odd.id = 0xFFFFFFFEu;
    odd.state = QStringLiteral("FIN-WAIT-2 ");
    QTest::newRow("lower-case protocol, IPv6, negative numbers, largest id")
        << QVector<ConnectionInfo>{odd} << QVector<ConnectionInfo>();
}

void TestConnectionReport::sameBytesAsQtJson()
{
    QFETCH(QVector<ConnectionInfo>, added);
    QFETCH(QVector<ConnectionInfo>, removed);
    for (const QString &type : {QStringLiteral("appConnectionInit"), QStringLiteral("appConnectionUpdate")}) {
        const QJsonObject expected{{QStringLiteral("add"), groupsByQt(added)},
                                   {QStringLiteral("remove"), groupsByQt(removed)},
                                   {QStringLiteral("type"), type}};
        QCOMPARE(ConnectionReport::periodic(added, removed, type), compact(expected));
    }

    // The single scan takes pointers into the list, so added must stay unchanged until the report
    // is made.
    QVector<const ConnectionInfo *> all;
    for (const ConnectionInfo &info : added)
        all.append(&info);
    const QJsonObject expected{{QStringLiteral("connections"), groupsByQt(added)},
                               {QStringLiteral("msg"), QString()},
                               {QStringLiteral("status"), QStringLiteral("success")},
                               {QStringLiteral("type"), QStringLiteral("singleProcessScan")}};
    QCOMPARE(ConnectionReport::singleScan(all), compact(expected));
}

QTEST_APPLESS_MAIN(TestConnectionReport)
#include "tst_connectionreport.moc"
