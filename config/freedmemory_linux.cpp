#include "config/freedmemory.h"

#include <malloc.h>

void releaseFreedMemory()
{
    // Every arena, also the render thread's.
    malloc_trim(0);
}
