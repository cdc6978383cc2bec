#pragma once

// Hands the memory that the program has freed, and that the allocator still holds, back to the
// system. Called when a dialog has been hidden and its scene graph released.
void releaseFreedMemory();
