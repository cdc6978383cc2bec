/*
 * Checks SettingsDialog as a round trip: load() puts an OstrelConfig into the switches and fields
 * of the scene, and applySlot() or the scene's button sends what they hold back as an
 * OstrelSettings through applySettings. The config stores most switches as negative flags such as
 * noClose, so a set flag must appear as a switch that is off. The tests hook collect() to the
 * dialog before applying and then inspect the records it gathered. Further tests click the
 * switches to check the rules between them: one sign-in method stays on, and members locked by the
 * administrator keep their values.
 */
#include <QJsonArray>
#include <QQuickItem>
#include <QtTest>

#include "config/ostrelconfig.h"
#include "quickclick.h"
#include "ui/settingsdialog.h"

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadThenApply_data();
    void loadThenApply();
    void reconnectsThatAreNotANumberBecomeZero_data();
    void reconnectsThatAreNotANumberBecomeZero();
    void applyTwiceEmitsTwoEqualRecords();
    void oneAuthMethodStaysOn_data();
    void oneAuthMethodStaysOn();
    void restartHintFollowsCloseOnBlockClicks();
    void lockedMembersAreDisabledWithANote_data();
    void lockedMembersAreDisabledWithANote();
    void lockedSwitchKeepsItsValue_data();
    void lockedSwitchKeepsItsValue();
};

static const QString scene = QStringLiteral("qrc:/settingsDialog.qml");

// A record as text, so that a mismatch shows every field.
static QString describe(const OstrelSettings &s)
{
    // Each arg() fills the lowest marker still left, so the calls must keep the order of the text.
    // Booleans come out as 1 or 0, which the expected strings rely on.
    return QStringLiteral("address=%1 closeOnBlock=%2 saveLogs=%3 ip=%4 domain=%5 login=%6 reconnects=%7")
        .arg(s.address)
        .arg(s.closeOnBlock)
        .arg(s.saveLogs)
        .arg(s.authByIp)
        .arg(s.authByDomain)
        .arg(s.authByLogin)
        .arg(s.maxReconnects);
}

// Appends each record the dialog emits to the caller's list. The lambda runs directly inside the
// emission, so the list is complete as soon as applySlot() returns. It holds a reference for as
// long as the dialog lives, so the list must exist whenever the dialog emits.
static void collect(SettingsDialog &dialog, QList<OstrelSettings> &records)
{
    QObject::connect(&dialog, &SettingsDialog::applySettings,
                     [&records](OstrelSettings settings) { records.append(settings); });
}

void TestSettingsDialog::loadThenApply_data()
{
    QTest::addColumn<QString>("logs");
    QTest::addColumn<bool>("noFlags"); // noClose, noAuto, noDomain, noManual all set to this
    QTest::addColumn<int>("maxReconnects");
    QTest::addColumn<QString>("expected");

    QTest::newRow("DEBUG logs, everything on")
        << "DEBUG" << false << 5 << "address=127.0.0.9 closeOnBlock=1 saveLogs=1 ip=1 domain=1 login=1 reconnects=5";
    // Of the three log levels tried here, only DEBUG turns the saveLogs switch on.
    QTest::newRow("INFO counts as no logs")
        << "INFO" << false << 0 << "address=127.0.0.9 closeOnBlock=1 saveLogs=0 ip=1 domain=1 login=1 reconnects=0";
    QTest::newRow("every switch off")
        << "NONE" << true << 100 << "address=127.0.0.9 closeOnBlock=0 saveLogs=0 ip=0 domain=0 login=0 reconnects=100";
}

void TestSettingsDialog::loadThenApply()
{
    QFETCH(QString, logs);
    QFETCH(bool, noFlags);
    QFETCH(int, maxReconnects);
    QFETCH(QString, expected);

    OstrelConfig config;
    config.address = QStringLiteral("127.0.0.9");
    config.logs = logs;
    // One column drives all four flags. They are negative, so noFlags = true must come back as
    // closeOnBlock, ip, domain and login all 0.
    config.noClose = config.noAuto = config.noDomain = config.noManual = noFlags;
    config.maxReconnects = maxReconnects;

    SettingsDialog dialog(scene);
    QList<OstrelSettings> records;
    collect(dialog, records);
    dialog.load(config);
    // Read before show(): looking an item up is enough to have the loaded value in the scene.
    QCOMPARE(dialog.findItem(QStringLiteral("reconnectsField"))->property("text").toString(),
             QString::number(maxReconnects));

    dialog.show();
    dialog.applySlot();
    QCOMPARE(records.size(), 1);
    QCOMPARE(describe(records.first()), expected);
    auto *item = qobject_cast<QQuickItem *>(dialog.findItem(QStringLiteral("connectField")));
    // Applying also closes the window, which show() had opened above.
    QVERIFY(!item->window()->isVisible());
}

void TestSettingsDialog::reconnectsThatAreNotANumberBecomeZero_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    // The whole text has to be a number: the leading 12 is not kept.
    QTest::newRow("digits then letters") << "12abc" << 0;
    // Guards against a parse that guesses the base, which would read 010 as octal and give 8.
    QTest::newRow("leading zero is decimal") << "010" << 10;
    QTest::newRow("number") << "42" << 42;
}

void TestSettingsDialog::reconnectsThatAreNotANumberBecomeZero()
{
    QFETCH(QString, text);
    QFETCH(int, expected);

    SettingsDialog dialog(scene);
    QList<OstrelSettings> records;
    collect(dialog, records);
    dialog.load(OstrelConfig());
    // Must follow load(), which writes the config's own number into this field. Setting the
    // property puts the text in directly, with no key presses involved.
    dialog.findItem(QStringLiteral("reconnectsField"))->setProperty("text", text);
    dialog.applySlot();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().maxReconnects, expected);
}

void TestSettingsDialog::applyTwiceEmitsTwoEqualRecords()
{
    SettingsDialog dialog(scene);
    QList<OstrelSettings> records;
    collect(dialog, records);
    OstrelConfig config;
    config.address = QStringLiteral("127.0.0.3");
    dialog.load(config);

    // Pressed through the scene's own button, as the user does.
    QObject *field = dialog.findItem(QStringLiteral("connectField"));
    for (int press = 0; press < 2; ++press) {
        // Needed on every round, because the previous press hid the window.
        QVERIFY(exposeWindowOf(field));
        auto *window = qobject_cast<QQuickItem *>(field)->window();
        // A fixed point of the scene's layout: 45 / 2 is 22 in integers, so y is 368 - 5 - 22 =
        // 341. It has to follow the button if the layout changes.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(110, 368 - 5 - 45 / 2));
        // Waits for the window to go, so that the next round does not begin with the old one still
        // showing.
        QTRY_VERIFY(!window->isVisible());
    }
    QCOMPARE(records.size(), 2);
    // The second press sends the same values, so applying and reopening alter nothing in the
    // scene.
    QCOMPARE(describe(records.at(0)), describe(records.at(1)));
    QCOMPARE(records.at(0).address, QStringLiteral("127.0.0.3"));
}

void TestSettingsDialog::oneAuthMethodStaysOn_data()
{
    QTest::addColumn<QString>("initial"); // ip, domain, login as '1' or '0'
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("expected");

    const QString ip = QStringLiteral("authByIpSwitch");
    const QString domain = QStringLiteral("authByDomainSwitch");
    const QString login = QStringLiteral("authByLoginSwitch");

    QTest::newRow("all on: IP then domain off leaves login") << "111" << QStringList{ip, domain} << "001";
    // Traced as ip, domain, login: 111, then 011, then 001. The last click would leave 000, so IP
    // is switched on and the result is 100.
    QTest::newRow("then login off turns IP back on") << "111" << QStringList{ip, domain, login} << "100";
    // IP is the usual replacement but cannot stand in for itself here, so domain takes over.
    QTest::newRow("only IP: IP off turns domain on") << "100" << QStringList{ip} << "010";
    QTest::newRow("only domain: domain off turns IP on") << "010" << QStringList{domain} << "100";
    QTest::newRow("only login: login off turns IP on") << "001" << QStringList{login} << "100";
    QTest::newRow("turning one on changes nothing else") << "100" << QStringList{login} << "101";
    QTest::newRow("turning one off while another is on") << "110" << QStringList{ip} << "010";
}

void TestSettingsDialog::oneAuthMethodStaysOn()
{
    QFETCH(QString, initial);
    QFETCH(QStringList, clicks);
    QFETCH(QString, expected);

    OstrelConfig config;
    // The digits say "on" while the flags say "off", hence the comparison with '0'.
    config.noAuto = initial.at(0) == QLatin1Char('0');
    config.noDomain = initial.at(1) == QLatin1Char('0');
    config.noManual = initial.at(2) == QLatin1Char('0');
    SettingsDialog dialog(scene);
    dialog.load(config);

    QObject *ip = dialog.findItem(QStringLiteral("authByIpSwitch"));
    QVERIFY(exposeWindowOf(ip));
    // The clicks run in order, each on the state the previous one left. All three switches are in
    // one window, so exposing it once is enough.
    for (const QString &name : clicks)
        QVERIFY(clickItem(dialog.findItem(name)));

    // Rebuilt from the switches in the order of the initial string: ip, domain, login. A different
    // order would compare the wrong digits.
    QString actual;
    for (const QObject *item : {ip, dialog.findItem(QStringLiteral("authByDomainSwitch")),
                                dialog.findItem(QStringLiteral("authByLoginSwitch"))})
        actual += item->property("checked").toBool() ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(actual, expected);
}

void TestSettingsDialog::restartHintFollowsCloseOnBlockClicks()
{
    SettingsDialog dialog(scene);
    dialog.load(OstrelConfig());
    QObject *blockSwitch = dialog.findItem(QStringLiteral("blockSwitch"));
    QObject *hint = dialog.findItem(QStringLiteral("blockImage"));
    QVERIFY(exposeWindowOf(blockSwitch));
    QVERIFY(!hint->property("visible").toBool());

    // The hint shows while the switch differs from the loaded value: the first click changes it,
    // the second restores it, the third changes it again. The odd number of clicks leaves the hint
    // visible for the last check.
    const bool expected[] = {true, false, true};
    for (bool visible : expected) {
        QVERIFY(clickItem(blockSwitch));
        QCOMPARE(hint->property("visible").toBool(), visible);
    }

    // Neither loading nor applying resets it.
    dialog.load(OstrelConfig());
    dialog.applySlot();
    QVERIFY(hint->property("visible").toBool());
}


// A record whose administrator's file locks these members.
static OstrelConfig lockedConfig(const QStringList &locked)
{
    OstrelConfig config;
    // The array holds names of config members, such as "noClose", and not the object names of the
    // scene's items.
    config.administratorSettings.insert(QStringLiteral("locked"), QJsonArray::fromStringList(locked));
    return config;
}

void TestSettingsDialog::lockedMembersAreDisabledWithANote_data()
{
    QTest::addColumn<QStringList>("locked");
    QTest::addColumn<QString>("disabled"); // connect, block, logs, ip, domain, login, reconnects as '1' or '0'

    QTest::newRow("nothing locked") << QStringList{} << "0000000";
    QTest::newRow("address and close on block") << QStringList{"address", "noClose"} << "1100000";
    QTest::newRow("every member of the window")
        << QStringList{"address", "noClose", "logs", "noAuto", "noDomain", "noManual", "maxReconnects"} << "1111111";
    // Nothing is disabled in this row, yet the note is still expected, because its check depends
    // only on whether the list is empty.
    QTest::newRow("members the window does not show") << QStringList{"noUpdate", "delay"} << "0000000";
}

void TestSettingsDialog::lockedMembersAreDisabledWithANote()
{
    QFETCH(QStringList, locked);
    QFETCH(QString, disabled);

    SettingsDialog dialog(scene);
    dialog.load(lockedConfig(locked));
    QString actual;
    // The order has to match the digits of the "disabled" column. An enabled item gives '0', since
    // the column counts the locked ones.
    for (const char *name : {"connectField", "blockSwitch", "logsSwitch", "authByIpSwitch", "authByDomainSwitch",
                             "authByLoginSwitch", "reconnectsField"})
        actual += dialog.findItem(QLatin1String(name))->property("enabled").toBool() ? QLatin1Char('0') : QLatin1Char('1');
    QCOMPARE(actual, disabled);
    QCOMPARE(dialog.findItem(QStringLiteral("lockedNote"))->property("visible").toBool(), !locked.isEmpty());
}

void TestSettingsDialog::lockedSwitchKeepsItsValue_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QStringList>("locked");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("expected");

    // Login is the only method on and gets switched off. IP would normally step in, but it is
    // locked off, so domain does: 001 becomes 010.
    QTest::newRow("IP locked off: domain goes on in its place")
        << "001" << QStringList{"noAuto"} << "authByLoginSwitch" << "010";
    // With both others locked off there is nothing to replace login, so the click has no lasting
    // effect and it stays on.
    QTest::newRow("IP and domain locked off: login stays on") << "001" << QStringList{"noAuto", "noDomain"}
                                                              << "authByLoginSwitch" << "001";
}

void TestSettingsDialog::lockedSwitchKeepsItsValue()
{
    QFETCH(QString, initial);
    QFETCH(QStringList, locked);
    QFETCH(QString, clicked);
    QFETCH(QString, expected);

    // Locks and values travel in the same record, so a locked member keeps the value set for it
    // here: noAuto locked with a first digit of '0' means IP is held off.
    OstrelConfig config = lockedConfig(locked);
    config.noAuto = initial.at(0) == QLatin1Char('0');
    config.noDomain = initial.at(1) == QLatin1Char('0');
    config.noManual = initial.at(2) == QLatin1Char('0');
    SettingsDialog dialog(scene);
    dialog.load(config);
    QVERIFY(exposeWindowOf(dialog.findItem(clicked)));
    // Only the unlocked login switch is clicked; the locked ones are checked for not moving as a
    // side effect.
    QVERIFY(clickItem(dialog.findItem(clicked)));

    QString actual;
    for (const char *name : {"authByIpSwitch", "authByDomainSwitch", "authByLoginSwitch"})
        actual += dialog.findItem(QLatin1String(name))->property("checked").toBool() ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(actual, expected);
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
