#include <QTemporaryDir>
#include <QtTest>

#include "panelclient.h"
#include "tests/support/clientprocess.h"
#include "tests/support/gatewayprocess.h"
#include "tests/support/loopback.h"

// The real client on a desktop whose only tray is a StatusNotifierItem panel: on X11 without an
// XEmbed tray, and natively on Wayland.
class TestDesktopClient : public QObject
{
    Q_OBJECT

private:
    // Quit from the panel's menu: the client saves its settings and exits with 0.
    static void quitThroughPanel(PanelProcess &panel, ClientProcess &client)
    {
        QVERIFY(panel.command("click Quit"));
        client.expectCleanExit();
        QVERIFY(client.log().contains("Settings has been saved"));
    }

private Q_SLOTS:
    // A session's panel that comes up after the client, and later restarts.
    void itemAppearsWhenThePanelStartsLate()
    {
        QTemporaryDir home;
        QVERIFY(writeSettings(home.path(), {{"logs", "1"}}));
        ClientProcess client(home.path());
        PanelProcess panel;
        client.start({"--server", freeLoopbackAddress(), "--noupdate", "--nomonitor", "--noclose"});
        QVERIFY(client.waitForLog("Locale set to en_EN"));
        QTest::qWait(1000);
        QVERIFY2(!client.log().contains("Translation loaded"), "the client waits for a tray");

        QVERIFY(panel.start());
        QVERIFY(client.waitForLog("Translation loaded"));
        QTRY_VERIFY_WITH_TIMEOUT(!panel.item().isEmpty(), 15000);
        QCOMPARE(panel.item().value("Title").toString(), QStringLiteral("ostrel"));
        QTRY_COMPARE(itemMenu(panel.item()), QStringLiteral("Connect|Status|Settings|V|-|Quit"));

        panel.stop();
        QVERIFY(panel.start());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.item().isEmpty(), 15000);
        QTRY_COMPARE(itemMenu(panel.item()), QStringLiteral("Connect|Status|Settings|V|-|Quit"));
        quitThroughPanel(panel, client);
    }

    // The gateway refuses the address and the domain user, so the login dialog opens.
    void loginDialogOpensAndQuitEndsCleanly()
    {
        PanelClient desktop;
        QCOMPARE(desktop.start({"--nomonitor", "--noclose"}), QString());
        GatewayProcess &gateway = desktop.gateway;
        PanelProcess &panel = desktop.panel;
        ClientProcess &client = desktop.client;

        QVERIFY(!gateway.nextFrame("authByDomain", 20000).isEmpty());
        QVERIFY(client.waitForWindow("Ostrel login"));
        const auto connected = [&] {
            for (const QJsonObject &shown : panel.notifications()) {
                if (shown.value("summary") == QLatin1String("Connected"))
                    return shown;
            }
            return QJsonObject();
        };
        QTRY_VERIFY(!connected().isEmpty());
        QCOMPARE(connected().value("body").toString(), "server: " + desktop.address);
        QCOMPARE(connected().value("expireTimeout").toInt(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(itemMenu(panel.item()), QStringLiteral("Login|Status|Settings|V|-|Quit"), 10000);
        QVERIFY(panel.command("click Settings"));
        QVERIFY(client.waitForWindow("Ostrel settings"));
        quitThroughPanel(panel, client);
    }
};

QTEST_GUILESS_MAIN(TestDesktopClient)
#include "tst_desktopclient.moc"
