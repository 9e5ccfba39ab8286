#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>

#include "platform/thread.h"

namespace tune {
namespace {

std::atomic<bool> g_go{false};
int g_policy = -1;
sched_param g_param{};

uint32_t ReportOwnPriority(void*) {
  while (!g_go.load()) sched_yield();
  pthread_getschedparam(pthread_self(), &g_policy, &g_param);
  return 0;
}

TEST(Thread, StreamingPriorityIsRealTimeButModerate) {
  // The kernel's interrupt threads run at real-time level 50; a streaming
  // thread stays well below them.
  static_assert(kStreamRealtimeLevel >= 1 && kStreamRealtimeLevel < 50);
  g_go = false;
  uint32_t id = 0;
  ThreadHandle thread = StartThread(ReportOwnPriority, nullptr, &id);
  ASSERT_NE(thread, nullptr);
  RaiseThreadPriority(thread);
  g_go = true;
  ASSERT_TRUE(WaitForThread(thread, 5000));
  CloseThread(thread);
  // Without the privilege for real-time scheduling the thread keeps the
  // ordinary policy (with a lower nice value where allowed).
  if (g_policy == SCHED_RR) {
    EXPECT_GE(g_param.sched_priority, 1);
    EXPECT_LE(g_param.sched_priority, kStreamRealtimeLevel);
  } else {
    EXPECT_EQ(g_policy, SCHED_OTHER);
  }
}

}  // namespace
}  // namespace tune
