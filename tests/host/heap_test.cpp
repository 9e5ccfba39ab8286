/*
 * Checks the platform heap. Blocks from HeapAllocate, and the growth from HeapReallocate, come
 * zeroed even when the memory is reused. Reallocation keeps the old contents. A heap's maximum
 * refuses any request that would pass it and leaves live blocks untouched. HeapBytesInUse follows
 * the live bytes. A null heap hands out nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/heap.h"

namespace tune {
namespace {

bool AllBytes(const void* p, size_t n, uint8_t value) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != value) return false;
  }
  return true;
}

TEST(Heap, BlocksAreZeroEvenWhenMemoryIsReused) {
  Heap* heap = CreateHeap(4000);
  // Each round fills its block with 0xAB before releasing it, so a reused block would show that
  // pattern unless the heap zeroed it.
  for (int round = 0; round < 3; ++round) {
    auto* p = static_cast<uint8_t*>(HeapAllocate(heap, 300));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytes(p, 300, 0));
    std::memset(p, 0xAB, 300);
    EXPECT_TRUE(HeapRelease(heap, p));
  }
  EXPECT_EQ(HeapBytesInUse(heap), 0u);
  DestroyHeap(heap);
}

TEST(Heap, ReallocateKeepsContentsAndZeroesGrowth) {
  Heap* heap = CreateHeap(4000);
  auto* p = static_cast<uint8_t*>(HeapAllocate(heap, 16));
  std::memset(p, 0x5A, 16);
  auto* q = static_cast<uint8_t*>(HeapReallocate(heap, p, 4096));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(AllBytes(q, 16, 0x5A));
  EXPECT_TRUE(AllBytes(q + 16, 4096 - 16, 0));
  // Shrinking keeps the first 8 bytes, and only those 8 bytes count as in use.
  auto* r = static_cast<uint8_t*>(HeapReallocate(heap, q, 8));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(AllBytes(r, 8, 0x5A));
  EXPECT_EQ(HeapBytesInUse(heap), 8u);
  DestroyHeap(heap);
}

TEST(Heap, MaximumRefusesWithoutDisturbingLiveBlocks) {
  Heap* heap = CreateHeap(100, 1000);
  auto* a = static_cast<uint8_t*>(HeapAllocate(heap, 600));
  ASSERT_NE(a, nullptr);
  std::memset(a, 7, 600);
  // 600 + 401 is past the maximum of 1000, while 600 + 400 reaches it exactly.
  EXPECT_EQ(HeapAllocate(heap, 401), nullptr);
  void* b = HeapAllocate(heap, 400);
  EXPECT_NE(b, nullptr);
  // Growing a by one byte would pass the maximum: a stays where and as it was.
  EXPECT_EQ(HeapReallocate(heap, a, 601), nullptr);
  EXPECT_TRUE(AllBytes(a, 600, 7));
  HeapRelease(heap, b);
  // With b released, a can grow to the whole 1000 bytes.
  EXPECT_NE(HeapReallocate(heap, a, 1000), nullptr);
  EXPECT_EQ(HeapBytesInUse(heap), 1000u);
  // Destroying frees the live block as well (the leak checker of the
  // sanitizer build watches this).
  DestroyHeap(heap);
}

TEST(Heap, NullHeapServesNothing) {
  EXPECT_EQ(HeapAllocate(nullptr, 8), nullptr);
  EXPECT_FALSE(HeapRelease(nullptr, nullptr));
  DestroyHeap(nullptr);
}

}  // namespace
}  // namespace tune
