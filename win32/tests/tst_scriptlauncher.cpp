#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "probe.h"
#include "wine.h"
#include "win32/scriptlauncher.h"

// The client's own updater.bat (OSTREL_GENERATED_SCRIPT, written by its generator) is started by the
// launcher in folders under OSTREL_SCRIPT_BASE, beside an old client "ostrel.exe" and a download
// "ostrel.exe_tmp", both probes that write "started.marker" when they run.

namespace {

std::wstring environment(const wchar_t *name)
{
    const wchar_t *value = _wgetenv(name);
    return value ? value : L"";
}

bool exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool waitFor(const std::wstring &path, bool present, int milliseconds)
{
    for (int waited = 0; exists(path) != present; waited += 100) {
        if (waited >= milliseconds)
            return false;
        Sleep(100);
    }
    return true;
}

std::string contents(const std::wstring &path)
{
    std::string data;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return data;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        data.append(buffer, read);
    CloseHandle(file);
    return data;
}

void touch(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

// A probe started by this test with arguments; ended when the test ends.
class Probe
{
public:
    Probe(const std::wstring &program, const std::wstring &arguments)
    {
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &process);
    }
    ~Probe()
    {
        if (!started)
            return;
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    bool wait(DWORD milliseconds) const { return WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0; }

    bool started = false;
    PROCESS_INFORMATION process{};
};

// The id of a process that has ended: the client that the script waits for in most tests.
DWORD endedProcessId()
{
    Probe probe(probePath(L"ostrel-probe"), L"--hold nothing 0");
    probe.wait(30000);
    return probe.process.dwProcessId;
}

class ScriptFolder : public testing::Test
{
protected:
    // Makes the folder OSTREL_SCRIPT_BASE\relative with an old client, a download and the script.
    void prepare(const std::wstring &relative)
    {
        const std::wstring base = environment(L"OSTREL_SCRIPT_BASE");
        const std::wstring generatedScript = environment(L"OSTREL_GENERATED_SCRIPT");
        if (base.empty() || generatedScript.empty())
            GTEST_SKIP() << "skipped: no updater.bat from the client's generator (OSTREL_SCRIPT_BASE, "
                            "OSTREL_GENERATED_SCRIPT; scripts/test-win32 gives it)";
        folder = base;
        CreateDirectoryW(folder.c_str(), nullptr);
        for (std::wstring rest = relative; !rest.empty();) {
            const std::size_t separator = rest.find(L'\\');
            folder += L"\\" + rest.substr(0, separator);
            rest = separator == std::wstring::npos ? L"" : rest.substr(separator + 1);
            CreateDirectoryW(folder.c_str(), nullptr);
        }
        for (const wchar_t *name : {L"ostrel.exe", L"ostrel.exe_tmp", L"updater.bat", L"started.marker", L"stop"})
            DeleteFileW(path(name).c_str());
        ASSERT_TRUE(CopyFileW(probePath(L"melvo-probe").c_str(), path(L"ostrel.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(probePath(L"ostrel-probe").c_str(), path(L"ostrel.exe_tmp").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(generatedScript.c_str(), path(L"updater.bat").c_str(), FALSE));
        oldClient = contents(path(L"ostrel.exe"));
        download = contents(path(L"ostrel.exe_tmp"));
    }

    // Ends a lingering probe, also one that a failed check left behind.
    void TearDown() override
    {
        if (!folder.empty())
            touch(path(L"stop"));
    }

    std::wstring path(const wchar_t *name) const { return folder + L"\\" + name; }

    bool launch(DWORD clientPid) const
    {
        return win32::startScriptDetached(folder, L"updater.bat",
                                          {{L"OSTREL_UPDATE_EXE", path(L"ostrel.exe")},
                                           {L"OSTREL_UPDATE_NEW", path(L"ostrel.exe_tmp")},
                                           {L"OSTREL_UPDATE_PID", std::to_wstring(clientPid)}});
    }

    void expectSwappedAndStarted() const
    {
        ASSERT_TRUE(waitFor(path(L"started.marker"), true, 60000)) << "no client was started";
        EXPECT_TRUE(waitFor(path(L"updater.bat"), false, 10000)) << "the script did not delete itself";
        EXPECT_FALSE(exists(path(L"ostrel.exe_tmp")));
        EXPECT_EQ(contents(path(L"ostrel.exe")), download);
    }

    std::wstring folder;
    std::string oldClient, download;
};

class ScriptLauncher : public ScriptFolder, public testing::WithParamInterface<const wchar_t *>
{
protected:
    void SetUp() override { prepare(GetParam()); }
};

class ClientFolder : public ScriptFolder
{
protected:
    void SetUp() override { prepare(L"Program Files (x86)\\Ostrel & Co"); }
};

// The download's holder, started from the tests' folder: "stop" there ends it.
class Holder : public Probe
{
public:
    Holder(const std::wstring &file, int milliseconds)
        : Probe(probePath(L"ostrel-probe"), L"--hold \"" + file + L"\" " + std::to_wstring(milliseconds))
    {
        DeleteFileW((testFolder() + L"\\holding.marker").c_str());
    }
    ~Holder()
    {
        touch(testFolder() + L"\\stop");
        wait(10000);
        DeleteFileW((testFolder() + L"\\stop").c_str());
    }
    bool holding() const { return started && waitFor(testFolder() + L"\\holding.marker", true, 30000); }
};

} // namespace

// Folders whose names cmd would read wrongly in any code page, or would parse: "&", "(", ")", "^",
// "!", and a "%VAR%" that a quoted path on cmd's command line would expand.
TEST_P(ScriptLauncher, SwapsInTheDownloadAndStartsIt)
{
    if (std::wcschr(GetParam(), L'%'))
        SKIP_UNDER_WINE("its cmd expands a %VAR% again inside an expanded variable's value and inside %~f0, "
                        "so no script reaches a folder named with %");
    ASSERT_TRUE(launch(endedProcessId()));
    expectSwappedAndStarted();
}

TEST_F(ClientFolder, DownloadHeldForAFewSecondsIsSwappedOnceFree)
{
    Holder holder(path(L"ostrel.exe_tmp"), 3000);
    ASSERT_TRUE(holder.holding());
    ASSERT_TRUE(launch(endedProcessId()));
    expectSwappedAndStarted();
}

// Every try fails: the old client stays and is started again, and the download stays for the next update.
TEST_F(ClientFolder, DownloadHeldForEverLeavesTheOldClientStarted)
{
    Holder holder(path(L"ostrel.exe_tmp"), 300000);
    ASSERT_TRUE(holder.holding());
    ASSERT_TRUE(launch(endedProcessId()));
    ASSERT_TRUE(waitFor(path(L"started.marker"), true, 180000)) << "no client was started";
    EXPECT_TRUE(waitFor(path(L"updater.bat"), false, 10000)) << "the script did not delete itself";
    EXPECT_EQ(contents(path(L"ostrel.exe")), oldClient);
    EXPECT_EQ(contents(path(L"ostrel.exe_tmp")), download);
}

TEST_F(ClientFolder, WaitsForTheClientsOwnProcessOnly)
{
    SKIP_UNDER_WINE("its tasklist lists no process, so the script cannot see a running client");
    // Another user's client of the same image name runs on: it keeps nothing waiting.
    const std::wstring other = environment(L"OSTREL_SCRIPT_BASE") + L"\\other\\ostrel.exe";
    CreateDirectoryW((environment(L"OSTREL_SCRIPT_BASE") + L"\\other").c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(probePath(L"melvo-probe").c_str(), other.c_str(), FALSE));
    Probe otherClient(other, L"--linger");
    Probe client(path(L"ostrel.exe"), L"--linger");
    ASSERT_TRUE(otherClient.started && client.started);

    ASSERT_TRUE(launch(client.process.dwProcessId));
    Sleep(4000);
    EXPECT_FALSE(exists(path(L"started.marker"))) << "the script did not wait for the running client";
    EXPECT_TRUE(exists(path(L"ostrel.exe_tmp")));

    touch(path(L"stop"));
    ASSERT_TRUE(client.wait(10000));
    DeleteFileW(path(L"stop").c_str());
    expectSwappedAndStarted();
    touch(environment(L"OSTREL_SCRIPT_BASE") + L"\\other\\stop");
}

namespace {

std::string folderCase(const testing::TestParamInfo<const wchar_t *> &info)
{
    const char *names[] = {"ProgramFiles", "Cyrillic", "Ampersand", "Chinese", "Caret", "Percent"};
    return names[info.index];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Folders, ScriptLauncher,
                         testing::Values(L"Program Files (x86)\\Ostrel & Co", L"\u041a\u043e\u0432\u0430\u043b\u0451\u0432",
                                         L"J\u00f6rg & Co (x86)", L"\u7528\u6237 Micha\u0142", L"x^y!z", L"a%OS%b"),
                         folderCase);

// cmd would expand "%OS%" in a path on its command line, quoted or not, and run the script of
// another folder: started by its bare name in its own folder, the script there is the one that runs.
TEST(ScriptCommandLine, ScriptInAFolderNamedWithAVariableIsTheOneThatRuns)
{
    const std::wstring base = testFolder() + L"\\variable folders";
    CreateDirectoryW(base.c_str(), nullptr);
    for (const wchar_t *name : {L"a%OS%b", L"aWindows_NTb"}) {
        const std::wstring folder = base + L"\\" + name;
        CreateDirectoryW(folder.c_str(), nullptr);
        DeleteFileW((folder + L"\\ran.marker").c_str());
        const HANDLE script =
            CreateFileW((folder + L"\\marker.bat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(script, INVALID_HANDLE_VALUE);
        const char text[] = "@echo ran> ran.marker\r\n";
        DWORD written = 0;
        WriteFile(script, text, sizeof text - 1, &written, nullptr);
        CloseHandle(script);
    }
    ASSERT_TRUE(win32::startScriptDetached(base + L"\\a%OS%b", L"marker.bat", {}));
    EXPECT_TRUE(waitFor(base + L"\\a%OS%b\\ran.marker", true, 30000));
    EXPECT_FALSE(exists(base + L"\\aWindows_NTb\\ran.marker"));
}

TEST(ScriptCommandLine, NamesTheScriptBareAndRefusesAnythingElse)
{
    EXPECT_EQ(win32::scriptCommandLine(L"updater.bat"), L"cmd.exe /d /v:off /c .\\updater.bat");
    for (const wchar_t *name : {L"", L"..\\updater.bat", L"up dater.bat", L"a%OS%.bat", L"a&b.bat", L".bat"})
        EXPECT_EQ(win32::scriptCommandLine(name), L"") << testing::PrintToString(std::wstring(name));
}

// A variable the client inherited under the same name in another case gives way to the script's own.
TEST(ScriptEnvironment, AddedVariablesReplaceInheritedOnesAndTheBlockIsSorted)
{
    const wchar_t inherited[] = L"=C:=C:\\work\0Path=C:\\Windows\0ostrel_update_exe=C:\\stale.exe\0TEMP=C:\\t\0";
    const std::wstring block = win32::environmentBlock(inherited, {{L"OSTREL_UPDATE_EXE", L"C:\\J\u00f6rg\\ostrel.exe"},
                                                                   {L"OSTREL_UPDATE_PID", L"42"}});
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block.substr(block.size() - 2), std::wstring(2, L'\0'));
    std::vector<std::wstring> entries;
    for (std::size_t start = 0; start < block.size() - 1; start = block.find(L'\0', start) + 1)
        entries.push_back(block.c_str() + start);
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"=C:=C:\\work", L"OSTREL_UPDATE_EXE=C:\\J\u00f6rg\\ostrel.exe",
                                                  L"OSTREL_UPDATE_PID=42", L"Path=C:\\Windows", L"TEMP=C:\\t"}));
}
