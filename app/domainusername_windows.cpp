/*
 * Gets the name from the win32 layer and converts it.
 */
#include "app/domainusername.h"

#include "win32/username.h"

QString domainUserName()
{
    return QString::fromStdWString(win32::samCompatibleUserName());
}
