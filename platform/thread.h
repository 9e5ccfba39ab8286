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

// Raises the thread's scheduling priority: on Windows to
// THREAD_PRIORITY_HIGHEST; on Linux to the highest the process may take,
// real-time round robin where the limits allow it, else the lowest nice value
// allowed. Failure is silent.
void RaiseThreadPriority(ThreadHandle thread);

void SleepMilliseconds(uint32_t milliseconds);

// Waits at most `milliseconds` for the thread to end. True once it has ended
// (its exit code in *exitCode when given), false on timeout.
bool WaitForThread(ThreadHandle thread, uint32_t milliseconds, uint32_t* exitCode = nullptr);

// Lets go of the handle. A thread that has ended is reaped; one still running
// goes on detached, and its small record is left to it.
void CloseThread(ThreadHandle thread);

}  // namespace tune
