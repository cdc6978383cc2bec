#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>

#include "probe.h"
#include "wine.h"
#include "win32/processes.h"

namespace {

const win32::ProcessInfo *findProcess(const std::vector<win32::ProcessInfo> &processes, std::uint32_t pid)
{
    const auto entry = std::find_if(processes.begin(), processes.end(),
                                    [pid](const win32::ProcessInfo &process) { return process.pid == pid; });
    return entry == processes.end() ? nullptr : &*entry;
}

std::wstring fileName(const std::wstring &path)
{
    return path.substr(path.find_last_of(L"\\/") + 1);
}

// A probe started by this process, lingering until it is terminated.
class ChildProcess
{
public:
    explicit ChildProcess(const std::wstring &program)
    {
        std::wstring commandLine = L"\"" + program + L"\" --linger";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &process);
    }
    ~ChildProcess() { end(); }

    void end()
    {
        if (!started)
            return;
        TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        started = false;
    }

    bool started = false;
    PROCESS_INFORMATION process{};
};

// A child's path can be read once the loader has set it up, a moment after its start.
std::string loadedImagePath(std::uint32_t pid)
{
    std::string path;
    for (int attempt = 0; attempt < 50 && (path = win32::processImagePath(pid)).empty(); ++attempt)
        Sleep(100);
    return path;
}

} // namespace

TEST(Processes, ListHoldsThisProcessAndItsChild)
{
    ChildProcess child(probePath(L"ostrel-probe"));
    ASSERT_TRUE(child.started);
    std::vector<win32::ProcessInfo> processes;
    ASSERT_TRUE(win32::listProcesses(processes));

    wchar_t ownPath[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, ownPath, MAX_PATH);
    const win32::ProcessInfo *self = findProcess(processes, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->exeName, fileName(std::wstring(ownPath, length)));

    const win32::ProcessInfo *probe = findProcess(processes, child.process.dwProcessId);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->exeName, L"ostrel-probe.exe");
    EXPECT_EQ(probe->parentPid, GetCurrentProcessId());
}

TEST(Processes, ImagePathOfThisProcessAndOfAChild)
{
    char ownPath[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, ownPath, MAX_PATH);
    EXPECT_EQ(win32::processImagePath(GetCurrentProcessId()), std::string(ownPath, length));

    ChildProcess child(probePath(L"ostrel-probe"));
    ASSERT_TRUE(child.started);
    EXPECT_EQ(loadedImagePath(child.process.dwProcessId), toAnsi(probePath(L"ostrel-probe")));
}

TEST(Processes, ImagePathIsEmptyForAProcessThatCannotBeOpened)
{
    EXPECT_EQ(win32::processImagePath(0), "");

    ChildProcess child(probePath(L"ostrel-probe"));
    ASSERT_TRUE(child.started);
    const std::uint32_t exited = child.process.dwProcessId;
    ASSERT_NE(loadedImagePath(exited), "");
    child.end();
    EXPECT_EQ(win32::processImagePath(exited), "");
}
