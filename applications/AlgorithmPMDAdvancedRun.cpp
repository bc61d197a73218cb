// The measurement run of the PMD application: the five buttons, the phase
// machine driven by the registry tick, the sweep set-up of laser, controller
// and polarimeter, the polls of the polarimeter and the completion of a
// sweep into the current record.
//
// Everything runs on the GUI thread. A phase may pump the GUI queue while it
// starts or stops a sweep; it does so with the open message-box count raised,
// so the tick and remote commands wait, and a local click meets the busy test
// of the buttons and the RunState test of MeasurementStartSub.
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "AlgorithmPMDAdvanced.h"
#include "Clock.h"
#include "DevicePolControllerGeneric.h"
#include "DevicePolarimeter.h"
#include "DeviceTLS.h"
#include "DeviceUi.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "LaserStart.h"
#include "PolControllerGeneric.h"
#include "StreamPrimitives.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppLog.h"
#include "services/AppStatus.h"

namespace {

constexpr const char* kButtonSource = "AlgorithmPMDAdvanced";
constexpr const char* kSource = "AlgorithmPMDAdvancedRun.cpp";

// Polarimeter status codes the run answers besides the family's.
constexpr int kStatusSpuriousSOP = 1550;
constexpr int kStatusCalculating = 1557;
constexpr int kStatusAcquiring = 1558;
constexpr int kStatusReferenceStored = 1560;
constexpr int kStatusGainStep = 1572;

// Acquisition flags of variable 1.8 and the bits added to them.
constexpr int kAcquisitionFlags = 18001;  // 0x4651
constexpr int kFlagRemoteController = 0x800;
constexpr int kFlagReferencePath = 0x80;
constexpr int kFlagUseReference = 0x100;
constexpr int kFlagLambdaLog = 0x20;

// Rows at the start of every sweep that the record does not keep.
constexpr int kLeadRows = 40;
// A power value sits in the fifth float of rows of 16 floats.
constexpr int kPowerRowFloats = 16;
constexpr int kPowerColumn = 4;
// Status-bar refresh of a running preview.
constexpr int64_t kPreviewRefreshMs = 500;

// Pending GUI events with the open message-box count raised.
void PumpMessages() {
  travo::ScopedMessageBoxCount open;
  travo::AppStatus().ProcessMessages();
}

}  // namespace

int CAlgorithmPMDAdvanced::s_nSweepProgress = 0;
int CAlgorithmPMDAdvanced::s_nPreviewProgress = 0;

// ---- Helpers of the family.

void CAlgorithmPMDAdvanced::Broadcast(uint32_t mask, std::intptr_t argument) {
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, mask, argument);
}

void CAlgorithmPMDAdvanced::ReadCurrentGainFromPolarimeter() {
  if (CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver()) {
    int gain = 0;
    if (polarimeter->CommonVariableGetInt(3, 17, 0, gain) == 0) m_nCurrentGain = gain;
  }
}

int CAlgorithmPMDAdvanced::ScalePowerFromPreview(CMeasurementSOP& record) {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return kNoPolarimeter;
  record.CopyFrom(polarimeter->GetAcquisition(), 0);
  float largest = 0.0f;
  for (int row = 0; row < record.GetRowCount(); ++row) {
    const float s0 = record.GetStokes(row).S0;
    if (std::isfinite(s0) && s0 > largest) largest = s0;
  }
  // Without a positive peak there is nothing to scale by: the next sweep
  // keeps the power it had.
  const double reference = static_cast<double>(m_PreviewPeakPower);
  if (largest > 0.0f && largest < 0.6 * reference) m_PowerScale = 0.73 * reference / static_cast<double>(largest);
  return 0;
}

void CAlgorithmPMDAdvanced::RefreshStateEvery(int64_t intervalMs) {
  const auto now = static_cast<int64_t>(travo::Clock().GetTickCount64());
  if (now - m_LastUpdateTick > intervalMs) {
    m_LastUpdateTick = now;
    UpdateState();
    Broadcast(kEventState);
  }
}

void CAlgorithmPMDAdvanced::AdvanceProgress(int& counter, int step) {
  counter += step;
  if (counter > 100) counter = 0;
  travo::AppStatus().SetStatusProgress(counter);
}

float CAlgorithmPMDAdvanced::WriteSweepBlock(CVelkDriverPolarimeter& polarimeter, int syncMode, double start,
                                             double rate, int controllerMode, float samplingKHz) {
  polarimeter.CommonVariableSetInt(3, 3, 0, syncMode);
  polarimeter.CommonVariableSetFloat(3, 1, 0, static_cast<float>(start));
  polarimeter.CommonVariableSetFloat(3, 2, 0, static_cast<float>(rate));
  polarimeter.CommonVariableSetInt(3, 6, 0, controllerMode);
  polarimeter.CommonVariableSetFloat(3, 52, 0, RunSkew());
  float accepted = samplingKHz;
  polarimeter.SetSamplingRate(samplingKHz, &accepted);
  polarimeter.SetSamplingRate(accepted, &accepted);
  return accepted;
}

int CAlgorithmPMDAdvanced::SweepSamples() const {
  const double rateHz = static_cast<double>(m_SamplingRateKHz) * 1000.0;
  const double samples =
      m_RunSweepRate > 0 ? (m_SweepStop - m_SweepStart) / m_RunSweepRate * rateHz : m_SamplingPeriod * 0.001 * rateHz;
  return std::isfinite(samples) && samples > 0 && samples < 2147483647.0 ? static_cast<int>(samples) : 0;
}

void CAlgorithmPMDAdvanced::FetchLaserLimits(CDriverTLSGeneric& driver, double rate) {
  m_LaserMinWavelength = driver.GetSweepMinWavelength(static_cast<float>(rate));
  m_LaserMaxWavelength = driver.GetSweepMaxWavelength(static_cast<float>(rate));
}

int CAlgorithmPMDAdvanced::ReadWholeMeasurement(CVelkDriverPolarimeter& polarimeter) {
  const int previousTimeout = polarimeter.SetTimeout(kReadTimeoutMs);
  int done = 0;
  const int status = polarimeter.ReadMeasurement(&done, -1, 0x7FFFFFFF);
  if (previousTimeout >= 0) polarimeter.SetTimeout(previousTimeout);
  return status;
}

// ---- Step 0: the periodic operation.

void CAlgorithmPMDAdvanced::PeriodicUpdate() {
  CAlgorithmBase::PeriodicUpdate();
  if (EndRunWithoutInstrument()) return;
  const int old = m_nRunState;
  int result = 0;
  switch (old) {
    case kStateIdle:
      UpdateLivePower();
      break;
    case kStateMeasure:
      PollAcquisition();
      break;
    case kStatePrepareMeasurement:
      result = PrepareMeasurement();
      break;
    // A Stop while the start pumped the GUI queue has already ended the
    // phase: it stays ended.
    case kStateStartPreview:
      SwitchToExternalPath();
      result = StartSweep();
      if (result == 0 && m_nRunState == old) m_nRunState = kStatePreview;
      break;
    case kStateStartInternalPreview:
      SwitchToInternalPath();
      result = StartSweep();
      if (result == 0 && m_nRunState == old) m_nRunState = kStateInternalPreview;
      break;
    case kStatePreview:
    case kStateInternalPreview:
      RunPreviewMeasurement();
      break;
    case kStateReference:
    case kStateInternalReference:
      PollReferenceAcquisition();
      break;
    case kStatePrepareReference:
      result = PrepareReference();
      break;
    case kStateLaserSettle:
      result = ContinueAfterLaserSettle();
      break;
    default:
      break;
  }
  if (result != 0) {
    m_nRunPlan = kPlanNone;
    m_nRunState = kStateIdle;
  } else if (m_nRunState != old && old != kStateLaserSettle) {
    // Leaving the laser-settle phase is the start the phase before had
    // asked for, not a phase's end.
    result = OnStateEvent(old, 0);
  }
  // A run that ended at the start of a phase gives no result: its reason
  // stays where a script reads it.
  if (result != 0 && !IsBusy()) NoteRefusedStart(result);
}

// ---- Step A: sequencing.

int CAlgorithmPMDAdvanced::OnStateEvent(int oldState, int error) {
  auto start = [&](int state) {
    if (error != 0) return;
    m_bMayDeferSweepStart = true;
    error = MeasurementStartSub(state, m_nRunArgument);
    m_bMayDeferSweepStart = false;
  };
  auto endPlanOnError = [&] {
    if (error != 0) m_nRunPlan = kPlanNone;
  };
  switch (m_nRunPlan) {
    case kPlanPreview:
      m_nRunPlan = kPlanNone;
      break;
    case kPlanReference:
      switch (oldState) {
        case kStatePrepareReference:
          if (m_bInternalRefActive) SwitchToExternalPath();
          start(kStateReference);
          endPlanOnError();
          break;
        case kStateStartPreview:
        case kStateStartInternalPreview:
          break;
        case kStatePreview:
        case kStateInternalPreview:
          SwitchToExternalPath();
          start(kStateReference);
          endPlanOnError();
          break;
        default:
          if (oldState == kStateReference && m_bInternalRefActive) {
            SwitchToInternalPath();
            start(kStateInternalReference);
            endPlanOnError();
          } else {
            // The end of the reference sequence: the power chosen before it
            // comes back (the plan is cleared first, so the laser takes it).
            m_nRunPlan = kPlanNone;
            SetTLSPowerValue(m_SavedPowerMain);
          }
          break;
      }
      break;
    case kPlanMeasurement:
      switch (oldState) {
        case kStatePrepareMeasurement:
          if (!m_bInternalRefActive) {
            if (!IsReferenceInUse() && m_bAdjustmentPending) {
              if (error == 0) error = StartPreview();
            } else {
              start(kStateMeasure);
            }
          } else if (InternalReferenceNeedsUpdate()) {
            SwitchToInternalPath();
            start(kStateInternalReference);
          } else {
            SwitchToExternalPath();
            start(kStateMeasure);
          }
          endPlanOnError();
          break;
        case kStateStartPreview:
        case kStateStartInternalPreview:
          break;
        case kStatePreview:
          start(kStateMeasure);
          endPlanOnError();
          break;
        case kStateInternalPreview:
          start(kStateInternalReference);
          endPlanOnError();
          break;
        case kStateInternalReference:
          SwitchToExternalPath();
          start(kStateMeasure);
          endPlanOnError();
          break;
        default:
          if (m_nRunState != kStatePrepareMeasurement) m_nRunPlan = kPlanNone;
          break;
      }
      break;
    default:
      break;
  }
  return error;
}

// ---- Buttons.

int CAlgorithmPMDAdvanced::OnButtonMeasurementStart() {
  travo::AppLog().LogApplication("ButtonMeasurementStart", kButtonSource, __LINE__);
  if (IsBusy()) return kBusy;
  if (!IsActive()) return kNotActive;
  m_bRepeatMode = 0;
  m_bSerialMode = 0;
  SaveSettings();
  if (const int checked = CheckStart(); checked != 0) return checked;
  return MeasurementStart();
}

int CAlgorithmPMDAdvanced::OnButtonMeasurementRepeat() {
  travo::AppLog().LogApplication("ButtonMeasurementRepeat", kButtonSource, __LINE__);
  if (IsBusy()) return kBusy;
  if (!IsActive()) return kNotActive;
  m_bRepeatMode = 1;
  m_bSerialMode = 0;
  SaveSettings();
  if (const int checked = CheckStart(); checked != 0) return checked;
  return MeasurementStart();
}

int CAlgorithmPMDAdvanced::OnButtonMeasurementSerial() {
  travo::AppLog().LogApplication("ButtonMeasurementSerial", kButtonSource, __LINE__);
  if (IsBusy()) return kBusy;
  if (!IsActive()) return kNotActive;
  SaveSettings();
  // A refused start keeps the series measured so far.
  if (const int checked = CheckStart(); checked != 0) return checked;
  m_bSerialMode = 1;
  m_SerialMeasurements.clear();
  if (m_pSerialBar) m_pSerialBar->Bar().UpdateFromDevice(static_cast<int>(kEventState), 0, 0);
  if (!m_pSerialBar || !m_pSerialBar->IsShown()) ShowBar(1, 1);
  return MeasurementStart();
}

int CAlgorithmPMDAdvanced::OnButtonMeasurementReference() {
  travo::AppLog().LogApplication("ButtonMeasurementReference", kButtonSource, __LINE__);
  if (IsBusy()) return kBusy;
  if (!IsActive()) return kNotActive;
  m_bSerialMode = 0;
  SaveSettings();
  if (const int checked = CheckStart(); checked != 0) return checked;
  return StartReferenceMeasurement();
}

int CAlgorithmPMDAdvanced::OnButtonMeasurementPreview() {
  travo::AppLog().LogApplication("ButtonMeasurementPreview", kButtonSource, __LINE__);
  if (IsBusy()) return kBusy;
  if (!IsActive()) return kNotActive;
  OpenPlot(2, 0);
  m_bSerialMode = 0;
  SaveSettings();
  if (const int checked = CheckStart(); checked != 0) return checked;
  return StartPreview();
}

int CAlgorithmPMDAdvanced::CheckStart() {
  // An instrument that no longer answers refuses the start before the range
  // check tells of ranges it would mend.
  int result = RefuseInactiveInstrument();
  if (result == 0) result = ValidateForRun();
  if (result == 0) result = CheckBeforeStart();
  if (result != 0) NoteRefusedStart(result);
  return result;
}

int CAlgorithmPMDAdvanced::CheckBeforeStart() {
  if (!GetPolarimeterDriver()) {
    StatusFromCode(kNoPolarimeter);
    return kNoPolarimeter;
  }
  // A sweep holds the power to what the laser gives over its range; a fixed
  // wavelength refuses a power the laser cannot give.
  CDriverTLSGeneric* laserDriver = TLSDriver();
  if (!laserDriver || StartSweepRate() != 0.0) return 0;
  return RefuseFixedWavelengthPower(*laserDriver, m_PowerMain);
}

int CAlgorithmPMDAdvanced::InactiveInstrument(CDeviceGeneric*& instrument) {
  instrument = nullptr;
  if (CDevicePolarimeter* polarimeter = GetPolarimeter(); polarimeter && !polarimeter->IsActive()) {
    instrument = polarimeter;
    return kNoPolarimeter;
  }
  // The controller sets the states a run measures: one deactivated under the
  // run never sets another, and the run would wait for it without end.
  if (CDevicePolControllerGeneric* controller = GetPolController(); controller && !controller->IsActive()) {
    instrument = controller;
    return kNoPolController;
  }
  if (CDeviceTLS* laser = GetTLS(); laser && !laser->IsActive()) {
    instrument = laser;
    return kNoLaserSource;
  }
  return 0;
}

int CAlgorithmPMDAdvanced::RefuseInactiveInstrument() {
  CDeviceGeneric* instrument = nullptr;
  const int code = InactiveInstrument(instrument);
  return code != 0 ? TellInstrumentNotActive(*instrument, code, false) : 0;
}

bool CAlgorithmPMDAdvanced::EndRunWithoutInstrument() {
  if (!IsBusy()) return false;
  CDeviceGeneric* instrument = nullptr;
  const int code = InactiveInstrument(instrument);
  if (code == 0) return false;
  StopByUser();
  NoteRefusedStart(code);
  TellInstrumentNotActive(*instrument, code, true);
  return true;
}

// ---- Starting a sequence.

int CAlgorithmPMDAdvanced::StartPreview() {
  m_nRunState = kStateStartPreview;
  Broadcast(kEventState);
  PumpMessages();
  return 0;
}

int CAlgorithmPMDAdvanced::StartInternalPreview() {
  m_nRunState = kStateStartInternalPreview;
  Broadcast(kEventState);
  PumpMessages();
  return 0;
}

int CAlgorithmPMDAdvanced::StartReferenceMeasurement() {
  m_nRunPlan = kPlanReference;
  m_nRunState = kStatePrepareReference;
  m_nProgress = 0;
  Broadcast(kEventState);
  PumpMessages();
  return 0;
}

int CAlgorithmPMDAdvanced::StartLivePreview() {
  m_nRunPlan = kPlanPreview;
  return StartPreview();
}

int CAlgorithmPMDAdvanced::MeasurementStart() {
  travo::IAppLog& log = travo::AppLog();
  auto line = [&](const std::string& text) { log.LogApplication(text, kSource, __LINE__); };
  line("MeasurementStart");
  line(travo::StrFormat("State_WavelengthStartDesired         = %.3f", m_WavelengthStartDesired));
  line(travo::StrFormat("State_WavelengthStopDesired          = %.3f", m_WavelengthStopDesired));
  line(travo::StrFormat("State_WavelengthStart                = %.3f", m_SweepStart));
  line(travo::StrFormat("State_WavelengthStop                 = %.3f", m_SweepStop));
  line(travo::StrFormat("State_SweepRateMain                  = %.3f", m_SweepRate));
  line(travo::StrFormat("State_PowerMain                      = %.3f", m_PowerMain));
  line(travo::StrFormat("State_UseRefFlag                     = %d", m_bUseReference));
  line(travo::StrFormat("State_PowerDynamic                   = %.3f", m_PowerDynamic));
  line(travo::StrFormat("UseLambdaLogging                     = %d", m_bUseLambdaLog));
  line(travo::StrFormat("UseAutoGain                          = %d", m_bAutoGain));
  m_nRunPlan = kPlanMeasurement;
  m_nRunState = kStatePrepareMeasurement;
  m_nProgress = 0;
  Broadcast(kEventState);
  PumpMessages();
  return 0;
}

// ---- Step B: starting a sweep.

int CAlgorithmPMDAdvanced::StitchRule(int state) {
  if (state == kStateStartInternalPreview || state == kStatePreview || state == kStateReference ||
      state == kStatePrepareReference || state == kStateInternalReference)
    return 1;
  if (!std::isfinite(m_PowerDynamic)) return 1;
  if (m_PowerDynamic > 40.0) {
    CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
    return polarimeter ? polarimeter->GetMaxGain() : 13;
  }
  const double stitches = std::trunc((m_PowerDynamic - 30.0 + 12.0) / 3.0);
  return stitches > 1.0 ? static_cast<int>(stitches) : 1;
}

int CAlgorithmPMDAdvanced::MeasurementStartSub(int state, int argument) {
  // 1. One sweep at a time.
  if (!IsActive() || m_nRunState != kStateIdle) return kUnknown;
  // 2.
  if (const int checked = CheckSweepPreconditions(); checked != 0) return checked;
  if (m_nRunState == kStateLaserSettle) {
    m_LaserSettle.state = state;
    m_LaserSettle.argument = argument;
    return 0;
  }
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return kNoPolarimeter;
  CDeviceTLS* laser = GetTLS();
  CDriverTLSGeneric* laserDriver = TLSDriver();

  // 3. The sweep's limits.
  m_RunSweepRate = m_SweepRate;
  TakeDesiredSweepRange();

  // 4. Reference-path sweeps run over the laser's range for the rate.
  if (!m_bSeriesMode && IsReferencePathState(state) && laserDriver) {
    if (m_nRunPlan == kPlanReference && m_bInternalRefActive) m_RunSweepRate = GetLastLambdaLogValue();
    FetchLaserLimits(*laserDriver, m_RunSweepRate);
    if (m_nRunPlan != kPlanMeasurement && m_bInternalRefActive) {
      m_SweepStart = m_LaserMinWavelength;
      m_SweepStop = m_LaserMaxWavelength;
    }
  }

  // 5.
  m_SamplingRateKHz = m_SamplingRateDefault;
  m_RunPower = m_PowerMain * m_PowerScale;
  m_nOverrangeCount = 0;

  // 6. The laser power check may correct the run's power.
  const double requested = m_RunPower;
  if (const int checked = CheckTLSPowerRange(m_bUseLambdaLog); checked != 0) return checked;
  if (m_RunPower != requested && m_PowerScale != 0.0) {
    m_PowerMain = m_RunPower / m_PowerScale;
    travo::AppLog().LogApplication(travo::StrFormat("State_PowerMain changed to %g mW", m_PowerMain), kSource,
                                   __LINE__);
  }

  // 7. The polarization controller.
  if (CDevicePolControllerGeneric* controller = GetPolController()) {
    CDriverPolControllerGeneric* controllerDriver = controller->GetPolControllerDriver();
    CVelkDriverGeneric* link = controller->GetVelkDriver();
    controller->StopController();
    if (m_bUseDynSOP) {
      controller->SetSequenceRate(m_SamplingRateKHz, m_bRemotePolController ? 0 : 1);
      if (controllerDriver) {
        controllerDriver->SetSynchronization(4);
        controllerDriver->SetHoldOff(0);
      }
      controller->SetPrescaler(0);
      controller->StartController();
      if (m_bRemotePolController) {
        if (link) {
          link->CommonVariableSetInt(4, 18, 0, 5);
          link->CommonVariableSetFloat(4, 17, 0, m_SamplingRateKHz);
          int config = 0;
          float rate = 0.0f;
          link->CommonVariableGetInt(4, 5, 0, config);
          link->CommonVariableGetFloat(4, 17, 0, rate);
        }
        if (controllerDriver) {
          controllerDriver->SetSynchronization(2);
          controllerDriver->SetHoldOff(m_nExtHoldOff);
        }
        controller->StartController();
      }
    }
    if (link) {
      int config = 0;
      link->CommonVariableGetInt(4, 5, 0, config);
    }
  }

  // 8. The polarimeter's sweep settings, written twice in a row.
  polarimeter->StopAcquisition();
  for (int pass = 0; pass < 2; ++pass)
    m_SamplingRateKHz = WriteSweepBlock(*polarimeter, m_nSweepSyncMode, m_SweepStart, m_RunSweepRate,
                                        m_bRemotePolController ? 5 : 4, m_SamplingRateKHz);

  // 9. Samples of the sweep.
  m_nSamples = SweepSamples();

  // 10.
  polarimeter->SetMeasurementMode(argument);
  polarimeter->ResetAcquisition();
  polarimeter->CommonVariableSetInt(3, 12, 0, 1);
  polarimeter->CommonVariableSetInt(3, 16, 0, m_nSamples);
  polarimeter->CommonVariableSetInt(3, 14, 0, m_bAutoGain);
  polarimeter->CommonVariableSetInt(3, 45, 0, 6);
  polarimeter->CommonVariableSetInt(3, 43, 0, m_bUseLambdaLog);
  travo::AppLog().LogApplication(travo::StrFormat("MeasurementStartSub: State_Samples=%d", m_nSamples), kSource,
                                 __LINE__);

  // 11. The clock-input bit of the system word; a word that could not be
  // read is not written back.
  int systemWord = 0;
  if (polarimeter->CommonVariableGetInt(0, 5, 0, systemWord) == 0) {
    systemWord = m_bClockInput ? (systemWord | 0x200) : (systemWord & ~0x200);
    polarimeter->CommonVariableSetInt(0, 5, 0, systemWord);
  }

  // 12, 13. Gain stitching.
  m_nStitchCount = StitchRule(state);
  if (m_RunSweepRate <= 0) {
    SetGain(m_nCurrentGain);
    polarimeter->CommonVariableSetInt(3, 44, 0, 0);
  } else {
    polarimeter->CommonVariableSetInt(3, 14, 0, 0);
    polarimeter->CommonVariableSetInt(3, 44, 0, -m_nStitchCount);
    SetGainForPath(state);
  }

  // 14.
  polarimeter->ReadSettings();

  // 15. A synchronised sweep is armed now.
  const bool swept = laser && m_RunSweepRate > 0;
  if (m_nSweepSyncMode != 0 && swept) {
    ResetPolController();
    polarimeter->PrepareArming();
    if (CDevicePolControllerGeneric* controller = GetPolController())
      if (CVelkDriverGeneric* link = controller->GetVelkDriver()) link->PrepareArming();
    polarimeter->SetAcquisitionActive(-1);
    MakeOdd(m_nProgress);
  }

  // 16. The laser starts its sweep.
  int error = 0;
  if (swept && laserDriver) error = ReportCouldNotStart(travo::TriggerLaserSweep(*laser));
  if (error == 0) m_nRunState = state;

  // 17.
  PumpMessages();
  return error;
}

int CAlgorithmPMDAdvanced::ContinueAfterLaserSettle() {
  const travo::LaserSettleWait::State settle = m_LaserSettle.wait.Poll(TLSDriver());
  if (settle == travo::LaserSettleWait::State::kPending) return 0;
  m_nRunState = kStateIdle;
  int result = FinishTLSPower(LaserSettleOutcome(settle));
  if (result != 0) {
    ReportAdjustmentFailure(result);
    return result;
  }
  m_bLaserAdjusted = true;
  result = MeasurementStartSub(m_LaserSettle.state, m_LaserSettle.argument);
  m_bLaserAdjusted = false;
  return result;
}

// ---- Step C: one poll.

int CAlgorithmPMDAdvanced::PollAcquisition() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return 0;
  const int status = ReadWholeMeasurement(*polarimeter);

  CDeviceTLS* laser = GetTLS();
  CDriverTLSGeneric* laserDriver = TLSDriver();
  int sweeping = 0;
  if (laserDriver) {
    int sweepFlag = 0, logLoaded = 0;
    laserDriver->GetSweepState(1, sweeping, sweepFlag, logLoaded);
  }

  int raised = 0;
  switch (status) {
    case kStatusNotArmed:
      if (m_bUseLambdaLog || !sweeping) {
        int flags = kAcquisitionFlags;
        if (m_bRemotePolController) flags += kFlagRemoteController;
        if (IsReferencePathState(m_nRunState)) flags += kFlagReferencePath;
        if (m_bUseReference) flags += kFlagUseReference;
        if (m_bUseLambdaLog && laser && laser->IsLambdaLogLoaded()) flags += kFlagLambdaLog;
        polarimeter->CommonVariableSetInt(1, 8, 0, flags);
        polarimeter->CommonVariableSetFloat(1, 17, 0, static_cast<float>(m_Resolution));
        // Both writes of 1.1 go out as the instrument has always had them.
        if (m_Resolution == 0.0)
          polarimeter->CommonVariableSetFloat(1, 1, 0, static_cast<float>((m_SweepStop - m_SweepStart) / 500.0));
        polarimeter->CommonVariableSetFloat(1, 1, 0,
                                            static_cast<float>(m_Resolution <= 0.3 ? m_Resolution / 10.0 : 0.1));
        MakeOdd(m_nProgress);
        ResetPolController();
        raised = polarimeter->SetAcquisitionActive(-1);
        if (laser) laser->ClearModeHops();
        if (raised == 0) s_nSweepProgress = 0;
      } else {
        travo::AppStatus().SetStatusMessage("Waiting for TLS", 0, -1);
      }
      break;
    case 0:
      CompleteSweep();
      break;
    case kStatusInProgress:
    case kStatusAcquiring:
      if (laserDriver && !sweeping) laserDriver->TriggerSweep();
      StatusFromCode(status);
      AdvanceProgress(s_nSweepProgress, 1);
      break;
    case kStatusCalculating:
      AdvanceProgress(s_nSweepProgress, 10);
      StatusFromCode(status);
      break;
    case kStatusOverrange:
    case kStatusUnderrange:
      Broadcast(kEventState);
      StatusFromCode(status);
      ++m_nOverrangeCount;
      break;
    case kStatusReferenceStored:
      if (++m_nReferenceStoredCount > 0) {
        Broadcast(kEventState);
        StatusFromCode(status);
        m_nReferenceStoredCount = 0;
        MeasurementStop(0);
        AppendReferenceDataSet();
      }
      break;
    case kStatusWavelengthOutOfRange:
      StatusFromCode(status);
      ReportMessage("The desired wavelength range is outside the calibration range of the polarimeter.");
      MeasurementStop(0);
      break;
    case kStatusSpuriousSOP:
      break;
    default:
      StatusFromCode(status);
      break;
  }
  if (raised != 0) StatusFromCode(raised);
  return 0;
}

int CAlgorithmPMDAdvanced::PollReferenceAcquisition() { return PollAcquisition(); }

// ---- Step D: completion.

const CMeasurementGeneric* CAlgorithmPMDAdvanced::SampleBuffer() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return nullptr;
  if (polarimeter->GetMeasurementMode() == 5) return &polarimeter->GetPmdRecords();
  return &polarimeter->GetAcquisition();
}

void CAlgorithmPMDAdvanced::NormalisePower(CMeasurementGeneric& record) {
  if (IsReferencePathState(m_nRunState) || !IsReferenceInUse()) return;
  DataSet* reference = GetDataSet(-1);
  CPropertyList* properties = reference ? reference->Properties() : nullptr;
  if (!properties) return;
  m_bLacksReference = 1;
  const double referencePower = properties->GetDouble("TLSPower", 1.0);
  // A run without a usable power, or a reference without one, gives no
  // factor: the rows are left as measured.
  if (!std::isfinite(m_RunPower) || m_RunPower == 0.0) {
    travo::AppLog().LogWarning(
        travo::StrFormat("Power normalisation skipped: the run's laser power is %g mW", m_RunPower), kSource, __LINE__);
    return;
  }
  const double factor = referencePower / m_RunPower;
  if (!std::isfinite(factor)) {
    travo::AppLog().LogWarning(
        travo::StrFormat("Power normalisation skipped: the reference's laser power is %g mW", referencePower), kSource,
        __LINE__);
    return;
  }
  // Only rows that carry a power value in their fifth float are scaled.
  if (record.GetRowSize() == kPowerRowFloats * static_cast<int>(sizeof(float))) {
    auto* rows = reinterpret_cast<float*>(record.GetData());
    for (int row = 0; rows && row < record.GetRowCount(); ++row)
      rows[static_cast<size_t>(row) * kPowerRowFloats + kPowerColumn] *= static_cast<float>(factor);
  }
  m_bLacksReference = 0;
}

void CAlgorithmPMDAdvanced::CompleteSweep() {
  // 1.
  m_nOverrangeCount = 0;
  m_nOverrangeCount2 = 0;
  StatusFromCode(0);
  // 2.
  // In the instrument's PMD mode the driver holds two things: the Stokes
  // samples and the instrument's evaluated PMD records (wavelength, DGD,
  // DOP, PDL, power, ...). The samples stay the sweep record; the records
  // become the PMD result that the DGD, PDL and Power/Loss plots show. A
  // copy of the records into the Stokes record would put the wavelengths
  // in its power column.
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  const bool pmdMode = polarimeter && polarimeter->GetMeasurementMode() == 5;
  if (pmdMode) {
    m_MeasurementSOP.CopyFrom(polarimeter->GetAcquisition(), 0);
    TakePmdResult(polarimeter->GetPmdRecords());
  } else if (const CMeasurementGeneric* buffer = SampleBuffer()) {
    m_MeasurementSOP.CopyFrom(*buffer, 0);
  }
  m_MeasurementSOP.RemoveFirstRows(kLeadRows);
  // Both records are dated by the sweep just taken: exports and reports
  // show it as the time of the measurement.
  const std::string taken = FormatCurrentTime("%Y/%m/%d %H:%M:%S");
  const auto takenSeconds = static_cast<double>(std::time(nullptr));
  for (CMeasurementGeneric* record : {static_cast<CMeasurementGeneric*>(&m_MeasurementSOP),
                                      pmdMode ? static_cast<CMeasurementGeneric*>(&m_MeasurementPMD) : nullptr})
    if (record) {
      record->GetProperties().SetString("Date", taken);
      record->GetProperties().SetDouble("TimeCount", takenSeconds);
    }
  m_MeasurementSOP.GetProperties().SetDouble("SweepRate", m_RunSweepRate);
  m_MeasurementSOP.GetProperties().SetDouble("TLSPower", m_RunPower);
  // 3.
  NormalisePower(m_MeasurementSOP);
  if (pmdMode) NormalisePower(m_MeasurementPMD);
  // A reference sweep is the yardstick of later runs, not a result.
  if (!IsReferencePathState(m_nRunState)) KeepResultBy(m_HistoryWriter, *GetCurrentMeasurement(0));
  // 4.
  if (!m_bRepeatMode || IsReferencePathState(m_nRunState)) MeasurementStop(0);
  // 5.
  MakeEven(m_nProgress);
  // 6.
  TakeLogSample(GetCurrentMeasurement(0));
  // A remote client polls the updated word for the plots to fetch again;
  // every plot shows the one record, which plot 0 brings.
  if (!IsReferencePathState(m_nRunState)) m_nUpdated |= 1;
  Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  Broadcast(kEventState);
  if (pmdMode) LogPmdResult();
}

void CAlgorithmPMDAdvanced::TakePmdResult(const CMeasurementGeneric& records) {
  m_MeasurementPMD.BuildFrom(records);
  // The records of the lead-in lie before the wanted start: the result
  // begins at the start the user asked for.
  int lead = 0;
  while (lead < m_MeasurementPMD.GetRowCount() &&
         m_MeasurementPMD.GetRowFloat(lead, 0) < GetWavelengthStartDesired() - 1e-3)
    ++lead;
  if (lead > 0 && lead < m_MeasurementPMD.GetRowCount()) m_MeasurementPMD.RemoveFirstRows(lead);
  CPropertyList& properties = m_MeasurementPMD.GetProperties();
  properties.SetDouble("SweepRate", m_RunSweepRate);
  properties.SetDouble("TLSPower", m_RunPower);
  properties.SetDouble("WavelengthStart", GetWavelengthStartDesired());
  properties.SetDouble("WavelengthStop", GetWavelengthStopDesired());
  m_MeasurementPMD.EvaluateAllResults();
}

void CAlgorithmPMDAdvanced::LogPmdResult() {
  const int rows = m_MeasurementPMD.GetRowCount();
  std::string text = travo::StrFormat("Measurement done: %d wavelengths", rows);
  if (rows > 0)
    text += travo::StrFormat(" from %.2f to %.2f nm, average DGD %.3f ps", m_MeasurementPMD.GetRowFloat(0, 0),
                             m_MeasurementPMD.GetRowFloat(rows - 1, 0),
                             m_MeasurementPMD.GetProperties().GetDouble("PMD", 0.0));
  travo::AppLog().LogApplication(text, kSource, __LINE__);
  travo::AppStatus().SetStatusMessage(text, 0, -1);
}

void CAlgorithmPMDAdvanced::AppendReferenceDataSet() {
  CMeasurementSOP record;
  CPropertyList& properties = record.GetProperties();
  SetPolConSequence(properties);
  properties.SetString("Title", FormatCurrentTime("%Y/%m/%d %H:%M:%S"));
  properties.SetDouble("TLSPower", m_RunPower);
  properties.SetDouble("WavelengthStart", m_SweepStart);
  properties.SetDouble("WavelengthStop", m_SweepStop);
  properties.SetDouble("WavelengthStartDesired", GetWavelengthStartDesired());
  properties.SetDouble("WavelengthStopDesired", GetWavelengthStopDesired());
  properties.SetDouble("SweepRate", m_RunSweepRate);
  NewSOPDataSet(record);
  m_bUseReference = 1;
}

// Once a sweep in the instrument's PMD mode gave a result, the plots (all
// of them DGD, PDL and power curves) show it; before, the sweep record.
CMeasurementGeneric* CAlgorithmPMDAdvanced::GetCurrentMeasurement(int) {
  if (m_MeasurementPMD.GetRowCount() > 0) return &m_MeasurementPMD;
  return &m_MeasurementSOP;
}

// ---- Step E: stopping.

void CAlgorithmPMDAdvanced::OnRunStopped() { TellRunStopped(kSource, __LINE__); }

int CAlgorithmPMDAdvanced::MeasurementStop(int clearPlan) {
  travo::AppLog().LogApplication(travo::StrFormat("MeasurementStop %d", clearPlan), kSource, __LINE__);
  if (!IsActive()) return -1;
  m_bSweepRunning = 0;
  // A stop while the laser settles gives the power set-up up: the optical
  // path and the acquisition are put back as after a failed one.
  if (m_nRunState == kStateLaserSettle) {
    m_LaserSettle.wait.Clear();
    FinishTLSPower(kCancelled);
  }
  if (CDriverTLSGeneric* laser = TLSDriver()) laser->EndSweep();
  if (CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver()) {
    polarimeter->StopAcquisition();
    polarimeter->SetMeasurementMode(1);
    polarimeter->ResetAcquisition();
    polarimeter->SetSamples(256);
    polarimeter->SetTriggerSource(0);
    polarimeter->SetWavelengthAndSweepRate(1550.0f, 0.0f);
  }
  m_nRunState = kStateIdle;
  PumpMessages();
  if (clearPlan != 0) m_nRunPlan = kPlanNone;
  travo::AppStatus().SetStatusProgress(100.0);
  Broadcast(kEventState);
  return 0;
}

// ---- Step F: a preview sweep.

int CAlgorithmPMDAdvanced::StartSweep() {
  StatusFromCode(0);
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!IsActive() || !polarimeter) {
    m_nRunState = kStateIdle;
    return kUnknown;
  }
  CDeviceTLS* laser = GetTLS();
  CDriverTLSGeneric* laserDriver = TLSDriver();

  // 1.
  m_RunSweepRate = GetLastLambdaLogValue();
  TakeDesiredSweepRange();
  // 2.
  if ((m_nRunPlan == kPlanReference || m_nRunState == kStateStartInternalPreview) && laserDriver) {
    FetchLaserLimits(*laserDriver, m_RunSweepRate);
  }
  // 3. The phase stays set while the sweep starts, so the application
  // stays busy for the clicks the pump below lets through.
  m_RunPower = m_PowerMain;
  m_PowerScale = 1.0;
  m_nReferenceStoredCount = 0;
  m_nOverrangeCount = 0;
  m_bSweepRunning = 0;
  if (CDevicePolControllerGeneric* controller = GetPolController()) controller->StopController();
  polarimeter->StopAcquisition();
  // 4.
  if (m_bRemotePolController) {
    // Emulated instruments share the program's clock: there is no skew to
    // measure, and the emulated controller's counter never advances, so the
    // estimate would only wait out its ten-second limit.
    if (!polarimeter->IsEmulation()) EstimateClockSkew();
    polarimeter->CommonVariableSetFloat(3, 52, 0, RunSkew());
  }
  // 5.
  int result = CheckTLSPowerRange(0);
  if (result == 0) {
    m_PowerMain = m_RunPower;
    m_SamplingRateKHz = WriteSweepBlock(*polarimeter, m_nSweepSyncMode, m_SweepStart, m_RunSweepRate, 1, 5.0f);
    m_nSamples = SweepSamples();
    polarimeter->SetMeasurementMode(1);
    polarimeter->ResetAcquisition();
    m_nStitchCount = StitchRule(kStateIdle);
    polarimeter->CommonVariableSetInt(3, 12, 0, 1);
    polarimeter->CommonVariableSetInt(3, 16, 0, m_nSamples);
    polarimeter->CommonVariableSetInt(3, 14, 0, 0);
    polarimeter->CommonVariableSetInt(3, 44, 0, -m_nStitchCount);
    polarimeter->CommonVariableSetInt(3, 45, 0, 1);
    polarimeter->CommonVariableSetInt(3, 43, 0, 0);
    SetGainForPath(kStateIdle);
    // 6.
    if (m_nSweepSyncMode != 0 && laser && m_RunSweepRate > 0) {
      ResetPolController();
      polarimeter->SetAcquisitionActive(-1);
    }
    // 7.
    if (laser && laserDriver)
      result = ReportCouldNotStart(travo::TriggerLaserSweep(*laser), travo::StartFailureBox::kWithInstrumentText,
                                   "Laser Error: ");
  }
  // 8.
  PumpMessages();
  return result;
}

// ---- Step G: the preview phase.

int CAlgorithmPMDAdvanced::RunPreviewMeasurement() {
  CDeviceTLS* laser = GetTLS();
  CDriverTLSGeneric* laserDriver = TLSDriver();
  if (laserDriver) {
    int sweeping = 0, sweepFlag = 0, logLoaded = 0;
    laserDriver->GetSweepState(1, sweeping, sweepFlag, logLoaded);
    if (!sweeping) laserDriver->TriggerSweep();
  }
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  int raised = 0;
  if (polarimeter) {
    int status = ReadWholeMeasurement(*polarimeter);
    // Gain steps within one tick: at most one per gain the instrument has,
    // so an instrument that keeps asking cannot hold the GUI thread.
    bool stopped = false;
    for (int steps = 0; status == kStatusGainStep; ++steps) {
      if (steps > polarimeter->GetMaxGain()) break;
      if (AutoGainStep() != 0) {
        MeasurementStop(0);
        stopped = true;
        break;
      }
      status = ReadWholeMeasurement(*polarimeter);
    }
    if (!stopped) {
      switch (status) {
        case kStatusGainStep:
          break;  // asked again on the next tick
        case kStatusNotArmed:
          ResetPolController();
          raised = polarimeter->SetAcquisitionActive(-1);
          if (laser) laser->ClearModeHops();
          if (raised == 0) s_nPreviewProgress = 0;
          break;
        case kStatusInProgress:
          travo::AppStatus().SetStatusMessage("Preview Measurement Running", 0, -1);
          AdvanceProgress(s_nPreviewProgress, 1);
          break;
        case 0: {
          StatusFromCode(0);
          // The driver evaluates the preview's samples into its preview
          // table, on the sweep the preview ran.
          const double rateHz = static_cast<double>(m_SamplingRateKHz) * 1000.0;
          polarimeter->EvaluatePreview(m_SweepStart, m_RunSweepRate > 0 && rateHz > 0 ? m_RunSweepRate / rateHz : 0.0);
          float peak = 0.0f;
          int word = 0;
          polarimeter->CommonVariableGetFloat(3, 47, 0, peak);
          polarimeter->CommonVariableGetInt(3, 46, 0, word);
          m_PreviewPeakPower = peak;
          m_nPreviewResult = word;
          ApplyPreviewResult();
          MeasurementStop(0);
          Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
          Broadcast(kEventState);
          break;
        }
        default:
          MeasurementStop(0);
          raised = status;
          break;
      }
    }
  }
  if (raised != 0) StatusFromCode(raised);
  RefreshStateEvery(kPreviewRefreshMs);
  return 0;
}

void CAlgorithmPMDAdvanced::UpdateLivePower() {}

// ---- Step H: preparation phases and the controller's reset.

int CAlgorithmPMDAdvanced::PrepareMeasurement() {
  m_nRunState = kStateIdle;
  const int result = CheckInternalReference();
  if (result == 0) {
    CDevicePolControllerGeneric* controller = GetPolController();
    if (m_bRemotePolController && controller)
      if (CDriverPolControllerGeneric* driver = controller->GetPolControllerDriver()) {
        driver->SetSynchronization(m_nControllerRunMode);
        driver->SetHoldOff(0);
      }
    m_nPreviewResult = 0;
    m_PowerScale = 1.0;
    m_nOverrangeCount2 = m_nOverrangeCount;
  }
  return result;
}

int CAlgorithmPMDAdvanced::PrepareReference() {
  m_nRunState = kStateIdle;
  const int result = CheckPatchcordForReference();
  if (result == 0) {
    TakeDesiredSweepRange();
    if (CDriverTLSGeneric* laserDriver = TLSDriver()) {
      FetchLaserLimits(*laserDriver, m_bInternalRefActive ? GetLastLambdaLogValue() : m_SweepRate);
      if (m_bInternalRefActive) {
        m_SweepStart = m_LaserMinWavelength;
        m_SweepStop = m_LaserMaxWavelength;
      }
    }
  }
  return result;
}

int CAlgorithmPMDAdvanced::ResetPolController() {
  CDevicePolControllerGeneric* controller = GetPolController();
  if (!controller) return 0;
  if (!m_bRemotePolController) {
    if (CDriverPolControllerGeneric* driver = controller->GetPolControllerDriver()) {
      driver->SetScramblingMode(33);
      const int channels = driver->GetChannelCount();
      for (int channel = 0; channel < channels; ++channel) driver->SetChannelValue(channel, 0.0f);
    }
    travo::Clock().Sleep(20);
  }
  if (CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver()) {
    polarimeter->ResetAcquisition();
    polarimeter->CommonVariableSetInt(3, 58, 0, m_nRunOption);
  }
  return 0;
}

// ---- Optical path, laser table, hooks.

int CAlgorithmPMDAdvanced::SwitchToInternalPath() {
  m_bOpticalPathInternal = 1;
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (polarimeter && polarimeter->HasOpticalSwitch()) return polarimeter->SetOpticalSwitch(1, 0);
  return 0;
}

int CAlgorithmPMDAdvanced::SwitchToExternalPath() {
  m_bOpticalPathInternal = 0;
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (polarimeter && polarimeter->HasOpticalSwitch()) return polarimeter->SetOpticalSwitch(0, 0);
  return 0;
}

int CAlgorithmPMDAdvanced::InternalReferenceNeedsUpdate() { return 1; }

double CAlgorithmPMDAdvanced::GetLastLambdaLogValue() {
  CDriverTLSGeneric* laserDriver = TLSDriver();
  if (!laserDriver) return m_SweepRate;
  const CFloatArray& speeds = laserDriver->GetSweepSpeeds();
  const int count = static_cast<int>(speeds.GetSize());
  return count > 0 ? static_cast<double>(speeds.GetAt(count - 1)) : m_SweepRate;
}
