#include "win32/sessionlockwatcher.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wtsapi32.h>

namespace win32 {

namespace {

const wchar_t windowClassName[] = L"OstrelSessionLockWatcher";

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
    return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

SessionLockWatcher::SessionLockWatcher(std::function<void()> onLock)
    : onLock(std::move(onLock))
{
}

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
    if (!WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION)) {
        DestroyWindow(window);
        return false;
    }
    handle = window;
    return true;
}

void SessionLockWatcher::onSessionChange(unsigned long long code) const
{
    if (code == WTS_SESSION_LOCK && onLock)
        onLock();
}

} // namespace win32
