/*
 * Carries SIGTERM from signal context to the event loop through a pipe. The constructor makes the
 * pipe and installs the handler, the handler writes a byte, and onNotified() drains the pipe,
 * restores the previous action and calls onTerminate. The pipe is a file-level variable because a
 * signal handler is given no object to work on.
 */
#include "os/terminationwatcher_linux.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};
}

TerminationWatcher::TerminationWatcher(std::function<void()> onTerminate)
    : onTerminate(std::move(onTerminate))
{
    // An open pipe belongs to another watcher; this one then stays inactive, with a null notifier,
    // and its destructor undoes nothing.
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = &TerminationWatcher::handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, &previous) != 0) {
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationWatcher::onNotified);
}

TerminationWatcher::~TerminationWatcher()
{
    if (!notifier)
        return;
    ::sigaction(SIGTERM, &previous, nullptr);
    delete notifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TerminationWatcher::handleSignal(int)
{
    // Only async-signal-safe work here: one byte into the pipe; a full pipe already has one.
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

void TerminationWatcher::onNotified()
{
    char bytes[16];
    // The read end is non-blocking, so the loop stops once the pipe is empty.
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    ::sigaction(SIGTERM, &previous, nullptr);
    onTerminate();
}
