// The probe program (see probe.h).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "probe.h"

// The first argument selects the mode, and the exit code is 1 when a file needed for it cannot be
// opened. "--hold" with fewer than two further arguments falls through to the default mode, which
// writes the start marker.
int wmain(int argc, wchar_t *argv[])
{
    const std::wstring folder = testFolder();
    const std::wstring stop = folder + L"\\stop";
    // Looks for the stop file every 100 ms, so 1200 steps make two minutes. A stop file that is
    // already there ends the wait at once.
    const auto lingerUntilStopped = [&stop](int tenthsOfSeconds) {
        for (int waited = 0; waited < tenthsOfSeconds && GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES;
             ++waited)
            Sleep(100);
    };
    if (argc > 1 && std::wcscmp(argv[1], L"--linger") == 0) {
        lingerUntilStopped(1200);
        return 0;
    }
    if (argc > 3 && std::wcscmp(argv[1], L"--hold") == 0) {
        // Holds the file open as a virus scanner does after a download: others may read it, no more.
        const HANDLE held = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (held == INVALID_HANDLE_VALUE)
            return 1;
        // The marker is written only once the file is held, so whoever sees it appear can count on
        // the hold being in place.
        const HANDLE holding = CreateFileW((folder + L"\\holding.marker").c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        CloseHandle(holding);
        // Milliseconds become whole tenths of a second, rounded down: 250 gives two steps, or
        // about 200 ms, and less than 100 gives no wait.
        lingerUntilStopped(_wtoi(argv[3]) / 100);
        CloseHandle(held);
        return 0;
    }
    // CREATE_ALWAYS replaces a marker left by an earlier run, so that one does not make this start
    // fail.
    const HANDLE marker = CreateFileW((folder + L"\\started.marker").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(marker);
    return 0;
}
