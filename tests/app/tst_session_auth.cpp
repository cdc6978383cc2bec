/*
 * Drives the client against a scripted gateway and checks the login sequence: by address, by
 * domain, then through the login dialog. Each test makes its own Session, starts the gateway with
 * a JSON scenario, changes the configuration if needed, and only then starts the client. The
 * checks follow the frames the gateway receives, the client's state, its balloons and its log.
 * They cover refusals, switched-off methods, password hashing, a second connection by the same
 * user, and logout.
 */
#include <QApplication>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>
#include <pwd.h>
#include <unistd.h>

#include "session.h"

namespace {

// Frames are compared as text, so spacing and key order count: the address request has a space
// after its colon, the update check has none.
const QString UpdateCheck = QStringLiteral(R"({"platform":"LINUX","type":"getUpdates","version":"4.9.1.0"})");
const QString AuthByIp = QStringLiteral(R"({"type": "authByIp"})");
const QString DemoDigest = QStringLiteral("fe01ce2a7fbac8fafaed7c982a04e229"); // MD5 of "demo"

// The domain request as it must look on the wire: HOST\user with the backslash escaped.
QString authByDomainFrame()
{
    // Only the first label of the host name is used, in capitals: ws01.lan gives WS01.
    const QString host = QHostInfo::localHostName().section('.', 0, 0).toUpper();
    const QString user = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
    // In a raw string the two backslashes are two characters, which JSON reads as one escaped
    // backslash.
    return QStringLiteral(R"({"type":"authByDomain","login":"%1\\%2"})").arg(host, user);
}

// Without a digest: the frame's beginning, up to the digest.
QString authByLoginFrame(const QString &login, const QString &digest)
{
    const QString frame = QStringLiteral(R"({"type": "authByLogin", "login": "%1", "pwd": "%2"})").arg(login, digest);
    // The last quote closes the digest. With an empty digest the frame is cut just before it and
    // ends with the quote that opens the value, ready for startsWith().
    return digest.isEmpty() ? frame.left(frame.lastIndexOf('"')) : frame;
}

// The gateway's answers by request type: address and domain are refused, and a login passes only
// with demo as both name and password.
const QByteArray RefuseAllButDemo = R"({
    "authByIp": {"status": false, "message": "address unknown"},
    "authByDomain": {"status": false},
    "authByLogin": {"login": "demo", "password": "demo", "status": true}
})";

} // namespace

class TestSessionAuth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Set before any test makes its Session, and shared by all of them.
    void initTestCase() { qputenv("OSTREL_TEST_INTERVAL_MS", "300"); }

    // Each refusal leads to the next method: address, domain, then the dialog. The login typed
    // there is accepted and ends the chain.
    void chainFromIpToLogin()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(RefuseAllButDemo));
        session.startClient();
        QCOMPARE(session.nextFrame(), UpdateCheck);
        QCOMPARE(session.nextFrame(), AuthByIp);
        QCOMPARE(session.nextFrame(), authByDomainFrame());
        QTRY_VERIFY(session.loginDialogVisible());
        // Retried until it shows up, since balloons are queued and may come later than the dialog.
        QTRY_VERIFY(session.balloons.contains("Warning|address unknown"));

        // The password is typed as plain text; both the frame and the saved configuration must
        // hold its digest instead.
        session.pressLoginOk("demo", "demo");
        QCOMPARE(session.nextFrame(), authByLoginFrame("demo", DemoDigest));
        QTRY_COMPARE(session.ostrel->state(), LoggedByLogin);
        QVERIFY(session.waitForLog("Success auth by login/pass: "));
        QTRY_VERIFY(!session.loginDialogVisible());
        QCOMPARE(session.config.savedLogin, QString("demo"));
        QCOMPARE(session.config.savedPassword, DemoDigest);

        QVERIFY2(!session.logText().contains(DemoDigest), "the digest is never logged");
        // The log says only whether the password field held typed text or a saved digest;
        // savedDigestIsSentUnchanged checks the other wording.
        QVERIFY(session.logText().contains("Password:  (not hashed)"));
    }

    // With address and domain off, the dialog follows the update check directly. A refused login
    // is final: the connection closes, the dialog stays hidden and no new connection is made.
    void wrongPasswordEndsTheSession()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(RefuseAllButDemo));
        session.config.noAuto = true;
        session.config.noDomain = true;
        session.startClient();
        QCOMPARE(session.nextFrame(), UpdateCheck);
        QTRY_VERIFY(session.loginDialogVisible());
        session.pressLoginOk("demo", "wrong");
        // Compares only the part before the digest, so the digest of "wrong" need not be written
        // here.
        QVERIFY(session.nextFrame().startsWith(authByLoginFrame("demo", QString())));
        QVERIFY(!session.gateway.nextEvent("disconnected").isEmpty());
        QTRY_COMPARE(session.ostrel->state(), Disconnected);
        // Balloons wait their turn, one a second.
        QTRY_VERIFY(session.balloons.contains("Error|wrong password"));
        QTRY_VERIFY(session.balloons.contains("Warning|All auth has failed"));
        QVERIFY(!session.loginDialogVisible());
        // No event is the wanted result, so a passing run waits the full 1.5 seconds.
        QVERIFY2(session.gateway.nextEvent("accepted", 1500).isEmpty(), "a refused login is not retried");
    }

    // Which requests go out before the user is asked, for each combination of switched-off methods.
    void switchedOffMethods_data()
    {
        QTest::addColumn<bool>("noAuto");
        QTest::addColumn<bool>("noDomain");
        QTest::addColumn<bool>("noManual");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<bool>("dialogShown");

        QTest::newRow("all on") << false << false << false << QStringList{AuthByIp, authByDomainFrame()} << true;
        QTest::newRow("noAuto") << true << false << false << QStringList{authByDomainFrame()} << true;
        QTest::newRow("noDomain") << false << true << false << QStringList{AuthByIp} << true;
        QTest::newRow("noAuto noDomain") << true << true << false << QStringList{} << true;
        // noManual does not keep the dialog from opening; it takes effect when OK is pressed, as
        // noManualClosesOnOk checks.
        QTest::newRow("all off") << true << true << true << QStringList{} << true;
    }

    void switchedOffMethods()
    {
        QFETCH(bool, noAuto);
        QFETCH(bool, noDomain);
        QFETCH(bool, noManual);
        QFETCH(QStringList, frames);
        QFETCH(bool, dialogShown);
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": false}, "authByDomain": {"status": false}})"));
        session.config.noAuto = noAuto;
        session.config.noDomain = noDomain;
        session.config.noManual = noManual;
        session.startClient();
        QCOMPARE(session.nextFrame(), UpdateCheck);
        // Frames are taken in the order they were sent, so a request that is missing, extra or out
        // of place fails here or at the last check below.
        for (const QString &frame : frames)
            QCOMPARE(session.nextFrame(), frame);
        QTRY_COMPARE(session.loginDialogVisible(), dialogShown);
        // An empty string means that no further frame came within 300 ms: the client now waits for
        // the user.
        QCOMPARE(session.nextFrame(300), QString());
    }

    // The dialog opens even with noManual set, but OK ends the session: the connection closes and
    // the typed login is not sent.
    void noManualClosesOnOk()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": false}, "authByDomain": {"status": false}})"));
        session.config.noManual = true;
        session.startClient();
        QTRY_VERIFY(session.loginDialogVisible());
        session.pressLoginOk("someone", "secret");
        QVERIFY(!session.gateway.nextEvent("disconnected").isEmpty());
        QVERIFY(session.waitForLog("Authorization by login/password has been disabled by settings"));
        QTRY_VERIFY(session.balloons.contains("Warning|All auth has failed"));
        // Searches all the frames the gateway has recorded, not just the next one.
        QVERIFY(!session.gateway.frames().join('\n').contains("authByLogin"));
    }

    // A saved password is already a digest. Hashing it again would send a digest of the digest,
    // which could not match the one expected here.
    void savedDigestIsSentUnchanged()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": false}, "authByDomain": {"status": false},
                                         "authByLogin": {"status": false}})"));
        session.config.noAuto = true;
        session.config.noDomain = true;
        session.config.savedLogin = "ivanov";
        session.config.savedPassword = DemoDigest;
        session.startClient();
        // True as soon as the client has started, before the dialog has been used.
        QVERIFY(session.config.passwordHashed);
        QTRY_VERIFY(session.loginDialogVisible());
        session.pressLoginOk();
        // Asks for the frame by type, so the update check before it need not be read first.
        QCOMPARE(session.gateway.nextFrame("authByLogin").value("frame").toString(), authByLoginFrame("ivanov", DemoDigest));
        QVERIFY(session.logText().contains("Password:  (hashed)"));
    }

    // The counterpart of the saved digest: typed text is hashed once, and the same digest is sent
    // and saved. A second hashing on either path would make one of the two comparisons fail.
    void typedPasswordIsHashedOnce()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": false}, "authByDomain": {"status": false},
                                         "authByLogin": {"status": false}})"));
        session.config.noAuto = true;
        session.config.noDomain = true;
        session.startClient();
        QTRY_VERIFY(session.loginDialogVisible());
        session.pressLoginOk("ivanov", "demo");
        QCOMPARE(session.gateway.nextFrame("authByLogin").value("frame").toString(), authByLoginFrame("ivanov", DemoDigest));
        QCOMPARE(session.config.savedPassword, DemoDigest);
    }

    void secondConnectionEndsTheSession_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("reason");
        // "ocupied" is the exact value the client looks for. Correcting the spelling would turn
        // this into an ordinary refusal.
        QTest::newRow("by ip") << QByteArray(R"({"authByIp": {"status": false, "info": "ocupied"}})")
                               << "\tAuth by IP denied. Reason: second connection from user";
        QTest::newRow("by domain") << QByteArray(R"({"authByIp": {"status": false}, "authByDomain": {"status": false, "info": "ocupied"}})")
                                   << "\tAuth by Domain denied. Reason: second connection from user";
    }

    // Either automatic method can report a second connection. Unlike a plain refusal it does not
    // lead to the next method: the user gets a warning box, the connection closes and the client
    // stays disconnected.
    void secondConnectionEndsTheSession()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, reason);
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(scenario));
        // Made before the client starts, so that it is already there when the modal box opens.
        ModalBoxCloser closer;
        session.startClient();
        QVERIFY(!session.gateway.nextEvent("disconnected", 10000).isEmpty());
        QCOMPARE(closer.text(), QString("Warning|Connect from this user is already exists"));
        QVERIFY(session.logSince(QtDebugMsg).contains(reason));
        QTRY_COMPARE(session.ostrel->state(), Disconnected);
        QVERIFY2(session.gateway.nextEvent("accepted", 1500).isEmpty(), "no reconnection after a second connection");
    }

    // The box of a refused second connection, left open while the gateway repeats the refusal and
    // the client connects again and is let in: one box only, and dismissing it ends nothing.
    // A timer plays the user, so that the test runs the same whether or not the box blocks.
    void secondConnectionBoxActsOnItsConnectionOnly()
    {
        Session session(freeLoopbackAddress());
        const QString refusal = QStringLiteral(R"({"type":"authByIp","status":false,"info":"ocupied"})");
        // The first address request is refused as a second connection, the later ones accepted.
        const QJsonObject onceRefused{{"type", "authByIp"}, {"times", 1}, {"writes", QJsonArray{refusal}}};
        QVERIFY(session.startGateway(QJsonDocument(QJsonObject{{"onFrame", QJsonArray{onceRefused}},
                                                               {"authByIp", QJsonObject{{"status", true}}}}).toJson()));
        // Counts visible message boxes: the cast gives null for any other widget, so each widget
        // adds 0 or 1.
        const auto openBoxes = [] {
            int open = 0;
            for (QWidget *widget : QApplication::topLevelWidgets())
                open += widget->isVisible() && qobject_cast<QMessageBox *>(widget);
            return open;
        };
        // The steps of the played user, in the order they are taken. Each timer tick handles one
        // step, so the next begins on a later tick, even if that tick is delivered while a box is
        // open.
        enum { WaitForBox, RepeatRefusal, LoseConnection, WaitForLogin, Dismiss, Done } phase = WaitForBox;
        int mostBoxes = 0;
        int ticks = 0;
        QTimer user;
        connect(&user, &QTimer::timeout, [&] {
            // Sampled on every tick, so a second box open at any tick shows in the final
            // comparison even if it is closed later.
            mostBoxes = qMax(mostBoxes, openBoxes());
            ++ticks;
            switch (phase) {
            case WaitForBox:
                if (openBoxes() > 0)
                    phase = RepeatRefusal;
                break;
            case RepeatRefusal:
                // The phase moves on before anything is sent, so the refusals are repeated once
                // and not on every tick.
                phase = LoseConnection;
                ticks = 0;
                // From a timer of its own: a box that blocks must not hold up this one.
                QTimer::singleShot(0, [&] {
                    // Three repeats and the first refusal make the four log entries counted at the
                    // end.
                    for (int i = 0; i < 3; ++i)
                        session.gateway.command({{"send", refusal}});
                });
                break;
            case LoseConnection:
                // Ten ticks of 50 ms give the repeated refusals about half a second to arrive
                // before the connection is lost.
                if (ticks < 10)
                    break;
                // Set before the call below, so that a tick handled during it could not fail the
                // connection twice.
                phase = WaitForLogin;
                OstrelTestAccess::socketClient(*session.ostrel).failConnection(QStringLiteral("the network went away"));
                break;
            case WaitForLogin:
                // Reached when the client has connected again and its new address request has been
                // accepted, with the first box not yet dismissed by the test.
                if (session.ostrel->state() == LoggedByIp)
                    phase = Dismiss;
                break;
            case Dismiss:
                // Accepts one box per tick until none is left. Surplus boxes are closed too, so
                // they fail the count below instead of stalling the test.
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    box->accept();
                else
                    phase = Done;
                break;
            case Done:
                break;
            }
        });
        user.start(50);
        session.startClient();
        QTRY_COMPARE_WITH_TIMEOUT(int(phase), int(Done), 20000);
        // Leaves a second for any late effect of dismissing the box; the new login must survive
        // it.
        QTest::qWait(1000);
        QCOMPARE(session.ostrel->state(), LoggedByIp);
        QCOMPARE(mostBoxes, 1);
        QTRY_COMPARE(session.logSince(QtDebugMsg).filter("Auth by IP denied. Reason: second connection from user").size(), 4);
    }

    // The value is matched with its case: "Ocupied" counts as a plain refusal, so the chain goes
    // on to the domain request and the session does not end.
    void caseDifferentOcupiedIsARefusal()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": false, "info": "Ocupied"}})"));
        session.startClient();
        QCOMPARE(session.gateway.nextFrame("authByDomain").value("type").toString(), QString("authByDomain"));
    }

    void logoutStopsStatistics()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true}})"));
        session.startClient();
        QCOMPARE(session.gateway.nextFrame("authByIp").value("frame").toString(), AuthByIp);
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        // Shows that statistics are being sent before the logout; without it the silence checked
        // below would prove nothing.
        QCOMPARE(session.nextFrame(2000), QString(R"({"type":"stat"})"));
        session.ostrel->onTrayConnect(); // "Disconnect" while logged in
        QCOMPARE(session.gateway.nextFrame("logout").value("frame").toString(), QString(R"({"type": "logout"})"));
        QVERIFY(!session.gateway.nextEvent("disconnected").isEmpty());
        QCOMPARE(session.ostrel->state(), Disconnected);
        // After the logout there must be neither another statistics frame nor a new connection.
        QCOMPARE(session.nextFrame(1000), QString());
        QVERIFY(session.gateway.nextEvent("accepted", 1000).isEmpty());
    }

    // Switching off "remember" in the dialog sets noSave when the login is made, and the logout
    // must then clear both fields, so that the next user finds neither name nor password.
    void logoutWithNoSaveEmptiesTheDialog()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByLogin": {"status": true}})"));
        session.config.noAuto = true;
        session.config.noDomain = true;
        session.startClient();
        QTRY_VERIFY(session.loginDialogVisible());
        // Has to be changed before OK is pressed, since the login that follows takes the setting
        // over.
        session.sceneItem("Ostrel login", "rememberSwitch")->setProperty("checked", false);
        session.pressLoginOk("ivanov", "secret");
        QTRY_COMPARE(session.ostrel->state(), LoggedByLogin);
        QVERIFY(session.config.noSave);
        session.ostrel->logout();
        QCOMPARE(session.sceneItem("Ostrel login", "loginTextField")->property("text").toString(), QString());
        QCOMPARE(session.sceneItem("Ostrel login", "passwordTextField")->property("text").toString(), QString());
    }
};

QTEST_MAIN(TestSessionAuth)
#include "tst_session_auth.moc"
