/*
 * Runs threads over POSIX threads, each owned through a heap ThreadRecord holding its pthread id,
 * function, argument, exit code and kernel thread id. StartThread returns only after the new
 * thread has published its kernel id, because the nice-value fallback of RaiseThreadPriority
 * addresses the thread by that id rather than by its pthread_t. WaitForThread joins with a
 * deadline and marks the record joined. CloseThread then frees a joined record, or detaches a
 * running thread and leaves the record to it.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tune {

struct ThreadRecord {
  pthread_t id{};
  ThreadFunction function = nullptr;
  void* parameter = nullptr;
  uint32_t exitCode = 0;
  bool joined = false;
  std::atomic<pid_t> kernelId{0};  // published by the thread as it starts
};

namespace {

void* RunThread(void* argument) {
  ThreadRecord* record = static_cast<ThreadRecord*>(argument);
  record->kernelId.store(gettid(), std::memory_order_release);
  record->kernelId.notify_all();
  record->exitCode = record->function(record->parameter);
  return nullptr;
}

}  // namespace

ThreadHandle StartThread(ThreadFunction function, void* parameter, uint32_t* threadId) {
  ThreadRecord* record = new ThreadRecord;
  record->function = function;
  record->parameter = parameter;
  if (pthread_create(&record->id, nullptr, RunThread, record) != 0) {
    delete record;
    return nullptr;
  }
  // Wait for the kernel's id, which the priority change needs.
  record->kernelId.wait(0, std::memory_order_acquire);
  // The wait above blocks while the value is still 0, so this load sees the id that RunThread
  // stored.
  if (threadId) *threadId = static_cast<uint32_t>(record->kernelId.load(std::memory_order_acquire));
  return record;
}

void RaiseThreadPriority(ThreadHandle thread) {
  if (thread == nullptr) return;
  // Real-time round robin at a moderate level, or as high as RLIMIT_RTPRIO
  // allows below it.
  const int top = kStreamRealtimeLevel;
  sched_param param{};
  param.sched_priority = top;
  if (pthread_setschedparam(thread->id, SCHED_RR, &param) == 0) return;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
    // Clamps to the soft limit: with RLIMIT_RTPRIO at 5 the thread asks for 5, and at 50 it asks
    // for kStreamRealtimeLevel.
    param.sched_priority = limit.rlim_cur < static_cast<rlim_t>(top) ? static_cast<int>(limit.rlim_cur) : top;
    if (pthread_setschedparam(thread->id, SCHED_RR, &param) == 0) return;
  }
  // Otherwise the lowest nice value: -20 with the privilege, else what
  // RLIMIT_NICE allows (20 - limit).
  const pid_t tid = thread->kernelId.load(std::memory_order_acquire);
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -20) == 0) return;
  // A nice limit L allows values down to 20 - L: L = 25 allows -5. Limits outside 1 to 40 are
  // skipped.
  if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur > 0 && limit.rlim_cur <= 40) {
    const int lowest = 20 - static_cast<int>(limit.rlim_cur);
    // getpriority can return -1 as a valid nice value, so errno is cleared first and checked to
    // tell a failure from it.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0 && lowest < current) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), lowest);
  }
}

void SleepMilliseconds(uint32_t milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time still left back into wait, so after a signal the loop sleeps only
  // the remainder instead of the full delay.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

bool WaitForThread(ThreadHandle thread, uint32_t milliseconds, uint32_t* exitCode) {
  if (thread == nullptr) return false;
  if (!thread->joined) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // pthread_timedjoin_np takes an absolute CLOCK_REALTIME deadline. The carry keeps tv_nsec
    // under one second: 0.8 s into a second plus 1500 ms gives 1 s more and 1.3 s, then 2 s more
    // and 0.3 s.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    if (pthread_timedjoin_np(thread->id, nullptr, &deadline) != 0) return false;
    thread->joined = true;
  }
  if (exitCode) *exitCode = thread->exitCode;
  return true;
}

void CloseThread(ThreadHandle thread) {
  if (thread == nullptr) return;
  if (thread->joined) {
    delete thread;
    return;
  }
  // Still running: it keeps its record, which it writes its exit code into.
  pthread_detach(thread->id);
}

}  // namespace tune
