#pragma once

// Hands the memory that the program has freed, and that the allocator still holds, back to the
// system. Called when a dialog has been hidden and its scene graph released, and after the scans
// that followed a large connection report.
void releaseFreedMemory();
