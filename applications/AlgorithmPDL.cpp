#include "AlgorithmPDL.h"

#include <cmath>
#include <cstdio>

#include "Clock.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "StringUtil.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppResultDisplay.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CAlgorithmPDL, CAlgorithmPMDAdvanced)

namespace {

// Polarimeter status codes of the live acquisition, beside the driver's own
// (CVelkDriverPolarimeter::kStillRunning, kNotStarted).
constexpr int kStatusRangeHigh = 0x609;
constexpr int kStatusRangeLow = 0x60A;
// Oversampling (variable 3.6) with the controller driven by the polarimeter,
// and with the controller driven by the application.
constexpr int kOversamplingRemote = 5;
constexpr int kOversamplingLocal = 4;

void LogGain(int gain, const char* file, int line) {
  travo::AppLog().LogApplication(travo::StrFormat("Current Gain=%d", gain), file, line);
}

}  // namespace

CAlgorithmPDL::CAlgorithmPDL() {
  CPropertyList& settings = m_Settings;
  settings.SetInt("KeepRawData", 1);
  if (CPropertyElement* element = settings.SetChoice("DetectModehops", 1, "No|Yes"))
    element->m_Flags |= CPropertyElement::flagBasic;
  settings.SetDescription("DetectModehops", "Enables modehop detection for certain laser sources.");

  m_Name = kDisplayName;
  m_DeviceName = kKeyWord;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  m_strAppBarFile1 = kMainBarLayout;
  m_strAppBarFile2 = kSubBarLayout;

  m_Evaluation.m_pSource = &m_SweepData;
  m_Evaluation.m_pResult = &m_MeasurementPMD;
  // The evaluation takes the Stokes samples of the sweep: the polarimeter
  // records them (mode 1), not its own PMD records (mode 5), which the
  // capture would never see.
  m_nRunArgument = 1;

  RemoveAllPlots();
  travo::IAppResultDisplay& display = travo::AppResultDisplay();
  if (m_bCanLivePower) AddPlot("Live", 1, 3, 2, 0, nullptr);
  AddPlot("DGD", 3, 1, 3, 0, nullptr);
  AddPlot("Power/Loss", 5, 1, 3, 0, nullptr);
  AddPlot("PDL", 4, 1, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(13)) AddPlot("PDLPSP", 7, 3, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(14)) AddPlot("TE/TM", 8, 2, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(15)) AddPlot("PSP", 9, 3, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(2)) AddPlot("SOPMD", 10, 1, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(3)) AddPlot("PCD", 11, 1, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(4)) AddPlot("Depol", 12, 1, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(12)) AddPlot("DOP", 6, 1, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(8)) AddPlot("PDf", 15, 1, 1, 2, "PDf");
  if (display.IsPropertyDisplayed(9)) AddPlot("PDLambda", 15, 1, 1, 3, "PDf");

  AddProperty("LastEvalError", &m_Evaluation.m_nStatus, kPropInt | kPropRead | kPropWrite);  // 0x302
  AddProperty("LivePower", nullptr, kPropComputed | kPropRead);                              // 0x110
  AddProperty("LiveDOP", nullptr, kPropComputed | kPropRead);
  AddProperty("LiveSOP", nullptr, kPropComputed | kPropRead);
  // Live power on and off, and the wavelength the laser is tuned to for
  // it: their table's lines (StoredMembers).
  travo::setting::AddSettings(*this, StoredMembers());
  AddProperty("CanLivePower", &m_bCanLivePower, kPropInt | kPropRead);  // 0x102
  AddProperty("TLSState", &m_nTLSState, kPropInt | kPropRead);
}

CDeviceGeneric* CAlgorithmPDL::Create() {
  auto* application = new CAlgorithmPDL;
  travo::AppDevices().AddDevice(application);
  return application;
}

// ---- Measurements.

// Every plot but the live one shows the evaluated result, the record the
// evaluation writes: the sweep's Stokes record is its input, not a result.
CMeasurementGeneric* CAlgorithmPDL::GetCurrentMeasurement(int index) {
  if (m_bCanLivePower && index == 0) return &m_LiveData;
  return &m_MeasurementPMD;
}

CMeasurementGeneric* CAlgorithmPDL::GetMeasurementObject() { return &m_MeasurementPMD; }

void CAlgorithmPDL::BroadcastNewLiveData() {
  travo::AppDeviceEvents().BroadcastDeviceEvent(this, travo::kDeviceEventNewMeasurement,
                                                reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
}

// ---- Properties.

int CAlgorithmPDL::GetProperty(const std::string& name, std::string& reply) {
  const int base = CAlgorithmPMDAdvanced::GetProperty(name, reply);
  if (base != kUnknown) return base;
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  const bool live = m_bUseLivePower != 0 && m_LiveData.GetRowCount() > 0;
  const CStokesVector sample = live ? m_LiveData.GetStokes(0) : CStokesVector();
  if (is("LivePower")) {
    reply = live ? travo::StrFormat("%.4g", static_cast<double>(sample.S0)) : std::string("undef.");
  } else if (is("LiveDOP")) {
    reply = live ? travo::StrFormat("%.4f", static_cast<double>(sample.GetDOP())) : std::string("undef.");
  } else if (is("LiveSOP")) {
    reply =
        live ? travo::StrFormat("%.4g,%.4g,%.4g,%.4g", static_cast<double>(sample.S0), static_cast<double>(sample.S1),
                                static_cast<double>(sample.S2), static_cast<double>(sample.S3))
             : std::string("undef.");
  } else {
    return kUnknown;
  }
  return kOk;
}

// ---- Settings.

std::span<const travo::setting::Member<CAlgorithmPDL>> CAlgorithmPDL::StoredMembers() {
  using namespace travo::setting;
  static constexpr Member<CAlgorithmPDL> kTable[] = {
      // Live power off forgets the live data; the wavelength tunes the
      // laser (a sweep going is ended first). 52 while inactive, as all
      // the family computes.
      Member<CAlgorithmPDL>{kUseLivePower, 1.0, &CAlgorithmPDL::m_bUseLivePower}
          .Writes<&CAlgorithmPDL::SetUseLivePower>()
          .WhileActive()
          .Answers(WholeText),
      Member<CAlgorithmPDL>{kLiveWavelength, 0.0, &CAlgorithmPDL::m_LiveWavelength}
          .Writes<&CAlgorithmPDL::SetLiveWavelength>()
          .WhileActive()
          .Answers(Shortest9),
  };
  return kTable;
}

int CAlgorithmPDL::SetUseLivePower(int on) {
  m_bUseLivePower = on != 0 ? 1 : 0;
  if (m_bUseLivePower == 0) {
    m_LiveData.Reset(0);
    BroadcastNewLiveData();
  }
  return kOk;
}

int CAlgorithmPDL::SetLiveWavelength(double nm) {
  m_LiveWavelength = nm;
  if (CDriverTLSGeneric* laser = TLSDriver()) {
    int running = 0;
    laser->IsSweepRunning(running);
    if (running) laser->ActivateSweep(0, 0);
    laser->SetWavelength(m_LiveWavelength);
  }
  m_bLiveConfigured = 0;
  return kOk;
}

int CAlgorithmPDL::LoadSettings() {
  const int base = CAlgorithmPMDAdvanced::LoadSettings();
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  if (!section.empty()) travo::setting::LoadAll(section, *this, StoredMembers());
  return 0;
}

int CAlgorithmPDL::SaveSettings() {
  const int base = CAlgorithmPMDAdvanced::SaveSettings();
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  if (!section.empty()) travo::setting::SaveAll(section, *this, StoredMembers());
  return 0;
}

// ---- Activation and state.

int CAlgorithmPDL::Activate() {
  SettleSweepData();
  for (CMeasurementSOP* data :
       {&m_SweepData, &m_RawDebugData, &m_SteppedReferenceData, &m_InternalReferenceData, &m_LiveData})
    data->Reset(0);
  m_bLiveConfigured = 0;
  const int result = CAlgorithmPMDAdvanced::Activate();
  if (result != 0) return result;
  if (CDriverTLSGeneric* laser = TLSDriver()) laser->GetState(m_nTLSState);
  if (m_LiveWavelength == 0.0) m_LiveWavelength = GetWavelengthStartDesired();
  return result;
}

int CAlgorithmPDL::UpdateState() {
  if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) {
    if (driver->CommonVariableGetInt(3, 17, 0, m_nCurrentGain) == 0) LogGain(m_nCurrentGain, __FILE__, __LINE__);
  }
  return 0;
}

int CAlgorithmPDL::CheckTLSPowerRange(int flag) {
  CDriverTLSGeneric* laser = TLSDriver();
  if (m_nTLSState == 0 && laser) {
    laser->SetState(1);
    m_nTLSState = 1;
  }
  const int result = CAlgorithmPMDAdvanced::CheckTLSPowerRange(flag);
  // The check may have switched the source off on its way out.
  if (result != 0 && (laser = TLSDriver()) != nullptr) laser->GetState(m_nTLSState);
  return result;
}

int CAlgorithmPDL::SetAutoGain(int on) {
  const int result = CAlgorithmPMDAdvanced::SetAutoGain(on);
  m_bLiveConfigured = 0;
  return result;
}

int CAlgorithmPDL::ResetPolController() {
  const int result = CAlgorithmPMDAdvanced::ResetPolController();
  m_bLiveConfigured = 0;
  return result;
}

int CAlgorithmPDL::ClearReference() {
  const int result = CAlgorithmPMDAdvanced::ClearReference();
  SettleSweepData();
  m_SweepData.Reset(0);
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
  return result;
}

int CAlgorithmPDL::NewSOPDataSet(const CMeasurementGeneric& record) {
  // The base copies the record into a data set of its own before the list
  // grows, and every data set lives behind its own pointer, so a record that
  // is one of the data sets is safe there as well. The copy here is not
  // needed for that; it only hands the base a plain SOP record.
  CMeasurementSOP copy;
  copy.CopyFrom(record, 0);
  return CAlgorithmPMDAdvanced::NewSOPDataSet(copy);
}

// ---- Live monitoring.

int CAlgorithmPDL::ConfigureLiveAcquisition() {
  if (!IsActive() || m_nRunState != kStateIdle) return kUnknown;
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kNoPolarimeter;
  if (m_bOpticalPathInternal) SwitchToExternalPath();

  double wavelength = m_SweepStart;
  if (CDriverTLSGeneric* laser = TLSDriver()) laser->GetWavelength(wavelength);

  const int oversampling = m_bRemotePolController ? kOversamplingRemote : kOversamplingLocal;
  const float skew = RunSkew();
  // The instrument takes the block reliably only when it is sent twice.
  for (int pass = 0; pass < 2; ++pass) {
    driver->StopAcquisition();
    driver->CommonVariableSetInt(3, 3, 0, 0);
    driver->CommonVariableSetFloat(3, 1, 0, static_cast<float>(wavelength));
    driver->CommonVariableSetFloat(3, 2, 0, 0.0f);
    driver->CommonVariableSetInt(3, 6, 0, oversampling);
    driver->SetOversampling(oversampling);
    driver->CommonVariableSetFloat(3, 52, 0, skew);
    float rate = m_SamplingRateKHz;
    driver->SetSamplingRate(m_SamplingRateKHz, &rate);
    driver->SetSamplingRate(rate, &rate);
    m_SamplingRateKHz = rate;
  }

  driver->SetMeasurementMode(1);
  driver->CommonVariableSetInt(3, 12, 0, 1);
  driver->CommonVariableSetInt(3, 16, 0, 12);
  driver->CommonVariableSetInt(3, 14, 0, m_bAutoGain ? 2 : 0);
  driver->CommonVariableSetInt(3, 45, 0, 6);
  driver->CommonVariableSetInt(3, 43, 0, 0);
  driver->CommonVariableSetInt(3, 44, 0, 0);
  driver->CommonVariableSetInt(3, 58, 0, 0);
  driver->ReadSettings();
  return kOk;
}

void CAlgorithmPDL::UpdateLivePower() {
  if (++m_nLiveTick % kLiveTickDivider != 0 && !m_bLiveReadPending) return;
  if (!m_bCanLivePower) return;

  if (m_bUseLivePower == 0) {
    m_bLiveReadPending = false;
    if (m_nTLSState == 0) return;
    if (CDriverTLSGeneric* laser = TLSDriver()) {
      int running = 0;
      laser->IsSweepRunning(running);
      if (running) laser->ActivateSweep(0, 0);
      laser->SetState(0);
    }
    m_nTLSState = 0;
    m_bLiveConfigured = 0;
    return;
  }

  // A set-up that was refused (inactive, a measurement pending, no
  // polarimeter) leaves the polarimeter to its owner: reading it now could
  // take a sweep's record.
  if (!m_bLiveConfigured) {
    m_bLiveReadPending = false;
    if (ConfigureLiveAcquisition() != kOk) return;
    m_bLiveConfigured = 1;
  }
  if (m_nTLSState == 0) {
    if (CDriverTLSGeneric* laser = TLSDriver()) {
      laser->SetState(1);
      m_nTLSState = 1;
    }
  }

  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return;
  // One read per call: the GUI thread never waits for the instrument. An
  // acquisition still in progress is read again on the following calls, up
  // to a bound; the next live tick starts over.
  int done = 0;
  int code = driver->ReadMeasurement(&done, -1, 0x7FFFFFFF);
  if (code == CVelkDriverPolarimeter::kNotStarted) {
    const int activated = driver->SetAcquisitionActive(1);
    if (activated != 0) code = activated;
  }
  if (code == CVelkDriverPolarimeter::kStillRunning || code == CVelkDriverPolarimeter::kNotStarted) {
    const uint64_t now = travo::Clock().GetTickCount64();
    if (!m_bLiveReadPending) {
      m_bLiveReadPending = true;
      m_LiveReadSince = now;
    } else if (now - m_LiveReadSince >= static_cast<uint64_t>(kLivePollLimitMs)) {
      m_bLiveReadPending = false;
    }
    return;
  }
  m_bLiveReadPending = false;

  if (code == kStatusRangeLow || code == kStatusRangeHigh) {
    driver->GetGain(0, &m_nCurrentGain);
    travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
    LogGain(m_nCurrentGain, __FILE__, __LINE__);
  } else if (code == 0) {
    driver->StampMeasurementHeader();
    const CMeasurementSOP& record = driver->GetResult();
    const int rows = record.GetRowCount();
    if (rows > 0) {
      const CStokesVector last = record.GetStokes(rows - 1);
      if (m_LiveData.SetRowCount(1) == 0) {
        m_LiveData.GetStokesRows()[0] = last;
        BroadcastNewLiveData();
        m_nUpdated |= 1;
      }
    }
    int option = 0;
    if (driver->CommonVariableGetInt(3, 58, 0, option) == 0 && (option & 0x100) != 0 && (option & 0x400) == 0)
      driver->CommonVariableSetInt(3, 58, 0, option + 0x400);
  }
}
