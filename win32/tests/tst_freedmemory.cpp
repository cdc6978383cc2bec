#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "win32/freedmemory.h"

// What the client frees after a large report lies in the heap that is compacted: the process heap
// is not it under msvcrt, whose blocks it would not know.
TEST(FreedMemory, MallocAndNewBlocksLieInTheCompactedHeap)
{
    const HANDLE heap = static_cast<HANDLE>(win32::mallocHeap());
    ASSERT_NE(heap, nullptr);
    const std::unique_ptr<void, decltype(&std::free)> block(std::malloc(200000), &std::free);
    const auto object = std::make_unique<char[]>(300);
    ASSERT_TRUE(block && object);
    EXPECT_TRUE(HeapValidate(heap, 0, block.get()));
    EXPECT_TRUE(HeapValidate(heap, 0, object.get()));
    win32::releaseFreedMemory();
    EXPECT_TRUE(HeapValidate(heap, 0, nullptr)) << "the heap is damaged after compacting";
}
