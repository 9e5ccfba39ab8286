// A lock that one thread at a time holds and that knows its holder, so that
// code can tell whether the calling thread already holds it. A lock defined
// at namespace scope is ready before the program starts (constant
// initialisation, no constructor runs): on Windows a slim reader/writer lock,
// on Linux a mutex of the C++ library.
#pragma once

#include <atomic>
#include <cstdint>
#if !defined(_WIN32)
#include <mutex>
#endif

namespace tune {

struct ExclusiveLock {
#if defined(_WIN32)
  void* system = nullptr;  // SRWLOCK: one pointer, 0 when unlocked
#else
  std::mutex system;
#endif
  std::atomic<uint64_t> holder{0};  // CurrentThreadNumber() of the holder, 0 for none
};

// A nonzero number for the calling thread, unique among running threads.
uint64_t CurrentThreadNumber();

void AcquireLock(ExclusiveLock& lock);
void ReleaseLock(ExclusiveLock& lock);
bool LockHeldHere(const ExclusiveLock& lock);

}  // namespace tune
