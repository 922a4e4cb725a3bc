/*
 * Tests CQDNThread's statuses and return codes. Start returns 1 only when it starts a thread. Stop
 * returns 1 once the function has ended and 0 when there is nothing to stop or the wait bound runs
 * out. The function sees a stop request through WaitForStop.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "common/QDNThread.h"

using namespace tiklo;
using namespace std::chrono_literals;

// A finished thread can be started again with new data. Stop on a finished thread returns 0.
TEST(QDNThread, StatusesFollowTheLifecycleAndAFinishedThreadRestarts) {
  std::atomic<int> calls{0};
  std::atomic<intptr_t> lastData{0};
  CQDNThread t([&](CQDNThread&, void* data) {
    ++calls;
    lastData = reinterpret_cast<intptr_t>(data);
    return 0;
  });
  EXPECT_EQ(t.GetStatus(), CQDNThread::kReady);
  ASSERT_EQ(t.Start(reinterpret_cast<void*>(1)), 1);
  while (t.GetStatus() != CQDNThread::kFinished) std::this_thread::yield();
  ASSERT_EQ(t.Start(reinterpret_cast<void*>(2)), 1);
  while (calls < 2 || t.GetStatus() != CQDNThread::kFinished) std::this_thread::yield();
  EXPECT_EQ(lastData, 2);
  EXPECT_EQ(t.Stop(), 0);  // already finished
}

// A second Start while running returns 0. Stop returns 1 once the loop sees WaitForStop report
// true, and the status becomes kFinished.
TEST(QDNThread, StartWhileRunningChangesNothingAndStopAsksTheFunctionToEnd) {
  std::atomic<bool> started{false};
  CQDNThread t([&](CQDNThread& self, void*) {
    started = true;
    while (!self.WaitForStop(10ms)) {
    }
    return 0;
  });
  ASSERT_EQ(t.Start(nullptr), 1);
  while (!started) std::this_thread::yield();
  EXPECT_EQ(t.Start(nullptr), 0);
  EXPECT_EQ(t.GetStatus(), CQDNThread::kRunning);
  EXPECT_EQ(t.Stop(), 1);
  EXPECT_EQ(t.GetStatus(), CQDNThread::kFinished);
}

// Without a function the status is kNoThread, and both Start and Stop return 0.
TEST(QDNThread, NoFunctionMeansNoThread) {
  CQDNThread t;
  EXPECT_EQ(t.GetStatus(), CQDNThread::kNoThread);
  EXPECT_EQ(t.Start(nullptr), 0);
  EXPECT_EQ(t.Stop(), 0);
}

// A result of -1 leaves the status at kRunning after the function has returned, and Stop still
// returns 1. A thrown exception is caught, and the status reaches kFinished.
TEST(QDNThread, FailureResultLeavesTheStatusAndExceptionsAreCaught) {
  CQDNThread failing([](CQDNThread&, void*) { return -1; });
  ASSERT_EQ(failing.Start(nullptr), 1);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(failing.GetStatus(), CQDNThread::kRunning);
  EXPECT_EQ(failing.Stop(), 1);

  CQDNThread throwing([](CQDNThread&, void*) -> int { throw std::runtime_error("x"); });
  ASSERT_EQ(throwing.Start(nullptr), 1);
  while (throwing.GetStatus() != CQDNThread::kFinished) std::this_thread::yield();
}

// With a 30 ms bound, Stop gives up on a function that never checks for stop, returns 0 and leaves
// kRunning. Once the function ends, Stop returns 1.
TEST(QDNThread, StopGivesUpAfterItsBoundWhenTheFunctionIgnoresIt) {
  std::atomic<bool> release{false};
  CQDNThread t([&](CQDNThread&, void*) {
    while (!release) std::this_thread::sleep_for(1ms);
    return 0;
  });
  t.SetStopWait(30ms);
  ASSERT_EQ(t.Start(nullptr), 1);
  EXPECT_EQ(t.Stop(), 0);
  EXPECT_EQ(t.GetStatus(), CQDNThread::kRunning);
  release = true;
  EXPECT_EQ(t.Stop(), 1);
}
