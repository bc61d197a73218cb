// Message boxes through the application and the counters that hold back
// periodic work: the open message-box count, the busy count and the
// save-in-progress count. Timers and remote commands wait while a modal box
// or dialog is up.
//
// Without an application object the counters still count (never below
// zero) and boxes go to the prompt host. Tests install a
// RecordingAppCounters (ScopedAppCounters).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "services/ScopedService.h"

namespace travo {

class IAppCounters {
 public:
  virtual ~IAppCounters() = default;

  // A message box through the prompt host; while it is up the open
  // message-box count is raised by one.
  virtual int AppMessageBox(const std::string& text, unsigned flags) = 0;
  // The open message-box (modal prompt) count: raised by every modal box or
  // dialog while it is up (the frame's tick and remote commands go on).
  virtual void RaiseMessageBoxCount() = 0;
  virtual void LowerMessageBoxCount() = 0;
  virtual int GetMessageBoxCount() = 0;
  // Raised around long operations such as exports.
  virtual void RaiseBusyCount() = 0;
  virtual void LowerBusyCount() = 0;
  virtual int GetBusyCount() = 0;
  // Raised while a document is being saved.
  virtual void RaiseSaveInProgress() = 0;
  virtual void LowerSaveInProgress() = 0;
  virtual int GetSaveInProgress() = 0;
};

IAppCounters& AppCounters();
// Installs the counters; null restores the quiet default. The caller keeps
// the object alive while it is installed.
void SetAppCounters(IAppCounters* counters);
using ScopedAppCounters = ScopedService<IAppCounters, AppCounters, SetAppCounters>;

// Raises the open message-box count for the life of the object.
class ScopedMessageBoxCount {
 public:
  explicit ScopedMessageBoxCount(IAppCounters& counters = AppCounters()) : m_counters(counters) {
    m_counters.RaiseMessageBoxCount();
  }
  ~ScopedMessageBoxCount() { m_counters.LowerMessageBoxCount(); }
  ScopedMessageBoxCount(const ScopedMessageBoxCount&) = delete;
  ScopedMessageBoxCount& operator=(const ScopedMessageBoxCount&) = delete;

 private:
  IAppCounters& m_counters;
};

// Message boxes go through the prompt host; the counters count and never go
// below zero.
class QuietAppCounters : public IAppCounters {
 public:
  int AppMessageBox(const std::string& text, unsigned flags) override;
  void RaiseMessageBoxCount() override { Raise(m_messageBoxes); }
  void LowerMessageBoxCount() override { Lower(m_messageBoxes); }
  int GetMessageBoxCount() override { return m_messageBoxes.load(); }
  void RaiseBusyCount() override { Raise(m_busy); }
  void LowerBusyCount() override { Lower(m_busy); }
  int GetBusyCount() override { return m_busy.load(); }
  void RaiseSaveInProgress() override { Raise(m_saving); }
  void LowerSaveInProgress() override { Lower(m_saving); }
  int GetSaveInProgress() override { return m_saving.load(); }

 private:
  static void Raise(std::atomic<int>& count) { ++count; }
  // An unbalanced lower must not leave the count negative: periodic work that
  // waits for zero would otherwise run while a box is up.
  static void Lower(std::atomic<int>& count) {
    int value = count.load();
    while (value > 0 && !count.compare_exchange_weak(value, value - 1)) {
    }
  }

  std::atomic<int> m_messageBoxes{0};
  std::atomic<int> m_busy{0};
  std::atomic<int> m_saving{0};
};

// For tests: counts as the quiet default does and records every message box
// with its answer. Safe to use from several threads.
class RecordingAppCounters : public QuietAppCounters {
 public:
  struct MessageBoxCall {
    std::string text;
    unsigned flags = 0;
    int result = 0;
  };

  int AppMessageBox(const std::string& text, unsigned flags) override;
  std::vector<MessageBoxCall> MessageBoxes() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<MessageBoxCall> m_boxes;
};

}  // namespace travo
