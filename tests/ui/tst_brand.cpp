/*
 * Checks which tray prefix, logo and colours brandFor() gives for a selector, and that the
 * pictures they lead to exist in the resources. Each row of table_data() is one selector with its
 * expected values, and table() compares them field by field. Only exact selectors choose a partner
 * brand; other rows expect the ostrel one.
 */
#include <QFile>
#include <QtTest>

#include "ui/brand.h"

class TestBrand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void table_data();
    void table();
};

void TestBrand::table_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("logo");
    QTest::addColumn<QStringList>("colours"); // button, gradient start, gradient finish, remember label

    const QStringList ostrelColours{"#2373a8", "#2272ad", "#8edbef", "#2373a8"};
    const QStringList partnerColours{"#494D4E", "#494D4E", "#97B27B", ""};
    QTest::newRow("Russian") << "ru_RU" << "ostrel" << "ostrel_logo.png" << ostrelColours;
    QTest::newRow("English") << "en_EN" << "ostrel" << "ostrel_logo.png" << ostrelColours;
    QTest::newRow("melvo") << "melvo_MELVO" << "melvo" << "melvo_logo.png" << partnerColours;
    QTest::newRow("ulmar") << "Ulmar" << "ulmar" << "ulmar_logo.png" << partnerColours;
    // Selectors are compared with case, so "ULMAR" does not reach the "Ulmar" brand and falls back
    // to ostrel.
    QTest::newRow("case matters") << "ULMAR" << "ostrel" << "ostrel_logo.png" << ostrelColours;
    QTest::newRow("partial match") << "melvo" << "ostrel" << "ostrel_logo.png" << ostrelColours;
    QTest::newRow("empty") << "" << "ostrel" << "ostrel_logo.png" << ostrelColours;
}

void TestBrand::table()
{
    QFETCH(QString, selector);
    QFETCH(QString, prefix);
    QFETCH(QString, logo);
    QFETCH(QStringList, colours);

    const Brand brand = brandFor(selector);
    QCOMPARE(brand.trayPrefix, prefix);
    // The brand holds a URL for QML, with "qrc:" in front; QFile below needs the same path
    // starting with ":/".
    QCOMPARE(brand.logoUrl, QStringLiteral("qrc:/files/resources/") + logo);
    QCOMPARE((QStringList{brand.btnColor, brand.gradientStartColor, brand.gradientFinishColor,
                          brand.rememberLabelColor}),
             colours);

    // Every picture the brand names is compiled in.
    QVERIFY(QFile::exists(QStringLiteral(":/files/resources/") + logo));
    // Tray pictures are named by prefix and state, for example "ostrel_notlogged.png", so a new
    // prefix needs all three files.
    for (const char *state : {"_notconnected.png", "_notlogged.png", "_logged.png"})
        QVERIFY(QFile::exists(QStringLiteral(":/files/resources/") + prefix + QLatin1String(state)));
}

QTEST_GUILESS_MAIN(TestBrand)
#include "tst_brand.moc"
