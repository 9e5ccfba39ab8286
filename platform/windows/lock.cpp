// The lock over a slim reader/writer lock, taken exclusively.
#include <windows.h>

#include "platform/lock.h"

namespace tune {

namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*));

PSRWLOCK SystemOf(ExclusiveLock& lock) { return reinterpret_cast<PSRWLOCK>(&lock.system); }

}  // namespace

uint64_t CurrentThreadNumber() { return GetCurrentThreadId(); }

void AcquireLock(ExclusiveLock& lock) {
  AcquireSRWLockExclusive(SystemOf(lock));
  lock.holder.store(CurrentThreadNumber(), std::memory_order_relaxed);
}

void ReleaseLock(ExclusiveLock& lock) {
  lock.holder.store(0, std::memory_order_relaxed);
  ReleaseSRWLockExclusive(SystemOf(lock));
}

// Only the calling thread stores its own number, so a match cannot be stale.
bool LockHeldHere(const ExclusiveLock& lock) {
  return lock.holder.load(std::memory_order_relaxed) == CurrentThreadNumber();
}

}  // namespace tune
