#include <gtest/gtest.h>

#include "Clock.h"
#include "TicToc.h"

using travo::FakeClock;
using travo::ScopedClock;

TEST(TicToc, MeasuresAcrossTheWrapOfTheTick) {
  FakeClock clock((uint64_t{1} << 32) - 500);
  ScopedClock scope(clock);
  CTicToc watch;
  clock.Advance(1000);
  EXPECT_DOUBLE_EQ(watch.Toc(), 1.0);
}

TEST(TicToc, RestartOnReadTimesEachIntervalAlone) {
  FakeClock clock(5000);
  ScopedClock scope(clock);
  CTicToc restarting(true);
  CTicToc running(false);
  EXPECT_EQ(running.GetName(), "TicToc");
  for (double expected : {1.0, 2.0}) {
    clock.Advance(1000);
    EXPECT_DOUBLE_EQ(restarting.Toc(), 1.0);
    EXPECT_DOUBLE_EQ(running.Toc(), expected);
  }

  CTicToc named("Driver");
  EXPECT_EQ(named.GetName(), "Driver");
  clock.Advance(250);
  EXPECT_DOUBLE_EQ(named.Toc(), 0.25);
  EXPECT_DOUBLE_EQ(named.Toc(), 0.0) << "a named watch restarts on read";

  clock.Advance(300);
  EXPECT_EQ(running.Tic(), clock.GetTickCount());
  EXPECT_DOUBLE_EQ(running.Toc(), 0.0);
}
