/*
 * Checks the numbered block table. The fixture makes a runtime heap that holds the table of block
 * pointers, sets the block heap's maximum and calls InitBlocks; afterwards it calls ReleaseBlocks
 * and destroys the heap. The tests cover these cases: the table grows to number + 50 entries only
 * when a number is beyond the capacity, and it has capacity + 1 entries. Reusing a number frees
 * the old block and hands out a fresh zeroed one. Sizes of zero or less and numbers outside the
 * table are refused. FreeBlock(-1) returns everything to the start-up state. A failure in either
 * heap keeps the earlier state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "host/blocks.h"

namespace tune {
namespace {

class Blocks : public ::testing::Test {
 protected:
  // The default maxima of 0 are what every test runs with, apart from the two that call Restart.
  // Those tests allocate 20000 bytes without being refused.
  void Start(size_t runtimeMaximum = 0, size_t blockMaximum = 0) {
    runtimeHeap = CreateHeap(4000, runtimeMaximum);
    blockHeapMaximum = blockMaximum;
    InitBlocks();
  }
  void SetUp() override { Start(); }
  void TearDown() override {
    ReleaseBlocks();
    DestroyHeap(runtimeHeap);
    runtimeHeap = nullptr;
    blockHeapMaximum = 0;
  }
  // Drops the whole block state and the runtime heap, then starts again with the given maxima.
  void Restart(size_t runtimeMaximum, size_t blockMaximum) {
    TearDown();
    Start(runtimeMaximum, blockMaximum);
  }
  static int EmptyEntries() {
    int n = 0;
    // The loop runs to blockCapacity inclusive, because the table holds capacity + 1 entries.
    // After start-up it has 11 entries for a capacity of 10.
    for (int32_t i = 0; i <= blockCapacity; ++i) n += blockTable[i] == nullptr;
    return n;
  }
  static bool IsZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != 0) return false;
    }
    return true;
  }
};

TEST_F(Blocks, TableGrowsToNumberPlusFiftyOnlyWhenTheNumberDoesNotFit) {
  // After start-up the capacity is 10, and all 11 entries are empty.
  EXPECT_EQ(blockCapacity, 10);
  EXPECT_EQ(EmptyEntries(), 11);
  uint8_t* ten = AllocateBlock(10, 32);
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(blockCapacity, 10);

  uint8_t* eleven = AllocateBlock(11, 32);
  ASSERT_NE(eleven, nullptr);
  // Number 11 does not fit in entries 0..10, so the capacity becomes 11 + 50 = 61.
  EXPECT_EQ(blockCapacity, 61);
  // The runtime heap holds only the 62-entry table, so the 11-entry table it replaced was given
  // back.
  EXPECT_EQ(HeapBytesInUse(runtimeHeap), 62 * sizeof(uint8_t*));
  EXPECT_EQ(blockTable[10], ten);
  EXPECT_EQ(blockTable[11], eleven);
  EXPECT_EQ(EmptyEntries(), 60);

  // 61 fits now; 62 grows again, from the number.
  ASSERT_NE(AllocateBlock(61, 8), nullptr);
  EXPECT_EQ(blockCapacity, 61);
  ASSERT_NE(AllocateBlock(100, 8), nullptr);
  // Number 100 grows the table from the number itself, 100 + 50, not from the old capacity.
  EXPECT_EQ(blockCapacity, 150);
  EXPECT_EQ(blockTable[10], ten);
  // Four entries are filled: 10, 11, 61 and 100.
  EXPECT_EQ(EmptyEntries(), 151 - 4);
}

TEST_F(Blocks, SameNumberReplacesTheBlockWithAFreshZeroedOne) {
  uint8_t* first = AllocateBlock(3, 100);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(IsZero(first, 100));
  std::memset(first, 0xEE, 100);

  uint8_t* second = AllocateBlock(3, 100);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(IsZero(second, 100));
  EXPECT_EQ(blockTable[3], second);
  EXPECT_EQ(LastBlock(), second);
  EXPECT_EQ(HeapBytesInUse(blockHeap), 100u);  // the first one went back
}

TEST_F(Blocks, SizeOfZeroOrLessChangesNothing) {
  uint8_t* block = AllocateBlock(3, 100);
  ASSERT_NE(block, nullptr);
  // Each size, including the lowest int32_t, is refused both for the filled number 3 and for
  // number 40. Number 40 lies beyond the capacity, yet the table does not grow.
  for (int32_t size : {0, -1, std::numeric_limits<int32_t>::min()}) {
    EXPECT_EQ(AllocateBlock(3, size), nullptr);
    EXPECT_EQ(AllocateBlock(40, size), nullptr);
    EXPECT_EQ(blockTable[3], block);
    EXPECT_EQ(LastBlock(), block);
    EXPECT_EQ(blockCapacity, 10);
  }
}

TEST_F(Blocks, NegativeFreeReleasesEverythingAndStartsAfresh) {
  ASSERT_NE(AllocateBlock(0, 20000), nullptr);
  ASSERT_NE(AllocateBlock(5, 10), nullptr);
  ASSERT_NE(AllocateBlock(30, 10), nullptr);
  // The highest number, 30, set the capacity to 30 + 50.
  ASSERT_EQ(blockCapacity, 80);

  FreeBlock(-1);
  EXPECT_EQ(blockCapacity, 10);
  EXPECT_EQ(EmptyEntries(), 11);
  EXPECT_EQ(HeapBytesInUse(blockHeap), 0u);
  // Only the fresh 11-entry table is left in the runtime heap.
  EXPECT_EQ(HeapBytesInUse(runtimeHeap), 11 * sizeof(uint8_t*));

  // As after start-up: 10 fits, 11 grows to 61.
  ASSERT_NE(AllocateBlock(10, 4), nullptr);
  EXPECT_EQ(blockCapacity, 10);
  ASSERT_NE(AllocateBlock(11, 4), nullptr);
  EXPECT_EQ(blockCapacity, 61);
}

TEST_F(Blocks, FreeBlockFreesOnlyItsOwnNumber) {
  uint8_t* two = AllocateBlock(2, 50);
  ASSERT_NE(AllocateBlock(4, 70), nullptr);
  // Freeing an entry that is already empty changes nothing: 50 + 70 bytes stay in use.
  FreeBlock(7);  // never allocated
  EXPECT_EQ(blockTable[2], two);
  EXPECT_EQ(HeapBytesInUse(blockHeap), 120u);
  FreeBlock(4);
  EXPECT_EQ(blockTable[4], nullptr);
  EXPECT_EQ(blockTable[2], two);
  EXPECT_EQ(HeapBytesInUse(blockHeap), 50u);
}

TEST_F(Blocks, NumbersOutsideTheTableAreRefused) {
  uint8_t* block = AllocateBlock(10, 16);
  ASSERT_NE(block, nullptr);
  uint8_t** table = blockTable;
  for (int32_t number : {-1, -50, std::numeric_limits<int32_t>::min()}) {
    EXPECT_EQ(AllocateBlock(number, 16), nullptr);
  }
  // Beyond the last entry; the sanitizer build reports any access there.
  for (int32_t number : {11, 12, 1000, std::numeric_limits<int32_t>::max()}) {
    // FreeBlock ignores numbers above the capacity and does not grow the table for them.
    FreeBlock(number);
  }
  EXPECT_EQ(blockTable, table);
  EXPECT_EQ(blockCapacity, 10);
  EXPECT_EQ(blockTable[10], block);
  EXPECT_EQ(LastBlock(), block);
  EXPECT_EQ(HeapBytesInUse(blockHeap), 16u);
}

TEST_F(Blocks, ExhaustedBlockHeapLeavesTheEntryEmptyAndLastBlockZero) {
  // The block heap may hold at most 1000 bytes.
  Restart(0, 1000);
  uint8_t* small = AllocateBlock(2, 500);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(LastBlock(), small);
  // Replacing block 2 releases its 500 bytes before asking for 2000. The refusal therefore leaves
  // entry 2 empty.
  EXPECT_EQ(AllocateBlock(2, 2000), nullptr);
  EXPECT_EQ(LastBlock(), nullptr);
  EXPECT_EQ(blockTable[2], nullptr);  // the old block was freed first
  EXPECT_EQ(HeapBytesInUse(blockHeap), 0u);

  // A rejected size keeps LastBlock as the latest allocation left it.
  EXPECT_EQ(AllocateBlock(2, 0), nullptr);
  EXPECT_EQ(LastBlock(), nullptr);
  // 1000 bytes reach the maximum exactly and are granted.
  uint8_t* again = AllocateBlock(2, 1000);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(AllocateBlock(2, -3), nullptr);
  EXPECT_EQ(LastBlock(), again);
}

TEST_F(Blocks, FailedTableGrowthKeepsTheOldTable) {
  // Room for the first table (88 bytes) but not for 62 entries.
  Restart(200, 0);
  uint8_t* block = AllocateBlock(4, 16);
  ASSERT_NE(block, nullptr);
  uint8_t** table = blockTable;
  // Each of these numbers would need a table larger than the 200-byte runtime heap allows. Each
  // returns null, and the table pointer and capacity stay as they were.
  for (int32_t number : {11, std::numeric_limits<int32_t>::max() - 50,
                         std::numeric_limits<int32_t>::max()}) {
    EXPECT_EQ(AllocateBlock(number, 16), nullptr) << number;
    EXPECT_EQ(blockTable, table);
    EXPECT_EQ(blockCapacity, 10);
  }
  EXPECT_EQ(blockTable[4], block);
  EXPECT_EQ(LastBlock(), block);
  // Only entry 4 is filled, out of 11.
  EXPECT_EQ(EmptyEntries(), 10);
  // Numbers up to the old capacity still work after the refused growth.
  ASSERT_NE(AllocateBlock(10, 16), nullptr);
}

}  // namespace
}  // namespace tune
