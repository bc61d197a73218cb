// CTrevanorApp: construction, wiring of the services, switches, the single
// instance, instrument activation and the start-up rules.
#include "TrevanorApp.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "AppDesktop.h"
#include "AppFrame.h"
#include "DeviceGeneric.h"
#include "DocumentWindows.h"
#include "Format.h"
#include "GlobalProtocol.h"
#include "LocalCommandServer.h"
#include "Paths.h"
#include "Profile.h"
#include "PromptHost.h"
#include "RemoteServer.h"
#include "SerialDrivers.h"
#include "StringUtil.h"
#include "Telnet.h"
#include "VersionInfo.h"
#include "services/AppDeviceEvents.h"
#include "services/GuiDispatcher.h"
#include "services/LostWrites.h"

namespace {

// A row's position in kEvaluations is the id by which the display list and IsAnyPmdResultDisplayed
// know the evaluation.
struct EvaluationRow {
  const char* name;
  const char* icon;
};
// The order is fixed by its users: ids count from 0, so "PMD" is 1 and "PDf" is 8. A new row
// belongs at the end, together with a larger kEvaluationCount; a count larger than the rows would
// leave null names, from which the constructor cannot make strings.
constexpr EvaluationRow kEvaluations[CTrevanorApp::kEvaluationCount] = {
    {"Date", "EvalEntry.ico"},     {"PMD", "EvalEntry.ico"},     {"SOPMD", "EvalGraph.ico"},
    {"PCD", "EvalGraph.ico"},      {"Depol", "EvalGraph.ico"},   {"AvrgPDL", "EvalEntry.ico"},
    {"Power", "EvalEntry.ico"},    {"Loss", "EvalEntry.ico"},    {"PDf", "EvalGraph.ico"},
    {"PDLambda", "EvalGraph.ico"}, {"AvrgPDf", "EvalEntry.ico"}, {"AvrgPDLambda", "EvalEntry.ico"},
    {"DOP", "EvalGraph.ico"},      {"PDLPSP", "EvalGraph.ico"},  {"TE/TM", "EvalGraph.ico"},
    {"PSP", "EvalGraph.ico"},
};

// Takes the month as people count it: 1971, 1, 1 becomes tm_year 71 and tm_mon 0. The result is in
// the local time zone, and -1 when mktime cannot represent the date.
std::time_t LocalMidnight(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // A negative value lets mktime find out whether daylight saving holds on that day; with 0 a
  // summer date would come out an hour off midnight.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The catalogue names of `rows`, and the catalogue rows of `names`, in
// their order; what lies outside the catalogue is left out.
std::vector<std::string> NamesOfRows(const std::vector<int>& rows, const std::vector<std::string>& catalogue) {
  std::vector<std::string> names;
  // With the 16 evaluations as catalogue, rows {1, 20, 3} give "PMD" and "PCD". A row listed twice
  // gives its name twice.
  for (int row : rows)
    if (row >= 0 && row < static_cast<int>(catalogue.size())) names.push_back(catalogue[static_cast<size_t>(row)]);
  return names;
}

// Compares names exactly, case included, and takes the first match. {"Loss", "x", "PMD"} gives {7,
// 1}, so the result can be shorter than `names` and its positions need not agree with theirs.
std::vector<int> RowsOfNames(const std::vector<std::string>& names, const std::vector<std::string>& catalogue) {
  std::vector<int> rows;
  for (const std::string& name : names)
    if (auto at = std::find(catalogue.begin(), catalogue.end(), name); at != catalogue.end())
      rows.push_back(static_cast<int>(at - catalogue.begin()));
  return rows;
}

}  // namespace

// The constructing thread counts as the GUI thread until SetGuiThread names another. The registry
// callbacks capture `this` and are run by the dispatcher later, so they see the devices as they
// are at that moment.
CTrevanorApp::CTrevanorApp() : m_guiThread(std::this_thread::get_id()), m_pGpibLink(&travo::VelkGpibMasterLink()) {
  m_pDispatcher = std::make_unique<CRemoteDispatcher>(
      CRemoteDispatcher::Registry{[this] { return GetDeviceCount(); }, [this](int i) { return GetDeviceAt(i); },
                                  [this] { BeginPass(); }, [this] { EndPass(); }},
      nullptr);
  // Whoever drives the program through the local socket gets no boxes.
  m_pDispatcher->SetOnLocalCommand([this] { m_bInteractivePrompts = 0; });
  // A date this far back makes UpdateCheckDue answer yes until a later time is stored.
  m_timeLastUpdateChecked = LocalMidnight(1971, 1, 1);
  // TRAVO_SERVER_PORT, which points the clients at another port
  // (TravoClient.h), moves the command server there too: a test runs the
  // program and its clients on a port of their own.
  if (const char* text = std::getenv("TRAVO_SERVER_PORT")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text has to be a number in the port range: "5000" is taken, while "", "5000x", "0"
    // and "70000" leave the port as it was. A number too large for long is clamped by strtol and
    // fails the range test as well.
    if (end != text && *end == '\0' && value > 0 && value <= 65535) m_nRemotePort = static_cast<uint16_t>(value);
  }
  m_strMatlabFolder = travo::ProgramFolder() + "Matlab";
  // The three lists grow in step, so one index means the same evaluation in all of them.
  // Descriptions start as empty strings to keep that true.
  for (const EvaluationRow& row : kEvaluations) {
    m_EvaluationNames.emplace_back(row.name);
    m_EvaluationDescriptions.emplace_back();
    m_EvaluationIcons.emplace_back(row.icon);
  }
  m_DefaultEvaluations = {"PMD", "SOPMD", "PCD", "Depol", "AvrgPDL", "Power", "Loss"};
  m_DisplayPropertiesList = DefaultDisplayPropertiesList();
}

// ---- Wiring.

void CTrevanorApp::InstallServices() {
  // A second call keeps the services already installed; only after UninstallServices does a call
  // build them anew.
  if (!m_pInstalled) m_pInstalled = std::make_unique<InstalledServices>(*this);
}

void CTrevanorApp::UninstallServices() { m_pInstalled.reset(); }

void CTrevanorApp::SetFrame(travo::IAppFrame* frame) { m_pFrame = frame; }
travo::IAppFrame* CTrevanorApp::GetFrame() const { return m_pFrame.load(); }
// Moves the GUI role to another thread. IsGuiThread reads the id at each call, so OnGuiThread, the
// message pumps and the box counting follow at once.
void CTrevanorApp::SetGuiThread(std::thread::id id) { m_guiThread = id; }
bool CTrevanorApp::IsGuiThread() const { return std::this_thread::get_id() == m_guiThread.load(); }

// Boxes of every thread are counted, but the dispatcher hears only of those on the GUI thread. A
// box has to be lowered on the thread that raised it, or the dispatcher gets one half of the pair.
void CTrevanorApp::RaiseMessageBoxCount() {
  travo::QuietAppCounters::RaiseMessageBoxCount();
  if (IsGuiThread() && m_pDispatcher) m_pDispatcher->NoteBoxShown();
}

void CTrevanorApp::LowerMessageBoxCount() {
  travo::QuietAppCounters::LowerMessageBoxCount();
  if (IsGuiThread() && m_pDispatcher) m_pDispatcher->NoteBoxGone();
}
void CTrevanorApp::SetMultimeter(CDMM3850* multimeter) { m_pMultimeter = multimeter; }
void CTrevanorApp::SetGlobalRemote(CObject* device) {
  m_pGlobalRemote = device;
  // The cast gives null for an object that is not a CDeviceGeneric: the dispatcher then has no
  // global device, although GetGlobalRemoteDevice still returns the object.
  m_pDispatcher->SetGlobalDevice(dynamic_cast<CDeviceGeneric*>(device));
}

void CTrevanorApp::SetReportSettings(CPropertyList* list) {
  // The lock covers the pointer, not the contents of the list it points to.
  std::lock_guard lock(m_settingsMutex);
  m_pReportSettings = list;
}

CPropertyList* CTrevanorApp::GetReportSettings() const {
  std::lock_guard lock(m_settingsMutex);
  return m_pReportSettings;
}

void CTrevanorApp::SetDesktop(travo::IAppDesktop* desktop) { m_pDesktop = desktop; }
travo::IAppDesktop* CTrevanorApp::GetDesktop() const { return m_pDesktop.load(); }

void CTrevanorApp::SetGpibMasterLink(travo::IGpibMasterLink* link) {
  // Null brings back the link the constructor chose, so SetUsbGpibInterface can call through the
  // pointer without a test.
  m_pGpibLink = link ? link : &travo::VelkGpibMasterLink();
}

void CTrevanorApp::AddShutdownHook(ShutdownHook point, std::function<void()> hook) {
  m_ShutdownHooks.emplace_back(point, std::move(hook));
}

// Hooks of one point run in the order they were added. They stay registered, so running a point
// twice runs them twice, and a hook must not call AddShutdownHook, which would change the list
// under this loop.
void CTrevanorApp::RunShutdownHooks(ShutdownHook point) {
  for (auto& [where, hook] : m_ShutdownHooks)
    if (where == point && hook) hook();
}

// On the GUI thread the work is done on return; from any other thread it is only queued, so the
// caller must not count on its effect or let it capture references to locals.
void CTrevanorApp::OnGuiThread(std::function<void()> work) {
  if (IsGuiThread()) {
    work();
    return;
  }
  // Queued work may come up after this object is gone. The weak copy does not keep the token
  // alive, so once the token has gone with its owner the lock fails and the work, which may use
  // `this`, is dropped.
  std::weak_ptr<int> alive = m_aliveToken;
  travo::GuiDispatcher().Post([alive, work = std::move(work)] {
    if (alive.lock()) work();
  });
}

// ---- Start-up pieces.

bool CTrevanorApp::AcquireSingleInstance() {
  if (m_SingleInstance.Acquire(100)) return true;
  // The cause goes to the log only; the box shows a fixed text. The caller learns from false that
  // this program does not hold the lock.
  g_GlobalProtocol.LogWarning(("Single-instance lock not taken: " + m_SingleInstance.LastError()).c_str(), __FILE__,
                              __LINE__);
  AppMessageBox(kAnotherInstanceText, travo::MB_OK | travo::MB_ICONERROR);
  return false;
}

bool CTrevanorApp::HoldsSingleInstance() const { return m_SingleInstance.IsHeld(); }

// Starts from fixed values on each call, so nothing of an earlier text lingers. Words are found
// anywhere in the text, in any order. "Telnet" on a screen 640 wide becomes "Telnet:Embedded" and
// sets the Telnet, Embedded and Keyboard flags; at 641 it stays "Telnet".
int CTrevanorApp::ParseSwitches(const std::string& text, int screenWidth) {
  std::string switches = text;
  m_bDebug = 0;
  m_bEmbedded = 0;
  m_bTelnet = 0;
  m_bKeyboard = 0;
  m_bRemote = 1;
  // The search minds case, which keeps "Noembedded" from counting as "Embedded". It looks at
  // `switches` by reference and so also finds the word appended below.
  auto has = [&switches](const char* word) { return switches.find(word) != std::string::npos; };
  if (has("Debug")) m_bDebug = 1;
  // A small screen turns Embedded on for good: the extended text is what the
  // next save stores.
  if (!has("Embedded") && screenWidth <= 640 && !has("Noembedded")) {
    if (!switches.empty()) switches += ":";
    switches += "Embedded";
  }
  if (has("Embedded")) {
    m_bEmbedded = 1;
    m_bKeyboard = 1;
  }
  if (has("Keyboard")) m_bKeyboard = 1;
  if (has("Remote")) m_bRemote = 1;
  if (has("Telnet")) m_bTelnet = 1;
  m_strSwitches = switches;
  return 1;
}

// Skips the program name at index 0 and accepts one leading '-' or '/', in any case: "-minimize"
// and "/MINIMIZE" count, "--minimize" does not. The flag is set but not cleared here, and
// TakeFirstStart reads it, so this call has to come first.
bool CTrevanorApp::HasMinimizeArgument(const std::vector<std::string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.size() > 1 && (argument[0] == '-' || argument[0] == '/') &&
        travo::EqualNoCase(std::string_view(argument).substr(1), "minimize"))
      m_bMinimizeArgument = 1;
  }
  return m_bMinimizeArgument != 0;
}

bool CTrevanorApp::CreateCommonDataFolder() { return travo::MakeFolders(GetCommonDataFolder()); }

std::vector<std::string> CTrevanorApp::TellFolderProblems(std::vector<std::string> problems) {
  std::string profileFolder = travo::Profile().Path();
  // Keeps the folder with its trailing '/': "/a/b/c" becomes "/a/b/". Without a slash npos + 1
  // wraps to 0 and the folder is empty, which SessionNotices::TellFolderProblems passes over.
  profileFolder.resize(profileFolder.rfind('/') + 1);
  return m_Notices.TellFolderProblems(std::move(problems), profileFolder);
}

// Creates the stored instruments and loads their settings, then activates those that ask for it. A
// cancel or a stop ends the activating only: the remaining instruments are still created and
// loaded.
void CTrevanorApp::ActivateDevices(const std::function<bool()>& stopped) {
  std::unique_ptr<travo::IProgressWindow> progress = travo::PromptHost().OpenProgress("Initializing Instruments ...");
  // Has to be read before the 0 is written below, or no start would ever activate anything.
  const bool activate = GetSettingInt("Hardware", "ActivateDevices", 1) != 0;
  // Written before anything is activated: a start that dies on the way comes
  // up next time without activating.
  WriteSettingInt("Hardware", "ActivateDevices", 0);
  int count = GetSettingInt("Instruments", "nInstruments", 0);
  // A damaged count could otherwise keep the loop busy with sections that do not exist.
  if (count > kMaxStoredInstruments) {
    g_GlobalProtocol.LogWarning(travo::StrFormat("nInstruments = %d taken as %d", count, kMaxStoredInstruments).c_str(),
                                __FILE__, __LINE__);
    count = kMaxStoredInstruments;
  }
  if (progress) progress->SetText("Initializing Instruments ...");
  bool cancelled = false;
  for (int i = 0; i < count; ++i) {
    // The division is done in double, since i / count in integers would be 0 throughout.
    // Instrument 1 of 4 shows 25; the loop stops short of 100. A count of 0 does not get here.
    if (progress) progress->SetPercent(static_cast<int>(static_cast<double>(i) / count * 100.0));
    const std::string section = travo::StrFormat("Instruments\\Instruments%d", i);
    std::string className;
    {
      // Read without creating: a damaged count must not leave empty sections.
      std::lock_guard lock(m_settingsMutex);
      // Section and class name are read under one lock, and only the copied string is used once it
      // is released.
      if (CPropertyList* list = SectionLocked(section, false)) className = list->GetStringEx("ClassName", "");
    }
    if (className.empty()) {
      // Said, so that a hand-written settings file whose sections are named
      // otherwise (a nested "Instruments" list, say) is not silently empty.
      g_GlobalProtocol.LogWarning(
          travo::StrFormat("Instrument %d of %d not created: the settings have no section \"%s\" with a \"ClassName\"",
                           i, count, section.c_str())
              .c_str(),
          __FILE__, __LINE__);
      continue;
    }
    CDeviceGeneric* device = CDeviceGeneric::CreateDevice(className, 0);
    // An unavailable class costs only its own instrument; the loop goes on with the next one.
    if (!device) {
      g_GlobalProtocol.LogInfo(("Instrument class not available: " + className).c_str(), __FILE__, __LINE__);
      continue;
    }
    device->LoadSettings();
    if (!activate || !device->GetActivateOnStartup() || cancelled) continue;
    // Asked just before each activation, so an activation already running is not interrupted. Once
    // set, `cancelled` makes the test above skip the rest without asking again.
    if ((progress && progress->IsCancelled()) || (stopped && stopped())) {
      cancelled = true;
      continue;
    }
    device->Activate();
  }
  // The multimeter is connected whatever became of the instruments, also after a cancel. Its port
  // is loaded first, for Connect to use.
  if (m_pMultimeter) {
    m_pMultimeter->LoadComPort();
    m_pMultimeter->Connect();
  }
  if (progress) progress->Close();
  SetDeviceStateChanged();
  // Reaching this line means the start survived. If one dies while activating, the stored 0 stays:
  // the next start reads it, activates nothing and writes 1 here, and the start after that
  // activates again.
  WriteSettingInt("Hardware", "ActivateDevices", 1);
}

// Only whole days count, and there must be two of them: 47 hours give 1 and are not due, 48 hours
// give 2 and are. A `last` that lies in the future gives a negative or zero count and is not due.
bool CTrevanorApp::UpdateCheckDue(std::time_t last, std::time_t now) {
  const long long wholeDays = static_cast<long long>(std::difftime(now, last)) / 86400;
  return wholeDays > 1;
}

bool CTrevanorApp::IsUpdateCheckDue(std::time_t now) const {
  return m_bAutoCheckForUpdates != 0 && UpdateCheckDue(m_timeLastUpdateChecked, now);
}

void CTrevanorApp::NoteUpdateChecked(std::time_t now) { m_timeLastUpdateChecked = now; }

// True once: the flag is written before returning, so later calls answer false. A viewer or
// minimized start returns before touching it and leaves the first start to a later run. The mode
// and minimize flags must be set before this is called.
bool CTrevanorApp::TakeFirstStart() {
  if (m_bModeViewer || m_bMinimizeArgument || m_bMinimizeOnStartup) return false;
  if (GetSettingInt("DontAskAgain", "FirstStartScanFlag", 0) != 0) return false;
  WriteSettingInt("DontAskAgain", "FirstStartScanFlag", 1);
  return true;
}

// ---- Evaluation display list.

std::vector<int> CTrevanorApp::GetDisplayPropertiesList() const {
  std::lock_guard lock(m_settingsMutex);
  return m_DisplayPropertiesList;
}

void CTrevanorApp::SetDisplayPropertiesList(const std::vector<int>& ids) {
  std::lock_guard lock(m_settingsMutex);
  m_DisplayPropertiesList = ids;
  // Names stored by SetDisplayedNames would otherwise still win in GetDisplayedNames over the rows
  // just set.
  m_DisplayedNames.reset();
}

std::vector<std::string> CTrevanorApp::GetDisplayedNames() const {
  std::lock_guard lock(m_settingsMutex);
  // The names as they were given come first; without them they are derived from the rows.
  return m_DisplayedNames ? *m_DisplayedNames : NamesOfRows(m_DisplayPropertiesList, m_EvaluationNames);
}

// Keeps both forms, because the rows cannot hold a name outside the catalogue: {"PMD", "X"} gives
// row 1 only, while GetDisplayedNames still returns both names.
void CTrevanorApp::SetDisplayedNames(const std::vector<std::string>& names) {
  std::lock_guard lock(m_settingsMutex);
  m_DisplayPropertiesList = RowsOfNames(names, m_EvaluationNames);
  m_DisplayedNames = names;
}

bool CTrevanorApp::IsPropertyDisplayed(int id) {
  std::lock_guard lock(m_settingsMutex);
  return std::find(m_DisplayPropertiesList.begin(), m_DisplayPropertiesList.end(), id) != m_DisplayPropertiesList.end();
}

bool CTrevanorApp::IsAnyPmdResultDisplayed() {
  // These ids are the rows "PDf", "PDLambda", "AvrgPDf" and "AvrgPDLambda" of kEvaluations and
  // must move with them. The lock is taken anew for each id, so a change by another thread can
  // fall between two tests.
  for (int id : {8, 9, 10, 11})
    if (IsPropertyDisplayed(id)) return true;
  return false;
}

// The serial number is remembered and stored before the interface is tried, so a failed open
// returns 63 with the new number kept. An empty number means no interface.
int CTrevanorApp::SetUsbGpibInterface(const std::string& serialNumber) {
  {
    std::lock_guard lock(m_settingsMutex);
    m_strUsbGpibSerial = serialNumber;
  }
  WriteSettingString("Options", "USBGPIBInterfaceSN", serialNumber);
  if (!serialNumber.empty()) {
    if (m_pGpibLink->Open(serialNumber) != 0) {
      AppMessageBox("Could not open remote GPIB interface.", travo::MB_OK | travo::MB_ICONERROR);
      return 63;
    }
    // The open was only a trial; the link is closed again and the devices are deactivated after
    // the change.
    m_pGpibLink->Close(0);
    DeactivateAllDevices();
  } else if (m_pGpibLink->IsOpen()) {
    // Here the devices go first, while the link they may be using is still open.
    DeactivateAllDevices();
    m_pGpibLink->Close(0);
  }
  SetDeviceStateChanged();
  return 0;
}

// ---- Desktop: sounds, Escape, message pumps.

void CTrevanorApp::PlayAppSound(int kind) {
  const travo::AppSound sound = travo::AppSoundFor(kind, m_bEmbedded != 0, m_bPlaySounds != 0);
  travo::IAppDesktop* desktop = GetDesktop();
  if (!desktop) return;
  // Zero means none; the two are tested apart, so a sound may have a beep, a wave, both or
  // neither.
  if (sound.beepHz > 0) desktop->Beep(sound.beepHz, sound.beepMs);
  if (sound.wave > 0) desktop->PlayWave(sound.wave);
}

bool CTrevanorApp::IsEscapePressed() {
  travo::IAppDesktop* desktop = GetDesktop();
  return desktop && desktop->IsEscapePressed();
}

void CTrevanorApp::ProcessEscapeMessages() {
  ProcessPaintMessages();
  // Off the GUI thread, or without a desktop, nothing is pumped, so code that may run on a worker
  // can call this; the two pumps below keep the same rule.
  if (travo::IAppDesktop* desktop = GetDesktop(); desktop && IsGuiThread()) desktop->ProcessEscapeMessages();
}

void CTrevanorApp::ProcessMessages() {
  if (travo::IAppDesktop* desktop = GetDesktop(); desktop && IsGuiThread()) desktop->ProcessMessages();
}

void CTrevanorApp::ProcessRemoteCommandMessages() {
  if (travo::IAppDesktop* desktop = GetDesktop(); desktop && IsGuiThread()) desktop->ProcessRemoteCommandMessages();
}

// ---- Services.

void CTrevanorApp::LogWarning(const std::string& text, const std::string& sourceFile, int line) {
  g_GlobalProtocol.LogWarning(text.c_str(), sourceFile.c_str(), line);
}
void CTrevanorApp::LogInfo(const std::string& text, const std::string& sourceFile, int line) {
  g_GlobalProtocol.LogInfo(text.c_str(), sourceFile.c_str(), line);
}
void CTrevanorApp::LogInfoCustomer(const std::string& text, const std::string& sourceFile, int line) {
  g_GlobalProtocol.LogInfoCustomer(text.c_str(), sourceFile.c_str(), line);
}
void CTrevanorApp::LogGeneric(const std::string& text) { g_GlobalProtocol.LogGeneric(text.c_str()); }
void CTrevanorApp::LogStatusMessage(const std::string& text) { g_GlobalProtocol.LogStatusMessage(text.c_str()); }
void CTrevanorApp::LogCategory(const std::string& category, const std::string& text, const std::string& sourceFile,
                               int line) {
  g_GlobalProtocol.LogCategory(category.c_str(), text.c_str(), sourceFile.c_str(), line);
}
void CTrevanorApp::LogApplication(const std::string& text, const std::string& sourceFile, int line) {
  g_GlobalProtocol.LogApplication(text.c_str(), sourceFile.c_str(), line);
}
// LogScripting takes a format, so the text goes in as an argument: a '%' in a script's line would
// otherwise be read as a conversion.
void CTrevanorApp::LogScripting(const std::string& text) { g_GlobalProtocol.LogScripting("%s", text.c_str()); }
void CTrevanorApp::LogSourceCodeMark(const std::string& sourceFile, int line) {
  g_GlobalProtocol.LogSourceCodeMark(sourceFile.c_str(), line);
}

void CTrevanorApp::TrimLogFile() { g_GlobalProtocol.TrimLogFile(false); }

std::string CTrevanorApp::GetProfileString(const std::string& section, const std::string& key,
                                           const std::string& defaultValue) {
  return travo::Profile().GetProfileString(section, key, defaultValue);
}
int CTrevanorApp::GetProfileInt(const std::string& section, const std::string& key, int defaultValue) {
  return travo::Profile().GetProfileInt(section, key, defaultValue);
}
bool CTrevanorApp::WriteProfileString(const std::string& section, const std::string& key, const std::string& value) {
  return travo::Profile().WriteProfileString(section, key, value);
}
bool CTrevanorApp::WriteProfileInt(const std::string& section, const std::string& key, int value) {
  return travo::Profile().WriteProfileInt(section, key, value);
}
bool CTrevanorApp::WriteProfileStringLater(const std::string& section, const std::string& key,
                                           const std::string& value) {
  return travo::Profile().WriteProfileStringLater(section, key, value);
}

CObject* CTrevanorApp::FindDeviceByTarget(const std::string& name, const CRuntimeClass* runtimeClass) {
  return m_pDispatcher->FindDeviceByTarget(name, runtimeClass);
}
CObject* CTrevanorApp::GetGlobalRemoteDevice() { return m_pGlobalRemote; }

CObject* CTrevanorApp::GetCurrentDevice() {
  // Guards the pointer only; the device can still go away after the return.
  std::lock_guard lock(m_registryMutex);
  return m_pCurrentDevice;
}

void CTrevanorApp::SetCurrentDevice(CObject* device) {
  std::lock_guard lock(m_registryMutex);
  m_pCurrentDevice = device;
}

// Without the command window there is no dispatcher to run a command on.
int CTrevanorApp::ExecuteRemoteCommand(const std::string& target, const std::string& command, std::string& reply) {
  if (!m_pCommandWindow) {
    // Cleared so that a caller reusing its string does not take an earlier answer for this
    // command's.
    reply.clear();
    return 17;
  }
  return m_pDispatcher->ExecuteRemoteCommand(target, command, reply);
}

int CTrevanorApp::ExecuteRemoteCommandBin(const std::string& target, const std::string& command,
                                          const std::string& data, std::string& reply) {
  if (!m_pCommandWindow) {
    reply.clear();
    return 17;
  }
  return m_pDispatcher->ExecuteRemoteCommandBin(target, command, data, reply);
}

// ---- Remote control.

int CTrevanorApp::CreateCommandWindow() {
  // The object is kept even when Start fails, and ExecuteRemoteCommand asks only whether it
  // exists. A second call therefore returns 0 without trying the socket again.
  if (m_pCommandWindow) return 0;
  m_pCommandWindow = std::make_unique<CLocalCommandServer>(*m_pDispatcher);
  const int result = m_pCommandWindow->Start();
  // Commands from the bars and devices still run through the dispatcher when
  // another program holds the socket; only other local programs lose their way in.
  if (result != 0) LogWarning("The local command socket is not available", __FILE__, __LINE__);
  return result;
}

int CTrevanorApp::StartRemoteServer() {
  if (m_pRemoteServer) return 0;
  // The port is read here, so a change to m_nRemotePort has to come before this call. The server
  // stays in place after a failure, which lets LastError be asked below.
  m_pRemoteServer = std::make_unique<CRemoteServer>(*m_pDispatcher, m_nRemotePort);
  const int result = m_pRemoteServer->Start();
  // A port in use leaves the program without a server, as a failed listen
  // always did; the log says why, and the status bar tells the user, who
  // would otherwise take the program for one that other programs reach.
  if (result != 0) {
    LogWarning("The remote-control server did not start: " + m_pRemoteServer->LastError(), __FILE__, __LINE__);
    SetStatusMessage(travo::StrFormat("The command server is not running (port %d: %s)", m_nRemotePort,
                                      m_pRemoteServer->LastError().c_str()));
  }
  return result;
}

int CTrevanorApp::StartTelnet() {
  if (m_pTelnet) return 0;
  m_pTelnet = std::make_unique<CTelnet>(*m_pDispatcher, CTelnet::ConfigFromSettings());
  // Registered before Start, so the first client to connect finds the commands.
  m_pTelnet->RegisterDefaultCommands();
  if (m_pTelnet->Start()) return 0;
  LogWarning("The telnet server did not start: " + m_pTelnet->LastError(), __FILE__, __LINE__);
  return 17;
}

std::string CTrevanorApp::MakeNumberedFileName(const std::string& body, const std::string& extension, bool folder) {
  // The flag and the extension change places on the way through.
  return m_Folders.MakeNumberedFileName(body, folder, extension);
}

std::string CTrevanorApp::GetVersionText() { return travo::GetVersionText(); }

// Without a dialog function set the answer is 2.
int CTrevanorApp::ShowOptionsDialog(int page) { return m_optionsDialog ? m_optionsDialog(page) : 2; }

int CTrevanorApp::OnOptions() {
  const int result = ShowOptionsDialog(-1);
  // Sent whatever the dialog returned, so listeners must cope with options that did not change.
  BroadcastDeviceEvent(nullptr, travo::kDeviceEventOptionsChanged, 0);
  return result;
}

std::string CTrevanorApp::GetGPIBMasterDescriptor() {
  std::lock_guard lock(m_settingsMutex);
  return m_strUsbGpibSerial;
}

// The desktop's answer wins. Without one, the user's locale is read from the environment into a
// locale object of its own, leaving the process-wide locale alone; '.' stands when that locale
// cannot be made or names no separator.
char CTrevanorApp::GetDecimalSeparator() {
  if (travo::IAppDesktop* desktop = GetDesktop()) return desktop->GetDecimalSeparator();
  char separator = '.';
  locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (user != static_cast<locale_t>(nullptr)) {
    const char* radix = ::nl_langinfo_l(RADIXCHAR, user);
    // Copied before the locale is freed, because `radix` points into its data.
    if (radix && radix[0]) separator = radix[0];
    ::freelocale(user);
  }
  return separator;
}

bool CTrevanorApp::IsApplicationXMLBarVisible(int index) {
  travo::IAppFrame* frame = GetFrame();
  return frame && frame->IsApplicationBarVisible(index);
}

bool CTrevanorApp::GetPostProcessingFlag() { return m_bModeShowPostProcessAutomatically != 0; }

void CTrevanorApp::SetPostProcessingFlag(bool flag) { m_bModeShowPostProcessAutomatically = flag ? 1 : 0; }

bool CTrevanorApp::OfferToPostProcessBar(CObject* document) {
  // Off the GUI thread the offer is refused rather than queued, since the caller needs the answer
  // at once.
  if (!document || !IsGuiThread()) return false;
  travo::IAppFrame* frame = GetFrame();
  return frame && frame->OfferDocumentToBar(travo::IAppFrame::kPostProcessBar, document);
}

CObject* CTrevanorApp::GetActiveViewDevice() {
  travo::IDocumentWindows* windows = GetDocumentWindows();
  return windows ? windows->ActivePlotDevice() : nullptr;
}

// Returns -1 without a frame. From another thread 0 means only that the request was queued, not
// that the bar exists or has changed.
int CTrevanorApp::ShowApplicationXMLBar(int index, bool shown) {
  if (!GetFrame()) return -1;
  OnGuiThread([this, index, shown] {
    // Fetched again, because the frame may be gone by the time queued work runs.
    travo::IAppFrame* frame = GetFrame();
    if (frame && frame->HasApplicationBar(index)) frame->ShowApplicationBar(index, shown);
  });
  return 0;
}
