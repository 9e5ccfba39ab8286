// A private heap: a group of zero-filled memory blocks that is released all
// at once when the heap is destroyed. The program's general heap and the heap
// of the numbered memory blocks are two such heaps.
#pragma once

#include <cstddef>

namespace tune {

struct Heap;

// A heap that grows without limit when `maximumSize` is 0, or serves at most
// `maximumSize` bytes of live blocks in all. The initial size is the amount
// the heap expects to need; memory is taken from the system block by block.
// Null when the heap cannot be created.
Heap* CreateHeap(size_t initialSize, size_t maximumSize = 0);

// Frees every block of the heap and the heap itself. A null heap is ignored.
void DestroyHeap(Heap* heap);

// A new block of `size` zero bytes, or null when the heap cannot serve it
// (or the heap is null).
void* HeapAllocate(Heap* heap, size_t size);

// Resizes `block` (a block of this heap) to `size` bytes: the contents up to
// the smaller size are kept and any growth is zero. Returns the block's new
// address, or null when it cannot be resized; `block` then stays as it was.
void* HeapReallocate(Heap* heap, void* block, size_t size);

// Returns `block` (a block of this heap) to the heap. False for a null block
// or a null heap.
bool HeapRelease(Heap* heap, void* block);

// Bytes in live blocks of the heap (their requested sizes).
size_t HeapBytesInUse(const Heap* heap);

}  // namespace tune
