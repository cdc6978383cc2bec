/*
 * Lists the running processes from a snapshot and finds the executable path behind a process id;
 * the two functions share no state.
 */
#include "win32/processes.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

namespace win32 {

bool listProcesses(std::vector<ProcessInfo> &processes)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // Failure is INVALID_HANDLE_VALUE here, not null. Returning before clear() leaves the caller's
    // list as it was.
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    processes.clear();
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        processes.push_back(ProcessInfo{entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
    CloseHandle(snapshot);
    return true;
}

std::wstring processImagePath(std::uint32_t pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    // A path in a long-path folder passes MAX_PATH: the call then asks for the longest buffer.
    std::wstring path;
    DWORD length = 0;
    for (const DWORD size : {DWORD(MAX_PATH), DWORD(32768)}) {
        path.resize(size);
        length = size;
        // length goes in as the buffer's size and comes back as the path's length without the
        // terminator; the reset to 0 after a failure makes the result empty.
        if (QueryFullProcessImageNameW(process, 0, path.data(), &length))
            break;
        length = 0;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
    }
    CloseHandle(process);
    path.resize(length);
    return path;
}

} // namespace win32
