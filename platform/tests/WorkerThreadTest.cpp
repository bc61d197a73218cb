#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "Clock.h"
#include "Waiting.h"
#include "WorkerThread.h"
#include "services/AppLog.h"

using travo::FakeClock;
using travo::ScopedClock;
using travo::WorkerThread;
using travo::test::Eventually;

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
