#include <QtTest>

#include "app/defaultgateway_linux.h"
#include "app/domainusername.h"
#include "app/statecontroller.h"
#include "ui/brand.h"

namespace {

// The heading of /proc/net/route; route() writes its rows in the same column order.
const QString Header = QStringLiteral(
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n");

// Flags 0003 are RTF_UP | RTF_GATEWAY: a route through a gateway that is up.
QString route(const char *iface, const char *destination, const char *gateway, const char *metric,
              const char *flags = "0003")
{
    // The metric is the fifth argument but the seventh column, after RefCnt and Use, which stay 0.
    return QStringLiteral("%1\t%2\t%3\t%4\t0\t0\t%5\t00000000\t0\t0\t0\n")
        .arg(QLatin1String(iface), QLatin1String(destination), QLatin1String(gateway), QLatin1String(flags),
             QLatin1String(metric));
}

} // namespace

class TestPlatformNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gateway_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("gateway");

        // Addresses as the kernel prints them on a little-endian machine: 0101A8C0 is 192.168.1.1.
        QTest::newRow("one default route") << Header + route("eth0", "00000000", "0101A8C0", "100") << "192.168.1.1";
        // The second row wins because 10 is below 25. Read from its last byte, 0100000A is 0A 00
        // 00 01, or 10.0.0.1.
        QTest::newRow("lowest metric wins")
            << Header + route("eth0", "00000000", "0101A8C0", "25") + route("wlan0", "00000000", "0100000A", "10")
            << "10.0.0.1";
        QTest::newRow("first on ties")
            << Header + route("eth0", "00000000", "0101A8C0", "10") + route("wlan0", "00000000", "0100000A", "10")
            << "192.168.1.1";
        // 4294967295 read as a signed 32-bit number would be -1 and would wrongly beat 7.
        QTest::newRow("metric compared unsigned")
            << Header + route("eth0", "00000000", "0101A8C0", "4294967295") + route("wlan0", "00000000", "0100000A", "7")
            << "10.0.0.1";
        QTest::newRow("only default routes count")
            << Header + route("eth0", "0000A8C0", "0201A8C0", "0") + route("wlan0", "00000000", "0100000A", "600")
            << "10.0.0.1";
        QTest::newRow("no default route") << Header + route("eth0", "0000A8C0", "00000000", "0") << "";
        QTest::newRow("empty table") << QString() << "";
        QTest::newRow("header only") << Header << "";
        // The row breaks off after a gateway that is not hexadecimal; the search must go on to the
        // next row.
        QTest::newRow("malformed row skipped")
            << Header + "eth0\t00000000\tZZZZ\n" + route("wlan0", "00000000", "0100000A", "5") << "10.0.0.1";
        // Flags 0001 are RTF_UP without RTF_GATEWAY: there is no next hop, so metric 0 does not
        // beat 100 here.
        QTest::newRow("on-link default route is no gateway")
            << Header + route("ppp0", "00000000", "00000000", "0", "0001") + route("eth0", "00000000", "0101A8C0", "100")
            << "192.168.1.1";
        // Flags 0002 are RTF_GATEWAY without RTF_UP.
        QTest::newRow("route that is down skipped")
            << Header + route("eth0", "00000000", "0101A8C0", "0", "0002") + route("wlan0", "00000000", "0100000A", "600")
            << "10.0.0.1";
        QTest::newRow("zero next hop never returned") << Header + route("eth0", "00000000", "00000000", "0") << "";
        QTest::newRow("only an on-link default route") << Header + route("ppp0", "00000000", "00000000", "0", "0001") << "";
        QTest::newRow("malformed flags skipped")
            << Header + route("eth0", "00000000", "0101A8C0", "0", "XY") + route("wlan0", "00000000", "0100000A", "5")
            << "10.0.0.1";
    }

    void gateway()
    {
        QFETCH(QString, table);
        QFETCH(QString, gateway);
        QCOMPARE(defaultGatewayFromRouteTable(table), gateway);
    }

    void domainUser_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        QTest::newRow("winbind name kept") << "CORP\\ivanov" << "ws01" << "CORP\\ivanov";
        // The first label of the realm, in capitals, becomes the domain.
        QTest::newRow("sssd realm") << "ivanov@corp.example.com" << "ws01" << "CORP\\ivanov";
        // A name without a domain gets the host's first label instead: ws01.lan gives WS01.
        QTest::newRow("local user") << "ivanov" << "ws01.lan" << "WS01\\ivanov";
        QTest::newRow("no account") << "" << "ws01" << "";
        // Without a host the result is empty rather than a name with nothing before the backslash.
        QTest::newRow("no host") << "ivanov" << "" << "";
    }

    void domainUser()
    {
        QFETCH(QString, account);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        QCOMPARE(domainUserNameFrom(account, host), expected);
    }

    void liveDomainUserHasOneBackslash()
    {
        // The real names are not known in advance, so only the form is checked: one separator,
        // never doubled or absent.
        QCOMPARE(domainUserName().count('\\'), 1);
    }

    // Setting the state it already has still signals, so listeners get three signals for three
    // calls and must cope with repeats.
    void stateSignalledOnEverySet()
    {
        StateController controller;
        QList<ConnectionState> seen;
        connect(&controller, &StateController::stateChanged, this, [&](ConnectionState s) { seen << s; });
        QVERIFY(controller.is(Disconnected));
        controller.setState(Disconnected);
        controller.setState(LoggedByIp);
        controller.setState(LoggedByIp);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(seen, (QList<ConnectionState>{Disconnected, LoggedByIp, LoggedByIp}));
        QCOMPARE(controller.state(), LoggedByIp);
    }

    void localeChoice_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("file");
        QTest::newRow("russian") << "ru_RU" << "ru_RU" << ":/translation/locale_rus.qm";
        QTest::newRow("melvo") << "melvo_MELVO" << "melvo_MELVO" << ":/translation/locale_melvo.qm";
        QTest::newRow("ulmar") << "Ulmar" << "Ulmar" << ":/translation/locale_ulmar.qm";
        // A locale with no translation of its own falls back to English, in both the selector and
        // the file.
        QTest::newRow("german") << "de_DE" << "en_EN" << ":/translation/locale_en.qm";
        QTest::newRow("us english") << "en_US" << "en_EN" << ":/translation/locale_en.qm";
        QTest::newRow("case matters") << "ru_ru" << "en_EN" << ":/translation/locale_en.qm";
    }

    void localeChoice()
    {
        QFETCH(QString, system);
        QFETCH(QString, selector);
        QFETCH(QString, file);
        const LocaleChoice choice = localeChoiceFor(system);
        QCOMPARE(choice.selector, selector);
        QCOMPARE(choice.translationFile, file);
        QVERIFY2(QFile::exists(choice.translationFile), "the translation is compiled in");
    }
};

QTEST_GUILESS_MAIN(TestPlatformNames)
#include "tst_platformnames.moc"
