#include "AlgorithmJarnSOPSweep.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Clock.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "NumericEngine.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "RecordExport.h"
#include "StokesVector.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDevices.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmJarnSOPSweep, CAlgorithmPMDAdvanced)
static const travo::CommandWordsRegistration<CAlgorithmJarnSOPSweep> travoCommandWords;

namespace {

constexpr const char* kSource = "AlgorithmJarnSOPSweep.cpp";
// How far before the sweep's stop a record may end (the laser's last log
// point lies within a step of it).
constexpr double kShortRecordMarginNm = 0.5;
constexpr const char* kNoRxRawData = "The Rx test received no raw data; the record shown is kept.";

// Polarimeter status codes the poll answers besides the family's.
constexpr int kStatusReceiveFailure = 0x614;
constexpr int kStatusNoLambdaLog = 0x52;

// The status block's states.
constexpr int kBlockWaitingForTrigger = 1;
constexpr int kBlockSampling = 2;

constexpr const char* kBinFilter = "Binary Files (*.bin)|*.bin|All Files (*.*)|*.*||";

// The settings keys a captured sweep carries, in the order they are set.
constexpr const char* kCaptureKeys[] = {
    "WavelengthStart", "WavelengthStop",   "WavelengthStartDesired", "WavelengthStopDesired",
    "SweepRateMain",   "PolarimeterType",  "MainSamplingRate",       "SNPolarimeter",
    "GainMask",        "LastGainMaxPower", "TravoVersion",           "UseRavineSweep",
    "FWPolarimeter",   "ClockSkew",        "RemotePolController",
};

// The application-wide Ravine sweep option.
int UseRavineSweep() { return travo::AppSettings().GetSettingInt("Options", "UseRavineSweep", 1) != 0 ? 1 : 0; }

// 1 shifted left by the gain; 0 for a gain no mask bit stands for.
int GainMaskOf(int gain) { return gain >= 0 && gain < 31 ? 1 << gain : 0; }

}  // namespace

CAlgorithmJarnSOPSweep::CAlgorithmJarnSOPSweep() {
  m_Name = kDisplayName;
  m_DeviceName = kKeyWord;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  SetTargetName(std::string());

  m_bAutoGain = 1;
  m_bUseDynSOP = 0;
  m_bCanReference = 0;
  m_nRunArgument = 1;
  // The transmitter's sweep is the module's own: nothing of it is set here
  // but the gain.
  m_bCanAdjustWavelengthStart = 0;
  m_bCanAdjustWavelengthStop = 0;
  m_bCanAdjustSweepRate = 0;
  m_bCanAdjustDynamicRange = 0;
  m_bCanAdjustReference = 0;
  m_bCanAdjustResolution = 0;
  m_bCanAdjustSamples = 0;
  m_bCanAdjustClearReference = 0;
  m_bCanAdjustUseDynSOP = 0;
  m_bCanAdjustTLSPower = 0;

  UseSOPTracePlots();
  // What an Rx test received has a tab of its own: the sweep stays in the
  // others (and on the sphere).
  AddPlot(kRxPlotName, 5, 1, 3, 0, nullptr);
  m_RxRecord.SetTitle(kRxPlotName);
}

CAlgorithmJarnSOPSweep::~CAlgorithmJarnSOPSweep() = default;

CDeviceGeneric* CAlgorithmJarnSOPSweep::Create() {
  auto* application = new CAlgorithmJarnSOPSweep;
  travo::AppDevices().AddDevice(application);
  return application;
}

int CAlgorithmJarnSOPSweep::RawRxToRecord(const uint8_t* bytes, size_t length, CMeasurementSOP& record) {
  const size_t samples = bytes ? length / kRawSampleBytes : 0;
  if (samples > static_cast<size_t>(INT_MAX) || record.SetRowCount(static_cast<int>(samples)) != 0)
    return CVelkDriverPolarimeter::kBufferTooSmall;
  CStokesVector* rows = record.GetStokesRows();
  for (size_t i = 0; i < samples; ++i) {
    const uint8_t* sample = bytes + i * kRawSampleBytes + kRawPowerOffset;
    const auto power = static_cast<int16_t>(static_cast<uint16_t>(sample[0] | (sample[1] << 8)));
    rows[i] = CStokesVector(static_cast<float>(power), 0.0f, 0.0f, 0.0f);
  }
  return 0;
}

// ---- Device overrides.

CMeasurementGeneric* CAlgorithmJarnSOPSweep::GetCurrentMeasurement(int plot) {
  // The application's own record (-1: what "Save" writes) follows the kind
  // of run, as "Save Raw" does: after an Rx test it is what the test got.
  if (plot == -1 && m_bRxTest && m_RxRecord.GetRowCount() > 0) return &m_RxRecord;
  // Every plot index answers the sweep record, the "Rx Data" tab's too:
  // scripts read the sweep by whichever plot they name.
  return &m_SOPData;
}

CMeasurementGeneric* CAlgorithmJarnSOPSweep::GetMeasurementForView(int plot,
                                                                   std::unique_ptr<CMeasurementGeneric>& copy) {
  // On screen the "Rx Data" tab shows what the last Rx test received.
  copy.reset();
  if (plot >= 0 && plot == RxPlotIndex()) return &m_RxRecord;
  return CAlgorithmPMDAdvanced::GetMeasurementForView(plot, copy);
}

int CAlgorithmJarnSOPSweep::RxPlotIndex() {
  for (int plot = 0; plot < GetPlotCount(); ++plot)
    if (GetPlotName(plot) == kRxPlotName) return plot;
  return -1;
}

const travo::CommandWordTable<CAlgorithmJarnSOPSweep>& CAlgorithmJarnSOPSweep::Commands() {
  using App = CAlgorithmJarnSOPSweep;
  using Args = travo::CommandArgs;
  static const travo::CommandWordTable<App> table = {
      {"RxTestStart", [](App& app, const Args&, std::string&) -> int { return app.StartRxTest(); }},
      // The calibration's own result is the answer: a script must not read 0
      // for a calibration that could not run.
      {"MakeCalFile", [](App& app, const Args&, std::string&) -> int { return app.MakeCalFile(); }},
  };
  return table;
}

std::string CAlgorithmJarnSOPSweep::GetDriverIcon() { return "Zazarav.ico"; }

std::string CAlgorithmJarnSOPSweep::GetDriverDescription() {
  return "Application for measuring an SOP-trace with the Zazarav N3909 Vantry Module (KX-9). Use an USB interface "
         "to connect the module to the PC. This application is mainly used for calibrating a Tolvane transmitter "
         "unit.";
}

int CAlgorithmJarnSOPSweep::Activate() {
  const int result = CAlgorithmPMDAdvanced::Activate();
  if (result == 0) {
    if (CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver()) {
      m_nMaxSamples = polarimeter->GetMaxSamples();
      polarimeter->ReadSettings();
    }
  }
  m_SamplingRateDefault = kSamplingRateKHz;
  m_bRemotePolController = 0;
  travo::AppLog().LogGeneric(travo::StrFormat("CAlgorithmJarnSOPSweep (%s): Activate = 0x%X (%s)", GetName().c_str(),
                                              static_cast<unsigned>(result),
                                              VelkErrorConvertString(result, 0).c_str()));
  return result;
}

int CAlgorithmJarnSOPSweep::UpdateState() {
  ReadCurrentGainFromPolarimeter();
  return 0;
}

// ---- Starting and stopping.

void CAlgorithmJarnSOPSweep::WriteAcquisitionWord(bool rxTest) {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return;
  int word = UseRavineSweep() ? kAcquisitionRavine : 0;
  if (rxTest) word |= kAcquisitionRxTest;
  polarimeter->CommonVariableSetInt(1, 8, 0, word);
}

int CAlgorithmJarnSOPSweep::StartAction(bool rxTest) {
  // A sweep under way keeps its kind and its record: the receiver test and
  // the acquisition word change only for a sweep that may start.
  if (IsBusy()) return kBusy;
  if (const int inactive = RefuseInactiveInstrument(); inactive != 0) return inactive;
  m_bRxTest = rxTest ? 1 : 0;
  if (!rxTest) m_nGainMask = GainMaskOf(m_nCurrentGain);
  WriteAcquisitionWord(rxTest);
  m_nRunPlan = kPlanMeasurement;
  // The laser's power set-up before a sweep settles over the run's ticks,
  // as the family's other runs do: waited for here, on the GUI thread, it
  // held the start's answer and the window for seconds (2 s in emulation).
  m_bMayDeferSweepStart = true;
  const int result = MeasurementStartSub(kStateMeasure, m_nRunArgument);
  m_bMayDeferSweepStart = false;
  if (result != 0) m_nRunPlan = kPlanNone;
  return result;
}

int CAlgorithmJarnSOPSweep::MeasurementStart() { return StartAction(false); }

int CAlgorithmJarnSOPSweep::StartRxTest() { return StartAction(true); }

int CAlgorithmJarnSOPSweep::MeasurementStartSub(int state, int argument) {
  travo::AppLog().TrimLogFile();
  if (!m_bAutoGain) m_nGainMask = GainMaskOf(m_nCurrentGain);
  // A record left complete by a stopped sweep is not the new sweep's; only
  // a sweep that may start drops it.
  if (IsActive() && m_nRunState == kStateIdle) m_bRecordComplete = 0;
  const int result = CAlgorithmPMDAdvanced::MeasurementStartSub(state, argument);
  m_nSamples = m_nMaxSamples;
  if (CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver()) polarimeter->SetSamples(m_nSamples);
  return result;
}

int CAlgorithmJarnSOPSweep::MeasurementStop(int clearPlan) {
  m_bRecordComplete = 0;
  return CAlgorithmPMDAdvanced::MeasurementStop(clearPlan);
}

int CAlgorithmJarnSOPSweep::ValidateWavelengthRange() {
  m_nSamples = m_nMaxSamples;
  m_bUseLambdaLog = 1;
  TakeDesiredSweepRange();
  return 0;
}

double CAlgorithmJarnSOPSweep::GetStartLeadIn() { return 0.0; }

// ---- The poll.

int CAlgorithmJarnSOPSweep::PollAcquisition() {
  int error = 0;
  if (m_nRunState != kStateIdle && !m_bRecordComplete) {
    error = PollUntilComplete();
  } else if (m_bRecordComplete) {
    if (m_bRxTest)
      TakeRawRecord();
    else
      TakeSweepRecord();
  }
  if (error != 0) {
    travo::AppLog().LogApplication(travo::StrFormat("Error Catched: 0x%X", static_cast<unsigned>(error)), kSource,
                                   __LINE__);
    StatusFromCode(error);
  }

  RefreshStateEvery(kUpdateIntervalMs);
  return error;
}

int CAlgorithmJarnSOPSweep::PollUntilComplete() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) return kNoPolarimeter;
  travo::IAppStatus& status = travo::AppStatus();

  const int previousTimeout = polarimeter->SetTimeout(kWaitTimeoutMs);
  const int code = polarimeter->WaitForMeasurement();
  if (previousTimeout >= 0) polarimeter->SetTimeout(previousTimeout);

  bool receiveFailure = false;
  switch (code) {
    case kStatusNotArmed: {
      status.SetStatusMessage("Starting Measurement");
      // The sweep's own sample count, not whatever an earlier acquisition
      // (a reference measurement) left the instrument set to.
      const int started = polarimeter->StartMeasurement(1, m_nMaxSamples > 0 ? m_nMaxSamples : -1, m_bAutoGain);
      if (started != 0) return started;
      s_nSweepProgress = 0;
      break;
    }
    case 0:
      status.SetStatusMessage("Measurement Acquired");
      StatusFromCode(0);
      m_bRecordComplete = 1;
      // A receiver test's record is the raw data the receiver got, which the
      // instrument hands out on request: fetched now, it replaces the last
      // test's.
      if (m_bRxTest) LoadRxRawData();
      break;
    case kStatusInProgress: {
      int samples = 0, state = 0, blockCode = 0;
      polarimeter->ReadStatusBlock(&samples, &state, &blockCode);
      if (blockCode == kStatusReceiveFailure) receiveFailure = true;
      const double total = polarimeter->GetSamples();
      const double rateKHz = polarimeter->GetSamplingRate();
      // A short acquisition is over before its progress would show.
      const bool longAcquisition = rateKHz > 0 && total > 0 && total / rateKHz / 1000.0 > 0.5;
      if (state == kBlockWaitingForTrigger) {
        status.SetStatusMessage("Waiting For Trigger");
      } else if (state == kBlockSampling && longAcquisition) {
        status.SetStatusMessage("Sampling");
        status.SetStatusProgress(samples / total * 100.0);
      } else if (blockCode == kStatusNoLambdaLog) {
        StatusFromCode(blockCode);
      } else {
        status.SetStatusMessage(std::string());
        status.SetStatusProgress(polarimeter->GetProgress() * 100.0);
      }
      break;
    }
    case kStatusOverrange:
    case kStatusUnderrange:
      Broadcast(kEventState);
      StatusFromCode(code);
      ++m_nOverrangeCount;
      break;
    case kStatusWavelengthOutOfRange:
      StatusFromCode(code);
      ReportMessage("The desired wavelength range is outside the calibration range of the polarimeter.");
      MeasurementStop(0);
      break;
    case kStatusReceiveFailure:
      receiveFailure = true;
      break;
    default:
      StatusFromCode(code);
      break;
  }
  if (receiveFailure) OnReceiveFailure(kStatusReceiveFailure);
  return 0;
}

void CAlgorithmJarnSOPSweep::OnReceiveFailure(int code) {
  // Driven remotely nobody can be asked: the failure stands as it is.
  if (!m_bRxTest && travo::AppEnvironment().InteractivePrompts() &&
      travo::AppCounters().AppMessageBox("Receive Data Failed. Do you want to see the raw data ?",
                                         travo::MB_YESNO | travo::MB_ICONQUESTION) == travo::IDYES)
    m_bRxTest = 1;
  if (m_bRxTest) {
    LoadRxRawData();
    return;
  }
  travo::AppStatus().SetStatusMessage(VelkErrorConvertString(code, 0), 1, code);
  MeasurementStop(1);
}

void CAlgorithmJarnSOPSweep::LoadRxRawData() {
  travo::IAppStatus& status = travo::AppStatus();
  status.SetStatusMessage("Loading Rx Raw Data");
  if (CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver()) {
    const int read = polarimeter->ReadRxRawData();
    if (read != 0)
      travo::AppLog().LogWarning(travo::StrFormat("Rx raw data not read: 0x%X", static_cast<unsigned>(read)), kSource,
                                 __LINE__);
  }
  status.SetStatusMessage("Rx Raw Data Loaded");
  m_bRecordComplete = 1;
}

void CAlgorithmJarnSOPSweep::TakeRawRecord() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter || polarimeter->GetRxRawData().empty()) {
    // Nothing received leaves the shown record as it was, and says so.
    MeasurementStop(0);
    m_bRecordComplete = 0;
    travo::AppStatus().SetStatusMessage(kNoRxRawData, 1);
    ReportMessage(kNoRxRawData);
    Broadcast(kEventState);
    MakeEven(m_nProgress);
    return;
  }
  // The received samples go to the Rx tab; the sweep record, which the
  // other tabs, the sphere and the calibration take, stays as it was.
  m_RxRecord.Reset(0);
  m_RxRecord.SetTitle(kRxPlotName);
  const std::vector<uint8_t>& raw = polarimeter->GetRxRawData();
  if (const int converted = RawRxToRecord(raw.data(), raw.size(), m_RxRecord); converted != 0)
    StatusFromCode(converted);
  else
    travo::AppStatus().SetStatusMessage(std::string());
  MeasurementStop(0);
  Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  Broadcast(kEventState);
  m_bRecordComplete = 0;
  MakeEven(m_nProgress);
  // The test's answer is shown where the user looks for it.
  if (const int plot = RxPlotIndex(); plot >= 0) OpenPlot(plot, 0);
}

void CAlgorithmJarnSOPSweep::TakeSweepRecord() {
  m_nOverrangeCount = 0;
  m_nOverrangeCount2 = 0;
  StatusFromCode(0);
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!polarimeter) {
    m_bRecordComplete = 0;
    return;
  }
  int gainMask = 0;
  if (polarimeter->CommonVariableGetInt(3, 46, 0, gainMask) == 0) m_nGainMask = gainMask;
  if (m_bUseLambdaLog) {
    polarimeter->ReadLambdaLog();
    if (!polarimeter->GetLambdaLog().HasData() && !TakeLaserLambdaLog(*polarimeter)) return;
    if (polarimeter->GetLambdaLog().HasData()) m_LambdaLog = polarimeter->GetLambdaLog();
  }
  polarimeter->StampMeasurementHeader();
  CaptureSweepData();
  ReadTransmitterValues();

  CheckSweepResult();
  ReportShortRecord();
  KeepResult(m_SOPData);
  // A repeated run stays in its polling state: the next poll that finds the
  // polarimeter waiting starts the next measurement.
  if (!m_bRepeatMode) MeasurementStop(0);
  Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  Broadcast(kEventState);
  m_bRecordComplete = 0;
  MakeEven(m_nProgress);
}

bool CAlgorithmJarnSOPSweep::TakeLaserLambdaLog(CVelkDriverPolarimeter& polarimeter) {
  CDriverTLSGeneric* laserDriver = TLSDriver();
  // Only a laser that swept in this run has a log of this sweep.
  if (!laserDriver || !(m_RunSweepRate > 0)) return true;
  int busy = 0, sweepFlag = 0, logLoaded = 0;
  laserDriver->GetSweepState(1, busy, sweepFlag, logLoaded);
  // Until the sweep has ended, a log the laser holds is an earlier sweep's
  // or a part of this one: cut to it, the record would end where it ends.
  if (busy != 0) return false;
  const CLambdaLog& log = laserDriver->GetDriverLambdaLog();
  if (!log.HasData()) return true;
  polarimeter.SendLambdaLog(log, 0);
  return true;
}

// ---- Capture and checks.

void CAlgorithmJarnSOPSweep::CaptureSweepData() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  // The polarimeter's record as it is, rows and axes: the wavelength log it
  // carries tells which rows were swept.
  if (polarimeter) m_SOPData.CopyFrom(polarimeter->GetResult(), 0);
  // The instrument acquires its largest sample count; the sweep is the
  // part its wavelength log covers, one logged wavelength per sample from
  // the first. The samples after it are no part of the sweep: kept, they
  // would also make the record drop the log (it no longer covers every
  // row) and give every row a wavelength made up from the start and step,
  // far beyond the sweep's end.
  const CLambdaLog& log = m_SOPData.GetLambdaLog();
  if (log.HasData() && log.GetCount() > 1 && log.GetCount() < m_SOPData.GetRowCount())
    m_SOPData.SetRowCount(log.GetCount());
  if (m_SOPData.GetRowCount() > 0) m_nSamples = m_SOPData.GetRowCount();

  // Set afresh, so that the keys follow each other in one order whatever the
  // polarimeter's record brought along.
  CPropertyList& p = m_SOPData.GetProperties();
  for (const char* key : kCaptureKeys) p.Remove(key);
  p.SetDouble("WavelengthStart", m_SweepStart);
  p.SetDouble("WavelengthStop", m_SweepStop);
  p.SetDouble("WavelengthStartDesired", GetWavelengthStartDesired());
  p.SetDouble("WavelengthStopDesired", GetWavelengthStopDesired());
  p.SetDouble("SweepRateMain", m_SweepRate);
  p.SetInt("PolarimeterType", m_nPolarimeterType);
  p.SetDouble("MainSamplingRate", m_SamplingRateKHz);
  p.SetString("SNPolarimeter", polarimeter ? polarimeter->GetSerialNumber() : std::string());
  p.SetInt("GainMask", m_nGainMask);
  p.SetDouble("LastGainMaxPower", m_PreviewPeakPower);
  p.SetString("TravoVersion", travo::AppEnvironment().GetVersionText());
  p.SetInt("UseRavineSweep", UseRavineSweep());
  p.SetString("FWPolarimeter", polarimeter ? polarimeter->GetFirmwareRevision() : std::string());
  p.SetDouble("ClockSkew", m_ClockSkew);
  p.SetInt("RemotePolController", m_bRemotePolController);
}

void CAlgorithmJarnSOPSweep::ReadTransmitterValues() {
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  CPropertyList& p = m_SOPData.GetProperties();
  // A value the instrument does not give is left out rather than shown as a
  // reading.
  p.Remove("TxSerialNo");
  p.Remove("TLSOutputPower");
  for (int i = 0; i < 8; ++i) p.Remove(travo::StrFormat("Temperature%d", i));
  p.Remove("TolvaneModehopDatagram");
  if (!polarimeter) return;

  std::string serial;
  if (polarimeter->CommonVariableGetString(1, 22, 0, serial) == 0) p.SetString("TxSerialNo", serial);
  float dBm = 0.0f;
  if (polarimeter->CommonVariableGetFloat(1, 23, 0, dBm) == 0) {
    p.SetDouble("TLSOutputPower", dBm);
    const double milliwatts = std::pow(10.0, static_cast<double>(dBm) / 10.0);
    if (std::isfinite(milliwatts)) m_PowerMain = milliwatts;
  }
  for (int i = 0; i < 8; ++i) {
    float temperature = 0.0f;
    if (polarimeter->CommonVariableGetFloat(1, 21, i, temperature) == 0)
      p.SetDouble(travo::StrFormat("Temperature%d", i), temperature);
  }
  int flags = 0;
  if (polarimeter->CommonVariableGetInt(1, 28, 0, flags) == 0)
    p.SetInt("TolvaneModehopDatagram", (flags & kModeHopBit) != 0 ? 1 : 0);
}

void CAlgorithmJarnSOPSweep::CheckSweepResult() {
  const CLambdaLog& log = m_SOPData.GetLambdaLog();
  if (log.HasData()) {
    m_SweepStart = log.GetWavelengths()[0] / 1e-9;
    m_SweepStop = log.GetWavelengths()[log.GetCount() - 1] / 1e-9;
    m_SweepRate = log.m_dSpeed;
    m_RunSweepRate = log.m_dSpeed;
  }
  if (m_SOPData.GetProperties().GetDouble("TolvaneModehopDatagram", 0.0) > 0.5)
    ReportMessage("Warning: The Tolvane reported a modehop !");

  if (log.HasModeHop(m_ModeHopTolerance)) {
    if (!travo::AppEnvironment().InteractivePrompts()) {
      travo::AppLog().LogWarning("Possible Mode-Hops Detected", kSource, __LINE__);
    } else if (travo::AppCounters().AppMessageBox("Warning: Possible Mode-Hops Detected ! View LambdaLog-Data ?",
                                                  travo::MB_YESNO | travo::MB_ICONWARNING) == travo::IDYES) {
      travo::NumericEngineSession engine;
      if (!engine) {
        travo::AppCounters().AppMessageBox("Could not open MATLAB.", travo::MB_OK | travo::MB_ICONERROR);
      } else {
        engine->SetOutputBuffer();
        engine->EvalString(
            travo::StrFormat("AddPath('%s');", travo::EngineQuoted(travo::AppEnvironment().GetMatlabFolder()).c_str()));
        engine->PutMatrix("LLog", log.GetWavelengths(), 1, log.GetCount());
        engine->EvalString("OnLLogData;");
      }
    }
  }
  travo::AppStatus().SetStatusMessage(std::string());
}

void CAlgorithmJarnSOPSweep::ReportShortRecord() {
  // The log tells where the record ends; a record that stops short of the
  // sweep's stop is only part of the sweep and is not passed off as all of it.
  const CLambdaLog& log = m_SOPData.GetLambdaLog();
  const double stop = GetWavelengthStopDesired();
  if (!log.HasData() || !(m_SweepStop < stop - kShortRecordMarginNm)) return;
  const std::string text = travo::StrFormat(
      "The record ends at %.2f nm, short of the sweep's stop at %.2f nm: it holds %d samples of part "
      "of the sweep only. Please run the sweep again.",
      m_SweepStop, stop, m_SOPData.GetRowCount());
  travo::AppLog().LogWarning(text, kSource, __LINE__);
  travo::AppStatus().SetStatusMessage(text, 1);
  ReportMessage(text);
}

// ---- Preview.

int CAlgorithmJarnSOPSweep::ApplyPreviewResult() { return ScalePowerFromPreview(m_SOPData); }

// ---- Files.

void CAlgorithmJarnSOPSweep::SaveRawData(const std::string* file) {
  travo::ScopedMessageBoxCount modal;
  const bool raw = m_bRxTest != 0;

  // Nothing to save is said in words before a file name is asked for; no
  // empty file is left behind that would later open as "Unexpected file
  // format.".
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  const char* nothing = nullptr;
  if (!raw && m_SOPData.GetRowCount() == 0)
    nothing = "There is no measurement to save yet: run a sweep first.";
  else if (raw && (!polarimeter || polarimeter->GetRxRawData().empty()))
    nothing = "There is no raw receive data to save: run an Rx test first.";
  if (nothing) {
    travo::AppLog().LogWarning(std::string("Measurement not saved: ") + nothing, kSource, __LINE__);
    ReportMessage(nothing);
    return;
  }

  std::string name = file ? *file : std::string();
  if (!file) {
    travo::FileDialogRequest request;
    request.open = false;
    request.defaultExtension = raw ? "bin" : "tvb";
    request.filter = raw ? kBinFilter : kTvbFileFilter;
    if (!travo::PromptHost().FileDialog(request) || request.paths.empty()) return;
    name = travo::WithDefaultExtension(request.paths.front(), request.defaultExtension);
  }
  if (name.empty()) return;

  int status = 0;
  if (!raw) {
    travo::AppDocuments().SetLastSavePath(name);
    status = m_SOPData.SaveBinaryFile(name);
    if (status == 0) MarkResultSaved(&m_SOPData);
  } else {
    status = WriteBytesToFile(polarimeter->GetRxRawData(), name) == 0 ? 0 : CVelkDriverPolarimeter::kCalFileOpen;
  }
  if (status != 0) {
    travo::AppLog().LogWarning("Measurement not saved: " + name, kSource, __LINE__);
    ReportDriverError(status);
    ReportMessage("The measurement could not be saved to " + name + ".");
  }
}

void CAlgorithmJarnSOPSweep::LoadRawData() {
  travo::FileDialogRequest request;
  request.open = true;
  request.filter = kTvbFileFilter;
  request.mustExist = true;
  {
    travo::ScopedMessageBoxCount modal;
    if (!travo::PromptHost().FileDialog(request) || request.paths.empty()) return;
  }
  const std::string path = request.paths.front();
  // Read aside first: a file that cannot be read leaves the record shown.
  CMeasurementSOP loaded;
  if (const int status = loaded.LoadFile(path); status != 0) {
    travo::AppLog().LogWarning("Measurement not loaded: " + path, kSource, __LINE__);
    ReportDriverError(status);
    return;
  }
  m_SOPData.CopyFrom(loaded, 0);
  MarkResultSaved(&m_SOPData);
  travo::AppDocuments().SetLastSavePath(path);
  m_bRxTest = 0;
  Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
}
