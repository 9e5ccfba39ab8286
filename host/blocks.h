// Numbered memory blocks: block n of a given size, zero-filled; asking again
// for the same number replaces the block, and all blocks go back at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/heap.h"

namespace tune {

// The program's general heap, which the driver creates first and destroys
// last. The block table is allocated from it.
extern Heap* runtimeHeap;

// The heap that holds the blocks, created by InitBlocks.
extern Heap* blockHeap;
// Block addresses by number, blockCapacity + 1 entries; 0 for an empty entry.
extern uint8_t** blockTable;
// The highest number the table can hold.
extern int32_t blockCapacity;
// The address that the latest block allocation returned, or 0 if it failed.
extern uint8_t* lastBlockAddress;

// The block heap's maximum size, taken by the next InitBlocks: 0 (the
// default) for none. Tests set it to run the heap out of memory.
extern size_t blockHeapMaximum;

// Sets blockCapacity to 10, allocates an empty table of 11 entries from
// runtimeHeap and creates blockHeap.
void InitBlocks();

// A new zero-filled block of `size` bytes under `number`, replacing any block
// already there; grows the table to number + 50 when the number does not fit.
// 0 for a size of 0 or less (nothing changes), a negative number, a table
// that cannot grow, or an exhausted block heap.
uint8_t* AllocateBlock(int32_t number, int32_t size);

// Frees the block under `number`, if any. A negative number frees every block
// and starts afresh with an empty table of 11 entries. A number above
// blockCapacity is ignored.
void FreeBlock(int32_t number);

// Destroys blockHeap with every block in it and frees the table. Only
// InitBlocks may follow.
void ReleaseBlocks();

uint8_t* LastBlock();

}  // namespace tune
