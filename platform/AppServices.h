// The services of the application object that lower layers call.
//
// Data, numerics, drivers and devices must not depend on the application
// object, yet they log, show status and progress, ask questions, read
// settings and broadcast device events. They do it through IAppServices; the
// application object implements it and installs itself at start-up. Without
// it the quiet default answers: nothing is shown or stored, settings give
// their defaults, counters count. This is the one interface for all callers;
// it grows as callers need more.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CObject;

namespace travo {

class IAppServices {
 public:
  virtual ~IAppServices() = default;

  // --- Application log: one line per call.
  virtual void LogWarning(const std::string& text, const std::string& sourceFile, int line) = 0;
  virtual void LogInfo(const std::string& text, const std::string& sourceFile, int line) = 0;
  virtual void LogInfoCustomer(const std::string& text, const std::string& sourceFile, int line) = 0;
  virtual void LogGeneric(const std::string& text) = 0;
  virtual void LogStatusMessage(const std::string& text) = 0;
  // A line under the caller's own category word (for example "PDF").
  virtual void LogCategory(const std::string& category, const std::string& text, const std::string& sourceFile,
                           int line) = 0;
  // An APPLICATION line.
  virtual void LogApplication(const std::string& text, const std::string& sourceFile, int line) = 0;
  // A SCRIPTING line (a step of a command-list script), written only while
  // that category is switched on; the text is complete, a line end at its
  // end is dropped by the log.
  virtual void LogScripting(const std::string& text) = 0;

  // --- Status bar, paint and keyboard.
  // Shows `text` in the status bar; an empty text clears it.
  virtual void SetStatusMessage(const std::string& text, int flag = 0, int progress = -1) = 0;
  // Percent 0 to 100.
  virtual void SetStatusProgress(double percent) = 0;
  // Lets windows repaint during a long operation.
  virtual void ProcessPaintMessages() = 0;
  // True when an Escape key press is waiting.
  virtual bool IsEscapePressed() = 0;
  virtual void PlayAppSound(int kind) = 0;

  // --- Results on show and the evaluation's message boxes.
  // True when the result of that id is in the list of displayed results.
  virtual bool IsPropertyDisplayed(int id) = 0;
  // True when any of the PDf result ids (8 to 11) is displayed.
  bool IsPDfResultDisplayed() {
    for (int id = 8; id <= 11; ++id)
      if (IsPropertyDisplayed(id)) return true;
    return false;
  }
  // The application switch that lets an evaluation show message boxes; when
  // it is off the evaluation only logs and returns its status.
  virtual bool GetEvaluationMessageBoxes() = 0;

  // --- Locale of the text exports.
  virtual char GetDecimalSeparator() = 0;
  // "," unless the decimal separator is a comma, then ";".
  virtual char GetListSeparator() = 0;

  // --- Message boxes and the counters that hold back periodic work.
  // A message box through the prompt host; while it is up the open
  // message-box count is raised by one.
  virtual int AppMessageBox(const std::string& text, unsigned flags) = 0;
  // The open message-box (modal prompt) count: raised by every modal box or
  // dialog while it is up; timers and remote commands wait while it is > 0.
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

  // --- The application's settings store: a missing key gives the default.
  // The empty section names the values that stand beside the sections at
  // the top of the settings list (the command-list scripts keep their
  // "Global/" variables there); GetSettingNames("") lists those values only.
  virtual std::string GetSettingString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) = 0;
  virtual int GetSettingInt(const std::string& section, const std::string& key, int defaultValue) = 0;
  virtual double GetSettingDouble(const std::string& section, const std::string& key, double defaultValue) = 0;
  virtual int WriteSettingString(const std::string& section, const std::string& key, const std::string& value) = 0;
  virtual int WriteSettingInt(const std::string& section, const std::string& key, int value) = 0;
  virtual int WriteSettingDouble(const std::string& section, const std::string& key, double value) = 0;
  // The names of the values stored in `section`; empty when it has none.
  virtual std::vector<std::string> GetSettingNames(const std::string& section) = 0;

  // --- The per-user profile (recent paths and the like).
  virtual std::string GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) = 0;
  virtual int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) = 0;
  virtual bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) = 0;
  virtual bool WriteProfileInt(const std::string& section, const std::string& key, int value) = 0;

  // --- Names and switches.
  // Path of the next quick-save / history file; empty when none.
  virtual std::string GetQuickSaveName() = 0;
  virtual std::string GetHistorySaveName() = 0;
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

  // --- Devices.
  // Makes the next periodic update refresh device-dependent menus and bars.
  virtual void SetDeviceStateChanged() = 0;
  // Hands an event to every device and measurement application. `source` is
  // a device or null; `argument` a pointer-sized value (for "new data" the
  // device that has it).
  virtual void BroadcastDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument) = 0;

  // --- Reports, documents and the gallery.
  // Writes a record as a report file (".htm", ".rtf"); the report
  // generator's status, 17 when there is none.
  virtual int ExportRecordToFile(const std::string& path, CObject& record) = 0;
  // Removes every gallery device; RebuildGallery makes one per open
  // measurement document again.
  virtual void RemoveGalleryDevices() = 0;
  virtual void RebuildGallery() = 0;
  // The gallery device that shows `document`, or null.
  virtual CObject* FindGalleryDevice(const CObject* document) = 0;
  // True when freshly read documents are offered to the PMD post-processing
  // bar.
  virtual bool GetPostProcessingFlag() = 0;
  // Offers a document to the post-processing bar; true when the bar took it.
  virtual bool OfferToPostProcessBar(CObject* document) = 0;
  // Shows or hides one of the three XML application bars (0, 1, 2).
  virtual void ShowApplicationXMLBar(int index, bool shown) = 0;
  // The folder of the last document save (ending in "/") and the path of
  // the last save.
  virtual std::string GetDocumentFolder() = 0;
  virtual void SetDocumentFolder(const std::string& folder) = 0;
  virtual std::string GetLastSavePath() = 0;
  virtual void SetLastSavePath(const std::string& path) = 0;
  // Puts a document path on the recent-file list.
  virtual void AddToRecentFileList(const std::string& path) = 0;
};

IAppServices& AppServices();
// Installs the services; null restores the quiet default. The caller keeps
// the object alive while it is installed.
void SetAppServices(IAppServices* services);

class ScopedAppServices {
 public:
  explicit ScopedAppServices(IAppServices& services) : m_previous(&AppServices()) { SetAppServices(&services); }
  ~ScopedAppServices() { SetAppServices(m_previous); }
  ScopedAppServices(const ScopedAppServices&) = delete;
  ScopedAppServices& operator=(const ScopedAppServices&) = delete;

 private:
  IAppServices* m_previous;
};

// Raises the open message-box count for the life of the object.
class ScopedMessageBoxCount {
 public:
  explicit ScopedMessageBoxCount(IAppServices& services = AppServices()) : m_services(services) {
    m_services.RaiseMessageBoxCount();
  }
  ~ScopedMessageBoxCount() { m_services.LowerMessageBoxCount(); }
  ScopedMessageBoxCount(const ScopedMessageBoxCount&) = delete;
  ScopedMessageBoxCount& operator=(const ScopedMessageBoxCount&) = delete;

 private:
  IAppServices& m_services;
};

// The services when no application object is installed: logs and status go
// nowhere, settings and profile give their defaults and keep nothing,
// separators are '.' and ',', message boxes go through the prompt host, and
// the counters count (never below zero).
class QuietAppServices : public IAppServices {
 public:
  void LogWarning(const std::string&, const std::string&, int) override {}
  void LogInfo(const std::string&, const std::string&, int) override {}
  void LogInfoCustomer(const std::string&, const std::string&, int) override {}
  void LogGeneric(const std::string&) override {}
  void LogStatusMessage(const std::string&) override {}
  void LogCategory(const std::string&, const std::string&, const std::string&, int) override {}
  void LogApplication(const std::string&, const std::string&, int) override {}
  void LogScripting(const std::string&) override {}

  void SetStatusMessage(const std::string&, int, int) override {}
  void SetStatusProgress(double) override {}
  void ProcessPaintMessages() override {}
  bool IsEscapePressed() override { return false; }
  void PlayAppSound(int) override {}
  bool IsPropertyDisplayed(int) override { return false; }
  // Boxes go to the prompt host, which answers without blocking.
  bool GetEvaluationMessageBoxes() override { return true; }

  char GetDecimalSeparator() override { return '.'; }
  char GetListSeparator() override { return GetDecimalSeparator() == ',' ? ';' : ','; }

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

  std::string GetSettingString(const std::string&, const std::string&, const std::string& defaultValue) override {
    return defaultValue;
  }
  int GetSettingInt(const std::string&, const std::string&, int defaultValue) override { return defaultValue; }
  double GetSettingDouble(const std::string&, const std::string&, double defaultValue) override { return defaultValue; }
  int WriteSettingString(const std::string&, const std::string&, const std::string&) override { return 1; }
  int WriteSettingInt(const std::string&, const std::string&, int) override { return 1; }
  int WriteSettingDouble(const std::string&, const std::string&, double) override { return 1; }
  std::vector<std::string> GetSettingNames(const std::string&) override { return {}; }

  std::string GetProfileString(const std::string&, const std::string&, const std::string& defaultValue) override {
    return defaultValue;
  }
  int GetProfileInt(const std::string&, const std::string&, int defaultValue) override { return defaultValue; }
  bool WriteProfileString(const std::string&, const std::string&, const std::string&) override { return true; }
  bool WriteProfileInt(const std::string&, const std::string&, int) override { return true; }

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

  void SetDeviceStateChanged() override {}
  void BroadcastDeviceEvent(CObject*, uint32_t, std::intptr_t) override {}

  int ExportRecordToFile(const std::string&, CObject&) override { return 17; }
  void RemoveGalleryDevices() override {}
  void RebuildGallery() override {}
  CObject* FindGalleryDevice(const CObject*) override { return nullptr; }
  bool GetPostProcessingFlag() override { return false; }
  bool OfferToPostProcessBar(CObject*) override { return false; }
  void ShowApplicationXMLBar(int, bool) override {}
  // Kept for the run.
  std::string GetDocumentFolder() override;
  void SetDocumentFolder(const std::string& folder) override;
  std::string GetLastSavePath() override;
  void SetLastSavePath(const std::string& path) override;
  void AddToRecentFileList(const std::string&) override {}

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
  std::mutex m_pathMutex;
  std::string m_documentFolder;
  std::string m_lastSavePath;
};

// For tests: records what the lower layers told the application and keeps
// settings and profile in memory. Safe to use from several threads.
class RecordingAppServices : public QuietAppServices {
 public:
  enum class LogKind { Warning, Info, InfoCustomer, Generic, StatusMessage, Category, Application, Scripting };
  struct LogLine {
    LogKind kind;
    std::string category;  // LogCategory only
    std::string text;
    std::string sourceFile;
    int line = 0;
  };
  struct StatusText {
    std::string text;
    int flag = 0;
  };
  struct DeviceEvent {
    CObject* source = nullptr;
    uint32_t mask = 0;
    std::intptr_t argument = 0;
  };
  struct MessageBoxCall {
    std::string text;
    unsigned flags = 0;
    int result = 0;
  };

  void LogWarning(const std::string& text, const std::string& sourceFile, int line) override;
  void LogInfo(const std::string& text, const std::string& sourceFile, int line) override;
  void LogInfoCustomer(const std::string& text, const std::string& sourceFile, int line) override;
  void LogGeneric(const std::string& text) override;
  void LogStatusMessage(const std::string& text) override;
  void LogCategory(const std::string& category, const std::string& text, const std::string& sourceFile,
                   int line) override;
  void LogApplication(const std::string& text, const std::string& sourceFile, int line) override;
  // Recorded whether or not the category would be switched on.
  void LogScripting(const std::string& text) override;

  void SetStatusMessage(const std::string& text, int flag, int progress) override;
  void SetStatusProgress(double percent) override;
  void ProcessPaintMessages() override;
  bool IsEscapePressed() override;
  void PlayAppSound(int kind) override;
  bool IsPropertyDisplayed(int id) override;
  bool GetEvaluationMessageBoxes() override;
  char GetDecimalSeparator() override;

  int AppMessageBox(const std::string& text, unsigned flags) override;

  // Settings: strings as written; numbers are kept as text, an integer read
  // of a fractional value truncates, and a value that is not a number reads
  // as the default.
  std::string GetSettingString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) override;
  int GetSettingInt(const std::string& section, const std::string& key, int defaultValue) override;
  double GetSettingDouble(const std::string& section, const std::string& key, double defaultValue) override;
  int WriteSettingString(const std::string& section, const std::string& key, const std::string& value) override;
  int WriteSettingInt(const std::string& section, const std::string& key, int value) override;
  int WriteSettingDouble(const std::string& section, const std::string& key, double value) override;
  // In the order of the names.
  std::vector<std::string> GetSettingNames(const std::string& section) override;

  std::string GetProfileString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) override;
  int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) override;
  bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) override;
  bool WriteProfileInt(const std::string& section, const std::string& key, int value) override;

  std::string GetQuickSaveName() override;
  std::string GetHistorySaveName() override;
  bool GetDebugSwitch() override;
  std::string GetVersionText() override;
  bool IsEmbeddedMode() override;
  void ShowOnScreenKeyboard() override;
  void ShowContextHelp(int helpId) override;
  int ShowOptionsDialog(int page) override;
  std::string GetMatlabFolder() override;

  void SetDeviceStateChanged() override;
  void BroadcastDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument) override;

  // Recorded in AppCalls: "ExportRecordToFile <path>", "RemoveGalleryDevices",
  // "RebuildGallery", "OfferToPostProcessBar", "ShowApplicationXMLBar <i> <0|1>",
  // "AddToRecentFileList <path>".
  int ExportRecordToFile(const std::string& path, CObject& record) override;
  void RemoveGalleryDevices() override;
  void RebuildGallery() override;
  // The device set with SetGalleryDevice; RebuildGallery makes those set
  // with SetRebuiltGalleryDevice findable.
  CObject* FindGalleryDevice(const CObject* document) override;
  bool GetPostProcessingFlag() override;
  bool OfferToPostProcessBar(CObject* document) override;
  void ShowApplicationXMLBar(int index, bool shown) override;
  void AddToRecentFileList(const std::string& path) override;

  // Answers.
  void SetExportRecordResult(int status);
  void SetGalleryDevice(const CObject* document, CObject* device);
  void SetRebuiltGalleryDevice(const CObject* document, CObject* device);
  // The post-processing flag and whether the bar takes a document.
  void SetPostProcessing(bool flag, bool barAccepts);
  void SetDecimalSeparator(char separator);
  void SetEscapePressed(bool pressed);
  // The ids of the displayed results (none by default).
  void SetDisplayedProperties(std::vector<int> ids);
  // Whether evaluations may show message boxes (true by default).
  void SetEvaluationMessageBoxes(bool allowed);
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

  // What was recorded.
  std::vector<LogLine> LogLines() const;
  std::vector<StatusText> StatusTexts() const;
  std::vector<double> StatusProgress() const;
  std::vector<int> Sounds() const;
  std::vector<DeviceEvent> DeviceEvents() const;
  std::vector<MessageBoxCall> MessageBoxes() const;
  int DeviceStateChangedCount() const;
  int PaintCount() const;
  int OnScreenKeyboardCount() const;
  std::vector<int> HelpRequests() const;
  std::vector<int> OptionsPages() const;
  std::vector<std::string> AppCalls() const;

 private:
  using Key = std::pair<std::string, std::string>;
  void AddLog(LogKind kind, const std::string& category, const std::string& text, const std::string& sourceFile,
              int line);

  mutable std::mutex m_mutex;
  std::vector<LogLine> m_log;
  std::vector<StatusText> m_status;
  std::vector<double> m_progress;
  std::vector<int> m_sounds;
  std::vector<DeviceEvent> m_events;
  std::vector<MessageBoxCall> m_boxes;
  int m_stateChanged = 0;
  int m_paints = 0;
  int m_keyboards = 0;
  std::vector<int> m_help;
  bool m_embedded = false;
  std::vector<int> m_optionsPages;
  int m_optionsResult = 1;
  std::function<void(int)> m_onOptions;
  std::string m_matlabFolder;
  bool m_matlabFolderSet = false;
  std::map<Key, std::string> m_settings;
  std::map<Key, std::string> m_profile;
  char m_decimal = '.';
  bool m_escape = false;
  std::vector<int> m_displayed;
  bool m_evaluationBoxes = true;
  std::string m_quickSave;
  std::string m_history;
  bool m_debug = false;
  std::string m_version;
  std::vector<std::string> m_appCalls;
  int m_exportRecordResult = 17;
  std::map<const CObject*, CObject*> m_gallery;
  std::map<const CObject*, CObject*> m_rebuiltGallery;
  bool m_postProcessing = false;
  bool m_barAccepts = false;
};

}  // namespace travo
