// CDeviceGeneric: the root of every instrument, pseudo-device and measurement
// application.
//
// One virtual interface that the application object, the control bars, the
// remote-command path and the measurement applications call without knowing
// the concrete class. The virtual operations are declared in a fixed order
// (subclasses append theirs after the last one); the base implements what
// all devices share:
// - forwarding to the owned driver (DeviceGeneric.cpp);
// - the named-property table and the text command vocabulary of
//   ExecuteCommand (DeviceCommands.cpp);
// - the settings profile, target names and the device factory
//   (DeviceProfile.cpp);
// - data logging (DeviceLogging.cpp);
// - the context menu, plots, reports and device-to-device commands
//   (DeviceMenu.cpp).
//
// Status codes are the integers of the enum below (0 = done). Command and
// property names are compared without regard to case. A class's command
// words stand in its command table (CommandWords.h), which ExecuteCommand
// walks down the class chain from this base's; a subclass's GetProperty
// calls the base first and handles a name itself only when the base
// answered kUnknown.
//
// The device owns its driver for its whole life: an active device is
// deactivated (its driver disconnected) before the driver is deleted.
// Everything runs on the GUI thread; the base holds no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "CommandIds.h"
#include "CommandWords.h"
#include "MeasurementSeries.h"
#include "Object.h"
#include "PropertyList.h"

namespace travo {
class WorkerThread;
}
namespace travo::setting {
struct Declared;
}  // namespace travo::setting

class CArchive;
class CDriverGeneric;
class CMeasurementGeneric;
class CVelkDriverGeneric;

namespace travo {
// Widget seams of devices/DeviceUi.h, installed by the Qt side.
class IDeviceBar;
class IDocumentTemplate;
class IMenuBuilder;
class ILoggingWindow;
// Deletes the logging status window (defined with the logging code, which
// knows the window's type).
struct LoggingWindowDeleter {
  void operator()(ILoggingWindow* window) const;
};
}  // namespace travo

class CDeviceGeneric : public CObject {
  DECLARE_DYNCREATE(CDeviceGeneric)

 public:
  // Status codes of device operations and commands.
  enum : int {
    kOk = 0,
    kNoMatch = 13,          // no '*' in a "Dir" pattern; no such measurement
    kUnknown = 17,          // unknown name, nothing to act on
    kNotActive = 52,        // the target is not active
    kMissingArgument = 57,  // a required command argument is missing
    kNotSupported = 64,     // not supported by this device
    kLockRefused = 67,      // the driver refused Lock
    kCannotOpenFile = 79,   // a file could not be opened
    kBusy = 85,             // a run goes, which the change would disturb
    kCancelled = 87,        // the data-logging wizard was cancelled
    kNotHandled = 100,      // command not handled at this level
    kNoLogFolder = 108,     // the log folder could not be created
  };

  // Flag bits of the named-property table.
  enum : unsigned {
    kPropDouble = 0x001,    // the variable is a double
    kPropInt = 0x002,       // the variable is an int
    kPropString = 0x004,    // the variable is a std::string
    kPropBool = 0x008,      // the variable is an int used as a boolean
    kPropComputed = 0x010,  // by its accessor (AddSetting), else GetProperty/SetProperty
    kPropRead = 0x100,      // readable through "Get"
    kPropWrite = 0x200,     // writable through "Set"
    // A setting with an accessor (AddSetting) that no "Get"/"Set" names: the
    // bars reach it by ReadDeclared/WriteDeclared alone.
    kPropBarOnly = 0x400,
  };
  // The remote vocabulary AddSetting gives a setting: "Get" and "Set" of its
  // name, or none (a setting only its bar and its load take).
  static constexpr unsigned kRemoteGetSet = kPropRead | kPropWrite;
  static constexpr unsigned kRemoteNone = 0;
  // Added to the vocabulary: the setting is the active device's alone, as
  // what an application computes is. While the device is not active "Get"
  // answers 52, "Set" answers 52 for a value its rule took (17 for one it
  // refuses, as always), and a bar reads nothing.
  static constexpr unsigned kWhileActive = 0x1000;

  // What a numeric property takes: its kind and its limits. "Set" parses the
  // whole value text with ParseWholeNumber and refuses (17) a text that is not
  // one number of that kind, or a number outside the limits, before the value
  // reaches the variable or SetProperty, so nothing changes. A table entry
  // bound to a double or int variable takes any number of its kind until a
  // rule says more; a computed entry is checked only when it has a rule. The
  // settings that several paths take (a bar's edit, the settings load) have
  // their rule declared once, in SettingDeclarations.h.
  struct ValueRule {
    // kAny: not checked here; kWhole: a whole number written as one (no
    // point, no exponent); kWholeValue: a number of any notation whose value
    // is whole ("5", "5.0", "5e3"), as "Set" takes it (a bar's write,
    // WriteDeclared, any number within the limits).
    enum Kind { kAny, kReal, kWhole, kWholeValue } kind = kAny;
    double low = -1e308;
    double high = 1e308;
    bool lowOpen = false;   // the low limit itself is refused
    bool isSwitch = false;  // stores 1 for any non-zero value taken
    // What "Set" answers for a number of the right kind above `high`,
    // however large: 17 (refused) unless the limit is what the instrument
    // can hold at all.
    int aboveAnswer = kUnknown;

    static constexpr ValueRule Real(double low, double high) { return {kReal, low, high, false}; }
    // Above `low` (which is refused), at most `high`.
    static constexpr ValueRule Positive(double high) { return {kReal, 0.0, high, true}; }
    static constexpr ValueRule Whole(double low, double high) { return {kWhole, low, high, false}; }
    // Any whole number an int holds.
    static constexpr ValueRule Flag() { return {kWhole, -2147483648.0, 2147483647.0, false}; }
    // A switch: any whole number, non-zero meaning on; it stores and reads 0 or 1.
    static constexpr ValueRule Switch() { return {kWhole, -2147483648.0, 2147483647.0, false, true}; }
    // The quantities several devices share.
    // nm, sent to an instrument as it is.
    static constexpr ValueRule Wavelength() { return Positive(10000.0); }
    // Any finite number: a value the run corrects before it uses it (a
    // measurement's wavelengths are clamped to its laser's, a step below
    // its minimum is raised to it, a sweep rate of 0 or less is a timed
    // acquisition), so "Set" stores it as given.
    static constexpr ValueRule Corrected() { return Real(-1e308, 1e308); }
    // mW: any positive power; the run holds it to what the laser gives.
    static constexpr ValueRule LaserPower() { return Positive(1e308); }
    // nm: 0 stands for the one derived from the range ("Highest").
    static constexpr ValueRule Resolution() { return Real(0.0, 1e308); }
    // Sampling lengths in ms; the run counts its samples from them.
    static constexpr ValueRule Milliseconds() { return Real(0.0, 1e308); }
    static constexpr ValueRule Seconds() { return Real(0.0, 86400.0); }  // intervals
    static constexpr ValueRule Gain() { return Whole(0.0, 13.0); }       // a polarimeter's gain steps
    static constexpr ValueRule Count() { return Whole(0.0, 2147483647.0); }

    // What a value text is to this rule.
    enum class Verdict {
      kTaken,    // one number of the kind, within the limits
      kRefused,  // not one number of the kind, or below the limits
      kAbove,    // a number of the kind above `high`
    };
    // The verdict on `text`; the number in `value` when taken.
    Verdict Judge(const std::string& text, double& value) const;
    // Whether `text` is one number of this kind within the limits; the
    // number in `value`.
    bool Takes(const std::string& text, double& value) const { return Judge(text, value) == Verdict::kTaken; }
    // What "Set" answers for `text` when not taken (0 when taken).
    int Answer(const std::string& text) const;
    bool operator==(const ValueRule&) const = default;
  };

  // Device categories (GetDeviceCategory); the device browser groups by them.
  enum : int {
    kCategoryInstrument = 0,
    kCategoryPolarimeter = 1,
    kCategoryPolController = 2,
    kCategoryGallery = 3,
    kCategoryApplication = 4,
  };

  // Device events broadcast by the base.
  enum : uint32_t {
    kEventPropertySet = 4,      // after every "Set"
    kEventLogSeriesOpened = 8,  // a logging series was opened as a document
  };

  // Node kinds in bits 16-23 of a menu context; bits 0-7 give the index of
  // the bar or plot the node stands for.
  enum : unsigned {
    kNodePolarimeters = 0x18,
    kNodeDevice = 0x19,
    kNodeBar = 0x1a,
    kNodePlot = 0x1b,
    kNodePolControllers = 0x1c,
    kNodeMiscInstruments = 0x1d,
    kNodeApplications = 0x1e,
  };

  // The device context menu's resource id.
  static constexpr int kContextMenuId = 137;

  CDeviceGeneric();
  CDeviceGeneric(const CDeviceGeneric&) = delete;
  CDeviceGeneric& operator=(const CDeviceGeneric&) = delete;

  // ---- Virtual operations, in their fixed order. ----
  // 1-5: run-time class (DECLARE_DYNCREATE), destructor, framework hooks.
  ~CDeviceGeneric() override;
  void Serialize(CArchive& ar) override;
  void AssertValid() const override;
  void Dump() const override;

  // 6-12: identification and slots, forwarded to the driver.
  virtual bool MatchIDN(const std::string& idn);
  virtual int SetIdentity(const std::string& descriptor, const std::string& idn, const std::string& subIdn);
  virtual int GetSlotCount();
  virtual int GetFirstSlot();
  virtual bool UsesSlots();
  // Only called on devices that hold a driver.
  virtual std::string QuerySubIDN(int slot);
  virtual bool MatchSubIDN(const std::string& subIdn);

  // 13-19: name and control bars. Bar index -1 addresses every bar of a
  // device, -2 the bars it shows on activation.
  virtual std::string GetDeviceName();
  virtual int GetBarCount();
  virtual std::string GetBarNames(int bar);
  // `parentFrame` is the main frame's window, opaque to devices.
  virtual int CreateBars(void* parentFrame);
  virtual travo::IDeviceBar* GetBar(int bar);
  virtual int ShowBar(int bar, int show);
  // Whether `bar` (0 or more) is the index of one of the device's bars, the
  // ones "DialogBarShow" reaches: by default those GetBarCount counts. A
  // device with a bar it leaves out of the count names it here too.
  virtual bool NamesBar(int bar);
  virtual void NotifyBars(int what, int hint, int value);
  // Points the bars' commands at the target name; SetTargetName calls it
  // each time the name is given or changed. The device base goes through
  // the bar list; a device holding bars the list leaves out, or bars that
  // address another name, overrides it.
  virtual void AddressBars();

  // 20-40: plots and measurements.
  virtual int GetPlotCount();
  virtual std::string GetPlotName(int plot);
  virtual unsigned GetPlotType(int plot);
  // plot -3 reopens the last opened plot.
  virtual int OpenPlot(int plot, int closeOthers);
  virtual int OpenPlotByName(const std::string& name, int size, const std::string& file, unsigned options);
  virtual int CreatePlotView(int plot, int size, const std::string& file, unsigned options);
  // plot -1 closes every plot.
  virtual int ClosePlot(int plot);
  // A negative plot means GetDefaultPlotIndex(); null past the end.
  virtual travo::IDocumentTemplate* GetPlotView(int plot);
  // plot -1 is the main measurement.
  virtual CMeasurementGeneric* GetCurrentMeasurement(int plot);
  // The record a view draws for `plot`: GetCurrentMeasurement, or, where a
  // worker thread fills that record, a copy taken under its lock and kept in
  // `copy` (which the view holds while it uses the record).
  virtual CMeasurementGeneric* GetMeasurementForView(int plot, std::unique_ptr<CMeasurementGeneric>& copy);
  virtual CMeasurementGeneric* GetMeasurementObject();
  virtual CMeasurementSeries* GetPlotSeries(int plot);
  virtual int GetRecordCount(int plot);
  // False while `plot` shows a stand-in (a picture for a view that has no
  // measurement yet): "MeasurementGet" then has no record to send.
  virtual bool ShowsMeasurement(int /*plot*/) { return true; }
  virtual int GetCurrentRecord(int plot);
  virtual void SetCurrentRecord(int plot, int index);
  virtual int GetDefaultPlotIndex();
  virtual unsigned GetPlotOption(int plot);
  virtual unsigned GetPlotFlags(int plot);
  virtual std::string GetPlotTitle(int plot);
  virtual CObject* AttachPlotData(int plot);
  virtual CObject* GetPlotData();
  virtual void DetachPlotData();

  // 41-43
  virtual int GetDeviceCategory();
  virtual int GenerateReport();
  virtual int WriteReport(const std::string& file, int flag);

  // 44-49: commands and named properties. The reply is emptied first;
  // binary replies keep their exact bytes (NULs included). PrepareCommand,
  // then the command tables of the device's class chain, the root's first
  // (this base's vocabulary); a table registered to answer only while the
  // device is active answers 52 for every word from it on while it is not;
  // 100 when no table has the word.
  virtual int ExecuteCommand(const std::string& command, const uint8_t* data, size_t length, std::string& reply);
  // Name before the first blank; the rest cut at every comma, empty parts
  // dropped. 0.
  virtual int SplitCommand(const std::string& command, std::string& name, std::vector<std::string>& args);
  // The data-set matrix of the current measurement as text.
  virtual int FormatPlotValues(const std::string& dataSet, std::string& reply);
  // Binds a name to a member variable (null for computed entries); 0. A
  // declared setting (SettingDeclarations.h) is no such name: it is
  // registered with AddSetting.
  virtual int AddProperty(const std::string& name, void* address, unsigned flags);
  // The base answers a setting registered with its accessor (AddSetting) by
  // that accessor, so that a subclass's chain, which asks the base first,
  // never answers a setting itself.
  virtual int GetProperty(const std::string& name, std::string& reply);
  virtual int SetProperty(const std::string& name, const std::string& value, const std::vector<std::string>& args);

  // 50-52
  virtual void AddPlot(const std::string& name, unsigned type, unsigned option, unsigned viewId, unsigned flags,
                       const char* title);
  virtual void RemoveAllPlots();
  virtual int CreateDriver();

  // 53-60: names.
  virtual std::string GetDeviceIDString();
  virtual std::string GetName();
  virtual void SetName(const std::string& name);
  virtual std::string GetLongName();
  virtual std::string GetDriverShortName();
  virtual std::string GetDriverLongName();
  virtual std::string GetDriverIcon();
  virtual std::string GetDriverDescription();

  // 61-70: activation and the driver's lock.
  virtual bool UsesDriver();
  virtual bool CanActivate();
  virtual int Identify(int* error);
  virtual bool IsActive();
  virtual int Activate();
  virtual int ActivateAuto();
  virtual int Deactivate();
  virtual bool IsLocked();
  virtual bool Lock();
  virtual int Unlock();

  // 71-84: settings, firmware, dialogs, rename and delete.
  virtual bool MatchesDescriptor(const std::string& descriptor);
  virtual int DeleteSettings();
  virtual int ResetSettings();
  virtual bool CanResetToFactory();
  virtual int UpdateFirmware(int mode, int* updateMade, int* restartNeeded, const char* file);
  virtual int ResetToFactory();
  virtual bool HasPropertiesDialog();
  virtual int ShowPropertiesDialog();
  virtual int ShowServerPropertiesDialog();
  virtual CPropertyList* GetSettings();
  virtual bool CanRename();
  // A null name asks the user.
  virtual void Rename(const char* newName);
  virtual bool CanDelete();
  virtual int DeleteDevice();

  // 85-91: type, command file and the settings profile.
  virtual int GetType();
  virtual void SetType(int type);
  virtual std::string GetCommandFileName();
  virtual void SetCommandFileName(const std::string& name);
  virtual int LoadSettings();
  virtual int SaveSettings();
  virtual std::string GetSettingsSection();

  // 92-99: tick, events, menus.
  virtual void PeriodicUpdate();
  virtual void OnDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument);
  virtual int GetAuxStatus();
  virtual int ShowContextMenu(travo::IMenuBuilder& menu, unsigned context);
  virtual bool OnMenuCommand(unsigned commandId, unsigned context);
  virtual bool OnUpdateMenuCommand(unsigned commandId, unsigned context, travo::IMenuBuilder& menu);
  virtual int UpdateState();
  virtual int OnAuxCommand();

  // 100-107: capabilities and data logging.
  virtual bool CanLog();
  virtual bool GetCapability2();
  virtual bool GetCapability3();
  virtual int StartLogging(int skipWizard);
  virtual int StopLogging();
  virtual int TakeLogSample(CMeasurementGeneric* measurement);
  virtual bool IsLogging();
  virtual int GetTimeToNextLog();

  // 108-113
  virtual void ShowHelp();
  virtual bool HasVelkDriver();
  virtual CVelkDriverGeneric* GetVelkDriver();
  virtual bool CheckModel(const std::string& model);
  virtual bool IsBusy();
  virtual int OnTimer(std::uintptr_t timerId);

  // 114-119: commands to other devices through the application's dispatcher.
  virtual int SendDeviceCommandGetDouble(const std::string& target, const std::string& command, double& value);
  virtual int SendDeviceCommandGetInt(const std::string& target, const std::string& command, int& value);
  virtual int SendDeviceCommand(const std::string& target, const std::string& command);
  virtual int SendDeviceCommandGetString(const std::string& target, const std::string& command, std::string& text);
  // Reply and payload bytes are kept in strings (NUL bytes included).
  virtual int SendDeviceCommandRaw(const std::string& target, const std::string& command, std::string& reply);
  virtual int SendDeviceCommandBin(const std::string& target, const std::string& command, const std::string& data,
                                   std::string& reply);

  // Ends a run that is going on as the device's own Stop does, so that the
  // program can close with its instruments idle; nothing when no run goes
  // on. 0. The base has no run.
  virtual int StopRun();
  // Whether a measurement goes on that deactivating the device would end
  // (an acquisition, a sweep, a data log): the base answers IsBusy or
  // IsLogging.
  virtual bool HasRunGoing();

  // ---- Non-virtual members. ----
  std::string GetTargetName() const { return m_TargetName; }
  // The file for application bar 1 or 2 (m_strAppBarFile1/2); empty for
  // other bars.
  const std::string& GetAppBarFile(int bar) const;
  // 0, or -1 when the wanted name is taken (or no free name exists).
  int SetTargetName(const std::string& text);
  CDriverGeneric* GetDriver() const { return m_pDriver.get(); }
  // Raised around every SendDeviceCommand* call; control bars read it.
  int GetOutgoingCommandDepth() const { return m_nOutgoingCommandDepth; }
  // How many calls into the device's own code (a tick, an event, a remote or
  // menu command) are on the GUI thread's stack. Above zero while another
  // command runs, the device is waiting inside one of them (on a modal box,
  // or pumping messages): it must be neither deactivated nor destroyed under
  // that call.
  int GetOwnCodeDepth() const { return m_nOwnCodeDepth; }
  // Counts one call into the device's own code for its lifetime.
  class OwnCodeScope {
   public:
    explicit OwnCodeScope(CDeviceGeneric& device) : m_device(device) { ++m_device.m_nOwnCodeDepth; }
    ~OwnCodeScope() { --m_device.m_nOwnCodeDepth; }
    OwnCodeScope(const OwnCodeScope&) = delete;
    OwnCodeScope& operator=(const OwnCodeScope&) = delete;

   private:
    CDeviceGeneric& m_device;
  };
  // The tick at which the next log sample is due; the logging window sets it
  // to now to take a sample at once.
  void SetNextLogTick(uint32_t tick) { m_NextLogTick = tick; }
  bool GetActivateOnStartup() const { return m_bActivateOnStartup != 0; }

  // ---- The result of the last run (DeviceResult.cpp).
  // A run delivered `result`, a record the device owns and keeps while it
  // lives: a copy goes to the history folder at once (when the device keeps
  // a history), and the result counts as unsaved until MarkResultSaved. The
  // program asks for it to be saved before it closes, and a stop signal
  // keeps a recovery copy of it. The copy is written by a thread of the
  // device's (KeepResultBy), as the disk may take long; until it is on the
  // disk the device reports itself busy to remote clients, and the device's
  // end waits for it.
  void KeepResult(CMeasurementGeneric& result);
  // KeepResult with the history copy written by `writer` from a copy of
  // `result` made here, so that the caller's thread does not wait for the
  // file. A write still going on is not waited for either: the copy waits
  // behind it, and the writer's thread writes the copies in turn (a newer
  // copy for a file whose copy still waits replaces that one). The copy
  // counts as pending (HistoryCopyPending) until it is written; the
  // writer's Stop (its destructor too) returns once its copies are written. With `sameFile`, a
  // run that delivers newer results of one measurement again and again
  // keeps one history file: the copy replaces the file named there, and a
  // first copy puts its new name there. Without a copy or a worker the file
  // is written here.
  void KeepResultBy(travo::WorkerThread& writer, CMeasurementGeneric& result, std::string* sameFile = nullptr);
  // True while a history copy of KeepResult or KeepResultBy is being
  // written.
  bool HistoryCopyPending() const;
  // Waits until no history copy is pending, or `ms` has passed (kInfinite:
  // no bound); true when none is.
  bool WaitForHistoryCopies(uint32_t ms);
  // The user saved the result, or the device's data were replaced by a
  // file: nothing is left to ask about.
  void MarkResultSaved() { m_pUnsavedResult = nullptr; }
  // `saved` was written to a file: when it is the unsaved result, that is
  // saved now.
  void MarkResultSaved(const CMeasurementGeneric* saved);
  // The unsaved result; null when there is none or it holds no rows (a
  // cleared measurement has nothing to lose).
  CMeasurementGeneric* GetUnsavedResult() const;

  // The factory and look-ups.
  static CDeviceGeneric* CreateDevice(const std::string& className, int resetSettings);
  static CDeviceGeneric* FindDeviceByID(const std::string& id, const std::string& descriptor);
  static int FindDevicesByID(const std::string& id, const std::string& descriptor,
                             std::vector<CDeviceGeneric*>& devices);
  static int IsModelOfKind(const std::string& kind, const std::string& model);
  // One prototype per addable instrument type; the list owns them.
  static void BuildDeviceTypeList(std::vector<std::unique_ptr<CDeviceGeneric>>& devices);
  // The "Choose Instrument Type" dialog; the new device, or null.
  static CDeviceGeneric* AddInstrument();
  // The creator of a new polarization controller (the model chooser), which
  // the controller library installs when it is loaded; without one "Add" on
  // the controller group makes nothing.
  using PolControllerCreator = CDeviceGeneric* (*)();
  static void SetPolControllerCreator(PolControllerCreator creator);
  // Runs the installed creator; null when there is none or it made nothing.
  static CDeviceGeneric* CreatePolController();
  // The program's folder followed by `name`.
  static std::string GetProgramFilePath(const std::string& name);

  // The named-property table as "Get" and "Set" see it: names, their flag
  // words and rules, in the order registered (the remote reference is
  // checked against it). A setting kept out of the remote vocabulary
  // (kPropBarOnly) is no property and not listed.
  std::vector<std::string> GetPropertyNames() const;
  std::vector<unsigned> GetPropertyFlags() const;
  std::vector<ValueRule> GetPropertyRules() const;
  // Per listed entry, the declared setting it was made from (null for none).
  std::vector<const travo::setting::Declared*> GetPropertyDeclarations() const;

  // ---- Settings by their accessor: one road for a bar and a script.
  // A declared setting's accessor reads the value the device holds (false:
  // nothing to read now) and writes one that its rule took (the status:
  // 0 taken); the write carries the setting's side effects (sent to an
  // instrument, values that depend on it corrected). "Get"/"Set" of the name
  // and a bar's ReadDeclared/WriteDeclared run the same steps: the busy
  // refusal (RefusesChangeNow), the rule (17 for a value it refuses), the
  // accessor, the noted Set order (travo::NoteSettingSet) and the
  // property-set event.
  using SettingRead = std::function<bool(double&)>;
  using SettingWrite = std::function<int(double)>;
  // "Get"'s answer from the value read, where the reference gives the
  // setting a form of its own ("%f"; another unit); empty: "%.12g".
  using SettingFormat = std::function<std::string(double)>;
  // The one way a setting is exposed: its declaration and its accessor.
  // Registers the accessor of `declared` with its rule. `remote` is the part
  // of the vocabulary it has: kRemoteGetSet, kPropRead alone ("Set" answers
  // 17), kPropWrite alone ("Get" answers 17), or kRemoteNone (no property of
  // that name: only ReadDeclared and WriteDeclared reach it). A setting of
  // the same name registered before becomes this one: a name has one entry.
  // Without `write` the setting is read-only on both roads.
  void AddSetting(const travo::setting::Declared& declared, SettingRead read, SettingWrite write,
                  unsigned remote = kRemoteGetSet, SettingFormat format = {});
  // The same for a setting named here, with its rule.
  void AddSetting(std::string_view name, const ValueRule& rule, SettingRead read, SettingWrite write,
                  unsigned remote = kRemoteGetSet, SettingFormat format = {});
  // A setting that is one member and nothing more: read as it is, written as
  // its rule took it (a whole number or switch into an int); listed as a
  // double, an int or a 0/1 (a switch). A stored member is registered by its
  // line of the class's table of stored settings instead
  // (travo::setting::AddSettings), which names it once for both.
  void AddSetting(const travo::setting::Declared& declared, int& member, unsigned remote = kRemoteGetSet);
  void AddSetting(const travo::setting::Declared& declared, double& member, unsigned remote = kRemoteGetSet);
  // A setting that is its class's getter and setter: read by the getter,
  // written by the setter (a whole number for one that takes an int; the
  // setter's status, or 0 for one that returns none). A setter that is
  // nullptr leaves the setting read-only. The setter may be private: taken
  // here, in its class's own constructor, it stays the setting's one road.
  template <class Owner, class Got, class Setter>
  void AddSetting(const travo::setting::Declared& declared, Got (Owner::*get)() const, Setter set,
                  unsigned remote = kRemoteGetSet, SettingFormat format = {}) {
    Owner& owner = static_cast<Owner&>(*this);
    AddSetting(
        declared, [&owner]() { return &owner; }, get, set, remote, std::move(format));
  }
  // The same on an object the device reaches now (its driver: `object`
  // gives it, or null while there is none). Without one nothing is read and
  // a write answers 17.
  template <class Reach, class Object, class Got, class Setter>
  void AddSetting(const travo::setting::Declared& declared, Reach object, Got (Object::*get)() const, Setter set,
                  unsigned remote = kRemoteGetSet, SettingFormat format = {}) {
    SettingWrite write;
    if constexpr (!std::is_null_pointer_v<Setter>)
      write = [object, set](double value) {
        Object* target = object();
        return target ? CallSetter(*target, set, value) : static_cast<int>(kUnknown);
      };
    AddSetting(
        declared,
        [object, get](double& value) {
          Object* target = object();
          if (target) value = static_cast<double>((target->*get)());
          return target != nullptr;
        },
        std::move(write), remote, std::move(format));
  }
  // A setter's call with a value a rule took: an int setter is given the
  // whole number, a double one the value; its status, or 0 where it
  // returns none.
  template <class Target, class Object, class Result, class Taken>
  static int CallSetter(Target& object, Result (Object::*set)(Taken), double value) {
    using Value = std::remove_cvref_t<Taken>;
    if constexpr (std::is_void_v<Result>) {
      (object.*set)(static_cast<Value>(value));
      return kOk;
    } else {
      return static_cast<int>((object.*set)(static_cast<Value>(value)));
    }
  }
  // Whether the table holds a setting of that name (any case), remote or not.
  bool HoldsSetting(std::string_view name) const { return FindSetting(name) >= 0; }
  // A bar's read of the setting, by its accessor, else as "Get" reads it;
  // false when nothing answers or the answer is no number.
  bool ReadDeclared(const travo::setting::Declared& declared, double& value);
  bool ReadDeclared(std::string_view name, double& value);
  // A bar's write: `value` in the setting's unit goes the road "Set" takes
  // (a whole number for a rule that takes whole numbers, a switch 0 or 1),
  // also for a setting no "Set" names. The status, 0 when taken. While it
  // runs the device counts as sending a command of its own
  // (GetOutgoingCommandDepth), so that the bars that refresh on its event do
  // not take it for a script's Set.
  int WriteDeclared(const travo::setting::Declared& declared, double value);
  int WriteDeclared(std::string_view name, double value);
  // The command words of the tables ExecuteCommand walks for this device
  // (the remote reference is checked against them).
  std::vector<std::string> GetCommandWords();

 protected:
  // The base properties, registered by the constructor.
  void RegisterBaseProperties();
  // Gives every table entry named `name` (any case) the rule.
  void SetValueRule(const std::string& name, const ValueRule& rule);
  // The entry of a setting with its accessor: AddSetting's one body, `kind`
  // the flag it is listed with (computed, or a member's type).
  void RegisterSetting(std::string_view name, const ValueRule& rule, unsigned kind, SettingRead read,
                       SettingWrite write, unsigned remote, SettingFormat format);
  // A value taken, but changed to fit (clamped, rounded, moved): the customer
  // log and the status bar say what was asked, what is used and why, so a
  // script or user that reads the value back knows where it came from.
  static void ReportValueChanged(const std::string& what, const std::string& used, const std::string& reason);
  // Index of the first property named `name` (any case) that "Get" and
  // "Set" know, or -1.
  int FindProperty(const std::string& name) const;
  // Index of the entry named `name` (any case), a bar's setting too, or -1.
  int FindSetting(std::string_view name) const;
  int GetPropertyFromTable(int index, const std::string& name, std::string& reply);
  int SetPropertyInTable(int index, const std::string& name, const std::string& value,
                         const std::vector<std::string>& args);
  int SetSwitchInTable(int index, const std::string& name, int on, const std::vector<std::string>& args);
  // The entry's rule, then its variable, accessor or SetProperty; whether
  // the entry may be written was decided before.
  // `barWrite`: a bar's write (WriteDeclared), which a whole-valued rule
  // takes to its field's precision.
  int TakeInTable(int index, const std::string& name, const std::string& value, const std::vector<std::string>& args,
                  bool barWrite = false);
  int ExecuteDir(const std::vector<std::string>& args, std::string& reply);
  int ExecuteSaveOrExport(bool save, const std::vector<std::string>& args, std::string& reply);
  int ExecuteMeasurementGet(const std::vector<std::string>& args, std::string& reply);
  int ExecuteGet(const std::vector<std::string>& args, std::string& reply);
  int ExecuteSet(const std::vector<std::string>& args);
  // The one road of "Set <name>,<value>" and WriteDeclared: the entry of
  // the name (with `barOnly`, a setting no "Set" names too), the busy
  // refusal, the rule, the write, the noted order and the event.
  int SetNamed(const std::string& name, const std::string& value, const std::vector<std::string>& args, bool barOnly);
  // Called first by ExecuteCommand, before a table reads the line.
  virtual void PrepareCommand() {}
  // 0 when "Set <name>" may change the property now; else the status that
  // refuses it (an application answers 85 for its run's set-up while a run
  // goes). Asked for names of the table and of the settings list alike.
  virtual int RefusesChangeNow(const std::string& name);
  // A property value the way "Set" reads one: the whole text one number
  // (ParseWholeNumber), finite. `value` is written only on true.
  static bool ParseNumber(const std::string& text, double& value);
  static bool ParseNumber(const std::string& text, int& value);
  int ExecuteSetPropertiesBin(const uint8_t* data, size_t length);
  std::string FormatPlotInfo();
  std::string FormatDialogBarInfo();
  bool IsValidPlot(int plot) const { return plot >= 0 && plot < static_cast<int>(m_PlotNames.size()); }

  // Members, in their fixed order.
  int m_bActivateOnStartup = 0;
  int m_nHelpContextId = -1;
  int m_nType = -1;
  std::string m_CommandFileName;
  int m_bCanLog = 0;
  int m_bCanRemote = 0;
  int m_bExclusiveActivation = 1;
  std::string m_TargetName;
  std::string m_DeviceIDString = "Device";
  std::string m_DeviceName = "Device";
  CObject* m_pAttachedPlotData = nullptr;
  std::unique_ptr<CDriverGeneric> m_pDriver;
  int m_bSaveHistory = 1;
  std::string m_ReportFileName;
  std::vector<std::string> m_PropertyNames;
  std::vector<void*> m_PropertyAddresses;
  std::vector<unsigned> m_PropertyFlags;
  std::vector<ValueRule> m_PropertyRules;
  std::vector<const travo::setting::Declared*> m_PropertyDeclared;
  // The accessors of the entries registered by AddSetting, by index.
  struct SettingAccessor {
    SettingRead read;
    SettingWrite write;
    SettingFormat format;
  };
  std::map<int, SettingAccessor> m_SettingAccessors;
  // The device's files for application bars 1 and 2 (in the program's
  // "ApplicationBars" folder); empty: the bar keeps what it shows.
  std::string m_strAppBarFile1;
  std::string m_strAppBarFile2;
  std::vector<std::string> m_PlotNames;
  std::vector<unsigned> m_PlotTypes;
  std::vector<unsigned> m_PlotOptions;
  std::vector<unsigned> m_PlotViewIds;
  std::vector<unsigned> m_PlotFlags;
  std::vector<std::string> m_PlotTitles;
  int m_nLastOpenedPlot = -1;
  CPropertyList m_Settings;
  CMeasurementSeries m_LogSeries;
  std::string m_SingleLogFileName;
  std::string m_LogFolderName;
  uint32_t m_NextLogTick = 0;
  std::unique_ptr<travo::ILoggingWindow, travo::LoggingWindowDeleter> m_pDialogLogging;
  int m_nOutgoingCommandDepth = 0;
  int m_nOwnCodeDepth = 0;
  // Set by KeepResult, cleared by MarkResultSaved; not owned.
  CMeasurementGeneric* m_pUnsavedResult = nullptr;

 private:
  friend struct travo::CommandWordsRegistration<CDeviceGeneric>;
  static const travo::CommandWordTable<CDeviceGeneric>& Commands();
  // The binary payload of the command ExecuteCommand runs.
  const uint8_t* m_pCommandData = nullptr;
  size_t m_nCommandLength = 0;
  struct HistoryCopies;
  // The history copies being written, shared with the writers' threads.
  std::shared_ptr<HistoryCopies> m_pHistoryCopies;
  // Writes the copies of KeepResult; made on first use. Last: joined (its
  // write finished) before the rest of the base goes.
  std::shared_ptr<travo::WorkerThread> m_pHistoryWriter;
};
