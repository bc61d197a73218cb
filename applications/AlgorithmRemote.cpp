#include "AlgorithmRemote.h"

#include <algorithm>
#include <limits>

#include "ActivationOutcome.h"
#include "Archive.h"
#include "Catalogue.h"
#include "Clock.h"
#include "DeviceUi.h"
#include "File.h"
#include "FileUtils.h"
#include "Format.h"
#include "InstrumentDialogs.h"
#include "MeasurementGeneric.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "PromptHost.h"
#include "RecordKinds.h"
#include "ScopedCount.h"
#include "StringUtil.h"
#include "TravoRemoteClient.h"
#include "WorkerThread.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmRemote, CAlgorithmBase)

namespace {

constexpr const char* kCatalogueName = "Remote Control Client";
constexpr const char* kDefaultServer = "127.0.0.1";
constexpr const char* kDefaultTarget = "CompTest*";
constexpr const char* kGlobal = "Global";
// The wait for the client's worker pumps the GUI queue between slices of
// this length, so that the windows stay alive.
constexpr int kWaitSliceMs = 5;
// The event masks of the poll: new data, state changed.
constexpr uint32_t kEventNewData = 2;
constexpr uint32_t kEventStateChanged = 4;
// Plots 0..31 can be flagged in the server's mask.
constexpr int kMaskBits = 32;

// Loads a record of measurement type `type` from reply bytes: 0, the record
// reader's status when the bytes hold a record of another kind (-1), or 10
// when they do not hold a whole record (the readers check every length
// against the bytes there are).
constexpr int kBrokenRecord = 10;
int LoadRecordFromBytes(CMeasurementGeneric& record, int type, const std::string& bytes) {
  if (bytes.size() > std::numeric_limits<unsigned>::max()) return kBrokenRecord;
  try {
    CMemFile file;
    file.Attach(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), static_cast<unsigned>(bytes.size()), 0);
    CArchive ar(&file, CArchive::load, 4096);
    const int status = record.LoadTvb(ar, type);
    ar.Close();
    file.Detach();
    return status;
  } catch (const CArchiveException&) {
    return kBrokenRecord;
  } catch (const CFileException&) {
    return kBrokenRecord;
  }
}

// Loads a property list from reply bytes; false when they do not hold a whole
// list. The list's own reader reports a stream that breaks off instead of
// throwing, and leaves the list as it was.
bool LoadListFromBytes(CPropertyList& list, const std::string& bytes) {
  if (bytes.size() > std::numeric_limits<unsigned>::max()) return false;
  try {
    CMemFile file;
    file.Attach(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), static_cast<unsigned>(bytes.size()), 0);
    CArchive ar(&file, CArchive::load, 4096);
    const int status = list.SerializeStream(ar);
    ar.Close();
    file.Detach();
    return status == 0;
  } catch (const CArchiveException&) {
    return false;
  } catch (const CFileException&) {
    return false;
  }
}

}  // namespace

CAlgorithmRemote::CAlgorithmRemote(int timeoutMs)
    : m_pClient(std::make_unique<CTravoRemoteClient>(true, timeoutMs)), m_nTimeoutMs(timeoutMs) {
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  m_DeviceName = "Remote Client";
  SetName("RemoteClient");
  m_Settings.SetString("Server", kDefaultServer)->m_Flags = CPropertyElement::flagBasic;
  m_Settings.SetString("Target", kDefaultTarget)->m_Flags = CPropertyElement::flagBasic;
}

CAlgorithmRemote::~CAlgorithmRemote() {
  CAlgorithmRemote::Deactivate();
  m_Bars.clear();
  RemoveMirror();
  m_pClient.reset();
}

CDeviceGeneric* CAlgorithmRemote::Create() {
  auto* application = new CAlgorithmRemote();
  travo::AppDevices().AddDevice(application);
  return application;
}

std::string CAlgorithmRemote::GetServer() const { return m_Settings.GetStringEx("Server", kDefaultServer); }

std::string CAlgorithmRemote::GetTarget() const { return m_Settings.GetStringEx("Target", kDefaultTarget); }

std::string CAlgorithmRemote::GetName() { return m_DeviceName + " (" + GetServer() + ")"; }

// ---- Settings.

std::string CAlgorithmRemote::SettingsFile() {
  const std::string section = GetSettingsSection();
  if (section.empty()) return {};
  return travo::mirror::RemoteSettingsFile(travo::AppDevices().GetCommonDataFolder(), section);
}

int CAlgorithmRemote::LoadSettings() {
  if (const int status = CAlgorithmBase::LoadSettings(); status != 0) return status;
  const std::string file = SettingsFile();
  if (file.empty()) return -1;
  // A missing or broken file leaves the list as it was.
  m_Settings.LoadBinary(file);
  return 0;
}

int CAlgorithmRemote::SaveSettings() {
  CAlgorithmBase::SaveSettings();
  const std::string file = SettingsFile();
  if (!file.empty()) m_Settings.SaveBinary(file);
  return 0;
}

int CAlgorithmRemote::ShowPropertiesDialog() {
  Deactivate();
  int result;
  {
    travo::ScopedMessageBoxCount modal;
    result = travo::InstrumentDialogs().ShowPropertyListSheet("Properties", m_Settings);
  }
  travo::AppDeviceEvents().SetDeviceStateChanged();
  return result;
}

// ---- Requests.

int CAlgorithmRemote::AwaitReply(std::string& reply) {
  travo::ScopedMessageBoxCount modal;
  travo::IClock& clock = travo::Clock();
  const uint32_t start = clock.GetTickCount();
  while (!m_pClient->IsReady()) {
    travo::AppStatus().ProcessMessages();
    if (m_pClient->WaitUntilReady(kWaitSliceMs)) break;
    if (m_nTimeoutMs >= 0 && clock.GetTickCount() - start >= static_cast<uint32_t>(m_nTimeoutMs)) {
      // A late answer would be taken for the next request's: the link is
      // given up.
      m_pClient->Disconnect();
      reply.clear();
      travo::AppLog().LogWarning("No answer from the server within the time-out", "AlgorithmRemote", __LINE__);
      return kNoLink;
    }
  }
  return m_pClient->GetReplyBin(reply);
}

template <class Send>
int CAlgorithmRemote::Request(Send send, std::string& reply) {
  reply.clear();
  // A request made from inside the wait of another would replace the one
  // under way and take its reply.
  if (m_nBusy > 0) return kUnknown;
  travo::ScopedCount busy(m_nBusy);
  // The bars bound to this application read and write the server's values
  // through it; while a request waits they see a command going out and
  // leave their fields alone, instead of reading refused requests as the
  // defaults (a bar refreshed from inside the wait showed 300 nm and
  // -100 dBm until its next refresh).
  travo::ScopedCount outgoing(m_nOutgoingCommandDepth);
  if (const int status = send(); status != 0) return status;
  return AwaitReply(reply);
}

int CAlgorithmRemote::SendDeviceCommandRaw(const std::string& target, const std::string& command, std::string& reply) {
  return Request([&] { return m_pClient->SendCommand(target, command); }, reply);
}

int CAlgorithmRemote::SendDeviceCommandGetString(const std::string& target, const std::string& command,
                                                 std::string& text) {
  return SendDeviceCommandRaw(target, command, text);
}

int CAlgorithmRemote::SendDeviceCommandBin(const std::string& target, const std::string& command,
                                           const std::string& data, std::string& reply) {
  const std::vector<uint8_t> payload(data.begin(), data.end());
  return Request([&] { return m_pClient->SendCommandBin(target, command, payload); }, reply);
}

int CAlgorithmRemote::SendDeviceCommand(const std::string& target, const std::string& command) {
  if (travo::EqualNoCase(command, "PropertiesDialog")) return RemotePropertiesDialog(target);
  return CAlgorithmBase::SendDeviceCommand(target, command);
}

int CAlgorithmRemote::RemotePropertiesDialog(const std::string& target) {
  std::string bytes;
  int status = SendDeviceCommandRaw(target, "GetPropertiesBin", bytes);
  if (status != 0) return status;
  CPropertyList list;
  if (!LoadListFromBytes(list, bytes)) return kUnknown;
  int result;
  {
    travo::ScopedMessageBoxCount modal;
    result = travo::InstrumentDialogs().ShowPropertyListSheet("Properties", list);
  }
  if (result != travo::IDOK) return status;
  std::vector<uint8_t> edited;
  SerializeToBytes(list, edited);
  std::string reply;
  return SendDeviceCommandBin(target, "SetPropertiesBin", std::string(edited.begin(), edited.end()), reply);
}

// ---- Activation.

int CAlgorithmRemote::Activate() {
  // Activation always starts from a clean state (and the base's own restart
  // must not drop the connection made below).
  if (IsActive()) Deactivate();
  m_bFailureTold = false;
  m_bActivating = true;
  const int status = ActivateSteps();
  m_bActivating = false;
  if (status != 0) Deactivate();
  return status;
}

int CAlgorithmRemote::ActivateAuto() {
  const int status = Activate();
  return status != 0 && m_bFailureTold ? travo::kActivationFailureTold : status;
}

int CAlgorithmRemote::ActivateSteps() {
  const std::string server = GetServer();
  const std::string target = GetTarget();
  travo::ScopedProgressWindow progress(travo::StrFormat("Connecting to %s...", server.c_str()));

  // 1-2
  if (m_pClient->IsConnected()) m_pClient->Disconnect();
  if (const int status = ConnectPumping(server); status != 0) return status;
  CAlgorithmBase::Activate();
  if (progress) {
    progress->SetText(travo::StrFormat("Server found on %s...", server.c_str()));
    progress->SetPercent(50);
  }
  // 3
  std::string version;
  if (const int status = SendDeviceCommandGetString(kGlobal, "Get Version", version); status != 0) return status;
  // 4
  int active = 0;
  if (const int status = SendDeviceCommandGetInt(target, "Get Active", active); status != 0) {
    // The server answers a target that names none of its devices as an
    // unknown command: the user is told what that means here.
    if (status == kNotHandled) {
      m_bFailureTold = true;
      travo::AppCounters().AppMessageBox(
          travo::StrFormat("No application on the server %s matches the target \"%s\".\r\nSet the \"Target\" of "
                           "the remote client's properties to one of the server's applications.",
                           server.c_str(), target.c_str()),
          travo::MB_OK | travo::MB_ICONWARNING);
    }
    return status;
  }
  if (active == 0) {
    const int answer = travo::AppCounters().AppMessageBox("Application not active on server machine.\r\nActivate now ?",
                                                          travo::MB_YESNO | travo::MB_ICONQUESTION);
    if (answer != travo::IDYES) {
      m_bFailureTold = true;
      return kNotAnswered;
    }
    if (const int status = SendDeviceCommand(target, "Activate"); status != 0) return status;
    // What this client switched on, it switches off again when it leaves.
    m_bActivatedOnServer = true;
  }
  // 5: a server on this machine would show the same bars and plots twice.
  if (travo::mirror::IsLocalServer(server)) {
    if (const int status = SendDeviceCommand(target, "DialogBarShow -1,0"); status != 0) return status;
    if (const int status = SendDeviceCommand(target, "PlotClose -1"); status != 0) return status;
  }
  // 6
  int plotNum = 0;
  std::string plotInfo, barInfo;
  if (const int status = SendDeviceCommandGetInt(target, "Get PlotNum", plotNum); status != 0) return status;
  if (const int status = SendDeviceCommandGetString(target, "Get PlotInfo", plotInfo); status != 0) return status;
  if (const int status = SendDeviceCommandGetString(target, "Get DialogBarInfo", barInfo); status != 0) return status;
  // 7-8
  Mirror(plotNum, plotInfo, barInfo);
  // 9: without a main frame there are no bars, which is no reason to fail.
  CreateBars(nullptr);
  if (const int status = SendDeviceCommand(target, "Set Updated,255"); status != 0) return status;
  // 10
  travo::AppLog().LogInfoCustomer("Connected to Trevanor " + version, "AlgorithmRemote", 181);
  m_LastPollTime = travo::Clock().GetTickCount();
  return 0;
}

int CAlgorithmRemote::ConnectPumping(const std::string& server) {
  // A host that does not answer would hold the GUI for the whole time-out
  // (the client's own): the connection is made on a worker while the GUI
  // queue runs between slices of the program's clock.
  travo::ScopedCount busy(m_nBusy);
  travo::ScopedMessageBoxCount modal;
  m_bConnecting = true;
  m_bConnectCancelled = false;
  int status = kNoLink;
  travo::WorkerThread connector;
  // The worker's end hands `status` over.
  if (connector.Start([this, &server, &status](travo::WorkerThread&) { status = m_pClient->Connect(server); })) {
    while (!connector.WaitUntilReturned(kWaitSliceMs)) travo::AppStatus().ProcessMessages();
  } else {
    status = m_pClient->Connect(server);
  }
  m_bConnecting = false;
  if (status == 0 && m_bConnectCancelled) {
    m_pClient->Disconnect();
    status = kNoLink;
  }
  return status;
}

int CAlgorithmRemote::Deactivate() {
  // Deactivated from inside the connection's wait: the connection is
  // dropped once it is made.
  if (m_bConnecting) {
    m_bConnectCancelled = true;
    return 0;
  }
  ClosePlot(-1);
  ShowBar(-1, 0);
  if (m_bActivatedOnServer && m_pClient && m_pClient->IsConnected()) {
    // The server's application was activated by this client: it is
    // deactivated there, which gives its instruments free again, rather
    // than left running and locked without anybody's bar.
    if (SendDeviceCommand(GetTarget(), "DeActivate") != 0)
      travo::AppLog().LogWarning("The server's application could not be deactivated", "AlgorithmRemote", __LINE__);
  }
  m_bActivatedOnServer = false;
  if (m_pClient && m_pClient->IsConnected()) m_pClient->Disconnect();
  CAlgorithmBase::Deactivate();
  return 0;
}

// ---- Mirrored plots and records.

void CAlgorithmRemote::RemoveMirror() {
  RemoveAllPlots();
  m_RecordMap.clear();
  m_Records.clear();
  m_RetiredRecords.clear();
}

void CAlgorithmRemote::Mirror(int plotNum, const std::string& plotInfo, const std::string& barInfo) {
  ClosePlot(-1);
  RemoveMirror();
  const travo::mirror::MirrorPlan plan =
      travo::mirror::PlanMirror(plotNum, plotInfo, barInfo, travo::mirror::ProgramMirrorRegistry());
  for (const std::string& note : plan.notes) travo::AppLog().LogWarning(note, "AlgorithmRemote", __LINE__);

  std::vector<int> created(plan.records.size(), -1);
  for (size_t i = 0; i < plan.records.size(); ++i) {
    std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(plan.records[i].className));
    auto* record = DynamicDowncast<CMeasurementGeneric>(object.get());
    if (!record) continue;
    object.release();
    created[i] = static_cast<int>(m_Records.size());
    m_Records.emplace_back(record);
  }
  for (size_t i = 0; i < plan.plots.size(); ++i) {
    const travo::mirror::PlotEntry& plot = plan.plots[i];
    AddPlot(plot.name, plot.type, plot.option, plot.viewId, 0, nullptr);
    const int planned = plan.recordOfPlot[i];
    m_RecordMap.push_back(planned >= 0 ? created[static_cast<size_t>(planned)] : -1);
  }

  m_Bars.clear();
  m_BarEntries = plan.bars;
  m_Bars.resize(m_BarEntries.size());
}

CMeasurementGeneric* CAlgorithmRemote::GetCurrentMeasurement(int plot) {
  if (plot < 0) plot = GetDefaultPlotIndex();
  if (plot < 0 || plot >= static_cast<int>(m_RecordMap.size())) return nullptr;
  const int record = m_RecordMap[static_cast<size_t>(plot)];
  return record >= 0 ? m_Records[static_cast<size_t>(record)].get() : nullptr;
}

// ---- Bars.

int CAlgorithmRemote::GetBarCount() { return static_cast<int>(m_BarEntries.size()); }

std::string CAlgorithmRemote::GetBarNames(int bar) {
  const travo::mirror::BarEntry* entry = GetBarEntry(bar);
  return entry ? entry->name : std::string();
}

const travo::mirror::BarEntry* CAlgorithmRemote::GetBarEntry(int bar) const {
  if (bar < 0 || bar >= static_cast<int>(m_BarEntries.size())) return nullptr;
  return &m_BarEntries[static_cast<size_t>(bar)];
}

int CAlgorithmRemote::CreateBars(void*) {
  travo::IAppDevices& app = travo::AppDevices();
  if (!app.HasMainFrame()) return -1;
  int result = 0;
  for (size_t i = 0; i < m_BarEntries.size(); ++i) {
    if (m_Bars[i]) continue;
    const travo::mirror::BarEntry& entry = m_BarEntries[i];
    // The factory binds the bar to this application; its commands go to the
    // server's application by name.
    m_Bars[i] = travo::CreateDeviceBar(entry.barClass, this, entry.name, app.NextBarId());
    if (!m_Bars[i]) {
      result = -1;
      continue;
    }
    m_Bars[i]->Bar().SetCommandTarget(GetTarget());
    m_Bars[i]->Show(false);
  }
  return result;
}

travo::IDeviceBar* CAlgorithmRemote::GetBar(int bar) {
  if (bar < 0 || bar >= static_cast<int>(m_Bars.size()) || !m_Bars[static_cast<size_t>(bar)]) return nullptr;
  return &m_Bars[static_cast<size_t>(bar)]->Bar();
}

void CAlgorithmRemote::AddressBars() {
  for (const auto& holder : m_Bars)
    if (holder) holder->Bar().SetCommandTarget(GetTarget());
}

int CAlgorithmRemote::ShowBar(int bar, int show) {
  auto showOne = [show](travo::IBarHolder* holder) {
    if (!holder) return;
    holder->Show(show != 0);
    if (show) holder->Bar().RefreshFromDevice();
  };
  if (bar == -1 || bar == -2) {
    for (size_t i = 0; i < m_Bars.size(); ++i)
      if (bar == -1 || m_BarEntries[i].visibleAtStart) showOne(m_Bars[i].get());
  } else if (bar >= 0 && bar < static_cast<int>(m_Bars.size())) {
    showOne(m_Bars[static_cast<size_t>(bar)].get());
  }
  if (bar == -2 && show) {
    if (GetPlotCount() > 0) OpenPlot(GetDefaultPlotIndex(), 0);
    // The bars' help is the application's (CDeviceBarBase::OnHelp).
    if (TakeFirstShowHelp() && !m_Bars.empty()) ShowHelp();
  }
  return 0;
}

void CAlgorithmRemote::NotifyBars(int what, int hint, int value) {
  for (const auto& holder : m_Bars)
    if (holder && holder->IsShown()) holder->Bar().UpdateFromDevice(what, hint, value);
}

// ---- Polling.

void CAlgorithmRemote::PeriodicUpdate() {
  CAlgorithmBase::PeriodicUpdate();
  if (!IsActive() || m_bActivating || m_nBusy > 0) return;
  if (travo::Clock().GetTickCount() - m_LastPollTime <= kPollIntervalMs) return;
  Poll();
  m_LastPollTime = travo::Clock().GetTickCount();
}

bool CAlgorithmRemote::RemirrorRecords() {
  std::string plotInfo;
  if (SendDeviceCommandGetString(GetTarget(), "Get PlotInfo", plotInfo) != 0) return false;
  const int plots = static_cast<int>(m_RecordMap.size());
  const travo::mirror::MirrorPlan plan =
      travo::mirror::PlanMirror(plots, plotInfo, std::string(), travo::mirror::ProgramMirrorRegistry());
  // Another list of plots is another application: activating again mirrors it.
  if (static_cast<int>(plan.plots.size()) != plots) {
    travo::AppLog().LogWarning("The server's application now lists other plots", "AlgorithmRemote", __LINE__);
    return false;
  }
  const auto sameClass = [](const CMeasurementGeneric* record, const std::string& className) {
    return record && className == record->GetRuntimeClass()->m_lpszClassName;
  };
  bool changed = false;
  std::vector<std::unique_ptr<CMeasurementGeneric>> records(plan.records.size());
  std::vector<int> recordMap(static_cast<size_t>(plots), -1);
  for (int plot = 0; plot < plots; ++plot) {
    const int planned = plan.recordOfPlot[static_cast<size_t>(plot)];
    const int old = m_RecordMap[static_cast<size_t>(plot)];
    if (planned < 0) {
      changed = changed || old >= 0;
      continue;
    }
    recordMap[static_cast<size_t>(plot)] = planned;
    std::unique_ptr<CMeasurementGeneric>& record = records[static_cast<size_t>(planned)];
    if (record) continue;
    const std::string& className = plan.records[static_cast<size_t>(planned)].className;
    // The plot's record goes on where its kind is still the same.
    if (old >= 0 && sameClass(m_Records[static_cast<size_t>(old)].get(), className)) {
      record = std::move(m_Records[static_cast<size_t>(old)]);
      continue;
    }
    changed = true;
    auto retired = std::find_if(m_RetiredRecords.begin(), m_RetiredRecords.end(),
                                [&](const auto& kept) { return sameClass(kept.get(), className); });
    if (retired != m_RetiredRecords.end()) {
      record = std::move(*retired);
      m_RetiredRecords.erase(retired);
      continue;
    }
    std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(className.c_str()));
    if (auto* made = DynamicDowncast<CMeasurementGeneric>(object.get())) {
      object.release();
      record.reset(made);
    }
  }
  for (int plot = 0; plot < plots; ++plot)
    if (int& index = recordMap[static_cast<size_t>(plot)]; index >= 0 && !records[static_cast<size_t>(index)])
      index = -1;
  for (auto& record : m_Records)
    if (record) m_RetiredRecords.push_back(std::move(record));
  m_Records = std::move(records);
  m_RecordMap = std::move(recordMap);
  return changed;
}

bool CAlgorithmRemote::FetchMeasurement(int plot) {
  CMeasurementGeneric* record = GetCurrentMeasurement(plot);
  if (!record) return false;
  std::string bytes;
  if (SendDeviceCommandRaw(GetTarget(), travo::StrFormat("MeasurementGet %d", plot), bytes) != 0) return false;
  // The record's own kind decides how its bytes read: every kind of its
  // class whose records carry a document header (RecordKinds.h). A Stokes
  // record (the Poincare and Stokes plots) reads as a SOP record wherever
  // its plot stands; a PMD record holds the full results or, from the
  // applications that evaluate less (Jarn's), the basic ones, and the bytes
  // say which.
  std::vector<int> types;
  for (const travo::records::RecordKind& kind : travo::records::Kinds())
    if (kind.documentIds[0] != 0 && kind.holds(*record)) types.push_back(kind.type);
  if (types.empty()) types = {plot == 0 ? 1 : 3};
  // The bytes are tried on a scratch record first, so that a broken reply
  // never leaves the shown record half loaded.
  int status = kBrokenRecord;
  for (const int type : types) {
    std::unique_ptr<CObject> object(record->GetRuntimeClass()->CreateObject());
    auto* scratch = DynamicDowncast<CMeasurementGeneric>(object.get());
    if (!scratch) return false;
    scratch->SetMeasurementType(type);
    status = LoadRecordFromBytes(*scratch, type, bytes);
    if (status == 0) {
      record->SetMeasurementType(type);
      LoadRecordFromBytes(*record, type, bytes);
      return true;
    }
    if (status != CMeasurementGeneric::kOtherDocument) break;
  }
  // The server's plot shows another kind of record than it did when it was
  // mirrored (the legacy application's sweep record gives way to its PMD
  // result): the record is made anew in that kind and the bytes read again.
  if (status == CMeasurementGeneric::kOtherDocument && !m_bRemirroring) {
    m_bRemirroring = true;
    const bool again = RemirrorRecords() && GetCurrentMeasurement(plot) != nullptr && FetchMeasurement(plot);
    m_bRemirroring = false;
    if (again) return true;
  }
  // The plot keeps what it showed; the log tells why it does not change (the
  // status bar shows the server's status text at each poll).
  const std::string text =
      status == CMeasurementGeneric::kOtherDocument
          ? travo::StrFormat("Measurement %d from the server could not be read: it is another kind of measurement",
                             plot)
          : travo::StrFormat("Measurement %d from the server could not be read: the reply holds no whole measurement",
                             plot);
  travo::AppLog().LogWarning(text, "AlgorithmRemote", __LINE__);
  return false;
}

void CAlgorithmRemote::Poll() {
  const std::string target = GetTarget();
  int mask = 0;
  if (SendDeviceCommandGetInt(target, "Get Updated", mask) != 0) return;
  const int plots = std::min(GetPlotCount(), kMaskBits);
  // Plots that show one record on the server share it here: it is fetched
  // once a poll.
  std::vector<const CMeasurementGeneric*> loaded;
  for (int i = 0; i < plots; ++i) {
    if (((static_cast<uint32_t>(mask) >> i) & 1u) == 0) continue;
    const CMeasurementGeneric* record = GetCurrentMeasurement(i);
    if (!record || std::find(loaded.begin(), loaded.end(), record) != loaded.end()) continue;
    if (FetchMeasurement(i)) loaded.push_back(GetCurrentMeasurement(i));
  }
  if (mask != 0) {
    if (SendDeviceCommand(target, "Set Updated,0") != 0) return;
    travo::IAppDeviceEvents& events = travo::AppDeviceEvents();
    events.BroadcastDeviceEvent(nullptr, kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
    events.BroadcastDeviceEvent(nullptr, kEventStateChanged, 0);
  }
  std::string text;
  if (SendDeviceCommandGetString(kGlobal, "Get StatusMessage", text) != 0) return;
  travo::AppStatus().SetStatusMessage(text, 0, -1);
  double progress = 0.0;
  if (SendDeviceCommandGetDouble(kGlobal, "Get StatusProgress", progress) != 0) return;
  travo::AppStatus().SetStatusProgress(progress);
}
