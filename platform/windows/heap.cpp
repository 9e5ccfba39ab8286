// Private heaps over the Windows heap functions: a Heap is the handle that
// HeapCreate returns.
#include <windows.h>

#include "platform/heap.h"

namespace tune {

namespace {

HANDLE HandleOf(const Heap* heap) { return const_cast<Heap*>(heap); }

}  // namespace

Heap* CreateHeap(size_t initialSize, size_t maximumSize) {
  return static_cast<Heap*>(HeapCreate(0, initialSize, maximumSize));
}

void DestroyHeap(Heap* heap) {
  if (heap != nullptr) HeapDestroy(HandleOf(heap));
}

void* HeapAllocate(Heap* heap, size_t size) {
  if (heap == nullptr) return nullptr;
  return HeapAlloc(HandleOf(heap), HEAP_ZERO_MEMORY, size);
}

void* HeapReallocate(Heap* heap, void* block, size_t size) {
  if (heap == nullptr || block == nullptr) return nullptr;
  // On failure the block stays where it was, untouched.
  return HeapReAlloc(HandleOf(heap), HEAP_ZERO_MEMORY, block, size);
}

bool HeapRelease(Heap* heap, void* block) {
  if (heap == nullptr || block == nullptr) return false;
  return HeapFree(HandleOf(heap), 0, block) != 0;
}

size_t HeapBytesInUse(const Heap* heap) {
  if (heap == nullptr) return 0;
  // The sum over the heap's busy entries, which carry the sizes asked for.
  size_t bytes = 0;
  PROCESS_HEAP_ENTRY entry{};
  entry.lpData = nullptr;
  if (!HeapLock(HandleOf(heap))) return 0;
  while (HeapWalk(HandleOf(heap), &entry)) {
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += entry.cbData;
  }
  HeapUnlock(HandleOf(heap));
  return bytes;
}

}  // namespace tune
