#pragma once

#include <QObject>
#include <functional>
#include <signal.h>

class QSocketNotifier;

// Turns SIGTERM, which ends the processes of a closing session, into a call on the GUI thread.
// After the first one the previous action (normally the default) is back, so a second SIGTERM
// still ends a stuck client. One at a time per process; destroying it also restores the previous action.
class TerminationWatcher : public QObject
{
public:
    explicit TerminationWatcher(std::function<void()> onTerminate);
    ~TerminationWatcher() override;

    bool isWatching() const { return notifier != nullptr; }

private:
    static void handleSignal(int);
    void onNotified();

    std::function<void()> onTerminate;
    QSocketNotifier *notifier = nullptr;
    struct sigaction previous = {};
};
