// CAlgorithmPDL's measurement step: polls the polarimeter's acquisition,
// starts it when the laser is ready, and processes a complete record
// (references, DUT evaluation, serial files and reports, what comes next).
//
// One call per tick of the application's periodic processing. The step is a
// state machine over the action code (RunState) and the record-complete
// flag: armed (0x605) -> started -> in progress (0x604) -> complete (0) ->
// processed. Errors raised inside the step (a missing wavelength log, a
// failed start) come back as codes, are logged and shown, and leave the
// record complete so that the next tick tries again.
#include <cmath>
#include <optional>
#include <string>

#include "AlgorithmPDL.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "PropertyList.h"
#include "ReportGenerator.h"
#include "ReportSettings.h"
#include "StokesVector.h"
#include "StreamPrimitives.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppDeviceEvents.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

namespace {

// Polarimeter acquisition status codes the step reacts to, beside the
// application's (CAlgorithmPMDAdvanced::kStatusOverrange, ...) and the
// driver's (CVelkDriverPolarimeter::kLambdaLogPending, ...).
constexpr int kStatusComplete = 0;
constexpr int kStatusStitchGain = 0x624;
// The reader's state in the status block when a finished record waits.
constexpr int kStatusBlockRecordReady = 3;

void LogStep(const std::string& text, int line) { travo::AppLog().LogApplication(text, __FILE__, line); }

// Asks the laser for its sweep state and fetches the wavelength log when the
// sweep has one; a fetched log goes to the laser device. Answers whether the
// laser is busy (a missing laser counts as busy).
int PollLaserSweep(CDriverTLSGeneric* driver, CDeviceTLS* laser) {
  int busy = 1, sweepFlag = 0, logLoaded = 0;
  if (driver) driver->GetSweepState(1, busy, sweepFlag, logLoaded);
  if (logLoaded && laser && driver) {
    LogStep("LLog loaded", __LINE__);
    laser->TakeLambdaLog(driver->GetDriverLambdaLog());
  }
  return busy;
}

}  // namespace

std::string CAlgorithmPDL::SerialFileBase(const std::string& product, const std::string& serial) {
  std::string base = travo::StrFormat("%s#%s", product.c_str(), serial.c_str());
  // One file-name component in the file folder: no separator may lead out
  // of it and no control character into the name.
  for (char& c : base) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  return base;
}

int CAlgorithmPDL::MeasurementStartSub(int state, int argument) {
  // Only a sweep that may start replaces the acquisition; a refused one (a
  // sweep is running) leaves its record to the step.
  if (IsActive() && m_nRunState == kStateIdle) m_bRecordComplete = 0;
  return CAlgorithmPMDAdvanced::MeasurementStartSub(state, argument);
}

void CAlgorithmPDL::OnRunStopped() {
  CAlgorithmPMDAdvanced::OnRunStopped();
  m_Evaluation.m_nStatus = kCancelled;
}

int CAlgorithmPDL::MeasurementStop(int clearPlan) {
  // A run that ends before its evaluation has none.
  CancelBackgroundEvaluation();
  m_bRecordComplete = 0;
  return CAlgorithmPMDAdvanced::MeasurementStop(clearPlan);
}

int CAlgorithmPDL::PollAcquisition() {
  // A command handled while messages are pumped may call back into the
  // application; the step never runs inside itself.
  if (m_bStepRunning) return 0;
  struct Running {
    int& flag;
    explicit Running(int& f) : flag(f) { flag = 1; }
    ~Running() { flag = 0; }
  } running(m_bStepRunning);

  travo::IClock& clock = travo::Clock();
  if (m_bSerialMode && static_cast<int64_t>(clock.GetTickCount64()) - m_LastUpdateTick < kStepUpdateIntervalMs)
    return 0;

  // Queued commands (a stop, a remote request) run before this tick's work,
  // so what follows sees their outcome.
  travo::AppStatus().ProcessMessages();

  int error = 0;
  if (m_pBackground)
    error = PollBackgroundEvaluation();
  else if (m_nRunState != kStateIdle && !m_bRecordComplete)
    error = PollSweepAcquisition();
  else if (m_nRunState != kStateIdle && m_bRecordComplete)
    error = ProcessCompleteRecord();
  if (error != 0) {
    LogStep(travo::StrFormat("Error Catched: 0x%X", static_cast<unsigned>(error)), __LINE__);
    StatusFromCode(error);
  }

  const auto now = static_cast<int64_t>(clock.GetTickCount64());
  if (now - m_LastUpdateTick > kStepUpdateIntervalMs) {
    LogStep("Timer Getting State", __LINE__);
    m_LastUpdateTick = now;
    UpdateState();
    travo::AppDeviceEvents().BroadcastDeviceEvent(this, kEventState, 0);
  }
  return 0;
}

int CAlgorithmPDL::ReadAcquisitionStatus(CVelkDriverPolarimeter& polarimeter) {
  int done = 0;
  if (travo::AppSettings().GetSettingInt("", "GenerateDebugFiles", 0) == 0)
    return polarimeter.ReadMeasurement(&done, -1, 0x7FFFFFFF);

  int samples = 0, state = 0, code = 0;
  const int read = polarimeter.ReadStatusBlock(&samples, &state, &code);
  // A status block that could not be read says nothing about the record:
  // its failure is the status (never a "complete" made of an unread code).
  if (read != 0) return read;
  if (state != kStatusBlockRecordReady) return code;

  // The raw record is kept beside the measurement; when it cannot be had the
  // measurement itself still goes on.
  bool debugLoaded = false;
  try {
    polarimeter.LoadDebugMemory();
    debugLoaded = true;
  } catch (int failure) {
    travo::AppLog().LogWarning(travo::StrFormat("Raw debug data not loaded: 0x%X", static_cast<unsigned>(failure)),
                               __FILE__, __LINE__);
  }
  const int status = polarimeter.ReadMeasurement(&done, -1, 0x7FFFFFFF);
  if (debugLoaded) {
    try {
      polarimeter.ConvertDebugMemory(m_SweepStart, m_SweepStop);
      m_RawDebugData.CopyFrom(polarimeter.GetDebugMeasurement(), 0);
    } catch (int failure) {
      travo::AppLog().LogWarning(travo::StrFormat("Raw debug data not converted: 0x%X", static_cast<unsigned>(failure)),
                                 __FILE__, __LINE__);
    }
  }
  return status;
}

int CAlgorithmPDL::PollSweepAcquisition() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return kNoPolarimeter;
  travo::IAppStatus& status = travo::AppStatus();

  // A stitch-gain request is answered by adjusting the gain and reading
  // again; a polarimeter that keeps asking gets no more than this many
  // adjustments per tick.
  for (int adjustments = 0;; ++adjustments) {
    const int previousTimeout = polarimeter->SetTimeout(kReadTimeoutMs);
    m_RawDebugData.Reset(0);
    const int code = ReadAcquisitionStatus(*polarimeter);
    if (previousTimeout >= 0) polarimeter->SetTimeout(previousTimeout);

    CDriverTLSGeneric* laserDriver = TLSDriver();
    CDeviceTLS* laser = GetTLS();
    const int busy = PollLaserSweep(laserDriver, laser);
    LogStep(travo::StrFormat("PolarimeterMeasGet returned 0x%X", static_cast<unsigned>(code)), __LINE__);

    if (code == CVelkDriverPolarimeter::kLambdaLogPending && laserDriver && laserDriver->CanTriggerLog() != 0) {
      // The laser gave trigger times instead of wavelengths: the
      // polarimeter recorded them, the laser's sweep turns them into a log.
      LogStep("TLog", __LINE__);
      const int read = polarimeter->QuerySystemBlock27();
      const int converted =
          read == 0 ? laserDriver->ConvertLambdaLog(polarimeter->GetSystemBlock(), laserDriver->DriverLambdaLog(),
                                                    polarimeter->GetSamplingRate())
                    : read;
      if (converted == 0) {
        LogStep("TLog loaded and converted", __LINE__);
        if (laser) laser->TakeLambdaLog(laserDriver->GetDriverLambdaLog());
      }
    }

    if (code == CVelkDriverPolarimeter::kNotStarted && !busy) return StartSweepAcquisition(*polarimeter);
    if (code == CVelkDriverPolarimeter::kNotStarted && !m_bUseLambdaLog) {
      status.SetStatusMessage("Waiting for TLS");
      return 0;
    }
    switch (code) {
      case kStatusComplete:
        LogStep("Polarimeter measurement complete", __LINE__);
        status.SetStatusMessage("Measurement Acquired");
        StatusFromCode(0);
        m_bRecordComplete = 1;
        return 0;
      case kStatusStitchGain: {
        LogStep("Calling AdjustStitchGain", __LINE__);
        const int adjusted = AdjustStitchGain();
        LogStep(travo::StrFormat("AdjustStitchGain returned 0x%X", static_cast<unsigned>(adjusted)), __LINE__);
        if (adjusted != 0) {
          EmergencyStop(adjusted);
          return 0;
        }
        if (adjustments + 1 >= kMaxStitchAdjustments) return 0;
        continue;
      }
      case CVelkDriverPolarimeter::kStillRunning:
        if (laserDriver && !busy) {
          LogStep("Sending TLS soft trigger", __LINE__);
          laserDriver->TriggerSweep();
        }
        status.SetStatusMessage("Measurement in Progress");
        AdvanceProgress(s_nSweepProgress, 1);
        return 0;
      case kStatusOverrange:
      case kStatusUnderrange:
        travo::AppDeviceEvents().BroadcastDeviceEvent(this, kEventState, 0);
        StatusFromCode(code);
        ++m_nOverrangeCount;
        return 0;
      case CVelkDriverPolarimeter::kOutsideCalibration:
        StatusFromCode(code);
        ReportMessage("The desired wavelength range is outside the calibration range of the polarimeter.");
        MeasurementStop(0);
        return 0;
      default:
        StatusFromCode(code);
        return 0;
    }
  }
}

int CAlgorithmPDL::StartSweepAcquisition(CVelkDriverPolarimeter& polarimeter) {
  travo::IAppStatus& status = travo::AppStatus();
  const bool referencing = IsReferencePathState(m_nRunState);
  if (m_bSerialMode && !m_bDUTConfirmed && !referencing) {
    status.SetStatusMessage("Waiting for new DUT S/N");
    return 0;
  }
  if (m_bRepeatMode && IsLogging() && GetTimeToNextLog() > 0 && !referencing) {
    status.SetStatusMessage("Waiting for logging timer");
    return 0;
  }
  status.SetStatusMessage("Starting Measurement");
  CDeviceTLS* laser = GetTLS();
  if (laser) laser->ClearLambdaLogLoaded();
  MakeOdd(m_nProgress);
  ResetPolController();
  const int started = polarimeter.SetAcquisitionActive(-1);
  if (started != 0) return started;
  if (laser) laser->ClearModeHops();
  LogStep("Polarimeter measurement started", __LINE__);
  s_nSweepProgress = 0;
  return 0;
}

int CAlgorithmPDL::AdjustStitchGain() { return AutoGainStep(); }

void CAlgorithmPDL::EmergencyStop(int code) {
  LogStep("Emergency Stop", __LINE__);
  MeasurementStop(0);
  travo::AppDeviceEvents().BroadcastDeviceEvent(this, kEventState, 0);
  StatusFromCode(code);
  ReportMessage(VelkErrorConvertString(code, 1));
  ++m_nOverrangeCount;
}

int CAlgorithmPDL::ProcessCompleteRecord() {
  m_nOverrangeCount = 0;
  m_nOverrangeCount2 = 0;
  CDeviceTLS* laser = GetTLS();
  CDriverTLSGeneric* laserDriver = TLSDriver();
  const bool lambdaLogging = laserDriver && SweepLogsWavelengths();
  // The sweep may end after the record did, when the acquisition poll that
  // fetches the log no longer runs: the laser is asked here until it has one.
  if (lambdaLogging && !laserDriver->GetDriverLambdaLog().HasData()) PollLaserSweep(laserDriver, laser);
  if (lambdaLogging && !laserDriver->GetDriverLambdaLog().HasData()) {
    LogStep("Polarimeter waits for LLog", __LINE__);
    return CVelkDriverPolarimeter::kLambdaLogPending;
  }
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return kNoPolarimeter;

  StatusFromCode(0);
  int gainMask = 0;
  if (polarimeter->CommonVariableGetInt(3, 46, 0, gainMask) == 0) m_nGainMask = gainMask;
  int deviceError = 0;
  if (polarimeter->CommonVariableGetInt(3, 57, 0, deviceError) == 0) {
    m_nDeviceErrorCode = deviceError;
    if (deviceError != 0 && deviceError != kStatusUnderrange && deviceError != kStatusOverrange)
      travo::AppStatus().SetStatusMessage(
          travo::StrFormat("Warning: ErrorCode=%X", static_cast<unsigned>(deviceError)));
  }

  polarimeter->StampMeasurementHeader();
  CaptureSweepData();
  polarimeter->StopAcquisition();

  if (lambdaLogging) {
    CPropertyList& properties = m_SweepData.GetProperties();
    if (laser) properties.SetFloatArray("ModehopList", laser->GetModeHops());
    const double step = m_LambdaLog.m_dStep;
    properties.SetDouble("ModehopTol", (step + step) * 3.0);
    const CLambdaLog& log = laserDriver->GetDriverLambdaLog();
    if (log.HasData()) {
      const double offset = log.GetWavelengths()[0] / 1e-9 - m_SweepStart;
      // Exactly the tolerance stays silent, whatever the last bit of the
      // conversion from metres says.
      if (std::fabs(offset) > kLambdaTriggerToleranceNm + 1e-9)
        travo::AppLog().LogWarning(travo::StrFormat("Lambda trigger error: %.3lf nm", offset), __FILE__, __LINE__);
    }
  }

  const int action = m_nRunState;
  if (IsReferencePathState(action)) {
    StoreReferenceRecord(action);
  } else {
    // The evaluation takes its time: the worker does it while the program
    // goes on, and the tick that takes its result finishes the record.
    PreprocessSweepData();
    if (EvaluatesOnWorker()) {
      StartBackgroundEvaluation();
      return 0;
    }
    PrepareResultDataSets();
  }
  return FinishCompleteRecord(action);
}

int CAlgorithmPDL::FinishCompleteRecord(int action) {
  if (!IsReferencePathState(action)) {
    TakeLogSample(&m_MeasurementPMD);
    m_nUpdated |= 2;
  }

  if (m_bSerialMode && !IsReferencePathState(action)) SaveSerialMeasurement();

  if (m_nProgress & 1) {
    const bool sequenceEnds = !m_bInternalRefActive ||
                              (action == kStateInternalReference && m_nRunPlan == kPlanReference) ||
                              (action == kStateMeasure && m_nRunPlan == kPlanMeasurement);
    if (sequenceEnds) ++m_nProgress;
  }

  if ((!m_bRepeatMode && !m_bSerialMode) || IsReferencePathState(action)) {
    MeasurementStop(0);
  } else if (action == kStateMeasure) {
    if (CheckInternalReferenceAge() == 0) {
      m_nStitchCount = StitchRule(kStateMeasure);
      SetGainForPath(kStateMeasure);
    } else {
      m_nRunState = kStatePrepareMeasurement;
    }
  }

  travo::AppDeviceEvents().BroadcastDeviceEvent(this, kEventNewData, reinterpret_cast<std::intptr_t>(this));
  travo::AppDeviceEvents().BroadcastDeviceEvent(this, kEventState, 0);
  m_bRecordComplete = 0;
  return 0;
}

void CAlgorithmPDL::StoreReferenceRecord(int action) {
  const int rows = m_SweepData.GetRowCount();
  const CStokesVector* sops = m_SweepData.GetStokesRows();
  for (int i = 0; i < rows; ++i) {
    if (!sops[i].IsFinite()) {
      travo::AppLog().LogWarning("NaN during referencing", __FILE__, __LINE__);
      m_Evaluation.RepairNonFiniteSOPs(m_SweepData, m_nSequenceLength);
      break;
    }
  }

  CMeasurementSOP reference;
  reference.CopyFrom(m_SweepData, 0);
  reference.GetProperties().SetString("Title", FormatCurrentTime("%Y/%m/%d %H:%M:%S"));
  SetPolConSequence(reference.GetProperties());

  if (action == kStateInternalReference) {
    m_InternalReferenceData.CopyFrom(reference, 0);
    // In a reference sequence the external reference was stored just
    // before: it takes the internal Mueller matrices that tie it to this
    // internal reference and replaces the current data set.
    DataSet* current = GetDataSet(-1);
    if (m_nRunPlan == kPlanReference && current && current->sop) {
      reference.CopyFrom(*current->sop, 0);
      m_Evaluation.CalcInternalMuellerMatrix(reference, m_InternalReferenceData);
      RemoveDataSet(m_nCurrentDataSet);
      NewSOPDataSet(reference);
    }
    travo::AppStatus().SetStatusMessage("Internal Reference Stored");
  } else {
    NewSOPDataSet(reference);
    SaveAllReferences();
    m_bUseReference = 1;
    travo::AppStatus().SetStatusMessage("Reference Stored");
  }
}

void CAlgorithmPDL::SaveSerialMeasurement() {
  m_bDUTConfirmed = 0;
  const std::string& product = GetProductNumber();
  const std::string& serial = GetSerialNumber();
  const std::string dut = travo::StrFormat("%s#%s", product.c_str(), serial.c_str());
  CPropertyList& properties = m_MeasurementPMD.GetProperties();
  properties.SetString("ProductSN", travo::StrFormat("S/N: %s", serial.c_str()));
  properties.SetString("DUT", dut);
  properties.SetString("ProductNumber", product);

  std::string folder = GetFileFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string base = folder + SerialFileBase(product, serial);
  const int saved = m_MeasurementPMD.SaveBinaryFile(base + ".tvb");
  if (saved != 0) {
    // The user must learn that this DUT has no file.
    LogStep(travo::StrFormat("Saving %s.tvb failed: 0x%X", base.c_str(), static_cast<unsigned>(saved)), __LINE__);
    ReportDriverError(saved);
  } else {
    MarkResultSaved(&m_MeasurementPMD);
  }

  if (GetSerialReportChoice() == kSerialReportPdf) {
    // The DUT's identity is this report's alone: the program-wide report
    // settings would hand it to every later report of the session.
    CReportGenerator report(this);
    CPropertyList& values = report.ReportValues();
    values.SetString("ProductSN", properties.GetStringEx("ProductSN"));
    values.SetString("DUT", dut);
    values.SetString("ProductNumber", product);
    const std::string pdf = base + ".pdf";
    // The generator names the file it writes among the program-wide
    // settings, and this file's name is the DUT's identity too.
    CPropertyList& shared = g_ReportSettings();
    const CPropertyElement* before = shared.Find("DestFilename");
    const std::optional<std::string> dest =
        before ? std::optional<std::string>(shared.GetStringEx("DestFilename")) : std::nullopt;
    const int made = report.GeneratePdf(kSerialReportTemplate, this, pdf);
    if (dest)
      shared.SetString("DestFilename", *dest);
    else
      shared.Remove("DestFilename");
    if (made == 0 && GetSerialOpenReports()) CReportGenerator::OpenResult(pdf);
  }
  SelectSerialNumberField();
}
