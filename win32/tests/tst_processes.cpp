#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>

#include "probe.h"
#include "wine.h"
#include "win32/processes.h"
#include "win32/versionresource.h"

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
std::wstring loadedImagePath(std::uint32_t pid)
{
    std::wstring path;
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
    wchar_t ownPath[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, ownPath, MAX_PATH);
    EXPECT_EQ(win32::processImagePath(GetCurrentProcessId()), std::wstring(ownPath, length));

    ChildProcess child(probePath(L"ostrel-probe"));
    ASSERT_TRUE(child.started);
    EXPECT_EQ(loadedImagePath(child.process.dwProcessId), probePath(L"ostrel-probe"));
}

TEST(Processes, ImagePathIsEmptyForAProcessThatCannotBeOpened)
{
    EXPECT_EQ(win32::processImagePath(0), L"");
    // Process ids are multiples of four: this one is never given out.
    EXPECT_EQ(win32::processImagePath(0xFFFFFFF7u), L"");
}

// Folders named in letters that the ANSI code page lacks: the client's executable copied there is
// found by its own path and named from its own version resource. Beside the Polish folder lies one
// whose name differs only in the letter that a best-fit mapping to ASCII would change, holding
// another brand: reading that one instead would give its name.
class ProcessInFolder : public testing::TestWithParam<const wchar_t *>
{
};

TEST_P(ProcessInFolder, PathAndNameComeThroughWhole)
{
    const std::wstring base = testFolder() + L"\\named folders";
    const std::wstring folder = base + L"\\" + GetParam();
    const std::wstring lookalike = base + L"\\Michal";
    for (const std::wstring &path : {base, folder, lookalike})
        CreateDirectoryW(path.c_str(), nullptr);
    const std::wstring program = folder + L"\\renamed.exe";
    ASSERT_TRUE(CopyFileW(probePath(L"ostrel-probe").c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(probePath(L"melvo-probe").c_str(), (lookalike + L"\\renamed.exe").c_str(), FALSE));

    ChildProcess child(program);
    ASSERT_TRUE(child.started);
    const std::wstring path = loadedImagePath(child.process.dwProcessId);
    EXPECT_EQ(path, program);
    EXPECT_EQ(win32::versionName(path), L"ostrel.exe");
}

INSTANTIATE_TEST_SUITE_P(Letters, ProcessInFolder,
                         testing::Values(L"\u041a\u043e\u0432\u0430\u043b\u0451\u0432", // Kovalyov in Cyrillic
                                         L"Micha\u0142",                                     // Michal with a Polish l
                                         L"\u7528\u6237 Micha\u0142"),                       // "user" in Chinese
                         [](const testing::TestParamInfo<const wchar_t *> &info) {
                             return std::string(info.index == 0 ? "Cyrillic" : info.index == 1 ? "Polish" : "Chinese");
                         });
