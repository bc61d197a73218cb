// What the application object asks of the desktop beyond its main window:
// tones and the program's sounds, the user's number format, the Escape key
// and the event loop (long operations on the GUI thread pump it).
//
// The window shell installs its desktop with CTrevanorApp::SetDesktop.
// Without one the application plays nothing, reads the decimal separator
// from the C library's user locale, never sees Escape and pumps nothing.
// RecordingAppDesktop records the calls for tests.
//
// Also here: the GPIB master link as the application drives it
// (SetUsbGpibInterface), so that it can be replaced in tests.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace travo {

class IAppDesktop {
 public:
  virtual ~IAppDesktop() = default;
  // A tone of `frequencyHz` for `durationMs`; returns at once.
  virtual void Beep(int frequencyHz, int durationMs) = 0;
  // The program's wave sound of that resource number, played asynchronously.
  virtual void PlayWave(int resourceNumber) = 0;
  // The first character of the user locale's decimal separator.
  virtual char GetDecimalSeparator() = 0;
  // True when an Escape key press arrived since the last call.
  virtual bool IsEscapePressed() = 0;
  // Handles every pending event of the GUI thread.
  virtual void ProcessMessages() = 0;
  // Handles the pending events of the GUI thread with user input dropped,
  // except that an Escape press is noted (IsEscapePressed); nothing by
  // default.
  virtual void ProcessEscapeMessages() {}
  // Runs the remote commands that server threads queued.
  virtual void ProcessRemoteCommandMessages() = 0;
};

// What PlayAppSound does for a sound kind: a beep in embedded mode, else the
// wave resource when sounds are on. Both zero: nothing.
struct AppSound {
  int beepHz = 0;
  int beepMs = 0;
  int wave = 0;
};
AppSound AppSoundFor(int kind, bool embedded, bool playSounds);

// For tests: records "Beep <hz> <ms>", "Wave <n>", "Messages", "Remote";
// the decimal separator and the Escape key are set by the test.
class RecordingAppDesktop : public IAppDesktop {
 public:
  void Beep(int frequencyHz, int durationMs) override;
  void PlayWave(int resourceNumber) override;
  char GetDecimalSeparator() override;
  bool IsEscapePressed() override;
  void ProcessMessages() override;
  void ProcessRemoteCommandMessages() override;

  void SetDecimalSeparator(char separator);
  void PressEscape();
  std::vector<std::string> Calls() const;
  void ClearCalls();

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  char m_decimal = '.';
  bool m_escape = false;
};

// The GPIB session through a USB instrument, as SetUsbGpibInterface uses it.
class IGpibMasterLink {
 public:
  virtual ~IGpibMasterLink() = default;
  // 0, or an error when no link could be made.
  virtual int Open(const std::string& serialNumber) = 0;
  virtual int Close(int force) = 0;
  virtual bool IsOpen() = 0;
};

// The program's link: TheVelkGpibMaster().
IGpibMasterLink& VelkGpibMasterLink();

}  // namespace travo
