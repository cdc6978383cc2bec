/*
 * Subscribes to screensaver signals on the session bus and to logind's signals on the system bus,
 * and passes them on to onLock and onSessionEnd. Each lock signal is acted on at once, with no
 * further question to logind. Registration succeeds if either bus gives a lock subscription, and
 * the watch for the session's end is set up in any case.
 */
#include "os/linuxeventcontroller.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include "os/logind.h"

namespace {

struct ScreenSaver
{
    QString service;
    QString path;
};

} // namespace

LinuxEventController::~LinuxEventController() = default;

// Has no effect on subscriptions already made, as these belong to the connections they were made
// on.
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
    // Comes before the check below, so a failed lock registration still leaves the client closing
    // on shutdown or SIGTERM.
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
        // One successful subscription makes the result true, and a later failure cannot clear it.
        // Service and interface share one name here.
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
    // Sent as an unsigned 32-bit value because the argument's C++ type sets the D-Bus signature
    // that logind checks.
    call << static_cast<quint32>(QCoreApplication::applicationPid());
    const QDBusMessage answer = systemBus.call(call, QDBus::Block, LogindTimeoutMs);
    // A process outside any login session gets an error reply here; that is logged for debugging
    // only, as the screensavers may still report the lock.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        log(QStringLiteral("Event listener: no login session for this process: ") + answer.errorMessage(),
            QtDebugMsg);
        return false;
    }
    const QString sessionPath = qdbus_cast<QDBusObjectPath>(answer.arguments().constFirst()).path();
    // The path is tested first, so no subscription is tried without a session object. Naming the
    // path limits Lock to this session; other users' sessions have their own objects.
    return !sessionPath.isEmpty()
        && systemBus.connect(Logind, sessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                             QStringLiteral("Lock"), this, SLOT(onSessionLock()));
}

void LinuxEventController::watchSessionEnd()
{
    // Makes repeated calls harmless: the watcher, once made, stands for the whole set-up.
    if (terminationWatcher)
        return;
    if (systemBus.isConnected()) {
        systemBus.connect(Logind, LogindPath, LogindManager, QStringLiteral("PrepareForShutdown"), this,
                          SLOT(onPrepareForShutdown(bool)));
    }
    // Made outside the bus check because SIGTERM reaches the process without D-Bus.
    terminationWatcher = std::make_unique<TerminationWatcher>([this] { onSessionEnd(); });
}

void LinuxEventController::onScreenSaverActiveChanged(bool active)
{
    // False means the screensaver has stopped, which calls for nothing.
    if (active)
        onLock();
}

void LinuxEventController::onSessionLock()
{
    onLock();
}

void LinuxEventController::onPrepareForShutdown(bool starting)
{
    // Only the announcement before the shutdown counts; the signal's false form follows a finished
    // or cancelled one.
    if (starting)
        onSessionEnd();
}
