/*
 * Drives a client session through its tray commands, settings dialog, quit path and "Remember me"
 * switch, and checks the outcome in the gateway's record of frames and events, the log, the
 * balloons and the settings file. A test builds its Session on a loopback address, starts a
 * gateway if it needs one with a JSON scenario keyed by request type, adjusts the config, and only
 * then starts the client. Slots are called directly, while effects that cross the socket or the
 * event loop are awaited with QTRY macros, nextFrame or nextEvent. The settings file outlives a
 * Session, so it is removed before each test.
 */
#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "session.h"

namespace {

// Compared as text with the whole frame, so the space after the colon counts.
const QString Logout = QStringLiteral(R"({"type": "logout"})");
// The row that uses it only needs a saved password that is not empty.
const QString Digest = QStringLiteral("0cc175b9c0f1b6a831c399e269772661");

// A missing, unreadable or malformed file gives an empty object. A check that a key is absent
// therefore proves something only next to one that finds another key present.
QJsonObject savedSettings()
{
    QFile file(settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Edits the settings dialog's fields as the user would and presses Apply.
void applySettings(Session &session, const QVariantMap &fields)
{
    // QVariantMap iterates in key order, not in the order the caller wrote the fields.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        QObject *item = session.sceneItem("Ostrel settings", it.key());
        // A failed QVERIFY2 returns from this helper only. The test is marked as failed, but the
        // caller carries on with its next line.
        QVERIFY2(item, qPrintable(it.key()));
        // Only booleans go to "checked". Numbers must be passed as strings, such as "0", because
        // they land in a text field.
        item->setProperty(it.value().type() == QVariant::Bool ? "checked" : "text", it.value());
    }
    // The dialog's window exists once its scene has been reached.
    QQuickView *view = Session::window("Ostrel settings");
    QVERIFY(view);
    // Invoked by name, so a root item without this method makes invokeMethod return false and
    // fails the check. Callers read the config right after this returns.
    QVERIFY(QMetaObject::invokeMethod(view->rootObject(), "applyButtonPressed"));
}

} // namespace

class TestSessionCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Must be set before a Session starts its client. The waits of 300 and 3 * 300 ms in the
        // tests below have to stay in step with it.
        qputenv("OSTREL_TEST_INTERVAL_MS", "300");
        QFile::remove(settingsFilePath());
    }

    void connectWhileDisconnectedConnects()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true}})"));
        session.startClient();
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        session.ostrel->logout();
        // Waits until the gateway itself has seen the connection end, so that Connect acts on a
        // client that is really disconnected.
        QVERIFY(!session.gateway.nextEvent("disconnected").isEmpty());
        session.ostrel->onTrayConnect();
        QVERIFY(!session.gateway.nextEvent("accepted").isEmpty());
        QVERIFY(!session.gateway.nextFrame("getUpdates").isEmpty());
        QVERIFY(session.logSince(QtDebugMsg).contains("Tray button \"Connect\" has been pressed"));
    }

    // A peer that accepts TCP and never answers the handshake: Connect gives up on it and tries again.
    void connectAbortsAPendingAttempt()
    {
        Session session(freeLoopbackAddress());
        QTcpServer silent;
        // 4888 is the port the client dials, as the log line checked below shows. No gateway is
        // started here, so this server takes its place.
        QVERIFY(silent.listen(QHostAddress(session.address), 4888));
        session.startClient();
        QTRY_VERIFY(silent.hasPendingConnections());
        // Takes the first connection out of the queue. Otherwise hasPendingConnections() would
        // still be true below without a second attempt.
        QTcpSocket *first = silent.nextPendingConnection();
        // An accepted TCP connection alone does not count as connected; the handshake has to
        // finish first.
        QCOMPARE(session.ostrel->state(), Disconnected);

        session.ostrel->onTrayConnect();
        QTRY_VERIFY(silent.hasPendingConnections());
        QTRY_COMPARE(first->state(), QAbstractSocket::UnconnectedState);
        // One attempt comes from starting the client and one from Connect.
        QCOMPARE(session.logSince(QtDebugMsg).filter("Trying connect to " + session.address + ":4888").size(), 2);
    }

    void loginWhileConnectedStartsOverFromIp()
    {
        Session session(freeLoopbackAddress());
        // "ignore" leaves the request unanswered, which holds the client in Connected instead of
        // letting it log in.
        QVERIFY(session.startGateway(R"({"authByIp": {"ignore": true}})"));
        session.startClient();
        QVERIFY(!session.gateway.nextFrame("authByIp").isEmpty());
        QCOMPARE(session.ostrel->state(), Connected);
        // The same slot serves every state: it connects when Disconnected, restarts the login when
        // Connected and logs out when logged in.
        session.ostrel->onTrayConnect();
        QCOMPARE(session.gateway.nextFrame("authByIp").value("frame").toString(), QString(R"({"type": "authByIp"})"));
    }

    void disconnectWhileLoggedInLogsOut()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true}})"));
        session.startClient();
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);
        session.ostrel->onTrayConnect();
        QCOMPARE(session.gateway.nextFrame("logout").value("frame").toString(), Logout);
        // Compared without a retry: once the gateway has reported the logout frame, the client
        // must already have left the logged-in state.
        QCOMPARE(session.ostrel->state(), Disconnected);
        QTRY_VERIFY(session.balloons.contains("Disconnected|server: " + session.address));
    }

    void statusAndSettingsOpenTheirDialogs()
    {
        Session session(freeLoopbackAddress());
        // No gateway runs here, and -1 keeps the client from scheduling reconnections. It differs
        // from 0, which means no limit.
        session.config.maxReconnects = -1;
        session.startClient();
        session.ostrel->onTrayStatistic();
        QVERIFY(Session::window("Ostrel statistics")->isVisible());
        session.ostrel->onTraySettings();
        QVERIFY(Session::window("Ostrel settings")->isVisible());
        QCOMPARE(session.sceneItem("Ostrel settings", "connectField")->property("text").toString(), session.address);
        // The label is awaited, since it need not be up to date at the moment the dialog opens.
        QTRY_COMPARE(session.sceneItem("Ostrel statistics", "connectLabel")->property("text").toString(), QString("Disconnected"));
    }

    void applyingSettingsSavesThem()
    {
        Session session(freeLoopbackAddress());
        QVERIFY(session.startGateway(R"({"authByIp": {"status": true}})"));
        // A level the dialog cannot show, so the test can see Apply replace it although the log
        // switch is not touched.
        session.config.logs = "INFO";
        session.startClient();
        QTRY_COMPARE(session.ostrel->state(), LoggedByIp);

        // The switches are the inverse of the config flags: blockSwitch off gives noClose true,
        // and authByDomainSwitch off gives noDomain true. The empty reconnects field becomes 0,
        // and noAuto stays false because its switch is left alone.
        applySettings(session, {{"blockSwitch", false}, {"authByDomainSwitch", false}, {"reconnectsField", ""}});
        QCOMPARE(session.config.logs, QString("NONE")); // the switch only knows DEBUG and NONE
        QVERIFY(session.config.noClose && session.config.noDomain && !session.config.noAuto);
        QCOMPARE(session.config.maxReconnects, 0);
        const QJsonObject saved = savedSettings();
        QCOMPARE(saved.value("noClose").toString(), QString("1"));
        QCOMPARE(saved.value("noDomain").toString(), QString("1"));
        // Flags are saved as the string "1" but this value as a number. The default of -1 keeps a
        // missing key or a string from passing as 0.
        QCOMPARE(saved.value("maxReconnects").toInt(-1), 0);
        QCOMPARE(saved.value("address").toString(), session.address);
        QCOMPARE(session.ostrel->state(), LoggedByIp);
        // Gives an unwanted reconnection time to show up before the connections are counted.
        QTest::qWait(300);
        int connections = 0;
        for (const QJsonObject &line : session.gateway.lines())
            connections += line.value("event") == "accepted";
        QCOMPARE(connections, 1); // an unchanged address leaves the connection alone
        QVERIFY(session.gateway.frames().filter("logout").isEmpty());
    }

    void applyingLogsEveryChoice()
    {
        Session session(freeLoopbackAddress());
        session.config.logs = "DEBUG";
        session.config.maxReconnects = -1;
        session.startClient();
        // "0" has to come out as "infinite" in the log and the switched-off IP login as
        // "disabled". The fields not set here must be logged too.
        applySettings(session, {{"reconnectsField", "0"}, {"authByIpSwitch", false}});
        const QStringList debug = session.logSince(QtDebugMsg);
        // The plain literals are wrapped in QString because the elements of a braced list in a
        // range-for must all have one type.
        for (const QString &line : {"Address set to: " + session.address, QString("Close on block: enabled"),
                                    QString("Save logs: enabled"), QString("Use auth by IP address: disabled"),
                                    QString("Use auth by Domain name: enabled"), QString("Use auth by login/pass: enabled"),
                                    QString("Max number of reconnections set to infinite")})
            QVERIFY2(debug.contains(line), qPrintable(line));
        QVERIFY(session.logSince(QtInfoMsg).contains("Settings has been saved to " + clientFolder()));
    }

    void changedAddressReconnectsThere()
    {
        Session first(freeLoopbackAddress());
        QVERIFY(first.startGateway(R"({"authByIp": {"status": true}})"));
        const QString secondAddress = freeLoopbackAddress();
        GatewayProcess second;
        // start() has to return an empty string; any other text appears in the failure message.
        QCOMPARE(second.start(secondAddress, R"({"authByIp": {"status": true}})"), QString());
        first.startClient();
        QTRY_COMPARE(first.ostrel->state(), LoggedByIp);

        applySettings(first, {{"connectField", secondAddress}});
        QCOMPARE(first.gateway.nextFrame("logout").value("frame").toString(), Logout);
        // The balloon must name the server being left, although the new address has already been
        // applied.
        QTRY_VERIFY(first.balloons.contains("Disconnected|server: " + first.address));
        // This warning is an expected part of changing the address while logged in, not a sign
        // that the reconnection failed.
        QVERIFY(first.logSince(QtWarningMsg).contains("Disconnected from server, so can't make login"));
        QVERIFY(!second.nextFrame("getUpdates").isEmpty());
        QVERIFY(!second.nextFrame("authByIp").isEmpty());
        QTRY_COMPARE(first.ostrel->state(), LoggedByIp);
        QCOMPARE(savedSettings().value("address").toString(), secondAddress);
    }

    // Closing ends the event loop; these run last. Once closing has begun, neither a retry that
    // falls due (saving may run an event loop) nor a message that still reaches the handler acts.
    void quitByState_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("maxReconnects");
        QTest::addColumn<int>("state");
        // The number of "Closing connection" lines expected in the log: two when logged in, one
        // when only connected, none without a connection.
        QTest::addColumn<int>("closings");
        QTest::newRow("logged in") << QByteArray(R"({"authByIp": {"status": true}})") << -1 << int(LoggedByIp) << 2;
        QTest::newRow("connected") << QByteArray(R"({"authByIp": {"ignore": true}})") << -1 << int(Connected) << 1;
        // An empty scenario starts no gateway, so the last two rows both stay Disconnected. They
        // differ in maxReconnects: with -1 nothing is pending, with 0 a retry is waiting when Quit
        // arrives.
        QTest::newRow("disconnected") << QByteArray() << -1 << int(Disconnected) << 0;
        QTest::newRow("reconnection scheduled") << QByteArray() << 0 << int(Disconnected) << 0;
    }

    void quitByState()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(int, maxReconnects);
        QFETCH(int, state);
        QFETCH(int, closings);
        Session session(freeLoopbackAddress());
        session.config.maxReconnects = maxReconnects;
        if (!scenario.isEmpty())
            QVERIFY(session.startGateway(scenario));
        session.startClient();
        QTRY_COMPARE(int(session.ostrel->state()), state);
        // Makes sure the login request is already on its way when Quit is pressed.
        if (state == Connected)
            QVERIFY(!session.gateway.nextFrame("authByIp").isEmpty());
        // Quit must arrive while a retry is pending, so the test first waits for the log to
        // announce it.
        if (maxReconnects >= 0)
            QVERIFY(session.waitForLog("Make 1 attempt to reconnect"));
        // Baseline for the check at the end: a retry that still fired after Quit would raise this
        // count by one.
        const int attempts = session.logSince(QtDebugMsg).filter("Trying connect to").size();

        session.ostrel->onTrayQuit();
        const QStringList info = session.logSince(QtInfoMsg);
        // filter() counts lines holding the text anywhere, while contains() on the list needs a
        // whole line to match.
        QCOMPARE(info.filter("Closing connection").size(), closings);
        QCOMPARE(info.contains("Trying to logout from Brontal"), state == LoggedByIp);
        QVERIFY(info.contains("Saving settings"));
        QVERIFY(info.contains("Settings has been saved to " + clientFolder()));
        QCOMPARE(session.logSince(QtDebugMsg).last(), QString("Close application"));
        if (state == LoggedByIp)
            QCOMPARE(session.gateway.nextFrame("logout").value("frame").toString(), Logout);
        QCOMPARE(session.ostrel->state(), Disconnected);

        // Hands a successful login reply straight to the handler, as if it had been in transit
        // when closing began. If it were acted on, the state would become LoggedByIp.
        session.ostrel->onIncomingMessage(QString(R"({"type": "authByIp", "status": true, "ip": "%1"})").arg(session.address));
        // Three reconnect intervals, 900 ms, so a retry left running would have fallen due.
        QTest::qWait(3 * 300);
        QCOMPARE(session.ostrel->state(), Disconnected);
        QCOMPARE(session.logSince(QtDebugMsg).filter("Trying connect to").size(), attempts);
        // Also shows that neither the late message nor the wait added a debug line.
        QCOMPARE(session.logSince(QtDebugMsg).last(), QString("Close application"));
    }

    void rememberSwitchIsReadAtClose()
    {
        Session session(freeLoopbackAddress());
        session.config.maxReconnects = -1;
        session.config.savedLogin = "ivanov";
        session.startClient();
        // Only the switch changes and the login dialog is never confirmed, so the value can reach
        // the file only by being read at close.
        session.sceneItem("Ostrel login", "rememberSwitch")->setProperty("checked", false);
        session.ostrel->closeApplication();
        QCOMPARE(savedSettings().value("noSave").toString(), QString("1"));
        // The noSave check before it proves the file was written, so the missing "auth" is not
        // just a missing file.
        QVERIFY(!savedSettings().contains("auth"));
    }

    // A login remembered without its password (the store lost it, or cannot be read now) shows
    // "Remember me" off: it was not remembered.
    void rememberSwitchSaysWhetherThePasswordIsKept_data()
    {
        QTest::addColumn<bool>("noSave");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("checked");
        // With neither a login nor noSave the switch starts on. A saved login needs its digest as
        // well, and noSave turns the switch off.
        QTest::newRow("nothing saved yet") << false << "" << "" << true;
        QTest::newRow("login and password kept") << false << "ivanov" << Digest << true;
        QTest::newRow("login kept, password lost") << false << "ivanov" << "" << false;
        QTest::newRow("not to be remembered") << true << "" << "" << false;
    }

    void rememberSwitchSaysWhetherThePasswordIsKept()
    {
        QFETCH(bool, noSave);
        QFETCH(QString, login);
        QFETCH(QString, digest);
        QFETCH(bool, checked);
        Session session(freeLoopbackAddress());
        session.config.maxReconnects = -1;
        session.config.noSave = noSave;
        session.config.savedLogin = login;
        session.config.savedPassword = digest;
        session.startClient();
        QCOMPARE(session.sceneItem("Ostrel login", "rememberSwitch")->property("checked").toBool(), checked);
    }

    // The secret service refuses to keep the digest: the user hears it once, at once, and the
    // switch is off now and at the next start; the digest is written nowhere else.
    void rememberThatCannotBeKept_data()
    {
        // True uses the system's credential store, false the in-memory store set to fail with a
        // message.
        QTest::addColumn<bool>("secretService");
        QTest::newRow("secret service without a keyring") << true;
        QTest::newRow("locked keyring") << false;
    }

    void rememberThatCannotBeKept()
    {
        QFETCH(bool, secretService);
        QFile::remove(settingsFilePath());
        // The login dialog is given "secret", so this lower-case hex MD5 is the text searched for
        // in the log and on disk.
        const QString digest = QCryptographicHash::hash("secret", QCryptographicHash::Md5).toHex();
        {
            // The inner block ends this session before the files are searched and the next session
            // starts.
            Session session(freeLoopbackAddress());
            QVERIFY(session.startGateway(R"({"authByLogin": {"status": true}})"));
            // With both flags set the client goes to the login dialog, which the test needs for
            // typing the password.
            session.config.noAuto = true;
            session.config.noDomain = true;
            session.memoryStore.failure = "The keyring is locked";
            if (secretService)
                session.credentials = &CredentialStore::system();
            session.startClient();
            QTRY_VERIFY(session.loginDialogVisible());
            QVERIFY(session.sceneItem("Ostrel login", "rememberSwitch")->property("checked").toBool());
            session.pressLoginOk("ivanov", "secret");
            QTRY_COMPARE(session.ostrel->state(), LoggedByLogin);
            const QString notice = "Warning|The password could not be remembered: the system's keyring is not available "
                                   "or is locked. \"Remember me\" has been switched off.";
            QTRY_VERIFY_WITH_TIMEOUT(session.balloons.contains(notice), 10000);
            // A repeated notice would arrive in this time and make the count 2.
            QTest::qWait(200);
            QCOMPARE(session.balloons.count(notice), 1);
            QVERIFY(!session.sceneItem("Ostrel login", "rememberSwitch")->property("checked").toBool());
            // The text ends at the colon because the reason after it depends on the store.
            QVERIFY(session.waitForLog("The password is not remembered, the credential store refused it: "));
            session.ostrel->closeApplication();
            QVERIFY2(!session.logText().contains(digest), "the digest never reaches the log");
        }
        QCOMPARE(savedSettings().value("noSave").toString(), QString("1"));
        const QStringList folders{QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                                  QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                                  QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)};
        // Searches the user's config, data and cache folders with their subfolders and hidden
        // files. Files that cannot be opened are skipped.
        for (const QString &folder : folders) {
            QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                QVERIFY2(!file.open(QIODevice::ReadOnly) || !file.readAll().contains(digest.toLatin1()), qPrintable(file.fileName()));
            }
        }

        Session next(freeLoopbackAddress());
        MemoryCredentialStore store;
        // Loads what the first session saved. The address and reconnect limit are set afterwards
        // because this session listens on its own address and has no gateway.
        loadConfig(next.config, store);
        next.config.address = next.address;
        next.config.maxReconnects = -1;
        next.startClient();
        QVERIFY(!next.sceneItem("Ostrel login", "rememberSwitch")->property("checked").toBool());
    }
};

QTEST_MAIN(TestSessionCommands)
#include "tst_session_commands.moc"
