#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Event.h"
#include "Waiting.h"

using travo::Event;
using travo::FakeClock;
using travo::ScopedClock;
using travo::test::Eventually;
using travo::test::LetOtherThreadsRun;

TEST(Event, WaitWithoutTimeTakesTheSignalByResetKind) {
  struct Case {
    bool manual, initiallySet, first, second;
  };
  const Case cases[] = {
      {false, true, true, false},  // auto-reset: the first wait takes the signal
      {true, true, true, true},    // manual: stays set
      {false, false, false, false},
      {true, false, false, false},
  };
  for (const Case& c : cases) {
    Event e(c.manual, c.initiallySet);
    EXPECT_EQ(e.Wait(0), c.first) << c.manual << c.initiallySet;
    EXPECT_EQ(e.Wait(0), c.second) << c.manual << c.initiallySet;
  }
  Event manual(true, false);
  manual.Set();
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));
}

TEST(Event, AutoResetReleasesExactlyOneWaiterPerSet) {
  FakeClock fake;
  ScopedClock scope(fake);
  Event e;
  std::atomic<int> released{0}, timedOut{0};
  auto wait = [&] { (e.Wait(1000) ? released : timedOut)++; };
  travo::test::TestThreads threads([&] { fake.Advance(1000); });
  threads.Run(wait);
  threads.Run(wait);
  ASSERT_TRUE(Eventually([&] { return fake.WaiterCount() == 2; }));

  e.Set();
  ASSERT_TRUE(Eventually([&] { return released == 1; }));
  LetOtherThreadsRun();
  EXPECT_EQ(released + timedOut, 1);
  EXPECT_FALSE(e.Wait(0)) << "the released waiter must have reset the event";

  fake.Advance(1000);  // the other one times out
  threads.JoinAll();
  EXPECT_EQ(released, 1);
  EXPECT_EQ(timedOut, 1);
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
  FakeClock fake;
  ScopedClock scope(fake);
  Event e(true, false);
  std::atomic<int> released{0};
  auto wait = [&] { released += e.Wait(1000) ? 1 : 0; };
  travo::test::TestThreads threads([&] { e.Set(); });
  threads.Run(wait);
  threads.Run(wait);
  ASSERT_TRUE(Eventually([&] { return fake.WaiterCount() == 2; }));
  e.Set();
  ASSERT_TRUE(Eventually([&] { return released == 2; }));
  threads.JoinAll();
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
  EXPECT_EQ(fake.GetTickCount64(), 0u);
}
