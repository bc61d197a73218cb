#include "AlgorithmSOPSweep.h"

#include <cmath>
#include <cstdint>

#include "Clock.h"
#include "DevicePolControllerGeneric.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "PolControllerGeneric.h"
#include "PropertyList.h"
#include "StokesVector.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmSOPSweep, CAlgorithmPMDAdvanced)

namespace {

constexpr const char* kSource = "AlgorithmSOPSweep";

// Polarimeter acquisition status codes the poll answers, beside the
// application's (kStatusInProgress, kStatusOverrange, kStatusUnderrange).
constexpr int kStatusComplete = 0;
constexpr int kStatusOutsideCalibration = CVelkDriverPolarimeter::kOutsideCalibration;
constexpr int kStatusNotStarted = CVelkDriverPolarimeter::kNotStarted;

// The settings keys a captured sweep carries, in the order they are set.
constexpr const char* kCaptureKeys[] = {
    "TLSPower",
    "Resolution",
    "PowerResolution",
    "WavelengthStart",
    "WavelengthStop",
    "WavelengthStartDesired",
    "WavelengthStopDesired",
    "SweepRateMain",
    "UseRefFlag",
    "ReferenceName",
    "PowerDynamic",
    "PolConType",
    "PolarimeterType",
    "MainSamplingRate",
    "LambdaLogAccuracy",
    "UseLambdaLogging",
    "SNPolarimeter",
    "TLSType",
    "SNPolController",
    "GainMask",
    "LastGainMaxPower",
    "TravoVersion",
    "FWPolarimeter",
    "ClockSkew",
    "RemotePolController",
};

void Log(const std::string& text, int line) { travo::AppLog().LogApplication(text, kSource, line); }

}  // namespace

CAlgorithmSOPSweep::CAlgorithmSOPSweep() {
  m_Name = kDisplayName;
  m_DeviceName = kKeyWord;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  SetTargetName(std::string());

  m_nRunArgument = 1;
  m_bUseDynSOP = 0;
  m_bCanReference = 0;

  // What this application asks of the family's model: the controller is
  // chosen (and held still), the acquisition memory bounds the samples of a
  // sweep, the polarimeter runs on its clock input, six channels are read.
  m_nPolControllerNeeded = 1;
  m_nAcquisitionMemory = 300000;
  m_bClockInput = 1;
  m_nChannelCount = 6;

  UseSOPTracePlots();
}

CAlgorithmSOPSweep::~CAlgorithmSOPSweep() = default;

CDeviceGeneric* CAlgorithmSOPSweep::Create() {
  auto* application = new CAlgorithmSOPSweep;
  travo::AppDevices().AddDevice(application);
  return application;
}

CMeasurementGeneric* CAlgorithmSOPSweep::GetCurrentMeasurement(int) { return &m_SweepRecord; }

CMeasurementGeneric* CAlgorithmSOPSweep::GetSphereRecord(int which) { return which == 0 ? &m_SweepRecord : nullptr; }

int CAlgorithmSOPSweep::UpdateState() {
  ReadCurrentGainFromPolarimeter();
  return 0;
}

void CAlgorithmSOPSweep::ClearStatusText() { travo::AppStatus().SetStatusMessage(std::string()); }

bool CAlgorithmSOPSweep::LambdaLogInUse() { return SweepLogsWavelengths() && TLSDriver() != nullptr; }

bool CAlgorithmSOPSweep::PollLaserSweep() {
  CDriverTLSGeneric* laserDriver = TLSDriver();
  if (!laserDriver) return true;
  int running = 1, sweepFlag = 0, logLoaded = 0;
  laserDriver->GetSweepState(1, running, sweepFlag, logLoaded);
  if (logLoaded) {
    if (CDeviceTLS* laser = GetTLS()) {
      Log("LLog loaded", __LINE__);
      laser->TakeLambdaLog(laserDriver->GetDriverLambdaLog());  // evaluates it too
    }
  }
  return running != 0;
}

// ---- Starting and stopping.

int CAlgorithmSOPSweep::MeasurementStartSub(int state, int argument) {
  // A record left over from a stopped sweep is not the new sweep's; only a
  // sweep that may start drops it (a refused one leaves the running one be).
  if (IsActive() && m_nRunState == kStateIdle) m_bDataReady = 0;
  return CAlgorithmPMDAdvanced::MeasurementStartSub(state, argument);
}

int CAlgorithmSOPSweep::MeasurementStop(int clearPlan) {
  m_bDataReady = 0;
  return CAlgorithmPMDAdvanced::MeasurementStop(clearPlan);
}

// ---- The poll.

int CAlgorithmSOPSweep::PollAcquisition() {
  const int error = m_bDataReady ? TakeCompleteRecord() : PollUntilReady();
  if (error != 0) {
    Log(travo::StrFormat("Error Catched: 0x%X", static_cast<unsigned>(error)), __LINE__);
    StatusFromCode(error);
  }

  RefreshStateEvery(kUpdateIntervalMs);
  return error;
}

int CAlgorithmSOPSweep::PollUntilReady() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return kNoPolarimeter;
  travo::IAppStatus& status = travo::AppStatus();

  const int previousTimeout = polarimeter->SetTimeout(kReadTimeoutMs);
  int done = 0;
  const int code = polarimeter->ReadMeasurement(&done, -1, 0x7FFFFFFF);
  if (previousTimeout >= 0) polarimeter->SetTimeout(previousTimeout);

  const bool running = PollLaserSweep();
  CDeviceTLS* laser = GetTLS();
  CDriverTLSGeneric* laserDriver = TLSDriver();

  if (code == kStatusNotStarted && !running) {
    status.SetStatusMessage("Starting Measurement");
    if (laser) laser->ClearLambdaLogLoaded();
    if (m_nProgress % 2 == 0) ++m_nProgress;
    const int started = polarimeter->SetAcquisitionActive(-1);
    if (laser) laser->ClearModeHops();
    if (started != 0) return started;
    s_nSweepProgress = 0;
    return 0;
  }
  if (code == kStatusNotStarted && !m_bUseLambdaLog) {
    status.SetStatusMessage("Waiting for TLS");
    return 0;
  }
  switch (code) {
    case kStatusComplete:
      status.SetStatusMessage("Measurement Acquired");
      StatusFromCode(0);
      m_bDataReady = 1;
      break;
    case kStatusInProgress:
      if (laserDriver && !running) laserDriver->TriggerSweep();
      status.SetStatusMessage("Measurement in Progress");
      if (++s_nSweepProgress > 100) s_nSweepProgress = 0;
      status.SetStatusProgress(s_nSweepProgress);
      break;
    case kStatusOverrange:
    case kStatusUnderrange:
      Broadcast(kEventState);
      StatusFromCode(code);
      ++m_nOverrangeCount;
      break;
    case kStatusOutsideCalibration:
      StatusFromCode(code);
      ReportMessage("The desired wavelength range is outside the calibration range of the polarimeter.");
      MeasurementStop(0);
      break;
    default:
      StatusFromCode(code);
      break;
  }
  return 0;
}

int CAlgorithmSOPSweep::TakeCompleteRecord() {
  m_nOverrangeCount = 0;
  const bool logInUse = LambdaLogInUse();
  CDriverTLSGeneric* laserDriver = TLSDriver();
  // A record can be complete before the laser has handed over the log of
  // its sweep: the laser is asked once more before the record waits.
  if (logInUse && !laserDriver->GetDriverLambdaLog().HasData()) PollLaserSweep();
  if (logInUse && !laserDriver->GetDriverLambdaLog().HasData()) {
    Log("Polarimeter waits for LLog", __LINE__);
    return kNoLambdaLog;
  }
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return kNoPolarimeter;

  StatusFromCode(0);
  int gainMask = 0;
  if (polarimeter->CommonVariableGetInt(3, 46, 0, gainMask) == 0) m_nGainMask = gainMask;
  const bool logHasData = logInUse && laserDriver->GetDriverLambdaLog().HasData();
  if (logHasData) polarimeter->GetLambdaLog() = laserDriver->GetDriverLambdaLog();
  polarimeter->StampMeasurementHeader();

  CaptureSweepData();

  if (logHasData) {
    const CLambdaLog& log = laserDriver->GetDriverLambdaLog();
    const double offset = log.GetWavelengths()[0] / 1e-9 - m_SweepStart;
    // Exactly the tolerance stays silent, whatever the last bit of the
    // conversion from metres says.
    if (std::fabs(offset) > kLambdaTriggerToleranceNm + 1e-9)
      travo::AppLog().LogWarning(travo::StrFormat("Lambda trigger error: %.3lf nm", offset), kSource, __LINE__);
  }

  ClearStatusText();
  KeepResult(m_SweepRecord);
  TakeLogSample(&m_SweepRecord);
  // A remote client fetches the plots the updated word names; every plot
  // shows the sweep record, which plot 0 brings.
  m_nUpdated |= 1;

  // A repeated run stays in its polling state: the next poll that finds the
  // polarimeter idle starts the next sweep.
  if (!m_bRepeatMode) MeasurementStop(0);

  Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  Broadcast(kEventState);
  m_bDataReady = 0;
  if (m_nProgress % 2 != 0) ++m_nProgress;
  return 0;
}

// ---- Capture.

void CAlgorithmSOPSweep::CaptureSweepData() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (polarimeter) m_SweepRecord.CopyFrom(polarimeter->GetResult(), 0);

  // The keys are set afresh, so that they follow each other in one order
  // whatever the polarimeter's record brought along.
  CPropertyList& p = m_SweepRecord.GetProperties();
  for (const char* key : kCaptureKeys) p.Remove(key);
  WriteSweepKeys(p, m_RunPower, m_nGainMask, false);

  CDeviceTLS* laser = GetTLS();
  if (!SweepLogsWavelengths() || !laser)
    m_SweepRecord.GetLambdaLog().Reset();
  else
    m_SweepRecord.GetLambdaLog() = laser->GetLambdaLog();

  SetPolConSequence(p);
  if (CPropertyList* settings = GetSettings()) p.Merge(*settings);
}

// ---- Preview.

int CAlgorithmSOPSweep::ApplyPreviewResult() { return ScalePowerFromPreview(m_SweepRecord); }
