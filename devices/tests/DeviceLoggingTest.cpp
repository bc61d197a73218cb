// Data logging: the wizard, single and multiple documents, the sample
// interval and limit, the status window, stopping and failed saves.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Clock.h"
#include "DeviceTestSupport.h"
#include "MeasurementSOP.h"
#include "WorkerThread.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "testing/TestSupport.h"

namespace travo::test {
namespace {

class DeviceLoggingTest : public DeviceTest {
 protected:
  DeviceLoggingTest() {
    m_device = Listed();
    m_device->m_bCanLog = 1;
    m_folder = m_documents.Path().string() + "/";
    m_app.SetDocumentFolder(m_folder);
  }

  // Logging settings: one file per sample or one series, interval in
  // seconds, the sample limit.
  void Configure(int multipleDocs, double interval, int maximum) {
    m_device->m_Settings.SetInt("DataLogMultipleDocs", multipleDocs);
    m_device->m_Settings.SetDouble("DataLogInterval", interval);
    m_device->m_Settings.SetInt("DataLogMax", maximum);
  }

  std::vector<std::string> MessageBoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : m_counters.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  static std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir m_documents;
  std::string m_folder;
  TestInstrument* m_device = nullptr;
  CMeasurementSOP m_sample;
};

TEST_F(DeviceLoggingTest, IntervalZeroLogsEverySampleAndTheIntervalSpacesThem) {
  Configure(0, 0.0, 0);
  ASSERT_EQ(m_device->StartLogging(1), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0) << i;
  EXPECT_EQ(m_device->m_Settings.GetInt("DataLogCount", -1), 3);

  Configure(0, 1.5, 0);
  ASSERT_EQ(m_device->StartLogging(1), 0);
  EXPECT_EQ(m_device->GetTimeToNextLog(), 0) << "the first sample is due at once";
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  EXPECT_EQ(m_device->GetTimeToNextLog(), 1500);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), -1) << "not yet due";
  m_clock.Advance(1499);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), -1);
  m_clock.Advance(1);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  EXPECT_EQ(m_device->m_Settings.GetInt("DataLogCount", -1), 2) << "the count starts again";
  m_clock.Advance(5000);
  EXPECT_EQ(m_device->GetTimeToNextLog(), 0) << "overdue is 0, never negative";
  // Intervals past the int range of milliseconds are held at its end.
  Configure(0, 1e12, 0);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  EXPECT_EQ(m_device->GetTimeToNextLog(), 2147483647);
  EXPECT_EQ(m_device->StopLogging(), 0);
  EXPECT_EQ(m_device->GetTimeToNextLog(), 2147483647);
}

TEST_F(DeviceLoggingTest, MultipleDocumentsStopAtTheLimitInANewFolder) {
  Configure(1, 0.0, 3);
  test::WriteText(m_folder + "Log_000000.tvb", "");  // a name that is taken
  ASSERT_EQ(m_device->StartLogging(1), 0);
  const std::string folder = m_folder + "Log_000000/";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0) << i;
  EXPECT_FALSE(m_device->IsLogging());
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), -1);
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Log_000000.tvb", "Log_000001.tvb", "Log_000002.tvb"}));
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::string>{"Open logging series ?"});
  EXPECT_TRUE(m_events.DeviceEvents().empty()) << "nothing opened";
  EXPECT_EQ(m_events.DeviceStateChangedCount(), 1);

  // Opening the series names the document after the folder.
  CMeasurementSOP document;
  m_app.SetOpenedDocument(&document);
  m_prompts.PushMessageBoxResult(IDYES);
  Configure(1, 0.0, 2);
  ASSERT_EQ(m_device->StartLogging(1), 0);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  const std::string second = m_folder + "Log_000001/";
  EXPECT_EQ(m_app.SeriesDocumentPaths(),
            (std::vector<std::string>{second + "Log_000000.tvb", second + "Log_000001.tvb"}));
  EXPECT_EQ(m_app.AppCalls().back(),
            "SetDocumentTitle Log_000001 " + AppDocuments().GetDocumentFolder() + "Log_000001.tvb");
  ASSERT_EQ(m_events.DeviceEvents().size(), 1u);
  EXPECT_EQ(m_events.DeviceEvents()[0].mask, 8u);
  EXPECT_EQ(m_events.DeviceEvents()[0].source, nullptr);
}

TEST_F(DeviceLoggingTest, SingleDocumentSavesTheSeriesAndOffersToOpenIt) {
  Configure(0, 0.0, 0);
  ASSERT_EQ(m_device->StartLogging(1), 0);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  m_prompts.PushMessageBoxResult(IDYES);
  EXPECT_EQ(m_device->StopLogging(), 0);
  const std::string path = m_folder + "Log_000000.tvb";
  CMeasurementSeries saved;
  ASSERT_EQ(saved.LoadFile(path, 1), 0);
  EXPECT_EQ(saved.GetCount(), 2);
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::string>{"Open Log_000000.tvb ?"});
  EXPECT_EQ(m_app.AppCalls().back(), "OpenDocumentFile " + path);
  ASSERT_FALSE(m_log.LogLines().empty());
  EXPECT_EQ(m_log.LogLines().back().text, "Log_000000.tvb saved.");
  EXPECT_EQ(m_events.DeviceStateChangedCount(), 1);
}

TEST_F(DeviceLoggingTest, DeletingAnActiveDeviceStopsAndSavesItsLog) {
  Configure(0, 0.0, 0);
  ASSERT_EQ(m_device->Activate(), 0);
  ASSERT_EQ(m_device->StartLogging(1), 0);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  m_app.SetRemoveHook({});  // no deactivation on the way out: the destructor's own
  m_app.RemoveDevice(m_device);
  delete m_device;
  m_device = nullptr;
  CMeasurementSeries saved;
  ASSERT_EQ(saved.LoadFile(m_folder + "Log_000000.tvb", 1), 0);
  EXPECT_EQ(saved.GetCount(), 1);
  ASSERT_FALSE(m_log.LogLines().empty());
  EXPECT_EQ(m_log.LogLines().back().text, "Log_000000.tvb saved.");
}

TEST_F(DeviceLoggingTest, RefusalsLeaveTheDeviceIdle) {
  // Stop while idle asks nothing.
  EXPECT_EQ(m_device->StopLogging(), -1);
  EXPECT_TRUE(m_prompts.Requests().empty());

  m_ui.SetWizard(IDCANCEL);
  EXPECT_EQ(m_device->StartLogging(0), 87);
  EXPECT_FALSE(m_device->IsLogging());

  // The log folder cannot be made under a file.
  test::WriteText(m_folder + "file", "");
  m_app.SetDocumentFolder(m_folder + "file/");
  int modalCount = 0;
  m_ui.SetWizard(IDOK, [&](CPropertyList& settings) {
    modalCount = m_counters.GetMessageBoxCount();
    settings.SetString("DataLogFilenameBody", "Run");
  });
  EXPECT_EQ(m_device->StartLogging(0), 108);
  EXPECT_FALSE(m_device->IsLogging());
  EXPECT_EQ(m_device->m_Settings.GetStringEx("DataLogFilenameBody"), "Run") << "the wizard's edit is kept";
  EXPECT_EQ(modalCount, 1) << "the wizard counts as an open prompt";

  m_device->m_bCanLog = 0;
  EXPECT_EQ(m_device->StartLogging(1), 64);
  EXPECT_EQ(m_device->StopLogging(), -1);
  EXPECT_EQ(m_ui.Calls(), (std::vector<std::string>{"RunDataLogWizard", "RunDataLogWizard"}));
}

TEST_F(DeviceLoggingTest, SamplesGoToTheHistoryWhenTheDeviceAsks) {
  RecordingAppEnvironment environment;
  ScopedAppEnvironment scope(environment);
  environment.SetHistorySaveName(m_folder + "History.tvb");
  Configure(0, 0.0, 0);
  ASSERT_EQ(m_device->StartLogging(1), 0);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  EXPECT_FALSE(std::filesystem::exists(m_folder + "History.tvb"));
  m_device->m_bSaveHistory = 1;
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  EXPECT_TRUE(std::filesystem::exists(m_folder + "History.tvb"));
}

// What a run delivered: in the history at once, written there once even when
// logging takes it as a sample as well, and unsaved until that very record
// is saved; a record without rows has nothing to lose.
TEST_F(DeviceLoggingTest, AResultGoesToTheHistoryOnceAndStaysUnsavedUntilSaved) {
  RecordingAppEnvironment environment;
  ScopedAppEnvironment scope(environment);
  const std::string history = m_folder + "History.tvb";
  environment.SetHistorySaveName(history);
  m_device->m_bSaveHistory = 1;
  Configure(0, 0.0, 0);
  ASSERT_EQ(m_device->StartLogging(1), 0);
  m_sample.SetRowCount(3);
  EXPECT_EQ(m_device->GetUnsavedResult(), nullptr);

  m_device->KeepResult(m_sample);
  ASSERT_TRUE(m_device->WaitForHistoryCopies(kInfinite));
  EXPECT_TRUE(std::filesystem::remove(history)) << "no history copy";
  EXPECT_EQ(m_device->GetUnsavedResult(), &m_sample);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  EXPECT_FALSE(std::filesystem::exists(history)) << "the kept result written to the history twice";

  CMeasurementSOP other;
  m_device->MarkResultSaved(&other);
  EXPECT_EQ(m_device->GetUnsavedResult(), &m_sample) << "another record's save saved the result";
  m_device->MarkResultSaved(&m_sample);
  EXPECT_EQ(m_device->GetUnsavedResult(), nullptr);

  m_device->KeepResult(other);
  EXPECT_EQ(m_device->GetUnsavedResult(), nullptr) << "an empty record asks to be saved";
  m_device->m_bSaveHistory = 0;
  m_device->KeepResult(m_sample);
  ASSERT_TRUE(m_device->WaitForHistoryCopies(kInfinite));
  EXPECT_FALSE(std::filesystem::exists(m_folder + "History.tvb")) << "a device without history wrote one";
  EXPECT_EQ(m_device->GetUnsavedResult(), &m_sample);
}

// A disk that takes long stands in: the warning of a history copy that
// could not be written waits until the test lets it go, and tells the
// thread it came on.
class HeldWarnings : public RecordingAppLog {
 public:
  void LogWarning(const std::string& text, const std::string& sourceFile, int line) override {
    {
      std::unique_lock lock(m_mutex);
      m_thread = std::this_thread::get_id();
      m_released.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    }
    RecordingAppLog::LogWarning(text, sourceFile, line);
  }
  void Open() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_released.notify_all();
  }
  std::thread::id Thread() {
    std::lock_guard lock(m_mutex);
    return m_thread;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_open = false;
  std::thread::id m_thread;
};

// A run's end does not wait for its history copy's disk: the copy is
// written by a thread of the device's, and the device tells remote clients
// it is busy until the copy is written (or given up, as here).
TEST_F(DeviceLoggingTest, AResultsHistoryCopyIsWrittenByAThreadAndKeepsTheDeviceBusyUntilDone) {
  RecordingAppEnvironment environment;
  ScopedAppEnvironment scope(environment);
  HeldWarnings log;
  ScopedAppLog logScope(log);
  environment.SetHistorySaveName(m_folder + "missing/History.tvb");
  m_device->m_bSaveHistory = 1;
  m_sample.SetRowCount(3);
  m_device->KeepResult(m_sample);
  EXPECT_EQ(m_device->GetUnsavedResult(), &m_sample);
  std::string busy;
  ASSERT_EQ(m_device->GetProperty("Busy", busy), 0);
  EXPECT_EQ(busy, "1");
  // A bounded wait for the copy is timed by the program's clock: it gives up
  // when that clock passes its bound, whatever the disk does.
  std::atomic<bool> returned{false};
  bool copied = true;
  std::thread waiter([&] {
    copied = m_device->WaitForHistoryCopies(500);
    returned = true;
  });
  while (m_clock.WaiterCount() == 0 && !returned) std::this_thread::yield();
  EXPECT_FALSE(returned) << "the wait did not go through the program's clock";
  m_clock.Advance(500);
  waiter.join();
  EXPECT_FALSE(copied);
  log.Open();
  ASSERT_TRUE(m_device->WaitForHistoryCopies(kInfinite));
  EXPECT_NE(log.Thread(), std::this_thread::get_id()) << "the copy was written on the caller's thread";
  ASSERT_EQ(m_device->GetProperty("Busy", busy), 0);
  EXPECT_EQ(busy, "0");
  EXPECT_FALSE(m_device->HistoryCopyPending());

  // The file a copy reports done is complete, with the rows as kept.
  const std::string history = m_folder + "History.tvb";
  environment.SetHistorySaveName(history);
  m_device->KeepResult(m_sample);
  m_sample.SetRowCount(5);
  ASSERT_TRUE(m_device->WaitForHistoryCopies(kInfinite));
  CMeasurementSOP kept;
  ASSERT_EQ(kept.LoadFile(history), 0);
  EXPECT_EQ(kept.GetRowCount(), 3);
}

TEST_F(DeviceLoggingTest, FailedSaveShowsItsBoxAndStops) {
  Configure(1, 0.0, 0);
  ASSERT_EQ(m_device->StartLogging(1), 0);
  std::filesystem::remove_all(m_folder + "Log_000000");
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 79);
  EXPECT_FALSE(m_device->IsLogging());
  const auto requests = m_prompts.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].kind, PromptKind::MessageBox);
  EXPECT_EQ(requests[0].text.rfind("Could not save Log_000000.tvb\r", 0), 0u) << requests[0].text;
}

TEST_F(DeviceLoggingTest, FailedSeriesSaveIsShownAndNeitherLoggedNorOffered) {
  Configure(0, 0.0, 0);
  ASSERT_EQ(m_device->StartLogging(1), 0);
  EXPECT_EQ(m_device->TakeLogSample(&m_sample), 0);
  // The file's place is taken by a folder: the series cannot be written.
  std::filesystem::create_directories(m_folder + "Log_000000.tvb");
  const std::size_t logLines = m_log.LogLines().size();
  EXPECT_NE(m_device->StopLogging(), 0);
  EXPECT_FALSE(m_device->IsLogging());
  const auto requests = m_prompts.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, PromptKind::MessageBox);
  EXPECT_EQ(requests[0].text.rfind("Could not save Log_000000.tvb\r", 0), 0u) << requests[0].text;
  EXPECT_TRUE(MessageBoxTexts().empty()) << "no offer to open";
  for (std::size_t i = logLines; i < m_log.LogLines().size(); ++i)
    EXPECT_EQ(m_log.LogLines()[i].text.find("saved."), std::string::npos) << m_log.LogLines()[i].text;
  for (const std::string& call : m_app.AppCalls()) EXPECT_EQ(call.rfind("OpenDocumentFile", 0), std::string::npos);
  EXPECT_EQ(m_events.DeviceStateChangedCount(), 1);
}

TEST_F(DeviceLoggingTest, StatusWindowFollowsTheLoggingState) {
  Configure(0, 0.0, 0);
  ASSERT_EQ(m_device->StartLogging(1), 0);
  m_device->PeriodicUpdate();
  // A reconnect clears the state without the stop's save and question.
  m_device->Activate();
  m_device->PeriodicUpdate();
  m_device->PeriodicUpdate();
  EXPECT_EQ(m_ui.Calls(),
            (std::vector<std::string>{"CreateLoggingWindow Logging started", "UpdateStatus", "~LoggingWindow"}));
  EXPECT_TRUE(m_counters.MessageBoxes().empty());

  // Deactivating stops logging through StopLogging.
  ASSERT_EQ(m_device->StartLogging(1), 0);
  m_device->Deactivate();
  EXPECT_FALSE(m_device->IsLogging());
  EXPECT_EQ(m_ui.Calls().back(), "~LoggingWindow");
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::string>{"Open Log_000000.tvb ?"}) << "the first run was never saved";
}

// A result kept by a worker: the history file holds the result as it was
// handed over (the run goes on with its own record meanwhile), a run that
// delivers newer results of one measurement keeps replacing its one file,
// and a result kept without a file of its own gets the next history name.
TEST_F(DeviceLoggingTest, AResultKeptByAWorkerIsACopyInItsHistoryFile) {
  RecordingAppEnvironment environment;
  ScopedAppEnvironment scope(environment);
  m_device->m_bSaveHistory = 1;
  const std::string first = m_folder + "first.tvb";
  const std::string second = m_folder + "second.tvb";
  const auto rowsIn = [](const std::string& path) {
    CMeasurementSOP kept;
    return kept.LoadFile(path) == 0 ? kept.GetRowCount() : -1;
  };
  WorkerThread writer;
  std::string sameFile;
  environment.SetHistorySaveName(first);
  m_sample.SetRowCount(3);
  m_device->KeepResultBy(writer, m_sample, &sameFile);
  EXPECT_EQ(sameFile, first);
  m_sample.SetRowCount(4);
  writer.Stop();
  EXPECT_EQ(rowsIn(first), 3) << "the file holds the result as it was kept";

  environment.SetHistorySaveName(second);
  m_device->KeepResultBy(writer, m_sample, &sameFile);
  writer.Stop();
  EXPECT_EQ(rowsIn(first), 4) << "the newer result replaces the run's file";
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(m_device->GetUnsavedResult(), &m_sample);

  m_device->KeepResultBy(writer, m_sample);
  writer.Stop();
  EXPECT_EQ(rowsIn(second), 4);
  CMeasurementSOP empty;
  ASSERT_TRUE(std::filesystem::remove(second));
  m_device->KeepResultBy(writer, empty);
  writer.Stop();
  EXPECT_FALSE(std::filesystem::exists(second)) << "a record without rows went to the history";
}

}  // namespace
}  // namespace travo::test
