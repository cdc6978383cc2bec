// The probe program (see probe.h).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>

#include "probe.h"

int wmain(int argc, wchar_t *argv[])
{
    const std::wstring folder = testFolder();
    if (argc > 1 && std::wcscmp(argv[1], L"--linger") == 0) {
        const std::wstring stop = folder + L"\\stop";
        for (int waited = 0; waited < 1200 && GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited)
            Sleep(100);
        return 0;
    }
    const HANDLE marker = CreateFileW((folder + L"\\started.marker").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(marker);
    return 0;
}
