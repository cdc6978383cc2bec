#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "panelprocess.h"
#include "tests/app/clientprocess.h"
#include "tests/net/gatewayprocess.h"

namespace {

bool onWayland()
{
    return qgetenv("QT_QPA_PLATFORM") == "wayland";
}

void writeSettings(const QString &configHome, const QJsonObject &settings)
{
    QDir().mkpath(configHome + "/ostrel");
    QFile file(configHome + "/ostrel/ostrel.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(settings).toJson());
}

// Whether the compositor put the toplevel with this title on an output, read from the client's
// WAYLAND_DEBUG trace: the toplevel's surface gets an enter event.
bool waylandWindowShown(const QString &trace, const QString &title)
{
    static const QRegularExpression xdgSurface(R"(get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\))");
    static const QRegularExpression toplevel(R"(xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\))");
    static const QRegularExpression setTitle(R"re(xdg_toplevel@(\d+)\.set_title\("(.*)"\))re");
    static const QRegularExpression enter(R"(^\[ *[\d.]+\] wl_surface@(\d+)\.enter\(wl_output@)");
    QHash<QString, QString> surfaceOfXdgSurface;
    QHash<QString, QString> surfaceOfToplevel;
    QString titledSurface;
    for (const QString &line : trace.split(QLatin1Char('\n'))) {
        QRegularExpressionMatch match;
        if ((match = xdgSurface.match(line)).hasMatch())
            surfaceOfXdgSurface.insert(match.captured(1), match.captured(2));
        else if ((match = toplevel.match(line)).hasMatch())
            surfaceOfToplevel.insert(match.captured(2), surfaceOfXdgSurface.value(match.captured(1)));
        else if ((match = setTitle.match(line)).hasMatch() && match.captured(2) == title)
            titledSurface = surfaceOfToplevel.value(match.captured(1));
        else if ((match = enter.match(line)).hasMatch() && !titledSurface.isEmpty() && match.captured(1) == titledSurface)
            return true;
    }
    return false;
}

} // namespace

// The real client on a desktop whose only tray is a StatusNotifierItem panel: on X11 without an
// XEmbed tray, and natively on Wayland.
class TestDesktopClient : public QObject
{
    Q_OBJECT

private:
    QString errorOutput; // the client's standard error, with the Wayland trace

    void startClient(ClientProcess &client, const QStringList &arguments)
    {
        errorOutput.clear();
        if (onWayland()) {
            client.setEnvironment("WAYLAND_DEBUG", "1");
            client.process.setProcessChannelMode(QProcess::SeparateChannels);
            QObject::connect(&client.process, &QProcess::readyReadStandardError, &client.process,
                             [this, &client] { errorOutput += client.process.readAllStandardError(); });
        }
        client.start(arguments);
    }

    bool windowShown(const QString &title)
    {
        if (onWayland())
            return QTest::qWaitFor([&] { return waylandWindowShown(errorOutput, title); }, 15000);
        QProcess xdotool;
        xdotool.start("timeout", {"15", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                  "^" + QRegularExpression::escape(title) + "$"});
        return xdotool.waitForFinished(20000) && xdotool.exitCode() == 0;
    }

    // Quit from the panel's menu: the client saves its settings and exits with 0.
    static void quitThroughPanel(PanelProcess &panel, ClientProcess &client)
    {
        QVERIFY(panel.command("click Quit"));
        QVERIFY(client.process.waitForFinished(15000));
        QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.process.exitCode(), 0);
        QVERIFY(client.log().contains("Settings has been saved"));
    }

private Q_SLOTS:
    // A session's panel that comes up after the client, and later restarts.
    void itemAppearsWhenThePanelStartsLate()
    {
        QTemporaryDir home;
        writeSettings(home.path(), {{"logs", "1"}});
        ClientProcess client(home.path());
        PanelProcess panel;
        startClient(client, {"--server", "127.0.14.9", "--noupdate", "--nomonitor", "--noclose"});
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
        // The X11 and the Wayland run may run at the same time.
        const QString address = onWayland() ? "127.0.14.2" : "127.0.14.1";
        GatewayProcess gateway;
        QCOMPARE(gateway.start(address), QString());
        QTemporaryDir home;
        writeSettings(home.path(), {{"logs", "1"}, {"address", address},
                                    {"trustedCertificate", GatewayProcess::trustedCertificate()}});
        PanelProcess panel;
        QVERIFY(panel.start());
        ClientProcess client(home.path());
        startClient(client, {"--nomonitor", "--noclose"});

        QVERIFY(!gateway.nextFrame("authByDomain", 20000).isEmpty());
        QVERIFY(windowShown("Ostrel login"));
        const auto connected = [&] {
            for (const QJsonObject &shown : panel.notifications()) {
                if (shown.value("summary") == QLatin1String("Connected"))
                    return shown;
            }
            return QJsonObject();
        };
        QTRY_VERIFY(!connected().isEmpty());
        QCOMPARE(connected().value("body").toString(), "server: " + address);
        QCOMPARE(connected().value("expireTimeout").toInt(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(itemMenu(panel.item()), QStringLiteral("Login|Status|Settings|V|-|Quit"), 10000);
        QVERIFY(panel.command("click Settings"));
        QVERIFY(windowShown("Ostrel settings"));
        quitThroughPanel(panel, client);
    }
};

QTEST_GUILESS_MAIN(TestDesktopClient)
#include "tst_desktopclient.moc"
