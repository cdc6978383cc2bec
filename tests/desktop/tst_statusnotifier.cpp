#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include "config/ostrelconfig.h"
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

    void pictureFollowsStateAndBrand()
    {
        QFETCH(QString, locale);
        QFETCH(QString, prefix);
        // Among its sizes the item offers the picture file itself, pixel for pixel (colours of fully
        // transparent pixels aside, which the way through a pixmap drops).
        const auto showsFile = [&](const char *suffix) {
            const QImage file = QImage(QStringLiteral(":/files/resources/") + prefix + QLatin1String(suffix))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage shown = itemPicture(panel.item(), file.width()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
        const auto counts = [&] {
            return QStringLiteral("connect=%1 status=%2 settings=%3 quit=%4")
                .arg(connect.count()).arg(status.count()).arg(settings.count()).arg(quit.count());
        };

        const QList<QPair<ConnectionState, QString>> firstItems = {
            {Disconnected, "Connect"}, {Connected, "Login"}, {LoggedByIp, "Disconnect"}};
        for (const auto &firstItem : firstItems) {
            tray.onConnectionStateChanged(firstItem.first);
            QTRY_VERIFY_WITH_TIMEOUT(itemMenu(panel.item()).startsWith(firstItem.second + '|'), PanelWaitMs);
            QVERIFY(panel.command("click " + firstItem.second));
        }
        for (const char *label : {"Status", "Settings", APP_VERSION, "Quit"})
            QVERIFY(panel.command(QStringLiteral("click ") + QLatin1String(label)));
        QTRY_COMPARE_WITH_TIMEOUT(counts(), QStringLiteral("connect=3 status=1 settings=1 quit=1"), PanelWaitMs);

        // Clicking the icon itself opens nothing and runs nothing.
        const auto visibleWindows = [] {
            int visible = 0;
            for (const QWindow *window : QGuiApplication::topLevelWindows())
                visible += window->isVisible();
            return visible;
        };
        const int windowsBefore = visibleWindows();
        QVERIFY(panel.command("activate"));
        QTest::qWait(200);
        QCOMPARE(counts(), QStringLiteral("connect=3 status=1 settings=1 quit=1"));
        QCOMPARE(visibleWindows(), windowsBefore);
    }

    void balloonBecomesNotification()
    {
        SystemTray tray;
        tray.applySettings(OstrelConfig());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.item().isEmpty(), PanelWaitMs);
        const int before = panel.notifications().size();

        tray.showMessage(QStringLiteral("Connected"), QStringLiteral("server: 127.0.0.1"));

        QTRY_COMPARE_WITH_TIMEOUT(panel.notifications().size(), before + 1, PanelWaitMs);
        const QJsonObject shown = panel.notifications().last();
        QCOMPARE(shown.value("summary").toString(), QStringLiteral("Connected"));
        QCOMPARE(shown.value("body").toString(), QStringLiteral("server: 127.0.0.1"));
        QCOMPARE(shown.value("appIcon").toString(), QStringLiteral("dialog-information"));
        QCOMPARE(shown.value("expireTimeout").toInt(), 5000);
        // Meanwhile the panel's tooltip for the icon tells the same.
        const auto toolTip = [&] { return panel.item().value("toolTip").toObject(); };
        QTRY_COMPARE_WITH_TIMEOUT(toolTip().value("title").toString(), QStringLiteral("Connected"), PanelWaitMs);
        QCOMPARE(toolTip().value("text").toString(), QStringLiteral("server: 127.0.0.1"));
    }
};

QTEST_MAIN(TestStatusNotifier)
#include "tst_statusnotifier.moc"
