#include "platform/lock.h"

#include <unistd.h>

namespace tune {

uint64_t CurrentThreadNumber() {
  static_assert(sizeof(pid_t) <= sizeof(uint64_t));
  return static_cast<uint64_t>(gettid());
}

void AcquireLock(ExclusiveLock& lock) {
  lock.system.lock();
  lock.holder.store(CurrentThreadNumber(), std::memory_order_relaxed);
}

void ReleaseLock(ExclusiveLock& lock) {
  lock.holder.store(0, std::memory_order_relaxed);
  lock.system.unlock();
}

// Only the calling thread stores its own number, so a match cannot be stale.
bool LockHeldHere(const ExclusiveLock& lock) {
  return lock.holder.load(std::memory_order_relaxed) == CurrentThreadNumber();
}

}  // namespace tune
