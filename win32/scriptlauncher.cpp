#include "win32/scriptlauncher.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace win32 {

namespace {

// The system folder's cmd.exe, never one that a search of the current or the program's folder finds.
std::wstring systemCommandProcessor()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::wstring(folder, length) + L"\\cmd.exe";
}

} // namespace

std::wstring scriptCommandLine(const std::wstring &scriptPath)
{
    return L"cmd.exe /d /s /c \"\"" + scriptPath + L"\"\"";
}

bool startScriptDetached(const std::wstring &scriptPath)
{
    const std::wstring program = systemCommandProcessor();
    if (program.empty())
        return false;
    std::wstring commandLine = scriptCommandLine(scriptPath); // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace win32
