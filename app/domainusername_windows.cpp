#include "app/domainusername.h"

#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

QString domainUserName()
{
    // DOMAIN\user; outside a domain the computer name takes the domain's place.
    wchar_t name[256];
    ULONG size = 256;
    if (!GetUserNameExW(NameSamCompatible, name, &size))
        return {};
    return QString::fromWCharArray(name, int(size));
}
