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

TEST_F(StatusTest, ACycleOfRepeatedMessagesIsCountedAndKeepsEarlierMessages) {
  app->SetStatusMessage("Laser error 12");
  const char* cycle[] = {"Starting Measurement", "Measurement in Progress", "Measurement Acquired", "Success"};
  for (int round = 0; round < 300; ++round)
    for (const char* text : cycle) {
      app->SetStatusMessage(text);
      app->SetStatusMessage(text);  // a repeat in a row is not even counted
    }
  const std::vector<std::string> history = app->GetMessageHistory();
  ASSERT_EQ(history.size(), 5u);
  EXPECT_EQ(history[0].substr(19), ": Laser error 12");
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(history[i + 1].substr(19), std::string(": ") + cycle[i]);
  EXPECT_EQ(app->GetMessageHistoryCounts(), (std::vector<int>{1, 300, 300, 300, 300}));
  const std::string shown = app->FormatMessageHistory();
  EXPECT_NE(shown.find("Laser error 12\r\n"), std::string::npos);
  EXPECT_NE(shown.find("Measurement Acquired (300 times)\r\n"), std::string::npos);
  // A text that only ends like an entry is a message of its own.
  app->SetStatusMessage("Acquired");
  EXPECT_EQ(app->GetMessageHistory().size(), 6u);
  // Once the status was cleared (a run stopped), a text is a new entry.
  app->SetStatusMessage("");
  app->SetStatusMessage("Starting Measurement");
  EXPECT_EQ(app->GetMessageHistory().size(), 7u);
  EXPECT_EQ(app->GetMessageHistoryCounts().back(), 1);
}

// A worker records while the GUI shows the history: a repeated message
// ("again") moves to the end with its count before each new one ("new N",
// seen once), so a line paired with a count read at another moment shows a
// "new" entry counted more than once. The worker runs until the reader has
// formatted the history a number of times while it recorded.
TEST_F(StatusTest, TheHistoryShownWhileAWorkerRecordsPairsEachLineWithItsCount) {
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
  int mispaired = 0;
  std::string example;
  readerRunning = true;
  while (!done) {
    const std::string shown = app->FormatMessageHistory();
    for (size_t start = 0, end; (end = shown.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = shown.substr(start, end - start);
      if (line.find(": new ") != std::string::npos && line.find(" times)") != std::string::npos) {
        ++mispaired;
        example = line;
      }
    }
    ++overlappedReads;
  }
  worker.join();
  EXPECT_EQ(mispaired, 0) << example;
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
