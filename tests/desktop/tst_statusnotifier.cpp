/*
 * Drives SystemTray objects in this process and reads back what the panel process received from
 * them: menu, pictures, tooltip and notifications. A test builds its own tray, applies settings
 * and then changes state or shows a message. Updates reach the panel asynchronously, so the first
 * check after a change retries for up to PanelWaitMs, and checks that follow it can read directly.
 * The panel is shared by all tests and outlives their trays; only the markup test restarts it,
 * with the capabilities of its row.
 */
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include "config/ostrelconfig.h"
#include "ui/brand.h"
#include "panelprocess.h"
#include "tests/ui/traymenutable.h"
#include "ui/systemtray.h"
#include "ui/trayavailability.h"

// What the panel shows follows within moments; a busy machine gets more.
constexpr int PanelWaitMs = 15000;

// The tray on a desktop whose panel speaks StatusNotifierItem only: what the panel shows and
// what clicking in it does. The panel starts before the first tray icon exists, as on a desktop.
class TestStatusNotifier : public QObject
{
    Q_OBJECT

private:
    PanelProcess panel;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(panel.start());
        QVERIFY(systemTrayAvailable());
    }

    // Each test's tray registers anew: the previous one must have left the panel.
    void init() { QTRY_VERIFY_WITH_TIMEOUT(panel.item().isEmpty(), PanelWaitMs); }

    void menuFollowsStates_data() { addMenuStateRows(); }

    void menuFollowsStates()
    {
        const MenuStateRow row = fetchMenuStateRow();
        SystemTray tray;
        tray.applySettings(row.config);
        // The same tray goes through all steps, so each expected menu must also replace what the
        // step before it left.
        for (const auto &step : row.steps) {
            tray.onConnectionStateChanged(step.first);
            QTRY_COMPARE_WITH_TIMEOUT(itemMenu(panel.item()), step.second, PanelWaitMs);
        }
    }

    void pictureFollowsStateAndBrand_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("default brand") << "en_EN" << "ostrel";
        QTest::newRow("melvo") << "melvo_MELVO" << "melvo";
        QTest::newRow("ulmar") << "Ulmar" << "ulmar";
    }

    // Each step expects a different picture from the one before it, starting from the not
    // connected one, so a picture left over from the previous state cannot pass.
    void pictureFollowsStateAndBrand()
    {
        QFETCH(QString, locale);
        QFETCH(QString, prefix);
        // Among its sizes the item offers the picture file itself, pixel for pixel (colours of fully
        // transparent pixels aside, which the way through a pixmap drops).
        const auto showsFile = [&](const char *suffix) {
            const QImage file = QImage(QStringLiteral(":/files/resources/") + prefix + QLatin1String(suffix))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // The file's width selects which of the item's sizes to compare, so no scaling comes
            // into it.
            const QImage shown = itemPicture(panel.item(), file.width()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // The null check keeps a missing resource from passing by matching an equally empty
            // picture from the panel.
            return !file.isNull() && shown == file;
        };

        OstrelConfig config;
        config.locale = locale;
        SystemTray tray;
        tray.applySettings(config);
        QTRY_VERIFY_WITH_TIMEOUT(showsFile("_notconnected.png"), PanelWaitMs);
        QCOMPARE(panel.item().value("Status").toString(), QStringLiteral("Active"));

        const QList<QPair<ConnectionState, const char *>> steps = {
            {Connected, "_notlogged.png"}, {LoggedByIp, "_logged.png"},       {Disconnected, "_notconnected.png"},
            {LoggedByLogin, "_logged.png"}, {Connected, "_notlogged.png"},
        };
        for (const auto &step : steps) {
            tray.onConnectionStateChanged(step.first);
            QTRY_VERIFY2_WITH_TIMEOUT(showsFile(step.second), step.second, PanelWaitMs);
        }
    }

    // Clicks arrive through dbusmenu; each runs the command the same item runs in a menu.
    void menuClicksRunTrayCommands()
    {
        SystemTray tray;
        tray.applySettings(OstrelConfig());
        QSignalSpy connect(&tray, &SystemTray::onConnectClick);
        QSignalSpy status(&tray, &SystemTray::onStatisticClick);
        QSignalSpy settings(&tray, &SystemTray::onSettingsClick);
        QSignalSpy quit(&tray, &SystemTray::onQuitClick);
        // Puts all four counters into one text, so each comparison also shows that no other
        // command ran.
        const auto counts = [&] {
            return QStringLiteral("connect=%1 status=%2 settings=%3 quit=%4")
                .arg(connect.count()).arg(status.count()).arg(settings.count()).arg(quit.count());
        };

        // The first entry changes its label with the state but raises the same signal each time,
        // hence connect=3 at the end.
        const QList<QPair<ConnectionState, QString>> firstItems = {
            {Disconnected, "Connect"}, {Connected, "Login"}, {LoggedByIp, "Disconnect"}};
        for (const auto &firstItem : firstItems) {
            tray.onConnectionStateChanged(firstItem.first);
            // The click is sent by label, so the panel must have the new menu first. The separator
            // after the label makes the match cover the whole label and not just its beginning.
            QTRY_VERIFY_WITH_TIMEOUT(itemMenu(panel.item()).startsWith(firstItem.second + '|'), PanelWaitMs);
            QVERIFY(panel.command("click " + firstItem.second));
        }
        // The version entry is clicked as well but must trigger nothing: four clicks here add only
        // three to the counters.
        for (const char *label : {"Status", "Settings", APP_VERSION, "Quit"})
            QVERIFY(panel.command(QStringLiteral("click ") + QLatin1String(label)));
        QTRY_COMPARE_WITH_TIMEOUT(counts(), QStringLiteral("connect=3 status=1 settings=1 quit=1"), PanelWaitMs);

        // Clicking the icon itself opens the same menu and runs nothing.
        QMenu *menu = tray.findChild<QSystemTrayIcon *>()->contextMenu();
        // Checked beforehand, so that the menu being visible later can only come from the
        // activation.
        QVERIFY(!menu->isVisible());
        QVERIFY(panel.command("activate"));
        QTRY_VERIFY(menu->isVisible());
        // Compares the action objects themselves, not just their labels.
        QCOMPARE(menu->actions(), tray.actions());
        menu->hide();
        QCOMPARE(counts(), QStringLiteral("connect=3 status=1 settings=1 quit=1"));
    }

    // Every picture the panel may draw is there at its own size, for every brand and state.
    void picturesAtEverySize()
    {
        for (const char *locale : {"en_EN", "melvo_MELVO", "Ulmar"}) {
            OstrelConfig config;
            config.locale = QLatin1String(locale);
            SystemTray tray;
            tray.applySettings(config);
            const QString brand = brandFor(config.locale).trayPrefix;
            for (ConnectionState state : {Connected, LoggedByIp, Disconnected}) {
                tray.onConnectionStateChanged(state);
                // Any state other than Connected and Disconnected uses the logged picture: with
                // the prefix "melvo", LoggedByIp gives "melvo_logged".
                const QString name = brand + QLatin1String(state == Connected ? "_notlogged" : state == Disconnected ? "_notconnected" : "_logged");
                const QImage reference = QImage(":/files/resources/" + name + ".png");
                // Waiting for the reference size shows that the icon of the new state has arrived,
                // so the other sizes are compared below without retrying.
                QTRY_VERIFY_WITH_TIMEOUT(itemPicture(panel.item(), reference.width()).convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                             == reference.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                         PanelWaitMs);
                const QStringList sizes = panel.item().value("icon").toObject().keys();
                // Six is the number of sizes the loop below asks for; the panel may hold more.
                QVERIFY2(sizes.size() >= 6, qPrintable(QString::fromLatin1(locale) + ": " + sizes.join(',')));
                for (int size : {16, 22, 24, 32, 48, 64}) {
                    // The size equal to the reference picture's width comes from the main file,
                    // the others from the tray folder: size 22 of "ostrel_logged" is
                    // "tray/ostrel_logged_22.png", unless the reference is itself 22 wide.
                    const QString file = size == reference.width() ? ":/files/resources/" + name + ".png"
                                                                   : QStringLiteral(":/files/resources/tray/%1_%2.png").arg(name).arg(size);
                    QCOMPARE(itemPicture(panel.item(), size).convertToFormat(QImage::Format_ARGB32_Premultiplied),
                             QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied));
                }
            }
        }
    }

    // The panel's tooltip names the brand, the state and the server, and follows the state.
    void toolTipTellsStateAndServer()
    {
        SystemTray tray;
        tray.applySettings(OstrelConfig());
        // Asks the panel again on each call, which the retrying comparisons depend on.
        const auto toolTip = [&] { return panel.item().value("toolTip").toObject().value("title").toString(); };
        QTRY_COMPARE_WITH_TIMEOUT(toolTip(), QStringLiteral("Ostrel — not connected"), PanelWaitMs);
        tray.setServer(QStringLiteral("10.0.0.1"));
        // The first step repeats the state the tray is already in, so what it checks is that the
        // server now appears in the text.
        const QList<QPair<ConnectionState, QString>> steps = {
            {Disconnected, "Ostrel — not connected to 10.0.0.1"},
            {Connected, "Ostrel — connected to 10.0.0.1, not logged in"},
            {LoggedByDomain, "Ostrel — logged in to 10.0.0.1"},
            {Disconnected, "Ostrel — not connected to 10.0.0.1"}};
        for (const auto &step : steps) {
            tray.onConnectionStateChanged(step.first);
            QTRY_COMPARE_WITH_TIMEOUT(toolTip(), step.second, PanelWaitMs);
        }
    }

    // The gateway's texts reach the notification as sent: escaped for a server that draws markup.
    void balloonTextsAreNotMarkup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        const QStringList plain{"body"};
        const QStringList markup{"body", "body-markup", "body-hyperlinks", "body-images"};
        // Both rows send the same title and message. A bare ampersand, for instance, must arrive
        // unchanged at the plain server and as an entity at the one that announces body-markup.
        QTest::newRow("plain server") << plain << "<b>Note</b> & more" << "See <a href=\"http://x\">this</a> <img src=\"file:///etc/x.png\"> & go";
        QTest::newRow("markup server") << markup << "&lt;b&gt;Note&lt;/b&gt; &amp; more"
                                       << "See &lt;a href=&quot;http://x&quot;&gt;this&lt;/a&gt; &lt;img src=&quot;file:///etc/x.png&quot;&gt; &amp; go";
    }

    void balloonTextsAreNotMarkup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        // The restart comes before the tray is created, so the tray meets the panel with this
        // row's capabilities. In a full run the panel of the last row also serves the test that
        // follows.
        panel.stop();
        QVERIFY(panel.start(capabilities));
        SystemTray tray;
        tray.applySettings(OstrelConfig());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.item().isEmpty(), PanelWaitMs);

        tray.showNotice(QStringLiteral("<b>Note</b> & more"), QStringLiteral("See <a href=\"http://x\">this</a> <img src=\"file:///etc/x.png\"> & go"));

        // Compared with 1 and not with an earlier count, because the restarted panel begins with
        // an empty list.
        QTRY_COMPARE_WITH_TIMEOUT(panel.notifications().size(), 1, PanelWaitMs);
        QCOMPARE(panel.notifications().first().value("summary").toString(), summary);
        QCOMPARE(panel.notifications().first().value("body").toString(), body);
    }

    void balloonBecomesNotification()
    {
        SystemTray tray;
        tray.applySettings(OstrelConfig());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.item().isEmpty(), PanelWaitMs);
        // The panel may still hold notifications from earlier tests, so the new one is recognised
        // by the count growing by one.
        const int before = panel.notifications().size();

        tray.showMessage(QStringLiteral("Connected"), QStringLiteral("server: 127.0.0.1"));

        QTRY_COMPARE_WITH_TIMEOUT(panel.notifications().size(), before + 1, PanelWaitMs);
        const QJsonObject shown = panel.notifications().last();
        QCOMPARE(shown.value("summary").toString(), QStringLiteral("Connected"));
        QCOMPARE(shown.value("body").toString(), QStringLiteral("server: 127.0.0.1"));
        // The call passed neither an icon nor a duration, so this name and the 5000 ms below are
        // the defaults.
        QCOMPARE(shown.value("appIcon").toString(), QStringLiteral("dialog-information"));
        QCOMPARE(shown.value("expireTimeout").toInt(), 5000);
        // Meanwhile the panel's tooltip for the icon tells the same.
        const auto toolTip = [&] { return panel.item().value("toolTip").toObject(); };
        // Title and text belong to the same tooltip, so once the title matches the text is
        // compared without another wait.
        QTRY_COMPARE_WITH_TIMEOUT(toolTip().value("title").toString(), QStringLiteral("Connected"), PanelWaitMs);
        QCOMPARE(toolTip().value("text").toString(), QStringLiteral("server: 127.0.0.1"));
    }
};

QTEST_MAIN(TestStatusNotifier)
#include "tst_statusnotifier.moc"
