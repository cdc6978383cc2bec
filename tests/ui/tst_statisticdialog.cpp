/*
 * Checks how StatisticDialog turns raw numbers into the texts, gauges and colours of its scene.
 * Byte counts go through the static formatBytes(), tested alone first and then through the setters
 * for day, week and month. The setters work with or without a built scene, and findItem(), which
 * textOf() uses, is what builds it, so the order of reading and setting matters in these tests.
 * The rest covers the connection line, joined from two separately set parts, and the OK button.
 */
#include <QColor>
#include <QQuickItem>
#include <QtTest>

#include "quickclick.h"
#include "ui/statisticdialog.h"

class TestStatisticDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatBytes_data();
    void formatBytes();
    void settersFillTheirPeriod_data();
    void settersFillTheirPeriod();
    void gaugeTurnsRedFromNinety_data();
    void gaugeTurnsRedFromNinety();
    void connectionLineJoinsStatusAndServer();
    void okHides();
};

static const QString scene = QStringLiteral("qrc:/statisticDialog.qml");

static QString textOf(StatisticDialog &dialog, const char *name)
{
    return dialog.findItem(QLatin1String(name))->property("text").toString();
}

void TestStatisticDialog::formatBytes_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("expected");

    const double pb = 1024.0 * 1024 * 1024 * 1024 * 1024;
    QTest::newRow("zero") << 0.0 << "0.00 B";
    // A value moves to the next unit only when it is above 1024, so exactly 1024 stays in bytes.
    // The row for 1048576 shows the same limit one step up, at 1024.00 KB.
    QTest::newRow("1024 is not past the limit") << 1024.0 << "1024.00 B";
    QTest::newRow("1025") << 1025.0 << "1.00 KB";
    QTest::newRow("1536") << 1536.0 << "1.50 KB";
    QTest::newRow("1048576 stays in KB") << 1048576.0 << "1024.00 KB";
    QTest::newRow("megabytes") << 5.25 * 1024 * 1024 + 1 << "5.25 MB";
    // 999999 GB divided by 1024 is 976.56 TB.
    QTest::newRow("no group separators") << 999999.0 * 1024 * 1024 * 1024 << "976.56 TB";
    // The extra byte matters: exactly 1024 TB is not past the limit and would stay in TB.
    QTest::newRow("one PB") << pb + 1 << "1.00 PB";
    // PB is the last unit, so larger values just grow in front of it.
    QTest::newRow("past PB stays in PB") << 2048 * pb << "2048.00 PB";
    // 1234 / 1024 is 1.205, which rounds up to 1.21.
    QTest::newRow("rounds to two decimals") << 1234.0 << "1.21 KB";
}

void TestStatisticDialog::formatBytes()
{
    QFETCH(double, bytes);
    QFETCH(QString, expected);

    // The user's locale must not change the separators.
    const QLocale previous;
    // German writes a decimal comma, so a format that followed the default locale would give "1,50
    // KB" and fail.
    QLocale::setDefault(QLocale(QLocale::German));
    const QString actual = StatisticDialog::formatBytes(bytes);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // later tests with the German locale.
    QLocale::setDefault(previous);
    QCOMPARE(actual, expected);
}

void TestStatisticDialog::settersFillTheirPeriod_data()
{
    QTest::addColumn<bool>("sceneFirst");
    QTest::newRow("scene built first") << true;
    QTest::newRow("scene built afterwards") << false;
}

void TestStatisticDialog::settersFillTheirPeriod()
{
    QFETCH(bool, sceneFirst);

    StatisticDialog dialog(scene);
    // Reading a label builds the scene. Its initial text is "0 B", so "0.00 B" further down proves
    // that setDayStatistic() wrote even a zero.
    if (sceneFirst) {
        for (const char *name : {"dayUploadLabel", "weekUploadLabel", "monthDownloadLabel"})
            QCOMPARE(textOf(dialog, name), QStringLiteral("0 B"));
    }

    dialog.setDayStatistic(0, 0, 0);
    // The arguments are download, upload and percent of the quota: 2048 ends in the download label
    // as 2.00 KB, 1536 in the upload label as 1.50 KB.
    dialog.setWeekStatistic(2048, 1536, 45.5);
    dialog.setMonthStatistic(3 * 1048576.0 + 1, 1025, 95);
    // The setters must not build the scene themselves. In the second row the first textOf() below
    // builds it, and the values set earlier have to be there.
    QCOMPARE(dialog.isBuilt(), sceneFirst);

    QCOMPARE(textOf(dialog, "dayDownloadLabel"), QStringLiteral("0.00 B"));
    QCOMPARE(textOf(dialog, "dayUploadLabel"), QStringLiteral("0.00 B"));
    QCOMPARE(textOf(dialog, "weekDownloadLabel"), QStringLiteral("2.00 KB"));
    QCOMPARE(textOf(dialog, "weekUploadLabel"), QStringLiteral("1.50 KB"));
    QCOMPARE(textOf(dialog, "monthDownloadLabel"), QStringLiteral("3.00 MB"));
    QCOMPARE(textOf(dialog, "monthUploadLabel"), QStringLiteral("1.00 KB"));

    QCOMPARE(dialog.findItem(QStringLiteral("dayProgressBar"))->property("value").toDouble(), 0.0);
    QCOMPARE(dialog.findItem(QStringLiteral("weekProgressBar"))->property("value").toDouble(), 45.5);
    QCOMPARE(textOf(dialog, "dayProgressBar"), QStringLiteral("Day quota\n0.0 %"));
    QCOMPARE(textOf(dialog, "weekProgressBar"), QStringLiteral("Week quota\n45.5 %"));
    QCOMPARE(textOf(dialog, "monthProgressBar"), QStringLiteral("Month quota\n95.0 %"));
}

void TestStatisticDialog::gaugeTurnsRedFromNinety_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("colour");

    QTest::newRow("0") << 0.0 << "#55aaff";
    QTest::newRow("89.9") << 89.9 << "#55aaff";
    // Ninety itself already counts as red, and a quota that is exceeded stays red.
    QTest::newRow("90") << 90.0 << "#ea4646";
    QTest::newRow("past full") << 130.0 << "#ea4646";
}

void TestStatisticDialog::gaugeTurnsRedFromNinety()
{
    QFETCH(double, percent);
    QFETCH(QString, colour);

    StatisticDialog dialog(scene);
    dialog.setMonthStatistic(0, 0, percent);
    // The percentage was set before this lookup built the scene, so the colour must be right from
    // the start.
    const QObject *bar = dialog.findItem(QStringLiteral("monthProgressBar"));
    QCOMPARE(bar->property("progressColor").value<QColor>(), QColor(colour));
}

void TestStatisticDialog::connectionLineJoinsStatusAndServer()
{
    StatisticDialog dialog(scene);
    QCOMPARE(textOf(dialog, "connectLabel"), QStringLiteral("Disconnected"));

    // The two parts are joined with nothing added, so the colon and the space have to be in the
    // status text.
    dialog.setStatusText(QStringLiteral("Connecting to: "));
    dialog.setServerText(QStringLiteral("127.0.0.1"));
    QCOMPARE(textOf(dialog, "connectLabel"), QStringLiteral("Connecting to: 127.0.0.1"));

    dialog.setServerText(QStringLiteral("127.0.0.2"));
    QCOMPARE(textOf(dialog, "connectLabel"), QStringLiteral("Connecting to: 127.0.0.2"));

    dialog.setStatusText(QStringLiteral("Disconnected"));
    // The server is cleared as well, or the old address would still follow "Disconnected".
    dialog.setServerText(QString());
    QCOMPARE(textOf(dialog, "connectLabel"), QStringLiteral("Disconnected"));
}

void TestStatisticDialog::okHides()
{
    StatisticDialog dialog(scene);
    QObject *ok = dialog.findItem(QStringLiteral("okButton"));
    QVERIFY(exposeWindowOf(ok));
    QVERIFY(clickItem(ok));
    QTRY_VERIFY(!qobject_cast<QQuickItem *>(ok)->window()->isVisible());
}

QTEST_MAIN(TestStatisticDialog)
#include "tst_statisticdialog.moc"
