// The test clock that moves only when every taking-part thread waits on it
// (testing/QuiescentClock.h).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "Clock.h"
#include "QuiescentClock.h"
#include "Waiting.h"

using travo::Clock;
using travo::FakeClock;
using travo::ScopedClock;
using travo::test::Eventually;
using travo::test::QuiescentClock;

namespace {

// A wait on the clock on a thread of its own; `release` (under the mutex)
// and a notification end it.
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  bool entered = false;  // the condition has been looked at inside the wait
  std::atomic<bool> done{false};
  std::thread thread;

  explicit Waiter(uint32_t timeoutMs) {
    thread = std::thread([this, timeoutMs] {
      std::unique_lock lock(mutex);
      Clock().WaitFor(lock, cv, timeoutMs, [this] {
        entered = true;
        return release;
      });
      done = true;
    });
  }
  bool Entered() {
    std::lock_guard lock(mutex);
    return entered;
  }
  void Release() {
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    cv.notify_all();
  }
  ~Waiter() {
    Release();
    thread.join();
  }
};

class QuiescentClockTest : public ::testing::Test {
 protected:
  FakeClock m_fake{1000};
  QuiescentClock m_clock{m_fake};
  ScopedClock m_scope{m_clock};
};

TEST_F(QuiescentClockTest, MovesToTheEarliestDeadlineOnlyWhileNoThreadIsAtWork) {
  Waiter later(300);
  Waiter sooner(100);
  ASSERT_TRUE(Eventually([&] { return m_fake.WaiterCount() == 2; }));

  // A thread that takes part and waits for something other than the clock
  // (a socket, a simulator's answer) is at work: time stands still.
  std::promise<void> joined, answer;
  std::thread worker([&clock = m_clock, &joined, reply = answer.get_future()]() mutable {
    QuiescentClock::Participant taking(clock);
    joined.set_value();
    reply.wait();
  });
  joined.get_future().wait();
  EXPECT_FALSE(m_clock.Pump());
  EXPECT_EQ(m_fake.GetTickCount64(), 1000u);

  // Once it has ended, the clock goes to the first deadline and no further.
  answer.set_value();
  worker.join();
  EXPECT_TRUE(m_clock.Pump());
  EXPECT_EQ(m_fake.GetTickCount64(), 1100u);
  ASSERT_TRUE(Eventually([&] { return sooner.done.load(); }));
  EXPECT_FALSE(later.done);
  ASSERT_TRUE(Eventually([&] { return m_clock.Pump(); }));
  EXPECT_EQ(m_fake.GetTickCount64(), 1300u);
  ASSERT_TRUE(Eventually([&] { return later.done.load(); }));
}

TEST_F(QuiescentClockTest, AWaiterThatCouldGoOnHoldsTheClock) {
  Waiter timed(100);
  Waiter untimed(travo::kInfinite);
  ASSERT_TRUE(Eventually([&] { return m_fake.WaiterCount() == 1 && untimed.Entered(); }));

  // Its condition holds, the notification is still on its way.
  {
    std::lock_guard lock(untimed.mutex);
    untimed.release = true;
  }
  EXPECT_FALSE(m_clock.Pump());
  EXPECT_EQ(m_fake.GetTickCount64(), 1000u);

  {
    std::lock_guard lock(untimed.mutex);
    untimed.release = false;
  }
  EXPECT_TRUE(m_clock.Pump());
  EXPECT_EQ(m_fake.GetTickCount64(), 1100u);
  ASSERT_TRUE(Eventually([&] { return timed.done.load(); }));
}

TEST_F(QuiescentClockTest, WithoutADeadlineOrAnyoneWaitingTheClockStays) {
  EXPECT_FALSE(m_clock.Pump());
  // The pumping thread itself does not count, even when it waited before.
  std::mutex mutex;
  std::condition_variable cv;
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(Clock().WaitFor(lock, cv, 50, [] { return true; }));
  }
  EXPECT_FALSE(m_clock.Pump());

  Waiter untimed(travo::kInfinite);
  ASSERT_TRUE(Eventually([&] { return untimed.Entered(); }));
  EXPECT_FALSE(m_clock.Pump());
  EXPECT_EQ(m_fake.GetTickCount64(), 1000u);
}

}  // namespace
