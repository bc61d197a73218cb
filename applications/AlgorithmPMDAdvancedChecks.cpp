#include "AlgorithmPMDAdvanced.h"

// The checks and adjustments around a sweep: the wavelength range against
// the laser's limits, the laser power, the one-off power adjustment to the
// device under test, the internal-reference and patch-cord checks, the
// automatic gain with its stitching, the preview's power scale, and the
// reference data sets on disk.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <vector>

#include "Clock.h"
#include "DevicePolControllerGeneric.h"
#include "DevicePolarimeter.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "File.h"
#include "Format.h"
#include "InstrumentDialogs.h"
#include "MeasurementPMD.h"
#include "PlainNumber.h"
#include "PolControllerGeneric.h"
#include "PromptHost.h"
#include "TvbFormat.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"

namespace {

// Beside the application's own status codes (kStatusOverrange, ...).
constexpr int kStatusComplete = 0;

// The highest polarimeter gain index.
constexpr int kMaxGain = 13;
// The window of peak ranges in which the automatic gain is content.
constexpr double kRangeLow = 0.4;
constexpr double kRangeHigh = 1.0;

// Time limits of the blocking waits (program clock).
constexpr uint32_t kInternalSOPTimeoutMs = 10000;
constexpr uint32_t kPollStepMs = 10;
// How long the laser settles after its power set-up.
constexpr uint32_t kLaserSettleMs = 500;

// The default files of the two reference writers.
constexpr const char* kSeriesReferenceFile = "AppPMDRefData.tvb";
constexpr const char* kSOPReferenceFile = "AppPMDRefDataSeries.tvb";
// Reference files are numbered 0000 .. 9999.
constexpr int kMaxReferenceFiles = 10000;

// Floats per row of the sweep records that carry wavelength and power.
constexpr int kSweepRowFloats = 16;
constexpr int kWavelengthFloat = 0;
constexpr int kPowerFloat = 4;

void Log(const std::string& text) { travo::AppLog().LogApplication(text, __FILE__, __LINE__); }

double ToDbm(double milliwatts) { return 10.0 * std::log10(milliwatts); }

int RowFloats(const CMeasurementGeneric& record) { return record.GetRowSize() / static_cast<int>(sizeof(float)); }

float* RowAt(CMeasurementGeneric& record, int row) {
  return reinterpret_cast<float*>(record.GetData() +
                                  static_cast<size_t>(row) * static_cast<size_t>(record.GetRowSize()));
}

// The float of a row, NaN when the row has no such float.
float RowFloat(CMeasurementGeneric& record, int row, int index) {
  if (index >= RowFloats(record) || row < 0 || row >= record.GetRowCount() || !record.GetData())
    return std::numeric_limits<float>::quiet_NaN();
  float value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(RowAt(record, row)) + index * sizeof(float), sizeof value);
  return value;
}

// Wavelength of a row: float 0 of a sweep row, else the record's wavelength
// axis; NaN without one.
double RowWavelength(CMeasurementGeneric& record, int row) {
  if (RowFloats(record) >= kSweepRowFloats) return RowFloat(record, row, kWavelengthFloat);
  if (record.HasXAxis(CMeasurementGeneric::axisWavelength))
    return record.GetXValue(row, CMeasurementGeneric::axisWavelength);
  return std::numeric_limits<double>::quiet_NaN();
}

// The Stokes vector of a row: floats 4..7 of a sweep row (power first),
// floats 0..3 of a SOP row.
bool RowStokes(CMeasurementGeneric& record, int row, double out[4]) {
  const int first = RowFloats(record) >= kSweepRowFloats ? kPowerFloat : 0;
  if (RowFloats(record) < first + 4) return false;
  for (int k = 0; k < 4; ++k) out[k] = RowFloat(record, row, first + k);
  return true;
}

bool FileStartsWithSeriesHeader(const std::string& path) {
  // Through CFile: a pipe in the file's place is refused, not waited on.
  CFile in;
  unsigned char head[4] = {};
  if (!in.Open(path, CFile::modeRead | CFile::typeBinary)) return false;
  try {
    if (in.Read(head, sizeof head) != sizeof head) return false;
  } catch (const CFileException&) {
    return false;
  }
  // The first word of a series stream, big-endian on disk.
  const uint32_t word = static_cast<uint32_t>(head[0]) << 24 | static_cast<uint32_t>(head[1]) << 16 |
                        static_cast<uint32_t>(head[2]) << 8 | static_cast<uint32_t>(head[3]);
  return word == travo::tvb::kTagSeries;
}

}  // namespace

// ---- Dialogs, state, logging.

int CAlgorithmPMDAdvanced::ShowPropertiesDialog() {
  travo::ScopedMessageBoxCount modal;
  return travo::InstrumentDialogs().ShowPropertyListSheet(GetName(), m_Settings);
}

int CAlgorithmPMDAdvanced::UpdateState() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kNoPolarimeter;
  int referenceState = 0;
  const int result = driver->CommonVariableGetInt(1, 18, 0, referenceState);
  int gain = m_nStateGain;
  if (driver->GetGain(0, &gain) == 0) m_nStateGain = gain;
  Log(travo::StrFormat("Current Gain=%d", m_nStateGain));
  return result;
}

int CAlgorithmPMDAdvanced::StartLogging(int skipWizard) {
  const int result = CAlgorithmBase::StartLogging(skipWizard);
  // Data logging takes its samples from repeated measurements.
  if (result == 0) OnButtonMeasurementRepeat();
  return result;
}

int CAlgorithmPMDAdvanced::StopLogging() {
  const int result = CAlgorithmBase::StopLogging();
  if (result == 0) MeasurementStop(1);
  return result;
}

// ---- Reference checks.

int CAlgorithmPMDAdvanced::CheckInternalReference() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  CPropertyList* settings = GetSettings();
  const int useInternal = settings ? settings->GetInt("UseInternalRef", 1) : 1;
  m_bInternalRefActive = driver && driver->HasOpticalSwitch() && useInternal != 0 ? 1 : 0;
  return 0;
}

int CAlgorithmPMDAdvanced::CheckPatchcordForReference() {
  CheckInternalReference();
  if (travo::AppEnvironment().AskForPatchcord() &&
      travo::AppCounters().AppMessageBox("Please connect patchcord as DUT. Press OK when ready.", travo::MB_OKCANCEL) !=
          travo::IDOK)
    return kUnknown;
  return 0;
}

// ---- Wavelength range.

int CAlgorithmPMDAdvanced::RawSampleLimit() {
  const bool remote = m_bRemotePolController != 0;
  if (m_nAcquisitionMemory > 0) return remote ? m_nAcquisitionMemory / 5 * 3 / 4 : m_nAcquisitionMemory / 4;
  return 13000000 / ((remote ? 5 : 4) * 8 + 32);
}

int CAlgorithmPMDAdvanced::ValidateWavelengthRange() {
  const double rate = m_SweepRate;
  // The sweep limits follow the desired ones at every change, so each rule
  // sees the range the previous one left.
  TakeDesiredSweepRange();

  if (CDriverTLSGeneric* laser = TLSDriver()) FetchLaserLimits(*laser, rate);

  if (!(m_WavelengthStep >= 0.001)) {
    m_WavelengthStep = 0.001;
    RangeMended(
        travo::StrFormat("The wavelength step size has been changed to %.3lf nm.\r\nReason: The minimum "
                         "value is %.3lf nm",
                         m_WavelengthStep, m_WavelengthStep));
  }
  if (m_SweepStart < m_LaserMinWavelength) {
    // Rounded up to 0.1 nm; the small allowance keeps a sum such as
    // 1460 + 0.3 from rounding up a whole step.
    SetWavelengthStartDesired(std::ceil(DesiredStartOf(m_LaserMinWavelength) * 10.0 - 1e-6) / 10.0);
    RangeMended(
        travo::StrFormat("The start wavelength has been changed to %.2lf nm.\r\nReason: The minimum allowed "
                         "wavelength of the TLS is %.2lf nm",
                         m_WavelengthStartDesired, m_LaserMinWavelength));
  }
  if (m_SweepStart > m_LaserMaxWavelength - 2.0) {
    SetWavelengthStartDesired(m_LaserMaxWavelength - 2.0);
    RangeMended(
        travo::StrFormat("The start wavelength has been changed to %.2lf nm.\r\nReason: The maximum allowed "
                         "wavelength of the TLS is %.2lf nm",
                         m_WavelengthStartDesired, m_LaserMaxWavelength));
  }
  const double span = std::max(0.02 * rate, 0.01);
  if (m_SweepStop < m_SweepStart + span) {
    SetWavelengthStopDesired(m_WavelengthStartDesired + span);
    RangeMended(travo::StrFormat(
        "The stop wavelength has been changed to %.2lf nm.\r\nReason: The stop wavelength has to be greater by at "
        "least %.2lf nm than the start wavelength.\r\nYou can reduce the sweep rate to measure smaller bandwidths.",
        m_WavelengthStopDesired, span));
  }
  const double highest = m_LaserMaxWavelength - 0.5;
  if (m_SweepStop > highest) {
    const double excess = m_SweepStop - highest;
    SetWavelengthStopDesired(std::floor((m_WavelengthStopDesired - excess) * 10.0 + 1e-6) / 10.0);
    // Logged always; the box only when the start was not mended as well.
    RangeMended(travo::StrFormat("The stop wavelength has been changed to %.2lf nm.\r\nReason: The stop wavelength "
                                 "was greater than the maximum allowed wavelength of %.2lf nm.",
                                 m_WavelengthStopDesired, highest),
                SweepStartOf(m_WavelengthStartDesired) >= m_LaserMinWavelength);
  }

  // Samples of the sweep; a timed acquisition (no sweep rate) takes its
  // length from the sampling period.
  auto samples = [this, rate]() {
    const double perKHz = static_cast<double>(m_SamplingRateDefault) * 1000.0;
    const double n = rate > 0.0 ? (m_SweepStop - m_SweepStart) / rate * perKHz : m_SamplingPeriod * 0.001 * perKHz;
    if (!std::isfinite(n) || n <= 0.0) return 0;
    return n >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(n);
  };
  m_nSamples = samples();
  const int limit = RawSampleLimit();
  if (rate > 0.0 && m_nSamples > limit) {
    SetWavelengthStopDesired(limit / (static_cast<double>(m_SamplingRateDefault) * 1000.0) * rate + m_SweepStart);
    RangeMended(
        travo::StrFormat("The stop wavelength has been changed to %.2lf nm.\r\nReason: The maximum number of "
                         "sampled raw data points has been exceeded.",
                         m_WavelengthStopDesired));
    m_nSamples = samples();
  }
  m_SavedPowerMain = m_PowerMain;
  return 0;
}

// ---- Laser power.

int CAlgorithmPMDAdvanced::CheckTLSPowerRange(int flag) {
  CDeviceTLS* laser = GetTLS();
  CDriverTLSGeneric* driver = laser ? laser->GetTLSDriver() : nullptr;
  if (!driver || m_RunSweepRate < 0.0) return 0;
  double minW = 0.0, maxW = 0.0;
  driver->GetPowerMinMax(minW, maxW);
  const double minMw = minW * 1000.0;

  if (m_RunSweepRate > 0.0) {
    const double rate = m_RunSweepRate;
    driver->SetSweepSpeed(rate);
    const double a = std::max(driver->GetSweepMinWavelength(static_cast<float>(rate)), m_SweepStart);
    const double b = std::min(driver->GetSweepMaxWavelength(static_cast<float>(rate)), m_SweepStop + 0.5);
    double sweepMaxW = 0.0;
    const double asked = m_RunPower;
    if (driver->GetSweepMaxPower(sweepMaxW, a, b) == 0 && sweepMaxW > 0.0 && m_RunPower > sweepMaxW * 1000.0)
      m_RunPower = 0.8 * sweepMaxW * 1000.0;
    if (m_RunPower < minMw) m_RunPower = minMw;
    if (m_RunPower != asked) {
      // The note names the sweep the power is for: the preview that sets
      // the gain runs at its own rate before the measurement (which keeps
      // the power it leaves), and the laser sweeps a lead-in below the
      // range asked for and half a nanometre beyond it.
      const bool preview = m_nRunState == kStateStartPreview || m_nRunState == kStateStartInternalPreview;
      const double leadFrom = SweepStartOf(m_WavelengthStartDesired), runOutTo = m_WavelengthStopDesired + 0.5;
      std::string range = travo::StrFormat("%.2lf to %.2lf nm", a, b);
      if (std::fabs(a - leadFrom) < 1e-6 && std::fabs(b - runOutTo) < 1e-6 && a != m_WavelengthStartDesired)
        range = travo::StrFormat("%.2lf to %.2lf nm (the laser sweeps %s with its lead-in)", m_WavelengthStartDesired,
                                 m_WavelengthStopDesired, range.c_str());
      const std::string sweep =
          preview ? travo::StrFormat("the preview sweep that sets the gain, and the measurement at %s nm/s after it",
                                     travo::PlainNumber(m_SweepRate).c_str())
                  : std::string("this sweep");
      RangeMended(travo::StrFormat("The TLS power has been changed to %s mW for %s.\r\nReason: The laser's maximum "
                                   "power over %s at %s nm/s is %.2lf dBm (%s mW), its minimum %s mW; a sweep above "
                                   "the maximum runs at 0.8 x the maximum.",
                                   travo::PlainNumber(m_RunPower).c_str(), sweep.c_str(), range.c_str(),
                                   travo::PlainNumber(rate).c_str(), ToDbm(sweepMaxW * 1000.0),
                                   travo::PlainNumber(sweepMaxW * 1000.0).c_str(), travo::PlainNumber(minMw).c_str()),
                  false);
    }
    laser->SetUseLambdaLog(flag);
    Log(travo::StrFormat("Setting TLS Power to %g mW", m_RunPower));
    laser->ProgramSweep({a, b, rate, ToDbm(m_RunPower), flag});
    driver->WaitForAccess();
    return 0;
  }

  // Stepped: the power must already lie within the laser's range.
  if (const int refused = RefuseFixedWavelengthPower(*driver, m_RunPower); refused != 0) return refused;
  driver->SetPower(m_RunPower * 0.001, 0, 1);
  laser->SetUseLambdaLog(0);
  driver->SetStepped(m_SweepStart, m_SweepStop, m_WavelengthStep);
  return 0;
}

int CAlgorithmPMDAdvanced::RefuseFixedWavelengthPower(CDriverTLSGeneric& driver, double milliwatts) {
  double minW = 0.0, maxW = 0.0;
  driver.GetPowerMinMax(minW, maxW);
  const double minMw = minW * 1000.0, maxMw = maxW * 1000.0;
  if (milliwatts > maxMw) {
    ReportRefused(travo::StrFormat("Please reduce TLS power. The maximum power is %.2lf dBm.", ToDbm(maxMw)));
    return kUnknown;
  }
  if (milliwatts < minMw) {
    ReportRefused(travo::StrFormat("Please increase TLS power. The minimum power is %.2lf dBm.", ToDbm(minMw)));
    return kUnknown;
  }
  return 0;
}

int CAlgorithmPMDAdvanced::SetTLSPower() {
  const int result = BeginTLSPower();
  if (result != 0) return result;
  return FinishTLSPower(LaserSettleOutcome(m_LaserSettle.wait.Wait(TLSDriver())));
}

int CAlgorithmPMDAdvanced::BeginTLSPower() {
  if (!IsActive() || m_nRunState != kStateIdle) return kUnknown;
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return kNoPolarimeter;

  m_LaserSettle = LaserSettle();
  m_LaserSettle.rememberedPath = m_bOpticalPathInternal;
  if (!m_bInternalRefActive) {
    SwitchToExternalPath();
  } else {
    const int switched = SwitchToInternalPath();
    if (switched != 0) return switched;
  }

  // The wavelength of the preview's strongest row, else the sweep start.
  double w = m_SweepStart;
  float strongest = -std::numeric_limits<float>::infinity();
  for (int row = 0; row < m_PreviewRecord.GetRowCount(); ++row) {
    const float power = RowFloat(m_PreviewRecord, row, kPowerFloat);
    const float wavelength = RowFloat(m_PreviewRecord, row, kWavelengthFloat);
    if (std::isfinite(power) && std::isfinite(wavelength) && power > strongest) {
      strongest = power;
      w = wavelength;
    }
  }
  m_LaserSettle.wavelength = w;

  CDriverTLSGeneric* laser = TLSDriver();
  if (laser) {
    laser->DeactivateSweep();
    laser->SetWavelength(w);
    double minW = 0.0, maxW = 0.0;
    laser->GetPowerMinMax(minW, maxW);
    double power = polarimeter->GetGainCalibrationValue(0);
    if (maxW > 0.0) power = std::min(power, maxW * 1000.0);
    // A missing calibration has no power to give.
    if (power > 0.0 && std::isfinite(power)) {
      Log(travo::StrFormat("Setting TLS Power to %g mW", power));
      laser->SetPower(power * 0.001, 0, 1);
    }
  }

  if (CDevicePolControllerGeneric* controller = GetPolController()) {
    controller->StopController();
    CDriverPolControllerGeneric* controllerDriver = controller->GetPolControllerDriver();
    // The run's controller mode with a hold-off of 1, written as they are (the
    // combined sync call knows only the modes 0 and 1).
    if (m_bRemotePolController && controllerDriver) {
      controllerDriver->SetSynchronization(m_nControllerRunMode);
      controllerDriver->SetHoldOff(1);
    }
    controller->SetSequenceRate(m_SamplingRateKHz, m_bRemotePolController ? 0 : 1);
  }

  polarimeter->StopAcquisition();
  polarimeter->SetGain(0, 0);
  m_SamplingRateKHz = WriteSweepBlock(*polarimeter, 0, w, 0.0, m_bRemotePolController ? 5 : 4, m_SamplingRateKHz);
  // Without a laser nothing settles: the wait ends at its first look.
  m_LaserSettle.wait.Begin(laser ? kLaserSettleMs : 0);
  return 0;
}

int CAlgorithmPMDAdvanced::LaserSettleOutcome(travo::LaserSettleWait::State state) {
  if (state != travo::LaserSettleWait::State::kTimedOut) return 0;
  // The switch and the acquisition are still put back by FinishTLSPower.
  return ReportCouldNotStart(kUnknown, travo::StartFailureBox::kTextOnly);
}

int CAlgorithmPMDAdvanced::FinishTLSPower(int result) {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return kNoPolarimeter;
  const double w = m_LaserSettle.wavelength;
  if (result == 0) {
    polarimeter->CommonVariableSetInt(3, 44, 0, 0);
    polarimeter->CommonVariableSetInt(3, 45, 0, 1);
    polarimeter->CommonVariableSetInt(3, 43, 0, 0);
    result = polarimeter->MeasureReference(static_cast<float>(w));
  }
  if (result == 0) {
    polarimeter->SetWavelengthAndSweepRate(static_cast<float>(w), 0.0f);
    if (CDevicePolControllerGeneric* controller = GetPolController()) controller->SearchSequence(GetPolarimeter());
    // A measurement keeps the reference chosen for it: the controller was
    // searched under it only because that reference names no sequence of
    // its own (CheckSweepPreconditions), and dropping it here ran the
    // measurement without the reference the bar showed as chosen.
    if (!m_bInternalRefActive && m_nRunPlan != kPlanMeasurement) m_bUseReference = 0;
    m_bAdjustmentPending = 0;
  }
  if (m_bInternalRefActive) {
    if (m_LaserSettle.rememberedPath)
      SwitchToInternalPath();
    else
      SwitchToExternalPath();
  }
  polarimeter->StopAcquisition();
  return result;
}

void CAlgorithmPMDAdvanced::ReportAdjustmentFailure(int result) {
  if (result == kStatusUnderrange)
    ReportMessage("Measurement failed: Underrange\r\nPlease recheck configuration and connections.");
}

int CAlgorithmPMDAdvanced::CheckSweepPreconditions() {
  const bool referenceInUse = IsReferenceInUse() != 0;
  // A reference that names the controller sequence it was taken with has it
  // put back, and the controller is not searched anew under it. One that
  // names none (the controller kept its own sequence) does not stand in the
  // way of the adjustment: without it, a reference kept from an earlier
  // session blocked every run of the new one.
  bool referenceNamesSequence = false;
  if (!m_bInternalRefActive && referenceInUse && m_nRunPlan == kPlanMeasurement)
    if (CPropertyList* properties = GetMeasurementProperties(m_nCurrentDataSet)) {
      referenceNamesSequence = properties->Find("PolConSeq") != nullptr;
      GetPolConSequence(*properties);
    }

  CDevicePolControllerGeneric* controller = GetPolController();
  const bool reference = m_nRunPlan == kPlanReference;
  const bool adjust = (m_bAdjustmentPending && (!referenceInUse || m_bInternalRefActive || reference ||
                                                (m_nRunPlan == kPlanMeasurement && !referenceNamesSequence))) ||
                      (reference && (!m_bInternalRefActive || !m_bOpticalPathInternal));
  if (controller && adjust && !m_bLaserAdjusted) {
    // Started by the run's tick, the laser settles in a phase of its own
    // while the program goes on; the sweep's start comes back here then.
    const int result = m_bMayDeferSweepStart ? BeginTLSPower() : SetTLSPower();
    if (result != 0) {
      ReportAdjustmentFailure(result);
      return result;
    }
    if (m_bMayDeferSweepStart) {
      m_nRunState = kStateLaserSettle;
      return 0;
    }
  }
  if (m_bAdjustmentPending && GetPolController()) {
    ReportMessage("Please adjust polarization controller first.");
    return kUnknown;
  }
  return 0;
}

// ---- Preview.

int CAlgorithmPMDAdvanced::ApplyPreviewResult() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kNoPolarimeter;
  const auto& table = driver->GetPreviewTable();
  const int rows = static_cast<int>(std::min<size_t>(table.size(), INT_MAX));

  // The preview carries wavelength and power: the record takes sweep rows.
  CMeasurementSOP& record = m_MeasurementSOP;
  if (RowFloats(record) < kSweepRowFloats) {
    const int type = record.GetMeasurementType();
    const std::string title = record.GetTitle();
    CMeasurementPMD sweepRows;
    record.CopyData(sweepRows);
    record.SetMeasurementType(type);
    record.SetTitle(title);
  }
  if (record.SetRowCount(rows) != 0) return CMeasurementGeneric::kBufferFailed;
  float largest = -std::numeric_limits<float>::infinity();
  for (int i = 0; i < rows; ++i) {
    float* row = RowAt(record, i);
    std::memset(row, 0, static_cast<size_t>(record.GetRowSize()));
    row[kPowerFloat] = table[static_cast<size_t>(i)].value;
    row[kWavelengthFloat] = table[static_cast<size_t>(i)].wavelength;
    if (std::isfinite(row[kPowerFloat]) && row[kPowerFloat] > largest) largest = row[kPowerFloat];
  }
  m_PreviewRecord.CopyFrom(record, 0);
  // Without a positive largest power there is nothing to scale by.
  if (largest > 0.0f && std::isfinite(largest) && largest < 0.6f * m_PreviewPeakPower)
    m_PowerScale = static_cast<double>(m_PreviewPeakPower) / largest * 0.73;
  m_bLacksReference = 1;
  return 0;
}

// ---- Gain.

namespace {
int StoredGainIndex(int runPlan, int internalPath) {
  return (runPlan == CAlgorithmPMDAdvanced::kPlanReference ? 2 : 0) + (internalPath ? 1 : 0);
}
}  // namespace

void CAlgorithmPMDAdvanced::SetGainForPath(int state) {
  const bool manual = !m_bAutoGain && state == kStateMeasure;
  int gain = manual ? m_nCurrentGain : m_nStoredGains[StoredGainIndex(m_nRunPlan, m_bOpticalPathInternal)];
  gain = std::clamp(gain, 0, kMaxGain);
  if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) driver->SetGain(0, gain);
  m_nStateGain = gain;
  if (manual) Log(travo::StrFormat("Setting Gain=%d", gain));
  m_bGainSettled = 0;
  m_nGainPredictionCount = 0;
}

int CAlgorithmPMDAdvanced::AutoGainStep() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kNoPolarimeter;
  float peakRange = 0.0f, peakPower = 0.0f;
  driver->CommonVariableGetFloat(3, 28, 0, peakRange);
  driver->CommonVariableGetFloat(3, 29, 0, peakPower);
  Log(travo::StrFormat("PeakRange: %f PeakPower=%f", peakRange, peakPower));
  const double range = peakRange;
  const int gain = m_nStateGain;
  int& stored = m_nStoredGains[StoredGainIndex(m_nRunPlan, m_bOpticalPathInternal)];
  int result = 0;
  int next = -1;
  bool changed = false;

  if (!m_bGainSettled) {
    if (!m_bAutoGain && m_nRunState == kStateMeasure) {
      Log("Manual Gain");
      if (range <= kRangeHigh) {
        Log("Stitching Complete");
        m_bGainSettled = 1;
      } else {
        Log("Overrange");
        result = kStatusOverrange;
      }
    } else {
      Log("Auto Gain");
      if (range > kRangeLow && range < kRangeHigh) {
        Log("Gain OK");
        m_bGainSettled = 1;
        stored = gain;
      } else if (range >= kRangeHigh) {
        Log("Gain Overrange");
        if (gain == 0) {
          Log("Overrange");
          result = kStatusOverrange;
        } else {
          if (m_nGainPredictionCount > 0 || range < 1.05) {
            next = std::max(gain - 1, 0);
            Log(travo::StrFormat("Reduce by 1: %d,%d", gain, next));
          } else {
            next = std::max(gain - 6, 0);
            Log(travo::StrFormat("Reduce by 6: %d,%d", gain, next));
          }
          if (m_nGainPredictionCount != 0) ++m_nGainPredictionCount;
          changed = true;
          stored = next;
        }
      } else if (!(range > kRangeLow) && gain < kMaxGain) {
        next = gain;
        if (m_nGainPredictionCount < 2) {
          Log(travo::StrFormat("Prediction at Gain %d", gain));
          m_nGainPredictionCount = 1;
          const double base = driver->GetGainCalibrationValue(gain);
          for (int step = 0; step < 6 && next < kMaxGain; ++step) {
            const double above = driver->GetGainCalibrationValue(next + 1);
            // A gain without a calibration (none loaded, or zero) ends the
            // prediction at the gain reached so far.
            if (!(base > 0.0) || !(above > 0.0) || !std::isfinite(base) || !std::isfinite(above)) break;
            const double predicted = base / above * range;
            if (predicted > kRangeHigh) {
              Log(travo::StrFormat("Warning: RangePrediction=%.3f>%.3f", predicted, kRangeHigh));
              travo::AppLog().LogWarning("RangePrediction too high", __FILE__, __LINE__);
              result = kStatusOverrange;
              break;
            }
            ++next;
            Log(travo::StrFormat("Prediction Result %d,%.3f", next, predicted));
            if (predicted > kRangeLow) break;
          }
        } else {
          Log("Keeping Gain");
        }
        if (next == gain) {
          m_bGainSettled = 1;
          Log(travo::StrFormat("Keeping Gain %d", gain));
        } else {
          Log(travo::StrFormat("Changing Gain %d", next));
          changed = true;
        }
        stored = next;
      }
    }
  }

  if (m_bGainSettled) {
    Log(travo::StrFormat("Stitching started %d %d", gain, m_nStitchCount));
    if (gain < kMaxGain) {
      m_nStitchCount -= 2;
      if (m_nStitchCount > 0) {
        next = std::min(gain + 2, kMaxGain);
        Log(travo::StrFormat("NextGain=%d", next));
      }
    }
  }

  if (result == 0) {
    Log(travo::StrFormat("NextGain=%d", next));
    if (next != -1) {
      Log(travo::StrFormat("LastPeakRange=%.3f LastPeakPower=%.3f", range, static_cast<double>(peakPower)));
      Log(travo::StrFormat("Gain=%d NextGain=%d", gain, next));
      driver->SetGain(0, next);
      m_nStateGain = next;
      // The next poll re-arms at the new gain.
      if (changed) driver->StopAcquisition();
    }
  }
  return result;
}

// ---- Internal reference.

int CAlgorithmPMDAdvanced::IsInternalReferenceValid(CMeasurementGeneric* measurement, CMeasurementGeneric* reference) {
  if (!measurement || !reference) return 0;
  const double length = measurement->GetProperties().GetDouble("SeqLength", 6.0);
  if (!(length >= 1.0) || length > 1e6) return 0;
  const int L = static_cast<int>(length);
  const int rowsM = measurement->GetRowCount();
  const int rowsR = reference->GetRowCount();
  if (rowsM < L || rowsR < L) return 0;

  CPropertyList* settings = GetSettings();
  const double validMinutes = settings ? settings->GetDouble("InternalRefValidMinutes", 0.0) : 0.0;
  if (validMinutes > 0.0) {
    const double now = static_cast<double>(std::time(nullptr));
    const double age = (now - reference->GetProperties().GetDouble("TimeCount", 0.0)) / 60.0;
    if (!(age <= validMinutes)) {
      travo::AppLog().LogWarning(travo::StrFormat("Int.Ref.Age: %.2f>%.2f", age, validMinutes), __FILE__, __LINE__);
      return 0;
    }
  }

  // The measurement's last whole periods (at most 33); the reference from
  // its row at the measurement's first wavelength, as many whole periods as
  // fit, at least one.
  const int periodsM = rowsM / L;
  const int covered = std::min(periodsM, 33);
  const int firstM = (periodsM - covered) * L;
  const int endM = periodsM * L;

  int firstR = 0;
  const double w0 = RowWavelength(*measurement, 0);
  if (std::isfinite(w0)) {
    firstR = rowsR;
    for (int row = 0; row < rowsR; ++row) {
      const double w = RowWavelength(*reference, row);
      if (std::isfinite(w) && w >= w0) {
        firstR = row;
        break;
      }
    }
  }
  firstR = std::min(firstR, rowsR - L);
  const int periodsR = std::min((rowsR - firstR) / L, covered);
  const int endR = firstR + periodsR * L;

  // Mean normalised Stokes vector of each sequence step.
  auto means = [L](CMeasurementGeneric& record, int first, int end, std::vector<double>& out) {
    out.assign(static_cast<size_t>(L) * 3, 0.0);
    std::vector<int> counts(static_cast<size_t>(L), 0);
    for (int row = first; row < end; ++row) {
      double s[4];
      if (!RowStokes(record, row, s) || !(s[0] > 0.0) || !std::isfinite(s[0])) continue;
      const size_t step = static_cast<size_t>((row - first) % L);
      bool finite = true;
      for (int k = 1; k < 4; ++k) finite = finite && std::isfinite(s[k]);
      if (!finite) continue;
      for (int k = 0; k < 3; ++k) out[step * 3 + k] += s[k + 1] / s[0];
      ++counts[step];
    }
    for (size_t step = 0; step < counts.size(); ++step) {
      if (counts[step] == 0) return false;
      for (int k = 0; k < 3; ++k) out[step * 3 + k] /= counts[step];
    }
    return true;
  };
  std::vector<double> meanM, meanR;
  if (!means(*measurement, firstM, endM, meanM) || !means(*reference, firstR, endR, meanR)) return 0;
  double d = 0.0;
  for (size_t i = 0; i < meanM.size(); ++i) d = std::max(d, std::fabs(meanM[i] - meanR[i]));
  return d < 0.19 ? 1 : 0;
}

int CAlgorithmPMDAdvanced::MeasureInternalSOP() {
  if (!IsActive()) return kUnknown;
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kNoPolarimeter;
  SwitchToInternalPath();
  m_SamplingRateKHz = m_SamplingRateDefault;
  driver->StopAcquisition();
  m_SamplingRateKHz = WriteSweepBlock(*driver, 0, m_SweepStart, 0.0, m_bRemotePolController ? 5 : 4, m_SamplingRateKHz);
  driver->CommonVariableSetInt(3, 12, 0, 1);
  driver->CommonVariableSetInt(3, 16, 0, 512);
  driver->CommonVariableSetInt(3, 14, 0, 0);
  driver->CommonVariableSetInt(3, 45, 0, 6);
  driver->CommonVariableSetInt(3, 43, 0, 0);
  driver->SetGain(0, m_nStoredGains[1]);
  driver->SetAcquisitionActive(1);

  // An acquisition that never completes is given up after ten seconds.
  const uint64_t start = travo::Clock().GetTickCount64();
  int done = 0;
  int status = driver->ReadMeasurement(&done, -1, INT_MAX);
  while (status == kStatusInProgress && travo::Clock().GetTickCount64() - start < kInternalSOPTimeoutMs) {
    travo::Clock().Sleep(kPollStepMs);
    status = driver->ReadMeasurement(&done, -1, INT_MAX);
  }
  if (status == kStatusComplete) {
    driver->StampMeasurementHeader();
    m_InternalSOPRecord.CopyFrom(driver->GetResult(), 0);
  }
  return status;
}

// ---- Controller sequence.

int CAlgorithmPMDAdvanced::GetPolConSequence(CPropertyList& list) {
  CDevicePolControllerGeneric* controller = GetPolController();
  CDriverPolControllerGeneric* driver = controller ? controller->GetPolControllerDriver() : nullptr;
  if (!driver) return 0;
  const double sizeValue = list.GetDouble("PolConSeqSize", 0.0);
  const double columnsValue = list.GetDouble("PolConSeqCols", 0.0);
  if (!(sizeValue >= 1.0) || !(columnsValue >= 1.0) || sizeValue > INT_MAX || columnsValue > INT_MAX) return 0;
  const int rows = static_cast<int>(sizeValue);
  const int columns = static_cast<int>(columnsValue);
  std::vector<uint8_t> orientation, retardation;
  if (!list.GetBytes("PolConSeq", orientation) || !list.GetBytes("PolConSeqRetard", retardation)) return 0;
  // The tables come from a file: they must hold every float the sizes claim.
  const uint64_t bytes = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns) * sizeof(float);
  if (orientation.size() < bytes || retardation.size() < bytes) return 0;
  std::vector<float> a(static_cast<size_t>(bytes / sizeof(float))), b(a.size());
  std::memcpy(a.data(), orientation.data(), static_cast<size_t>(bytes));
  std::memcpy(b.data(), retardation.data(), static_cast<size_t>(bytes));
  if (driver->SaveSequence(rows, columns, a.data(), b.data()) == 0) return 0;
  m_bAdjustmentPending = 0;
  return 1;
}

int CAlgorithmPMDAdvanced::SetPolConSequence(CPropertyList& list) {
  CDevicePolControllerGeneric* controller = GetPolController();
  CDriverPolControllerGeneric* driver = controller ? controller->GetPolControllerDriver() : nullptr;
  if (!driver) return 0;
  int rows = 0, columns = 0;
  float* orientation = nullptr;
  float* retardation = nullptr;
  int result = 0;
  if (driver->LoadSequence(&rows, &columns, &orientation, &retardation) != 0 && rows > 0 && columns > 0 &&
      orientation && retardation) {
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(columns) * sizeof(float);
    list.SetDouble("PolConSeqSize", rows);
    list.SetDouble("PolConSeqCols", columns);
    list.SetBytes("PolConSeq", orientation, bytes);
    list.SetBytes("PolConSeqRetard", retardation, bytes);
    result = 1;
  }
  delete[] orientation;
  delete[] retardation;
  return result;
}

// ---- Reference files.

namespace {
std::string DataFile(const std::string& name) { return travo::AppDevices().GetCommonDataFolder() + name; }
}  // namespace

int CAlgorithmPMDAdvanced::SaveReference(CMeasurementSeries* record, const std::string& file) {
  if (!record) return kUnknown;
  return record->SaveFile(file.empty() ? DataFile(kSeriesReferenceFile) : file);
}

int CAlgorithmPMDAdvanced::SaveReferenceSeries(CMeasurementSOP* record, const std::string& file) {
  if (!record) return kUnknown;
  return record->SaveBinaryFile(file.empty() ? DataFile(kSOPReferenceFile) : file);
}

int CAlgorithmPMDAdvanced::LoadReferenceSeries(CMeasurementSeries* record, const std::string& file) {
  if (!record) return kUnknown;
  return record->LoadFile(file.empty() ? DataFile(kSeriesReferenceFile) : file, CMeasurementSOP::kMeasurementType);
}

int CAlgorithmPMDAdvanced::LoadReference(CMeasurementSOP* record, const std::string& file) {
  if (!record) return kUnknown;
  return record->LoadFile(file.empty() ? DataFile(kSOPReferenceFile) : file);
}

namespace {
std::string ReferenceFile(const CObject& application, int index) {
  return travo::StrFormat("%s%s%04d.tvb", travo::AppDevices().GetCommonDataFolder().c_str(),
                          (std::string(application.GetRuntimeClass()->m_lpszClassName) + "Ref").c_str(), index);
}
}  // namespace

int CAlgorithmPMDAdvanced::SaveAllReferences() {
  int result = 0;
  const int count = std::min(GetDataSetCount(), kMaxReferenceFiles);
  for (int i = 0; i < count; ++i) {
    DataSet& dataSet = m_DataSets[static_cast<size_t>(i)];
    const std::string path = ReferenceFile(*this, i);
    const int status =
        dataSet.series ? SaveReference(dataSet.series.get(), path) : SaveReferenceSeries(dataSet.sop.get(), path);
    if (result == 0) result = status;
  }
  // The next number would be read back as one more reference.
  std::remove(ReferenceFile(*this, count).c_str());
  return result;
}

int CAlgorithmPMDAdvanced::LoadAllReferences() {
  RemoveAllDataSets();
  for (int i = 0; i < kMaxReferenceFiles; ++i) {
    const std::string path = ReferenceFile(*this, i);
    // The first missing number fails its load and ends the list. The file says what it holds: a series stream or one
    // SOP record.
    if (FileStartsWithSeriesHeader(path)) {
      CMeasurementSeries series;
      if (LoadReferenceSeries(&series, path) != 0) break;
      NewSeriesDataSet(series);
    } else {
      CMeasurementSOP record;
      if (LoadReference(&record, path) != 0) break;
      NewSOPDataSet(record);
    }
  }
  return 0;
}

int CAlgorithmPMDAdvanced::ClearReference() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  const int result = driver ? driver->CommonVariableSetInt(1, 18, 0, 0) : kNoPolarimeter;
  if (GetDataSet(m_nCurrentDataSet) && m_nCurrentDataSet >= 0) RemoveDataSet(m_nCurrentDataSet);
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
  return result;
}
