#include "platform/heap.h"

#include <cstdlib>
#include <cstring>

namespace tune {

namespace {

// Every block carries this record in front of it; the heap keeps its blocks
// in a doubly linked list so that destroying it frees them all.
struct alignas(alignof(std::max_align_t)) BlockRecord {
  BlockRecord* previous;
  BlockRecord* next;
  size_t size;
};

BlockRecord* RecordOf(void* block) { return static_cast<BlockRecord*>(block) - 1; }
void* BlockOf(BlockRecord* record) { return record + 1; }

}  // namespace

struct Heap {
  size_t initialSize;
  size_t maximumSize;  // 0: no limit
  size_t bytesInUse;
  BlockRecord* first;
};

namespace {

bool Fits(const Heap& heap, size_t released, size_t wanted) {
  if (wanted > static_cast<size_t>(-1) - sizeof(BlockRecord)) return false;
  if (heap.maximumSize == 0) return true;
  const size_t others = heap.bytesInUse - released;
  return wanted <= heap.maximumSize && others <= heap.maximumSize - wanted;
}

void Link(Heap& heap, BlockRecord* record) {
  record->previous = nullptr;
  record->next = heap.first;
  if (heap.first != nullptr) heap.first->previous = record;
  heap.first = record;
}

void Unlink(Heap& heap, BlockRecord* record) {
  if (record->previous != nullptr) {
    record->previous->next = record->next;
  } else {
    heap.first = record->next;
  }
  if (record->next != nullptr) record->next->previous = record->previous;
}

}  // namespace

Heap* CreateHeap(size_t initialSize, size_t maximumSize) {
  auto* heap = static_cast<Heap*>(std::calloc(1, sizeof(Heap)));
  if (heap == nullptr) return nullptr;
  heap->initialSize = initialSize;
  heap->maximumSize = maximumSize;
  return heap;
}

void DestroyHeap(Heap* heap) {
  if (heap == nullptr) return;
  BlockRecord* record = heap->first;
  while (record != nullptr) {
    BlockRecord* next = record->next;
    std::free(record);
    record = next;
  }
  std::free(heap);
}

void* HeapAllocate(Heap* heap, size_t size) {
  if (heap == nullptr || !Fits(*heap, 0, size)) return nullptr;
  auto* record = static_cast<BlockRecord*>(std::calloc(1, sizeof(BlockRecord) + size));
  if (record == nullptr) return nullptr;
  record->size = size;
  Link(*heap, record);
  heap->bytesInUse += size;
  return BlockOf(record);
}

void* HeapReallocate(Heap* heap, void* block, size_t size) {
  if (heap == nullptr || block == nullptr) return nullptr;
  BlockRecord* old = RecordOf(block);
  if (!Fits(*heap, old->size, size)) return nullptr;
  // A fresh zeroed block and a copy: the growth is zero without writing it,
  // and the old block stays intact when the new one cannot be had.
  auto* record = static_cast<BlockRecord*>(std::calloc(1, sizeof(BlockRecord) + size));
  if (record == nullptr) return nullptr;
  std::memcpy(BlockOf(record), block, old->size < size ? old->size : size);
  record->size = size;
  heap->bytesInUse = heap->bytesInUse - old->size + size;
  Unlink(*heap, old);
  std::free(old);
  Link(*heap, record);
  return BlockOf(record);
}

bool HeapRelease(Heap* heap, void* block) {
  if (heap == nullptr || block == nullptr) return false;
  BlockRecord* record = RecordOf(block);
  heap->bytesInUse -= record->size;
  Unlink(*heap, record);
  std::free(record);
  return true;
}

size_t HeapBytesInUse(const Heap* heap) { return heap != nullptr ? heap->bytesInUse : 0; }

}  // namespace tune
