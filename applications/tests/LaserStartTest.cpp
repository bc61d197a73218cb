// The wait for a laser before a run's sweep or step, and the one way a run
// says that it could not start: on the fake clock, with a laser whose
// command queue is busy for as many looks as a test says.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmBase.h"
#include "DeviceTLS.h"
#include "InstrumentErrors.h"
#include "InstrumentTestSupport.h"
#include "LaserStart.h"
#include "PromptHost.h"

namespace {

using State = travo::LaserSettleWait::State;

// Busy for the next `busyLooks` looks at its abort event; `forever` keeps
// it busy.
class QueueLaserDriver : public travo::test::ScriptedLaserDriver {
 public:
  int IsAbortSignalled() override {
    ++looks;
    if (forever) return 1;
    if (busyLooks > 0) {
      --busyLooks;
      return 1;
    }
    return 0;
  }
  int busyLooks = 0;
  bool forever = false;
  int looks = 0;
};

class QueueLaser : public CDeviceTLS {
 public:
  QueueLaser() {
    auto owned = std::make_unique<QueueLaserDriver>();
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  QueueLaserDriver* driver;
};

class LaserStartTest : public travo::test::DeviceTest {
 protected:
  // The warnings logged since the last call.
  std::vector<std::string> NewWarnings() {
    std::vector<std::string> texts;
    const auto lines = m_log.LogLines();
    for (size_t i = m_logMark; i < lines.size(); ++i)
      if (lines[i].kind == travo::RecordingAppLog::LogKind::Warning) texts.push_back(lines[i].text);
    m_logMark = lines.size();
    return texts;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : m_counters.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  QueueLaserDriver laser;
  size_t m_logMark = 0;
};

// Looks on ticks: each step moves the clock, says whether the laser is busy
// at that look, and what the wait answers.
TEST_F(LaserStartTest, TheWaitEndsOnceTheLaserHasSettledOrItsBoundIsReached) {
  struct Look {
    uint64_t after;  // ms since the previous look (the first: since Begin)
    bool busy;
    State answer;
  };
  const struct Case {
    const char* what;
    uint32_t settleMs;
    bool withLaser;
    std::vector<Look> looks;
  } cases[] = {
      {"a free laser settles the settling time after the start",
       500,
       true,
       {{0, false, State::kPending}, {499, false, State::kPending}, {1, false, State::kSettled}}},
      {"without a laser only the settling time counts",
       200,
       false,
       {{199, false, State::kPending}, {1, false, State::kSettled}}},
      {"no settling time: a free laser is settled at the first look", 0, true, {{0, false, State::kSettled}}},
      {"a laser never seen busy settles from the first look",
       500,
       true,
       {{300, false, State::kPending}, {499, false, State::kPending}, {1, false, State::kSettled}}},
      {"the settling counts from the last look that found the laser busy",
       500,
       true,
       {{300, true, State::kPending},
        {100, false, State::kPending},
        {399, false, State::kPending},
        {1, false, State::kSettled}}},
      {"a laser busy up to just before the bound still settles",
       500,
       true,
       {{15999, true, State::kPending}, {1, false, State::kPending}, {499, false, State::kSettled}}},
      {"a laser still busy at the bound ends the wait",
       500,
       true,
       {{15999, true, State::kPending}, {1, true, State::kTimedOut}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewWarnings();
    travo::LaserSettleWait wait;
    EXPECT_EQ(wait.Poll(&laser), State::kSettled) << "nothing begun is nothing to wait for";
    wait.Begin(c.settleMs);
    for (const Look& look : c.looks) {
      m_clock.Advance(look.after);
      laser.busyLooks = look.busy ? 1 : 0;
      EXPECT_EQ(wait.Poll(c.withLaser ? &laser : nullptr), look.answer);
    }
    EXPECT_FALSE(wait.IsWaiting());
    EXPECT_EQ(wait.Poll(&laser), State::kSettled) << "an ended wait stays ended";
    const bool timedOut = c.looks.back().answer == State::kTimedOut;
    EXPECT_EQ(NewWarnings(), timedOut ? std::vector<std::string>{"The laser source did not finish its operation"}
                                      : std::vector<std::string>{});
  }
}

// Waiting on the calling thread sleeps on the program's clock: the rest of
// the settling time at once, and in short steps while the laser is busy.
TEST_F(LaserStartTest, WaitingOnTheCallingThreadTakesTheSettlingOrTheBound) {
  const struct Case {
    const char* what;
    int busyLooks;
    bool forever;
    State answer;
    uint64_t tookMin, tookMax;
  } cases[] = {
      {"free laser", 0, false, State::kSettled, 500, 500},
      {"busy for three looks", 3, false, State::kSettled, 520, 530},
      {"busy for good", 0, true, State::kTimedOut, 16000, 16000 + travo::LaserSettleWait::kPollStepMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    laser.busyLooks = c.busyLooks;
    laser.forever = c.forever;
    travo::LaserSettleWait wait;
    const uint64_t start = m_clock.GetTickCount64();
    wait.Begin(500);
    EXPECT_EQ(wait.Wait(&laser), c.answer);
    const uint64_t took = m_clock.GetTickCount64() - start;
    EXPECT_GE(took, c.tookMin);
    EXPECT_LE(took, c.tookMax);
  }
}

// A trigger clears the laser's mode hops and answers the driver's result,
// showing nothing itself: a refusal is the application's to tell, after its
// start has answered.
TEST_F(LaserStartTest, ATriggerAnswersTheDriversResultAndShowsNothing) {
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost promptScope(prompts);
  QueueLaser device;
  EXPECT_EQ(travo::TriggerLaserSweep(device), 0);
  EXPECT_EQ(device.driver->triggers, 1);
  device.driver->triggerResult = 1541;
  EXPECT_EQ(travo::TriggerLaserSweep(device), 1541);
  EXPECT_EQ(device.driver->triggers, 2);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(prompts.Requests().empty());
}

// A refused trigger, and a laser that never settled, are told with the one
// text; the instrument's text of the error follows on a line of its own
// where the caller asks for it and there is an error.
TEST_F(LaserStartTest, AStartThatCannotBeginIsToldWithOneText) {
  using travo::StartFailureBox;
  const struct {
    int error;
    StartFailureBox box;
    const char* prefix;
    std::string text;
  } cases[] = {
      {1541, StartFailureBox::kWithInstrumentText,
       "Laser Error: ", "Laser Error: Could not start measurement.\r\n" + travo::InstrumentErrorText(1541, 1)},
      {17, StartFailureBox::kWithInstrumentText, "",
       "Could not start measurement.\r\n" + travo::InstrumentErrorText(17, 1)},
      {1541, StartFailureBox::kTextOnly, "", "Could not start measurement."},
      {0, StartFailureBox::kWithInstrumentText, "", "Could not start measurement."},
      {0, StartFailureBox::kTextOnly, nullptr, "Could not start measurement."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(travo::CouldNotStartText(c.error, c.box, c.prefix), c.text);
  }
}

}  // namespace
