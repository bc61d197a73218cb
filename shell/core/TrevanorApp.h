// CTrevanorApp: the one application object, without its windows.
//
// It owns the settings store (two property lists and their files in the
// common data folder), the registry of devices and measurement applications
// with the periodic tick that drives them, the status line with its message
// history, and the shutdown. It implements the application services of
// platform/services/ (InstallServices puts them in place), so the lower
// layers reach it without knowing it.
//
// The code is spread over: TrevanorApp.cpp (construction, switches,
// single instance, activation, services), AppSettingsStore.cpp (settings),
// AppRegistry.cpp (registry, broadcast, tick, polarimeter steps),
// AppStatusHistory.cpp (status) and AppShutdown.cpp (exit and destructor).
//
// Windows are reached through travo::IAppFrame (SetFrame) and
// travo::GuiDispatcher(); without a frame everything else still works.
//
// Threads: the registry, the tick and the device calls belong to the GUI
// thread (the thread that constructed the object, unless SetGuiThread says
// otherwise). The services may be called from worker threads: the settings
// store, the registry list, the status history and the counters are locked,
// and status texts and device events that start on another thread are
// posted to the GUI thread. No lock is held while a device is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AppGalleryService.h"
#include "DocumentFolders.h"
#include "NamedLock.h"
#include "Paths.h"
#include "PropertyList.h"
#include "RemoteDispatcher.h"
#include "SessionNotices.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLocale.h"
#include "services/AppLog.h"
#include "services/AppProfile.h"
#include "services/AppResultDisplay.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

class CDeviceGallery;
class CDeviceGeneric;
class CDMM3850;
struct CRuntimeClass;

namespace travo {
class IAppFrame;
class IAppDesktop;
class IDocumentWindows;
class IGpibMasterLink;
class InstrumentScan;
class IScanBackend;
class UpdateCheck;

// The names "Choose Instrument" lists `devices` under: each driver's
// display name, and where two are alike, what tells those apart in
// brackets (the serial number, else the address, else the target name).
std::vector<std::string> OfferedDeviceNames(const std::vector<CDeviceGeneric*>& devices);
}  // namespace travo

class CLocalCommandServer;
class CRemoteServer;
class CTelnet;

class CTrevanorApp : public travo::IAppLog,
                     public travo::IAppStatus,
                     public travo::IAppSettings,
                     public travo::IAppProfile,
                     public travo::IAppDeviceEvents,
                     public travo::IAppDevices,
                     public travo::IAppEnvironment,
                     public travo::IAppLocale,
                     public travo::IAppResultDisplay,
                     public travo::QuietAppCounters,
                     public travo::QuietAppDocuments {
 public:
  // ---- Constants.
  static constexpr int kEvaluationCount = 16;
  static constexpr int kHistoryLimit = 256;
  static constexpr int kFirstBarId = 59424;
  // Settings files in the common data folder.
  static constexpr const char* kSettingsFile = "travo_settings.cfg";
  static constexpr const char* kPersistentFile = "travo_settings_persistent.cfg";
  static constexpr const char* kReportSettingsFile = "ReportSettings.cfg";
  // The key of the switch text in the persistent list.
  static constexpr const char* kSwitchesKey = "Switches";
  // The single-instance lock.
  static constexpr const char* kSingleInstanceName = "travo.exe";
  static constexpr const char* kAnotherInstanceText =
      "Another instance of the Trevanor is running.\r\nThere can be only one instance running. Click OK to quit "
      "the program.";
  // Scripts in the program folder that run after the program has ended.
  static constexpr const char* kReinstallScript = "TravoReinstall.sh";
  static constexpr const char* kRestartScript = "TravoRestart.sh";
  // More stored instruments than this are taken for a damaged file.
  static constexpr int kMaxStoredInstruments = 4096;

  // Points in ExitInstance and the destructor where parts that live
  // elsewhere (the command window, the servers, the wheel keyboard, the
  // warning pop-ups) attach their own shutdown.
  enum class ShutdownHook {
    ExitWheelKeyboard,       // ExitInstance, first
    ExitDeviceNotification,  // ExitInstance, after the wheel keyboard
    ExitCommandWindow,       // ExitInstance, before the devices are deactivated
    ExitWarningPopups,       // ExitInstance, after the settings are saved
    DestroyCommandWindow,    // destructor, after the devices are destroyed
    DestroyWheelKeyboard,
    DestroyTcpServer,  // close the listening socket, wait for the listener
    DestroyTelnet,
  };

  CTrevanorApp();
  ~CTrevanorApp() override;
  CTrevanorApp(const CTrevanorApp&) = delete;
  CTrevanorApp& operator=(const CTrevanorApp&) = delete;

  // ---- Wiring.
  // Installs every application service this object implements (the earlier
  // ones are restored by UninstallServices and by the destructor).
  void InstallServices();
  void UninstallServices();
  // The main window; null without one. The caller keeps it alive while set.
  void SetFrame(travo::IAppFrame* frame);
  travo::IAppFrame* GetFrame() const;

  // ---- Remote control.
  // The local command socket, which stands where the hidden command window
  // stood: until it is created, ExecuteRemoteCommand(Bin) answer 17. 0, or
  // 17 when the socket could not be set up (another instance holds it); the
  // in-process path works either way once this was called.
  int CreateCommandWindow();
  // The TCP command server on m_nRemotePort (0: a free port); 0, or 17 when
  // it cannot listen (logged).
  int StartRemoteServer();
  // The telnet server with the stored port and credentials; 0, or 17.
  int StartTelnet();
  CRemoteDispatcher& RemoteDispatcher() { return *m_pDispatcher; }
  // The open message-box count, which also tells the remote dispatcher of
  // each box the GUI thread shows: a question asked inside a device's code
  // holds the queued remote commands (CRemoteDispatcher::NoteBoxShown).
  void RaiseMessageBoxCount() override;
  void LowerMessageBoxCount() override;
  CRemoteServer* RemoteServer() { return m_pRemoteServer.get(); }
  CTelnet* Telnet() { return m_pTelnet.get(); }
  uint16_t m_nRemotePort = 20248;
  // The gallery service this object installs (the window library sets its
  // document hooks).
  travo::AppGalleryService& GalleryService() { return m_GalleryService; }
  // The thread that runs the registry, the tick and the windows.
  void SetGuiThread(std::thread::id id);
  bool IsGuiThread() const;
  // Program-wide objects owned elsewhere (null allowed).
  void SetMultimeter(CDMM3850* multimeter);
  CDMM3850* GetMultimeter() const { return m_pMultimeter; }
  void SetGlobalRemote(CObject* device);
  void SetReportSettings(CPropertyList* list);
  CPropertyList* GetReportSettings() const;
  // Sounds, locale, Escape key and message pumps (AppDesktop.h); null: none.
  // The caller keeps it alive while set.
  void SetDesktop(travo::IAppDesktop* desktop);
  travo::IAppDesktop* GetDesktop() const;
  // The GPIB master link that SetUsbGpibInterface drives (by default the
  // program's, travo::VelkGpibMasterLink()).
  void SetGpibMasterLink(travo::IGpibMasterLink* link);
  void AddShutdownHook(ShutdownHook point, std::function<void()> hook);

  // ---- Start-up pieces, in the order the start-up calls them.
  // Takes the single-instance lock "travo.exe" (100 ms). False when another
  // instance holds it: the message box has then been shown.
  bool AcquireSingleInstance();
  bool HoldsSingleInstance() const;
  // Stores `text` and sets the switch flags; a screen at most 640 pixels
  // wide adds "Embedded" unless "Noembedded" is given. Returns 1.
  int ParseSwitches(const std::string& text, int screenWidth);
  // `arguments` is the command line with the program first; "-minimize" or
  // "/minimize" (any case) after it sets m_bMinimizeArgument. Returns it.
  bool HasMinimizeArgument(const std::vector<std::string>& arguments);
  // The common data folder is created (an existing one is no error).
  bool CreateCommonDataFolder();
  // What the session tells of its own files: the settings files read and
  // kept, the start's notices (one box), the folders that cannot be
  // written (TellFolderProblems with the profile's folder), the exit's
  // losses (SessionNotices.h).
  travo::SessionNotices& Notices() { return m_Notices; }
  // Notices().TellFolderProblems with the profile's folder.
  std::vector<std::string> TellFolderProblems(std::vector<std::string> problems);
  // Creates the stored instruments, activates those marked for it (unless
  // the last activation never finished, or `stopped` says the program is
  // being stopped: the rest are then created without being activated),
  // connects the multimeter.
  void ActivateDevices(const std::function<bool()>& stopped = {});
  // Whole days (elapsed seconds / 86400, truncated) since `last` exceed 1.
  static bool UpdateCheckDue(std::time_t last, std::time_t now);
  // "AutoCheckForUpdates" is on and UpdateCheckDue(m_timeLastUpdateChecked).
  bool IsUpdateCheckDue(std::time_t now) const;
  void NoteUpdateChecked(std::time_t now);
  // The configuration wizard opens on the first start: not in viewer mode,
  // DontAskAgain/"FirstStartScanFlag" still 0, no minimise request. When
  // due, the flag is written as 1 and true is returned.
  bool TakeFirstStart();
  void SetInitialised() { m_bInitialised = 1; }
  bool IsInitialised() const { return m_bInitialised != 0; }

  // ---- Evaluation catalogue (16 rows) and display list.
  const std::vector<std::string>& GetEvaluationNames() const { return m_EvaluationNames; }
  const std::vector<std::string>& GetEvaluationDescriptions() const { return m_EvaluationDescriptions; }
  const std::vector<std::string>& GetEvaluationIcons() const { return m_EvaluationIcons; }
  const std::vector<std::string>& GetDefaultEvaluations() const { return m_DefaultEvaluations; }
  std::vector<int> GetDisplayPropertiesList() const;
  // The display list of a new application object: 0, 1, 2, 5, 6, 7.
  static std::vector<int> DefaultDisplayPropertiesList() { return {0, 1, 2, 5, 6, 7}; }
  // Also forgets the names "Display Properties" ticked: the two never
  // disagree.
  void SetDisplayPropertiesList(const std::vector<int>& ids);
  // The names the views' summaries show, in order (Options/
  // "DisplayPropertyNames", tab-separated): the ticked rows of "Display
  // Properties", a record's own property names among them; without them the
  // catalogue names of the display list.
  std::vector<std::string> GetDisplayedNames() const;
  // Sets them and the display list to the catalogue rows among them.
  void SetDisplayedNames(const std::vector<std::string>& names);

  // ---- Settings store.
  std::string GetCommonDataFolder() override;
  std::string GetSettingString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) override;
  int GetSettingInt(const std::string& section, const std::string& key, int defaultValue) override;
  // A stored text that is not a number gives the default.
  double GetSettingDouble(const std::string& section, const std::string& key, double defaultValue) override;
  int WriteSettingString(const std::string& section, const std::string& key, const std::string& value) override;
  int WriteSettingInt(const std::string& section, const std::string& key, int value) override;
  // Stored as "%lg" text (six significant digits).
  int WriteSettingDouble(const std::string& section, const std::string& key, double value) override;
  // Non-zero when the key existed; otherwise `out` is the default.
  int GetSettingArray(const std::string& section, const std::string& key, std::vector<int>& out,
                      const std::vector<int>& defaultValue);
  int WriteSettingArray(const std::string& section, const std::string& key, const std::vector<int>& values);
  std::vector<std::string> GetSettingNames(const std::string& section) override;
  // With `create`: the section's list, made (replacing a plain element of
  // that name) when needed. Without: the list or null. The pointer is for
  // the GUI thread; it stays valid until the section is deleted.
  CPropertyList* GetSettingSection(const std::string& section, bool create);
  void DeleteSettingSection(const std::string& section) override;
  // Reads the settings files (damaged ones as far as they go) and the
  // notes of the session before; what there is to tell of them waits in
  // Notices() for the start's one box.
  void LoadSettings();
  // Writes everything: the settings file, the persistent file and the report
  // settings, each also when one before it failed. 0, or 79 when a file
  // could not be written (that file keeps its old content); each loss is
  // logged and told (travo::TellLostWrite), or, with `lost`, given there for
  // the caller to say (the status line alone says it here).
  // `written`, when given, is called the moment the last settings file is
  // on disk (true when every file was written), before the save says its
  // losses: a stop's report switches there, not once the save has returned.
  int SaveAllSettings(std::vector<std::string>* lost = nullptr, const std::function<void(bool)>& written = {});
  void SaveSettings() override { SaveAllSettings(); }
  int LoadReportSettings();
  int SaveReportSettings();
  // The lists themselves, for the GUI thread (options pages).
  CPropertyList& GetSettingsList() { return m_Settings; }
  CPropertyList& GetPersistentList() { return m_PersistentSettings; }

  // ---- Registry (GUI thread).
  int GetDeviceCount() override;
  CObject* GetDevice(int index) override;
  CDeviceGeneric* GetDeviceAt(int index);
  // Appends a CDeviceGeneric (anything else is refused and logged), creates
  // its bars and marks the state changed.
  void AddDevice(CObject* device) override;
  // Removes entry `index` and destroys the device (after the pass when a
  // tick or a broadcast is running).
  CTrevanorApp& RemoveDevice(int index);
  // Deactivate, delete the settings, remove; 0, or -1 when not registered.
  int RemoveDevice(CObject* device) override { return DeleteDevice(device); }
  int DeleteDevice(CObject* device);
  // Without a class: the index, -1 when absent. With one: the number of
  // entries of that class before it, -1 when it is not among them.
  int GetDeviceIndex(const CObject* device, const CRuntimeClass* runtimeClass) override;
  // Class filters name the class exactly; an unregistered class matches
  // nothing. `id`, when given, must equal the identity text.
  int GetDeviceCountOfClass(std::string_view className, const char* id = nullptr);
  CDeviceGeneric* GetDeviceOfClass(std::string_view className, int index, const char* id = nullptr);
  // Removes the n-th entry of the class; without one, returns the entry
  // count and removes nothing.
  int RemoveDeviceOfClass(std::string_view className, int n);
  int RemoveAllDevicesOfClass(std::string_view className);
  int RemoveAllInstruments();
  // Takes an entry out of the registry without destroying it (the caller
  // keeps it and gives it back or deletes it); its index, -1 when it is not
  // registered.
  int DetachDevice(CDeviceGeneric* device);
  // Puts a detached entry back at `index` (at the end when beyond it).
  void ReattachDevice(CDeviceGeneric* device, int index);
  void SetDeviceStateChanged() override;
  bool GetDeviceStateChanged() const { return m_bDeviceStateChanged.load(); }
  void ClearDeviceStateChanged() { m_bDeviceStateChanged = false; }
  CDeviceGeneric* GetActiveTLS();
  int GetPolarimeterCount();
  CDeviceGeneric* GetPolarimeter(int i);
  int GetPolControllerCount();
  CDeviceGeneric* GetPolController(int i);
  int GetTLSCount();
  CDeviceGeneric* GetTLS(int i);
  int GetApplicationCount();
  CDeviceGeneric* GetApplication(int i);
  int GetGalleryCount();
  CDeviceGeneric* GetGallery(int i);

  // ---- Device choice (AppDeviceChoice.cpp).
  // Picks an instrument of `runtimeClass` (and of `identity` when not empty)
  // for a measurement application. Locked entries are never offered; an
  // inactive one only when its connection check succeeds; an active one is
  // deactivated, so the application can take it over. Of several, the one
  // `rememberedName` names (FindDeviceByTarget) is taken; else the first
  // with m_bAutoSelectDevice; else the user picks in "Choose Instrument"
  // and its target name is remembered. 0 with `device` set; otherwise
  // `device` is null and the kind's code (travo::DeviceChoiceCode) is
  // returned, or the code a failed connection check gave when it is neither
  // 70 nor 63. Cancel gives the kind's code.
  int ChooseDevice(CObject*& device, const CRuntimeClass* runtimeClass, const std::string& identity,
                   std::string& rememberedName) override;
  // Empties `devices`, then adds every entry of `runtimeClass` (all entries
  // when null) in registry order.
  void GetDevicesOfClass(std::vector<CDeviceGeneric*>& devices, const CRuntimeClass* runtimeClass);
  // The gallery device showing `document`, or null.
  CDeviceGallery* FindGalleryOfDocument(const CObject* document);
  CObject* FindGalleryDevice(const CObject* document) override;

  // ---- Application commands that decide something (AppCommands.cpp); the
  // window library wires them to its command table.
  // The selected device: the current device while it is registered.
  CDeviceGeneric* GetSelectedDevice();
  // Command 32815: activates the selected device (every device deactivated
  // first when it asks for exclusive use, after MayEndRunsFor agreed:
  // otherwise nothing changes); a failure shows "Instrument not
  // opened." with its code. On success, or when it was active already, its
  // bars are shown; after an activation the frame is posted 32870.
  // The device's ActivateAuto activates it: the PER analyzer's brings up
  // its PER application. A double click on its item runs this too.
  void OnActivate() override;
  // Before an activation deactivates every other entry: with a measurement
  // going on in another (CDeviceGeneric::HasRunGoing) the user is asked
  // first, naming each; false when the answer is not Yes. True at once when
  // none goes on.
  bool MayEndRunsFor(CDeviceGeneric& activating);
  // The update handler of Activate (32815) and Deactivate (32814): with a
  // frame and a selected device, whether the device's own menu update
  // leaves that entry enabled.
  bool IsActivationCommandEnabled(unsigned commandId);
  // Commands 32860 "Delete Application", 32858 "Rename Application" (only a
  // measurement application) and 32862 "Device Server Properties" (then
  // the settings are saved); nothing without a selected device.
  void OnDeleteApplication();
  void OnRenameApplication();
  void OnDeviceServerProperties();
  // The status-message history as "[%03d] %s\r\n" lines, from 0.
  std::string FormatMessageHistory() const;
  // Command 32884 "Remove All": after Yes to "Do you really want to delete
  // all history files ?", deletes every file of the history folder ("*.*";
  // the folders in it stay) and marks the device state changed. The
  // number of files deleted; -1 when the user did not answer Yes.
  int OnRemoveAllHistoryFiles();
  // Commands 32878 and 32879: the next File Open starts in the history
  // (document) folder; the frame is posted 57601.
  void OnOpenFromFolder(bool history);
  // Command 312: inverts the setting "GenerateDebugFiles" (0 or 1).
  void ToggleGenerateDebugFiles();
  bool GetGenerateDebugFiles();

  // Bars, views, devices, frame; from another thread it is posted to the GUI
  // thread.
  void BroadcastDeviceEvent(CObject* source, uint32_t event, std::intptr_t argument) override;
  // The main frame's timer: runs OnPeriodicUpdate unless the tick lock is
  // raised, raising it for the tick's duration.
  void OnTimerTick();
  void OnPeriodicUpdate(unsigned timerId);
  void RaiseTickLock() { ++m_nTickLock; }
  void LowerTickLock() { --m_nTickLock; }
  int GetTickLock() const { return m_nTickLock.load(); }
  void PolarimeterContinuousStep(CDeviceGeneric* polarimeter, CDeviceGeneric* target);
  void PolarimeterSamplingStep(CDeviceGeneric* polarimeter, CDeviceGeneric* target);
  // Mode 1 the continuous step, 2 the sampling step; `target` (the polarimeter
  // itself when null) gets the data.
  void RunPolarimeterStep(CObject* polarimeter, CObject* target, int mode) override;
  double GetAcquisitionRate() const { return m_dAcquisitionRate; }
  unsigned GetTimerInterval() const { return m_nTimerInterval; }

  // ---- Status line and history.
  // `flag` is the prominent flag; `code` is not used.
  void SetStatusMessage(const std::string& text, int flag = 0, int code = -1) override;
  void SetStatusMessageFromError(int code, int prominent);
  // Only with a frame.
  void SetStatusProgress(double percent) override;
  void ProcessPaintMessages() override;
  // Through the desktop (SetDesktop); without one: false, nothing.
  bool IsEscapePressed() override;
  // Repaints, then the desktop's pump that only lets Escape through (GUI
  // thread only).
  void ProcessEscapeMessages() override;
  // Embedded mode beeps (1 and 5: 1000 Hz 100 ms, 2: 600 Hz 200 ms, 3 and 4:
  // 600 Hz 130 ms); otherwise, with "PlaySounds" on, wave 250 (1, 5) or 249
  // (2, 3, 4). Other kinds play nothing.
  void PlayAppSound(int kind) override;
  // Every pending event of the GUI thread, so that the windows stay alive
  // inside a long loop; timer ticks and remote commands may run inside.
  void ProcessMessages() override;
  // Runs the queued remote commands now, even inside a long operation.
  void ProcessRemoteCommandMessages();
  std::string GetLastStatus() const;
  std::vector<std::string> GetMessageHistory() const;
  double GetStatusProgress() const;

  // ---- Instrument scan and update check (InstrumentScan.h, UpdateCheck.h;
  // AppScanAndUpdate.cpp), made on first use over the program's buses,
  // factory and registry and the update server of the settings.
  travo::InstrumentScan& Scanner();
  travo::UpdateCheck& Updates();

  // ---- Documents and the gallery (AppDocumentList.cpp).
  // The window library's document windows; null: none. The caller keeps
  // them alive while set.
  void SetDocumentWindows(travo::IDocumentWindows* windows);
  travo::IDocumentWindows* GetDocumentWindows() const { return m_pDocumentWindows; }
  // IAppDocuments: every gallery device leaves the registry; the rebuild
  // then makes one per open stored document, in template and document
  // order (the gallery device that shows a document: FindGalleryDevice).
  void RemoveGalleryDevices() override;
  void RebuildGallery() override;
  // IAppDocuments: the device that shows the record (as its measurement,
  // its present record or a plot's record) writes its HTML/RTF report;
  // 17 when no device shows it.
  int ExportRecordToFile(const std::string& path, CObject& record) override;
  // Profile section "Gallery": "nGallery" and "Gallery%d" from the gallery
  // devices.
  void SaveGalleryList();
  // Command 32843: reopens the listed files ("nGallery" is written 0 before
  // the first is opened), then writes the list again; 0.
  int RestoreGallery();
  // Command 32848: every polarimeter's current trace reset, its gain set to
  // 0 and event 2 with the polarimeter; the number of polarimeters.
  int ClearPolarimeterMeasurements();
  // The folder File Open starts in (ends in "/"; empty: the desktop's
  // choice); set by File Open and by the gallery's "Open" entries.
  std::string m_strLastOpenFolder;

  // ---- Shutdown.
  // Deactivates every entry, marks the state changed, broadcasts event 0.
  int DeactivateAllDevices();
  // Ends every run going on as its own Stop does (CDeviceGeneric::StopRun),
  // so that the program closes with its instruments idle and each run's
  // result in place; 0.
  int StopAllRuns();
  // The devices holding a result that was not saved yet, in list order.
  std::vector<CDeviceGeneric*> DevicesWithUnsavedResults();
  // The exit sequence; the single-instance lock is released last. 0, or
  // kSettingsLostStatus when settings could not be saved (the program's
  // exit status: whoever started it learns that the session's settings are
  // gone).
  static constexpr int kSettingsLostStatus = 3;
  int ExitInstance();
  // At a stop signal, before anything that may outlast the stop's time
  // limit: the settings saved as the exit saves them (a loss told and noted
  // for the next start as the exit's). The exit saves them again. False
  // when they could not be saved.
  bool SaveSettingsAtStop(const std::function<void(bool)>& written = {});
  // Set by the update download: run the reinstall script after exit.
  void SetInstallOnExit(const std::string& folder, const std::string& installerFile);
  void SetRestartRequested(bool requested) { m_bRestartRequested = requested ? 1 : 0; }

  // ---- Services.
  // IAppLog: forwarded to g_GlobalProtocol.
  void LogWarning(const std::string& text, const std::string& sourceFile, int line) override;
  void LogInfo(const std::string& text, const std::string& sourceFile, int line) override;
  void LogInfoCustomer(const std::string& text, const std::string& sourceFile, int line) override;
  void LogGeneric(const std::string& text) override;
  void LogStatusMessage(const std::string& text) override;
  void LogCategory(const std::string& category, const std::string& text, const std::string& sourceFile,
                   int line) override;
  void LogApplication(const std::string& text, const std::string& sourceFile, int line) override;
  void LogScripting(const std::string& text) override;
  void LogSourceCodeMark(const std::string& sourceFile, int line) override;
  void TrimLogFile() override;
  // IAppProfile: the registry profile (platform/Profile.h).
  std::string GetProfileString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) override;
  int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) override;
  bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) override;
  bool WriteProfileInt(const std::string& section, const std::string& key, int value) override;
  bool WriteProfileStringLater(const std::string& section, const std::string& key, const std::string& value) override;
  // IAppDevices, the parts that live elsewhere answer as the quiet default.
  CObject* FindDeviceByTarget(const std::string& name, const CRuntimeClass* runtimeClass) override;
  CObject* GetGlobalRemoteDevice() override;
  CObject* GetCurrentDevice() override;
  void SetCurrentDevice(CObject* device) override;
  // Deactivates the current device (a listed one) and marks the device
  // state changed.
  void OnDeactivate() override;
  // Command 32859 "Add Application": the catalogue's chooser
  // (ChooseApplication, applications/Catalogue.h).
  void OnAddApplication() override;
  int ExecuteRemoteCommand(const std::string& target, const std::string& command, std::string& reply) override;
  int ExecuteRemoteCommandBin(const std::string& target, const std::string& command, const std::string& data,
                              std::string& reply) override;
  std::string MakeNumberedFileName(const std::string& body, const std::string& extension, bool folder) override;
  // Through the document windows (SetDocumentWindows); null without them.
  CObject* OpenDocumentFile(const std::string& path) override;
  // travo::MergeSeriesFiles (SeriesTools.cpp).
  CObject* OpenSeriesDocument(const std::vector<std::string>& paths) override;
  void SetDocumentTitle(CObject*, const std::string&, const std::string&) override {}
  bool HasMainFrame() override { return GetFrame() != nullptr; }
  unsigned NextBarId() override { return m_nNextBarID++; }
  // IAppEnvironment.
  std::string GetQuickSaveName() override { return m_Folders.GetQuickSaveName(); }
  std::string GetHistorySaveName() override { return m_Folders.GetHistorySaveName(); }
  std::string GetOwnFilesFolder() override {
    const std::string& folder = m_Folders.DocPath();
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
  }
  bool GetDebugSwitch() override { return m_bDebug != 0; }
  std::string GetVersionText() override;
  bool IsEmbeddedMode() override { return m_bEmbedded != 0; }
  // Starts the desktop's on-screen keyboard (kOnScreenKeyboardProgram)
  // through travo::ProcessLauncher(); a failure is logged only.
  void ShowOnScreenKeyboard() override;
  static constexpr const char* kOnScreenKeyboardProgram = "onboard";
  // No window has a help page of its own: the user guide, which covers
  // every application and instrument, opens instead, or a message says why
  // it cannot.
  void ShowContextHelp(int) override;
  // The options dialog of the window library (SetOptionsDialog); without
  // one the user cancels (2).
  int ShowOptionsDialog(int page) override;
  // `dialog(page)` runs the options dialog and returns its result; empty:
  // none. GUI thread only.
  void SetOptionsDialog(std::function<int(int page)> dialog) { m_optionsDialog = std::move(dialog); }
  // Command 32851 "Options": the dialog on the page last shown, then device
  // event 4096 (options changed) to everyone; the dialog's result.
  int OnOptions();
  std::string GetMatlabFolder() override { return m_strMatlabFolder; }
  bool GetServiceMode() override { return false; }
  bool GetCalibrationReminder() override { return false; }
  std::string GetGPIBMasterDescriptor() override;
  // Set at construction; cleared by the first command of the local command
  // socket (the dispatcher's local-command hook).
  bool InteractivePrompts() override { return m_bInteractivePrompts != 0; }
  // IAppLocale: the desktop's locale; without a desktop the C library's user
  // locale (LC_NUMERIC).
  char GetDecimalSeparator() override;
  char GetListSeparator() override { return GetDecimalSeparator() == ',' ? ';' : ','; }
  // IAppResultDisplay: the display list.
  bool IsPropertyDisplayed(int id) override;
  // One of the PMD results 8, 9, 10, 11 is in the display list.
  bool IsAnyPmdResultDisplayed();
  // Stores the serial number (Options/"USBGPIBInterfaceSN"). A number: opens
  // the GPIB master link for it; failure shows "Could not open remote GPIB
  // interface." and returns 63; success closes it again and deactivates all
  // devices. Empty: an open link is closed after all devices are
  // deactivated. Then the state is marked changed; 0.
  int SetUsbGpibInterface(const std::string& serialNumber);
  bool GetEvaluationMessageBoxes() override { return true; }
  // IAppDocuments: the application bars through the frame.
  int ShowApplicationXMLBar(int index, bool shown) override;
  // IAppDocuments: the setting "ModeShowPostProcessAutomatically".
  bool GetPostProcessingFlag() override;
  void SetPostProcessingFlag(bool flag) override;
  // IAppDocuments: the document goes to application bar 0 through the frame;
  // false off the GUI thread (the bar follows the active view anyway).
  bool OfferToPostProcessBar(CObject* document) override;
  // IAppDocuments: the device of the active plot view.
  CObject* GetActiveViewDevice() override;
  // Whether application bar 0, 1 or 2 exists and is shown (GUI thread).
  bool IsApplicationXMLBarVisible(int index);

  // ---- Members read by the start-up and the windows (construction
  // defaults; LoadSettings and ParseSwitches overwrite them).
  std::string m_strSwitches;
  int m_bDebug = 0;
  int m_bEmbedded = 0;
  int m_bInteractivePrompts = 1;
  int m_bRemote = 1;
  int m_bTelnet = 0;
  int m_bKeyboard = 0;
  int m_bMinimizeArgument = 0;
  int m_bModeViewer = 0;
  int m_bModeRemoteActivated = 0;
  int m_bShowSplash = 1;
  int m_bPreventStandby = 1;
  int m_bMinimizeOnStartup = 0;
  int m_bAutoCheckForUpdates = 1;
  std::time_t m_timeLastUpdateChecked = 0;  // 1971-01-01 00:00:00 local
  std::string m_strUsbGpibSerial;
  std::atomic<unsigned> m_nNextBarID{kFirstBarId};
  std::string m_strMatlabFolder;
  int m_bEmulationMode = 0;
  int m_bShowHelp = 0;
  int m_bPlaySounds = 1;
  int m_bUseRavineSweep = 1;
  // Atomic: document loaders off the GUI thread read it while the
  // post-processing bar's check box writes it.
  std::atomic<int> m_bModeShowPostProcessAutomatically{1};
  // Set by the options pages only (not stored): the kiosk splash rule of the
  // main frame's timer.
  int m_bKioskMode = 0;
  // Set by the options pages only (not stored): the device choice takes the
  // first available device without asking.
  int m_bAutoSelectDevice = 0;
  // Set while an instrument service dialog (firmware update, tool set-up)
  // runs: device arrivals then start no scan.
  std::atomic<int> m_bServiceDialogOpen{0};
  double m_dRefWavelength = 1550.0;
  int m_nMarkerMode = 0;
  double m_dMarkerSnapMin = 1460.0;
  double m_dMarkerSnapMax = 1650.0;
  std::string m_strMatlabExportSOP = "OnExportSOP;";
  std::string m_strMatlabExportPMD = "OnExportPMD;";
  // The document and history folders ("DocPath", "HistoryPath",
  // "HistorySpace" in the registry profile) and the names made in them.
  travo::DocumentFolders m_Folders;
  // The install-on-exit request and the restart request.
  std::string m_strInstallFolder;
  std::string m_strInstallerFile;
  int m_bRestartRequested = 0;

 private:
  // Settings (m_settingsMutex held).
  CPropertyList* SectionLocked(const std::string& section, bool create);
  void WriteOptionsLocked();
  std::string SettingsPath(const char* name);
  travo::SessionNotices m_Notices{[this] { return GetCommonDataFolder(); }, [] { return travo::UserStateFolder(); }};

  // Registry.
  std::vector<CDeviceGeneric*> Snapshot();
  bool IsRegistered(const CDeviceGeneric* device);
  bool IsPendingDestruction(const CDeviceGeneric* device);
  void BeginPass();
  void EndPass();
  void Destroy(CDeviceGeneric* device);
  std::vector<CDeviceGeneric*> EntriesOfClass(std::string_view className, const char* id);
  void BroadcastNow(CObject* source, uint32_t event, std::intptr_t argument);
  void PostToBar(int index, uint32_t event, std::intptr_t argument);
  void PostToFrame(uint32_t event, std::intptr_t argument);
  void RunShutdownHooks(ShutdownHook point);
  void LaunchAfterExit();

  // Runs `work` on the GUI thread: at once on it, else posted (and dropped
  // when this object is gone by then).
  void OnGuiThread(std::function<void()> work);

  // ---- Evaluation catalogue.
  std::vector<std::string> m_EvaluationNames;
  std::vector<std::string> m_EvaluationDescriptions;
  std::vector<std::string> m_EvaluationIcons;
  std::vector<std::string> m_DefaultEvaluations;
  std::vector<int> m_DisplayPropertiesList;
  std::optional<std::vector<std::string>> m_DisplayedNames;

  // ---- Settings store.
  mutable std::recursive_mutex m_settingsMutex;
  CPropertyList m_Settings;
  CPropertyList m_PersistentSettings;
  CPropertyList* m_pReportSettings = nullptr;

  // ---- Registry and tick.
  mutable std::recursive_mutex m_registryMutex;
  std::vector<CDeviceGeneric*> m_Devices;
  // Devices removed during a pass, destroyed when the outermost pass ends.
  std::vector<CDeviceGeneric*> m_PendingDestruction;
  int m_nPassDepth = 0;
  std::atomic<bool> m_bDeviceStateChanged{true};
  unsigned m_nTimerInterval = 10;
  unsigned m_nPolarimeterStepInterval = 500;
  std::atomic<int> m_nTickLock{0};
  double m_dAcquisitionRate = 0.0;
  uint32_t m_tickStateBroadcast = 0;
  uint32_t m_tickContinuousEvent = 0;
  uint32_t m_tickSamplingEvent = 0;
  uint32_t m_tickLastReading = 0;
  CObject* m_pCurrentDevice = nullptr;

  // ---- Status.
  mutable std::mutex m_statusMutex;
  std::string m_strLastStatus;
  std::vector<std::string> m_MessageHistory;
  void RecordHistory(const std::string& text);  // under m_statusMutex
  double m_dStatusProgress = 0.0;
  // A progress call waits on the GUI thread (under m_statusMutex).
  bool m_bProgressPosted = false;
  // Whether a device's run went on at the last tick (GUI thread only).
  bool m_bRunsGoing = false;

  // ---- Wiring.
  std::atomic<travo::IAppFrame*> m_pFrame{nullptr};
  std::atomic<std::thread::id> m_guiThread;
  CDMM3850* m_pMultimeter = nullptr;
  std::atomic<travo::IAppDesktop*> m_pDesktop{nullptr};
  travo::IGpibMasterLink* m_pGpibLink = nullptr;
  CObject* m_pGlobalRemote = nullptr;
  std::vector<std::pair<ShutdownHook, std::function<void()>>> m_ShutdownHooks;
  std::function<int(int)> m_optionsDialog;
  travo::IDocumentWindows* m_pDocumentWindows = nullptr;
  bool m_bRebuildingGallery = false;
  travo::AppGalleryService m_GalleryService{*this};
  // The remote-command path; the servers are declared after the dispatcher,
  // which must outlive them.
  std::unique_ptr<CRemoteDispatcher> m_pDispatcher;
  std::unique_ptr<CLocalCommandServer> m_pCommandWindow;
  std::unique_ptr<CRemoteServer> m_pRemoteServer;
  std::unique_ptr<CTelnet> m_pTelnet;
  // The services this object installs and the ones they replaced.
  struct InstalledServices {
    explicit InstalledServices(CTrevanorApp& app)
        : log(app),
          status(app),
          settings(app),
          profile(app),
          events(app),
          devices(app),
          environment(app),
          locale(app),
          display(app),
          counters(app),
          documents(app),
          gallery(app.m_GalleryService) {}
    travo::ScopedAppLog log;
    travo::ScopedAppStatus status;
    travo::ScopedAppSettings settings;
    travo::ScopedAppProfile profile;
    travo::ScopedAppDeviceEvents events;
    travo::ScopedAppDevices devices;
    travo::ScopedAppEnvironment environment;
    travo::ScopedAppLocale locale;
    travo::ScopedAppResultDisplay display;
    travo::ScopedAppCounters counters;
    travo::ScopedAppDocuments documents;
    travo::ScopedAppGallery gallery;
  };
  std::unique_ptr<InstalledServices> m_pInstalled;
  // Posted work checks this token before touching the object.
  std::shared_ptr<int> m_aliveToken = std::make_shared<int>(0);
  // The notifications posted to the frame that have not run yet, as (event,
  // argument) pairs; PostToFrame posts no second one of a pair while it
  // waits.
  std::mutex m_framePostsMutex;
  std::vector<std::pair<uint32_t, std::intptr_t>> m_pendingFramePosts;

  // ---- Scan and update check (shared_ptr: their types stay incomplete here).
  std::shared_ptr<travo::IScanBackend> m_pScanBackend;
  std::shared_ptr<travo::InstrumentScan> m_pScanner;
  std::shared_ptr<travo::UpdateCheck> m_pUpdates;

  // ---- Start-up and shutdown state.
  travo::SingleInstanceLock m_SingleInstance{kSingleInstanceName};
  int m_bInitialised = 0;
};
