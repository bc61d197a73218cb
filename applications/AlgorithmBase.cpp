/*
 * Gives measurement applications their shared behaviour as pseudo-devices: properties, user
 * messages, settings, the trigger check, their control bar and the handling of instruments.
 * Property calls go to the device base first and are looked at here only when it answers kUnknown.
 * Texts for the user meet in ReportMessage and TellInLogAndStatus, which divide the work so that
 * one notice is not logged twice, while boxes wait in m_Notices until PeriodicUpdate posts them.
 * The active flag set by Activate and cleared by Deactivate decides whether properties answer and
 * whether boxes are shown. A polarimeter that does not disconnect stays in m_HeldPolarimeters
 * until a later retry lets it go.
 */
#include "AlgorithmBase.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "DriverTLSGeneric.h"
#include "Format.h"
#include "InstrumentErrors.h"
#include "LaserSweepDevice.h"
#include "PromptHost.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmBase, CDeviceGeneric)
static const travo::CommandWordsRegistration<CAlgorithmBase> travoCommandWords(travo::CommandWordsWhen::kWhileActive);

namespace {

// The logging properties live in the application's property list.
constexpr const char* kLoggingInterval = "LoggingInterval";
// These are the names a caller uses; the stored keys differ, so LoggingMax, for example, is kept
// under "DataLogMax".
constexpr const char* kLoggingMax = "LoggingMax";
constexpr const char* kLoggingBody = "LoggingFilenameBody";
constexpr const char* kIsLogging = "IsLogging";

// A missing option counts as off, and any value other than 0 as on.
bool OptionOn(const char* key) { return travo::AppSettings().GetSettingInt("Options", key, 0) != 0; }

}  // namespace

CAlgorithmBase::CAlgorithmBase()
    : m_Notices([](const std::string& text, unsigned style) { travo::AppCounters().AppMessageBox(text, style); },
                [this] {
                  using Gate = travo::PostedNotices::Gate;
                  // Activity is tested first, so a notice of an inactive application is dropped
                  // even while its own code is still running.
                  if (!IsActive()) return Gate::kDrop;
                  return GetOwnCodeDepth() > 0 ? Gate::kHold : Gate::kShow;
                },
                {true, 8}) {
  m_DeviceIDString = "Application";
  m_DeviceName = "App";
  // Lies outside the catalogue's indices 0..15. LoadSettings keeps whatever type is held here when
  // the section has no "Type".
  m_nType = -1;
  // No member is bound to these properties (nullptr); GetProperty and SetProperty serve them from
  // the application's property list.
  AddProperty(kLoggingInterval, nullptr, kPropComputed | kPropRead | kPropWrite);
  AddProperty(kLoggingMax, nullptr, kPropComputed | kPropRead | kPropWrite);
  AddProperty(kLoggingBody, nullptr, kPropComputed | kPropRead | kPropWrite);
  // Has no write flag, and SetProperty does not know the name either: the logging state can be
  // read but not set through a property.
  AddProperty(kIsLogging, nullptr, kPropComputed | kPropRead);
  SetValueRule(kLoggingInterval, ValueRule::Seconds());
  // A negative count is taken as 0 (no limit) and reported.
  SetValueRule(kLoggingMax, ValueRule::Flag());
}

CAlgorithmBase::~CAlgorithmBase() = default;

int CAlgorithmBase::GetDeviceCategory() { return kCategoryApplication; }

// ---- Commands and properties.

const travo::CommandWordTable<CAlgorithmBase>& CAlgorithmBase::Commands() {
  // Built once and shared by all applications, so an entry must work on the `app` it is handed and
  // keep no state of its own.
  static const travo::CommandWordTable<CAlgorithmBase> table = {
      {"IsBusy",
       [](CAlgorithmBase& app, const travo::CommandArgs&, std::string& reply) -> int {
         reply = travo::StrFormat("%d", app.IsBusy() ? 1 : 0);
         return kOk;
       }},
  };
  return table;
}

int CAlgorithmBase::GetProperty(const std::string& name, std::string& reply) {
  // Any answer but kUnknown is final, errors included, so a name the device base knows never
  // reaches the code below.
  const int base = CDeviceGeneric::GetProperty(name, reply);
  if (base != kUnknown) return base;
  if (!IsActive()) return kNotActive;
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  if (is(kIsLogging)) {
    reply = travo::StrFormat("%d", IsLogging() ? 1 : 0);
    return kOk;
  }
  if (!is(kLoggingInterval) && !is(kLoggingMax) && !is(kLoggingBody)) return kUnknown;
  CPropertyList* settings = GetSettings();
  // Without a property list the names count as unknown, just as a name this class does not have.
  if (!settings) return kUnknown;
  // The defaults show when nothing is stored yet: 0 for the interval, 0 for the count and "Log"
  // for the file name body. "%lf" writes six decimals, so an interval of 0.5 is answered as
  // "0.500000".
  if (is(kLoggingInterval))
    reply = travo::StrFormat("%lf", settings->GetDouble("DataLogInterval", 0.0));
  else if (is(kLoggingMax))
    reply = travo::StrFormat("%d", settings->GetInt("DataLogMax", 0));
  else
    reply = settings->GetStringEx("DataLogFilenameBody", "Log");
  return kOk;
}

int CAlgorithmBase::SetProperty(const std::string& name, const std::string& value,
                                const std::vector<std::string>& args) {
  const int base = CDeviceGeneric::SetProperty(name, value, args);
  if (base != kUnknown) return base;
  if (!IsActive()) return kNotActive;
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  // The name is checked before the property list is fetched, so a subclass gets kUnknown for its
  // own properties whatever the state of the list.
  if (!is(kLoggingInterval) && !is(kLoggingMax) && !is(kLoggingBody)) return kUnknown;
  CPropertyList* settings = GetSettings();
  if (!settings) return kUnknown;
  // A number that does not parse is refused and the stored value kept.
  if (is(kLoggingInterval)) {
    double interval = 0.0;
    if (!ParseNumber(value, interval)) return kUnknown;
    settings->SetDouble("DataLogInterval", interval);
  } else if (is(kLoggingMax)) {
    int count = 0;
    if (!ParseNumber(value, count)) return kUnknown;
    // A negative count is corrected, not refused: -3 is stored as 0, reported as changed and still
    // answered with kOk, while 25 is stored as it is.
    settings->SetInt("DataLogMax", count < 0 ? 0 : count);
    if (count < 0) ReportValueChanged(kLoggingMax, "0", "a log cannot hold fewer than 0 results; 0 is no limit.");
  } else {
    settings->SetString("DataLogFilenameBody", value);
  }
  return kOk;
}

// Only gives the verdict: kOk means the change may go on. The caller has to ask before it stores
// anything, since SetProperty of this class does not call it.
int CAlgorithmBase::RefusesChangeWhileBusy(const std::string& name) {
  // An application that is not active runs nothing (and answers 52 itself).
  if (!IsActive() || !IsBusy()) return kOk;
  for (const char* free : {"Updated", "LastEvalError", kLoggingInterval, kLoggingMax, kLoggingBody})
    if (travo::EqualNoCase(name, free)) return kOk;
  return kBusy;
}

void CAlgorithmBase::TellRunStopped(const char* source, int line) {
  travo::AppLog().LogApplication("Measurement stopped before its end", source, line);
  travo::AppStatus().SetStatusMessage(kStoppedMessage);
}

std::string CAlgorithmBase::OneLine(const std::string& text) {
  std::string line = text;
  // The search resumes at the blank just written, so "a\r\n\r\nb" becomes "a", two blanks and "b".
  // A lone "\n" or "\r" is left as it is.
  for (size_t at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at)) line.replace(at, 2, " ");
  return line;
}

void CAlgorithmBase::ReportMessage(const std::string& text) {
  if (!IsActive()) return;
  // Comes before the prompt test, so a quiet check raises no box even when prompts are on. The log
  // gets the one-line form, while the kept text retains its line breaks for the later box.
  if (m_bQuietReports) {
    travo::AppLog().LogInfoCustomer(OneLine(text), __FILE__, __LINE__);
    m_KeptReports.push_back(text);
    return;
  }
  if (!travo::AppEnvironment().InteractivePrompts()) {
    travo::AppLog().LogInfoCustomer(OneLine(text), __FILE__, __LINE__);
    return;
  }
  m_Notices.Add(text, m_nMessageStyle);
}

void CAlgorithmBase::PeriodicUpdate() {
  CDeviceGeneric::PeriodicUpdate();
  // Boxes held back by the gate get their next chance here, so a subclass tick that leaves out
  // this method would leave them waiting.
  m_Notices.Post();
}

void CAlgorithmBase::RangeMended(const std::string& text, bool prompt) {
  // Without a prompt ReportMessage is not called, hence `reported` is false below and
  // TellInLogAndStatus writes the log line itself.
  if (prompt)
    ReportRefused(text);
  else
    TellInLogAndStatus(text, false);
  // The bars show the value the run takes, as they do after a "Set" (an
  // application not active has none).
  if (IsActive()) travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
}

void CAlgorithmBase::ReportRefused(const std::string& text) {
  // Where a script reads first, at once; the box follows the answer.
  TellInLogAndStatus(text, true);
  // ReportMessage is virtual and may only queue a box, which is why the log and the status bar
  // have been served before it.
  ReportMessage(text);
}

namespace travo {

// A null prefix counts as an empty one. With `error` 0 no instrument line is added, whatever `box`
// asks for.
std::string CouldNotStartText(int error, StartFailureBox box, const char* prefix) {
  std::string text = std::string(prefix ? prefix : "") + kCouldNotStartText;
  if (box == StartFailureBox::kWithInstrumentText && error != 0) {
    // The driver's own text buffer holds 259 characters; so does this line.
    std::string instrument = InstrumentErrorText(error, 1);
    // A text of 259 characters stays whole; one of 300 is cut to 259.
    if (instrument.size() >= 260) instrument.resize(259);
    // The break survives in the box only; OneLine turns it into a blank for the log and the status
    // bar.
    text += "\r\n" + instrument;
  }
  return text;
}

}  // namespace travo

int CAlgorithmBase::ReportCouldNotStart(int error, travo::StartFailureBox box, const char* prefix) {
  if (error != 0) ReportRefused(travo::CouldNotStartText(error, box, prefix));
  return error;
}

int CAlgorithmBase::TellInstrumentNotActive(CDeviceGeneric& instrument, int code, bool runEnded) {
  // An instrument without a target name is told by its plain name, and the application likewise
  // below.
  const std::string name = instrument.GetTargetName().empty() ? instrument.GetName() : instrument.GetTargetName();
  const std::string own = GetTargetName().empty() ? GetName() : GetTargetName();
  const std::string text = runEnded ? travo::StrFormat("%s: %s is not active any more.", kStoppedMessage, name.c_str())
                                    : travo::StrFormat("%s is not active. Deactivate and activate %s to take it again.",
                                                       name.c_str(), own.c_str());
  // The application log alone carries the code, in hexadecimal: 74 appears as 0x4A. The customer
  // log and the status bar get the plain text, and no box is raised.
  travo::AppLog().LogApplication(travo::StrFormat("%s (0x%X)", text.c_str(), static_cast<unsigned>(code)), __FILE__,
                                 __LINE__);
  TellInLogAndStatus(text, false);
  return code;
}

void CAlgorithmBase::TellInLogAndStatus(const std::string& text, bool reported) {
  // The customer log holds every text once, also when the box showed it.
  const bool logged = reported && (m_bQuietReports || (IsActive() && !travo::AppEnvironment().InteractivePrompts()));
  // While the application is active with prompts on, ReportMessage only queues a box, so the line
  // is written here. With prompts off, or during a quiet check, ReportMessage writes it and a
  // second line is avoided.
  if (!logged) travo::AppLog().LogInfoCustomer(OneLine(text), __FILE__, __LINE__);
  travo::AppStatus().SetStatusMessage(OneLine(text));
}

int CAlgorithmBase::CheckQuietly(const std::function<int()>& check) {
  // Texts kept by an earlier check are forgotten, so TellKeptReports tells only what the latest
  // check found. For the same reason checks must not be nested: an inner one would empty the list
  // and end the quiet phase of the outer one.
  m_KeptReports.clear();
  m_bQuietReports = true;
  const int result = check();
  m_bQuietReports = false;
  return result;
}

void CAlgorithmBase::TellKeptReports() {
  std::vector<std::string> kept;
  // The list is emptied before anything is told, so ReportMessage can add to m_KeptReports without
  // disturbing this loop, and a second call tells nothing again.
  kept.swap(m_KeptReports);
  for (const std::string& text : kept) ReportMessage(text);
}

// ---- Names, activation.

std::string CAlgorithmBase::GetName() { return m_Name; }
void CAlgorithmBase::SetName(const std::string& name) { m_Name = name; }
std::string CAlgorithmBase::GetDriverIcon() {
  if (m_CatalogueName.empty()) return "Kestrelon.ico";
  return GetCatalogueEntry(FindCatalogueEntry(m_CatalogueName)).icon;
}

std::string CAlgorithmBase::GetDriverDescription() {
  if (m_CatalogueName.empty()) return "No description available.";
  return GetCatalogueEntry(FindCatalogueEntry(m_CatalogueName)).description;
}

bool CAlgorithmBase::UsesDriver() { return true; }
bool CAlgorithmBase::IsActive() { return m_bActive != 0; }

int CAlgorithmBase::Activate() {
  // The call is virtual, so a subclass's own Deactivate runs too and lets go of the earlier
  // activation before the flag is set anew.
  if (IsActive()) Deactivate();
  m_bActive = 1;
  return 1;
}

int CAlgorithmBase::Deactivate() {
  m_bActive = 0;
  // A box of a run of this activation is no news in the next one.
  m_Notices.Drop();
  return 0;
}

bool CAlgorithmBase::CanRename() { return true; }

// ---- Settings.

int CAlgorithmBase::LoadSettings() {
  // Must be read before the device base loads, because that load overwrites it. With type 5 and no
  // "Type" key the base leaves 0, and the 5 is put back below.
  const int type = m_nType;
  const int base = CDeviceGeneric::LoadSettings();
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  // Without a section there is nothing to read, which counts as success and leaves the members as
  // they are.
  if (section.empty()) return 0;
  travo::IAppSettings& settings = travo::AppSettings();
  // The device base reads a missing "Type" as 0, another application's
  // catalogue index; a new application (reset to defaults) keeps its own.
  if (settings.GetSettingString(section, "Type", "").empty()) m_nType = type;
  m_Name = settings.GetSettingString(section, "ApplicationName", m_Name);
  m_DeviceIDTLS = settings.GetSettingString(section, "DeviceIDTLS", m_DeviceIDTLS);
  m_DeviceIDPolCon = settings.GetSettingString(section, "DeviceIDPolCon", m_DeviceIDPolCon);
  m_DeviceIDScalar = settings.GetSettingString(section, "DeviceIDScalar", m_DeviceIDScalar);
  m_DeviceIDPolarimeter = settings.GetSettingString(section, "DeviceIDPolarimeter", m_DeviceIDPolarimeter);
  return 0;
}

int CAlgorithmBase::SaveSettings() {
  const int base = CDeviceGeneric::SaveSettings();
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::IAppSettings& settings = travo::AppSettings();
  // The key names must stay the same as those in LoadSettings; a key spelled differently would
  // look missing there and the saved value would not come back.
  settings.WriteSettingString(section, "ApplicationName", m_Name);
  settings.WriteSettingString(section, "DeviceIDTLS", m_DeviceIDTLS);
  settings.WriteSettingString(section, "DeviceIDPolCon", m_DeviceIDPolCon);
  settings.WriteSettingString(section, "DeviceIDScalar", m_DeviceIDScalar);
  settings.WriteSettingString(section, "DeviceIDPolarimeter", m_DeviceIDPolarimeter);
  return 0;
}

// ---- Trigger cable.

int CAlgorithmBase::CheckTriggerConnection(CDeviceGeneric* laserDevice, CVelkDriverPolarimeter* polarimeter,
                                           bool showProgress) {
  // Stands before the device checks, so in emulation mode the answer is 0 even when both devices
  // are null.
  if (travo::EmulationModeSetting()) return 0;
  if (!laserDevice || !polarimeter) return kDeviceMissing;
  // The laser is reached through its driver, its sweep option and sweep
  // through the device's sweep interface; a device without either is as
  // good as missing.
  auto* driver = DynamicDowncast<CDriverTLSGeneric>(laserDevice->GetDriver());
  auto* laser = dynamic_cast<travo::ILaserSweepDevice*>(laserDevice);
  if (!driver || !laser) return kDeviceMissing;

  // Read before anything is changed, so that the end of the check can put it back.
  const int savedSweepOption = laser->GetUseLambdaLog();
  double lambda = 0.0;
  int result = driver->GetWavelength(lambda);
  // The last early return. Nothing on the instruments has been changed yet; from here on each path
  // has to run through the restoring steps at the end.
  if (result != 0) return result;

  // The window is null when no progress is wanted, hence the tests before each use.
  travo::ScopedProgressWindow progress(showProgress ? travo::PromptHost().OpenProgress("Checking trigger connection...")
                                                    : nullptr);
  if (progress) progress->SetPercent(0);
  auto setPercent = [&progress](int percent) {
    if (progress) progress->SetPercent(percent);
  };

  // Keeps the 1 nm range clear of the laser's upper limit: with a maximum of 1620 a laser at 1619
  // starts at 1616 and may step up to 1617.
  const double highestStart = driver->GetMaxWavelength() - 4.0;
  if (lambda > highestStart) lambda = highestStart;
  laser->SetUseLambdaLog(0);

  // Remembers whether the trigger word could be read. Without it, a failed read would lead to the
  // initial 0 being written back as if it were the old configuration.
  bool wordKept = false;
  int triggerWord = 0;
  // A failure here skips the check, but not the restoring steps, and its code is returned.
  result = driver->SetStepped(lambda, lambda + 1.0, 0.1);
  if (result == 0) {
    setPercent(20);
    driver->WaitForAccess();
    polarimeter->StopAcquisition();
    int opc = 0;
    driver->WaitForOPC(opc);
    setPercent(40);
    double lambda0 = 0.0;
    // The reference for the test whether the laser has moved, so it is taken only after the laser
    // has finished going to its start.
    driver->GetWavelength(lambda0);

    // The trigger input counts the laser's step pulses (field 0x30 = 0x10).
    if (polarimeter->CommonVariableGetInt(kTriggerConfigGroup, kTriggerConfigId, 0, triggerWord) == 0) {
      wordKept = true;
      // Clears both bits of the field, then sets the lower one and leaves the rest alone: 0x25
      // becomes 0x05 and then 0x15.
      polarimeter->CommonVariableSetInt(kTriggerConfigGroup, kTriggerConfigId, 0, (triggerWord & ~0x30) | 0x10);
    }
    int count0 = 0;
    // Has to be read after the trigger input is configured and before the step is sent, or the
    // step's own pulse could not be told from earlier counts.
    const bool count0Read = polarimeter->GetSystemValue18(count0) == 0;

    setPercent(60);
    driver->TriggerStep();
    driver->WaitForAccess();
    setPercent(80);
    driver->WaitForOPC(opc);
    double lambda1 = 0.0;
    bool readFailed = driver->GetWavelength(lambda1) != 0;
    // Any change in the reading ends the wait, as does a failed read. The reading above comes on
    // top of the 20 polls.
    for (int poll = 1; poll <= kTriggerPolls && !readFailed && lambda1 == lambda0; ++poll) {
      readFailed = driver->GetWavelength(lambda1) != 0;
      // A trigger may be missed once: after the 10th poll without movement it is sent again, which
      // leaves polls 11 to 20 to see the laser move.
      if (poll == kTriggerRepeatPoll && !readFailed && lambda1 == lambda0) {
        driver->TriggerStep();
        driver->WaitForAccess();
        travo::AppLog().LogWarning("Trigger Recognition: Soft trigger has been ignored once", __FILE__, __LINE__);
      }
    }
    // A laser that never moved has given no step to count, so the counter is not consulted. A
    // failed wavelength read goes to the other branch, where the counter decides.
    if (!readFailed && lambda1 == lambda0) {
      result = kTriggerCableNotFound;
    } else {
      // A counter that cannot be read proves nothing.
      int count1 = 0;
      const bool count1Read = polarimeter->GetSystemValue18(count1) == 0;
      // A counter going from 7 to 8 gives 0; one staying at 7 gives kTriggerCableNotFound.
      result = count0Read && count1Read && count1 > count0 ? 0 : kTriggerCableNotFound;
      setPercent(100);
    }
  }

  // Also reached when stepped mode could not be set. The sweep is stopped before the laser's sweep
  // option is put back.
  laser->StopSweep();
  laser->SetUseLambdaLog(savedSweepOption);
  if (wordKept) polarimeter->CommonVariableSetInt(kTriggerConfigGroup, kTriggerConfigId, 0, triggerWord);
  progress.Close();
  travo::AppLog().LogInfo(result == 0 ? "Trigger cable found." : "Trigger cable not found.", __FILE__, __LINE__);
  return result;
}

// ---- Catalogue.

int CAlgorithmBase::FindCatalogueEntry(const std::string& name) { return FindCatalogueIndex(name); }

bool CAlgorithmBase::ContainsModelName(const std::string& text, const std::string& model) {
  // An empty model would be found at every position, so it is ruled out first.
  if (model.empty()) return false;
  const auto isModelChar = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  // A rejected hit does not end the search. For "KX-1" in "KX-10, KX-1" the hit at 0 is followed
  // by the model character '0'; the search goes on from 1 and finds the one at 7, which has a
  // blank before it and the end of the text behind it.
  for (size_t at = text.find(model); at != std::string::npos; at = text.find(model, at + 1)) {
    const size_t end = at + model.size();
    const bool startsClean = at == 0 || !isModelChar(text[at - 1]);
    const bool endsClean = end == text.size() || !isModelChar(text[end]);
    if (startsClean && endsClean) return true;
  }
  return false;
}

CDeviceGeneric* CAlgorithmBase::ChooseApplication(const std::array<CatalogueEntry, kCatalogueSize>& catalogue) {
  // The leading :: reaches the catalogue's function; the plain name would find this member
  // instead.
  const std::vector<CDeviceGeneric*> made = ::ChooseApplication(catalogue);
  return made.empty() ? nullptr : made.back();
}

bool CAlgorithmBase::TakeFirstShowHelp() {
  const bool first = m_bFirstShow != 0;
  // Cleared whether or not "ShowHelp" is on, so switching the option on later does not open the
  // help for an application already shown.
  m_bFirstShow = 0;
  return first && OptionOn("ShowHelp");
}

void CAlgorithmBase::UseSOPTracePlots() {
  // Without this a second call would add the four views again.
  RemoveAllPlots();
  AddPlot("Poincare", 1, 3, 2, 0, nullptr);
  AddPlot("Stokes", 2, 3, 3, 0, nullptr);
  AddPlot("DOP", 6, 1, 3, 0, nullptr);
  AddPlot("Power", 5, 1, 3, 0, nullptr);
}

// ---- Device helpers.

bool CAlgorithmBase::IsListed(const CObject* device) {
  return device && travo::AppDevices().GetDeviceIndex(device, nullptr) >= 0;
}

int CAlgorithmBase::CreateOwnBar(std::unique_ptr<travo::IBarHolder>& holder, const std::string& barClass) {
  travo::IAppDevices& app = travo::AppDevices();
  // Tested even when the bar already exists, so the result is -1 whenever there is no main frame.
  if (!app.HasMainFrame()) return -1;
  // Only the making is done once. A repeated call keeps the existing bar, but addresses it anew
  // and hides it.
  if (!holder) holder = travo::CreateDeviceBar(barClass, this, GetName(), app.NextBarId());
  if (!holder) return -1;
  holder->Bar().SetCommandTarget(GetTargetName());
  holder->Show(false);
  return 0;
}

int CAlgorithmBase::CreateBars(void* parentFrame) {
  const std::string barClass = OwnBarClass();
  return barClass.empty() ? CDeviceGeneric::CreateBars(parentFrame) : CreateOwnBar(m_pBar, barClass);
}

travo::IDeviceBar* CAlgorithmBase::GetBar(int) { return m_pBar ? &m_pBar->Bar() : nullptr; }

void CAlgorithmBase::AddressBars() {
  CDeviceGeneric::AddressBars();
  // The bar finds its application by name, so after a rename its commands would go to the old name
  // without this.
  if (m_pBar) m_pBar->Bar().SetCommandTarget(GetTargetName());
}

int CAlgorithmBase::ShowBar(int bar, int show) {
  if (!m_pBar) return -1;
  m_pBar->Show(show != 0);
  // NotifyBars passes over a hidden bar, so whatever changed in the meantime is caught up here,
  // before OnMainBarShown runs.
  if (show) m_pBar->Bar().RefreshFromDevice();
  if (bar == -2 && show) OnMainBarShown();
  return 0;
}

bool CAlgorithmBase::NamesBar(int bar) { return (bar == 0 && !OwnBarClass().empty()) || CDeviceGeneric::NamesBar(bar); }

void CAlgorithmBase::NotifyBars(int what, int hint, int value) {
  // Updates are not stored for a hidden bar; ShowBar refreshes it in full when it comes back.
  if (m_pBar && m_pBar->IsShown()) m_pBar->Bar().UpdateFromDevice(what, hint, value);
}

int CAlgorithmBase::TakeDevice(CDeviceGeneric* device) {
  // `device` must not be null. After a result of 0 the lock stays with the caller, who has to
  // release it when done.
  if (!device->Lock()) return kLockRefused;
  const int result = device->Activate();
  if (result != 0) {
    // Without this a device that failed to activate would stay locked although nobody uses it.
    device->Unlock();
    return result;
  }
  device->ShowBar(-1, 0);
  device->ClosePlot(-1);
  return 0;
}

void CAlgorithmBase::StatusFromCode(int code) {
  travo::AppStatus().SetStatusMessage(VelkErrorConvertString(code, 0), 0, code);
}

bool CAlgorithmBase::ReleasePolarimeter(CDeviceGeneric* polarimeter) {
  CDriverGeneric* driver = polarimeter ? polarimeter->GetDriver() : nullptr;
  // Nothing to let go of counts as success, both for null and for a device without a driver.
  if (!driver) return true;
  const int status = driver->Disconnect();
  const bool held =
      std::find(m_HeldPolarimeters.begin(), m_HeldPolarimeters.end(), polarimeter) != m_HeldPolarimeters.end();
  // Either sign is enough: a disconnect that reports an error but leaves the driver unconnected
  // still counts as released.
  if (status == 0 || !driver->IsConnected()) {
    driver->Unlock();
    if (held) {
      std::erase(m_HeldPolarimeters, polarimeter);
      travo::AppLog().LogGeneric(travo::StrFormat("%s: polarimeter %s let go at last and is free again",
                                                  GetName().c_str(), driver->GetDisplayName().c_str()));
    }
    return true;
  }
  // Each retry that fails comes through here again, so the test keeps a polarimeter from being
  // listed twice.
  if (!held) m_HeldPolarimeters.push_back(polarimeter);
  const std::string text = travo::StrFormat(
      "%s: polarimeter %s did not let go of its link in time (0x%X) and stays in use; it is released at the "
      "application's next activation or deactivation",
      GetName().c_str(), driver->GetDisplayName().c_str(), static_cast<unsigned>(status));
  travo::AppLog().LogGeneric(text);
  travo::AppStatus().SetStatusMessage(text, 0, status);
  return false;
}

void CAlgorithmBase::RetryHeldPolarimeters() {
  // A copy, because ReleasePolarimeter and the branch below erase from m_HeldPolarimeters while
  // the loop runs.
  const std::vector<CDeviceGeneric*> held = m_HeldPolarimeters;
  for (CDeviceGeneric* polarimeter : held) {
    if (IsListed(polarimeter))
      ReleasePolarimeter(polarimeter);
    else
      std::erase(m_HeldPolarimeters, polarimeter);
  }
}
