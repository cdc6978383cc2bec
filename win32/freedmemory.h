#pragma once

namespace win32 {

// The heap that malloc and new take their blocks from in the C runtime this program is linked
// with (a HANDLE): msvcrt, MinGW's usual runtime, keeps a heap of its own; the universal C
// runtime uses the process heap.
void *mallocHeap();

// Gives that heap's large free blocks back to the system.
void releaseFreedMemory();

} // namespace win32
