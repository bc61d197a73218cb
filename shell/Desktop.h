// The desktop services of the main window, each behind a small interface
// with a recording fake for tests:
//   ISoundOutput       tones and the program's wave sounds (Qt Multimedia)
//   IStandbyInhibitor  refuses standby while held (a logind "sleep"
//                      inhibitor over D-Bus)
//   ITrayIcon          the notification-area icon (QSystemTrayIcon)
//   IDeviceArrival     device arrival and removal (libusb hot-plug)
// travo::Desktop holds one of each; Desktop::Real() makes the program's,
// Desktop::Recording() the fakes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace travo {

class ISoundOutput {
 public:
  virtual ~ISoundOutput() = default;
  // A sine tone; returns at once.
  virtual void Beep(int frequencyHz, int durationMs) = 0;
  // The wave sound ":/sounds/<number>", played asynchronously.
  virtual void PlayWave(int resourceNumber) = 0;
};

class IStandbyInhibitor {
 public:
  virtual ~IStandbyInhibitor() = default;
  // Takes the inhibitor (again a no-op while held); false when the system
  // refused or has none.
  virtual bool Inhibit() = 0;
  virtual void Release() = 0;
  virtual bool IsHeld() const = 0;
};

class ITrayIcon {
 public:
  enum Operation : int { kAdd = 0, kModify = 1, kDelete = 2 };
  virtual ~ITrayIcon() = default;
  // Adds, modifies or deletes the icon (icon 128, tip "Trevanor"); false
  // when that failed (no tray, nothing to delete).
  virtual bool Apply(int operation) = 0;
  virtual bool IsShown() const = 0;
  // Called on the GUI thread when the icon is clicked with the left button.
  virtual void SetClickedCallback(std::function<void()> clicked) = 0;
};

class IDeviceArrival {
 public:
  virtual ~IDeviceArrival() = default;
  // Starts reporting arrivals and removals to `changed`, on the GUI thread.
  // False when notification is not available (the program works without).
  virtual bool Register(std::function<void()> changed) = 0;
  virtual void Unregister() = 0;
};

struct Desktop {
  std::unique_ptr<ISoundOutput> sound;
  std::unique_ptr<IStandbyInhibitor> standby;
  std::unique_ptr<ITrayIcon> tray;
  std::unique_ptr<IDeviceArrival> arrival;

  // The program's: Qt Multimedia, logind over the system bus, the system
  // tray, libusb hot-plug. Make it on the GUI thread after QApplication.
  static Desktop Real();
  // The recording fakes below.
  static Desktop Recording();
};

// ---- Recording fakes (GUI thread).

class RecordingSoundOutput : public ISoundOutput {
 public:
  void Beep(int frequencyHz, int durationMs) override;
  void PlayWave(int resourceNumber) override;
  std::vector<std::string> calls;  // "Beep <hz> <ms>", "Wave <n>"
};

class RecordingStandbyInhibitor : public IStandbyInhibitor {
 public:
  bool Inhibit() override;
  void Release() override;
  bool IsHeld() const override { return held; }
  bool held = false;
  int inhibits = 0;
  bool refuse = false;
};

class RecordingTrayIcon : public ITrayIcon {
 public:
  bool Apply(int operation) override;
  bool IsShown() const override { return shown; }
  void SetClickedCallback(std::function<void()> clicked) override { this->clicked = std::move(clicked); }
  void Click() {
    if (clicked) clicked();
  }
  bool shown = false;
  std::vector<int> operations;
  std::function<void()> clicked;
};

class RecordingDeviceArrival : public IDeviceArrival {
 public:
  bool Register(std::function<void()> changed) override;
  void Unregister() override { changed = nullptr; }
  // What the system would report.
  void Arrive() {
    if (changed) changed();
  }
  std::function<void()> changed;
  int registrations = 0;
};

}  // namespace travo
