/*
 * Turns D-Bus signals about the screensaver, the login session and a coming shutdown into calls of
 * onLock and onSessionEnd. Registration subscribes on both buses and, when logind knows the
 * session, stores its object path in sessionPath. That path decides how a screensaver start is
 * treated: without it the start is itself the lock, with it logind is asked at once and, if need
 * be, once more when the lockConfirmation timer fires. Logind's own signals need no screensaver to
 * lead to onLock.
 */
#include "os/eventcontroller_linux.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "os/logind_linux.h"

namespace {

struct ScreenSaver
{
    QString service;
    QString path;
};

const QString SessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString LockedHint = QStringLiteral("LockedHint");

} // namespace

LinuxEventController::~LinuxEventController() = default;

// Replaces only the stored connections; subscriptions already made stay on the old buses, hence
// the need to call it before registering.
void LinuxEventController::setBuses(const QDBusConnection &session, const QDBusConnection &system)
{
    sessionBus = session;
    systemBus = system;
}

bool LinuxEventController::registerEventListener()
{
    // Both are tried: each bus may deliver a lock the other does not see.
    const bool screenSavers = subscribeScreenSavers();
    const bool sessionLock = subscribeSessionLock();
    // Runs whatever the two results are, so shutdown and SIGTERM are noticed even when no lock can
    // be.
    watchSessionEnd();

    if (!screenSavers && !sessionLock) {
        logNotRegistered();
        return false;
    }
    log(QStringLiteral("Event listener is registerd"), QtDebugMsg);
    return true;
}

bool LinuxEventController::subscribeScreenSavers()
{
    if (!sessionBus.isConnected())
        return false;
    const ScreenSaver screenSavers[] = {
        {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver")},
        {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver")},
    };
    bool subscribed = false;
    // A screensaver that starts later is still heard: the bus follows the name's owner.
    for (const ScreenSaver &screenSaver : screenSavers) {
        // The compound assignment does not short-circuit, so the second screensaver is subscribed
        // even after the first succeeded. The service name is passed again as the interface, since
        // both are spelled the same.
        subscribed |= sessionBus.connect(screenSaver.service, screenSaver.path, screenSaver.service,
                                         QStringLiteral("ActiveChanged"), this,
                                         SLOT(onScreenSaverActiveChanged(bool)));
    }
    return subscribed;
}

bool LinuxEventController::subscribeSessionLock()
{
    if (!systemBus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(Logind, LogindPath, LogindManager,
                                                       QStringLiteral("GetSessionByPID"));
    // The cast fixes the D-Bus argument type: GetSessionByPID takes an unsigned 32-bit number,
    // while applicationPid returns a 64-bit one.
    call << static_cast<quint32>(QCoreApplication::applicationPid());
    // Blocks the calling thread until logind answers or LogindTimeoutMs runs out; a time-out
    // arrives as an error message and is handled like a refusal.
    const QDBusMessage answer = systemBus.call(call, QDBus::Block, LogindTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        log(QStringLiteral("Event listener: no login session for this process: ") + answer.errorMessage(),
            QtDebugMsg);
        return false;
    }
    const QString path = qdbus_cast<QDBusObjectPath>(answer.arguments().constFirst()).path();
    if (path.isEmpty()
        || !systemBus.connect(Logind, path, SessionInterface, QStringLiteral("Lock"), this, SLOT(onSessionLock())))
        return false;
    // Stored only once the Lock subscription holds. On every earlier return it keeps its former
    // value, empty at first, and an empty path makes a screensaver start count as the lock.
    sessionPath = path;
    // The result is not part of the return value: the Lock signal alone is enough for the
    // subscription to count.
    systemBus.connect(Logind, sessionPath, PropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                      SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    lockConfirmation.setSingleShot(true);
    lockConfirmation.setInterval(LockConfirmationMs);
    // UniqueConnection keeps a repeated registration from making one time-out call confirmLock
    // twice.
    connect(&lockConfirmation, &QTimer::timeout, this, &LinuxEventController::confirmLock, Qt::UniqueConnection);
    return true;
}

// Asks logind for the current LockedHint and blocks for up to LogindTimeoutMs. An error, a
// time-out or an empty reply reads as not locked.
bool LinuxEventController::sessionLocked() const
{
    QDBusMessage call = QDBusMessage::createMethodCall(Logind, sessionPath, PropertiesInterface, QStringLiteral("Get"));
    call << SessionInterface << LockedHint;
    const QDBusMessage answer = systemBus.call(call, QDBus::Block, LogindTimeoutMs);
    // Properties.Get wraps its result in a D-Bus variant, which has to be unpacked before the
    // boolean can be read.
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
        && qdbus_cast<QDBusVariant>(answer.arguments().constFirst()).variant().toBool();
}

// Second and last look after a screensaver start: if LockedHint is still false after
// LockConfirmationMs, the start is taken for mere blanking and the timer is not started again.
void LinuxEventController::confirmLock()
{
    if (sessionLocked())
        onLock();
    else
        log(QStringLiteral("Event listener: the screen blanked, the session is not locked"), QtDebugMsg);
}

void LinuxEventController::watchSessionEnd()
{
    // An existing watcher means the work is done, so calling this directly and again through
    // registerEventListener subscribes once.
    if (terminationWatcher)
        return;
    if (systemBus.isConnected()) {
        systemBus.connect(Logind, LogindPath, LogindManager, QStringLiteral("PrepareForShutdown"), this,
                          SLOT(onPrepareForShutdown(bool)));
    }
    // The watcher is a member of the controller, which the callback's captured pointer refers to.
    // It is made even without a system bus, since SIGTERM does not come over D-Bus.
    terminationWatcher = std::make_unique<TerminationWatcher>([this] { onSessionEnd(); });
}

void LinuxEventController::onScreenSaverActiveChanged(bool active)
{
    // The end of a screensaver needs no action, and once lockHandled is set the blocking query to
    // logind is spared.
    if (!active || lockHandled)
        return;
    if (sessionPath.isEmpty()) {
        onLock();
        return;
    }
    // The session reports itself locked once the lock screen is up, which may be a moment later.
    if (sessionLocked())
        onLock();
    else
        lockConfirmation.start();
}

void LinuxEventController::onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                      const QStringList &invalidated)
{
    if (interface != SessionInterface)
        return;
    // PropertiesChanged carries either new values or just the names of properties whose values
    // must be fetched. LockedHint=false in changed is taken as it is, without a query; LockedHint
    // in invalidated leads to a Get; a change of other properties alone does nothing.
    if (changed.contains(LockedHint) ? changed.value(LockedHint).toBool()
                                     : invalidated.contains(LockedHint) && sessionLocked())
        onLock();
}

void LinuxEventController::onSessionLock()
{
    onLock();
}

void LinuxEventController::onPrepareForShutdown(bool starting)
{
    // Logind sends the same signal with false when the shutdown is over or called off.
    if (starting)
        onSessionEnd();
}

std::unique_ptr<OSEventController> createEventController(QObject *parent, QCoreApplication *application,
                                                         std::function<void()> close, Logger *logger)
{
    return std::make_unique<LinuxEventController>(parent, application, std::move(close), logger);
}
