// The real client read over AT-SPI as a screen reader reads it, on a private desktop with its own
// accessibility bus: every control of the login and statistics windows named, the gauges with
// their percentages, the traffic labels with what they count, and the password never readable,
// typed or kept as its digest, shown or hidden.
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include "panelclient.h"
#include "tests/support/desktopwindows.h"
#include "tests/ui/atspibus.h"

namespace {

const QString Password = QStringLiteral("Tr0ub4dor");
const QString Digest = QStringLiteral("d93a1b2336c476fac5d28c023b6370da"); // MD5 of the password

const QByteArray Scenario = R"({
    "authByIp": {"status": false},
    "authByDomain": {"status": false},
    "authByLogin": {"login": "alice", "password": "Tr0ub4dor", "status": true, "info": "alice"},
    "stat": {"status": true, "detailed": [1100, 2200, 3300, 4400, 5500, 6600], "quota": [12.5, 45.5, 95]}
})";

// The client's tree as atspi-tree.py prints it: "role | name | value | text" a line.
QString tree()
{
    QProcess reader;
    // Debian's Python, which has the python3-pyatspi package, whatever else is on PATH.
    reader.start("timeout", {"20", "/usr/bin/python3", QStringLiteral(OSTREL_SOURCE_DIR "/tests/desktop/atspi-tree.py"), "ostrel"});
    if (!reader.waitForFinished(25000) || reader.exitCode() != 0) {
        qWarning().noquote() << "atspi-tree.py:" << reader.readAllStandardError();
        return QString();
    }
    return QString::fromUtf8(reader.readAllStandardOutput());
}

// A tree that shows a window with this title.
QString treeWith(const QString &frame)
{
    QString read;
    return QTest::qWaitFor([&] { return (read = tree()).contains(QStringLiteral("frame | ") + frame + " |"); }, 20000)
               ? read
               : QString();
}

bool hasNode(const QString &tree, const QString &role, const QString &name, const QString &value = QString())
{
    const QRegularExpression line("^ *" + QRegularExpression::escape(role) + " \\| " + QRegularExpression::escape(name)
                                  + " \\| " + QRegularExpression::escape(value) + " \\|", QRegularExpression::MultilineOption);
    return line.match(tree).hasMatch();
}

} // namespace

class TestAtSpiClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void screenReaderReadsTheLoginAndStatisticsWindows()
    {
        // As on a desktop, the accessibility bus runs before the client starts.
        AtSpiBus bus;
        QVERIFY(bus.start());
        PanelClient desktop;
        desktop.client.setEnvironment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        QCOMPARE(desktop.start({"--nomonitor", "--noclose", "--nosave"}, Scenario), QString());
        GatewayProcess &gateway = desktop.gateway;
        PanelProcess &panel = desktop.panel;
        ClientProcess &client = desktop.client;

        QVERIFY(!gateway.nextFrame("authByDomain", 20000).isEmpty());
        QVERIFY(client.waitForWindow("Ostrel login"));
        QString login = treeWith("Ostrel login");
        QVERIFY2(hasNode(login, "text", "login"), qPrintable(login));
        QVERIFY2(hasNode(login, "password text", "password"), qPrintable(login));
        QVERIFY2(hasNode(login, "check box", "Remember me"), qPrintable(login));
        QVERIFY2(hasNode(login, "push button", "OK"), qPrintable(login));

        QTest::qWait(500); // the window takes the focus as it maps
        QVERIFY(xdotool({"type", "--delay", "50", "alice"}));
        QVERIFY(xdotool({"key", "Tab"}));
        QVERIFY(xdotool({"type", "--delay", "50", Password}));
        QTRY_VERIFY_WITH_TIMEOUT((login = tree()).contains("password text | password |  | *********"), 10000);
        qInfo().noquote() << "The login window as a screen reader reads it:\n" + login;
        QVERIFY2(!login.contains(Password), qPrintable(login));

        // Logged in, the field holds the digest, and the dialog is hidden.
        QVERIFY(xdotool({"key", "Return"}));
        QVERIFY(!gateway.nextFrame("authByLogin", 15000).isEmpty());
        QVERIFY(client.waitForLog("Success auth by login/pass"));
        const QString afterLogin = tree();
        QVERIFY2(!afterLogin.contains(Digest) && !afterLogin.contains(Password), qPrintable(afterLogin));

        QVERIFY(client.waitForLog("Incoming message: stat", 20000));
        QVERIFY(panel.command("click Status"));
        const QString statistics = treeWith("Ostrel statistics");
        qInfo().noquote() << "The statistics window as a screen reader reads it:\n" + statistics;
        QVERIFY2(hasNode(statistics, "progress bar", "Day quota", "12.5"), qPrintable(statistics));
        QVERIFY2(hasNode(statistics, "progress bar", "Week quota", "45.5"), qPrintable(statistics));
        QVERIFY2(hasNode(statistics, "progress bar", "Month quota", "95"), qPrintable(statistics));
        for (const char *label : {"Day download: 1.07 KB", "Day upload: 2.15 KB", "Week download: 3.22 KB",
                                  "Week upload: 4.30 KB", "Month download: 5.37 KB", "Month upload: 6.45 KB"})
            QVERIFY2(hasNode(statistics, "label", label), qPrintable(statistics));
        QVERIFY2(hasNode(statistics, "push button", "OK"), qPrintable(statistics));
        QVERIFY2(!statistics.contains(Digest) && !statistics.contains(Password), qPrintable(statistics));

        QVERIFY(panel.command("click Quit"));
        client.expectCleanExit();
    }
};

QTEST_GUILESS_MAIN(TestAtSpiClient)
#include "tst_atspiclient.moc"
