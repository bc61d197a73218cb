// The stepped run of CAlgorithmPMDStepped: beginning a run, the per-tick
// state machine, stepping the laser, per-path gains, capture, evaluation and
// the raw series files.
//
// A run alternates, tick by tick, between an acquisition in progress and a
// record that is ready: an armed acquisition is read, stored as one step
// record, the laser moves to the next wavelength and the next acquisition
// starts. With the internal reference every wavelength is acquired twice,
// first on the device path, then on the reference path. The acquisition that
// finds the plan done is not stored; the stored step records become the SOP
// tables (one row per controller state and wavelength, the mean over the
// sequence periods) that the PMD/PDL evaluation takes.
//
// Everything runs on the GUI thread inside the registry tick.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "AlgorithmPMDStepped.h"
#include "Clock.h"
#include "DevicePolControllerGeneric.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "PlainNumber.h"
#include "PolControllerGeneric.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "StokesVector.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

namespace {

constexpr const char* kSource = "AlgorithmPMDStepped";
// The reference series beside a saved raw series.
constexpr const char* kReferenceFileName = "Ref.tvb";

// Bits of the synchronisation word (variable 3.58): the instrument found the
// controller's phase; the phase is locked (the instrument keeps it); the
// phase itself in the low byte.
constexpr uint32_t kSyncFound = 0x100;
constexpr uint32_t kSyncLocked = 0x400;
constexpr uint32_t kSyncPhaseMask = 0xFF;

constexpr int64_t kUpdateIntervalMs = 500;
// The most sequence periods a step record contributes to a mean.
constexpr int kMaxPeriods = 1000;
constexpr int kShortRecord = 17;

// A test-wavelength entry ("%.3f" nm with '.', written by this program).
double EntryNm(const std::string& entry) { return travo::ParseLeadingNumber(entry).value_or(0.0); }

// Whole picometres, rounded half up, as the step plan compares wavelengths.
int64_t Picometres(double nm) { return static_cast<int64_t>(std::floor(nm * 1000.0 + 0.5)); }

// The SOP table of a series of step records: row k * q + j is the mean of
// controller state j of step record k over at most kMaxPeriods periods,
// skipping the first `skip` samples of each record. -1 when it is built,
// else the index of the first record with fewer than skip + q samples (the
// table then holds the rows of the records before), or the record count
// when no table can be made (no controller states).
int BuildSOPTable(const CMeasurementSeries& series, int q, int skip, CMeasurementSOP& table) {
  const int records = series.GetCount();
  table.SetRowCount(0);
  if (q <= 0 || table.SetRowCount(records * q) != 0) return records == 0 ? -1 : records;
  CStokesVector* out = table.GetStokesRows();
  for (int k = 0; k < records; ++k) {
    auto* record = dynamic_cast<CMeasurementSOP*>(series.GetAt(k));
    const int samples = record ? record->GetRowCount() : 0;
    if (samples < skip + q) {
      table.SetRowCount(k * q);
      return k;
    }
    const int periods = std::min(kMaxPeriods, (samples - skip) / q);
    const CStokesVector* rows = record->GetStokesRows();
    for (int j = 0; j < q; ++j) {
      double sum[4] = {0.0, 0.0, 0.0, 0.0};
      for (int p = 0; p < periods; ++p) {
        const CStokesVector& s = rows[skip + p * q + j];
        sum[0] += s.S0;
        sum[1] += s.S1;
        sum[2] += s.S2;
        sum[3] += s.S3;
      }
      out[k * q + j] = CStokesVector(static_cast<float>(sum[0] / periods), static_cast<float>(sum[1] / periods),
                                     static_cast<float>(sum[2] / periods), static_cast<float>(sum[3] / periods));
    }
  }
  return -1;
}

// The samples of record `index` of `series` (0 when there is none).
int RecordSamples(const CMeasurementSeries& series, int index) {
  const CMeasurementGeneric* record = index >= 0 && index < series.GetCount() ? series.GetAt(index) : nullptr;
  return record ? record->GetRowCount() : 0;
}

// A table's wavelength scale from the run's keys in `properties`: the start
// wavelength and the step divided among the q rows of a wavelength.
void ScaleFromProperties(CMeasurementSOP& table, const CPropertyList& properties, int q) {
  const double start = properties.GetDouble("WavelengthStart", 1500.0);
  const double step = properties.GetDouble("WavelengthStep", 1.0);
  table.SetWavelengthScale(start, q > 0 ? step / q : step);
}

// A table's wavelength scale from the series it was built from: its first
// step record's own wavelength (with the laser's trigger the first step is
// measured one step above the run's start, without it at the start), else
// the run's start; the step from the run's keys. The start taken is kept in
// the table's "WavelengthStart", so that a later scaling from the table's
// own keys gives the same. Reference and measurement are matched by these
// wavelengths: a start one step off placed a reference taken at 2 nm steps
// 1.5 nm away from a 0.5 nm measurement.
void ScaleFromSeries(CMeasurementSOP& table, const CMeasurementSeries& series, const CPropertyList& runKeys, int q) {
  double start = runKeys.GetDouble("WavelengthStart", 1500.0);
  if (series.GetCount() > 0)
    if (const CMeasurementGeneric* first = series.GetAt(0)) {
      const double measured = first->GetProperties().GetDouble("Wavelength", start);
      if (std::isfinite(measured) && measured > 0.0) start = measured;
    }
  const double step = runKeys.GetDouble("WavelengthStep", 1.0);
  table.SetWavelengthScale(start, q > 0 ? step / q : step);
  table.GetProperties().SetDouble("WavelengthStart", start);
}

void CopyKey(const CPropertyList& from, CPropertyList& to, const char* key) {
  if (const CPropertyElement* element = from.Find(key)) to.SetElement(*element);
}

}  // namespace

// ---- Beginning a run.

int CAlgorithmPMDStepped::BeginRun(int (CAlgorithmPMDStepped::*check)()) {
  m_nRunState = kStateIdle;
  const double stop = SteppedRunStop();
  m_nRunPlan = kPlanNone;
  if (const int checked = (this->*check)(); checked != 0) return checked;
  m_SweepStart = m_WavelengthStartDesired - GetStartLeadIn();
  m_SweepStop = stop;
  m_nProgress = 1;
  if (CPropertyList* settings = GetSettings()) settings->SetDouble("MainSamplingRate", 10.0);
  m_SamplingRateDefault = 10.0f;
  return 0;
}

int CAlgorithmPMDStepped::PrepareMeasurement() {
  if (const int checked = BeginRun(&CAlgorithmPMDStepped::CheckInternalReference); checked != 0) {
    EndRefusedStart();
    return checked;
  }
  m_nRunPlan = kPlanMeasurement;
  const int started = StartFromTick(kStateMeasure);
  if (started != 0) RefuseStart();
  return started;
}

int CAlgorithmPMDStepped::StartFromTick(int state) {
  // The first run of an activation and every reference set the laser's
  // power first and wait for the laser to settle: a wait on the GUI thread
  // there left the window and remote clients without an answer for seconds.
  m_bMayDeferSweepStart = true;
  const int started = MeasurementStartSub(state, m_nRunArgument);
  m_bMayDeferSweepStart = false;
  return started;
}

void CAlgorithmPMDStepped::PeriodicUpdate() {
  // A run that lost an instrument ends as stopped, also while the laser
  // settles: no refused start is told for it.
  if (EndRunWithoutInstrument()) return;
  const bool settling = m_nRunState == kStateLaserSettle;
  CAlgorithmPDL::PeriodicUpdate();
  if (!settling || m_nRunState == kStateLaserSettle) return;
  // The start that waited for the laser is over: as if it had not waited,
  // the phase that asked for it ends now, or the start was refused.
  const int phase = std::exchange(m_nPhaseBeforeSettle, 0);
  if (m_nRunState == kStateIdle)
    RefuseStart();
  else
    OnStateEvent(phase, 0);
}

void CAlgorithmPMDStepped::RefuseStart() {
  m_nRunPlan = kPlanNone;
  EndRefusedStart();
  // Told where a script reads at once; the box follows the start's answer.
  ReportRefused("Measurement initialization failed.\r\nPlease recheck configuration and connections.");
}

void CAlgorithmPMDStepped::EndRefusedStart() {
  // No step runs: nothing may look as if one did.
  travo::AppStatus().SetStatusMessage("", 0, -1);
  travo::AppStatus().SetStatusProgress(0.0);
  RestoreTypedRange();
}

int CAlgorithmPMDStepped::MeasurementStop(int clearPlan) {
  const int result = CAlgorithmPDL::MeasurementStop(clearPlan);
  // Taken, stopped or failed, the reference is over.
  RestoreTypedRange();
  return result;
}

int CAlgorithmPMDStepped::PrepareReference() {
  if (const int checked = BeginRun(&CAlgorithmPMDStepped::CheckPatchcordForReference); checked != 0) {
    EndRefusedStart();
    return checked;
  }
  m_nRunPlan = kPlanReference;
  m_MeasurementPMD.ResetData();
  Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  Broadcast(kEventState);
  m_RunPower = m_PowerMain;
  int started = CheckTLSPowerRange(0);
  if (started == 0) started = StartFromTick(kStateReference);
  if (started != 0) RefuseStart();
  return started;
}

int CAlgorithmPMDStepped::MeasurementStartSub(int state, int argument) {
  travo::AppLog().TrimLogFile();
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  CPropertyList* settings = GetSettings();
  const int useInternal = settings ? settings->GetInt("UseInternalRef", 1) : 1;
  m_bInternalRefActive = polarimeter && polarimeter->HasOpticalSwitch() && useInternal != 0 ? 1 : 0;
  m_DeviceSeries.RemoveAll();
  m_ReferenceSeries.RemoveAll();
  m_SweepRate = 0.0;
  m_RunSweepRate = 0.0;
  m_nSweepSyncMode = !m_bExternalTriggerActive ? 0 : (m_bTriggerSlopeHigh ? 2 : 3);
  m_bUseLambdaLog = 0;
  m_CurrentWavelength = m_SweepStart;
  m_bAdvancePending = 1;
  // The run ends half a step beyond the last grid point, so that the
  // comparison in whole picometres never loses a step to rounding; the stop
  // becomes that point (1530 to 1560 by 5 stops at 1562.5), and a next run
  // on it keeps the same grid. A reference gives the typed range back when
  // it ends (RestoreTypedRange).
  const double effectiveStop = SteppedRunStop();
  m_WavelengthStopDesired = effectiveStop;
  m_SweepStop = effectiveStop;
  m_MinSyncPower = polarimeter ? 0.5 * polarimeter->GetGainCalibrationValue(polarimeter->GetMaxGain()) : 0.0;
  travo::AppLog().LogApplication(travo::StrFormat("State_MinSyncPower=%.4e", m_MinSyncPower), kSource, __LINE__);
  m_nDutSyncWord = 0;
  m_nRefSyncWord = 0;
  const int result = CAlgorithmPDL::MeasurementStartSub(state, argument);
  // The family's start takes the typed stop as the sweep's stop.
  m_SweepStop = effectiveStop;
  // A refused start has no step in progress to show, nor has one that waits
  // for the laser's power set-up yet.
  if (result == 0 && m_nRunState == kStateLaserSettle)
    travo::AppStatus().SetStatusMessage("Waiting for TLS", 0, -1);
  else if (result == 0)
    GetProgressText();
  return result;
}

double CAlgorithmPMDStepped::SteppedRunStop() const {
  const double n = std::floor((m_WavelengthStopDesired - m_WavelengthStartDesired) / m_WavelengthStep);
  return m_WavelengthStartDesired + (n + 0.5) * m_WavelengthStep;
}

int CAlgorithmPMDStepped::OnStateEvent(int oldState, int error) {
  // The start waits for the laser: its phase ends once it has started.
  if (m_nRunState == kStateLaserSettle && error == 0) {
    m_nPhaseBeforeSettle = oldState;
    return 0;
  }
  auto keepWhen = [&](int state) {
    if (oldState != state || error != 0 || SwitchToExternalPath() != 0) m_nRunPlan = kPlanNone;
  };
  switch (m_nRunPlan) {
    case kPlanPreview:
      m_nRunPlan = kPlanNone;
      break;
    case kPlanReference:
      keepWhen(kStatePrepareReference);
      break;
    case kPlanMeasurement:
      keepWhen(kStatePrepareMeasurement);
      break;
    default:
      break;
  }
  return error;
}

// ---- The tick.

int CAlgorithmPMDStepped::PollAcquisition() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  int raised = 0;
  if (polarimeter) {
    if (!m_bRecordComplete)
      raised = PollStep(*polarimeter);
    else if (!IsStepSequenceDone())
      StoreStep(*polarimeter);
    else
      FinishRun(*polarimeter);
  }
  const auto now = static_cast<int64_t>(travo::Clock().GetTickCount64());
  if (now - m_LastUpdateTick > kUpdateIntervalMs) {
    m_LastUpdateTick = now;
    UpdateState();
    Broadcast(kEventState);
  }
  return raised;
}

int CAlgorithmPMDStepped::PollStep(CVelkDriverPolarimeter& polarimeter) {
  const int status = ReadWholeMeasurement(polarimeter);

  CDriverTLSGeneric* laserDriver = TLSDriver();
  const bool laserBusy = laserDriver && laserDriver->IsAbortSignalled() != 0;
  switch (status) {
    case kStatusNotArmed:
      if (laserBusy) {
        // Most of a step is the laser's settling: the wavelength it settles
        // at and the share of the plan done tell the user how far the run is.
        travo::AppStatus().SetStatusMessage(travo::StrFormat("Waiting for TLS (WL=%4.3f)", m_CurrentWavelength), 0, -1);
        travo::AppStatus().SetStatusProgress(StepPlanPercent());
      } else if (m_bRepeatMode && IsLogging() && GetTimeToNextLog() > 0) {
        travo::AppStatus().SetStatusMessage("Waiting for logging timer", 0, -1);
      } else {
        return StartStepAcquisition(polarimeter);
      }
      break;
    case 0:
      polarimeter.CommonVariableSetInt(3, 14, 0, m_bAutoGain);
      m_bRecordComplete = 1;
      m_bAdvancePending = 1;
      break;
    case kStatusInProgress:
      travo::AppStatus().SetStatusMessage(travo::StrFormat("Measurement in Progress (WL=%4.3f)", m_CurrentWavelength),
                                          0, -1);
      if (++s_nSweepProgress > 100) s_nSweepProgress = 0;
      // The bar shows the plan's progress, not the count of polls of one
      // acquisition (which a short step keeps at a few per cent).
      travo::AppStatus().SetStatusProgress(StepPlanPercent());
      break;
    case kStatusOverrange:
    case kStatusUnderrange: {
      Broadcast(kEventState);
      StatusFromCode(status);
      ++m_nOverrangeCount;
      int gain = -1;
      if (polarimeter.GetGain(0, &gain) == 0 && gain >= 0) m_nCurrentGain = gain;
      if (m_nCurrentGain == polarimeter.GetMaxGain()) polarimeter.CommonVariableSetInt(3, 14, 0, 0);
      break;
    }
    case kStatusWavelengthOutOfRange:
      StatusFromCode(status);
      ReportMessage("The desired wavelength range is outside the calibration range of the polarimeter.");
      MeasurementStop(0);
      break;
    default:
      StatusFromCode(status);
      break;
  }
  return 0;
}

int CAlgorithmPMDStepped::StartStepAcquisition(CVelkDriverPolarimeter& polarimeter) {
  CDeviceTLS* laser = GetTLS();
  const bool external = m_bExternalTriggerActive != 0;
  const bool hold =
      (external && laser && !m_bAdvancePending) || (m_bOpticalPathInternal == 1 && m_bInternalRefActive && external);
  polarimeter.CommonVariableSetInt(3, 3, 0, hold ? 0 : m_nSweepSyncMode);
  const double wavelength = m_CurrentWavelength + (external && !hold ? m_WavelengthStep : 0.0);
  polarimeter.CommonVariableSetFloat(3, 1, 0, static_cast<float>(wavelength));
  if (laser) laser->ClearLambdaLogLoaded();
  const bool referencePath = m_bInternalRefActive && m_bOpticalPathInternal == 1;
  polarimeter.CommonVariableSetInt(3, 58, 0, static_cast<int>(referencePath ? m_nRefSyncWord : m_nDutSyncWord));
  const int started = polarimeter.SetAcquisitionActive(-1);
  if (external && laser && !hold) {
    AdvanceLaser();
    AdvanceWavelength();
    GetProgressText();
    m_bAdvancePending = 0;
  }
  s_nSweepProgress = 0;
  return started;
}

void CAlgorithmPMDStepped::StoreStep(CVelkDriverPolarimeter& polarimeter) {
  const bool moveNow = !m_bExternalTriggerActive && GetTLS() && m_bAdvancePending &&
                       !(m_bInternalRefActive && m_bOpticalPathInternal == 0);
  if (moveNow) {
    AdvanceLaser();
    m_bAdvancePending = 0;
  }
  m_nOverrangeCount = 0;
  polarimeter.StampMeasurementHeader();
  int value = 0;
  const bool read = polarimeter.CommonVariableGetInt(3, 58, 0, value) == 0;

  if (read) {
    const auto word = static_cast<uint32_t>(value);
    const bool lockable = (word & kSyncFound) != 0 && (word & kSyncLocked) == 0;
    if (!m_bInternalRefActive || m_bOpticalPathInternal == 0) {
      m_nDutSyncWord = word;
      if (lockable && RecordPower() > m_MinSyncPower) {
        travo::AppLog().LogInfo(travo::StrFormat("Locking DUT Phase to %d", static_cast<int>(word & kSyncPhaseMask)),
                                kSource, __LINE__);
        m_nDutSyncWord |= kSyncLocked;
      }
    } else {
      m_nRefSyncWord = word;
      if (lockable) {
        travo::AppLog().LogInfo(travo::StrFormat("Locking Ref Phase to %d", static_cast<int>(word & kSyncPhaseMask)),
                                kSource, __LINE__);
        m_nRefSyncWord |= kSyncLocked;
      }
    }
  }

  ApplyStepSettings();
  if (m_bInternalRefActive) {
    if (m_bOpticalPathInternal == 0)
      SwitchToInternalPath();
    else
      SwitchToExternalPath();
  }
  if (moveNow) {
    AdvanceWavelength();
    GetProgressText();
  }
  m_bRecordComplete = 0;
}

void CAlgorithmPMDStepped::FinishRun(CVelkDriverPolarimeter& polarimeter) {
  m_nOverrangeCount = 0;
  travo::AppStatus().SetStatusMessage("", 0, -1);
  int mask = 0;
  if (polarimeter.CommonVariableGetInt(3, 46, 0, mask) == 0) m_nGainMask = mask;
  polarimeter.StampMeasurementHeader();
  CaptureSweepData();

  const bool reference = m_nRunState == kStateReference;
  if (reference) {
    // The reference keeps the run's keys: its wavelength start and step
    // place its steps when a later measurement is matched to it (without
    // them every reference step stood 1 nm after the one before from
    // 1500 nm on, whatever the grid it was measured on).
    CMeasurementSeries stored;
    stored.CopyFrom(m_CapturedSeries);
    stored.GetProperties().SetString("Title", FormatCurrentTime("%Y/%m/%d %H:%M:%S"));
    SetPolConSequence(stored.GetProperties());
    NewSeriesDataSet(stored);
    SaveAllReferences();
    m_bUseReference = 1;
    travo::AppStatus().SetStatusMessage("Reference Stored", 0, -1);
  }
  // The evaluation and a saved raw series read the run's keys (wavelength
  // range, step, power) from the device series: without them the auto
  // resolution has no range and the tables no wavelength scale.
  m_DeviceSeries.CopyFrom(m_CapturedSeries);

  PreprocessSweepData();
  if (!reference) PrepareResultDataSets();
  if (m_Evaluation.m_dAutoStepResult > 0.0) {
    m_WavelengthStep = m_Evaluation.m_dAutoStepResult;
    m_MeasurementPMD.ResetData();
  }
  TakeLogSample(&m_MeasurementPMD);

  if (!m_bRepeatMode || reference) {
    MeasurementStop(0);
  } else {
    m_nRunState = kStateIdle;
    MeasurementStartSub(kStateMeasure, m_nRunArgument);
  }
  Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  Broadcast(kEventState);
  m_bRecordComplete = 0;
  if (m_nProgress % 2 != 0) ++m_nProgress;
}

double CAlgorithmPMDStepped::RecordPower() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return 0.0;
  CMeasurementSOP& record = polarimeter->GetAcquisition();
  const CStokesVector* rows = record.GetStokesRows();
  double sum = 0.0;
  for (int row = 0; rows && row < record.GetRowCount(); ++row) sum += rows[row].S0;
  return sum;
}

// ---- Step plan.

double CAlgorithmPMDStepped::StepPlanPercent() const {
  double done = 0.0, total = 0.0;
  if (m_bListMode) {
    done = m_nListIndex + 1.0;
    total = static_cast<double>(m_TestWavelengths.size());
  } else if (m_WavelengthStep > 0.0) {
    done = std::round((m_CurrentWavelength - m_SweepStart) / m_WavelengthStep);
    total = std::floor((m_SweepStop - m_SweepStart) / m_WavelengthStep);
  }
  if (!(total > 0.0) || !std::isfinite(done)) return 0.0;
  return std::clamp(100.0 * done / total, 0.0, 100.0);
}

bool CAlgorithmPMDStepped::IsStepSequenceDone() {
  if (m_bListMode) return m_nListIndex + 1 >= static_cast<int>(m_TestWavelengths.size());
  return Picometres(m_CurrentWavelength) + Picometres(m_WavelengthStep) >= Picometres(m_SweepStop);
}

// The laser's move is only queued here: waiting for it would hold the GUI
// thread for as long as the laser settles. The next acquisition starts on a
// later tick once the laser has no command left (PollStep's "Waiting for
// TLS"), and an external trigger comes from the laser itself.
int CAlgorithmPMDStepped::AdvanceLaser() {
  CDriverTLSGeneric* laser = TLSDriver();
  if (!laser) return 0;
  if (!m_bListMode) return laser->TriggerStep();
  if (m_nListIndex + 1 >= static_cast<int>(m_TestWavelengths.size())) return 0;
  ++m_nListIndex;
  return laser->SetWavelength(EntryNm(m_TestWavelengths[static_cast<size_t>(m_nListIndex)]));
}

void CAlgorithmPMDStepped::AdvanceWavelength() {
  if (!m_bListMode) {
    m_CurrentWavelength += m_WavelengthStep;
  } else if (m_nListIndex >= 0 && m_nListIndex < static_cast<int>(m_TestWavelengths.size())) {
    m_CurrentWavelength = EntryNm(m_TestWavelengths[static_cast<size_t>(m_nListIndex)]);
  }
}

void CAlgorithmPMDStepped::GetProgressText() {
  if (m_bListMode && m_nListIndex < 0) {
    if (CDriverTLSGeneric* laser = TLSDriver()) laser->DeactivateSweep();
    m_nListIndex = -1;
    AdvanceLaser();
  }
  travo::AppStatus().SetStatusMessage(travo::StrFormat("Measurement in Progress (WL=%4.3f)", m_CurrentWavelength), 0,
                                      -1);
}

int CAlgorithmPMDStepped::ApplyStepSettings() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return kNoPolarimeter;
  CMeasurementSOP record;
  record.CopyFrom(polarimeter->GetAcquisition(), 0);
  CPropertyList& p = record.GetProperties();
  // The step is dated when its acquisition was complete: the stamp the
  // driver put on its result just before.
  for (const char* key : {"Date", "TimeCount"}) CopyKey(polarimeter->GetResult().GetProperties(), p, key);
  p.SetDouble("TLSPower", m_RunPower);
  p.SetDouble("Wavelength", m_CurrentWavelength);
  p.SetDouble("MainSamplingRate", m_SamplingRateKHz);
  p.SetDouble("LastGainMaxPower", m_PreviewPeakPower);
  (m_bOpticalPathInternal ? m_ReferenceSeries : m_DeviceSeries).Add(record);
  return 0;
}

// ---- Detector gain per path.

int CAlgorithmPMDStepped::SwitchToInternalPath() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  const bool fromDevice = m_bOpticalPathInternal == 0;
  if (fromDevice && polarimeter) {
    int gain = -1;
    if (polarimeter->GetGain(0, &gain) == 0) m_nDevicePathGain = gain;
  }
  const int result = CAlgorithmPDL::SwitchToInternalPath();
  if (result == 0 && fromDevice && m_nReferencePathGain >= 0) SetGain(m_nReferencePathGain);
  return result;
}

int CAlgorithmPMDStepped::SwitchToExternalPath() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  const bool fromReference = m_bOpticalPathInternal != 0;
  if (fromReference && polarimeter) {
    int gain = -1;
    if (polarimeter->GetGain(0, &gain) == 0) m_nReferencePathGain = gain;
  }
  const int result = CAlgorithmPDL::SwitchToExternalPath();
  if (result == 0 && fromReference && m_nDevicePathGain >= 0) SetGain(m_nDevicePathGain);
  return result;
}

// ---- Capture and evaluation.

void CAlgorithmPMDStepped::CaptureSweepData() {
  m_CapturedSeries.CopyFrom(m_DeviceSeries);
  CDriverTLSGeneric* laser = TLSDriver();
  CDevicePolControllerGeneric* controller = GetPolController();
  CDriverPolControllerGeneric* controllerDriver = controller ? controller->GetPolControllerDriver() : nullptr;
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  const int useReference = IsReferenceInUse();

  CPropertyList& p = m_CapturedSeries.GetProperties();
  p.SetDouble("TLSPower", m_RunPower);
  p.SetDouble("WavelengthStart", m_SweepStart);
  p.SetDouble("WavelengthStop", m_SweepStop);
  p.SetDouble("WavelengthStartDesired", GetWavelengthStartDesired());
  p.SetDouble("WavelengthStopDesired", GetWavelengthStopDesired());
  p.SetDouble("WavelengthStep", m_WavelengthStep);
  p.SetInt("UseRefFlag", useReference);
  if (useReference) {
    std::string name;
    GetMeasurementTitle(name, m_nCurrentDataSet);
    p.SetString("ReferenceName", name);
  }
  p.SetInt("PolConType", m_nPolControllerType);
  p.SetInt("PolarimeterType", m_nPolarimeterType);
  p.SetDouble("MainSamplingRate", m_SamplingRateKHz);
  p.SetString("SNPolarimeter", polarimeter ? polarimeter->GetSerialNumber() : std::string());
  p.SetString("TLSType", laser ? laser->GetDisplayName() : std::string());
  p.SetString("SNPolController", controllerDriver ? controllerDriver->GetIdString() : std::string());
  p.SetString("FWPolarimeter", polarimeter ? polarimeter->GetFirmwareRevision() : std::string());
  p.SetString("TravoVersion", travo::AppEnvironment().GetVersionText());
  p.SetInt("RemotePolController", m_bRemotePolController);
  p.SetDouble("WavelengthStart", m_SweepStart);
  p.SetDouble("WavelengthStop", m_SweepStop);
  p.SetDouble("WavelengthStep", m_WavelengthStep);
  if (m_bListMode) {
    p.SetInt("nTestWavelengths", m_nRequestedTestWavelengths);
    CFloatArray list;
    for (const std::string& entry : m_TestWavelengths) list.Add(static_cast<float>(EntryNm(entry)));
    p.SetFloatArray("TestWavelengths", list);
  } else {
    p.Remove("nTestWavelengths");
    p.Remove("TestWavelengths");
  }
}

void CAlgorithmPMDStepped::BuildDecimatedSeries() {
  m_DecimatedSeries.CopyFrom(m_DeviceSeries);
  const int q = m_nSequenceLength;
  if (q <= 0) return;
  for (int i = 0; i < m_DecimatedSeries.GetCount(); ++i) {
    auto* record = dynamic_cast<CMeasurementSOP*>(m_DecimatedSeries.GetAt(i));
    if (!record) continue;
    const int kept = (record->GetRowCount() + q - 1) / q;
    CStokesVector* rows = record->GetStokesRows();
    for (int r = 0; rows && r < kept; ++r) rows[r] = rows[r * q];
    record->SetRowCount(kept);
    record->SetTimeScale(record->GetTimeOffset(), record->GetTimeStep() * q);
  }
}

void CAlgorithmPMDStepped::SetEvalError(int code) {
  m_nLastEvalError = code;
  m_Evaluation.m_nStatus = code;  // what "LastEvalError" answers
  if (CPropertyList* settings = GetSettings()) settings->SetInt("LastEvalError", code);
}

void CAlgorithmPMDStepped::RefuseShortRecord(const char* source, bool stored, const CMeasurementSeries& series,
                                             int index, int samples, int skip, int q) {
  SetEvalError(kShortRecord);
  std::string text = "The measurement could not be evaluated. ";
  const int records = series.GetCount();
  if (q <= 0 || index < 0 || index >= records) {
    text +=
        travo::StrFormat("The step records of the %s cannot be made into a table of %d controller states.", source, q);
  } else {
    // The record's own rate: the skip is one millisecond of samples per
    // controller state, so the sampling period must reach past it.
    const CPropertyList& keys = series.GetAt(index)->GetProperties();
    const double rateKHz =
        keys.GetDouble("MainSamplingRate", series.GetProperties().GetDouble("MainSamplingRate", 10.0));
    const double nm = keys.GetDouble("Wavelength", 0.0);
    const int needed = skip + q;
    text += travo::StrFormat(
        "Step record %d of %d (%s, %.3f nm) holds %d sample%s; the evaluation skips the first %d of every step "
        "record and needs a whole sequence of %d controller states after them, %d samples in all.",
        index + 1, records, source, nm, samples, samples == 1 ? "" : "s", skip, q, needed);
    if (rateKHz > 0.0 && std::isfinite(rateKHz)) {
      // The least period (to the bar's 0.01 ms) whose sample count, as a
      // run computes it, reaches the samples needed.
      double period = std::ceil(needed / rateKHz * 100.0 - 1e-6) / 100.0;
      while (static_cast<int>(period * 0.001 * rateKHz * 1000.0) < needed) period += 0.01;
      const int asked = static_cast<int>(m_SamplingPeriod * 0.001 * rateKHz * 1000.0);
      if (stored)
        text += travo::StrFormat(" Take the reference again with a sampling period of at least %.2f ms (%s kHz).",
                                 period, travo::PlainNumber(rateKHz).c_str());
      else if (asked >= needed)
        text += travo::StrFormat(" The polarimeter gave fewer than the %d samples asked for; measure again.", asked);
      else
        text +=
            travo::StrFormat(" At %s kHz that takes a sampling period of at least %.2f ms (it is %s ms).",
                             travo::PlainNumber(rateKHz).c_str(), period, travo::PlainNumber(m_SamplingPeriod).c_str());
    }
  }
  // Where a script reads it (the status message, the customer log) and, in
  // the window, a box once the run has ended.
  ReportRefused(text);
}

void CAlgorithmPMDStepped::PreprocessSweepData() {
  const int q = m_nSequenceLength;
  const CPropertyList& runKeys = m_DeviceSeries.GetProperties();
  const int skip = static_cast<int>(runKeys.GetDouble("MainSamplingRate", 10.0)) * q;

  // 1.
  SetEvalError(0);
  if (m_nRunPlan == kPlanReference) m_bUseReference = 1;
  const bool referenceApplied = IsReferenceInUse() != 0;
  CMeasurementSeries* internalSource = nullptr;
  const bool storedReference = referenceApplied && m_SamplingTimeRef == 0.0;
  if (storedReference) {
    DataSet* current = GetDataSet(m_nCurrentDataSet);
    internalSource = current ? current->series.get() : nullptr;
  } else if (referenceApplied && m_SamplingTimeRef > 0.0) {
    internalSource = &m_DeviceSeries;
  }

  // 2.
  BuildDecimatedSeries();

  // 3. The device table. A short device record is as much an error as a
  // short reference record: the result would otherwise be trimmed and
  // evaluated from a table that lacks wavelengths.
  if (const int shortAt = BuildSOPTable(m_DeviceSeries, q, skip, m_SweepData); shortAt >= 0) {
    RefuseShortRecord("device path", false, m_DeviceSeries, shortAt, RecordSamples(m_DeviceSeries, shortAt), skip, q);
    return;
  }

  // 4. The reference table.
  if (m_ReferenceSeries.GetCount() > 0) {
    if (const int shortAt = BuildSOPTable(m_ReferenceSeries, q, skip, m_SteppedReferenceData); shortAt >= 0) {
      RefuseShortRecord("internal-reference path", false, m_ReferenceSeries, shortAt,
                        RecordSamples(m_ReferenceSeries, shortAt), skip, q);
      return;
    }
    m_SteppedReferenceData.GetProperties().Merge(m_ReferenceSeries.GetProperties());
    ScaleFromSeries(m_SteppedReferenceData, m_ReferenceSeries, m_ReferenceSeries.GetProperties(), q);
  }

  // 5. The internal-reference table.
  if (internalSource && internalSource->GetProperties().GetInt("MuellerMatrixInternal", 0) == 0) {
    if (const int shortAt = BuildSOPTable(*internalSource, q, skip, m_InternalReferenceData); shortAt >= 0) {
      const bool stored = internalSource != &m_DeviceSeries;
      RefuseShortRecord(stored ? "reference" : "device path", stored, *internalSource, shortAt,
                        RecordSamples(*internalSource, shortAt), skip, q);
      return;
    }
    m_InternalReferenceData.GetProperties().Merge(internalSource->GetProperties());
    ScaleFromSeries(m_InternalReferenceData, *internalSource, internalSource->GetProperties(), q);
  }

  // 6. The device table's scale and keys.
  ScaleFromSeries(m_SweepData, m_DeviceSeries, runKeys, q);
  CPropertyList& result = m_SweepData.GetProperties();
  for (const char* key : {"WavelengthStart", "WavelengthStop", "WavelengthStartDesired", "WavelengthStopDesired",
                          "WavelengthStep", "TLSPower", "nTestWavelengths", "TestWavelengths"})
    CopyKey(runKeys, result, key);
  result.SetInt("SeqLength", q);
  result.SetDouble("SweepRate", 0.0);
  result.SetInt("IsStepped", 1);
  // The run is dated by its first step, the time its measurement began.
  // The table is the one of every run: an earlier run's time never stays.
  const CMeasurementGeneric* first = m_DeviceSeries.GetCount() > 0 ? m_DeviceSeries.GetAt(0) : nullptr;
  for (const char* key : {"Date", "TimeCount"}) {
    result.Remove(key);
    if (first) CopyKey(first->GetProperties(), result, key);
  }
  CMeasurementSOP& referenceTable = m_nRunPlan == kPlanReference ? m_InternalReferenceData : m_SteppedReferenceData;
  ScaleFromProperties(referenceTable, referenceTable.GetProperties(), q);
  referenceTable.GetProperties().SetDouble("SweepRate", 0.0);
  for (const char* key : {"PolConSeqSize", "PolConSeqCols", "PolConSeq", "PolConSeqRetard"})
    CopyKey(runKeys, result, key);

  // 7.
  if (m_nRunPlan == kPlanReference && storedReference && internalSource) {
    CMeasurementSeries combined;
    combined.Add(m_InternalReferenceData);
    combined.Add(m_SteppedReferenceData);
    // The reference in use from now on, also in a later session: it names
    // itself and the controller sequence it was measured with, which a run
    // with it puts back into the controller.
    CPropertyList& keys = combined.GetProperties();
    for (const char* key : {"Title", "PolConSeqSize", "PolConSeqCols", "PolConSeq", "PolConSeqRetard",
                            "WavelengthStart", "WavelengthStop", "WavelengthStep"})
      CopyKey(internalSource->GetProperties(), keys, key);
    keys.SetInt("MuellerMatrixInternal", 1);
    // It takes the place of the step records it was made from: one Take
    // Reference is one reference in the list, and Clear removes it whole.
    RemoveDataSet(m_nCurrentDataSet);
    NewSeriesDataSet(combined);
  } else if (internalSource && internalSource->GetProperties().GetInt("MuellerMatrixInternal", 0) == 1 &&
             internalSource->GetCount() > 0) {
    m_InternalReferenceData.CopyFrom(*internalSource->GetAt(0), 0);
  }
}

void CAlgorithmPMDStepped::PrepareResultDataSets() {
  // A table the preprocessing refused is not evaluated at all: an
  // evaluation of the tables left from before would replace its 17. No
  // result of an earlier run stays on show as this one's.
  if (m_nLastEvalError != 0) {
    m_Evaluation.m_nStatus = m_nLastEvalError;
    // Its rows and its summary (date, means) alike, as a failed evaluation
    // leaves the result.
    m_MeasurementPMD.ResetData();
    return;
  }
  // The first two rows after the start are dropped below: the evaluation
  // counts the rows left for its check of too few wavelengths, so a grid
  // that leaves one row answers 104 instead of a mean of 0 ps.
  constexpr int kDroppedRows = 2;
  m_Evaluation.m_nRowsDroppedAfter = kDroppedRows;
  CAlgorithmPDL::PrepareResultDataSets();
  // An evaluation that failed left the result empty: means of no rows
  // would stand in its summary as the run's (an average DGD of 0 ps).
  if (m_nLastEvalError != 0 || m_Evaluation.GetStatus() != 0) return;
  m_MeasurementPMD.RemoveFirstRows(kDroppedRows);
  m_MeasurementPMD.EvaluateAllResults();
}

// ---- Raw series files.

void CAlgorithmPMDStepped::SaveRawData(const std::string* file) {
  travo::ScopedMessageBoxCount dialogs;
  const std::string name = file ? *file : AskRawFileName(false);
  if (name.empty()) return;
  travo::AppDocuments().SetLastSavePath(name);
  if (const int status = m_DeviceSeries.SaveFile(name); status != 0) {
    travo::AppLog().LogWarning("Measurement not saved: " + name, kSource, __LINE__);
    ReportDriverError(status);
    return;
  }
  // The saved series gives the result again when it is loaded.
  MarkResultSaved();
  DataSet* reference = IsReferenceInUse() ? GetDataSet(m_nCurrentDataSet) : nullptr;
  if (!reference || !reference->series) return;
  const std::string referencePath = (std::filesystem::path(name).parent_path() / kReferenceFileName).string();
  // A reference file of an earlier run in that folder is only replaced when
  // the user agrees; driven remotely nobody can be asked.
  std::error_code error;
  if (std::filesystem::exists(referencePath, error) && travo::AppEnvironment().InteractivePrompts() &&
      travo::AppCounters().AppMessageBox(travo::StrFormat("%s already exists. Overwrite ?", referencePath.c_str()),
                                         travo::MB_YESNO) != travo::IDYES)
    return;
  if (const int status = reference->series->SaveFile(referencePath); status != 0) ReportDriverError(status);
}

void CAlgorithmPMDStepped::LoadRawData() {
  if (const std::string path = AskRawFileName(true); !path.empty()) LoadRawSeries(path);
}

int CAlgorithmPMDStepped::LoadRawSeries(const std::string& path) {
  CMeasurementSeries loaded;
  if (const int status = loaded.LoadFile(path, 1); status != 0) {
    travo::ScopedMessageBoxCount dialogs;
    VelkErrorMessageBox("Could not load file.", status);
    return status;
  }
  m_DeviceSeries.CopyFrom(loaded);
  CMeasurementSeries reference;
  const std::string referencePath = (std::filesystem::path(path).parent_path() / kReferenceFileName).string();
  std::error_code error;
  if (std::filesystem::exists(referencePath, error) && reference.LoadFile(referencePath, 1) == 0)
    NewSeriesDataSet(reference);
  const CPropertyList& p = m_DeviceSeries.GetProperties();
  m_PowerMain = p.GetDouble("TLSPower", 0.0);
  m_SweepStart = p.GetDouble("WavelengthStart", 300.0);
  m_SweepStop = p.GetDouble("WavelengthStop", 1700.0);
  m_WavelengthStep = p.GetDouble("WavelengthStep", 0.1);
  m_WavelengthStartDesired = m_SweepStart + GetStartLeadIn();
  m_WavelengthStopDesired = m_SweepStop;
  m_PowerScale = 1.0;
  PreprocessSweepData();
  PrepareResultDataSets();
  MarkResultSaved();
  // The views redraw only for data of their own device: an event without
  // the application as its argument would leave them showing the old run.
  Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  Broadcast(kEventState);
  return 0;
}
