#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "Clock.h"
#include "Waiting.h"

using travo::Clock;
using travo::FakeClock;
using travo::ScopedClock;
using travo::test::Eventually;
using travo::test::LetOtherThreadsRun;

namespace {

// A timed wait on another thread whose condition stays false (until the
// test ends, so that a failed test does not leave the thread hanging).
struct TimedWaiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> done{false};
  std::atomic<bool> result{true};
  std::mutex doneMutex;
  std::condition_variable doneCv;
  std::thread thread;

  explicit TimedWaiter(uint32_t timeoutMs) {
    thread = std::thread([this, timeoutMs] {
      std::unique_lock lock(mutex);
      result = Clock().WaitFor(lock, cv, timeoutMs, [this] { return release; });
      std::lock_guard doneLock(doneMutex);
      done = true;
      doneCv.notify_all();
    });
  }
  // Waits (bounded) until the wait has returned; wakes at once when it does,
  // where polling would cost a time slice per look on a loaded machine.
  bool WaitDone(std::chrono::milliseconds limit) {
    std::unique_lock lock(doneMutex);
    return doneCv.wait_for(lock, limit, [this] { return done.load(); });
  }
  ~TimedWaiter() {
    {
      std::lock_guard lock(mutex);
      release = true;
      cv.notify_all();
    }
    thread.join();
  }
};

}  // namespace

TEST(FakeClock, TimedWaitOnAnotherThreadEndsOnlyWhenAdvancePassesItsDeadline) {
  FakeClock fake(1000);
  ScopedClock scope(fake);
  EXPECT_EQ(fake.NextDeadline(), UINT64_MAX);
  TimedWaiter waiter(100);
  ASSERT_TRUE(Eventually([&] { return fake.WaiterCount() == 1; }));
  EXPECT_EQ(fake.NextDeadline(), 1100u);

  fake.Advance(99);
  LetOtherThreadsRun();
  EXPECT_FALSE(waiter.done);

  fake.Advance(1);
  ASSERT_TRUE(Eventually([&] { return waiter.done.load(); }));
  EXPECT_FALSE(waiter.result);
  EXPECT_EQ(fake.WaiterCount(), 0u);
  EXPECT_EQ(fake.NextDeadline(), UINT64_MAX);
  EXPECT_EQ(fake.GetTickCount64(), 1100u);
}

TEST(FakeClock, NotifiedConditionEndsTheWaitWithoutMovingTime) {
  FakeClock fake;
  ScopedClock scope(fake);
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    std::unique_lock lock(mutex);
    result = Clock().WaitFor(lock, cv, 5000, [&] { return ready; });
  });
  ASSERT_TRUE(Eventually([&] { return fake.WaiterCount() == 1; }));
  {
    std::lock_guard lock(mutex);
    ready = true;
  }
  cv.notify_all();
  waiter.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(fake.GetTickCount64(), 0u);
}

TEST(FakeClock, TickCountWrapsAt32BitsAndWaitsSpanTheWrap) {
  FakeClock fake;
  ScopedClock scope(fake);
  fake.Set(0xFFFFFFF0u);
  uint32_t start = Clock().GetTickCount();
  EXPECT_EQ(start, 0xFFFFFFF0u);

  TimedWaiter waiter(0x20);
  ASSERT_TRUE(Eventually([&] { return fake.WaiterCount() == 1; }));
  fake.Advance(0x1F);
  LetOtherThreadsRun();
  EXPECT_FALSE(waiter.done);
  fake.Advance(1);
  ASSERT_TRUE(Eventually([&] { return waiter.done.load(); }));

  EXPECT_EQ(Clock().GetTickCount(), 0x10u);
  EXPECT_EQ(Clock().GetTickCount64(), 0x100000010u);
  EXPECT_EQ(static_cast<uint32_t>(Clock().GetTickCount() - start), 0x20u);
}

TEST(FakeClock, SleepAndSetMoveTimeAtOnce) {
  FakeClock fake(5);
  ScopedClock scope(fake);
  auto before = std::chrono::steady_clock::now();
  Clock().Sleep(60000);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_EQ(Clock().GetTickCount64(), 60005u);
  fake.Set(7);
  EXPECT_EQ(Clock().GetTickCount(), 7u);

  // A zero time-out only looks at the condition.
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  EXPECT_FALSE(Clock().WaitFor(lock, cv, 0, [] { return false; }));
  EXPECT_TRUE(Clock().WaitFor(lock, cv, 0, [] { return true; }));
  EXPECT_EQ(fake.WaiterCount(), 0u);
}

// The clock is moved the moment a waiter has registered, while it is still
// between reading the time and going to sleep: the wake-up must not be lost.
TEST(FakeClock, AdvanceRightAfterRegistrationIsNotLost) {
  FakeClock fake;
  ScopedClock scope(fake);
  for (int round = 0; round < 2000; ++round) {
    TimedWaiter waiter(1);
    while (fake.WaiterCount() == 0 && !waiter.done) {
    }
    fake.Advance(1);
    ASSERT_TRUE(waiter.WaitDone(std::chrono::seconds(2))) << "round " << round;
  }
}

// A waiter that is released by its condition while the clock is waking it
// returns and frees its mutex and condition variable; the clock must be done
// with them by then.
TEST(FakeClock, WaiterMayFreeItsMutexAsSoonAsItReturns) {
  FakeClock fake;
  ScopedClock scope(fake);
  for (int round = 0; round < 20; ++round) {
    auto mutex = std::make_unique<std::mutex>();
    auto cv = std::make_unique<std::condition_variable>();
    std::mutex* m = mutex.get();
    bool ready = false;
    std::thread waiter([&] {
      {
        std::unique_lock lock(*mutex);
        Clock().WaitFor(lock, *cv, 10, [&] { return ready; });
      }
      mutex.reset();
      cv.reset();
    });
    bool registered = Eventually([&] { return fake.WaiterCount() == 1; });
    std::thread advancer;
    {
      std::lock_guard lock(*m);
      ready = true;
      cv->notify_all();
      // The clock picks the waiter and then needs its mutex, which is held
      // here; on release the waiter and the clock race for it.
      advancer = std::thread([&] { fake.Advance(10); });
      LetOtherThreadsRun();
    }
    advancer.join();
    waiter.join();
    ASSERT_TRUE(registered) << "round " << round;
  }
  EXPECT_EQ(fake.WaiterCount(), 0u);
}

TEST(Clock, SystemClockIsInstalledByDefaultAndRestored) {
  travo::IClock* system = &Clock();
  EXPECT_NE(dynamic_cast<travo::SystemClock*>(system), nullptr);
  {
    FakeClock fake;
    ScopedClock scope(fake);
    EXPECT_EQ(&Clock(), &fake);
    {
      FakeClock inner;
      ScopedClock innerScope(inner);
      EXPECT_EQ(&Clock(), &inner);
    }
    EXPECT_EQ(&Clock(), &fake);
  }
  EXPECT_EQ(&Clock(), system);
  FakeClock other;
  travo::SetClock(&other);
  travo::SetClock(nullptr);
  EXPECT_EQ(&Clock(), system);
}

TEST(Clock, SystemClockWaitsRealTime) {
  travo::SystemClock clock;
  uint64_t start = clock.GetTickCount64();
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  EXPECT_FALSE(clock.WaitFor(lock, cv, 30, [] { return false; }));
  clock.Sleep(20);
  EXPECT_GE(clock.GetTickCount64() - start, 50u);
}
