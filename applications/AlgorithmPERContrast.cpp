#include "AlgorithmPERContrast.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "ActionOrder.h"
#include "Clock.h"
#include "DeviceChoice.h"
#include "DevicePolControllerGeneric.h"
#include "DeviceScalarMeter.h"
#include "DeviceTLS.h"
#include "DeviceUi.h"
#include "DriverScalarGeneric.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "LaserStart.h"
#include "Library.h"
#include "PERContrastPanel.h"
#include "PlannedSpan.h"
#include "PolControllerGeneric.h"
#include "PromptHost.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPERContrast, CAlgorithmBase)
static const travo::CommandWordsRegistration<CAlgorithmPERContrast> travoCommandWords;

namespace {

// Dates a result by the moment its measurement was complete, both forms of
// one moment: the local time as text and the seconds since 1970.
void StampTaken(CPropertyList& properties) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32] = {};
  std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &local);
  properties.SetString("Date", date);
  properties.SetDouble("TimeCount", static_cast<double>(now));
}

// The search library's entry points, as the measurement calls them.
using FnInt = int (*)();
using FnInitialize = int (*)(int, int);
using FnSetParameter = int (*)(int, const double*, const double*, const double*, const double*, const double*,
                               const double*, const double*);
using FnValues = int (*)(double*);
using FnStabilize = int (*)(double, double, double*);
using FnCriterion = double (*)();

// The entry points of the loaded search library; filled anew at each load.
struct ControllerEntryPoints {
  FnInt test = nullptr;
  FnInt version = nullptr;
  FnSetParameter setParameter = nullptr;
  FnInitialize initialize = nullptr;
  FnValues randomSetValues = nullptr;
  FnInt dumpData = nullptr;
  FnStabilize polStabilize = nullptr;
  void* getParameter = nullptr;
  void* setDeviation = nullptr;
  FnValues getSetValues = nullptr;
  FnCriterion minCriterion = nullptr;

  // Every entry point a measurement calls is there.
  bool Complete() const {
    return test && setParameter && initialize && dumpData && polStabilize && getSetValues && minCriterion;
  }
};

ControllerEntryPoints& EntryPoints() {
  static ControllerEntryPoints points;
  return points;
}

template <class F>
F Lookup(travo::Library& library, const char* name) {
  return reinterpret_cast<F>(library.GetProc(name));
}

// Loads the search library and fills the entry points; false (and the
// library freed) when "DLLTest" or an entry point the measurement calls is
// missing.
bool LoadController(travo::Library& library, const std::string& name) {
  ControllerEntryPoints& points = EntryPoints();
  points = ControllerEntryPoints();
  if (!library.Load(name)) return false;
  points.test = Lookup<FnInt>(library, "DLLTest");
  points.version = Lookup<FnInt>(library, "DLLVersion");
  points.setParameter = Lookup<FnSetParameter>(library, "ControllerSetParameter");
  points.initialize = Lookup<FnInitialize>(library, "ControllerInitialize");
  points.randomSetValues = Lookup<FnValues>(library, "ControllerRandomSetValues");
  points.dumpData = Lookup<FnInt>(library, "ControllerDumpData");
  points.polStabilize = Lookup<FnStabilize>(library, "ControllerPolStabilize");
  points.getParameter = library.GetProc("ControllerGetParameter");
  points.setDeviation = library.GetProc("ControllerSetDeviation");
  points.getSetValues = Lookup<FnValues>(library, "ControllerGetSetValues");
  points.minCriterion = Lookup<FnCriterion>(library, "ControllerMinCriterion");
  if (!points.Complete()) {
    // A library without the calls the measurement makes counts as missing.
    points = ControllerEntryPoints();
    library.Free();
    return false;
  }
  return true;
}

constexpr const char* kWavelengthMismatchBody = "Au weia. sdfsfsdfsd sdfsdfsdfs sdfsdf sdfsd ";
constexpr const char* kMailDisplayName = "Travo";

}  // namespace

// The controller measurement between two ticks.
struct CAlgorithmPERContrast::ControllerRun {
  enum class Phase { kProbe, kTune, kSettle, kSearch };
  travo::Library library;
  Phase phase = Phase::kProbe;
  // Speed probe: probes done and the time they took (ms).
  int probes = 0;
  uint64_t probeMs = 0;
  // Points: the step fixed at the start, their count and the present one.
  double step = 0.0;
  int points = 0;
  int point = 0;
  double lambda = 0.0;
  // The laser was sent to `lambda` and its queue has not yet run.
  bool tuning = false;
  // The running search, its round and values, the first search's result.
  int search = 0;
  int round = 0;
  std::array<double, kChannels> values{};
  double r0 = 0.0;
  double largest = 0.0;
  // The next step is not due before this time (travo::Clock() ms).
  uint64_t due = 0;
  // Steps done of those the whole run takes, for the progress bar.
  long long done = 0;
  long long total = 0;
  int shownPercent = -1;
};

namespace {

// A step due within this many milliseconds waits for it instead of leaving
// it to the next tick: a tick that comes a little early would otherwise
// double a search round's settling time.
constexpr uint64_t kCatchUpMs = 3;

}  // namespace

std::array<CAlgorithmPERContrast::ParameterSet, 2>& CAlgorithmPERContrast::ParameterSets() {
  static std::array<ParameterSet, 2> sets;
  return sets;
}

void CAlgorithmPERContrast::ResetParameterSets() {
  static constexpr double kDefaults[7] = {1.5, 0.01, 0.0, 6.28, 0.0, 0.0001, 0.5};
  for (ParameterSet& set : ParameterSets()) {
    set.count = kChannels;
    for (size_t a = 0; a < set.values.size(); ++a) set.values[a].fill(kDefaults[a]);
  }
}

CAlgorithmPERContrast::CAlgorithmPERContrast() {
  m_Name = kDisplayName;
  m_DeviceName = kDisplayName;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  m_Enable.fill(1);
  // A range correction's box is information.
  m_nMessageStyle = travo::MB_OK | travo::MB_ICONINFORMATION;
  // The records keep every column of a row: the searches' results (11, 12)
  // feed the "TE/TM" plot, and a record of the basic type would drop them
  // from a saved file and from what a remote client is sent.
  m_WorkingRecord.SetMeasurementType(CMeasurementPMD::kTypeFull);
  m_ReferenceRecord.SetMeasurementType(CMeasurementPMD::kTypeFull);
  // Not a PMD result, though its record is one (reports tell them apart).
  m_WorkingRecord.GetProperties().SetString(CMeasurementPMD::kResultOfKey, CMeasurementPMD::kPerContrastResult);
  SetTargetName(std::string());
  RemoveAllPlots();
  AddPlot("PER", 5, 1, 3, 0, nullptr);
  AddPlot("TE/TM", 8, 2, 3, 0, nullptr);
  AddProperty("Progress", &m_nProgress, kPropInt | kPropRead);
  AddProperty("LastEvalError", &m_nLastEvalError, kPropInt | kPropRead);
  // The stored settings a script or the bar reaches on their members.
  travo::setting::AddSettings(*this, StoredMembers());
  // Stored as given; a power the laser cannot give is told where it is set
  // (a bar's Apply, a script's "Set"), not first by the refusal of the next
  // run.
  AddSetting(
      travo::setting::kTLSPower,
      [this](double& value) {
        value = m_TLSPower;
        return true;
      },
      [this](double milliwatts) {
        m_TLSPower = milliwatts;
        TellPowerBeyondLaser();
        return static_cast<int>(kOk);
      });
  AddProperty("DynamicRange", nullptr, kPropComputed | kPropRead | kPropWrite);
  AddSetting(travo::setting::kExtHoldOff, m_nExtHoldOff);
  AddBarSettings();
}

void CAlgorithmPERContrast::AddBarSettings() {
  namespace declared = travo::setting;
  // "Resolution" and "CurrentGain" keep the answers scripts have always had: "Get" of either answers 17 (52 while
  // inactive); "Set Resolution" stores the value and still answers 17, "Set
  // CurrentGain" stores nothing (the application keeps no gain; the bar only
  // shows it). The bar reads and writes through the same accessors and is
  // told what happened: a resolution it writes is taken (0).
  AddSetting(
      declared::kResolution,
      [this](double& value) {
        value = m_Resolution;
        return BarAsks();
      },
      [this](double value) {
        const bool bar = BarAsks();
        if (!bar && !IsActive()) return static_cast<int>(kNotActive);
        m_Resolution = value;
        if (bar) return static_cast<int>(kOk);
        // "Set" notes only what it answers 0 for: noted here, so that the
        // bar knows this value came after what its user picked.
        travo::NoteSettingSet(this, declared::kResolution.name);
        return static_cast<int>(kUnknown);
      });
  AddSetting(
      declared::kCurrentGain,
      [this](double& value) {
        value = m_nCurrentGain;
        return BarAsks();
      },
      [this](double) { return static_cast<int>(IsActive() ? kUnknown : kNotActive); });
  // Shown, named by no "Get" or "Set" (the stored ones are kBar lines of
  // the table).
  AddSetting(declared::kUseReference, m_bReferenceSelected, kRemoteNone);
  // The points the last run measured: counted here, typed nowhere.
  AddSetting(
      declared::kSamples,
      [this](double& value) {
        value = m_nSamples;
        return true;
      },
      nullptr, kRemoteNone);
}

CAlgorithmPERContrast::~CAlgorithmPERContrast() {
  Deactivate();
  m_pBar.reset();
}

CDeviceGeneric* CAlgorithmPERContrast::Create() {
  auto* application = new CAlgorithmPERContrast;
  travo::AppDevices().AddDevice(application);
  return application;
}

// ---- Devices.

CDevicePolControllerGeneric* CAlgorithmPERContrast::Controller() {
  if (m_pPolController && !IsListed(m_pPolController)) m_pPolController = nullptr;
  return m_pPolController;
}

CDeviceTLS* CAlgorithmPERContrast::Laser() {
  if (m_pTLS && !IsListed(m_pTLS)) m_pTLS = nullptr;
  return m_pTLS;
}

CDeviceScalarMeter* CAlgorithmPERContrast::Meter() {
  if (m_pScalar && !IsListed(m_pScalar)) m_pScalar = nullptr;
  return m_pScalar;
}

void CAlgorithmPERContrast::ReleaseDevices() {
  if (CDevicePolControllerGeneric* controller = Controller()) {
    controller->Deactivate();
    controller->Unlock();
  }
  if (CDeviceTLS* laser = Laser()) {
    laser->Deactivate();
    laser->Unlock();
    if (CDriverTLSGeneric* driver = laser->GetTLSDriver()) driver->SetReleaseFlag(1);
  }
  if (CDeviceScalarMeter* meter = Meter()) {
    meter->Deactivate();
    meter->Unlock();
  }
  m_pPolController = nullptr;
  m_pTLS = nullptr;
  m_pScalar = nullptr;
}

// ---- Bars.

int CAlgorithmPERContrast::GetBarCount() { return 1; }

std::string CAlgorithmPERContrast::GetBarNames(int) { return kBarName; }

void CAlgorithmPERContrast::OnMainBarShown() {
  OpenPlot(0, 0);
  if (TakeFirstShowHelp()) ShowHelp();
}

CMeasurementGeneric* CAlgorithmPERContrast::GetCurrentMeasurement(int) { return &m_WorkingRecord; }

// ---- Commands and properties.

// Each command acts as the matching button of the bar: the starts commit the
// bar's fields first, and answer 85 while a run goes.
const travo::CommandWordTable<CAlgorithmPERContrast>& CAlgorithmPERContrast::Commands() {
  using App = CAlgorithmPERContrast;
  using Args = travo::CommandArgs;
  static constexpr auto commit = [](App& app) {
    if (auto* panel = travo::BarInterface<travo::IPERContrastPanel>(app.m_pBar.get())) {
      panel->ApplySettings();
    } else {
      app.SaveSettings();
      app.ApplyMeasurementSettings();
    }
  };
  static const travo::CommandWordTable<App> table = {
      {"SingleMeasurement",
       [](App& app, const Args&, std::string&) -> int {
         if (app.m_pRun) return kBusy;
         app.m_bRepeat = 0;
         commit(app);
         return app.RunControllerMeasurement();
       }},
      {"RepeatMeasurement",
       [](App& app, const Args&, std::string&) -> int {
         if (app.m_pRun) return kBusy;
         app.m_bRepeat = 1;
         commit(app);
         return app.RunControllerMeasurement();
       }},
      {"StopMeasurement",
       [](App& app, const Args&, std::string&) -> int {
         app.MeasurementStop(1);
         return kOk;
       }},
      {"TakeReference",
       [](App& app, const Args&, std::string&) -> int {
         if (app.m_pRun) return kBusy;
         commit(app);
         return app.TakeReference();
       }},
  };
  return table;
}

int CAlgorithmPERContrast::GetProperty(const std::string& name, std::string& reply) {
  const int base = CAlgorithmBase::GetProperty(name, reply);
  if (base != kUnknown) return base;
  if (travo::EqualNoCase(name, "DynamicRange")) {
    // Each level of the set rule up to half a dB above it.
    if (m_PowerDynamic < kDynamicLow + 0.5)
      reply = "Low";
    else if (m_PowerDynamic < kDynamicMed + 0.5)
      reply = "Med";
    else if (m_PowerDynamic < kDynamicHigh + 0.5)
      reply = "High";
    else
      reply.clear();
    return kOk;
  }
  return kUnknown;
}

int CAlgorithmPERContrast::SetProperty(const std::string& name, const std::string& value,
                                       const std::vector<std::string>& args) {
  const int base = CAlgorithmBase::SetProperty(name, value, args);
  if (base != kUnknown) return base;
  if (travo::EqualNoCase(name, "DynamicRange")) {
    if (travo::EqualNoCase(value, "Low"))
      m_PowerDynamic = kDynamicLow;
    else if (travo::EqualNoCase(value, "Med"))
      m_PowerDynamic = kDynamicMed;
    else if (travo::EqualNoCase(value, "High"))
      m_PowerDynamic = kDynamicHigh;
    else
      return kUnknown;
    // The bar shows the power dynamic by its own name: noted under it too,
    // so that the bar knows this value came after what its user picked.
    travo::NoteSettingSet(this, travo::setting::kPowerDynamic.name);
    return kOk;
  }
  // Accepted and ignored: the reference is always the one taken last.
  if (travo::EqualNoCase(name, "UseReference")) return kOk;
  return kUnknown;
}

// ---- Activation.

int CAlgorithmPERContrast::Activate() {
  if (IsActive()) Deactivate();
  travo::ScopedProgressWindow progress("Initializing application: ");

  auto bind = [&]() -> int {
    if (m_nUsePolController > kUseNone) {
      progress.Stage("Initializing application: choosing polcontroller", 0);
      CDevicePolControllerGeneric* controller = nullptr;
      int result = travo::ChoosePolController(controller, m_DeviceIDPolCon);
      if (result == 0 && !controller) result = kNoPolController;
      if (result == 0) result = TakeDevice(controller);
      if (result != 0) return result;
      m_pPolController = controller;
      progress.Stage(nullptr, 60);
    }
    if (m_nUseTLS > kUseNone) {
      progress.Stage("Initializing application: choosing laser source", 60);
      CDeviceTLS* laser = nullptr;
      int result = travo::ChooseTLS(laser, m_DeviceIDTLS);
      if (result == 0 && !laser) result = 76;
      if (result != 0) {
        if (m_nUseTLS == kUseRequired) return result;
        // An optional laser that is not there: the application works without.
        m_nUseTLS = kUseNone;
      } else {
        // While this application holds the laser it keeps it to itself.
        CDriverTLSGeneric* driver = laser->GetTLSDriver();
        if (driver) driver->SetReleaseFlag(0);
        result = TakeDevice(laser);
        if (result != 0) {
          if (driver) driver->SetReleaseFlag(1);
          return result;
        }
        m_pTLS = laser;
      }
    }
    if (m_nUseScalar > kUseNone) {
      progress.Stage("Initializing application: choosing powermeter", 60);
      CDeviceScalarMeter* meter = nullptr;
      int result = travo::ChooseScalarMeter(meter, m_DeviceIDScalar);
      if (result == 0 && !meter) result = kNoScalarMeter;
      if (result == 0) result = TakeDevice(meter);
      if (result != 0) return result;
      m_pScalar = meter;
    }

    m_nModelFlag = 2;
    progress.Stage("Initializing application: configuring devices", 70);
    if (CDevicePolControllerGeneric* controller = Controller()) {
      m_nModelFlag = ContainsModelName(controller->GetName(), "KX-3") ? 0 : 1;
      if (CDriverPolControllerGeneric* driver = controller->GetPolControllerDriver()) {
        int config = 0;
        if (driver->GetConfig(&config) == 0) m_ControllerReferenceLevel = static_cast<float>(config);
      }
    }
    if (CDeviceTLS* laser = Laser()) {
      if (CDriverTLSGeneric* driver = laser->GetTLSDriver()) {
        // A laser that reports no limits keeps the wide defaults.
        if (driver->GetMaxWavelength() > driver->GetMinWavelength() && driver->GetMinWavelength() > 0.0) {
          m_TLSMinWavelength = driver->GetMinWavelength();
          m_TLSMaxWavelength = driver->GetMaxWavelength();
        }
        m_bRecordTriggerEvents = driver->UseTriggerRecorder() ? 1 : 0;
      }
      progress.Stage(nullptr, 80);
      progress.Stage(nullptr, 90);
    }
    if (Meter()) progress.Stage("Initializing application: configuring powermeter", 90);
    return 0;
  };

  const int result = bind();
  if (result == 0) {
    CAlgorithmBase::Activate();
    progress.Stage("Initializing application: done", 100);
  } else {
    ReleaseDevices();
  }
  progress.Close();
  travo::AppLog().LogGeneric(travo::StrFormat("CAlgorithmPERContrast (%s): Activate = 0x%X (%s)",
                                              GetDeviceName().c_str(), static_cast<unsigned>(result),
                                              VelkErrorConvertString(result, 0).c_str()));
  return result;
}

int CAlgorithmPERContrast::Deactivate() {
  if (!IsActive()) return 0;
  ShowBar(-1, 0);
  ClosePlot(-1);
  MeasurementStop(1);
  ReleaseDevices();
  CAlgorithmBase::Deactivate();
  return 0;
}

// ---- Settings.

std::span<const travo::setting::Member<CAlgorithmPERContrast>> CAlgorithmPERContrast::StoredMembers() {
  using namespace travo::setting;
  using A = CAlgorithmPERContrast;
  static constexpr Member<A> kTable[] = {
      {kWavelengthStep, 0.05, &A::m_WavelengthStep, Reach::kGetSet},
      {kWavelengthStart, 1523.0, &A::m_WavelengthStart, Reach::kGetSet},
      {kWavelengthStop, 1550.0, &A::m_WavelengthStop, Reach::kGetSet},
      {kSweepRate, "SweepRateMain", 20.0, &A::m_SweepRate, Reach::kGetSet},
      {kResolution, 1.0, &A::m_Resolution},
      {kPowerResolution, 1.0, &A::m_PowerResolution, Reach::kGetSet},
      // "DynamicRange" in words for a script.
      {kPowerDynamic, 10.0, &A::m_PowerDynamic, Reach::kBar},
      {kTLSPower, "PowerMain", 1.0, &A::m_TLSPower},
      {kSamplingPeriod, 10.0, &A::m_SamplingPeriod, Reach::kBar},
      {kSamplingTime, 5.0, &A::m_SamplingTime, Reach::kBar},
      {kSamplingTimeRef, 0.0, &A::m_SamplingTimeRef, Reach::kBar},
      {kUseExternalTrigger, 0.0, &A::m_bUseExternalTrigger, Reach::kBar},
      {kRecordTriggerEvents, 0.0, &A::m_bRecordTriggerEvents},
  };
  return kTable;
}

int CAlgorithmPERContrast::LoadSettings() {
  const int base = CAlgorithmBase::LoadSettings();
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::setting::LoadAll(section, *this, StoredMembers());
  return 0;
}

int CAlgorithmPERContrast::SaveSettings() {
  const int base = CAlgorithmBase::SaveSettings();
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::setting::SaveAll(section, *this, StoredMembers());
  return 0;
}

// ---- Ticks.

void CAlgorithmPERContrast::PeriodicUpdate() {
  if (!IsActive()) return;
  CAlgorithmBase::PeriodicUpdate();
  if (m_pRun) {
    StepControllerRun();
    return;
  }
  const int before = m_nState;
  switch (m_nState) {
    case kMeasuring:
      OnTickMeasurement();
      break;
    case kPreview:
      OnTickPreview();
      break;
    case kMeasuringOnce:
      OnTickRepeat();
      break;
    default:
      break;
  }
  if (m_nState != before) OnStateChanged(before);
}

int CAlgorithmPERContrast::UpdateState() { return 0; }

int CAlgorithmPERContrast::StartLogging(int) { return 0; }

bool CAlgorithmPERContrast::IsBusy() { return m_nState != kIdle || m_pRun != nullptr; }

int CAlgorithmPERContrast::StopRun() {
  if (IsBusy()) MeasurementStop(1);
  return 0;
}

void CAlgorithmPERContrast::OnTickRepeat() { OnTickMeasurement(); }

void CAlgorithmPERContrast::QuerySweepState() {
  if (CDeviceTLS* laser = Laser())
    if (CDriverTLSGeneric* driver = laser->GetTLSDriver()) {
      int busy = 0, flag = 0, loaded = 0;
      driver->GetSweepState(1, busy, flag, loaded);
    }
}

void CAlgorithmPERContrast::OnTickMeasurement() {
  QuerySweepState();
  StatusFromCode(0);
  m_WorkingRecord.RemoveFirstRows(kDroppedRows);
  m_WorkingRecord.EvaluateAllResults();
  m_nSamples = m_WorkingRecord.GetRowCount();
  m_bNewData = 1;
  if (!m_bRepeat || m_nState == kMeasuringOnce) MeasurementStop(0);
  if (m_nProgress % 2 != 0) ++m_nProgress;
  KeepResult(m_WorkingRecord);
  TakeLogSample(&m_WorkingRecord);
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement,
                                                reinterpret_cast<std::intptr_t>(this));
  NotifyRefresh();
}

void CAlgorithmPERContrast::OnTickPreview() {
  QuerySweepState();
  StatusFromCode(0);
  StoreReference();
  MeasurementStop(0);
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement,
                                                reinterpret_cast<std::intptr_t>(this));
  NotifyRefresh();
  const unsigned now = travo::Clock().GetTickCount();
  if (now - m_LastRefreshTick >= kRefreshPeriodMs) {
    m_LastRefreshTick = now;
    UpdateState();
    NotifyRefresh();
  }
}

void CAlgorithmPERContrast::StoreReference() {
  m_ReferenceRecord.CopyFrom(m_WorkingRecord, 0);
  m_bNewData = 1;
}

void CAlgorithmPERContrast::OnStateChanged(int oldState) {
  switch (m_nPendingAction) {
    case 1:
    case kPendingReference:
      m_nPendingAction = kPendingNone;
      break;
    case kPendingMeasurement:
      if (oldState == kPreview) {
        if (MeasurementStart(kMeasuring) != 0) m_nPendingAction = kPendingNone;
      } else {
        m_nPendingAction = kPendingNone;
      }
      break;
    default:
      break;
  }
}

// ---- Range and laser set-up.

void CAlgorithmPERContrast::SetWavelengthStartDesired(double nm) { m_WavelengthStart = nm; }
void CAlgorithmPERContrast::SetWavelengthStopDesired(double nm) { m_WavelengthStop = nm; }
double CAlgorithmPERContrast::GetWavelengthStartDesired() { return m_WavelengthStart; }
double CAlgorithmPERContrast::GetWavelengthStopDesired() { return m_WavelengthStop; }

void CAlgorithmPERContrast::NotifyRefresh() {
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
}

void CAlgorithmPERContrast::ApplyMeasurementSettings() { ValidateSweepRange(); }

void CAlgorithmPERContrast::ClearReference() {
  m_ReferenceRecord.Reset(0);
  NotifyRefresh();
}

int CAlgorithmPERContrast::GetEnable(int group) const {
  return group >= 0 && group < kEnableGroupCount ? m_Enable[static_cast<size_t>(group)] : 0;
}

void CAlgorithmPERContrast::SetEnable(int group, int on) {
  if (group >= 0 && group < kEnableGroupCount) m_Enable[static_cast<size_t>(group)] = on;
}

int CAlgorithmPERContrast::Message(const std::string& text, unsigned style) {
  if (!IsActive() || !travo::AppEnvironment().InteractivePrompts()) return travo::IDOK;
  return travo::AppCounters().AppMessageBox(text, style);
}

int CAlgorithmPERContrast::ValidateSweepRange() {
  m_WorkingStart = m_WavelengthStart;
  m_WorkingStop = m_WavelengthStop;
  if (!(m_WavelengthStep >= 0.001)) {
    m_WavelengthStep = 0.001;
    RangeMended(
        travo::StrFormat("The wavelength step size has been changed to %.3lf nm.\r\nReason: The minimum value "
                         "is %.3lf nm",
                         m_WavelengthStep, m_WavelengthStep));
  }
  if (m_WorkingStart < m_TLSMinWavelength) {
    m_WavelengthStart = m_WorkingStart = m_TLSMinWavelength;
    RangeMended(
        travo::StrFormat("The start wavelength has been changed to %.2lf nm.\r\nReason: The minimum allowed "
                         "wavelength of the TLS is %.2lf nm",
                         m_WorkingStart, m_WorkingStart));
  }
  if (m_WorkingStart > m_TLSMaxWavelength - 2.0) {
    m_WavelengthStart = m_WorkingStart = m_TLSMaxWavelength - 2.0;
    RangeMended(
        travo::StrFormat("The start wavelength has been changed to %.2lf nm.\r\nReason: The maximum allowed "
                         "wavelength of the TLS is %.2lf nm",
                         m_WorkingStart, m_WorkingStart));
  }
  if (m_WorkingStop < m_WorkingStart + 1.0) {
    m_WavelengthStop = m_WorkingStop = m_WorkingStart + 1.0;
    RangeMended(
        travo::StrFormat("The stop wavelength has been changed to %.2lf nm.\r\nReason: The stop wavelength "
                         "has to be greater by at least 1nm than the start wavelength.",
                         m_WorkingStop));
  }
  if (m_WorkingStop > m_TLSMaxWavelength) {
    const double excess = m_WorkingStop - m_TLSMaxWavelength;
    m_WorkingStart -= excess;
    m_WorkingStop -= excess;
    if (m_WorkingStart < m_TLSMinWavelength) {
      m_WorkingStart = m_TLSMinWavelength;
      m_WavelengthStart = m_WorkingStart;
      m_WavelengthStop = m_WorkingStop;
      RangeMended(
          travo::StrFormat("The start/stop wavelength has been changed to %.2lf nm/%.2lf nm.\r\nReason: The "
                           "selected sweep range did not apply to the maximum TLS sweep range.",
                           m_WorkingStart, m_WorkingStop));
    } else {
      m_WavelengthStart = m_WorkingStart;
      m_WavelengthStop = m_WorkingStop;
      RangeMended(
          travo::StrFormat("The start/stop wavelength has been changed to %.2lf nm/%.2lf nm.\r\nReason: The "
                           "stop wavelength was greater than the maximum allowed TLS sweep range of %.2lf nm.",
                           m_WorkingStart, m_WorkingStop, m_TLSMaxWavelength));
    }
  }
  m_WorkingStart = m_WavelengthStart;
  m_WorkingStop = m_WavelengthStop;
  return 0;
}

int CAlgorithmPERContrast::Refuse(const std::string& text) {
  ReportRefused(text);
  return kUnknown;
}

void CAlgorithmPERContrast::TellPowerBeyondLaser() {
  CDeviceTLS* laser = Laser();
  CDriverTLSGeneric* driver = laser ? laser->GetTLSDriver() : nullptr;
  double minW = 0.0, maxW = 0.0;
  if (!driver || driver->GetPowerMinMax(minW, maxW) != 0) return;
  const double highest = maxW * 1000.0, lowest = minW * 1000.0;
  std::string text;
  // The run tunes the laser point by point at the power set (the check of
  // CheckFixedPower), and refuses to start with one beyond its range.
  if (highest > 0.0 && m_TLSPower > highest * (1.0 + 1e-9))
    text = travo::StrFormat(
        "The TLS power of %g mW is above the laser's maximum power of %.2lf dBm (%g mW): a measurement does not "
        "start until the power is reduced.",
        m_TLSPower, 10.0 * std::log10(highest), highest);
  else if (lowest > 0.0 && m_TLSPower < lowest * (1.0 - 1e-9))
    text = travo::StrFormat(
        "The TLS power of %g mW is below the laser's minimum power of %.2lf dBm (%g mW): a measurement does not "
        "start until the power is increased.",
        m_TLSPower, 10.0 * std::log10(lowest), lowest);
  if (text.empty()) return;
  travo::AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
  travo::AppStatus().SetStatusMessage(text);
}

int CAlgorithmPERContrast::CheckFixedPower(CDriverTLSGeneric& driver) {
  double minW = 0.0, maxW = 0.0;
  driver.GetPowerMinMax(minW, maxW);
  if (maxW > 0.0 && m_WorkingTLSPower > maxW * 1000.0)
    return Refuse(
        travo::StrFormat("Please reduce TLS power. The maximum power is %.2lf dBm.", 10.0 * std::log10(maxW * 1000.0)));
  if (m_WorkingTLSPower < minW * 1000.0)
    return Refuse(travo::StrFormat("Please increase TLS power. The minimum power is %.2lf dBm.",
                                   10.0 * std::log10(minW * 1000.0)));
  return 0;
}

int CAlgorithmPERContrast::ConfigureTLS(int mode) {
  CDeviceTLS* laser = Laser();
  CDriverTLSGeneric* driver = laser ? laser->GetTLSDriver() : nullptr;
  if (!driver) return 0;
  if (m_WorkingSweepRate > 0.0) {
    double sweepMaxW = 0.0;
    if (driver->GetSweepMaxPower(sweepMaxW, m_WorkingStart, m_WorkingStop + 0.5) == 0 && sweepMaxW > 0.0 &&
        m_WorkingTLSPower > sweepMaxW * 1000.0)
      return Refuse(
          travo::StrFormat("Please reduce TLS power. The maximum power in this sweep range is %.2lf dBm. "
                           "Note that the application may increase power by up to 3dB if needed.",
                           10.0 * std::log10(sweepMaxW * 1000.0)));
    double minW = 0.0, maxW = 0.0;
    if (driver->GetPowerMinMax(minW, maxW) == 0 && m_WorkingTLSPower < minW * 1000.0)
      return Refuse(
          travo::StrFormat("Please increase TLS power. The minimum power in this sweep range is %.2lf dBm. "
                           "Note that the application may increase power by up to 3dB if needed.",
                           10.0 * std::log10(minW * 1000.0)));
    CDriverTLSSweepSettings& sweep = driver->RequestedSweep();
    CopyTLSSweepState(sweep, driver->SavedSweep());
    sweep.SweepStart = m_WorkingStart;
    sweep.SweepStop = m_WorkingStop + 0.5;
    sweep.SweepSpeed = m_WorkingSweepRate;
    // A power of 0 mW or less has no dBm value: the laser keeps its own.
    const double dBm = 10.0 * std::log10(m_WorkingTLSPower);
    if (std::isfinite(dBm)) sweep.PowerdBm = dBm;
    sweep.UseLLog = mode;
    sweep.OutputState = 1;
    laser->m_bContinuousLogging = mode;
    driver->ActivateSweep(1, 0);
    return 0;
  }
  if (const int checked = CheckFixedPower(*driver); checked != 0) return checked;
  driver->SetPower(m_WorkingTLSPower * 0.001, 0, 1);
  laser->m_bContinuousLogging = 0;
  driver->SetStepped(m_WorkingStart, m_WorkingStop, m_WavelengthStep);
  return 0;
}

// ---- Sweeps.

int CAlgorithmPERContrast::StartPreview() {
  if (!IsActive() || m_nState != kIdle || m_pRun) return kUnknown;
  travo::AppStatus().SetStatusMessage(std::string());
  m_WorkingSweepRate = m_SweepRate;
  // A sweep shorter than 2 s at the set rate runs at 40 nm/s.
  if (m_WorkingSweepRate > 0.0 && (m_WorkingStop - m_WorkingStart) / m_WorkingSweepRate < 2.0)
    m_WorkingSweepRate = 40.0;
  m_WorkingTLSPower = m_TLSPower;
  m_GainFactor = 1.0;
  if (CDevicePolControllerGeneric* controller = Controller()) controller->StopController();
  const int configured = ConfigureTLS(0);
  if (configured != 0) return configured;
  m_TLSPower = m_WorkingTLSPower;
  int result = 0;
  if (CDeviceTLS* laser = Laser())
    result = ReportCouldNotStart(travo::TriggerLaserSweep(*laser), travo::StartFailureBox::kWithInstrumentText,
                                 "Laser Error: ");
  if (result == 0) m_nState = kPreview;
  travo::AppStatus().ProcessMessages();
  return result;
}

int CAlgorithmPERContrast::TakeReference() {
  if (m_pRun) return kBusy;
  if (const int inactive = RefuseInactiveInstrument(); inactive != 0) return inactive;
  m_nProgress = 0;
  if (travo::AppEnvironment().InteractivePrompts() &&
      travo::AppCounters().AppMessageBox("Please connect patchcord as DUT. Press OK when ready.",
                                         travo::MB_OKCANCEL | travo::MB_ICONINFORMATION) != travo::IDOK)
    return kUnknown;
  m_WorkingStart = m_WavelengthStart;
  m_WorkingStop = m_WavelengthStop;
  m_nPendingAction = kPendingReference;
  return StartPreview();
}

int CAlgorithmPERContrast::MeasurementStart(int newState) {
  if (!IsActive() || m_nState != kIdle || m_pRun) return kUnknown;
  m_WorkingSweepRate = m_SweepRate;
  m_WorkingTLSPower = m_TLSPower * m_GainFactor;
  if (CDevicePolControllerGeneric* controller = Controller()) {
    controller->StopController();
    if (CVelkDriverGeneric* velk = controller->GetVelkDriver()) {
      int value = 0;
      velk->CommonVariableGetInt(4, 5, 0, value);
    }
  }
  int result = 0;
  CDeviceTLS* laser = Laser();
  if (laser && m_WorkingSweepRate > 0.0) result = ReportCouldNotStart(travo::TriggerLaserSweep(*laser));
  if (result == 0) m_nState = newState;
  return result;
}

int CAlgorithmPERContrast::MeasurementStop(int clearPending) {
  if (!IsActive()) return -1;
  EndControllerRun(true);
  if (CDeviceTLS* laser = Laser())
    if (CDriverTLSGeneric* driver = laser->GetTLSDriver()) driver->DeactivateSweep();
  m_nState = kIdle;
  travo::AppStatus().ProcessMessages();
  if (clearPending) m_nPendingAction = kPendingNone;
  travo::AppStatus().SetStatusProgress(100.0);
  NotifyRefresh();
  return 0;
}

// ---- The controller measurement.

std::string CAlgorithmPERContrast::LogFilePath() { return travo::AppDevices().GetCommonDataFolder() + kLogFileName; }

int CAlgorithmPERContrast::SendMail(const std::string& body) {
  const std::string section = GetSettingsSection();
  const std::string recipient =
      section.empty() ? std::string() : travo::AppSettings().GetSettingString(section, kMailRecipientKey, "");
  if (recipient.empty()) return -1;
  return DeliverMail(recipient, body);
}

int CAlgorithmPERContrast::DeliverMail(const std::string& recipient, const std::string& body) {
  using FnSendMail = int (*)(const char*, const char*, const char*, const char*, const char*);
  // Loaded once and kept for the program's life.
  static travo::Library library;
  if (!library.IsLoaded()) {
    errno = 0;
    if (!library.Load(kMailLibrary)) return errno != 0 ? errno : ENOENT;
  }
  auto send = reinterpret_cast<FnSendMail>(library.GetProc("DoSendMail"));
  if (!send) {
    library.Free();
    return ENOENT;
  }
  return send(recipient.c_str(), kMailDisplayName, recipient.c_str(), kMailSubject, body.c_str());
}

void CAlgorithmPERContrast::ApplyChannels(const std::array<double, kChannels>& values) {
  CDevicePolControllerGeneric* controller = Controller();
  CDriverPolControllerGeneric* driver = controller ? controller->GetPolControllerDriver() : nullptr;
  if (!driver) return;
  float channels[kChannels];
  for (int i = 0; i < kChannels; ++i) channels[i] = static_cast<float>(values[static_cast<size_t>(i)]);
  driver->SetChannelValues(channels);
}

int CAlgorithmPERContrast::ReadPower(double& value) {
  value = 0.0;
  CDeviceScalarMeter* meter = Meter();
  CDriverScalarGeneric* driver = meter ? meter->GetScalarDriver() : nullptr;
  if (!driver) return kNoScalarMeter;
  // A failed read is no reading: taken as 0.0 it gave a plausible contrast.
  const int read = driver->GetPower(value);
  if (read != 0) {
    value = 0.0;
    return read;
  }
  if (!std::isfinite(value)) value = 0.0;
  return 0;
}

void CAlgorithmPERContrast::WriteLogLine(const std::array<double, kChannels>& values, double criterion) {
  if (!m_pLog) return;
  const std::string stamp = FormatCurrentTime("%Y/%m/%d %H:%M:%S");
  std::fprintf(m_pLog, "%s: %f %f %f %f %f    %f   \r\n", stamp.c_str(), values[0], values[1], values[2], values[3],
               values[4], criterion);
}

void CAlgorithmPERContrast::BeginSearch(int k) {
  ControllerEntryPoints& points = EntryPoints();
  ParameterSet& set = ParameterSets()[static_cast<size_t>(k)];
  ControllerRun& run = *m_pRun;
  points.initialize(4, 0);
  points.setParameter(set.count, set.values[0].data(), set.values[1].data(), set.values[2].data(), set.values[3].data(),
                      set.values[4].data(), set.values[5].data(), set.values[6].data());
  run.values = {};
  points.getSetValues(run.values.data());
  ApplyChannels(run.values);
  run.search = k;
  run.round = 0;
  run.due = travo::Clock().GetTickCount64() + kApplySettleMs;
}

int CAlgorithmPERContrast::SearchRound() {
  ControllerEntryPoints& points = EntryPoints();
  ControllerRun& run = *m_pRun;
  double reading = 0.0;
  if (const int read = ReadPower(reading); read != 0) return read;
  const double criterion = run.search == 0 ? reading : -reading;
  WriteLogLine(run.values, criterion);
  points.polStabilize(1.0, criterion, run.values.data());
  points.dumpData();
  ApplyChannels(run.values);
  ++run.round;
  run.due = travo::Clock().GetTickCount64() + kRoundSettleMs;
  return 0;
}

double CAlgorithmPERContrast::EndSearch(int k) {
  double best = EntryPoints().minCriterion();
  if (k == 1) best = -best;
  ParameterSets()[static_cast<size_t>(k)].values[0] = m_pRun->values;
  return std::pow(10.0, best / 10.0);
}

void CAlgorithmPERContrast::ShowRunProgress() {
  ControllerRun& run = *m_pRun;
  // Above 0 from the start: the bar shows while the run goes.
  const double share = run.total > 0 ? static_cast<double>(run.done) / static_cast<double>(run.total) : 0.0;
  const int percent = std::clamp(static_cast<int>(share * 100.0), 1, 99);
  if (percent == run.shownPercent) return;
  run.shownPercent = percent;
  travo::AppStatus().SetStatusProgress(percent);
}

int CAlgorithmPERContrast::RunControllerMeasurement() {
  if (m_pRun) return kBusy;
  // A run needs the ticks, which drive active devices only.
  if (!IsActive()) {
    StatusFromCode(kNotActive);
    return kNotActive;
  }
  if (const int inactive = RefuseInactiveInstrument(); inactive != 0) return inactive;
  // The run tunes the laser from point to point at the power set: one the
  // laser cannot give is refused as at a fixed wavelength, before anything
  // starts. The refusal's code is the start's answer and stays where a
  // script reads; the previous record and its progress stay.
  m_WorkingTLSPower = m_TLSPower;
  if (CDriverTLSGeneric* driver = Laser() ? Laser()->GetTLSDriver() : nullptr)
    if (const int checked = CheckFixedPower(*driver); checked != 0) {
      m_nLastEvalError = checked;
      return checked;
    }
  // Without the search library nothing can be measured: a start refused as
  // the others are, told where a user and a script read.
  auto run = std::make_unique<ControllerRun>();
  if (!LoadController(run->library, m_ControllerLibraryName)) {
    travo::AppLog().LogInfoCustomer(kNoLibraryStatus, __FILE__, __LINE__);
    travo::AppStatus().SetStatusMessage(kNoLibraryStatus);
    m_nLastEvalError = kNoLibrary;
    return kNoLibrary;
  }
  m_nProgress = 0;
  m_nPendingAction = kPendingNone;
  m_WorkingStart = m_WavelengthStart;
  m_WorkingStop = m_WavelengthStop;
  m_GainFactor = 1.0;
  // A step changed remotely while the run goes does not move the points.
  run->step = m_WavelengthStep;
  const double span = (m_WorkingStop - m_WorkingStart) / run->step;
  // A range that gives no finite point count measures nothing.
  const double points = std::isfinite(span) ? std::floor(span) + 1.0 : 0.0;
  run->points = points > 0.0 && points < kMaxPoints ? static_cast<int>(points) : 0;
  // Each point: its tuning, its settling and two searches of their start and
  // rounds.
  run->total = kProbeCount + static_cast<long long>(run->points) * (2 + 2 * (kSearchRounds + 1));
  m_pRun = std::move(run);
  // Odd while the run goes, as every application's run counter.
  m_nProgress = 1;
  m_nLastEvalError = 0;
  // Only an Escape pressed after the start ends the run.
  travo::AppStatus().ClearEscapePressed();
  travo::AppStatus().SetStatusMessage(kRunningStatus);
  ShowRunProgress();
  NotifyRefresh();
  return 0;
}

void CAlgorithmPERContrast::StepControllerRun() {
  // Escape ends the run as Stop does, at once, whatever step it waits for.
  if (travo::AppStatus().IsEscapePressed()) {
    MeasurementStop(1);
    return;
  }
  // An instrument deactivated under the run never answers again: the run
  // ends at once, whatever step it waits for.
  if (CDeviceGeneric* instrument = nullptr; const int inactive = InactiveInstrument(instrument)) {
    EndRunWithoutInstrument(instrument, inactive, true);
    return;
  }
  ControllerRun& run = *m_pRun;
  travo::IClock& clock = travo::Clock();
  uint64_t now = clock.GetTickCount64();
  if (now < run.due) {
    if (run.due - now > kCatchUpMs) return;
    clock.Sleep(static_cast<uint32_t>(run.due - now));
  }
  CDeviceTLS* laser = Laser();
  CDriverTLSGeneric* driver = laser ? laser->GetTLSDriver() : nullptr;
  switch (run.phase) {
    case ControllerRun::Phase::kProbe: {
      static const std::array<double, kChannels> probe = {1.5, 1.5, 1.5, 1.5, 1.5};
      const uint64_t start = clock.GetTickCount64();
      ApplyChannels(probe);
      double reading = 0.0;
      if (const int read = ReadPower(reading); read != 0) {
        EndRunWithoutInstrument(Meter(), read, false);
        return;
      }
      run.probeMs += clock.GetTickCount64() - start;
      ++run.done;
      if (++run.probes < kProbeCount) break;
      // A probe quicker than the clock's resolution counts as one millisecond.
      m_ProbeRate = kProbeCount * 1000.0 / static_cast<double>(std::max<uint64_t>(run.probeMs, 1));
      SendMail(travo::StrFormat("ops per second %f", m_ProbeRate));
      ResetParameterSets();
      if (run.points == 0 || m_WorkingRecord.SetRowCount(run.points) != 0) {
        EndControllerRun(false);
        return;
      }
      // Room for every point; the record grows by each point measured, so
      // that the plots show the points so far and no row not yet measured,
      // over the span of wavelengths the run is planned over.
      m_WorkingRecord.SetRowCount(0);
      // The points to come are no part of the run before: its time goes
      // with its points, and the run's own comes at its end.
      for (const char* key : {"Date", "TimeCount"}) m_WorkingRecord.GetProperties().Remove(key);
      m_WorkingRecord.GetProperties().SetString(CMeasurementPMD::kResultOfKey, CMeasurementPMD::kPerContrastResult);
      m_WorkingRecord.GetProperties().SetDouble(travo::kPlannedStartKey, m_WorkingStart);
      m_WorkingRecord.GetProperties().SetDouble(travo::kPlannedStopKey, m_WorkingStart + (run.points - 1) * run.step);
      m_nSamples = 0;
      m_pLog = std::fopen(LogFilePath().c_str(), "ab");
      run.phase = ControllerRun::Phase::kTune;
      break;
    }
    case ControllerRun::Phase::kTune:
      // The laser goes to the point's wavelength; the settling time counts
      // once its command queue has run.
      if (!run.tuning) {
        run.tuning = true;
        run.lambda = m_WorkingStart + run.point * run.step;
        if (driver) driver->SetWavelength(run.lambda);
        ++run.done;
      }
      if (driver && driver->HasPendingCommands()) break;
      run.tuning = false;
      run.due = clock.GetTickCount64() + (run.point == 0 ? kFirstPointSettleMs : kPointSettleMs);
      run.phase = ControllerRun::Phase::kSettle;
      break;
    case ControllerRun::Phase::kSettle: {
      if (driver) {
        double actual = run.lambda;
        if (driver->GetWavelength(actual) == 0 && std::fabs(actual - run.lambda) > kWavelengthToleranceNm)
          SendMail(kWavelengthMismatchBody);
      }
      ++run.done;
      BeginSearch(0);
      ++run.done;
      run.phase = ControllerRun::Phase::kSearch;
      break;
    }
    case ControllerRun::Phase::kSearch: {
      if (const int read = SearchRound(); read != 0) {
        EndRunWithoutInstrument(Meter(), read, false);
        return;
      }
      ++run.done;
      if (run.round < kSearchRounds) break;
      if (run.search == 0) {
        run.r0 = EndSearch(0);
        BeginSearch(1);
        ++run.done;
        break;
      }
      const double r0 = run.r0, r1 = EndSearch(1);
      const double contrast = r0 != 0.0 ? r1 / r0 : 0.0;
      const int i = run.point;
      m_WorkingRecord.SetRowCount(i + 1);
      for (int column = 0; column < CMeasurementPMD::kRowFloats; ++column) m_WorkingRecord.SetRowFloat(i, column, 0.0f);
      m_WorkingRecord.SetRowFloat(i, kColWavelength, static_cast<float>(run.lambda));
      m_WorkingRecord.SetRowFloat(i, kColResult0, static_cast<float>(r0));
      m_WorkingRecord.SetRowFloat(i, kColResult1, static_cast<float>(r1));
      m_WorkingRecord.SetRowFloat(i, kColContrast, static_cast<float>(contrast));
      if (std::isfinite(contrast) && contrast > run.largest) run.largest = contrast;
      ++run.point;
      m_nSamples = run.point;
      if (run.point >= run.points) {
        EndControllerRun(false);
        return;
      }
      // The plots take the point just measured, the bar its count.
      travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement,
                                                    reinterpret_cast<std::intptr_t>(this));
      NotifyRefresh();
      run.phase = ControllerRun::Phase::kTune;
      break;
    }
  }
  ShowRunProgress();
}

int CAlgorithmPERContrast::InactiveInstrument(CDeviceGeneric*& instrument) {
  instrument = nullptr;
  const std::pair<CDeviceGeneric*, int> held[] = {
      {Meter(), kNoScalarMeter}, {Controller(), kNoPolController}, {Laser(), kNoLaserSource}};
  for (const auto& [device, code] : held)
    if (device && !device->IsActive()) {
      instrument = device;
      return code;
    }
  return 0;
}

int CAlgorithmPERContrast::RefuseInactiveInstrument() {
  CDeviceGeneric* instrument = nullptr;
  const int code = InactiveInstrument(instrument);
  if (code == 0) return 0;
  m_nLastEvalError = code;
  return TellInstrumentNotActive(*instrument, code, false);
}

void CAlgorithmPERContrast::EndRunWithoutInstrument(CDeviceGeneric* instrument, int code, bool inactive) {
  EndControllerRun(true, code);
  if (inactive && instrument) {
    TellInstrumentNotActive(*instrument, code, true);
    return;
  }
  // A meter the user removed from the list has no name left to tell.
  const std::string name = !instrument                           ? std::string("the power meter")
                           : instrument->GetTargetName().empty() ? instrument->GetName()
                                                                 : instrument->GetTargetName();
  const std::string text = travo::StrFormat("%s: reading %s failed (%s).", kStoppedMessage, name.c_str(),
                                            VelkErrorConvertString(code, 0).c_str());
  travo::AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
  travo::AppStatus().SetStatusMessage(text);
}

void CAlgorithmPERContrast::EndControllerRun(bool stopped, int code) {
  if (!m_pRun) return;
  // Taken first: what the end announces finds the application idle.
  const std::unique_ptr<ControllerRun> run = std::move(m_pRun);
  // Past the probe the record holds the points measured in full; a point
  // cut short by a stop is not in it.
  if (m_pLog) std::fclose(m_pLog);
  m_pLog = nullptr;
  // The record says what it holds from the start: a script's
  // "MeasurementGet" gives the same bytes before a save as the save writes.
  m_WorkingRecord.EvaluateAllResults();
  m_ReferenceRecord.CopyFrom(m_WorkingRecord, 0);
  const double level = m_ControllerReferenceLevel;
  if (run->largest > 0.0 && run->largest < kGainThreshold * level) m_GainFactor = level / run->largest * kGainMargin;
  m_bNewData = 1;
  // What the run measured is kept as every application's result is: a copy
  // in the history, and a question at exit while it is not saved. A run
  // stopped before its first point leaves the record, and what was kept of
  // it, as they were.
  if (run->phase != ControllerRun::Phase::kProbe) {
    m_nSamples = m_WorkingRecord.GetRowCount();
    StampTaken(m_WorkingRecord.GetProperties());
    KeepResult(m_WorkingRecord);
  }
  EntryPoints() = ControllerEntryPoints();
  if (stopped) {
    m_nLastEvalError = code;
    if (code == kCancelled) TellRunStopped(__FILE__, __LINE__);
  } else {
    ++m_nProgress;
    travo::AppStatus().SetStatusMessage(std::string());
  }
  travo::AppStatus().SetStatusProgress(100.0);
  // The plots take the new record as after a swept measurement; without the
  // event they kept showing the empty record they opened with.
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement,
                                                reinterpret_cast<std::intptr_t>(this));
  NotifyRefresh();
}
