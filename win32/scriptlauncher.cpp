/*
 * Starts a batch script through the system's cmd.exe and leaves it running on its own.
 * startScriptDetached takes the interpreter's full path, a command line holding just the checked
 * bare name, and a merged environment block, then passes the folder as working directory so that
 * .\name resolves there. Values that cmd's parser could misread, such as paths, travel in the
 * environment instead of the command line.
 */
#include "win32/scriptlauncher.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>

namespace win32 {

namespace {

// The system folder's cmd.exe, never one that a search of the current or the program's folder finds.
std::wstring systemCommandProcessor()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // On success the length leaves out the terminating NUL; when the buffer is too small it is the
    // size needed, so a value of MAX_PATH or more means the folder was not written.
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::wstring(folder, length) + L"\\cmd.exe";
}

bool plainFileName(const std::wstring &name)
{
    // "run-1.cmd" passes; "a b.cmd", "a&b.cmd" and "%x%.cmd" do not, as cmd would give those
    // characters a meaning of their own. Barring a leading dot also rules out "." and "..".
    return !name.empty() && name.front() != L'.' && std::all_of(name.begin(), name.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.'
            || c == L'-' || c == L'_';
    });
}

// The name of a "name=value" entry; entries such as "=C:=C:\folder" keep their leading "=".
std::wstring entryName(const std::wstring &entry)
{
    // Searching from index 1 skips a leading "=": "=C:=C:\folder" gives "=C:", "PATH=x" gives
    // "PATH".
    return entry.substr(0, entry.find(L'=', 1));
}

bool sameName(const std::wstring &a, const std::wstring &b)
{
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

std::wstring scriptCommandLine(const std::wstring &scriptName)
{
    return plainFileName(scriptName) ? L"cmd.exe /d /v:off /c .\\" + scriptName : std::wstring();
}

std::wstring environmentBlock(const wchar_t *current, const Environment &extra)
{
    std::vector<std::wstring> entries;
    // Each step jumps over one entry and its NUL; the empty string after the last entry ends the
    // loop, and a null block yields no entries.
    for (const wchar_t *entry = current; entry && *entry; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        const std::wstring name = entryName(text);
        if (std::none_of(extra.begin(), extra.end(), [&](const auto &added) { return sameName(added.first, name); }))
            entries.push_back(text);
    }
    for (const auto &[name, value] : extra)
        entries.push_back(name + L"=" + value);
    // Names are compared without their values because "-" sorts before "=": whole entries would
    // put "A-B=1" ahead of "A=1", though the name "A" comes first.
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring &a, const std::wstring &b) {
        const std::wstring first = entryName(a), second = entryName(b);
        return CompareStringOrdinal(first.c_str(), int(first.size()), second.c_str(), int(second.size()), TRUE)
            == CSTR_LESS_THAN;
    });
    std::wstring block;
    // "A=1" and "B=2" become A=1, NUL, B=2, NUL, and the return adds the closing NUL.
    for (const std::wstring &entry : entries)
        block += entry + L'\0';
    return block + L'\0';
}

bool startScriptDetached(const std::wstring &folder, const std::wstring &scriptName, const Environment &extra)
{
    const std::wstring program = systemCommandProcessor();
    std::wstring commandLine = scriptCommandLine(scriptName); // CreateProcessW may write into it
    if (program.empty() || commandLine.empty())
        return false;
    wchar_t *inherited = GetEnvironmentStringsW();
    std::wstring environment = environmentBlock(inherited, extra);
    FreeEnvironmentStringsW(inherited);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CREATE_UNICODE_ENVIRONMENT is required, since the block would otherwise be read as ANSI
    // text. Success means that cmd.exe was started, not that the script was found or ran well.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        folder.c_str(), &startup, &process))
        return false;
    // Closing the handles does not end the process; it only gives up this side's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace win32
