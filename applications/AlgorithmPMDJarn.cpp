#include "AlgorithmPMDJarn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "Clock.h"
#include "DevicePolarimeter.h"
#include "DeviceUi.h"
#include "Format.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "WorkerThread.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPMDJarn, CAlgorithmBase)
static const travo::CommandWordsRegistration<CAlgorithmPMDJarn> travoCommandWords;

int64_t CAlgorithmPMDJarn::s_LastUpdateTick = 0;

namespace {

void Broadcast(uint32_t mask, std::intptr_t argument = 0) {
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, mask, argument);
}

}  // namespace

// The read of one poll, on a worker thread: a finished acquisition's whole
// read takes its time (a long sweep's records, and in emulation its
// samples and sweep log), which the GUI thread does not wait for. Its
// status is handled on a later tick, once the worker has returned; until
// then the GUI thread leaves the driver alone.
struct CAlgorithmPMDJarn::PendingRead {
  // What the read answered; "in progress" until the worker has set it (a
  // read that ended by an exception delivered nothing).
  int status = kStatusInProgress;
  int previousTimeout = -1;
  // Last: joined before the members the worker writes go.
  travo::WorkerThread worker;
};

CAlgorithmPMDJarn::CAlgorithmPMDJarn() {
  m_Name = kDisplayName;
  m_DeviceName = kKeyWord;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  SetTargetName(std::string());
  RemoveAllPlots();
  AddPlot("DGD", 3, 1, 3, 0, nullptr);
  AddPlot("PDL", 4, 1, 3, 0, nullptr);
  AddPlot("Power/Loss", 5, 1, 3, 0, nullptr);
  AddPlot("PSP", 9, 3, 3, 0, nullptr);
  AddPlot("SOPMD", 10, 1, 3, 0, nullptr);
  // The word a remote client polls for new results: Busy stays 0 while the
  // acquisition runs, and one record object takes every sweep's result.
  AddProperty("Updated", &m_nUpdated, kPropInt | kPropRead | kPropWrite);
  AddBarSettings();
}

void CAlgorithmPMDJarn::AddBarSettings() {
  namespace declared = travo::setting;
  // The sweep the acquisition uses, as its records will lie: shown, never
  // written (only a remote start gives one).
  const std::pair<const declared::Declared*, double RunSweep::*> sweep[] = {
      {&declared::kWavelengthStart, &RunSweep::startNm},
      {&declared::kWavelengthStop, &RunSweep::stopNm},
      {&declared::kSweepRate, &RunSweep::rateNmPerS},
  };
  for (const auto& [setting, field] : sweep)
    AddSetting(
        *setting,
        [this, field = field](double& value) {
          value = GetRunSweep().*field;
          return true;
        },
        nullptr, kRemoteNone);
  AddSetting(declared::kResolution, m_Resolution, kRemoteNone);
  AddSetting(declared::kAutoGain, m_AutoGainSetting, kRemoteNone);
  AddSetting(
      declared::kCurrentGain,
      [this](double& value) {
        value = m_GainSetting;
        return true;
      },
      [this](double value) {
        const int gain = static_cast<int>(std::lround(value));
        m_GainSetting = gain;
        // Straight to the instrument while the gain is the user's; its
        // answer is not looked at. The instrument holds the gains it has
        // (fewer steps than the field takes on some models): read back at
        // once, so that the field shows and tells what it holds rather than
        // changing silently at the next refresh.
        if (m_AutoGainSetting == 0)
          if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) {
            driver->CommonVariableSetInt(3, 17, 0, gain);
            UpdateState();
          }
        return kOk;
      },
      kRemoteNone);
}

CAlgorithmPMDJarn::~CAlgorithmPMDJarn() {
  Deactivate();
  m_pBar.reset();
}

CDeviceGeneric* CAlgorithmPMDJarn::Create() {
  auto* application = new CAlgorithmPMDJarn;
  travo::AppDevices().AddDevice(application);
  return application;
}

CDevicePolarimeter* CAlgorithmPMDJarn::GetPolarimeter() {
  if (m_pPolarimeter && !IsListed(m_pPolarimeter)) {
    m_pPolarimeter = nullptr;
    m_pPolarimeterDriver = nullptr;
  }
  return m_pPolarimeter;
}

CVelkDriverPolarimeter* CAlgorithmPMDJarn::GetPolarimeterDriver() {
  GetPolarimeter();  // forgets both when the polarimeter left the list
  return m_pPolarimeterDriver;
}

bool CAlgorithmPMDJarn::HasActivePolarimeter() {
  CDevicePolarimeter* polarimeter = GetPolarimeter();
  return polarimeter && m_pPolarimeterDriver && polarimeter->IsActive();
}

// ---- Bars.

int CAlgorithmPMDJarn::GetBarCount() { return 1; }
std::string CAlgorithmPMDJarn::GetBarNames(int) { return kBarTitle; }

int CAlgorithmPMDJarn::CreateBars(void*) {
  travo::IAppDevices& app = travo::AppDevices();
  if (!app.HasMainFrame()) return -1;
  if (!m_pBar) m_pBar = travo::CreateDeviceBar(kBarClass, this, kBarTitle, app.NextBarId());
  if (!m_pBar) return -1;
  m_pBar->Show(false);
  return 0;
}

CMeasurementGeneric* CAlgorithmPMDJarn::GetCurrentMeasurement(int) { return &m_Record; }

// The bar's two operations for remote clients: "StartAcquisition" with the
// sweep as "start,stop,rate" (nm, nm, nm/s; none: the instrument's fixed
// set-up), and "StopAcquisition". A script gets a code for every refusal,
// and a refused start leaves the sweep of the acquisition before it alone.
const travo::CommandWordTable<CAlgorithmPMDJarn>& CAlgorithmPMDJarn::Commands() {
  using App = CAlgorithmPMDJarn;
  using Args = travo::CommandArgs;
  static const travo::CommandWordTable<App> table = {
      {"StartAcquisition",
       [](App& app, const Args& args, std::string&) -> int {
         if (app.m_bAcquiring) return kUnknown;
         if (!app.HasActivePolarimeter()) return kNoPolarimeter;
         // A fourth number or more is ignored, as further arguments are.
         if (!args.empty() && args.size() < 3) return kMissingArgument;
         double sweepStart = 0.0, sweepStop = 0.0, rate = 0.0;
         if (!args.empty()) {
           // The sweep the instrument is triggered by: a range on the axis of
           // the wavelengths and a rate the laser can sweep, the stop above
           // the start. Anything else would start the fixed set-up silently
           // instead.
           if (!ValueRule::Wavelength().Takes(args[0], sweepStart) ||
               !ValueRule::Wavelength().Takes(args[1], sweepStop) ||
               !ValueRule::Positive(1000.0).Takes(args[2], rate) || sweepStop <= sweepStart)
             return kUnknown;
         }
         app.SetSweep(sweepStart, sweepStop, rate);
         const int started = app.StartAcquisition(app.m_TriggerFlagA, app.m_TriggerFlagB);
         // The bar shows the sweep that runs and greys its set-up at once,
         // not at the poll's next refresh.
         Broadcast(kEventState);
         return started;
       }},
      {"StopAcquisition",
       [](App& app, const Args&, std::string&) -> int {
         const int stopped = app.StopAcquisition();
         Broadcast(kEventState);
         return stopped;
       }},
  };
  return table;
}

// ---- Activation.

int CAlgorithmPMDJarn::Activate() {
  RetryHeldPolarimeters();
  if (IsActive()) Deactivate();
  // Without any polarimeter in the list there is no activation whose result
  // could be passed on: that is "no polarimeter", never a success.
  int result = kNoPolarimeter;
  travo::IAppDevices& app = travo::AppDevices();
  for (int i = 0; i < app.GetDeviceCount() && !m_pPolarimeter; ++i) {
    auto* polarimeter = DynamicDowncast<CDevicePolarimeter>(app.GetDevice(i));
    if (!polarimeter) continue;
    result = TakeDevice(polarimeter);
    if (result != 0) continue;
    CVelkDriverPolarimeter* driver = polarimeter->GetPolarimeterDriver();
    if (!driver) {
      polarimeter->Unlock();
      result = kNoPolarimeter;
      continue;
    }
    m_pPolarimeter = polarimeter;
    m_pPolarimeterDriver = driver;
    // The acquisition sets up the polarimeter's sweep itself.
    m_nPolarimeterFollowedTLS = polarimeter->GetFollowTLS();
    polarimeter->SetFollowTLS(0);
  }
  if (m_pPolarimeterDriver) {
    m_AcquisitionSamples = m_pPolarimeterDriver->GetMaxSamples();
    m_bFullModel = ContainsModelName(m_pPolarimeterDriver->GetDisplayName(), "KX-1") ? 0 : 1;
    CAlgorithmBase::Activate();
    result = 0;
  }
  travo::AppLog().LogGeneric(travo::StrFormat("CAlgorithmPMDJarn (%s): Activate = 0x%X (%s)", GetName().c_str(),
                                              static_cast<unsigned>(result),
                                              VelkErrorConvertString(result, 0).c_str()));
  return result;
}

int CAlgorithmPMDJarn::Deactivate() {
  RetryHeldPolarimeters();
  ShowBar(-1, 0);
  ClosePlot(-1);
  StopAcquisition();
  CancelRead();
  m_bAcquiring = 0;
  if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) {
    driver->ResetAcquisition();
    if (m_nPolarimeterFollowedTLS >= 0) m_pPolarimeter->SetFollowTLS(m_nPolarimeterFollowedTLS);
    ReleasePolarimeter(m_pPolarimeter);
  }
  m_nPolarimeterFollowedTLS = -1;
  m_pPolarimeter = nullptr;
  m_pPolarimeterDriver = nullptr;
  CAlgorithmBase::Deactivate();
  return 0;
}

int CAlgorithmPMDJarn::StopRun() {
  if (m_bAcquiring) StopAcquisition();
  return 0;
}

int CAlgorithmPMDJarn::SaveSettings() {
  const int base = CAlgorithmBase::SaveSettings();
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  if (!section.empty()) travo::AppSettings().WriteSettingInt(section, "Type", GetType());
  return 0;
}

// ---- Start and stop.

int CAlgorithmPMDJarn::StartAcquisition(int flagA, int flagB) {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!IsActive() || m_bAcquiring || !driver || !HasActivePolarimeter()) return -1;
  m_TriggerFlagA = flagA;
  m_TriggerFlagB = flagB;
  // A new acquisition keeps its results in a history file of its own.
  m_HistoryName.clear();
  driver->StopAcquisition();
  m_AcquisitionSamples = driver->GetMaxSamples();
  m_PreTriggerWindow = driver->GetPreTriggerSamples();
  m_PostTriggerWindow = driver->GetPostTriggerSamples();
  driver->CommonVariableSetInt(3, 3, 0, kTriggerSource);
  // The instrument places its records on the wavelength axis from the
  // sweep's start and rate: the fixed ones stand for a sweep the bar does
  // not give, else a 1523-1570 nm sweep came out as 1550 nm onwards at
  // 100 nm/s over the whole maximum acquisition (up to 2740 nm).
  driver->CommonVariableSetFloat(3, 1, 0, HasSweep() ? static_cast<float>(m_SweepStart) : kWavelengthNm);
  driver->CommonVariableSetFloat(3, 2, 0, HasSweep() ? static_cast<float>(m_SweepRate) : kSweepRate);
  driver->CommonVariableSetInt(3, 6, 0, 1);
  // The instrument answers with the rate it can do; that rate is set once
  // more so that everything after it works at the accepted value.
  float accepted = kSamplingRateKHz;
  driver->SetSamplingRate(kSamplingRateKHz, &accepted);
  driver->SetSamplingRate(accepted, &accepted);
  if (HasSweep() && accepted > 0.0f) {
    // Samples for the sweep's duration, and no more than the instrument holds.
    const double seconds = (m_SweepStop - m_SweepStart) / m_SweepRate;
    const double needed = std::ceil(seconds * accepted * 1000.0) + 1.0;
    if (needed < m_AcquisitionSamples) m_AcquisitionSamples = static_cast<int>(needed);
  }
  driver->SetMeasurementMode(kPmdMode);
  driver->CommonVariableSetInt(3, 12, 0, 1);
  driver->CommonVariableSetInt(3, 16, 0, m_AcquisitionSamples);
  driver->CommonVariableSetInt(3, 36, 0, m_PreTriggerWindow);
  driver->CommonVariableSetInt(3, 37, 0, m_PostTriggerWindow);
  driver->CommonVariableSetInt(3, 14, 0, m_AutoGainSetting);
  driver->CommonVariableSetInt(3, 17, 0, m_GainSetting);
  m_bAcquiring = 1;
  return 0;
}

CAlgorithmPMDJarn::RunSweep CAlgorithmPMDJarn::GetRunSweep() {
  if (HasSweep()) return {m_SweepStart, m_SweepStop, m_SweepRate};
  int samples = m_AcquisitionSamples;
  if (samples <= 0)
    if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) samples = driver->GetMaxSamples();
  // Sample k lies at start + rate x k / sampling rate; the instrument's
  // largest acquisition would reach far beyond its wavelengths (2740 nm).
  const double seconds = std::max(samples, 0) / (double(kSamplingRateKHz) * 1000.0);
  const double stop = std::min(double(kWavelengthNm) + double(kSweepRate) * seconds, double(kMaxWavelengthNm));
  return {kWavelengthNm, stop, kSweepRate};
}

std::string CAlgorithmPMDJarn::StartRefusal() {
  if (!IsActive()) return GetName() + " is not active. Activate it, then press Start.";
  if (m_bAcquiring) {
    // Started by a command, say: the acquisition goes on with its sweep,
    // which a second start would neither change nor restart.
    const RunSweep sweep = GetRunSweep();
    return travo::StrFormat("%s is acquiring already (%.3f to %.3f nm at %.3f nm/s). Press Stop, then Start.",
                            GetName().c_str(), sweep.startNm, sweep.stopNm, sweep.rateNmPerS);
  }
  if (!HasActivePolarimeter()) return GetName() + " has lost its polarimeter. Activate it again, then press Start.";
  return std::string();
}

int CAlgorithmPMDJarn::StopAcquisition() {
  CancelRead();
  if (!IsActive()) return -1;
  if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) {
    driver->StopAcquisition();
    driver->SetMeasurementMode(1);
    driver->ResetAcquisition();
    driver->SetSamples(256);
    driver->SetTriggerSource(0);
    driver->SetWavelengthAndSweepRate(kWavelengthNm, 0.0f);
  }
  m_bAcquiring = 0;
  return 0;
}

// ---- Results.

bool CAlgorithmPMDJarn::TakeResult(const CMeasurementPMDMMME& records) {
  // The record changes only for a sweep that measured something: rows
  // rise in wavelength, so one row inside the sweep is a result.
  bool inSweep = false;
  for (int row = 0; row < records.GetRowCount() && !inSweep; ++row) {
    const double nm = records.GetRowFloat(row, 0);
    inSweep = !HasSweep() || (nm >= m_SweepStart - 1e-3 && nm <= m_SweepStop + 1e-3);
  }
  if (!inSweep) {
    const RunSweep sweep = GetRunSweep();
    travo::AppLog().LogGeneric(travo::StrFormat(
        "CAlgorithmPMDJarn (%s): a sweep without a wavelength in %.2f to %.2f nm (%d records), the last result is kept",
        GetName().c_str(), sweep.startNm, sweep.stopNm, records.GetRowCount()));
    return false;
  }
  m_Record.BuildFrom(records);
  // The principal states and the SOPMD the plots show are kept in a saved
  // file only by the full results: a reopened file shows what the
  // application showed.
  m_Record.SetMeasurementType(CMeasurementPMD::kTypeFull);
  // The application shows its plots whatever the options say for other
  // results; the saved file names them, so that it opens with them too.
  std::string shown;
  for (int plot = 0; plot < GetPlotCount(); ++plot) shown += (plot > 0 ? ";" : "") + GetPlotName(plot);
  m_Record.GetProperties().SetString(CMeasurementPMD::kShownPlotsKey, shown);
  // The record names the resolution it was evaluated with, as every PMD
  // result does: exports and reports print it.
  m_Record.GetProperties().SetDouble("Resolution", m_ArmedResolution);
  // Records outside the sweep (before its trigger, after its end) are not
  // part of the measured range.
  if (HasSweep()) {
    int first = 0;
    const int rows = m_Record.GetRowCount();
    while (first < rows && m_Record.GetRowFloat(first, 0) < m_SweepStart - 1e-3) ++first;
    int last = rows;
    while (last > first && m_Record.GetRowFloat(last - 1, 0) > m_SweepStop + 1e-3) --last;
    if (last < rows) m_Record.SetRowCount(last);
    if (first > 0) m_Record.RemoveFirstRows(first);
    CPropertyList& properties = m_Record.GetProperties();
    properties.SetDouble("WavelengthStart", m_SweepStart);
    properties.SetDouble("WavelengthStop", m_SweepStop);
    properties.SetDouble("SweepRate", m_SweepRate);
    m_Record.EvaluateAllResults();
  }
  // The result is dated by the sweep it comes from: exports and reports
  // show it as the time of the measurement.
  m_Record.GetProperties().SetString("Date", FormatCurrentTime("%Y/%m/%d %H:%M:%S"));
  m_Record.GetProperties().SetDouble("TimeCount", static_cast<double>(std::time(nullptr)));
  const int rows = m_Record.GetRowCount();
  std::string text = travo::StrFormat("CAlgorithmPMDJarn (%s): result of %d wavelengths", GetName().c_str(), rows);
  if (rows > 0)
    text += travo::StrFormat(", %.2f to %.2f nm, average DGD %.3f ps", m_Record.GetRowFloat(0, 0),
                             m_Record.GetRowFloat(rows - 1, 0), m_Record.GetProperties().GetDouble("PMD", 0.0));
  travo::AppLog().LogGeneric(text);
  return true;
}

void CAlgorithmPMDJarn::KeepResultInBackground() {
  // Each sweep of the acquisition brings a newer result of the same
  // measurement: it replaces the acquisition's history copy rather than
  // adding a file per sweep (15 files in 18 s of one acquisition).
  KeepResultBy(m_HistoryWriter, m_Record, &m_HistoryName);
}

// ---- Poll.

int CAlgorithmPMDJarn::UpdateState() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return 0;
  int gain = m_GainSetting;
  const int result = driver->GetGain(0, &gain);
  if (result == 0) m_GainSetting = gain;
  return result;
}

int CAlgorithmPMDJarn::AcquisitionFlags() const {
  int flags = kAcquisitionFlags;
  if (travo::AppSettings().GetSettingInt("Options", "UseRavineSweep", 1) != 0) flags += kFlagRavineSweep;
  if (m_TriggerFlagA) flags += kFlagTriggerA;
  if (m_TriggerFlagB) flags += kFlagTriggerB;
  if (m_ExtraFlag) flags += kFlagExtra;
  return flags;
}

void CAlgorithmPMDJarn::PeriodicUpdate() {
  CAlgorithmBase::PeriodicUpdate();
  // A polarimeter deactivated under the acquisition never gives a sweep
  // again: the acquisition ends as a Stop ends it, and says why.
  if (CDevicePolarimeter* polarimeter = GetPolarimeter(); m_bAcquiring && polarimeter && !polarimeter->IsActive()) {
    StopAcquisition();
    Broadcast(kEventState);
    TellInstrumentNotActive(*polarimeter, kNoPolarimeter, true);
    return;
  }
  if (m_bAcquiring) Poll();
}

bool CAlgorithmPMDJarn::WaitForRead(uint32_t limitMs) { return !m_pRead || m_pRead->worker.WaitUntilReturned(limitMs); }

void CAlgorithmPMDJarn::CancelRead() {
  if (!m_pRead) return;
  std::unique_ptr<PendingRead> read = std::move(m_pRead);
  // The read cannot be broken off: it is waited for.
  read->worker.Stop();
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return;
  if (read->previousTimeout >= 0) driver->SetTimeout(read->previousTimeout);
  // A read that brought a whole sweep is that sweep's result: a Stop, the
  // bar's Exit or the program's exit keeps it (and asks about it) instead
  // of dropping a measurement the instrument had finished.
  if (read->status == 0 && m_bAcquiring) DeliverResult(*driver, false);
}

void CAlgorithmPMDJarn::DeliverResult(CVelkDriverPolarimeter& driver, bool withSound) {
  if (!TakeResult(driver.GetPmdRecords())) {
    // No new result: a script polling "Updated" reads none, and the last
    // good record stays on show and in the history.
    const RunSweep sweep = GetRunSweep();
    travo::AppStatus().SetStatusMessage(
        travo::StrFormat("%s: the last sweep brought no wavelength in %.2f to %.2f nm; the last result is kept.",
                         GetName().c_str(), sweep.startNm, sweep.stopNm));
    return;
  }
  StatusFromCode(0);
  // Every plot shows this one record: bit 0 stands for all of them.
  m_nUpdated |= 1;
  KeepResultInBackground();
  Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  Broadcast(kEventState);
  if (withSound) travo::AppStatus().PlayAppSound(kResultSound);
}

int CAlgorithmPMDJarn::ReadOnce(CVelkDriverPolarimeter& driver) {
  if (!ReadsOnWorker()) {
    const int previousTimeout = driver.SetTimeout(kReadTimeoutMs);
    int done = 0;
    const int status = driver.ReadMeasurement(&done, -1, 0x7FFFFFFF);
    if (previousTimeout >= 0) driver.SetTimeout(previousTimeout);
    return status;
  }
  if (!m_pRead) {
    auto read = std::make_unique<PendingRead>();
    read->previousTimeout = driver.SetTimeout(kReadTimeoutMs);
    PendingRead* job = read.get();
    CVelkDriverPolarimeter* reader = &driver;
    if (!read->worker.Start([job, reader](travo::WorkerThread&) {
          int done = 0;
          job->status = reader->ReadMeasurement(&done, -1, 0x7FFFFFFF);
        })) {
      if (read->previousTimeout >= 0) driver.SetTimeout(read->previousTimeout);
      return kStatusInProgress;
    }
    m_pRead = std::move(read);
    return kStatusInProgress;
  }
  if (m_pRead->worker.IsRunning()) return kStatusInProgress;
  std::unique_ptr<PendingRead> read = std::move(m_pRead);
  // Joining orders the worker's writes (the driver's records) before the
  // reads here.
  read->worker.Stop();
  if (read->previousTimeout >= 0) driver.SetTimeout(read->previousTimeout);
  return read->status;
}

void CAlgorithmPMDJarn::Poll() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) {
    // The polarimeter was removed from the list while acquiring.
    CancelRead();
    m_bAcquiring = 0;
    return;
  }

  // One refresh every interval for all instances together; a clock that
  // went back (a new process-wide clock) counts as due. Not while a read
  // is going on: the driver is the worker's then.
  const auto now = static_cast<int64_t>(travo::Clock().GetTickCount64());
  if (!m_pRead && (now < s_LastUpdateTick || now - s_LastUpdateTick >= kUpdateIntervalMs)) {
    s_LastUpdateTick = now;
    UpdateState();
    Broadcast(kEventState);
  }

  const bool reading = m_pRead != nullptr;
  const int status = ReadOnce(*driver);
  // A read just handed to the worker, or one still going on.
  if (ReadsOnWorker() && (m_pRead || !reading)) return;

  switch (status) {
    case kStatusNotArmed: {
      driver->CommonVariableSetInt(1, 8, 0, AcquisitionFlags());
      driver->CommonVariableSetFloat(1, 17, 0, static_cast<float>(m_Resolution));
      m_ArmedResolution = m_Resolution;
      const int armed = driver->SetAcquisitionActive(-1);
      UpdateState();
      if (armed != 0) StatusFromCode(armed);
      break;
    }
    case 0:
      DeliverResult(*driver, true);
      break;
    case kStatusInProgress:
    case kStatusAcquiring:
      break;
    default:
      StatusFromCode(status);
      break;
  }
}
