#pragma once

#include <QDBusConnection>
#include <memory>

#include "os/oseventcontroller.h"
#include "os/terminationwatcher.h"

// Hears of a locked session on D-Bus: ActiveChanged(true) of the freedesktop and GNOME screensavers
// on the session bus, and logind's Lock of this process's own session on the system bus. Also closes
// when logind announces a shutdown (PrepareForShutdown(true)) or the session sends SIGTERM.
class LinuxEventController : public OSEventController
{
    Q_OBJECT

public:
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
    void onPrepareForShutdown(bool starting);

private:
    bool subscribeScreenSavers();
    bool subscribeSessionLock();

    QDBusConnection sessionBus = QDBusConnection::sessionBus();
    QDBusConnection systemBus = QDBusConnection::systemBus();
    std::unique_ptr<TerminationWatcher> terminationWatcher;
};
