/*
 * Keeps numbered blocks: blockTable, allocated from runtimeHeap, maps each number to an address in
 * blockHeap. InitBlocks needs runtimeHeap to exist already. AllocateBlock grows the table when
 * needed, frees the old block under the number and then allocates a new one. ReleaseBlocks
 * destroys both the heap and the table at once.
 */
#include "host/blocks.h"

#include <limits>

namespace tune {

Heap* runtimeHeap = nullptr;
Heap* blockHeap = nullptr;
uint8_t** blockTable = nullptr;
int32_t blockCapacity = 0;
uint8_t* lastBlockAddress = nullptr;
size_t blockHeapMaximum = 0;

namespace {

constexpr int32_t kInitialCapacity = 10;
constexpr int32_t kGrowthMargin = 50;
constexpr size_t kBlockHeapInitialSize = 4000;

// Numbers run from 0 to capacity inclusive, so capacity 10 needs 11 pointers.
size_t TableBytes(int32_t capacity) {
  return (static_cast<size_t>(capacity) + 1) * sizeof(uint8_t*);
}

}  // namespace

void InitBlocks() {
  blockCapacity = kInitialCapacity;
  blockTable = static_cast<uint8_t**>(HeapAllocate(runtimeHeap, TableBytes(blockCapacity)));
  blockHeap = CreateHeap(kBlockHeapInitialSize, blockHeapMaximum);
}

uint8_t* AllocateBlock(int32_t number, int32_t size) {
  if (size <= 0) return nullptr;
  if (number < 0 || blockTable == nullptr) return nullptr;
  // For example, number 12 with capacity 10 grows the table to 62, which is 63 entries.
  if (number > blockCapacity) {
    // number + 50 must itself be a block number.
    if (number > std::numeric_limits<int32_t>::max() - kGrowthMargin) return nullptr;
    const int32_t capacity = number + kGrowthMargin;
    void* table = HeapReallocate(runtimeHeap, blockTable, TableBytes(capacity));
    if (table == nullptr) return nullptr;  // the old table stays in use
    blockTable = static_cast<uint8_t**>(table);
    blockCapacity = capacity;
  }
  // The old block is freed first. If the new allocation fails, the number is left empty and
  // lastBlockAddress is null.
  FreeBlock(number);
  lastBlockAddress = static_cast<uint8_t*>(HeapAllocate(blockHeap, static_cast<size_t>(size)));
  if (lastBlockAddress == nullptr) return nullptr;
  blockTable[number] = lastBlockAddress;
  return lastBlockAddress;
}

void FreeBlock(int32_t number) {
  if (number < 0) {
    // This restores capacity 10 and creates a fresh block heap.
    ReleaseBlocks();
    InitBlocks();
    return;
  }
  if (number > blockCapacity || blockTable == nullptr) return;
  if (blockTable[number] != nullptr) {
    HeapRelease(blockHeap, blockTable[number]);
    blockTable[number] = nullptr;
  }
}

void ReleaseBlocks() {
  DestroyHeap(blockHeap);
  HeapRelease(runtimeHeap, blockTable);
}

uint8_t* LastBlock() { return lastBlockAddress; }

}  // namespace tune
