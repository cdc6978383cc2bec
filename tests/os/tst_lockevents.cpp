#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <signal.h>

#include "config/logger.h"
#include "config/ostrelconfig.h"
#include "fakelogindprocess.h"
#include "os/eventcontroller_linux.h"
#include "privatesystembus.h"

namespace {

// Each of these serves as bus name and interface name, and setScreenSaver() derives the object
// path from it too.
const QString FreedesktopScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString GnomeScreenSaver = QStringLiteral("org.gnome.ScreenSaver");

// A file that can't be opened reads as empty, so init() then gets a mark of 0.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What SIGTERM does now; the test runner has a handler of its own.
void (*terminationHandler())(int)
{
    // With a null new action, sigaction() only reports the current one, so asking does not disturb
    // the handler under test.
    struct sigaction current = {};
    ::sigaction(SIGTERM, nullptr, &current);
    return current.sa_handler;
}

} // namespace

// Counts every lock-related signal that reaches this process on each bus, whoever it is meant for,
// so a test knows when the listener has had its chance to react.
class BusSignalCounter : public QObject
{
    Q_OBJECT

public:
    // These totals are not reset between tests; sendEvents() works from the values it finds on
    // entry.
    int systemSignals = 0;
    int sessionSignals = 0;

public Q_SLOTS:
    void onSystemSignal() { ++systemSignals; }
    void onSessionSignal() { ++sessionSignals; }
};

class TestLockEvents : public QObject
{
    Q_OBJECT

private:
    // Declared before the daemon so that it is destroyed after it: members go in reverse order,
    // and the bus was started in this folder.
    QTemporaryDir busFolder;
    QProcess systemBusDaemon;
    FakeLogind logind;
    // An unconnected placeholder until initTestCase() assigns the real connection.
    QDBusConnection screenSavers = QDBusConnection(QString());
    BusSignalCounter counter;
    OstrelConfig config;
    std::unique_ptr<Logger> logger;
    // Size of the log in bytes when the current test began.
    qint64 logMark = 0;
    int closes = 0;

    // The close callback only counts, so a test can see a second close request that a real client
    // would no longer be there to get.
    std::unique_ptr<LinuxEventController> makeController()
    {
        return std::make_unique<LinuxEventController>(nullptr, QCoreApplication::instance(),
                                                      [this] { ++closes; }, logger.get());
    }

    // Cuts the raw bytes before decoding, because logMark is a byte offset and would be wrong in
    // text with multi-byte characters.
    QString newLog() const { return QString::fromUtf8(readAll(logger->filePath()).mid(logMark)); }

    bool setScreenSaver(const QString &service, bool active)
    {
        // "org.gnome.ScreenSaver" becomes "/org/gnome/ScreenSaver". The copy is needed because
        // replace() changes the string in place.
        const QString path = QLatin1Char('/') + QString(service).replace(QLatin1Char('.'), QLatin1Char('/'));
        return screenSavers.send(QDBusMessage::createSignal(path, service, QStringLiteral("ActiveChanged")) << active);
    }

    // Sends the events in order and waits until this process has received all of them.
    void sendEvents(const QStringList &events)
    {
        int systemExpected = counter.systemSignals;
        int sessionExpected = counter.sessionSignals;
        for (const QString &event : events) {
            // An event is a target and an action: "logind lock" goes to the fake logind, and
            // "org.gnome.ScreenSaver on" sends ActiveChanged with true. For a screensaver, any
            // action but "on" means off.
            const QStringList parts = event.split(QLatin1Char(' '));
            if (parts.first() == QLatin1String("logind")) {
                // A failed check returns from this helper alone, so a caller that must not go on
                // has to ask QTest::currentTestFailed().
                QVERIFY2(logind.tell(parts.at(1)), qPrintable(event));
                ++systemExpected;
            } else {
                QVERIFY2(setScreenSaver(parts.first(), parts.at(1) == QLatin1String("on")), qPrintable(event));
                ++sessionExpected;
            }
        }
        // Each event is expected to add exactly one signal on its bus: "logind lock" followed by
        // one screensaver event raises each total by 1.
        QTRY_COMPARE_WITH_TIMEOUT(counter.systemSignals, systemExpected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(counter.sessionSignals, sessionExpected, 10000);
        // The listener's deliveries were posted with the counter's; let them run.
        QTest::qWait(100);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A private system bus: the listener finds it through DBUS_SYSTEM_BUS_ADDRESS like the real one.
        QVERIFY(!startPrivateSystemBus(systemBusDaemon, busFolder.path()).isEmpty());
        // Qt opens its shared system bus connection on first use and keeps it, so the private bus
        // has to be up before this call.
        QVERIFY(QDBusConnection::systemBus().isConnected());
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        // The screensavers live on a connection of their own, as another program would own them.
        screenSavers = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-screensavers");
        QVERIFY(screenSavers.registerService(FreedesktopScreenSaver));
        QVERIFY(screenSavers.registerService(GnomeScreenSaver));

        QDBusConnection system = QDBusConnection::systemBus();
        const QString session = QStringLiteral("org.freedesktop.login1.Session");
        // Empty service and path match any sender and object, so signals about other sessions are
        // counted too.
        QVERIFY(system.connect("", "", session, "Lock", &counter, SLOT(onSystemSignal())));
        QVERIFY(system.connect("", "", session, "Unlock", &counter, SLOT(onSystemSignal())));
        QVERIFY(system.connect("", "", "org.freedesktop.login1.Manager", "PrepareForShutdown", &counter,
                               SLOT(onSystemSignal())));
        QVERIFY(system.connect("", "", "org.freedesktop.DBus.Properties", "PropertiesChanged", &counter,
                               SLOT(onSystemSignal())));
        for (const QString &service : {FreedesktopScreenSaver, GnomeScreenSaver})
            QVERIFY(QDBusConnection::sessionBus().connect("", "", service, "ActiveChanged", &counter,
                                                          SLOT(onSessionSignal())));

        // The tests look for " - DBG - " lines, which need the debug level.
        config.logs = "DEBUG";
        QVERIFY(QDir().mkpath(clientFolder()));
        QString error;
        logger = std::make_unique<Logger>(config, error);
        QCOMPARE(error, QString());
    }

    void cleanupTestCase()
    {
        systemBusDaemon.kill();
        systemBusDaemon.waitForFinished();
    }

    void init()
    {
        closes = 0;
        // All tests append to one log, so newLog() has to skip what earlier ones wrote.
        logMark = readAll(logger->filePath()).size();
    }

    // Runs after failed rows too, so no fake logind is left over for the next one.
    void cleanup()
    {
        logind.stop();
    }

    void lockEvents_data()
    {
        // expectedCloses is also how often logLine must appear; in rows with 0, logLine names the
        // entry that must be absent.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("expectedCloses");
        QTest::addColumn<QString>("logLine");

        const QString lock = QStringLiteral("Event listener: LOCK EVENT");
        const QString end = QStringLiteral("Event listener: SESSION END");
        QTest::newRow("logind lock") << QStringList{"logind lock"} << 1 << lock;
        QTest::newRow("two logind locks") << QStringList{"logind lock", "logind lock"} << 1 << lock;
        QTest::newRow("logind unlock") << QStringList{"logind unlock"} << 0 << lock;
        QTest::newRow("another session locked") << QStringList{"logind lock-other"} << 0 << lock;
        // Where logind knows the session, a screensaver alone is a screen that blanked from idle.
        QTest::newRow("freedesktop screensaver on, session not locked") << QStringList{FreedesktopScreenSaver + " on"} << 0 << lock;
        QTest::newRow("freedesktop screensaver off") << QStringList{FreedesktopScreenSaver + " off"} << 0 << lock;
        QTest::newRow("GNOME screensaver on, then the session locked")
            << QStringList{GnomeScreenSaver + " on", "logind locked"} << 1 << lock;
        QTest::newRow("GNOME screensaver off then on, then the session locked")
            << QStringList{GnomeScreenSaver + " off", GnomeScreenSaver + " on", "logind locked"} << 1 << lock;
        QTest::newRow("session locked, then the screensaver on")
            << QStringList{"logind locked", FreedesktopScreenSaver + " on"} << 1 << lock;
        QTest::newRow("session locked without a screensaver") << QStringList{"logind locked"} << 1 << lock;
        QTest::newRow("session unlocked") << QStringList{"logind unlocked"} << 0 << lock;
        QTest::newRow("screensaver and logind for one lock")
            << QStringList{FreedesktopScreenSaver + " on", "logind lock", GnomeScreenSaver + " on"} << 1 << lock;
        QTest::newRow("shutdown") << QStringList{"logind shutdown"} << 1 << end;
        QTest::newRow("shutdown cancelled") << QStringList{"logind shutdown-cancel"} << 0 << end;
        // The lock has already closed the client, so the shutdown must not add a second close.
        QTest::newRow("lock then shutdown") << QStringList{"logind lock", "logind shutdown"} << 1 << lock;
    }

    void lockEvents()
    {
        QFETCH(QStringList, events);
        QFETCH(int, expectedCloses);
        QFETCH(QString, logLine);
        // Started before the controller registers, since registration depends on whether logind
        // knows a session for this process.
        QVERIFY(logind.start({}));

        // The process's own buses, as the client uses them.
        auto controller = makeController();
        QVERIFY(controller->registerEventListener());
        sendEvents(events);
        if (QTest::currentTestFailed())
            return;
        // A blank turns into a lock only if the session reports itself locked within this time.
        if (!events.filter(" on").isEmpty())
            QTest::qWait(LinuxEventController::LockConfirmationMs + 500);

        QCOMPARE(closes, expectedCloses);
        QCOMPARE(controller->lockHandled, expectedCloses > 0);
        const QString log = newLog();
        QCOMPARE(log.count(" - DBG - " + logLine + "\n"), expectedCloses);
        QVERIFY(!log.contains(" - WRN - "));
    }

    void registration_data()
    {
        QTest::addColumn<bool>("sessionBus");
        QTest::addColumn<bool>("systemBus");
        QTest::addColumn<QStringList>("logindArguments");
        QTest::addColumn<bool>("registered");

        // Marks a row where the fake logind is not started at all; an empty list starts it without
        // arguments.
        const QStringList none{"-"};
        QTest::newRow("both buses") << true << true << QStringList() << true;
        // The fake logind still runs and sends its lock here, but the controller is given no
        // system bus, so the one close must come from the screensaver.
        QTest::newRow("session bus only") << true << false << QStringList() << true;
        QTest::newRow("system bus only") << false << true << QStringList() << true;
        QTest::newRow("system bus, no session for this process") << false << true << QStringList{"--no-session"} << false;
        // Without a logind session, the screensaver is all there is to go by.
        QTest::newRow("both buses, no session for this process") << true << true << QStringList{"--no-session"} << true;
        QTest::newRow("system bus without logind") << false << true << none << false;
        QTest::newRow("no bus at all") << false << false << QStringList() << false;
    }

    void registration()
    {
        QFETCH(bool, sessionBus);
        QFETCH(bool, systemBus);
        QFETCH(QStringList, logindArguments);
        QFETCH(bool, registered);
        if (logindArguments != QStringList{"-"})
            QVERIFY(logind.start(logindArguments));

        // Connecting to a socket that doesn't exist yields a connection object that is not
        // connected, which plays the missing bus.
        const QDBusConnection absent = QDBusConnection::connectToBus("unix:path=/nonexistent/ostrel-bus", "absent");
        QVERIFY(!absent.isConnected());
        auto controller = makeController();
        // Has to precede registerEventListener(), which would otherwise use the process's own
        // buses.
        controller->setBuses(sessionBus ? QDBusConnection::sessionBus() : absent,
                             systemBus ? QDBusConnection::systemBus() : absent);
        QCOMPARE(controller->registerEventListener(), registered);

        const QString log = newLog();
        QCOMPARE(log.contains(" - DBG - Event listener is registerd\n"), registered);
        QCOMPARE(log.contains(" - DBG - Event listener is not registerd\n"), !registered);
        QCOMPARE(log.contains(" - WRN - Event listener had not been registered. OS block events can't be cathced\n"),
                 !registered);

        // What registered is also what hears: a lock on either bus closes exactly when registration held.
        QStringList events{FreedesktopScreenSaver + " on"};
        // Only rows whose logind has a session send this. With both buses the blank and the lock
        // together must still give one close.
        if (logindArguments.isEmpty())
            events << "logind lock";
        sendEvents(events);
        QCOMPARE(closes, registered ? 1 : 0);
    }

    void terminationSignal()
    {
        const auto before = terminationHandler();
        auto controller = makeController();
        controller->registerEventListener();
        QVERIFY(terminationHandler() != before);

        ::raise(SIGTERM);
        // Keeps the event loop running while it waits, so the close may come after raise() has
        // returned.
        QTRY_COMPARE(closes, 1);
        QVERIFY(newLog().contains(" - DBG - Event listener: SESSION END\n"));
        // A second SIGTERM does what it did before, so a client whose close hangs still ends.
        QVERIFY(terminationHandler() == before);
    }

    void destroyedListenerRestoresTermination()
    {
        const auto before = terminationHandler();
        auto controller = makeController();
        controller->registerEventListener();
        // Shows that a handler was really installed; without this, the check after reset() would
        // pass even if registration had done nothing.
        QVERIFY(terminationHandler() != before);
        controller.reset();
        QVERIFY(terminationHandler() == before);
        // Destroying the controller must not pass for the end of the session.
        QCOMPARE(closes, 0);
    }
};

// Creates a QCoreApplication without a GUI, giving makeController() its instance and D-Bus
// deliveries an event loop.
QTEST_GUILESS_MAIN(TestLockEvents)
#include "tst_lockevents.moc"
