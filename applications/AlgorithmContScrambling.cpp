#include "AlgorithmContScrambling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DeviceChoice.h"
#include "DevicePolControllerGeneric.h"
#include "DeviceUi.h"
#include "Format.h"
#include "MeasurementTable.h"
#include "PolControllerDSP.h"
#include "PolControllerGeneric.h"
#include "PromptHost.h"
#include "SettingDeclarations.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CAlgorithmContScrambling, CAlgorithmBase)

namespace {

constexpr const char* kIsScrambling = "IsScrambling";
constexpr const char* kEnable = "Enable";
constexpr const char* kScanrate = "Scanrate";
constexpr const char* kMaxSpeed = "MaxSpeed";

constexpr double kPi = 3.14159265358979323846;

}  // namespace

CAlgorithmContScrambling::CAlgorithmContScrambling() {
  m_Name = kCatalogueName;
  m_DeviceName = "ContScrambling";
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  m_nHelpContextId = kHelpId;
  SetTargetName(std::string());
  RemoveAllPlots();
  AddProperty(kIsScrambling, &m_bScrambling, kPropInt | kPropRead);
  AddProperty(kEnable, nullptr, kPropComputed | kPropWrite);
  // "Scanrate" takes any number: it is cut to a whole one, and kept within
  // 1 to 1000 when scrambling starts, each change reported.
  // Computed as the application's own values are: 52 while inactive.
  AddSetting(
      travo::setting::kScanrate,
      [this](double& rate) {
        rate = m_dScanRate;
        return true;
      },
      [this](double rate) {
        m_dScanRate = std::trunc(rate);
        if (m_dScanRate != rate)
          ReportValueChanged(kScanrate, travo::StrFormat("%.0f", m_dScanRate), "the scan rate is a whole number.");
        if (m_bScrambling) StartScrambling();
        return static_cast<int>(kOk);
      },
      kRemoteGetSet | kWhileActive, [](double rate) { return travo::StrFormat("%.0f", rate); });
  AddProperty(kMaxSpeed, nullptr, kPropComputed | kPropRead);
  SetValueRule(kEnable, ValueRule::Switch());
  // The unit of the status text's speed: only the bar picks it, no "Get" or
  // "Set" names it; its rule keeps it one of the four units.
  AddSetting(travo::setting::kSpeedUnit, m_nSpeedUnit, kRemoteNone);
  ResetScrambleParameters();
}

CAlgorithmContScrambling::~CAlgorithmContScrambling() {
  Deactivate();
  m_pBar.reset();
}

CAlgorithmContScrambling* CAlgorithmContScrambling::Create() {
  auto* application = new CAlgorithmContScrambling;
  travo::AppDevices().AddDevice(application);
  return application;
}

void CAlgorithmContScrambling::ResetScrambleParameters() {
  m_dScanRate = 1.0;
  m_bTrajectoryOutdated = 1;
  m_nPoints = 16000;
  m_Frequencies = {7.0, 3.0, 13.0, 1.0, 5.0};
  m_Phases = {0.0, 0.3, 0.5, 0.7, 0.9};
  m_bScrambling = 0;
  m_fSamplingRate = 0.0f;
  m_dMaxSpeed = 0.0;
}

CDevicePolControllerGeneric* CAlgorithmContScrambling::Controller() {
  if (m_pController && !IsListed(m_pController)) m_pController = nullptr;
  return m_pController;
}

// ---- Bars.

void CAlgorithmContScrambling::OnMainBarShown() {
  if (TakeFirstShowHelp()) ShowHelp();
}

// ---- Properties.

int CAlgorithmContScrambling::GetProperty(const std::string& name, std::string& reply) {
  const int base = CAlgorithmBase::GetProperty(name, reply);
  if (base != kUnknown) return base;
  if (travo::EqualNoCase(name, kMaxSpeed)) {
    // Estimated here, so that a client without the bar reads the speed of
    // the rate running now.
    reply = m_bScrambling ? travo::StrFormat("%.8g", EstimateMaxSpeed()) : std::string("n/a");
    return kOk;
  }
  return kUnknown;
}

int CAlgorithmContScrambling::SetProperty(const std::string& name, const std::string& value,
                                          const std::vector<std::string>& args) {
  const int base = CAlgorithmBase::SetProperty(name, value, args);
  if (base != kUnknown) return base;
  if (travo::EqualNoCase(name, kEnable)) {
    int on = 0;
    if (!ParseNumber(value, on)) return kUnknown;
    // The start's own result shows as "IsScrambling" (and in the log).
    if (on == 0)
      StopScrambling();
    else
      StartScrambling();
    return kOk;
  }
  return kUnknown;
}

// ---- Activation.

int CAlgorithmContScrambling::Activate() {
  ResetScrambleParameters();
  travo::ScopedProgressWindow progress("Initializing application: ");
  progress.Stage("Initializing application: ", 0);
  if (IsActive()) Deactivate();

  progress.Stage("Initializing application: choosing polcontroller", 40);
  CDevicePolControllerGeneric* controller = nullptr;
  int result = travo::ChoosePolController(controller, m_DeviceIDPolCon);
  if (result == 0 && !controller) result = kNoController;
  if (result == 0) result = TakeDevice(controller);
  if (result == 0) {
    m_pController = controller;
    progress.Stage("Initializing application: done", 100);
    CAlgorithmBase::Activate();
    // The controller starts idle.
    StopScrambling();
  }
  progress.Close();
  travo::AppLog().LogGeneric(travo::StrFormat("CAlgorithmContScrambling (%s): Activate = 0x%X (%s)", GetName().c_str(),
                                              static_cast<unsigned>(result),
                                              VelkErrorConvertString(result, 0).c_str()));
  return result;
}

void CAlgorithmContScrambling::Release() {
  if (CDevicePolControllerGeneric* controller = Controller()) {
    controller->Deactivate();
    controller->Unlock();
  }
  m_pController = nullptr;
}

int CAlgorithmContScrambling::Deactivate() {
  if (!IsActive()) return 0;
  ShowBar(-1, 0);
  ClosePlot(-1);
  Release();
  m_bScrambling = 0;
  CAlgorithmBase::Deactivate();
  return 0;
}

// ---- Scrambling.

int CAlgorithmContScrambling::StartScrambling() {
  const int result = StartScramblingSteps();
  if (result == 0) {
    m_bScrambling = 1;
    EstimateMaxSpeed();
  } else {
    // A restart stops the controller before a later step fails: it is idle.
    m_bScrambling = 0;
    travo::AppLog().LogWarning(
        travo::StrFormat("CAlgorithmContScrambling (%s): StartScrambling = 0x%X (%s)", GetName().c_str(),
                         static_cast<unsigned>(result), VelkErrorConvertString(result, 0).c_str()),
        __FILE__, __LINE__);
  }
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
  return result;
}

int CAlgorithmContScrambling::StartScramblingSteps() {
  CDevicePolControllerGeneric* controller = Controller();
  CDriverPolControllerGeneric* driver = controller ? controller->GetPolControllerDriver() : nullptr;
  if (!driver) return kNoController;
  // The trajectory fills five channel columns; a smaller controller cannot
  // play it, and it is told nothing.
  if (driver->GetChannelCount() < kChannels) return kTooFewChannels;
  // A controller that lacks an optional setting (64) goes on without it.
  auto failed = [](int status) { return status != 0 && status != CDriverPolControllerGeneric::kNotSupported; };

  int status = controller->StopController();
  if (failed(status)) return status;

  if (m_dScanRate < kMinScanRate || m_dScanRate > kMaxScanRate) {
    m_dScanRate = std::clamp(m_dScanRate, kMinScanRate, kMaxScanRate);
    ReportValueChanged(kScanrate, travo::StrFormat("%.0f", m_dScanRate), "the scan rate lies between 1 and 1000.");
  }
  m_fSamplingRate = static_cast<float>((m_nPoints / 8000.0) * 0.025 * m_dScanRate);
  status = controller->SetSequenceRate(m_fSamplingRate, 0);
  travo::AppLog().LogInfo(travo::StrFormat("Sampling Rate=%.3f", m_fSamplingRate), __FILE__, __LINE__);
  if (failed(status)) return status;

  if (failed(status = driver->SetSyncParam(1, 0))) return status;
  if (auto* dsp = dynamic_cast<CDriverPolControllerDSP*>(driver)) {
    // Drift compensation (0x40) and automatic oversampling (0x10) off.
    if (failed(status = dsp->SetDriftCompensation(0))) return status;
    if (failed(status = dsp->SetOversamplingAuto(0))) return status;
  }
  if (failed(status = driver->SetHoldOff(0))) return status;
  if (failed(status = controller->SetPrescaler(0))) return status;
  if (failed(status = driver->SetSynchronization(0))) return status;

  if (m_bTrajectoryOutdated && (status = BuildTrajectory()) != 0) return status;
  // Play the loaded sequence.
  status = driver->SetScramblingMode(32);
  return failed(status) ? status : 0;
}

int CAlgorithmContScrambling::StopScrambling() {
  if (CDevicePolControllerGeneric* controller = Controller()) controller->StopController();
  m_bScrambling = 0;
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
  return 0;
}

void CAlgorithmContScrambling::ComputeTrajectory(int rows, int channels,
                                                 const std::array<double, kChannels>& frequencies,
                                                 const std::array<double, kChannels>& phases, float* cells) {
  const int used = channels < kChannels ? channels : kChannels;
  const float pi = static_cast<float>(kPi);
  for (int i = 0; i < rows; ++i) {
    const float position = static_cast<float>(i) / static_cast<float>(rows);
    float* row = cells + static_cast<size_t>(i) * static_cast<size_t>(channels);
    for (int j = 0; j < used; ++j)
      row[j] = 2.0f * (position * static_cast<float>(frequencies[j]) * pi) + static_cast<float>(phases[j]);
  }
}

int CAlgorithmContScrambling::BuildTrajectory() {
  m_bTrajectoryOutdated = 1;
  CDevicePolControllerGeneric* controller = Controller();
  CDriverPolControllerGeneric* driver = controller ? controller->GetPolControllerDriver() : nullptr;
  if (!driver) return kNoController;
  const int channels = driver->GetChannelCount();
  if (channels < kChannels) return kTooFewChannels;

  // Columns beyond the fifth stay 0.
  CMeasurementTable table;
  table.SetCellTypeFloat();
  if (table.SetSize(m_nPoints, channels) != 0 || table.GetRowCount() != m_nPoints) return kNoMemory;
  float* cells = table.GetFloatCell(0, 0);
  if (!cells) return kNoMemory;
  ComputeTrajectory(m_nPoints, channels, m_Frequencies, m_Phases, cells);

  const int status = driver->WriteChannelBlock(cells, channels, m_nPoints);
  if (status == 0) m_bTrajectoryOutdated = 0;
  return status;
}

double CAlgorithmContScrambling::EstimateMaxSpeed() {
  if (m_fSamplingRate <= 0.0f) {
    m_dMaxSpeed = 0.0;
    return m_dMaxSpeed;
  }
  const double period = m_nPoints / (m_fSamplingRate * 1000.0);
  const double* k = m_Frequencies.data();
  // The third channel turns twice as far per revolution as the others.
  m_dMaxSpeed = 1.5 * (2 * kPi * k[0] / period + 2 * kPi * k[1] / period + 4 * kPi * k[2] / period +
                       2 * kPi * k[3] / period + 2 * kPi * k[4] / period);
  return m_dMaxSpeed;
}

std::string CAlgorithmContScrambling::GetStatusText() {
  const int unit = m_nSpeedUnit >= kDegPerS && m_nSpeedUnit <= kRadPerMs ? m_nSpeedUnit : kDegPerS;
  double speed = EstimateMaxSpeed();
  switch (unit) {
    case kDegPerS:
      speed *= 180.0 / kPi;
      break;
    case kDegPerMs:
      speed *= 180.0 / kPi / 1000.0;
      break;
    case kRadPerMs:
      speed /= 1000.0;
      break;
    default:
      break;
  }
  if (m_bScrambling)
    return travo::StrFormat("State\t: %s\r\nEst. SOP-Speed (Max)\t: %.3f %s", "Scrambling", speed,
                            kSpeedUnitWords[unit]);
  return travo::StrFormat("State\t: %s\r\nEst. SOP-Speed (Max)\t: n/a", "off");
}
