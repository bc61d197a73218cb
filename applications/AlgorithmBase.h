// CAlgorithmBase: the common base of every measurement application.
//
// An application is a pseudo-device in the application's device list beside
// the instruments: it is activated and deactivated like one, answers named
// commands and properties from the control bars and the remote-command road,
// and keeps its settings in the device profile. The base adds the
// application's own name and active flag, the IDs of the instruments it
// uses, the logging properties, the "IsBusy" command, the catalogue look-up,
// the "Add Application" step, and the trigger-cable check between a laser
// source and a polarimeter (CheckTriggerConnection).
//
// A subclass's commands stand in its command table, which the device base
// walks after this class's; a subclass handles a property only when the
// base answered kUnknown (17). While inactive the base answers kNotActive
// (52) for every name the device base does not know. Everything runs on the GUI thread.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "CommandWords.h"
#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "services/PostedNotices.h"

class CVelkDriverPolarimeter;

namespace travo {
// The text of every start that could not get its laser going.
inline constexpr const char* kCouldNotStartText = "Could not start measurement.";
// How a failed start is told: with the instrument's text of the error (the
// driver library's error text) or as the text alone.
enum class StartFailureBox { kWithInstrumentText, kTextOnly };
// What tells the user that a run could not start: `prefix` (e.g. "Laser
// Error: ") and kCouldNotStartText, then the instrument's text of `error` on
// a line of its own when asked for and `error` is not 0.
std::string CouldNotStartText(int error, StartFailureBox box = StartFailureBox::kWithInstrumentText,
                              const char* prefix = "");
}  // namespace travo

class CAlgorithmBase : public CDeviceGeneric {
  DECLARE_DYNCREATE(CAlgorithmBase)

 public:
  // Results of CheckTriggerConnection beside 0 and laser-driver errors.
  enum : int {
    kDeviceMissing = 70,
    kTriggerCableNotFound = 98,
  };
  // The polarimeter's trigger configuration word (common variable group.id)
  // that the trigger check sets and restores; the trigger counter it reads
  // is the driver's GetSystemValue18.
  static constexpr int kTriggerConfigGroup = 0, kTriggerConfigId = 5;
  // Further wavelength reads while waiting for the laser to move; at the
  // kTriggerRepeatPoll-th one the step trigger is sent again.
  static constexpr int kTriggerPolls = 20;
  static constexpr int kTriggerRepeatPoll = 10;
  // The status message after a run was stopped before its end.
  static constexpr const char* kStoppedMessage = "Measurement stopped";
  // The file-dialog filter of an application's binary records.
  static constexpr const char* kTvbFileFilter = "Trevanor Binary (*.tvb)|*.tvb|All Files (*.*)|*.*||";

  CAlgorithmBase();
  ~CAlgorithmBase() override;

  // ---- Overrides, in the device's slot order.
  int GetDeviceCategory() override;
  // Commands: its table answers only while the application is active, so
  // every word beyond the device base's answers 52 while it is not;
  // "IsBusy" replies "%d" of IsBusy.
  // The device base first; then 52 while inactive; the four logging names;
  // anything else 17 for the subclass.
  int GetProperty(const std::string& name, std::string& reply) override;
  int SetProperty(const std::string& name, const std::string& value, const std::vector<std::string>& args) override;
  std::string GetName() override;
  void SetName(const std::string& name) override;
  // The catalogue entry's icon and description for an application with a
  // catalogue name (empty texts when no entry has that name); otherwise
  // "Kestrelon.ico" and "No description available.".
  std::string GetDriverIcon() override;
  std::string GetDriverDescription() override;
  // ---- The application's own control bar (m_pBar), for every application
  // with one bar; those with other bars override these.
  // CreateOwnBar with OwnBarClass; the device base's -1 without a class.
  int CreateBars(void* parentFrame) override;
  // The own bar, whatever the index; null before CreateBars.
  travo::IDeviceBar* GetBar(int bar) override;
  // -1 without a bar; a shown bar is refreshed; index -2 with show then
  // calls OnMainBarShown.
  int ShowBar(int bar, int show) override;
  // Those GetBarCount counts, and bar 0 of an application with an own bar
  // class (its own bar, also where the count leaves it out).
  bool NamesBar(int bar) override;
  // Passes the change to the own bar while it is shown.
  void NotifyBars(int what, int hint, int value) override;
  // The bar list's bars, and the own bar even where the list leaves it out:
  // it is made when the application is registered, before its number is
  // given, and a rename must reach it too.
  void AddressBars() override;
  bool UsesDriver() override;
  bool IsActive() override;
  // Deactivates first when already active; sets the active flag; 1.
  int Activate() override;
  // Clears the active flag and drops the notices not shown yet; 0.
  int Deactivate() override;
  // The device base's, then the notices kept while the application's own
  // code ran (ReportMessage) are posted again: a subclass calls it from its
  // own tick.
  void PeriodicUpdate() override;
  bool CanRename() override;
  // The device base's keys, then "ApplicationName", "DeviceIDTLS",
  // "DeviceIDPolCon", "DeviceIDScalar", "DeviceIDPolarimeter" in the
  // device's section. A missing key keeps the member.
  int LoadSettings() override;
  int SaveSettings() override;

  // ---- Operation this class adds.
  // Puts the laser into stepped mode over 1 nm, sends one step trigger and
  // checks that the polarimeter's trigger counter advanced once the
  // wavelength moved. `laser` is the laser-source device: a laser-source
  // driver and travo::ILaserSweepDevice are all the check asks of it. 0
  // cable present (and always in emulation mode), 70 a device missing (or
  // not such a laser), 98 cable not found, else a laser-driver error passed
  // through. The laser's sweep option and the polarimeter's trigger
  // configuration word are restored on every path.
  virtual int CheckTriggerConnection(CDeviceGeneric* laser, CVelkDriverPolarimeter* polarimeter, bool showProgress);

  // ---- Catalogue.
  // The index 0..15 of the first catalogue entry whose name equals `name`
  // without regard to case; -1 when none does.
  static int FindCatalogueEntry(const std::string& name);

  // ---- Instrument models.
  // True when `model` occurs in `text` as a whole model name: neither the end
  // of a longer name ("XKX-1") nor the beginning of one ("KX-10").
  static bool ContainsModelName(const std::string& text, const std::string& model);
  // "Add Application": the chooser over the catalogue's named entries; one
  // application per chosen row (created, added to the device list, reset to
  // its defaults). The last application created, or null.
  static CDeviceGeneric* ChooseApplication(
      const std::array<CatalogueEntry, kCatalogueSize>& catalogue = ApplicationCatalogue());

  // ---- For the bars, the shell and the subclasses.
  const std::string& GetPolarimeterID() const { return m_DeviceIDPolarimeter; }
  const std::string& GetPolConID() const { return m_DeviceIDPolCon; }
  const std::string& GetTLSID() const { return m_DeviceIDTLS; }
  const std::string& GetScalarID() const { return m_DeviceIDScalar; }
  void SetPolarimeterID(const std::string& id) { m_DeviceIDPolarimeter = id; }
  void SetPolConID(const std::string& id) { m_DeviceIDPolCon = id; }
  void SetTLSID(const std::string& id) { m_DeviceIDTLS = id; }
  void SetScalarID(const std::string& id) { m_DeviceIDScalar = id; }
  bool IsFirstShow() const { return m_bFirstShow != 0; }

 protected:
  // While a run goes (IsBusy), 85 for every property and settings element of
  // the application but the few a run does not read: the update word,
  // "LastEvalError" and the logging properties. An application whose run
  // reads its set-up as it goes refuses changes with this, so a run never
  // ends with a set-up other than the one it started with.
  int RefusesChangeWhileBusy(const std::string& name);

  // The first-show rule of the main bar: called by a subclass's ShowBar for
  // index -2 with show set. Clears the first-show flag; true when the flag
  // was still set and the option "ShowHelp" is on (the caller then opens
  // its bar's help).
  bool TakeFirstShowHelp();

  // A message for the user, the one place every notice of an application
  // goes through: a box of the application's message style while it is
  // active and the program asks its user (AppEnvironment's interactive
  // prompts), else an INFOCUSTOMER log line; nothing while inactive. The box
  // is never shown inside the code that raised it: it is kept and posted,
  // and shows once no code of the application runs (the command that raised
  // it has answered, the tick has returned), so that it never holds a
  // command's answer, a run, its stop or a script that waits for Busy 0
  // until someone clicks it. The same text kept twice shows once; a box
  // kept when the application is deactivated is dropped. During
  // CheckQuietly the text is logged and kept for TellKeptReports instead.
  virtual void ReportMessage(const std::string& text);
  // A setting the application changed so that a run can go ("The stop
  // wavelength has been changed to ..."): through ReportRefused when
  // `prompt` is set; written once to the customer log and shown in the
  // status bar, where a script reads, in every case.
  void RangeMended(const std::string& text, bool prompt = true);
  // A start or a run refused, or a run that ends without a result, for a
  // reason the user must read ("Please reduce TLS power. ..."): told in the
  // customer log (once) and the status bar at once, and in a box through
  // ReportMessage once the start has answered or the run's tick returned.
  void ReportRefused(const std::string& text);
  // A run that could not get its laser going (a refused trigger, a laser
  // that stayed busy): travo::CouldNotStartText told through ReportRefused
  // when `error` is not 0. Returns `error`, so that a trigger's result can
  // pass through it.
  int ReportCouldNotStart(int error, travo::StartFailureBox box = travo::StartFailureBox::kWithInstrumentText,
                          const char* prefix = "");
  // Runs `check` with ReportMessage quiet: a setting changed by it is
  // corrected at once, but told in a box only by TellKeptReports, at the next
  // run's start. A box at the change itself would take the click on a run
  // button that came with it.
  int CheckQuietly(const std::function<int()>& check);
  // What the last quiet check kept, through ReportMessage; each text once.
  void TellKeptReports();
  // A run stopped before its end (Stop, DeActivate, Escape), told as every
  // application tells it: the application log and the status message
  // kStoppedMessage, where a user and a script read. `source` names the
  // caller's file in the log.
  static void TellRunStopped(const char* source, int line);
  // A message on one line, its "\r\n" breaks as blanks, for the log and the
  // status bar.
  static std::string OneLine(const std::string& text);

  // Replaces the plot list with the four views of a SOP trace: the sphere,
  // the Stokes components, the DOP and the power.
  void UseSOPTracePlots();

  // ---- Device helpers for the subclasses.
  // True when `device` is in the application's device list. A device the
  // user removed from the list is gone: callers forget it instead of
  // touching it. False for null.
  static bool IsListed(const CObject* device);
  // Takes a chosen device for the application: locks it (kLockRefused when
  // the lock is refused), activates it (a failed activation unlocks it again
  // and its code is returned), then hides its bars and closes its plots. 0.
  static int TakeDevice(CDeviceGeneric* device);
  // The application's one control bar of class `barClass`, made once with
  // the application's name as title, its commands sent to this application
  // by name, hidden. 0; -1 without a main frame or when it cannot be made.
  int CreateOwnBar(std::unique_ptr<travo::IBarHolder>& holder, const std::string& barClass);
  // The class of the application's own control bar; empty: none.
  virtual std::string OwnBarClass() const { return {}; }
  // The first show of the own bar on activation (ShowBar(-2, 1)).
  virtual void OnMainBarShown() {}
  // The own control bar; the subclass's destructor releases it while the
  // application is still whole.
  std::unique_ptr<travo::IBarHolder> m_pBar;
  // Shows the driver library's text of a status code in the status bar,
  // with the code as its progress argument.
  static void StatusFromCode(int code);
  // An instrument the application holds that is no longer active (its own
  // "DeActivate" while the application holds it): it never answers again,
  // so a start is refused and a run ends instead of waiting for it. Writes
  // which instrument, by its target name, to the customer log and the
  // status bar: a refused start (`runEnded` false) says how to take it
  // again, an ended run that it was stopped. Returns `code`, the
  // instrument's code (74 polarimeter, 75 controller, 76 laser, 106 power
  // meter).
  int TellInstrumentNotActive(CDeviceGeneric& instrument, int code, bool runEnded);
  // Lets go of a polarimeter the application is done with: disconnects its
  // driver and unlocks it. A driver still connected after the disconnect
  // (its reader did not come back within the disconnect's bound, and the
  // link is never closed under it) stays locked, so that nobody takes a
  // driver that is still busy: the status bar and the log say so, and
  // RetryHeldPolarimeters tries again. True when it was let go.
  bool ReleasePolarimeter(CDeviceGeneric* polarimeter);
  // Tries again to let go of the polarimeters whose release failed; called
  // at the start of every activation and deactivation of the applications
  // that take a polarimeter. One the user removed from the list is gone.
  void RetryHeldPolarimeters();

  // Members, in their fixed order.
  int m_bActive = 0;
  std::string m_Name = "Default";
  int m_bFirstShow = 1;
  std::string m_DeviceIDPolarimeter;
  std::string m_DeviceIDPolCon;
  std::string m_DeviceIDTLS;
  std::string m_DeviceIDScalar;

  // The application's name in the catalogue, set by the subclass's
  // constructor; empty for an application without a catalogue entry.
  std::string m_CatalogueName;
  // The style of ReportMessage's box.
  unsigned m_nMessageStyle = 0;
  // Expires with the application: a box posted to show after a start's
  // answer is dropped when the application is gone by then.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);

 private:
  friend struct travo::CommandWordsRegistration<CAlgorithmBase>;
  static const travo::CommandWordTable<CAlgorithmBase>& Commands();
  // Set during CheckQuietly: ReportMessage keeps its texts for
  // TellKeptReports.
  bool m_bQuietReports = false;
  std::vector<std::string> m_KeptReports;
  // The boxes of ReportMessage not shown yet: each text once, the last 8 (a
  // repeated run that fails alike on every round asks once). They wait while
  // the application's own code runs further up the stack (a question it
  // asks, a wait of a start pumps events): its next tick posts them again.
  // Shown while it is active, dropped once it is not.
  travo::PostedNotices m_Notices;
  // `text` to the customer log (unless ReportMessage, `reported`, logged
  // it already) and the status bar.
  void TellInLogAndStatus(const std::string& text, bool reported);
  // Polarimeters still connected and locked after a failed release.
  std::vector<CDeviceGeneric*> m_HeldPolarimeters;
};
