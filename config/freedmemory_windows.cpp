/*
 * Passes the call on to the win32 namespace, adding nothing itself.
 */
#include "config/freedmemory.h"

#include "win32/freedmemory.h"

void releaseFreedMemory()
{
    win32::releaseFreedMemory();
}
