#include "AlgorithmPMDAdvanced.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DevicePolControllerGeneric.h"
#include "DevicePolarimeter.h"
#include "DeviceTLS.h"
#include "DeviceUi.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "PolControllerGeneric.h"
#include "SerialMeasurementPanel.h"
#include "SettingDeclarations.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPMDAdvanced, CAlgorithmBase)
static const travo::CommandWordsRegistration<CAlgorithmPMDAdvanced> travoCommandWords;

namespace {

// The hidden settings of the application's property list, listed under
// their stored keys (StoredMembers).
const std::string kKeepRawDataKey(travo::setting::kKeepRawData.name);
const std::string kUseInternalRefKey(travo::setting::kUseInternalRef.name);
const std::string kInternalRefValidMinutesKey(travo::setting::kInternalRefValidMinutes.name);
constexpr const char* kNoYes = "No|Yes";

}  // namespace

CPropertyList* CAlgorithmPMDAdvanced::DataSet::Properties() {
  if (series) return &series->GetProperties();
  if (sop) return &sop->GetProperties();
  return nullptr;
}

CAlgorithmPMDAdvanced::CAlgorithmPMDAdvanced() {
  m_Name = kDisplayName;
  m_DeviceName = kKeyWord;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  m_nHelpContextId = kHelpId;
  SetTargetName(std::string());

  // The hidden settings; LoadSettings replaces them from the store.
  CPropertyList& settings = m_Settings;
  settings.SetChoice(kKeepRawDataKey, 0, kNoYes);
  settings.SetDescription(kKeepRawDataKey,
                          "Defines whether raw measurement data is included in the measurement files. Default: yes.");
  settings.SetChoice(kUseInternalRefKey, 1, kNoYes);
  settings.SetDescription(kUseInternalRefKey, "Defines whether internal referencing capability is used. Default: yes.");
  settings.SetDouble(kInternalRefValidMinutesKey, 0.0);
  settings.SetDescription(kInternalRefValidMinutesKey,
                          "Defines how long the internal reference measurement is valid. Specify the desired time in "
                          "minutes. Set this value to 0 if you want to disable this function. Default: 0.");

  RemoveAllPlots();
  AddPlot("DGD", 3, 1, 3, 0, nullptr);
  AddPlot("PDL", 4, 1, 3, 0, nullptr);
  AddPlot("Power/Loss", 5, 1, 3, 0, nullptr);

  constexpr unsigned integer = kPropInt | kPropRead | kPropWrite;        // 0x302
  constexpr unsigned flag = kPropBool | kPropRead | kPropWrite;          // 0x308
  constexpr unsigned intRead = kPropInt | kPropRead;                     // 0x102
  constexpr unsigned flagRead = kPropBool | kPropRead;                   // 0x108
  constexpr unsigned computed = kPropComputed | kPropRead | kPropWrite;  // 0x310
  constexpr unsigned computedRead = kPropComputed | kPropRead;           // 0x110
  AddProperty("Progress", &m_nProgress, intRead);
  // The stored settings a script reaches on their members; those whose
  // write does more, below.
  travo::setting::AddSettings(*this, StoredMembers());
  AddRunSettings();
  AddProperty("NRAutoResolution", &m_bAutoResolution, flag);
  AddProperty("CanLambdaLog", nullptr, computedRead);
  // The same flag as "UseReference", read the same way: a flag set with no
  // reference to use would read 1 here and 0 there.
  AddProperty("NRUseReference", nullptr, computed);
  AddProperty("DynamicRange", nullptr, computed);
  AddSetting(travo::setting::kExtHoldOff, m_nExtHoldOff);
  AddProperty("RemotePolController", &m_bRemotePolController, flagRead);
  AddProperty("SweepSpeeds", nullptr, computedRead);
  AddProperty("UseDynSOP", &m_bUseDynSOP, flagRead);
  AddProperty("References", nullptr, computedRead);
  AddProperty("ReferenceIdx", &m_nCurrentDataSet, integer);
  AddProperty("CanAdjust_WavelengthStart", &m_bCanAdjustWavelengthStart, flagRead);
  AddProperty("CanAdjust_WavelengthStop", &m_bCanAdjustWavelengthStop, flagRead);
  AddProperty("CanAdjust_SweepRate", &m_bCanAdjustSweepRate, flagRead);
  AddProperty("CanAdjust_DynamicRange", &m_bCanAdjustDynamicRange, flagRead);
  AddProperty("CanAdjust_Reference", &m_bCanAdjustReference, flagRead);
  AddProperty("CanAdjust_Resolution", &m_bCanAdjustResolution, flagRead);
  AddProperty("CanAdjust_Samples", &m_bCanAdjustSamples, flagRead);
  AddProperty("CanAdjust_CurrentGain", &m_bCanAdjustCurrentGain, flagRead);
  AddProperty("CanAdjust_ClearReference", &m_bCanAdjustClearReference, flagRead);
  AddProperty("CanAdjust_UseDynSOP", &m_bCanAdjustUseDynSOP, flagRead);
  AddProperty("CanAdjust_TLSPower", &m_bCanAdjustTLSPower, flagRead);
  AddProperty("CanReference", &m_bCanReference, flagRead);
  AddProperty("Updated", &m_nUpdated, integer);
  SetValueRule("NRUseReference", ValueRule::Switch());
  SetValueRule("ReferenceIdx", ValueRule::Whole(-1, 2147483647.0));
}

CAlgorithmPMDAdvanced::~CAlgorithmPMDAdvanced() {
  Deactivate();
  RemoveAllDataSets();
}

CDeviceGeneric* CAlgorithmPMDAdvanced::Create() {
  auto* application = new CAlgorithmPMDAdvanced;
  travo::AppDevices().AddDevice(application);
  return application;
}

CDevicePolarimeter* CAlgorithmPMDAdvanced::GetPolarimeter() {
  if (m_pPolarimeter && !IsListed(m_pPolarimeter)) {
    m_pPolarimeter = nullptr;
    m_pPolarimeterDriver = nullptr;
  }
  return m_pPolarimeter;
}

CVelkDriverPolarimeter* CAlgorithmPMDAdvanced::GetPolarimeterDriver() {
  return GetPolarimeter() ? m_pPolarimeterDriver : nullptr;
}

CDevicePolControllerGeneric* CAlgorithmPMDAdvanced::GetPolController() {
  if (m_pPolController && !IsListed(m_pPolController)) m_pPolController = nullptr;
  return m_pPolController;
}

CDeviceTLS* CAlgorithmPMDAdvanced::GetTLS() {
  if (m_pTLS && !IsListed(m_pTLS)) m_pTLS = nullptr;
  return m_pTLS;
}

CDriverTLSGeneric* CAlgorithmPMDAdvanced::TLSDriver() {
  CDeviceTLS* laser = GetTLS();
  return laser ? laser->GetTLSDriver() : nullptr;
}

// ---- Device operations.

void CAlgorithmPMDAdvanced::NotifyBars(int what, int hint, int value) {
  for (const auto* holder : {&m_pMainBar, &m_pSerialBar})
    if (*holder && (*holder)->IsShown()) (*holder)->Bar().UpdateFromDevice(what, hint, value);
}

const travo::CommandWordTable<CAlgorithmPMDAdvanced>& CAlgorithmPMDAdvanced::Commands() {
  using App = CAlgorithmPMDAdvanced;
  using Args = travo::CommandArgs;
  // A start answers what it did: 0 once its run goes, else the code of the
  // check that refused it (nothing ran, the previous record stays).
  static const travo::CommandWordTable<App> table = {
      {"SingleMeasurement", [](App& app, const Args&, std::string&) -> int { return app.OnButtonMeasurementStart(); }},
      {"RepeatMeasurement", [](App& app, const Args&, std::string&) -> int { return app.OnButtonMeasurementRepeat(); }},
      {"SerialMeasurement", [](App& app, const Args&, std::string&) -> int { return app.OnButtonMeasurementSerial(); }},
      {"PreviewMeasurement",
       [](App& app, const Args&, std::string&) -> int { return app.OnButtonMeasurementPreview(); }},
      {"StopMeasurement",
       [](App& app, const Args&, std::string&) -> int {
         const bool running = app.IsBusy();
         app.StopByUser();
         if (running) app.OnRunStopped();
         return kOk;
       }},
      {"TakeReference", [](App& app, const Args&, std::string&) -> int { return app.OnButtonMeasurementReference(); }},
      {"ClearReference",
       [](App& app, const Args&, std::string&) -> int {
         app.ClearReference();
         return kOk;
       }},
      {"SaveRaw",
       [](App& app, const Args& args, std::string&) -> int {
         // A file name cut at a comma is refused: saving under the part
         // before the comma would answer 0 for a file that was not asked for.
         if (args.size() > 1) return kMissingArgument;
         app.SaveRawData(args.empty() ? nullptr : &args[0]);
         return kOk;
       }},
      {"LoadRaw",
       [](App& app, const Args&, std::string&) -> int {
         app.LoadRawData();
         return kOk;
       }},
      {"Validate",
       [](App& app, const Args&, std::string&) -> int {
         const int status = app.ValidateQuietly();
         // The checks may have mended the range and counted the samples
         // anew: the bars show what the application now holds.
         travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
         return status;
       }},
      {"OnResolutionChanged",
       [](App& app, const Args&, std::string&) -> int {
         app.OnResolutionChanged();
         return kOk;
       }},
      {"OnReferenceChanged",
       [](App& app, const Args&, std::string&) -> int {
         app.OnReferenceChanged();
         return kOk;
       }},
      {"OnButtonDebug",
       [](App& app, const Args&, std::string&) -> int {
         app.OnButtonDebug();
         return kOk;
       }},
      {"StartLogging",
       [](App& app, const Args&, std::string&) -> int {
         if (app.IsLogging()) app.StopLogging();
         if (CPropertyList* settings = app.GetSettings()) settings->SetInt("DataLogMultipleDocs", 1);
         app.StartLogging(1);
         return kOk;
       }},
      {"StopLogging",
       [](App& app, const Args&, std::string&) -> int {
         app.StopLogging();
         return kOk;
       }},
  };
  return table;
}

int CAlgorithmPMDAdvanced::GetProperty(const std::string& name, std::string& reply) {
  const int base = CAlgorithmBase::GetProperty(name, reply);
  if (base != kUnknown) return base;
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  if (is("CanLambdaLog")) {
    reply = travo::StrFormat("%d", CanLambdaLog());
  } else if (is("NRUseReference")) {
    reply = travo::StrFormat("%d", IsReferenceInUse());
  } else if (is("DynamicRange")) {
    // A level above the highest word (or none at all) leaves the reply empty.
    reply.clear();
    if (m_PowerDynamic < kDynamicLow + 0.5)
      reply = "Low";
    else if (m_PowerDynamic < kDynamicMed + 0.5)
      reply = "Med";
    else if (m_PowerDynamic < kDynamicHigh + 0.5)
      reply = "High";
  } else if (is("SweepSpeeds")) {
    reply.clear();
    if (CDriverTLSGeneric* driver = TLSDriver()) {
      const CFloatArray& speeds = driver->GetSweepSpeeds();
      for (int i = 0; i < static_cast<int>(speeds.GetSize()); ++i) {
        if (i > 0) reply += ';';
        reply += travo::StrFormat("%.6f", static_cast<double>(speeds.GetAt(i)));
      }
    }
  } else if (is("References")) {
    reply.clear();
    for (size_t i = 0; i < m_DataSets.size(); ++i) {
      if (i > 0) reply += ';';
      CPropertyList* properties = m_DataSets[i].Properties();
      const std::string title = properties ? properties->GetStringEx("Title") : std::string();
      reply += title.empty() ? std::string(" ") : title;
    }
  } else {
    return kUnknown;
  }
  return kOk;
}

int CAlgorithmPMDAdvanced::SetProperty(const std::string& name, const std::string& value,
                                       const std::vector<std::string>& args) {
  const int base = CAlgorithmBase::SetProperty(name, value, args);
  if (base != kUnknown) return base;
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  // A value that does not parse is refused and the member kept.
  int integer = 0;
  if (is("NRUseReference")) {
    // The flag alone, for the reference "ReferenceIdx" chose; on only with
    // that reference there.
    if (!ParseNumber(value, integer)) return kUnknown;
    const bool exists = m_nCurrentDataSet >= 0 && m_nCurrentDataSet < GetDataSetCount();
    if (integer != 0 && !exists) return kUnknown;
    m_bUseReference = integer != 0 ? 1 : 0;
  } else if (is("DynamicRange")) {
    if (travo::EqualNoCase(value, "Low"))
      m_PowerDynamic = kDynamicLow;
    else if (travo::EqualNoCase(value, "Med"))
      m_PowerDynamic = kDynamicMed;
    else if (travo::EqualNoCase(value, "High"))
      m_PowerDynamic = kDynamicHigh;
    else
      return kUnknown;
  } else {
    return kUnknown;
  }
  return kOk;
}

void CAlgorithmPMDAdvanced::AddRunSettings() {
  namespace declared = travo::setting;
  // Settings whose write does more than keep the value: the run's
  // resolution follows the resolution and the reference, the polarimeter
  // takes the gain. Like the rest of what the application computes, they
  // answer 52 while it is not active (kWhileActive), and the bars read
  // nothing then.
  constexpr unsigned remote = kRemoteGetSet | kWhileActive;
  auto held = [](auto read) {
    return [read](double& value) {
      value = read();
      return true;
    };
  };
  const SettingFormat whole = declared::WholeText;
  AddSetting(
      declared::kResolution, held([this] { return m_Resolution; }),
      [this](double nm) {
        m_Resolution = nm;
        OnResolutionChanged();
        return kOk;
      },
      remote, declared::Fixed3);
  AddSetting(
      declared::kAutoResolution, held([this] { return m_bAutoResolution; }),
      [this](double on) {
        m_bAutoResolution = on != 0.0 ? 1 : 0;
        OnResolutionChanged();
        return kOk;
      },
      remote, whole);
  AddSetting(
      declared::kAutoGain, held([this] { return m_bAutoGain; }),
      [this](double on) { return SetAutoGain(static_cast<int>(on)); }, remote, whole);
  AddSetting(
      declared::kUseReference, held([this] { return IsReferenceInUse(); }),
      [this](double on) {
        // Without a reference there is none to use: refused, not
        // answered 0 and left off.
        if (on != 0.0 && m_DataSets.empty()) return kUnknown;
        if (on == 0.0) {
          m_bUseReference = 0;
          m_nCurrentDataSet = -1;
        } else {
          m_bUseReference = 1;
          m_nCurrentDataSet = GetDataSetCount() - 1;
        }
        OnResolutionChanged();
        return kOk;
      },
      remote, whole);
  AddSetting(
      declared::kCurrentGain, held([this] { return m_nCurrentGain; }),
      [this](double gain) { return SetGain(static_cast<int>(gain)); }, remote, whole);
  AddSetting(declared::kSamples, held([this] { return m_nSamples; }), nullptr, kPropRead | kWhileActive, whole);
}

int CAlgorithmPMDAdvanced::SetSweepRateValue(double rate) {
  // With a laser bound the rate must also be one of its sweep speeds.
  if (!IsSweepSpeed(rate)) return kUnknown;
  m_SweepRate = rate;
  return kOk;
}

bool CAlgorithmPMDAdvanced::IsSweepSpeed(double rate) {
  CDriverTLSGeneric* driver = TLSDriver();
  if (!driver || rate <= 0.0) return true;
  const CFloatArray& speeds = driver->GetSweepSpeeds();
  if (speeds.GetSize() == 0) return true;
  // The speeds are floats; "SweepSpeeds" shows them with six decimals, and
  // a speed copied from there is that speed. A rate a step beyond them is
  // another rate, which the laser does not sweep at (20.0001 is not 20).
  for (int i = 0; i < static_cast<int>(speeds.GetSize()); ++i)
    if (std::fabs(static_cast<double>(speeds.GetAt(i)) - rate) <= 1e-6 * std::max(1.0, rate)) return true;
  return false;
}

std::string CAlgorithmPMDAdvanced::GetDriverIcon() { return CAlgorithmBase::GetDriverIcon(); }
std::string CAlgorithmPMDAdvanced::GetDriverDescription() { return CAlgorithmBase::GetDriverDescription(); }
bool CAlgorithmPMDAdvanced::HasPropertiesDialog() { return true; }

// ---- Settings.

std::span<const travo::setting::Member<CAlgorithmPMDAdvanced>> CAlgorithmPMDAdvanced::StoredMembers() {
  using namespace travo::setting;
  using A = CAlgorithmPMDAdvanced;
  static constexpr Member<A> kTable[] = {
      {kWavelengthStep, 0.05, &A::m_WavelengthStep, Reach::kGetSet},
      {kWavelengthStart, 1523.0, &A::m_WavelengthStartDesired, Reach::kGetSet},
      {kWavelengthStop, 1550.0, &A::m_WavelengthStopDesired, Reach::kGetSet},
      // Written by their setters (the rate must be the laser's, the power
      // goes to the laser); 52 while inactive, as all the runs compute.
      Member<A>{kSweepRate, "SweepRateMain", 20.0, &A::m_SweepRate}
          .Writes<&A::SetSweepRateValue>()
          .WhileActive()
          .Answers(Fixed3),
      {kNRResolution, "Resolution", 1.0, &A::m_Resolution, Reach::kGetSet},
      {kPowerResolution, 1.0, &A::m_PowerResolution, Reach::kGetSet},
      {kPowerDynamic, 10.0, &A::m_PowerDynamic},
      Member<A>{kUseLambdaLog, "UseLambdaLogging", 1.0, &A::m_bUseLambdaLog, Reach::kGetSet}.WhileActive().Answers(
          WholeText),
      Member<A>{kTLSPower, "PowerMain", 1.0, &A::m_PowerMain}.Writes<&A::SetTLSPowerValue>().WhileActive().Answers(
          Shortest9),
      {kSamplingPeriod, 10.0, &A::m_SamplingPeriod, Reach::kGetSet},
      {kSamplingTime, 5.0, &A::m_SamplingTime, Reach::kGetSet},
      {kSamplingTimeRef, 0.0, &A::m_SamplingTimeRef, Reach::kGetSet},
      {kUseExternalTrigger, 0.0, &A::m_bUseExternalTrigger, Reach::kGetSet},
      {kRecordTriggerEvents, 0.0, &A::m_bRecordTriggerEvents},
      // Kept in the hidden part of the property list.
      {kUseInternalRef, 1.0, &A::m_nUseInternalRef, kListed},
      {kKeepRawData, 1.0, &A::m_nKeepRawData, kListed},
      {kInternalRefValidMinutes, 0.0, &A::m_InternalRefValidMinutes, kListed},
  };
  return kTable;
}

int CAlgorithmPMDAdvanced::LoadSettings() {
  const int base = CAlgorithmBase::LoadSettings();
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  if (!section.empty()) travo::setting::LoadAll(section, *this, StoredMembers());
  if (CPropertyList* settings = GetSettings()) {
    settings->SetChoice(kKeepRawDataKey, m_nKeepRawData, kNoYes);
    settings->SetChoice(kUseInternalRefKey, m_nUseInternalRef, kNoYes);
    settings->SetDouble(kInternalRefValidMinutesKey, m_InternalRefValidMinutes);
    // Edited in the store, not in the generic property editor.
    for (const std::string& key : {kKeepRawDataKey, kUseInternalRefKey, kInternalRefValidMinutesKey})
      if (CPropertyElement* element = settings->Find(key)) element->m_Flags |= CPropertyElement::flagNotListed;
  }
  SetWavelengthStartDesired(m_WavelengthStartDesired);
  SetWavelengthStopDesired(m_WavelengthStopDesired);
  return 0;
}

int CAlgorithmPMDAdvanced::SaveSettings() {
  const int base = CAlgorithmBase::SaveSettings();
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::setting::SaveAll(section, *this, StoredMembers());
  return 0;
}

bool CAlgorithmPMDAdvanced::IsBusy() { return m_nRunState != kStateIdle || m_nRunPlan != kPlanNone; }

int CAlgorithmPMDAdvanced::StopRun() {
  if (IsBusy()) StopByUser();
  return 0;
}

void CAlgorithmPMDAdvanced::StopByUser() {
  MeasurementStop(1);
  // What the status bar said of the run ("Measurement in progress",
  // waiting for the wavelength log) is over with it.
  travo::AppStatus().SetStatusMessage(std::string());
}

// ---- The family's operations of the model.

int CAlgorithmPMDAdvanced::ValidateQuietly() {
  return CheckQuietly([this] { return ValidateWavelengthRange(); });
}

int CAlgorithmPMDAdvanced::ValidateForRun() {
  const int result = ValidateWavelengthRange();
  TellKeptReports();
  return result;
}

void CAlgorithmPMDAdvanced::ReportDriverError(int error) { ReportMessage(VelkErrorConvertString(error, 1)); }

double CAlgorithmPMDAdvanced::GetStartLeadIn() { return 0.15 * m_SweepRate; }

int CAlgorithmPMDAdvanced::SetGain(int gain) {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  const int result = driver ? driver->SetGain(0, gain) : kNoPolarimeter;
  m_nCurrentGain = gain;
  travo::AppLog().LogApplication(travo::StrFormat("Setting Gain=%d", gain), __FILE__, __LINE__);
  return result;
}

int CAlgorithmPMDAdvanced::SetAutoGain(int on) {
  m_bAutoGain = on;
  return kOk;
}

const char* CAlgorithmPMDAdvanced::PowerAboveMaximumOutcome() {
  const double rate = StartSweepRate();
  // The run's own power check decides: a sweep holds the power to what the
  // laser gives over its range, a fixed wavelength refuses to start with
  // it (CheckBeforeStart), and a timed acquisition checks no power but
  // still sends the laser a soft trigger at each step (its start needs the
  // laser active: 76).
  if (rate > 0.0) return "the laser gives its maximum, and a measurement takes what the laser gives over its range.";
  if (rate == 0.0)
    return "the laser gives its maximum, and a measurement at a fixed wavelength does not start until the power is "
           "reduced.";
  return "the laser gives its maximum; a timed measurement (sweep rate below 0) checks no power, but triggers the "
         "laser at each step and does not start while the laser is not active.";
}

int CAlgorithmPMDAdvanced::SetTLSPowerValue(double milliwatts) {
  if (!GetTLS()) return kUnknown;
  if (IsBusy()) return kBusy;
  // The power is sent in W and shown in dBm: only a positive finite power
  // means anything to the laser.
  if (!std::isfinite(milliwatts) || milliwatts <= 0.0) return kUnknown;
  // The power is stored as given; the run holds it to what the laser gives
  // (a sweep at 0.8 x its maximum over the range, a fixed wavelength asks
  // for less). The laser itself gets no more than its maximum, and the user
  // is told why it gives less than the power set, and what the next run
  // does with it.
  m_PowerMain = milliwatts;
  travo::AppLog().LogApplication(travo::StrFormat("Setting TLSPower=%lg", milliwatts), __FILE__, __LINE__);
  if (CDriverTLSGeneric* driver = TLSDriver()) {
    double sent = milliwatts;
    double lowest = 0.0, highest = 0.0;
    if (driver->GetPowerMinMax(lowest, highest) == 0 && highest > 0.0 && milliwatts > highest * 1000.0 * (1.0 + 1e-9)) {
      sent = highest * 1000.0;
      const std::string text =
          travo::StrFormat("The TLS power of %g mW is above the laser's maximum power of %.2lf dBm (%g mW): %s",
                           milliwatts, 10.0 * std::log10(sent), sent, PowerAboveMaximumOutcome());
      travo::AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
      travo::AppStatus().SetStatusMessage(text);
    }
    int running = 0;
    driver->IsSweepRunning(running);
    if (running) driver->ActivateSweep(0, 0);
    driver->SetPower(sent * 0.001, 0, 0);
  }
  return kOk;
}

void CAlgorithmPMDAdvanced::SaveRawData(const std::string*) {}
void CAlgorithmPMDAdvanced::LoadRawData() {}
void CAlgorithmPMDAdvanced::OnResolutionChanged() {}
void CAlgorithmPMDAdvanced::OnReferenceChanged() {}
void CAlgorithmPMDAdvanced::OnButtonDebug() {}

int CAlgorithmPMDAdvanced::CanLambdaLog() {
  if (!m_bLambdaLogAllowed) return 0;
  CDriverTLSGeneric* driver = TLSDriver();
  return driver ? driver->CanLogWavelengths() : 0;
}

void CAlgorithmPMDAdvanced::TakeDesiredSweepRange() {
  m_SweepStart = SweepStartOf(m_WavelengthStartDesired);
  m_SweepStop = m_WavelengthStopDesired;
}

void CAlgorithmPMDAdvanced::SetWavelengthStartDesired(double nm) {
  m_WavelengthStartDesired = nm;
  m_SweepStart = SweepStartOf(nm);
}

void CAlgorithmPMDAdvanced::SetWavelengthStopDesired(double nm) {
  m_WavelengthStopDesired = nm;
  m_SweepStop = nm;
}

double CAlgorithmPMDAdvanced::GetWavelengthStartDesired() { return m_WavelengthStartDesired; }
double CAlgorithmPMDAdvanced::GetWavelengthStopDesired() { return m_WavelengthStopDesired; }

int CAlgorithmPMDAdvanced::GetMeasurementTitle(std::string& text, int index) {
  text.clear();
  DataSet* dataSet = index >= 0 ? GetDataSet(index) : nullptr;
  if (CPropertyList* properties = dataSet ? dataSet->Properties() : nullptr) text = properties->GetStringEx("Title");
  return kOk;
}

int CAlgorithmPMDAdvanced::SetMeasurementTitle(const std::string& text) {
  DataSet* dataSet = m_nCurrentDataSet >= 0 ? GetDataSet(m_nCurrentDataSet) : nullptr;
  CPropertyList* properties = dataSet ? dataSet->Properties() : nullptr;
  if (!properties) return kUnknown;
  properties->SetString("Title", text);
  return kOk;
}

CPropertyList* CAlgorithmPMDAdvanced::GetMeasurementProperties(int index) {
  DataSet* dataSet = index >= 0 ? GetDataSet(index) : nullptr;
  return dataSet ? dataSet->Properties() : nullptr;
}

int CAlgorithmPMDAdvanced::NewSeriesDataSet(const CMeasurementSeries& record) {
  m_bSeriesMode = 1;
  DataSet dataSet;
  dataSet.series = std::make_unique<CMeasurementSeries>();
  dataSet.series->CopyFrom(record);
  m_DataSets.push_back(std::move(dataSet));
  m_nCurrentDataSet = GetDataSetCount() - 1;
  return kOk;
}

int CAlgorithmPMDAdvanced::NewSOPDataSet(const CMeasurementGeneric& record) {
  m_bSeriesMode = 0;
  DataSet dataSet;
  dataSet.sop = std::make_unique<CMeasurementSOP>();
  dataSet.sop->CopyFrom(record, 0);
  m_DataSets.push_back(std::move(dataSet));
  m_nCurrentDataSet = GetDataSetCount() - 1;
  return kOk;
}

int CAlgorithmPMDAdvanced::IsReferenceInUse() {
  const bool exists = m_nCurrentDataSet >= 0 && m_nCurrentDataSet < GetDataSetCount();
  return exists && m_bUseReference != 0 ? 1 : 0;
}

// ---- Data-set list.

CAlgorithmPMDAdvanced::DataSet* CAlgorithmPMDAdvanced::GetDataSet(int index) {
  if (index < 0) index = m_nCurrentDataSet;
  if (index < 0 || index >= GetDataSetCount()) return nullptr;
  return &m_DataSets[static_cast<size_t>(index)];
}

void CAlgorithmPMDAdvanced::RemoveDataSet(int index) {
  if (index < 0) index = m_nCurrentDataSet;
  if (index < 0 || index >= GetDataSetCount()) return;
  m_DataSets.erase(m_DataSets.begin() + index);
  if (m_nCurrentDataSet >= GetDataSetCount()) m_nCurrentDataSet = GetDataSetCount() - 1;
}

void CAlgorithmPMDAdvanced::RemoveAllDataSets() {
  m_DataSets.clear();
  m_nCurrentDataSet = -1;
}

// Samples per second: with a rate member set, the rate shared by the
// channels the run reads (a remote controller's channels in thirds of four,
// else the averaged ones); without one, the instrument's 13 MHz frame clock
// over the frame length of N channels (8 clocks each and 32 of overhead).
// Members that make a divisor zero or negative give 0.
int CAlgorithmPMDAdvanced::GetSampleRate() {
  const bool remote = m_bRemotePolController != 0;
  if (m_nRate != 0) {
    if (remote) return m_nChannelCount > 0 ? (m_nRate / m_nChannelCount * 3) / 4 : 0;
    return m_nAveraging > 0 ? m_nRate / m_nAveraging : 0;
  }
  const int channels = remote ? m_nChannelCount : m_nAveraging;
  const long long frame = static_cast<long long>(channels) * 8 + 32;
  return frame > 0 ? static_cast<int>(13000000LL / frame) : 0;
}

// ---- Serial measurement.

std::string CAlgorithmPMDAdvanced::GetFileFolder() const {
  return m_strFileFolder.empty() ? travo::AppDocuments().GetDocumentFolder() : m_strFileFolder;
}

std::string CAlgorithmPMDAdvanced::GetSerialReportChoice() {
  auto* panel = travo::BarInterface<travo::ISerialMeasurementPanel>(m_pSerialBar.get());
  return panel ? panel->GetReportChoice() : std::string("None");
}

bool CAlgorithmPMDAdvanced::GetSerialOpenReports() {
  auto* panel = travo::BarInterface<travo::ISerialMeasurementPanel>(m_pSerialBar.get());
  return panel && panel->GetOpenReports();
}

void CAlgorithmPMDAdvanced::SelectSerialNumberField() {
  if (auto* panel = travo::BarInterface<travo::ISerialMeasurementPanel>(m_pSerialBar.get()))
    panel->SelectSerialNumberField();
}

// ---- Captured sweeps.

void CAlgorithmPMDAdvanced::WriteSweepKeys(CPropertyList& p, double power, int gainMask, bool alwaysControllerId) {
  CDriverTLSGeneric* laser = TLSDriver();
  CDevicePolControllerGeneric* controller = GetPolController();
  CDriverPolControllerGeneric* controllerDriver = controller ? controller->GetPolControllerDriver() : nullptr;
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  const int useReference = IsReferenceInUse();
  std::string referenceName;
  if (useReference) GetMeasurementTitle(referenceName, m_nCurrentDataSet);
  // The spacing of the laser's logged points is what the wavelength log can
  // resolve; without a log it is 0.
  const double logAccuracy = laser && m_bUseLambdaLog ? laser->GetDriverLambdaLog().m_dStep : 0.0;

  p.SetDouble("TLSPower", power);
  p.SetDouble("Resolution", m_Resolution);
  p.SetDouble("PowerResolution", m_PowerResolution);
  p.SetDouble("WavelengthStart", m_SweepStart);
  p.SetDouble("WavelengthStop", m_SweepStop);
  p.SetDouble("WavelengthStartDesired", GetWavelengthStartDesired());
  p.SetDouble("WavelengthStopDesired", GetWavelengthStopDesired());
  p.SetDouble("SweepRateMain", m_SweepRate);
  p.SetInt("UseRefFlag", useReference);
  if (useReference) p.SetString("ReferenceName", referenceName);
  p.SetDouble("PowerDynamic", m_PowerDynamic);
  p.SetInt("PolConType", m_nPolControllerType);
  p.SetInt("PolarimeterType", m_nPolarimeterType);
  p.SetDouble("MainSamplingRate", m_SamplingRateKHz);
  p.SetDouble("LambdaLogAccuracy", logAccuracy);
  p.SetInt("UseLambdaLogging", m_bUseLambdaLog);
  p.SetString("SNPolarimeter", polarimeter ? polarimeter->GetSerialNumber() : std::string());
  p.SetString("TLSType", laser ? laser->GetDisplayName() : std::string());
  if (controllerDriver || alwaysControllerId)
    p.SetString("SNPolController", controllerDriver ? controllerDriver->GetIdString() : std::string());
  p.SetInt("GainMask", gainMask);
  p.SetDouble("LastGainMaxPower", m_PreviewPeakPower);
  p.SetString("TravoVersion", travo::AppEnvironment().GetVersionText());
  p.SetString("FWPolarimeter", polarimeter ? polarimeter->GetFirmwareRevision() : std::string());
  p.SetDouble("ClockSkew", m_ClockSkew);
  p.SetInt("RemotePolController", m_bRemotePolController);
}
