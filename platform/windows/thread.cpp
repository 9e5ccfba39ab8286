// Threads over the Windows thread functions: a ThreadHandle is the handle
// that CreateThread returns.
#include <windows.h>

#include "platform/thread.h"

namespace tune {

namespace {

HANDLE HandleOf(ThreadHandle thread) { return thread; }

// 64-bit Windows has one calling convention, so a ThreadFunction is a thread
// start routine as it stands: no start record, nothing to allocate.
static_assert(sizeof(void*) == 8, "64-bit Windows only");
static_assert(sizeof(DWORD) == sizeof(uint32_t));

LPTHREAD_START_ROUTINE StartRoutineOf(ThreadFunction function) {
  return reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(function));
}

}  // namespace

ThreadHandle StartThread(ThreadFunction function, void* parameter, uint32_t* threadId) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, StartRoutineOf(function), parameter, 0, &id);
  if (thread == nullptr) return nullptr;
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
