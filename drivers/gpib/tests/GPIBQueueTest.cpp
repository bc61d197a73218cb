// The worker queue of the GPIB driver against the SCPI simulator.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "GPIBInstrument.h"
#include "GPIBTestSupport.h"

namespace travo::test {
namespace {

class QueryRecordingDriver : public CDriverGPIBInstrument {
 public:
  struct Result {
    int kind;
    std::string command;
    std::string answer;
    bool operator==(const Result&) const = default;
  };
  int OnQueryResult(int kind, const std::string& command, const std::string& answer) override {
    std::lock_guard lock(m_mutex);
    m_results.push_back({kind, command, answer});
    return 0;
  }
  std::vector<Result> Results() {
    std::lock_guard lock(m_mutex);
    return m_results;
  }

 private:
  std::mutex m_mutex;
  std::vector<Result> m_results;
};

class GpibQueue : public GpibSocketFixture {
 protected:
  uint64_t TimeOf(const std::string& line) const {
    for (const sim::SimScpi::Received& received : m_model.ReceivedLines())
      if (received.line == line) return received.timeMs;
    ADD_FAILURE() << line << " not received";
    return 0;
  }
};

TEST_F(GpibQueue, EntriesRunInOrder) {
  QueryRecordingDriver driver;
  Prepare(driver);
  ASSERT_EQ(driver.Connect(), 0);
  m_model.ClearReceived();
  m_model.SetAnswer("B?", "bee");
  m_model.SetAnswer("C?", "sea");
  m_model.SetAnswerDelay("C?", 400);
  EXPECT_FALSE(driver.HasPendingCommands());
  ASSERT_EQ(driver.QueueCommand("A", IGPIBBus::kQueueWrite), 0);
  ASSERT_EQ(driver.QueueCommand("B?", IGPIBBus::kQueueQuery), 0);
  ASSERT_EQ(driver.QueueCommand("500", IGPIBBus::kQueueWait), 0);
  ASSERT_EQ(driver.QueueCommand("5", IGPIBBus::kQueueFlags), 0);
  ASSERT_EQ(driver.QueueCommand("C?", IGPIBBus::kQueueWrite), 0);
  ASSERT_EQ(driver.QueueCommand("16,16", IGPIBBus::kQueueStatusWait), 0);
  EXPECT_TRUE(driver.HasPendingCommands());
  ASSERT_TRUE(Pace([&] { return !driver.HasPendingCommands(); }));

  EXPECT_TRUE(Got("C?"));
  EXPECT_EQ(Received(), (std::vector<std::string>{"A", "B?", "C?"}));
  EXPECT_EQ(driver.Results(), (std::vector<QueryRecordingDriver::Result>{{IGPIBBus::kQueueQuery, "B?", "bee"}}));
  EXPECT_EQ(driver.GetFlags(), 5);
  EXPECT_GE(TimeOf("C?") - TimeOf("B?"), 500u);
  // "S" polled until the late answer set the message-available bit.
  const std::vector<sim::SimScpi::Received> lines = m_model.ReceivedLines();
  ASSERT_EQ(lines.back().line, "*STB?");
  EXPECT_GE(lines.back().timeMs - TimeOf("C?"), 400u);
  EXPECT_GT(Count("*STB?"), 1);
  EXPECT_EQ(driver.GetLastStatusByte() & 0x10, 0x10);
}

TEST_F(GpibQueue, StatusWaitGivesUpAfterTheAnswerTimeoutOnTheProgramClock) {
  CDriverGPIBInstrument driver;
  Prepare(driver);
  ASSERT_EQ(driver.Connect(), 0);
  const uint64_t start = m_clock.GetTickCount64();
  ASSERT_EQ(driver.QueueCommand("16,16", IGPIBBus::kQueueStatusWait), 0);
  ASSERT_TRUE(Pace([&] { return !driver.HasPendingCommands(); }));
  const uint64_t waited = m_clock.GetTickCount64() - start;
  EXPECT_GE(waited, 16000u);
  EXPECT_LT(waited, 16500u);
}

TEST_F(GpibQueue, FlushEndsAWaitAtOnceAndEmptiesTheQueue) {
  CDriverGPIBInstrument driver;
  Prepare(driver);
  ASSERT_EQ(driver.Connect(), 0);
  ASSERT_EQ(driver.QueueCommand("100000", IGPIBBus::kQueueWait), 0);
  ASSERT_EQ(driver.Send("LATER"), 0);
  ASSERT_TRUE(Eventually([&] { return m_clock.WaiterCount() > 0; }));
  const uint64_t before = m_clock.GetTickCount64();
  driver.FlushCommands();
  ASSERT_TRUE(Eventually([&] { return !driver.HasPendingCommands(); }));
  EXPECT_EQ(m_clock.GetTickCount64(), before);
  // The queue runs on afterwards, without what was flushed.
  ASSERT_EQ(driver.Send("NEXT"), 0);
  EXPECT_TRUE(Got("NEXT"));
  EXPECT_EQ(Received(), (std::vector<std::string>{"*IDN?", "NEXT"}));
}

// Destruction stops the worker: a long wait or a status wait in progress
// ends at once instead of holding the destructor.
TEST_F(GpibQueue, DestructionEndsWaitAndStatusEntriesAtOnce) {
  const struct {
    const char* text;
    int kind;
  } cases[] = {{"100000", IGPIBBus::kQueueWait}, {"16,16", IGPIBBus::kQueueStatusWait}};
  for (const auto& c : cases) {
    auto driver = std::make_unique<CDriverGPIBInstrument>();
    Prepare(*driver);
    ASSERT_EQ(driver->Connect(), 0);
    ASSERT_EQ(driver->QueueCommand(c.text, c.kind), 0);
    ASSERT_TRUE(Eventually([&] { return m_clock.WaiterCount() > 0; })) << c.text;
    const uint64_t before = m_clock.GetTickCount64();
    std::atomic<bool> gone{false};
    std::thread destroy([&] {
      driver.reset();
      gone = true;
    });
    const bool ended = Eventually([&] { return gone.load(); }, std::chrono::seconds(3));
    if (!ended) m_clock.Advance(200000);  // let the thread end before failing
    destroy.join();
    EXPECT_TRUE(ended) << c.text;
    EXPECT_LT(m_clock.GetTickCount64() - before, 1000u) << c.text;
  }
}

}  // namespace
}  // namespace travo::test
