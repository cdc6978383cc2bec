#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>

#include "probe.h"
#include "wine.h"
#include "win32/scriptlauncher.h"

// The client's own updater.bat, written by its generator for an executable "ostrel.exe" and a
// download "ostrel.exe_tmp" in <OSTREL_SCRIPT_BASE>\Program Files (x86)\Ostrel & Co, is started
// by the launcher; the "download" is a probe that writes a marker when the script starts it.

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

class ScriptLauncher : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::wstring base = environment(L"OSTREL_SCRIPT_BASE");
        generatedScript = environment(L"OSTREL_GENERATED_SCRIPT");
        if (base.empty() || generatedScript.empty())
            GTEST_SKIP() << "no updater.bat from the client's generator (OSTREL_SCRIPT_BASE, OSTREL_GENERATED_SCRIPT)";
        CreateDirectoryW(base.c_str(), nullptr);
        CreateDirectoryW((base + L"\\Program Files (x86)").c_str(), nullptr);
        folder = base + L"\\Program Files (x86)\\Ostrel & Co";
        CreateDirectoryW(folder.c_str(), nullptr);
        for (const wchar_t *name : {L"ostrel.exe", L"ostrel.exe_tmp", L"updater.bat", L"started.marker", L"stop"})
            DeleteFileW((folder + L"\\" + name).c_str());
        ASSERT_TRUE(CopyFileW(probePath(L"ostrel-probe").c_str(), (folder + L"\\ostrel.exe_tmp").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(generatedScript.c_str(), (folder + L"\\updater.bat").c_str(), FALSE));
    }

    // Ends a lingering probe, also one that a failed check left behind.
    void TearDown() override { stopLingering(); }

    void stopLingering() const
    {
        if (folder.empty())
            return;
        const HANDLE stop = CreateFileW((folder + L"\\stop").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (stop != INVALID_HANDLE_VALUE)
            CloseHandle(stop);
    }

    std::wstring path(const wchar_t *name) const { return folder + L"\\" + name; }

    std::wstring generatedScript;
    std::wstring folder;
};

} // namespace

TEST_F(ScriptLauncher, ScriptSwapsInTheDownloadStartsItAndDeletesItself)
{
    ASSERT_TRUE(CopyFileW(probePath(L"melvo-probe").c_str(), path(L"ostrel.exe").c_str(), FALSE));
    const std::string download = contents(path(L"ostrel.exe_tmp"));

    ASSERT_TRUE(win32::startScriptDetached(path(L"updater.bat")));
    ASSERT_TRUE(waitFor(path(L"started.marker"), true, 30000)) << "the new executable was not started";
    EXPECT_TRUE(waitFor(path(L"updater.bat"), false, 10000)) << "the script did not delete itself";
    EXPECT_FALSE(exists(path(L"ostrel.exe_tmp")));
    EXPECT_EQ(contents(path(L"ostrel.exe")), download);
}

TEST_F(ScriptLauncher, ScriptWaitsUntilTheClientHasExited)
{
    SKIP_UNDER_WINE("its cmd has no TIMEOUT, its tasklist is a stub and its find knows no /I, so the script "
                    "cannot see a running client");
    ASSERT_TRUE(CopyFileW(probePath(L"ostrel-probe").c_str(), path(L"ostrel.exe").c_str(), FALSE));
    std::wstring commandLine = L"\"" + path(L"ostrel.exe") + L"\" --linger";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION client{};
    ASSERT_TRUE(CreateProcessW(path(L"ostrel.exe").c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &client));
    CloseHandle(client.hThread);

    ASSERT_TRUE(win32::startScriptDetached(path(L"updater.bat")));
    Sleep(4000);
    EXPECT_FALSE(exists(path(L"started.marker"))) << "the script did not wait for the running client";
    EXPECT_TRUE(exists(path(L"ostrel.exe_tmp")));

    stopLingering();
    WaitForSingleObject(client.hProcess, 10000);
    CloseHandle(client.hProcess);
    EXPECT_TRUE(waitFor(path(L"started.marker"), true, 30000)) << "the new executable was not started";
    EXPECT_TRUE(waitFor(path(L"updater.bat"), false, 10000));
}
