// A document's file is read on a worker thread while the GUI thread's event
// loop goes on: a file of any size leaves the windows, the command servers
// and a stop signal answering.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "MeasurementPMD.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "WorkerThread.h"
#include "documents/ReadAside.h"

namespace {

// The read waits on its worker until an event of the GUI thread has run,
// which happens only while that thread runs its event loop. A read on the
// GUI thread itself would find the event never run (after its deadline).
TEST(ReadAside, TheGuiThreadsEventsRunWhileAFileIsRead) {
  travo::test::TempDir dir;
  CMeasurementPMD record;
  record.SetMeasurementType(CMeasurementPMD::kTypeFull);
  ASSERT_EQ(record.SetRowCount(3), 0);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 16; ++k) record.SetRowFloat(r, k, k == 0 ? 1550.0f + r : 0.25f * k);
  const std::string path = dir.File("result.tvb");
  ASSERT_EQ(record.SaveBinaryFile(path), 0);

  std::atomic<bool> eventRan{false};
  std::atomic<bool> seenByRead{false};
  travo::SetDocumentReadGate([&](travo::WorkerThread& worker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!eventRan && !worker.StopRequested() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    seenByRead = eventRan.load();
  });
  QTimer::singleShot(0, [&] { eventRan = true; });
  CStoredDoc document;
  const int status = travo::ReadDocumentAside(document, path);
  travo::SetDocumentReadGate({});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(seenByRead) << "the GUI thread's events waited for the read";
  ASSERT_NE(document.GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(document.GetCurrentMeasurement()->GetRowCount(), 3);
}

}  // namespace
