#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <vector>

#include "Clock.h"
#include "QuiescentClock.h"
#include "Waiting.h"
#include "WorkerThread.h"
#include "services/AppLog.h"

using travo::FakeClock;
using travo::ScopedClock;
using travo::WorkerThread;
using travo::test::Eventually;
using travo::test::TestThreads;

TEST(WorkerThread, LongWaitingLoopStopsPromptly) {
  WorkerThread worker;
  std::atomic<int> rounds{0};
  ASSERT_TRUE(worker.Start([&](WorkerThread& w) {
    while (!w.WaitForStop(60000)) ++rounds;
  }));
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_FALSE(worker.Start([](WorkerThread&) {})) << "a second body while the first runs";

  auto before = std::chrono::steady_clock::now();
  worker.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(rounds, 0);
}

TEST(WorkerThread, FakeClockPacesTheLoop) {
  FakeClock fake;
  ScopedClock scope(fake);
  WorkerThread worker;
  std::atomic<int> ticks{0};
  worker.Start([&](WorkerThread& w) {
    while (!w.WaitForStop(10)) ++ticks;
  });
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(Eventually([&] { return fake.WaiterCount() == 1 && ticks == i - 1; }));
    fake.Advance(10);
    ASSERT_TRUE(Eventually([&] { return ticks == i; }));
  }
  worker.Stop();
  EXPECT_EQ(ticks, 3);
}

TEST(WorkerThread, StopBeforeStartIsHarmlessAndRestartClearsTheFlag) {
  WorkerThread worker;
  worker.Stop();
  worker.Stop();
  EXPECT_FALSE(worker.IsRunning());

  std::atomic<bool> sawStop{true};
  ASSERT_TRUE(worker.Start([&](WorkerThread& w) { sawStop = w.StopRequested(); }));
  ASSERT_TRUE(Eventually([&] { return !worker.IsRunning(); }));
  EXPECT_FALSE(sawStop) << "a stop requested before Start must not end the new body";
  // Once the body has returned the worker can run again, without a Stop.
  std::atomic<int> runs{0};
  ASSERT_TRUE(worker.Start([&](WorkerThread&) { ++runs; }));
  ASSERT_TRUE(Eventually([&] { return !worker.IsRunning(); }));
  ASSERT_TRUE(worker.Start([&](WorkerThread&) { ++runs; }));
  worker.Stop();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(worker.Start(nullptr));
}

TEST(WorkerThread, EscapingExceptionIsLoggedNotFatal) {
  travo::RecordingAppLog services;
  travo::ScopedAppLog scope(services);
  WorkerThread worker;
  worker.Start([](WorkerThread&) { throw std::runtime_error("lost link"); });
  ASSERT_TRUE(Eventually([&] { return !worker.IsRunning(); }));
  worker.Stop();
  auto lines = services.LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, travo::RecordingAppLog::LogKind::Warning);
  EXPECT_NE(lines[0].text.find("lost link"), std::string::npos);
}

TEST(WorkerThread, DestructorStopsARunningWorker) {
  std::atomic<bool> finished{false};
  {
    WorkerThread worker;
    worker.Start([&](WorkerThread& w) {
      w.WaitForStop(travo::kInfinite);
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
}

// Several owners wait at once on a body that is held until all of them are
// asleep in their bounded waits: each must wake when the body returns (by
// an exception too), not at its bound, and see what the body wrote.
TEST(WorkerThreadWait, WaitersWakeWhenTheBodyReturnsNotAtTheBound) {
  travo::RecordingAppLog log;
  travo::ScopedAppLog logScope(log);
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "body ends by an exception" : "body returns");
    FakeClock fake;
    ScopedClock scope(fake);
    WorkerThread worker;
    std::latch gate(1);
    int written = 0;  // plain: the wait itself must order the body's write
    ASSERT_TRUE(worker.Start([&](WorkerThread&) {
      gate.wait();
      written = 42;
      if (throws) throw std::runtime_error("read failed");
    }));
    constexpr int kWaiters = 4;
    std::vector<std::atomic<int>> outcome(kWaiters);  // -1 waiting, 0 bound, 1 returned
    std::vector<int> seen(kWaiters, 0);
    TestThreads threads([&] {
      if (gate.try_wait()) return;
      gate.count_down();
    });
    for (int i = 0; i < kWaiters; ++i) {
      outcome[i] = -1;
      threads.Run([&, i] {
        const bool returned = worker.WaitUntilReturned(1000);
        if (returned) seen[i] = written;
        outcome[i] = returned ? 1 : 0;
      });
    }
    ASSERT_TRUE(Eventually([&] { return fake.WaiterCount() == kWaiters; }));
    for (int i = 0; i < kWaiters; ++i) EXPECT_EQ(outcome[i], -1) << "waiter " << i << " left a running body";
    EXPECT_TRUE(worker.IsRunning());
    gate.count_down();
    threads.JoinAll();
    for (int i = 0; i < kWaiters; ++i) {
      EXPECT_EQ(outcome[i], 1) << "waiter " << i;
      EXPECT_EQ(seen[i], 42) << "waiter " << i;
    }
    EXPECT_EQ(fake.GetTickCount64(), 0u) << "no waiter may need its bound";
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(worker.WaitUntilReturned(0)) << "a returned body is not waited for again";
  }
}

TEST(WorkerThreadWait, BoundOfTheClockEndsTheWaitAndLeavesTheBodyRunning) {
  FakeClock fake;
  ScopedClock scope(fake);
  WorkerThread worker;
  EXPECT_TRUE(worker.WaitUntilReturned(0)) << "nothing started";
  std::latch gate(1);
  ASSERT_TRUE(worker.Start([&](WorkerThread& w) {
    gate.wait();
    EXPECT_FALSE(w.StopRequested()) << "waiting must not stop the body";
  }));
  EXPECT_FALSE(worker.WaitUntilReturned(0));

  std::atomic<int> outcome{-1};
  TestThreads threads([&] {
    if (!gate.try_wait()) gate.count_down();
  });
  threads.Run([&] { outcome = worker.WaitUntilReturned(500) ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return fake.WaiterCount() == 1; }));
  fake.Advance(499);
  EXPECT_EQ(outcome, -1) << "woken before its bound";
  fake.Advance(1);
  ASSERT_TRUE(Eventually([&] { return outcome != -1; }));
  EXPECT_EQ(outcome, 0);
  EXPECT_TRUE(worker.IsRunning());

  gate.count_down();
  threads.JoinAll();
  EXPECT_TRUE(worker.WaitUntilReturned(travo::kInfinite));
  worker.Stop();
}

// A test clock that moves only while every thread of the program waits on
// it must count a worker as at work from its start: a worker that computes
// without touching the clock is not a stuck program whose wait may be cut
// short by moving the clock to its bound.
TEST(WorkerThreadWait, ATestClockCountsTheWorkerAsAtWork) {
  FakeClock fake;
  travo::test::QuiescentClock paced(fake);
  ScopedClock scope(paced);
  WorkerThread worker;
  std::latch gate(1);
  std::future<bool> waited;
  struct Release {
    std::latch& gate;
    ~Release() {
      if (!gate.try_wait()) gate.count_down();
    }
  } release{gate};
  waited = std::async(std::launch::async, [&] {
    travo::test::QuiescentClock::Participant taking(paced);
    if (!worker.Start([&](WorkerThread&) { gate.wait(); })) return false;
    return worker.WaitUntilReturned(1000);
  });
  ASSERT_TRUE(Eventually([&] { return fake.WaiterCount() == 1; }));
  for (int i = 0; i < 50; ++i) ASSERT_FALSE(paced.Pump()) << "the clock moved while the worker worked";
  gate.count_down();
  EXPECT_TRUE(waited.get());
  EXPECT_EQ(fake.GetTickCount64(), 0u);
}
