#pragma once

#include <QDBusConnection>
#include <QTimer>
#include <QVariantMap>
#include <memory>

#include "os/oseventcontroller.h"
#include "os/terminationwatcher_linux.h"

// Hears of a locked session on D-Bus. Where logind knows this process's session, its Lock signal
// and its LockedHint turning true are the lock; a screensaver's ActiveChanged(true) only makes the
// listener look at LockedHint, since a screen that merely blanks from idle activates it too. Without
// a logind session, ActiveChanged(true) of the freedesktop or GNOME screensaver counts as the lock.
// Also closes when logind announces a shutdown (PrepareForShutdown(true)) or the session sends SIGTERM.
class LinuxEventController : public OSEventController
{
    Q_OBJECT

public:
    // How long after the screensaver starts the session may take to report itself locked, ms.
    static constexpr int LockConfirmationMs = 3000;

    using OSEventController::OSEventController;
    ~LinuxEventController() override;

    // True when at least one lock subscription holds on either bus.
    bool registerEventListener() override;
    // logind's PrepareForShutdown(true) and SIGTERM.
    void watchSessionEnd() override;
    // Listens on these buses instead of the process's own; call before registerEventListener.
    void setBuses(const QDBusConnection &session, const QDBusConnection &system);

private Q_SLOTS:
    void onScreenSaverActiveChanged(bool active);
    void onSessionLock();
    void onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void onPrepareForShutdown(bool starting);

private:
    bool subscribeScreenSavers();
    bool subscribeSessionLock();
    bool sessionLocked() const;
    void confirmLock();

    QDBusConnection sessionBus = QDBusConnection::sessionBus();
    QDBusConnection systemBus = QDBusConnection::systemBus();
    std::unique_ptr<TerminationWatcher> terminationWatcher;
    // logind's object for this process's session; empty when it has none.
    QString sessionPath;
    QTimer lockConfirmation;
};
