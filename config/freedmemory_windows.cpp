#include "config/freedmemory.h"

#include <windows.h>

void releaseFreedMemory()
{
    // The C run-time allocates from the process heap; compacting it decommits its large free blocks.
    HeapCompact(GetProcessHeap(), 0);
}
