// Names and switches of the running program, and the few windows of the
// application that any layer may open: the quick-save and history names, the
// Debug switch, the version text, Embedded mode with its on-screen keyboard,
// context help, the options dialog and the folder of the MATLAB exports.
//
// Without an application object there are no save names, every switch is
// off, the options dialog is cancelled and the MATLAB folder is the program
// folder's "Matlab". Tests install a RecordingAppEnvironment
// (ScopedAppEnvironment).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/ScopedService.h"

namespace travo {

class IAppEnvironment {
 public:
  virtual ~IAppEnvironment() = default;

  // Path of the next quick-save / history file; empty when none.
  virtual std::string GetQuickSaveName() = 0;
  virtual std::string GetHistorySaveName() = 0;
  // The user's own-files folder (the setting "DocPath"), ending in '/'; a
  // file name a script gives without a folder lands there. Empty when there
  // is none.
  virtual std::string GetOwnFilesFolder() { return {}; }
  // True when the program runs with the Debug switch.
  virtual bool GetDebugSwitch() = 0;
  // The version number with build date and time.
  virtual std::string GetVersionText() = 0;
  // True when the program runs in the small-screen Embedded mode.
  virtual bool IsEmbeddedMode() = 0;
  // Starts the desktop's on-screen keyboard (Embedded mode).
  virtual void ShowOnScreenKeyboard() = 0;
  // Opens the help topic of a context-help id.
  virtual void ShowContextHelp(int helpId) = 0;
  // Opens the options dialog at a page (6: snapshot information); the
  // dialog's result, 1 for OK.
  virtual int ShowOptionsDialog(int page) = 0;
  // The folder that MATLAB exports add to the engine's path ("AddPath").
  virtual std::string GetMatlabFolder() = 0;
  // True in service mode: instrument connects check every bit of the
  // self-test word and the programmable-logic version.
  virtual bool GetServiceMode() = 0;
  // True when instrument connects remind of an expired factory calibration.
  virtual bool GetCalibrationReminder() = 0;
  // The serial number of the maker's USB instrument whose GPIB master port
  // carries the GPIB instruments; empty when they are reached through VISA.
  virtual std::string GetGPIBMasterDescriptor() = 0;
  // The views' current display rate (frames per second); 0 when nothing
  // measures it.
  virtual double GetDisplayRate() { return 0.0; }
  // The interactive-prompts flag: set when the program starts, cleared once
  // a command arrives through the local command socket. While it is set,
  // applications ask and report in message boxes; otherwise their reports go
  // to the log and their questions are skipped.
  virtual bool InteractivePrompts() { return true; }
  // The option that asks the user to connect a patch cord before a
  // reference measurement; off unless the shell offers it.
  virtual bool AskForPatchcord() { return false; }
};

IAppEnvironment& AppEnvironment();
// Installs the environment; null restores the quiet default. The caller
// keeps the object alive while it is installed.
void SetAppEnvironment(IAppEnvironment* environment);
using ScopedAppEnvironment = ScopedService<IAppEnvironment, AppEnvironment, SetAppEnvironment>;

class QuietAppEnvironment : public IAppEnvironment {
 public:
  std::string GetQuickSaveName() override { return {}; }
  std::string GetHistorySaveName() override { return {}; }
  bool GetDebugSwitch() override { return false; }
  std::string GetVersionText() override { return {}; }
  bool IsEmbeddedMode() override { return false; }
  void ShowOnScreenKeyboard() override {}
  void ShowContextHelp(int) override {}
  // No dialog to show: the user cancels.
  int ShowOptionsDialog(int) override { return 2; }
  // The program folder's "Matlab".
  std::string GetMatlabFolder() override;
  bool GetServiceMode() override { return false; }
  bool GetCalibrationReminder() override { return false; }
  std::string GetGPIBMasterDescriptor() override { return {}; }
};

// For tests: the answers are set by the test; keyboard starts, help requests
// and options pages are recorded. Safe to use from several threads.
class RecordingAppEnvironment : public QuietAppEnvironment {
 public:
  std::string GetQuickSaveName() override;
  std::string GetHistorySaveName() override;
  bool GetDebugSwitch() override;
  std::string GetVersionText() override;
  bool IsEmbeddedMode() override;
  void ShowOnScreenKeyboard() override;
  void ShowContextHelp(int helpId) override;
  int ShowOptionsDialog(int page) override;
  // The quiet default's folder until SetMatlabFolder.
  std::string GetMatlabFolder() override;
  bool GetServiceMode() override;
  bool GetCalibrationReminder() override;
  std::string GetGPIBMasterDescriptor() override;
  double GetDisplayRate() override;
  std::string GetOwnFilesFolder() override;
  // Set until SetInteractivePrompts(false).
  bool InteractivePrompts() override;

  void SetQuickSaveName(const std::string& name);
  void SetHistorySaveName(const std::string& name);
  void SetDebugSwitch(bool on);
  void SetVersionText(const std::string& text);
  void SetEmbeddedMode(bool on);
  // What the options dialog answers (1 OK by default); it also runs
  // `onOptions` before answering, so a test can play the user's edits.
  void SetOptionsDialogResult(int result);
  void SetOnOptionsDialog(std::function<void(int page)> onOptions);
  void SetMatlabFolder(const std::string& folder);
  void SetServiceMode(bool on);
  void SetCalibrationReminder(bool on);
  void SetGPIBMasterDescriptor(const std::string& descriptor);
  void SetDisplayRate(double framesPerSecond);
  void SetInteractivePrompts(bool on);
  void SetOwnFilesFolder(const std::string& folder);

  int OnScreenKeyboardCount() const;
  std::vector<int> HelpRequests() const;
  std::vector<int> OptionsPages() const;

 private:
  mutable std::mutex m_mutex;
  std::string m_quickSave;
  std::string m_history;
  bool m_debug = false;
  std::string m_version;
  bool m_embedded = false;
  int m_keyboards = 0;
  std::vector<int> m_help;
  std::vector<int> m_optionsPages;
  int m_optionsResult = 1;
  std::function<void(int)> m_onOptions;
  std::string m_matlabFolder;
  bool m_matlabFolderSet = false;
  bool m_serviceMode = false;
  bool m_calibrationReminder = false;
  std::string m_gpibMaster;
  double m_displayRate = 0.0;
  std::string m_ownFiles;
  bool m_interactivePrompts = true;
};

}  // namespace travo
