#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <thread>

#include "win32/sessionlockwatcher.h"

namespace {

class SessionLockWatcher : public testing::Test
{
protected:
    HWND window() const { return static_cast<HWND>(watcher.window()); }

    int locks = 0;
    win32::SessionLockWatcher watcher{[this] { ++locks; }};
};

// The codes that are not a lock: console and remote connects and disconnects, logon, logoff,
// unlock, remote control, create, terminate.
const WPARAM otherCodes[] = {WTS_CONSOLE_CONNECT, WTS_CONSOLE_DISCONNECT, WTS_REMOTE_CONNECT, WTS_REMOTE_DISCONNECT,
                             WTS_SESSION_LOGON, WTS_SESSION_LOGOFF, WTS_SESSION_UNLOCK, WTS_SESSION_REMOTE_CONTROL,
                             0xA, 0xB};

} // namespace

TEST_F(SessionLockWatcher, RegistersAHiddenMessageOnlyWindow)
{
    EXPECT_EQ(watcher.window(), nullptr);
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(IsWindow(window()));
    EXPECT_FALSE(IsWindowVisible(window()));
    // A message-only window hangs under the message window, not under the desktop.
    EXPECT_NE(GetAncestor(window(), GA_PARENT), GetDesktopWindow());
}

TEST_F(SessionLockWatcher, OnlyTheLockCodeCalls)
{
    ASSERT_TRUE(watcher.start());
    for (WPARAM code : otherCodes)
        SendMessageW(window(), WM_WTSSESSION_CHANGE, code, 0);
    SendMessageW(window(), WM_USER, WTS_SESSION_LOCK, 0);
    EXPECT_EQ(locks, 0);
    SendMessageW(window(), WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
    EXPECT_EQ(locks, 1);
}

// A notification posted to the window reaches it through the thread's ordinary message loop.
TEST_F(SessionLockWatcher, PostedLockArrivesThroughTheMessageLoop)
{
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(PostMessageW(window(), WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0));
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    EXPECT_EQ(locks, 1);
}

TEST(SessionLockWatcherLifetime, DestroyingTheWatcherDestroysItsWindow)
{
    HWND window = nullptr;
    {
        win32::SessionLockWatcher watcher([] {});
        ASSERT_TRUE(watcher.start());
        window = static_cast<HWND>(watcher.window());
        ASSERT_TRUE(IsWindow(window));
    }
    EXPECT_FALSE(IsWindow(window));
}

namespace {

// A registration call that fails as it does at logon until the terminal service is ready.
struct ServiceAtLogon
{
    bool operator()(void *)
    {
        ++attempts;
        if (ready && WaitForSingleObject(ready, 0) == WAIT_OBJECT_0)
            return true;
        SetLastError(error);
        return false;
    }

    HANDLE ready = nullptr; // the service's ready event, or none
    DWORD error = RPC_S_INVALID_BINDING;
    int attempts = 0;
};

ULONGLONG millisecondsOf(const std::function<void()> &run)
{
    const ULONGLONG start = GetTickCount64();
    run();
    return GetTickCount64() - start;
}

} // namespace

// The service sets its ready event half a second after the client has started: one more try, made
// when the event is set.
TEST(SessionNotificationRegistration, WaitsForTheTerminalServiceAndTriesAgain)
{
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Global\\TermSrvReadyEvent");
    ASSERT_NE(event, nullptr);
    ServiceAtLogon service{event};
    std::thread starter([event] {
        Sleep(500);
        SetEvent(event);
    });
    bool registered = false;
    const ULONGLONG waited = millisecondsOf([&] {
        registered = win32::registerSessionNotifications(nullptr, 20000, std::ref(service));
    });
    starter.join();
    CloseHandle(event);
    EXPECT_TRUE(registered);
    EXPECT_EQ(service.attempts, 2);
    EXPECT_GE(waited, 400u);
}

// Before the service has made its event, tries are repeated a few times a second.
TEST(SessionNotificationRegistration, PollsWhileTheServiceHasNoEventYet)
{
    struct : ServiceAtLogon
    {
        bool operator()(void *window)
        {
            return ServiceAtLogon::operator()(window) || attempts == 3;
        }
    } service;
    EXPECT_TRUE(win32::registerSessionNotifications(nullptr, 20000, std::ref(service)));
    EXPECT_EQ(service.attempts, 3);
}

TEST(SessionNotificationRegistration, GivesUpWhenTheServiceStaysAway)
{
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Global\\TermSrvReadyEvent");
    ServiceAtLogon service{event};
    bool registered = true;
    const ULONGLONG waited = millisecondsOf([&] {
        registered = win32::registerSessionNotifications(nullptr, 1000, std::ref(service));
    });
    CloseHandle(event);
    EXPECT_FALSE(registered);
    EXPECT_GE(waited, 900u);
    EXPECT_LT(waited, 10000u);
}

TEST(SessionNotificationRegistration, OtherFailuresAreNotRetried)
{
    ServiceAtLogon service;
    service.error = ERROR_ACCESS_DENIED;
    EXPECT_FALSE(win32::registerSessionNotifications(nullptr, 20000, std::ref(service)));
    EXPECT_EQ(service.attempts, 1);
}
