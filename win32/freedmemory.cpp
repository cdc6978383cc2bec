/*
 * Exposes the C runtime's heap and compacts it, so that large free blocks can be decommitted.
 */
#include "win32/freedmemory.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <malloc.h>

namespace win32 {

void *mallocHeap()
{
    return reinterpret_cast<void *>(_get_heap_handle());
}

void releaseFreedMemory()
{
    HeapCompact(static_cast<HANDLE>(mallocHeap()), 0);
}

} // namespace win32
