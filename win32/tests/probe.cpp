/*
 * Helps the tests and the probe programs find files beside the running executable, and converts
 * wide text to the ANSI code page.
 */
#include "probe.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

std::wstring testFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring file(path, length);
    return file.substr(0, file.find_last_of(L"\\/"));
}

std::wstring probePath(const std::wstring &name)
{
    return testFolder() + L"\\" + name + L".exe";
}

std::string toAnsi(const std::wstring &text)
{
    // The first call only measures. As the length is passed explicitly, no terminating NUL is
    // counted or written.
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}
