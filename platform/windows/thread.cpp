// Threads over the Windows thread functions: a ThreadHandle is the handle
// that CreateThread returns.
#include <windows.h>

#include "platform/thread.h"

namespace tune {

namespace {

HANDLE HandleOf(ThreadHandle thread) { return thread; }

// What the new thread runs; it takes the record over and frees it.
struct ThreadStart {
  ThreadFunction function;
  void* parameter;
};

DWORD WINAPI RunThread(void* argument) {
  const ThreadStart start = *static_cast<ThreadStart*>(argument);
  delete static_cast<ThreadStart*>(argument);
  return start.function(start.parameter);
}

}  // namespace

ThreadHandle StartThread(ThreadFunction function, void* parameter, uint32_t* threadId) {
  auto* start = new ThreadStart{function, parameter};
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, &id);
  if (thread == nullptr) {
    delete start;
    return nullptr;
  }
  if (threadId != nullptr) *threadId = id;
  return static_cast<ThreadHandle>(thread);
}

void RaiseThreadPriority(ThreadHandle thread) {
  if (thread != nullptr) SetThreadPriority(HandleOf(thread), THREAD_PRIORITY_HIGHEST);
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

bool WaitForThread(ThreadHandle thread, uint32_t milliseconds, uint32_t* exitCode) {
  if (thread == nullptr) return false;
  if (WaitForSingleObject(HandleOf(thread), milliseconds) != WAIT_OBJECT_0) return false;
  if (exitCode != nullptr) {
    DWORD code = 0;
    GetExitCodeThread(HandleOf(thread), &code);
    *exitCode = code;
  }
  return true;
}

void CloseThread(ThreadHandle thread) {
  if (thread != nullptr) CloseHandle(HandleOf(thread));
}

}  // namespace tune
