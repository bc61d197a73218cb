// CDeviceGeneric: the result of the last run. What a run measured is never
// lost by closing the program: it is in the history folder from the moment
// it arrives, and stays marked unsaved until the user saves it.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "Clock.h"
#include "DeviceGeneric.h"
#include "MeasurementGeneric.h"
#include "WorkerThread.h"
#include "services/AppEnvironment.h"

int CDeviceGeneric::StopRun() { return kOk; }

bool CDeviceGeneric::HasRunGoing() { return IsBusy() || IsLogging(); }

// The history copies of a device that wait for their writer or are being
// written, shared with the writers' threads. A writer's thread writes its
// copies in the order they came and returns when none is left.
struct CDeviceGeneric::HistoryCopies {
  struct Copy {
    std::shared_ptr<CMeasurementGeneric> record;
    std::string name;
  };
  struct Queue {
    travo::WorkerThread* writer;
    std::deque<Copy> copies;
    bool writing = false;
  };

  std::mutex mutex;
  std::condition_variable done;
  int pending = 0;
  std::vector<Queue> queues;

  Queue& QueueOf(travo::WorkerThread& writer) {
    for (Queue& queue : queues)
      if (queue.writer == &writer) return queue;
    queues.push_back({&writer, {}, false});
    return queues.back();
  }

  // The writer's loop: `copies` keeps the queue alive.
  static void Write(const std::shared_ptr<HistoryCopies>& copies, travo::WorkerThread* writer) {
    for (;;) {
      Copy copy;
      {
        std::lock_guard lock(copies->mutex);
        Queue& queue = copies->QueueOf(*writer);
        if (queue.copies.empty()) {
          queue.writing = false;
          return;
        }
        copy = std::move(queue.copies.front());
        queue.copies.pop_front();
      }
      // Counted done also when the write throws.
      struct Done {
        HistoryCopies& copies;
        ~Done() {
          {
            std::lock_guard lock(copies.mutex);
            --copies.pending;
          }
          copies.done.notify_all();
        }
      } done{*copies};
      copy.record->SaveHistoryFile(copy.name);
    }
  }
};

void CDeviceGeneric::KeepResult(CMeasurementGeneric& result) {
  // The write of the history copy waits for the disk, and a run's end (its
  // Stop) is on the GUI thread.
  if (!m_pHistoryWriter) m_pHistoryWriter = std::make_shared<travo::WorkerThread>();
  KeepResultBy(*m_pHistoryWriter, result);
}

void CDeviceGeneric::KeepResultBy(travo::WorkerThread& writer, CMeasurementGeneric& result, std::string* sameFile) {
  m_pUnsavedResult = &result;
  // A record without rows holds nothing to keep.
  if (!m_bSaveHistory || result.GetRowCount() <= 0) return;
  std::string name = sameFile ? *sameFile : std::string();
  if (name.empty()) name = travo::AppEnvironment().GetHistorySaveName();
  if (sameFile) *sameFile = name;
  // The copy is the worker's alone: no view shows it.
  std::shared_ptr<CMeasurementGeneric> copy =
      CMeasurementGeneric::CreateByName(result.GetRuntimeClass()->m_lpszClassName);
  if (name.empty() || !copy || copy->CopyFrom(result, 0) != CMeasurementGeneric::kOk) {
    // Without a name this says so in the log.
    result.SaveHistoryFile(name);
    return;
  }
  if (!m_pHistoryCopies) m_pHistoryCopies = std::make_shared<HistoryCopies>();
  std::shared_ptr<HistoryCopies> copies = m_pHistoryCopies;
  bool start = false;
  {
    std::lock_guard lock(copies->mutex);
    HistoryCopies::Queue& queue = copies->QueueOf(writer);
    // A write going on is not waited for: the copy waits behind it. A newer
    // copy for a file whose copy still waits replaces that one.
    auto same = std::find_if(queue.copies.begin(), queue.copies.end(),
                             [&](const HistoryCopies::Copy& waiting) { return waiting.name == name; });
    if (same != queue.copies.end()) {
      same->record = copy;
    } else {
      queue.copies.push_back({copy, name});
      ++copies->pending;
    }
    start = !queue.writing;
    queue.writing = true;
  }
  if (!start) return;
  // A thread of the writer that is still there has written its last copy
  // and is on its way out.
  writer.Stop();
  if (writer.Start([copies, w = &writer](travo::WorkerThread&) { HistoryCopies::Write(copies, w); })) return;
  // Without a thread the copies are written here.
  HistoryCopies::Write(copies, &writer);
}

bool CDeviceGeneric::HistoryCopyPending() const {
  if (!m_pHistoryCopies) return false;
  std::lock_guard lock(m_pHistoryCopies->mutex);
  return m_pHistoryCopies->pending > 0;
}

bool CDeviceGeneric::WaitForHistoryCopies(uint32_t ms) {
  if (!m_pHistoryCopies) return true;
  HistoryCopies& copies = *m_pHistoryCopies;
  std::unique_lock lock(copies.mutex);
  return travo::Clock().WaitFor(lock, copies.done, ms, [&] { return copies.pending == 0; });
}

void CDeviceGeneric::MarkResultSaved(const CMeasurementGeneric* saved) {
  if (saved && saved == m_pUnsavedResult) m_pUnsavedResult = nullptr;
}

CMeasurementGeneric* CDeviceGeneric::GetUnsavedResult() const {
  return m_pUnsavedResult && m_pUnsavedResult->GetRowCount() > 0 ? m_pUnsavedResult : nullptr;
}
