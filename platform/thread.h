// Threads: start one, raise its priority, sleep, and wait for one to end with
// a time limit.
#pragma once

#include <cstdint>

namespace tune {

// On Windows the handle is the system's own thread handle.
struct ThreadRecord;
using ThreadHandle = ThreadRecord*;
using ThreadFunction = uint32_t (*)(void* parameter);

// Runs function(parameter) on a new thread. Returns null when no thread can
// be created; otherwise stores a number that names the thread in *threadId.
ThreadHandle StartThread(ThreadFunction function, void* parameter, uint32_t* threadId);

// The real-time level (1..99) that a streaming thread asks for on Linux: above
// every ordinary thread, well below the kernel's own threads (interrupt
// handlers run at 50, watchdogs at 99), so that a busy mixer cannot starve
// the system.
inline constexpr int kStreamRealtimeLevel = 10;

// Raises the thread's scheduling priority moderately: on Windows to
// THREAD_PRIORITY_HIGHEST; on Linux to real-time round robin at
// kStreamRealtimeLevel, or as high below it as RLIMIT_RTPRIO allows, else the
// lowest nice value allowed. Failure is silent.
void RaiseThreadPriority(ThreadHandle thread);

void SleepMilliseconds(uint32_t milliseconds);

// Waits at most `milliseconds` for the thread to end. True once it has ended
// (its exit code in *exitCode when given), false on timeout.
bool WaitForThread(ThreadHandle thread, uint32_t milliseconds, uint32_t* exitCode = nullptr);

// Lets go of the handle. A thread that has ended is reaped; one still running
// goes on detached, and its small record is left to it.
void CloseThread(ThreadHandle thread);

}  // namespace tune
