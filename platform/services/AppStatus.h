// What the lower layers show of a running operation: the status bar and its
// progress, repaints during long work, the Escape key and the sounds.
//
// Without an application object nothing is shown and Escape is never
// pressed. Tests install a RecordingAppStatus (ScopedAppStatus).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "services/ScopedService.h"

namespace travo {

class IAppStatus {
 public:
  virtual ~IAppStatus() = default;

  // Shows `text` in the status bar; an empty text clears it.
  virtual void SetStatusMessage(const std::string& text, int flag = 0, int progress = -1) = 0;
  // Percent 0 to 100.
  virtual void SetStatusProgress(double percent) = 0;
  // Lets windows repaint during a long operation.
  virtual void ProcessPaintMessages() = 0;
  // Runs every pending event of the GUI thread (input, timers, queued calls),
  // so that the windows stay alive inside a long wait; nothing without an
  // application.
  virtual void ProcessMessages() {}
  // True when an Escape key press is waiting.
  virtual bool IsEscapePressed() = 0;
  // Forgets an Escape pressed before now. A long operation calls it as it
  // starts, so that only a press during the operation cancels it.
  virtual void ClearEscapePressed() { (void)IsEscapePressed(); }
  // Inside a long loop on the GUI thread: repaints and lets an Escape press
  // reach IsEscapePressed, while other user input is dropped as under a
  // modal dialog (timers and remote commands may still run).
  virtual void ProcessEscapeMessages() { ProcessPaintMessages(); }
  virtual void PlayAppSound(int kind) = 0;
};

IAppStatus& AppStatus();
// Installs the status services; null restores the quiet default. The caller
// keeps the object alive while it is installed.
void SetAppStatus(IAppStatus* status);
using ScopedAppStatus = ScopedService<IAppStatus, AppStatus, SetAppStatus>;

class QuietAppStatus : public IAppStatus {
 public:
  void SetStatusMessage(const std::string&, int, int) override {}
  void SetStatusProgress(double) override {}
  void ProcessPaintMessages() override {}
  bool IsEscapePressed() override { return false; }
  void PlayAppSound(int) override {}
};

// For tests: records what was shown and played; Escape is set by the test.
// Safe to use from several threads.
class RecordingAppStatus : public IAppStatus {
 public:
  struct StatusText {
    std::string text;
    int flag = 0;
  };

  void SetStatusMessage(const std::string& text, int flag, int progress) override;
  void SetStatusProgress(double percent) override;
  void ProcessPaintMessages() override;
  bool IsEscapePressed() override;
  void ClearEscapePressed() override;
  void PlayAppSound(int kind) override;

  void SetEscapePressed(bool pressed);

  std::vector<StatusText> StatusTexts() const;
  std::vector<double> StatusProgress() const;
  std::vector<int> Sounds() const;
  int PaintCount() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<StatusText> m_status;
  std::vector<double> m_progress;
  std::vector<int> m_sounds;
  int m_paints = 0;
  bool m_escape = false;
};

}  // namespace travo
