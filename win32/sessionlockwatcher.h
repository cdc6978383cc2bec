#pragma once

#include <functional>

namespace win32 {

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

    // Creates the window and registers it; false when either fails (then nothing is left behind).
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
