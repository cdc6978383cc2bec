/*
 * Listens for logind's PrepareForSleep signal and pairs it with a delay lock. start() connects the
 * signal and then takes the lock; on true, onPrepareForSleep() emits sleeping() and lets the lock
 * go, and on false it emits resumed() and takes a new one. A refused lock does not make start()
 * fail: the signal is still heard, only the wait is lost.
 */
#include "os/sleepwatcher_linux.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "os/logind_linux.h"

void LinuxSleepWatcher::setBus(const QDBusConnection &system)
{
    systemBus = system;
}

bool LinuxSleepWatcher::start()
{
    if (!systemBus.isConnected() || !systemBus.interface()->isServiceRegistered(Logind)) {
        log(QStringLiteral("Sleep listener is not registered: logind is not on the system bus"), QtDebugMsg);
        return false;
    }
    if (!systemBus.connect(Logind, LogindPath, LogindManager, QStringLiteral("PrepareForSleep"), this,
                           SLOT(onPrepareForSleep(bool)))) {
        log(QStringLiteral("Sleep listener is not registered: ") + systemBus.lastError().message(), QtDebugMsg);
        return false;
    }
    // Taken only once the signal is connected; otherwise logind could wait for a client that never
    // hears of the sleep.
    takeDelayLock();
    log(QStringLiteral("Sleep listener is registered"), QtDebugMsg);
    return true;
}

void LinuxSleepWatcher::takeDelayLock()
{
    QDBusMessage call = QDBusMessage::createMethodCall(Logind, LogindPath, LogindManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Ostrel")
         << QStringLiteral("Logging out from the gateway before sleep") << QStringLiteral("delay");
    const QDBusMessage answer = systemBus.call(call, QDBus::Block, LogindTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
        delayLock = qdbus_cast<QDBusUnixFileDescriptor>(answer.arguments().constFirst());
    if (!delayLock.isValid()) {
        // Without the lock the machine may be asleep before the logout has left.
        log(QStringLiteral("Sleep listener: logind gave no delay lock: ") + answer.errorMessage(), QtDebugMsg);
    }
}

void LinuxSleepWatcher::onPrepareForSleep(bool starting)
{
    if (starting) {
        // Directly connected receivers run inside this emit, so the lock must be released after
        // it, not before.
        Q_EMIT sleeping();
        // Closing the descriptor tells logind that it need not wait for this client any longer.
        delayLock = QDBusUnixFileDescriptor();
        return;
    }
    Q_EMIT resumed();
    // A resume without a sleep signal before it finds the old lock still held, and keeps it.
    if (!delayLock.isValid())
        takeDelayLock();
}

std::unique_ptr<SleepWatcher> createSleepWatcher()
{
    return std::make_unique<LinuxSleepWatcher>();
}
