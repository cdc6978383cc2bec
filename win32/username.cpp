/*
 * On success GetUserNameExW sets size to the length without the terminating null, so the string
 * takes exactly that many characters.
 */
#include "win32/username.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

namespace win32 {

std::wstring samCompatibleUserName()
{
    wchar_t name[256];
    ULONG size = 256;
    if (!GetUserNameExW(NameSamCompatible, name, &size))
        return {};
    return std::wstring(name, size);
}

} // namespace win32
