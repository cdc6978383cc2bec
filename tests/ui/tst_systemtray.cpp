/*
 * Drives a SystemTray through its public calls and checks what reaches the QSystemTrayIcon it
 * owns: menu, picture, tool tip and balloon. The usual order is to build a tray, apply an
 * OstrelConfig, send connection states and read the icon found through iconOf. Slots ending in
 * _data fill the rows for the slot of the same name, which QtTest runs once per row. The tests of
 * balloons on screen first wait for a system tray to be available, while the overflow test feeds a
 * BalloonQueue directly and needs none.
 */
#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTranslator>
#include <QtTest>

#include "config/ostrelconfig.h"
#include "traymenutable.h"
#include "ui/systemtray.h"

class TestSystemTray : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuFollowsStates_data();
    void menuFollowsStates();
    void pictureFollowsStateAndBrand_data();
    void pictureFollowsStateAndBrand();
    void menuItemsEmitTheirSignals();
    void clickingTheIconOpensTheMenu();
    void toolTipTellsStateAndServer_data();
    void toolTipTellsStateAndServer();
    void picturesForEverySize();
    void balloonShowsTitleAndMessage();
    void tallBalloonIsCutToFitTheScreen();
    void balloonQueueOverflow_data();
    void balloonQueueOverflow();

private:
    // Relies on the icon being a QObject descendant of the tray. The pointer is borrowed and ends
    // with the tray, and it is null if there is no such child.
    static QSystemTrayIcon *iconOf(const SystemTray &tray) { return tray.findChild<QSystemTrayIcon *>(); }
};

// Reduces live actions to the plain entries describeMenu takes, so that a whole menu is compared
// as one value with the expected one.
static QString describe(const QList<QAction *> &actions)
{
    QList<MenuEntryText> entries;
    for (const QAction *action : actions)
        entries.append({action->text(), action->isEnabled(), action->isSeparator()});
    return describeMenu(entries);
}

void TestSystemTray::menuFollowsStates_data()
{
    addMenuStateRows();
}

void TestSystemTray::menuFollowsStates()
{
    const MenuStateRow row = fetchMenuStateRow();
    SystemTray tray;
    tray.applySettings(row.config);
    QMenu *menu = iconOf(tray)->contextMenu();
    QVERIFY(menu);

    // One tray goes through all the steps of a row, so anything left over from the state before
    // would show up as a difference.
    for (const auto &step : row.steps) {
        tray.onConnectionStateChanged(step.first);
        QCOMPARE(describe(tray.actions()), step.second);
        // The lists hold pointers, so this asks for the very same QAction objects in the same
        // order, not just equal texts.
        QCOMPARE(menu->actions(), tray.actions());
        // A menu that begins with "Status" has no connection command at its head, so the default
        // action is not checked there. The text is compared in English, which holds as this test
        // installs no translator.
        if (tray.actions().first()->text() != QLatin1String("Status"))
            QCOMPARE(menu->defaultAction(), tray.actions().first());
    }
}

void TestSystemTray::pictureFollowsStateAndBrand_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("default brand") << "en_EN" << "ostrel";
    QTest::newRow("Russian, default brand") << "ru_RU" << "ostrel";
    QTest::newRow("melvo") << "melvo_MELVO" << "melvo";
    QTest::newRow("ulmar") << "Ulmar" << "ulmar";
    // The selector is case-sensitive: "Ulmar" picks the brand, "ulmar" falls back to the default
    // one.
    QTest::newRow("unknown selector") << "ulmar" << "ostrel";
}

void TestSystemTray::pictureFollowsStateAndBrand()
{
    QFETCH(QString, locale);
    QFETCH(QString, prefix);

    // The 16 px picture: the brand's own file where it has that size, else the one drawn for it.
    const auto picture = [](const QIcon &icon) { return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    // For prefix "melvo" and suffix "_logged.png" this tries ":/files/resources/melvo_logged.png",
    // then ":/files/resources/tray/melvo_logged_16.png". Both paths end in the same pixel format
    // as picture(), since images in different formats could differ in the comparison.
    const auto expected = [&](const char *suffix) {
        const QString own = QStringLiteral(":/files/resources/") + prefix + QLatin1String(suffix);
        const QImage image(own);
        // A file that does not load gives a null image of width 0, so it takes the second path
        // too.
        if (image.width() == 16)
            return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Replaces in a copy, because QString::replace changes the string it is called on.
        return QImage(QString(own).replace("resources/", "resources/tray/").replace(".png", "_16.png"))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };

    OstrelConfig config;
    config.locale = locale;
    SystemTray tray;
    QSystemTrayIcon *icon = iconOf(tray);
    // The icon stays hidden until the settings, and with them the brand, are known.
    QVERIFY(!icon->isVisible());
    tray.applySettings(config);
    QVERIFY(icon->isVisible());
    // Two null images compare equal, so without this check a missing picture on both sides would
    // pass the next line.
    QVERIFY(!picture(icon->icon()).isNull());
    QCOMPARE(picture(icon->icon()), expected("_notconnected.png"));

    // States are kept as int because 99 is no named ConnectionState. It comes right after
    // LoggedByIp and expects "_logged.png" again: an unknown state keeps the previous picture.
    const QList<QPair<int, const char *>> steps = {
        {Connected, "_notlogged.png"}, {LoggedByIp, "_logged.png"},     {99, "_logged.png"},
        {LoggedByDomain, "_logged.png"}, {LoggedByLogin, "_logged.png"}, {Disconnected, "_notconnected.png"},
    };
    for (const auto &step : steps) {
        // Hidden before each step, so that a visible icon afterwards can only be the work of the
        // state change.
        icon->hide();
        tray.onConnectionStateChanged(static_cast<ConnectionState>(step.first));
        QCOMPARE(picture(icon->icon()), expected(step.second));
        // Every handled state shows the icon again; an unknown one leaves it as it is.
        QCOMPARE(icon->isVisible(), step.first != 99);
    }
}

// A tray equipped as the controller does it, counting each command signal.
struct CountingTray
{
    // The spies are members and so already listen when this body runs: a command signal sent by
    // applySettings would be counted as well.
    CountingTray() { tray.applySettings(OstrelConfig()); }

    // Puts the four counts in one string, so that a failed comparison shows them all at once.
    QString counts() const
    {
        return QStringLiteral("connect=%1 status=%2 settings=%3 quit=%4")
            .arg(connect.count())
            .arg(status.count())
            .arg(settings.count())
            .arg(quit.count());
    }

    // Must stay declared before the spies: they connect to it while being built, and members are
    // destroyed in reverse order, so it also outlives them.
    SystemTray tray;
    QSignalSpy connect{&tray, &SystemTray::onConnectClick};
    QSignalSpy status{&tray, &SystemTray::onStatisticClick};
    QSignalSpy settings{&tray, &SystemTray::onSettingsClick};
    QSignalSpy quit{&tray, &SystemTray::onQuitClick};
};

void TestSystemTray::menuItemsEmitTheirSignals()
{
    CountingTray counting;
    SystemTray &tray = counting.tray;

    // "Connect", "Login" and "Disconnect" are one item and one signal.
    for (ConnectionState state : {Disconnected, Connected, LoggedByIp}) {
        // The item at position 0 is triggered once in each of the three states, which makes the
        // connect=3 expected below.
        tray.onConnectionStateChanged(state);
        tray.actions().at(0)->trigger();
    }
    // The positions from here on are those of the menu in the LoggedByIp state, where the loop
    // ended.
    tray.actions().at(1)->trigger(); // Status
    tray.actions().at(2)->trigger(); // Settings
    tray.actions().at(3)->trigger(); // version item: disabled, emits nothing
    tray.actions().at(5)->trigger(); // Quit

    QCOMPARE(counting.counts(), QStringLiteral("connect=3 status=1 settings=1 quit=1"));
}

// A click opens the menu, which alone carries the commands; a double click does nothing more.
void TestSystemTray::clickingTheIconOpensTheMenu()
{
    CountingTray counting;
    QSystemTrayIcon *icon = iconOf(counting.tray);
    QCoreApplication::processEvents();

    // Emitting the icon's own signal stands in for a click, so no panel has to deliver one.
    Q_EMIT icon->activated(QSystemTrayIcon::DoubleClick);
    // Gives a menu opened through the event loop the chance to appear before its absence is
    // checked.
    QCoreApplication::processEvents();
    QVERIFY(!icon->contextMenu()->isVisible());

    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
    // Waits, as the menu need not be open by the time the signal returns.
    QTRY_VERIFY(icon->contextMenu()->isVisible());
    QCOMPARE(icon->contextMenu()->actions(), counting.tray.actions());
    QCOMPARE(counting.counts(), QStringLiteral("connect=0 status=0 settings=0 quit=0"));
    icon->contextMenu()->hide();
}

void TestSystemTray::toolTipTellsStateAndServer_data()
{
    // The translation names the .qm file and the locale selects the brand. They are set
    // separately, so a row must pair them itself.
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("toolTips"); // before a server, then Disconnected, Connected, LoggedByIp

    QTest::newRow("English") << "locale_en" << "en_EN"
                             << QStringList{"Ostrel — not connected", "Ostrel — not connected to 10.0.0.1",
                                            "Ostrel — connected to 10.0.0.1, not logged in",
                                            "Ostrel — logged in to 10.0.0.1"};
    QTest::newRow("Russian") << "locale_rus" << "ru_RU"
                             << QStringList{"Ostrel — нет подключения", "Ostrel — нет подключения к 10.0.0.1",
                                            "Ostrel — подключено к 10.0.0.1, вход не выполнен",
                                            "Ostrel — выполнен вход на 10.0.0.1"};
    QTest::newRow("Kazakh, ulmar") << "locale_ulmar" << "Ulmar"
                                   << QStringList{"Ulmar Kiru — қосылмаған", "Ulmar Kiru — 10.0.0.1 серверіне қосылмаған",
                                                  "Ulmar Kiru — 10.0.0.1 серверіне қосылған, кіру орындалмаған",
                                                  "Ulmar Kiru — 10.0.0.1 серверіне кіру орындалды"};
}

void TestSystemTray::toolTipTellsStateAndServer()
{
    QFETCH(QString, translation);
    QFETCH(QString, locale);
    QFETCH(QStringList, toolTips);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/translation/%1.qm").arg(translation)));
    // Installed before the tray is built, so that texts translated in its constructor are in the
    // row's language too.
    QCoreApplication::installTranslator(&translator);
    OstrelConfig config;
    config.locale = locale;
    SystemTray tray;
    tray.applySettings(config);
    QSystemTrayIcon *icon = iconOf(tray);
    // No state has been sent yet: a new tray counts as not connected, and without a server the
    // text names none.
    QCOMPARE(icon->toolTip(), toolTips.at(0));
    // No state change follows, so setServer has to refresh the tool tip by itself.
    tray.setServer(QStringLiteral("10.0.0.1"));
    QCOMPARE(icon->toolTip(), toolTips.at(1));
    tray.onConnectionStateChanged(Connected);
    QCOMPARE(icon->toolTip(), toolTips.at(2));
    for (ConnectionState logged : {LoggedByIp, LoggedByDomain, LoggedByLogin}) {
        tray.onConnectionStateChanged(logged);
        QCOMPARE(icon->toolTip(), toolTips.at(3));
    }
    tray.onConnectionStateChanged(Disconnected);
    // The server is remembered after a disconnect, hence text 1, which names it, and not text 0.
    QCOMPARE(icon->toolTip(), toolTips.at(1));
    QCoreApplication::removeTranslator(&translator);
}

// Each brand's state pictures are drawn for every size a panel asks for, not scaled from one.
void TestSystemTray::picturesForEverySize()
{
    for (const char *locale : {"en_EN", "melvo_MELVO", "Ulmar"}) {
        OstrelConfig config;
        config.locale = QLatin1String(locale);
        SystemTray tray;
        tray.applySettings(config);
        // Three brands, three states and eight sizes make 72 pictures. The text in where tells
        // which one failed.
        for (ConnectionState state : {Disconnected, Connected, LoggedByIp}) {
            tray.onConnectionStateChanged(state);
            const QIcon icon = iconOf(tray)->icon();
            for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
                const QString where = QStringLiteral("%1, state %2, %3 px").arg(QLatin1String(locale)).arg(state).arg(size);
                // Asked separately because pixmap() can scale a larger picture down, which would
                // hide a missing size from the checks below.
                QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(where));
                const QImage picture = icon.pixmap(QSize(size, size)).toImage();
                QVERIFY2(picture.size() == QSize(size, size), qPrintable(where));
                // Drawn, not empty: a good share of the square is opaque.
                int opaque = 0;
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x)
                        opaque += qAlpha(picture.pixel(x, y)) > 200;
                // At 16 px there are 256 pixels and 256 / 3 is 85, so at least 86 must have an
                // alpha above 200.
                QVERIFY2(opaque > size * size / 3, qPrintable(where));
            }
        }
    }
}

void TestSystemTray::balloonShowsTitleAndMessage()
{
    OstrelConfig config;
    SystemTray tray;
    tray.applySettings(config);
    QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());

    tray.showMessage(QStringLiteral("Connected"), QStringLiteral("server: 127.0.0.1"));

    // Gathers label texts from all visible top-level widgets, as the balloon is a window of its
    // own and not a child of the tray.
    const auto balloonTexts = [] {
        QStringList texts;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            for (const QLabel *label : widget->findChildren<QLabel *>())
                texts << label->text();
        }
        return texts;
    };
    // The balloon may appear only after some turns of the event loop, so the title is waited for.
    QTRY_VERIFY(balloonTexts().contains(QStringLiteral("Connected")));
    QVERIFY(balloonTexts().contains(QStringLiteral("server: 127.0.0.1")));

    // The balloon carries the information picture whatever the message says.
    const QImage information =
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(18, 18).toImage();
    // Other labels may carry pictures as well, so one match among them is enough.
    bool hasInformationPicture = false;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        for (const QLabel *label : widget->findChildren<QLabel *>()) {
            // A label without a picture gives a null pixmap here, which the next condition skips.
            const QPixmap picture = label->pixmap(Qt::ReturnByValue);
            if (widget->isVisible() && !picture.isNull())
                hasInformationPicture |= picture.toImage() == information;
        }
    }
    QVERIFY(hasInformationPicture);
}

// Finds the balloon by class name, since QBalloonTip is internal to Qt. Returns null when none is
// visible, so callers must wait for it before using the result.
static QWidget *visibleBalloon()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits("QBalloonTip"))
            return widget;
    }
    return nullptr;
}

// A balloon taller than the screen is not shown at all on an XEmbed tray: texts are cut by lines.
void TestSystemTray::tallBalloonIsCutToFitTheScreen()
{
    SystemTray tray;
    tray.applySettings(OstrelConfig());
    QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    QSignalSpy shown(&tray, &SystemTray::messageShown);
    QStringList lines;
    for (int i = 1; i <= 60; ++i)
        lines << QStringLiteral("line %1").arg(i);

    tray.showNotice(QStringLiteral("Tall"), lines.join('\n'));

    QTRY_COMPARE(shown.count(), 1);
    // The second argument of messageShown is the text as shown, after cutting.
    const QStringList shownLines = shown.first().at(1).toString().split('\n');
    QCOMPARE(shownLines.size(), 10);
    QCOMPARE(shownLines.last(), QStringLiteral("line 10\u2026"));
    QTRY_VERIFY(visibleBalloon());
    // Its close button shows only a picture; a screen reader still reads its name.
    const QList<QAbstractButton *> buttons = visibleBalloon()->findChildren<QAbstractButton *>();
    // Without a button the loop below would check nothing and pass.
    QVERIFY(!buttons.isEmpty());
    for (const QAbstractButton *button : buttons)
        QVERIFY(!button->accessibleName().isEmpty() || !button->text().isEmpty());
    const QRect screen = visibleBalloon()->screen()->geometry();
    QVERIFY2(screen.contains(visibleBalloon()->frameGeometry()),
             qPrintable(QStringLiteral("balloon at %1,%2 %3x%4").arg(visibleBalloon()->x()).arg(visibleBalloon()->y())
                            .arg(visibleBalloon()->width()).arg(visibleBalloon()->height())));
}

void TestSystemTray::balloonQueueOverflow_data()
{
    QTest::addColumn<QStringList>("added"); // "s:" a server notice, "c:" the client's own
    QTest::addColumn<QStringList>("shown");
    // The first is shown at once; nine more wait, one too many.
    const QStringList nine = {"s:1", "s:2", "s:3", "s:4", "s:5", "s:6", "s:7", "s:8", "s:9"};
    // "1" comes twice and is shown twice: repeats are dropped only on overflow.
    QTest::newRow("within the capacity, all in order")
        << QStringList{"c:a", "s:1", "c:b", "s:1", "s:2"} << QStringList{"a", "1", "b", "1", "2"};
    // "a" is shown, "1" to "9" would wait, and "1" is dropped to leave eight.
    QTest::newRow("overflow: the oldest of the server's goes")
        << QStringList{"c:a"} + nine << QStringList{"a", "2", "3", "4", "5", "6", "7", "8", "9"};
    // "1" is older, but "x" waits twice, so its first copy goes and the later one keeps its place.
    QTest::newRow("overflow: the oldest repeated goes first")
        << QStringList{"c:a", "s:1", "s:2", "s:x", "s:3", "s:4", "s:x", "s:5", "s:6", "s:7"}
        << QStringList{"a", "1", "2", "3", "4", "x", "5", "6", "7"};
    // "1" is the only server notice waiting, so it goes although eight of the client's own wait
    // too.
    QTest::newRow("overflow: the client's own stay")
        << QStringList{"c:a", "s:1", "c:b", "c:c", "c:d", "c:e", "c:f", "c:g", "c:h", "c:i"}
        << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
}

void TestSystemTray::balloonQueueOverflow()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, shown);
    BalloonQueue queue(300);
    QStringList seen;
    // Connected before the first add, so that a balloon due at once is not missed.
    connect(&queue, &BalloonQueue::due, [&](const QString &, const QString &message) { seen << message; });
    // "s:1" becomes message "1" with the server flag set, "c:a" becomes "a" without it. The event
    // loop does not run between the adds, so the queue really fills up.
    for (const QString &balloon : added)
        queue.add({QStringLiteral("t"), balloon.mid(2), balloon.startsWith(QLatin1String("s:"))});
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), shown.size(), 10000);
    QCOMPARE(seen, shown);
    // Shows that nothing beyond the expected balloons is still to come.
    QCOMPARE(queue.waiting(), 0);
}

QTEST_MAIN(TestSystemTray)
#include "tst_systemtray.moc"
