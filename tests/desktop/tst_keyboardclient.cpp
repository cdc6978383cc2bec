// The real client driven by keyboard alone on an X display: the login dialog takes the keys, Tab
// moves between fields, Return logs in, and Escape hides each window. Nothing is clicked; the
// panel's menu only opens the windows.
#include <QJsonDocument>
#include <QtTest>

#include "panelclient.h"
#include "tests/support/desktopwindows.h"

namespace {

// Keys go to the window that has the keyboard focus, as typed on a keyboard.
bool keys(const QStringList &keys)
{
    return xdotool(QStringList{"key", "--delay", "50"} + keys);
}

} // namespace

class TestKeyboardClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loginTabPasswordReturnThenEscape()
    {
        PanelClient desktop;
        QCOMPARE(desktop.start({"--nomonitor", "--noclose", "--nosave"}), QString());
        GatewayProcess &gateway = desktop.gateway;
        PanelProcess &panel = desktop.panel;
        ClientProcess &client = desktop.client;

        // The gateway refuses the address and the domain user; the dialog opens with the focus
        // in the empty login field.
        QVERIFY(!gateway.nextFrame("authByDomain", 20000).isEmpty());
        QVERIFY(waitForWindow("Ostrel login"));
        QTest::qWait(500); // the window takes the focus as it maps
        QVERIFY(xdotool({"type", "--delay", "50", "demo"}));
        QVERIFY(keys({"Tab"}));
        QVERIFY(xdotool({"type", "--delay", "50", "demo"}));
        QVERIFY(keys({"Return"}));
        const QJsonObject frame = gateway.nextFrame("authByLogin", 15000);
        QVERIFY2(!frame.isEmpty(), "Return sent no authByLogin");
        const QJsonObject login = QJsonDocument::fromJson(frame.value("frame").toString().toUtf8()).object();
        QCOMPARE(login.value("login").toString(), QStringLiteral("demo"));
        QCOMPARE(login.value("pwd").toString(), QStringLiteral("fe01ce2a7fbac8fafaed7c982a04e229")); // MD5 of "demo"

        // Escape hides each window as its close button does; the client runs on.
        const struct {
            const char *menuEntry;
            const char *title;
        } windows[] = {{"Status", "Ostrel statistics"}, {"Settings", "Ostrel settings"}};
        for (const auto &window : windows) {
            QVERIFY(panel.command(QStringLiteral("click ") + window.menuEntry));
            QVERIFY(waitForWindow(window.title));
            QTest::qWait(500);
            QVERIFY(keys({"Escape"}));
            QTRY_VERIFY2_WITH_TIMEOUT(!windowShown(window.title), window.title, 10000);
        }
        QVERIFY(client.process.state() == QProcess::Running);
        QVERIFY(panel.command("click Quit"));
        client.expectCleanExit();
    }
};

QTEST_GUILESS_MAIN(TestKeyboardClient)
#include "tst_keyboardclient.moc"
