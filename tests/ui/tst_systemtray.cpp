#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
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
    void activatingTheIconDoesNothing();
    void balloonShowsTitleAndMessage();

private:
    static QSystemTrayIcon *iconOf(const SystemTray &tray) { return tray.findChild<QSystemTrayIcon *>(); }
};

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

    for (const auto &step : row.steps) {
        tray.onConnectionStateChanged(step.first);
        QCOMPARE(describe(tray.actions()), step.second);
        QCOMPARE(menu->actions(), tray.actions());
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
    QTest::newRow("unknown selector") << "ulmar" << "ostrel";
}

void TestSystemTray::pictureFollowsStateAndBrand()
{
    QFETCH(QString, locale);
    QFETCH(QString, prefix);

    const auto picture = [](const QIcon &icon) { return icon.pixmap(QSize(16, 16)).toImage(); };
    const auto expected = [&](const char *suffix) {
        const QString file = QStringLiteral(":/files/resources/") + prefix + QLatin1String(suffix);
        QIcon icon;
        icon.addFile(file, QSize(16, 16));
        return picture(icon);
    };

    OstrelConfig config;
    config.locale = locale;
    SystemTray tray;
    QSystemTrayIcon *icon = iconOf(tray);
    QVERIFY(!icon->isVisible());
    tray.applySettings(config);
    QVERIFY(icon->isVisible());
    QVERIFY(!picture(icon->icon()).isNull());
    QCOMPARE(picture(icon->icon()), expected("_notconnected.png"));

    const QList<QPair<int, const char *>> steps = {
        {Connected, "_notlogged.png"}, {LoggedByIp, "_logged.png"},     {99, "_logged.png"},
        {LoggedByDomain, "_logged.png"}, {LoggedByLogin, "_logged.png"}, {Disconnected, "_notconnected.png"},
    };
    for (const auto &step : steps) {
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
    CountingTray() { tray.applySettings(OstrelConfig()); }

    QString counts() const
    {
        return QStringLiteral("connect=%1 status=%2 settings=%3 quit=%4")
            .arg(connect.count())
            .arg(status.count())
            .arg(settings.count())
            .arg(quit.count());
    }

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
        tray.onConnectionStateChanged(state);
        tray.actions().at(0)->trigger();
    }
    tray.actions().at(1)->trigger(); // Status
    tray.actions().at(2)->trigger(); // Settings
    tray.actions().at(3)->trigger(); // version item: disabled, emits nothing
    tray.actions().at(5)->trigger(); // Quit

    QCOMPARE(counting.counts(), QStringLiteral("connect=3 status=1 settings=1 quit=1"));
}

void TestSystemTray::activatingTheIconDoesNothing()
{
    CountingTray counting;
    const auto visibleWindows = [] {
        QList<QWidget *> visible;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible())
                visible << widget;
        }
        return visible;
    };
    QSystemTrayIcon *icon = iconOf(counting.tray);
    QCoreApplication::processEvents();
    const QList<QWidget *> before = visibleWindows(); // the icon's own window on some platforms

    Q_EMIT icon->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
    QCoreApplication::processEvents();

    QCOMPARE(counting.counts(), QStringLiteral("connect=0 status=0 settings=0 quit=0"));
    QVERIFY(!icon->contextMenu()->isVisible());
    QCOMPARE(visibleWindows(), before);
}

void TestSystemTray::balloonShowsTitleAndMessage()
{
    OstrelConfig config;
    SystemTray tray;
    tray.applySettings(config);
    QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());

    tray.showMessage(QStringLiteral("Connected"), QStringLiteral("server: 127.0.0.1"));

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
    QTRY_VERIFY(balloonTexts().contains(QStringLiteral("Connected")));
    QVERIFY(balloonTexts().contains(QStringLiteral("server: 127.0.0.1")));

    // The balloon carries the information picture whatever the message says.
    const QImage information =
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(18, 18).toImage();
    bool hasInformationPicture = false;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        for (const QLabel *label : widget->findChildren<QLabel *>()) {
            const QPixmap picture = label->pixmap(Qt::ReturnByValue);
            if (widget->isVisible() && !picture.isNull())
                hasInformationPicture |= picture.toImage() == information;
        }
    }
    QVERIFY(hasInformationPicture);
}

QTEST_MAIN(TestSystemTray)
#include "tst_systemtray.moc"
