// Status messages: the status bar, the log, the history and event 16.
#include <atomic>
#include <string>
#include <thread>

#include "AppTestSupport.h"
#include "GlobalProtocol.h"
#include "TestSupport.h"
#include "VelkDriverDll.h"

namespace apptest {
namespace {

using StatusTest = AppTest;

int StatusLines(const std::string& log, const std::string& text) {
  int count = 0;
  for (size_t pos = 0; (pos = log.find(text, pos)) != std::string::npos; pos += text.size()) ++count;
  return count;
}

TEST_F(StatusTest, ARepeatedMessageIsLoggedTwiceAndRecordedOnce) {
  g_GlobalProtocol.Open();
  const std::string path = g_GlobalProtocol.GetPath();
  // The log outlives a test (a repeated run appends to it).
  const int before = StatusLines(travo::test::ReadText(path), "Measuring sweep 1");
  app->SetStatusMessage("Measuring sweep 1");
  app->SetStatusMessage("Measuring sweep 1");
  g_GlobalProtocol.Close();
  EXPECT_EQ(StatusLines(travo::test::ReadText(path), "Measuring sweep 1") - before, 2);
  const std::vector<std::string> history = app->GetMessageHistory();
  ASSERT_EQ(history.size(), 1u);
  // "%Y/%m/%d %H:%M:%S: text"
  EXPECT_EQ(history[0].size(), 19 + 2 + std::string("Measuring sweep 1").size());
  EXPECT_EQ(history[0].substr(19), ": Measuring sweep 1");
}

TEST_F(StatusTest, AnEmptyMessageClearsWithoutAnEntry) {
  app->SetStatusMessage("A");
  app->SetStatusMessage("");
  EXPECT_EQ(app->GetLastStatus(), "");
  app->SetStatusMessage("A");
  EXPECT_EQ(app->GetMessageHistory().size(), 2u);
}

TEST_F(StatusTest, TheHistoryKeepsTheLatest256) {
  for (int i = 1; i <= 257; ++i) app->SetStatusMessage("m" + std::to_string(i));
  const std::vector<std::string> history = app->GetMessageHistory();
  ASSERT_EQ(history.size(), 256u);
  EXPECT_EQ(history.front().substr(19), ": m2");
  EXPECT_EQ(history.back().substr(19), ": m257");
}

// Each change of the text is an entry, in the order the messages came: a
// text seen earlier is recorded again, a repeat in a row is not.
TEST_F(StatusTest, EveryChangeOfTheTextIsAnEntryOfItsOwn) {
  const struct {
    std::vector<std::string> sent;
    std::vector<std::string> recorded;
  } cases[] = {
      {{"A", "B", "A"}, {"A", "B", "A"}},
      {{"A", "A", "B", "B", "A"}, {"A", "B", "A"}},
      {{"A", "", "A"}, {"A", "A"}},
      {{"Starting", "Acquired", "Starting", "Acquired"}, {"Starting", "Acquired", "Starting", "Acquired"}},
      {{"Measurement Acquired", "Acquired"}, {"Measurement Acquired", "Acquired"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sent));
    // After a cleared status the first text is always an entry.
    app->SetStatusMessage("");
    const size_t before = app->GetMessageHistory().size();
    for (const std::string& text : c.sent) app->SetStatusMessage(text);
    const std::vector<std::string> history = app->GetMessageHistory();
    std::vector<std::string> recorded;
    for (size_t i = before; i < history.size(); ++i) recorded.push_back(history[i].substr(21));
    EXPECT_EQ(recorded, c.recorded);
  }
  // As Message History shows them, one numbered line each.
  const std::string shown = app->FormatMessageHistory();
  EXPECT_NE(shown.find("[000] "), std::string::npos);
  EXPECT_EQ(shown.find(" times)"), std::string::npos);
}

// A cycle of a few texts repeated every tick fills the history with them:
// the history keeps the latest 256 changes, whatever they are.
TEST_F(StatusTest, ACycleOfMessagesKeepsTheLatestChanges) {
  app->SetStatusMessage("Laser error 12");
  const char* cycle[] = {"Starting Measurement", "Measurement in Progress", "Measurement Acquired", "Success"};
  for (int round = 0; round < 300; ++round)
    for (const char* text : cycle) app->SetStatusMessage(text);
  const std::vector<std::string> history = app->GetMessageHistory();
  ASSERT_EQ(history.size(), 256u);
  for (size_t i = 0; i < history.size(); ++i) EXPECT_EQ(history[i].substr(21), cycle[i % 4]) << i;
}

// A worker records while the GUI shows the history: every history shown is
// one the worker left, its two kinds of message alternating, never a line
// torn or lost between them. The worker runs until the reader has formatted
// the history a number of times while it recorded.
TEST_F(StatusTest, TheHistoryShownWhileAWorkerRecordsIsWhole) {
  constexpr int kMinimumReads = 200;
  std::atomic<bool> readerRunning{false};
  std::atomic<bool> done{false};
  std::atomic<int> overlappedReads{0};
  std::thread worker([&] {
    while (!readerRunning) std::this_thread::yield();
    for (int i = 0; i < 300 || overlappedReads < kMinimumReads; ++i) {
      app->SetStatusMessage("again");
      app->SetStatusMessage("new " + std::to_string(i));
    }
    done = true;
  });
  int broken = 0;
  std::string example;
  readerRunning = true;
  while (!done) {
    const std::string shown = app->FormatMessageHistory();
    bool lastWasAgain = false;
    bool first = true;
    for (size_t start = 0, end; (end = shown.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = shown.substr(start, end - start);
      const bool again = line.ends_with(": again");
      if ((!again && line.find(": new ") == std::string::npos) || (!first && again == lastWasAgain)) {
        ++broken;
        example = shown;
      }
      lastWasAgain = again;
      first = false;
    }
    ++overlappedReads;
  }
  worker.join();
  EXPECT_EQ(broken, 0) << example;
  EXPECT_GE(overlappedReads, kMinimumReads);
}

TEST_F(StatusTest, OnlyAPlainMessageBroadcastsEvent16) {
  UseFrame();
  auto* device = Add<TestDevice>();
  app->SetStatusMessage("prominent", 1);
  EXPECT_TRUE(device->events.empty());
  app->SetStatusMessage("plain", 0);
  EXPECT_EQ(device->events, std::vector<uint32_t>{16});
  const std::vector<std::string> calls = frame.Calls();
  EXPECT_EQ(calls[0], "StatusText prominent 1");
  EXPECT_EQ(calls[1], "StatusText plain 0");
}

TEST_F(StatusTest, WithoutAFrameStatusIsStillRecordedAndProgressIgnored) {
  app->SetStatusMessageFromError(52, 0);
  EXPECT_EQ(app->GetLastStatus(), VelkErrorConvertString(52, 0));
  EXPECT_EQ(app->GetMessageHistory().size(), 1u);
  app->SetStatusProgress(40);
  EXPECT_DOUBLE_EQ(app->GetStatusProgress(), 0.0);
  UseFrame();
  app->SetStatusProgress(40);
  EXPECT_DOUBLE_EQ(app->GetStatusProgress(), 40.0);
  EXPECT_EQ(frame.Calls(), (std::vector<std::string>{"Progress 40", "Paint"}));
}

TEST_F(StatusTest, AMessageFromAWorkerReachesTheFrameOnTheGuiThread) {
  UseFrame();
  std::thread worker([] { travo::AppStatus().SetStatusMessage("from worker"); });
  worker.join();
  EXPECT_EQ(app->GetLastStatus(), "from worker");
  EXPECT_TRUE(frame.Calls().empty());
  dispatcher.RunPending();
  EXPECT_EQ(frame.Calls()[0], "StatusText from worker 0");
}

}  // namespace
}  // namespace apptest
