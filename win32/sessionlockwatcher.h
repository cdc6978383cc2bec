#pragma once

#include <functional>

namespace win32 {

// Registers a window (an HWND) for this session's change notifications through registerWindow
// (WTSRegisterSessionNotification by default). A client started with the session may come before
// the terminal service is ready, and the call then fails with RPC_S_INVALID_BINDING: it waits for
// the service's ready event (polling while the event does not exist yet) and tries again, for at
// most timeoutMs in all. False when registration failed otherwise or did not succeed in time.
bool registerSessionNotifications(void *window, unsigned timeoutMs,
                                  const std::function<bool(void *window)> &registerWindow);

// Hears that this session was locked: a hidden message-only window registered for the session's
// change notifications calls onLock for each lock. The window belongs to the thread that starts
// the watcher, whose message loop (Qt's, on the GUI thread) delivers the notifications.
class SessionLockWatcher
{
public:
    explicit SessionLockWatcher(std::function<void()> onLock);
    ~SessionLockWatcher();
    SessionLockWatcher(const SessionLockWatcher &) = delete;
    SessionLockWatcher &operator=(const SessionLockWatcher &) = delete;

    // Creates the window and registers it, waiting a bounded time for the terminal service at logon;
    // false when either fails (then nothing is left behind).
    bool start();
    // The window the notifications go to (an HWND), null before start.
    void *window() const { return handle; }

    // Called by the window's procedure with each session-change code.
    void onSessionChange(unsigned long long code) const;

private:
    std::function<void()> onLock;
    void *handle = nullptr;
};

} // namespace win32
