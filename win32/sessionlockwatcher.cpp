/*
 * Calls a function whenever the current session is locked, by way of a message-only window. start
 * creates that window with the watcher's address attached, and registers it for session
 * notifications, retrying while the terminal service is not ready. Windows then sends session
 * changes to watcherProcedure, which finds the watcher again through the window's user data and
 * passes the code to onSessionChange. The window holds a bare pointer, so the watcher must outlive
 * it; the destructor sees to that.
 */
#include "win32/sessionlockwatcher.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wtsapi32.h>

#include <algorithm>

namespace win32 {

namespace {

const wchar_t windowClassName[] = L"OstrelSessionLockWatcher";

// How long a client started with the session waits for the terminal service, ms.
constexpr unsigned serviceReadyTimeout = 20000;
// Between two tries while the service's event is missing or set but registration still fails, ms.
constexpr DWORD retryPause = 250;

// WM_NCCREATE still goes on to DefWindowProcW, whose result lets the creation proceed. Until that
// message has stored the pointer the user data is null, hence the check before the call.
LRESULT CALLBACK watcherProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    } else if (message == WM_WTSSESSION_CHANGE) {
        if (const auto *watcher = reinterpret_cast<const SessionLockWatcher *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            watcher->onSessionChange(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool registerWindowClass()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = watcherProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = windowClassName;
    // The class stays registered after the first watcher, so a later one finding it there counts
    // as success.
    return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

// registerWindow must leave its failure code in GetLastError, as that code decides whether to
// retry. It is tried at least once, even with a timeout of 0.
bool registerSessionNotifications(void *window, unsigned timeoutMs, const std::function<bool(void *)> &registerWindow)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    bool serviceReady = false;
    while (!registerWindow(window)) {
        const ULONGLONG now = GetTickCount64();
        if (GetLastError() != RPC_S_INVALID_BINDING || now >= deadline)
            return false;
        // The check above ensures now is before the deadline, so the subtraction cannot wrap, and
        // the result never exceeds timeoutMs.
        const DWORD remaining = DWORD(deadline - now);
        // Once the event was seen set, waiting on it again would return at once and make this a
        // busy loop; from then on the pause below spaces the tries.
        const HANDLE ready = serviceReady ? nullptr : OpenEventW(SYNCHRONIZE, FALSE, L"Global\\TermSrvReadyEvent");
        if (ready) {
            serviceReady = WaitForSingleObject(ready, remaining) == WAIT_OBJECT_0;
            CloseHandle(ready);
        } else {
            // With 100 ms left this sleeps 100 rather than 250, and one last try follows.
            Sleep(std::min(remaining, retryPause));
        }
    }
    return true;
}

SessionLockWatcher::SessionLockWatcher(std::function<void()> onLock)
    : onLock(std::move(onLock))
{
}

// The handle is set only after registration succeeded, so there is always a registration to undo
// here. DestroyWindow works only on the thread that created the window, so the watcher must be
// destroyed on the thread that called start.
SessionLockWatcher::~SessionLockWatcher()
{
    if (!handle)
        return;
    WTSUnRegisterSessionNotification(static_cast<HWND>(handle));
    DestroyWindow(static_cast<HWND>(handle));
}

bool SessionLockWatcher::start()
{
    if (handle)
        return true;
    if (!registerWindowClass())
        return false;
    const HWND window = CreateWindowExW(0, windowClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    const auto registerWindow = [](void *target) {
        return WTSRegisterSessionNotification(static_cast<HWND>(target), NOTIFY_FOR_THIS_SESSION) != FALSE;
    };
    // This can block the calling thread for up to 20 seconds.
    if (!registerSessionNotifications(window, serviceReadyTimeout, registerWindow)) {
        DestroyWindow(window);
        return false;
    }
    handle = window;
    return true;
}

void SessionLockWatcher::onSessionChange(unsigned long long code) const
{
    // Other codes, such as unlocking, are ignored, and an empty onLock is allowed.
    if (code == WTS_SESSION_LOCK && onLock)
        onLock();
}

} // namespace win32
