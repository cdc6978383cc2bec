#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include "os/sleepwatcher.h"

// Follows logind's PrepareForSleep on the system bus. While awake it holds a delay lock on sleep,
// so that logind waits (a few seconds at most) until the receivers of sleeping() have run.
class LinuxSleepWatcher : public SleepWatcher
{
    Q_OBJECT

public:
    using SleepWatcher::SleepWatcher;

    // True when logind is on the system bus and its PrepareForSleep is heard.
    bool start() override;
    // Listens on this bus instead of the process's own system bus; call before start.
    void setBus(const QDBusConnection &system);
    bool holdsDelayLock() const { return delayLock.isValid(); }

private Q_SLOTS:
    void onPrepareForSleep(bool starting);

private:
    void takeDelayLock();

    QDBusConnection systemBus = QDBusConnection::systemBus();
    QDBusUnixFileDescriptor delayLock;
};
