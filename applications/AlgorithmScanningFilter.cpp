#include "AlgorithmScanningFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "DevicePolControllerGeneric.h"
#include "Format.h"
#include "PolControllerDSP.h"
#include "PolControllerGeneric.h"
#include "StringUtil.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmScanningFilter, CAlgorithmPoincareBase)
static const travo::CommandWordsWithheld<CAlgorithmScanningFilter> travoCommandWords(
    RUNTIME_CLASS(CAlgorithmPoincareBase));

namespace {

// "Newest block, no count limit" of the polarimeter's read.
constexpr int kNewestBlock = -1;
constexpr int kReadAll = 0x7FFFFFFF;

}  // namespace

CAlgorithmScanningFilter::CAlgorithmScanningFilter() {
  m_Name = kName;
  m_DeviceName = kKeyWord;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  SetTargetName(std::string());
  // The ramp needs the controller; the filter is scanned, not a laser.
  m_nUseController = 1;
  m_nSamples = 16000;
  UseSOPTracePlots();
  // The peak window and the ramp: no "Get"/"Set" names them; the bar and
  // the settings take them (the stored ones by their table's lines, the
  // ramp's limits through their setters, as the converter takes them).
  using Filter = CAlgorithmScanningFilter;
  travo::setting::AddSettings(*this, StoredMembers());
  AddSetting(travo::setting::kUseCenter, &Filter::GetUseCenter, &Filter::SetUseCenter, kRemoteNone);
  AddSetting(travo::setting::kSwitchInputSOP, &Filter::GetSwitchInputSOP, &Filter::SetSwitchInputSOP, kRemoteNone);
}

CAlgorithmScanningFilter::~CAlgorithmScanningFilter() { Deactivate(); }

CAlgorithmScanningFilter* CAlgorithmScanningFilter::Create() {
  auto* application = new CAlgorithmScanningFilter;
  travo::AppDevices().AddDevice(application);
  return application;
}

// ---- Activation and settings.

int CAlgorithmScanningFilter::Activate() {
  const int result = CAlgorithmPoincareBase::Activate();
  if (result != 0) return result;
  if (m_pPolarimeterDriver) {
    m_pPolarimeterDriver->SetPolarimeterOutputTrigger(0);
    m_pPolarimeterDriver->SetPolControllerTriggerSync(0);
  }
  m_nScrambling = 1;
  // The scan writes its own ramp into the controller: no stored sequence
  // has to be adjusted first, or no scan could ever start.
  m_nControllerNeedsAdjusting = 0;
  StartAcquisition();
  return 0;
}

std::span<const travo::setting::Member<CAlgorithmScanningFilter>> CAlgorithmScanningFilter::StoredMembers() {
  using namespace travo::setting;
  using A = CAlgorithmScanningFilter;
  static constexpr Member<A> kTable[] = {
      {kCenterIdx, 450.0, &A::m_nCenterIdx, Reach::kBar},
      {kBandwidth, 100.0, &A::m_nBandwidth, Reach::kBar},
      Member<A>{kRampMin, 0.0, &A::m_nRampMin}.Writes<&A::SetRampMin>(Reach::kBar),
      Member<A>{kRampMax, kConverterSteps, &A::m_nRampMax}.Writes<&A::SetRampMax>(Reach::kBar),
  };
  return kTable;
}

int CAlgorithmScanningFilter::LoadSettings() {
  if (CAlgorithmPoincareBase::LoadSettings() != 0) return 1;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::setting::LoadAll(section, *this, StoredMembers());
  // The ramp's limits as the converter takes them.
  SetRampMin(m_nRampMin);
  SetRampMax(m_nRampMax);
  return 0;
}

int CAlgorithmScanningFilter::SaveSettings() {
  if (CAlgorithmPoincareBase::SaveSettings() != 0) return 1;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::setting::SaveAll(section, *this, StoredMembers());
  return 0;
}

// ---- Starting a scan.

int CAlgorithmScanningFilter::StartAcquisition() { return CheckStartConditions(1); }

int CAlgorithmScanningFilter::RestartScan() { return CheckStartConditions(1); }

int CAlgorithmScanningFilter::CheckStartConditions(int mode) {
  ForgetRemovedDevices();
  m_dTLSPower = 0.0;
  // The filter scans the frequency; no laser sweeps. A sweep rate left from
  // the settings would ask for a laser sweep that no one starts and make
  // the polarimeter log swept wavelengths over the scan.
  m_dSweepRate = 0.0;
  m_nScrambling = 1;
  m_fSamplingRate = kScanRateKHz;
  m_nSamples = kScanSamples;
  m_dRunStartWavelength = m_dWavelength;
  m_nInterleaveCounter = 0;
  m_Found.SetRowCount(0);
  m_FittedSOP.Clear();
  if (m_pPolarimeterDriver) m_pPolarimeterDriver->CommonVariableSetFloat(3, 4, 0, 0.0f);
  return CAlgorithmPoincareBase::CheckStartConditions(mode);
}

int CAlgorithmScanningFilter::ClampDac(int value) { return std::clamp(value, 0, kDacMax); }

std::vector<int16_t> CAlgorithmScanningFilter::BuildRampTable(int rampMin, int rampMax, int columns, bool* swapped) {
  columns = std::max(columns, 0);
  std::vector<int16_t> table(static_cast<size_t>(kTableRows) * static_cast<size_t>(columns),
                             static_cast<int16_t>(kDacMax));
  int low = ClampDac(rampMin);
  int high = ClampDac(rampMax);
  if (swapped) *swapped = low > high;
  // The wrong way round the rising walk would never reach its end.
  if (low > high) std::swap(low, high);
  const double step = (high - low) / 4095.0;
  int row = 0;
  auto put = [&](double v) {
    const auto cell = static_cast<int16_t>(static_cast<int>(v + 0.5));
    std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(row) * columns, columns, cell);
    ++row;
  };
  double v = high;
  while (v > low && row < kTableRows) {
    put(v);
    v -= step;
  }
  v += step;
  while (v < high && row < kTableRows) {
    put(v);
    v += step;
  }
  return table;
}

int CAlgorithmScanningFilter::ConfigurePolController() {
  if (m_pPolarimeterDriver) {
    float actual = m_fSamplingRate;
    m_pPolarimeterDriver->SetSamplingRate(m_fSamplingRate, &actual);
  }
  if (!m_pPolController) return 0;
  CDriverPolControllerGeneric* driver = m_pPolController->GetPolControllerDriver();
  m_pPolController->StopController();
  if (m_nScrambling) {
    m_pPolController->SetSequenceRate(m_fSamplingRate, m_nRemoteController == 0 ? 1 : 0);
    if (driver) {
      driver->SetSyncParam(1, 0);
      if (auto* dsp = dynamic_cast<CDriverPolControllerDSP*>(driver)) {
        dsp->SetDriftCompensation(0);  // configuration bit 0x40
        dsp->SetOversamplingAuto(0);   // configuration bit 0x10
      }
      driver->SetHoldOff(0);
    }
    m_pPolController->SetPrescaler(0);
    if (driver) {
      driver->SetSynchronization(5);
      if (m_nRemoteController) {
        driver->SetSynchronization(2);
        driver->SetHoldOff(m_nHoldOff);
      }
    }
  }
  if (!driver) return 0;

  if (m_nRampMin > m_nRampMax) {
    travo::AppLog().LogWarning(
        travo::StrFormat("Scanning Filter SOP: RampMin %d is above RampMax %d; swapped.", m_nRampMin, m_nRampMax),
        __FILE__, __LINE__);
    std::swap(m_nRampMin, m_nRampMax);
  }
  const int columns = 2 * std::max(driver->GetChannelCount(), 0);
  if (columns == 0) return 0;
  const std::vector<int16_t> table = BuildRampTable(m_nRampMin, m_nRampMax, columns);
  driver->WriteSequenceBlock(table.data(), columns, kTableRows);
  driver->SetScramblingMode(32);  // commit the table: sequence output
  return 0;
}

// ---- The acquisition cycle.

int CAlgorithmScanningFilter::ReadNewestBlock(bool& armFailed, bool& waiting) {
  CVelkDriverPolarimeter& driver = *m_pPolarimeterDriver;
  travo::IClock& clock = travo::Clock();
  armFailed = false;
  waiting = false;
  int done = 0;
  int result = driver.ReadMeasurement(&done, kNewestBlock, kReadAll);
  if (result == CVelkDriverPolarimeter::kNotStarted) {
    // Said once per read: every status message is also a log line.
    if (!m_bStartAnnounced) {
      ShowCycleStatus("Starting Measurement");
      m_bStartAnnounced = true;
    }
    if (m_nProgress % 2 == 0) ++m_nProgress;
    if (m_nInterleave && m_nInterleaveCounter == 0) {
      m_nInterleaveCounter = kInterleaveScans;
      m_Series.clear();
    }
    const int armed = driver.SetAcquisitionActive(1);
    if (armed != 0) {
      armFailed = true;
      m_bRetrying = false;
      m_bStartAnnounced = false;
      return armed;
    }
    result = driver.ReadMeasurement(&done, kNewestBlock, kReadAll);
  }
  if (result == CVelkDriverPolarimeter::kStillRunning || result == CVelkDriverPolarimeter::kNotStarted) {
    const uint32_t now = clock.GetTickCount();
    if (!m_bRetrying) {
      m_bRetrying = true;
      m_RetryStart = now;
    }
    if (now - m_RetryStart < kRetryLimitMs) {
      waiting = true;
      return result;
    }
  }
  // A block, an error, or an instrument that kept answering the same for
  // too long: the read is over and the next one starts afresh.
  m_bRetrying = false;
  m_bStartAnnounced = false;
  return result;
}

bool CAlgorithmScanningFilter::FlagPulseGoesOn() {
  if (!m_bFlagPulse) return false;
  if (travo::Clock().GetTickCount() - m_FlagPulseStart < kFlagPulseMs) return true;
  EndFlagPulse();
  return false;
}

void CAlgorithmScanningFilter::EndFlagPulse() {
  if (!m_bFlagPulse) return;
  m_bFlagPulse = false;
  if (m_pPolarimeterDriver) m_pPolarimeterDriver->SetSystemFlagB(0);
}

int CAlgorithmScanningFilter::StopAcquisition() {
  ForgetRemovedDevices();
  EndFlagPulse();
  m_bRetrying = false;
  m_bStartAnnounced = false;
  return CAlgorithmPoincareBase::StopAcquisition();
}

int CAlgorithmScanningFilter::PollAcquisition() {
  CVelkDriverPolarimeter* driver = m_pPolarimeterDriver;
  if (!driver) return kNoPolarimeter;
  // The filter advances its input SOP while flag B is high: the next scan
  // waits for the pulse's end.
  if (FlagPulseGoesOn()) return CVelkDriverPolarimeter::kStillRunning;
  if (!m_nAcquired) {
    bool armFailed = false;
    bool waiting = false;
    const int result = ReadNewestBlock(armFailed, waiting);
    if (waiting) return result;
    if (armFailed) {
      ShowCycleCode(result);
      return result;
    }
    switch (result) {
      case 0:
        ShowCycleStatus("Measurement Acquired");
        ShowCycleCode(0);
        m_nAcquired = 1;
        break;
      case 1545:
      case 1546:
        travo::AppDeviceEvents().BroadcastDeviceEvent(this, kEventState, 0);
        ShowCycleCode(result);
        break;
      default:
        ShowCycleCode(result);
        break;
    }
    if (!m_nAcquired) return result;
  }
  TakeScan();
  return 0;
}

void CAlgorithmScanningFilter::TakeScan() {
  ShowCycleCode(0);
  if (m_nAcquisitionMode == 1) m_pPolarimeterDriver->StampMeasurementHeader();
  TakeAcquiredData();
  if (m_nInterleaveCounter < 1) {
    EvaluateAcquisition();
    TakeLogSample(&m_Current);
  } else {
    --m_nInterleaveCounter;
    // Flag B advances the filter's input SOP for the next scan; a later
    // tick lowers it (FlagPulseGoesOn).
    m_pPolarimeterDriver->SetSystemFlagB(1);
    m_bFlagPulse = true;
    m_FlagPulseStart = travo::Clock().GetTickCount();
    EvaluateAcquisition();
    auto scan = std::make_unique<CMeasurementSOP>();
    scan->CopyFrom(m_Current, 0);
    m_Series.push_back(std::move(scan));
    if (m_nInterleaveCounter == 0 && InterleaveScans(m_Series, m_Current)) {
      m_dSampleStep /= static_cast<double>(m_Series.size());
      m_Current.SetWavelengthScale(m_dScanStart, m_dSampleStep);
      TakeLogSample(&m_Current);
    }
  }
  travo::AppDeviceEvents().BroadcastDeviceEvent(this, kEventData, reinterpret_cast<std::intptr_t>(this));
  m_nAcquired = 0;
  if (m_nProgress % 2 != 0) ++m_nProgress;
}

int CAlgorithmScanningFilter::TakeAcquiredData() {
  const int result = CAlgorithmPoincareBase::TakeAcquiredData();
  m_Current.GetProperties().SetDouble("Wavelength0", m_dWavelength);
  return result;
}

// ---- Evaluation.

float CAlgorithmScanningFilter::SampleStep(double centreNm) {
  const float lambda = static_cast<float>(centreNm) * 1e-9f;
  return lambda * lambda * kFrequencyStepHz / 3e8f / 1e-9f;
}

bool CAlgorithmScanningFilter::CutPeakWindow(CMeasurementSOP& trace, int centre, int bandwidth) {
  const int rows = trace.GetRowCount();
  if (bandwidth <= 0 || rows <= 0) return false;
  // Sums in 64 bits: the centre and width come from an edit field or the
  // settings file and may be anything an int holds.
  const int64_t half = bandwidth / 2;
  // The search stays inside the trace whatever the centre and width say.
  const int64_t first = std::max<int64_t>(int64_t{centre} - half, 0);
  const int64_t last = std::min<int64_t>(int64_t{centre} + half - 1, rows - 1);
  if (first > last) return false;
  float peak = trace.GetStokes(static_cast<int>(first)).S0;
  int64_t p = first;
  for (int64_t i = first + 1; i <= last; ++i) {
    const float s0 = trace.GetStokes(static_cast<int>(i)).S0;
    if (s0 > peak) {
      peak = s0;
      p = i;
    }
  }
  const float level = peak / 2.0f;
  int64_t i = p;
  while (i >= 0 && trace.GetStokes(static_cast<int>(i)).S0 >= level) --i;
  const int64_t left = i < 0 ? -half : i - p;
  i = p;
  while (i < rows && trace.GetStokes(static_cast<int>(i)).S0 >= level) ++i;
  const int64_t right = i >= rows ? half : i - p;
  const int64_t middle = (2 * p + left + right) / 2;
  const int64_t start = middle - half;
  const int64_t end = middle + half;
  if (start < 0 || end >= rows) return false;
  trace.RemoveLastRows(static_cast<int>(rows - 1 - end));
  trace.RemoveFirstRows(static_cast<int>(start));
  return true;
}

bool CAlgorithmScanningFilter::InterleaveScans(const std::vector<std::unique_ptr<CMeasurementSOP>>& scans,
                                               CMeasurementSOP& trace) {
  if (scans.empty()) return false;
  const int n = scans.front()->GetRowCount();
  for (const auto& scan : scans)
    if (scan->GetRowCount() != n) return false;
  const int k = static_cast<int>(scans.size());
  if (trace.SetRowCount(n * k) != 0) return false;
  CStokesVector* rows = trace.GetStokesRows();
  for (int j = 0; j < k; ++j) {
    const CMeasurementSOP& scan = *scans[static_cast<size_t>(j)];
    for (int i = 0; i < n; ++i) rows[static_cast<size_t>(i) * k + j] = scan.GetStokes(i);
  }
  return true;
}

int CAlgorithmScanningFilter::EvaluateAcquisition() {
  if (m_nUseWindow) CutPeakWindow(m_Current, m_nCenterIdx, m_nBandwidth);
  const float step = SampleStep(m_dWavelength);
  m_dSampleStep = step;
  m_dScanStart = m_dWavelength - m_Current.GetRowCount() * m_dSampleStep / 2.0;
  // The scan's wavelengths are its frequency steps around the centre; a
  // wavelength log the polarimeter kept would stand in their place.
  m_Current.GetLambdaLog().Reset();
  m_Current.SetWavelengthScale(m_dScanStart, m_dSampleStep);
  return 0;
}

void CAlgorithmScanningFilter::ResetDataSet() {
  if (!m_nUseWindow) return;
  m_Current.ExportMatlab(0, std::string());
  travo::AppStatus().PlayAppSound(3);
}
