/*
 * Plays one scripted gateway exchange per data row and compares the notifications recorded by the
 * panel with the texts the row lists. A Session supplies the gateway and the client for its row,
 * while a single panel lives through all rows and keeps collecting. Each row therefore notes how
 * many notifications exist before its client starts and looks only at those that follow.
 */
#include <QtTest>

#include "panelprocess.h"
#include "tests/app/session.h"

// The balloons of whole exchanges with the gateway, as the desktop's notification server gets
// them: every notice shown, in the order the exchange gives, none swallowed by a later one.
class TestNotices : public QObject
{
    Q_OBJECT

private:
    PanelProcess panel;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any row starts a client, so that all rows run with the same value.
        qputenv("OSTREL_TEST_INTERVAL_MS", "300");
        QVERIFY(panel.start());
    }

    void noticesInOrder_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<bool>("loginOnly"); // no address or domain request: the dialog opens at once
        QTest::addColumn<QStringList>("shown"); // "%1" stands for the server's address

        QTest::newRow("address and domain refused, each with a reason")
            << freeLoopbackAddress() << QByteArray(R"({"authByIp": {"status": false, "message": "address unknown"},
                              "authByDomain": {"status": false, "message": "domain user unknown"}})")
            << false << QStringList{"Connected|server: %1", "Warning|address unknown", "Warning|domain user unknown"};
        // The address request is left unanswered, so the list holds no refusal. The delays of 400
        // and 450 ms put the second balloon right behind the first, and both must still appear.
        QTest::newRow("two notices 50 ms apart")
            << freeLoopbackAddress() << QByteArray(R"({"authByIp": {"ignore": true},
                              "balloons": [{"after": "connect", "delayMs": 400, "title": "First", "msg": "one"},
                                           {"after": "connect", "delayMs": 450, "title": "Second", "msg": "two"}]})")
            << false << QStringList{"Connected|server: %1", "First|one", "Second|two"};
        // One refused login yields five notices: the gateway's reason comes third, between the
        // client's own two, and the disconnection comes last.
        QTest::newRow("refused password with a reason")
            << freeLoopbackAddress() << QByteArray(R"({"authByLogin": {"status": false, "message": "password expired"}})")
            << true
            << QStringList{"Connected|server: %1", "Error|wrong password", "Warning|password expired",
                           "Warning|All auth has failed", "Disconnected|server: %1"};
        // The domain refusal carries no message and adds no notice, so the list ends with the
        // address warning.
        QTest::newRow("notice between the client's own")
            << freeLoopbackAddress() << QByteArray(R"({"authByIp": {"status": false, "message": "address unknown"},
                              "authByDomain": {"status": false},
                              "balloons": [{"after": "connect", "delayMs": 0, "title": "Gateway", "msg": "maintenance at 18:00"}]})")
            << false << QStringList{"Connected|server: %1", "Gateway|maintenance at 18:00", "Warning|address unknown"};
    }

    void noticesInOrder()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, scenario);
        QFETCH(bool, loginOnly);
        QFETCH(QStringList, shown);
        Session session(address);
        QVERIFY(session.startGateway(scenario));
        session.config.noAuto = loginOnly;
        session.config.noDomain = loginOnly;
        // Taken before the client starts; a later count could already include this row's Connected
        // notice and shift the comparison.
        const int before = panel.notifications().size();
        session.startClient();
        // With both automatic logins switched off the exchange stops at the dialog, so the test
        // has to submit the password itself.
        if (loginOnly) {
            QTRY_VERIFY(session.loginDialogVisible());
            session.pressLoginOk(QStringLiteral("demo"), QStringLiteral("wrong"));
        }
        QStringList expected;
        for (const QString &text : shown)
            expected << text.arg(session.address);
        // Waits for the exact number first, so the comparison after it sees the full list and
        // reports the text that differs.
        QTRY_COMPARE_WITH_TIMEOUT(panel.notificationTexts(before).size(), expected.size(), 20000);
        QCOMPARE(panel.notificationTexts(before), expected);
        // Nothing further comes late.
        QTest::qWait(1500);
        QCOMPARE(panel.notificationTexts(before), expected);
    }
};

QTEST_MAIN(TestNotices)
#include "tst_notices.moc"
