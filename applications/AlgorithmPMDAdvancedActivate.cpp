// Activation, device binding, clock skew and the control bars of the PMD
// application.
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "AlgorithmPMDAdvanced.h"
#include "Clock.h"
#include "DeviceChoice.h"
#include "DevicePolControllerGeneric.h"
#include "DevicePolarimeter.h"
#include "DeviceTLS.h"
#include "DeviceUi.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "PolControllerGeneric.h"
#include "PromptHost.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDevices.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

namespace {

constexpr const char* kSource = "AlgorithmPMDAdvancedActivate.cpp";

// Locks and activates the chosen laser: 67 when the lock is refused; a failed
// activation unlocks it again. Its windows are put away only once it passed
// the continuous-sweep check.
int LockAndActivate(CDeviceTLS& device) {
  if (!device.Lock()) return CDeviceGeneric::kLockRefused;
  if (CDriverTLSGeneric* driver = device.GetTLSDriver()) driver->SetReleaseFlag(1);
  const int result = device.Activate();
  if (result != 0) device.Unlock();
  return result;
}

// While the application holds a device, the device's own bars and plots are
// put away.
void HideOwnWindows(CDeviceGeneric& device) {
  device.ShowBar(-1, 0);
  device.ClosePlot(-1);
}

// Raises the calling thread to a high scheduling priority for the life of
// the object and puts the previous one back. Without the privilege the raise
// is refused; that is logged once per run.
class ScopedHighPriority {
 public:
  static constexpr int kHighNice = -10;

  ScopedHighPriority() {
    errno = 0;
    const int previous = getpriority(PRIO_PROCESS, 0);
    if (errno != 0 || previous <= kHighNice) return;
    m_previous = previous;
    if (setpriority(PRIO_PROCESS, 0, kHighNice) == 0) {
      m_raised = true;
      return;
    }
    static std::atomic<bool> s_logged{false};
    if (!s_logged.exchange(true))
      travo::AppLog().LogWarning("High process priority refused: the clock skew is measured at normal priority",
                                 kSource, __LINE__);
  }
  ~ScopedHighPriority() {
    if (m_raised) setpriority(PRIO_PROCESS, 0, m_previous);
  }
  ScopedHighPriority(const ScopedHighPriority&) = delete;
  ScopedHighPriority& operator=(const ScopedHighPriority&) = delete;

 private:
  int m_previous = 0;
  bool m_raised = false;
};

// The stepped kinds, told apart by the name in their class chain (their
// classes live in the same library, above this one).
bool IsSteppedKind(const CObject& application) {
  for (const CRuntimeClass* cls = application.GetRuntimeClass(); cls; cls = cls->m_pBaseClass)
    if (std::string_view(cls->m_lpszClassName) == "CAlgorithmPMDStepped") return true;
  return false;
}

}  // namespace

// ---- Model classes.

int CAlgorithmPMDAdvanced::PolarimeterTypeOf(const std::string& displayName) {
  // "KX-9" is tested second, so a name with both is a KX-9.
  int type = kPolarimeterOther;
  if (ContainsModelName(displayName, "KX-1")) type = kPolarimeterKX1;
  if (ContainsModelName(displayName, "KX-9")) type = kPolarimeterKX9;
  return type;
}

int CAlgorithmPMDAdvanced::PolControllerTypeOf(const std::string& name) {
  return ContainsModelName(name, "KX-3") ? kPolControllerKX3 : kPolControllerOther;
}

// ---- Activation.

int CAlgorithmPMDAdvanced::Activate() {
  travo::ScopedProgressWindow progress("Initializing application: ");
  progress.Stage("Initializing application: ", 0);
  RetryHeldPolarimeters();
  if (IsActive()) Deactivate();

  auto bind = [&]() -> int {
    // The polarimeter, always.
    progress.Stage("Initializing application: choosing polarimeter", 20);
    CDevicePolarimeter* polarimeter = nullptr;
    int result = travo::ChoosePolarimeter(polarimeter, m_DeviceIDPolarimeter);
    if (result == 0 && !polarimeter) result = kNoPolarimeter;
    if (result == 0 && !polarimeter->GetPolarimeterDriver()) result = kNoPolarimeter;
    if (result == 0) result = TakeDevice(polarimeter);
    if (result != 0) return result;
    m_pPolarimeter = polarimeter;
    m_pPolarimeterDriver = polarimeter->GetPolarimeterDriver();
    m_pPolarimeterDriver->ResetAcquisition();

    // The application drives the polarimeter's sweep settings itself.
    polarimeter->SetFollowTLS(0);
    const int channels = m_pPolarimeterDriver->GetChannelCount();
    m_nChannelMask = channels >= 0 && channels < 30 ? (1 << (channels + 1)) - 1 : 0x3FFF;

    progress.Stage(m_nPolControllerNeeded > 0 ? "Initializing application: choosing polcontroller" : nullptr, 40);
    if (m_nPolControllerNeeded > 0) {
      CDevicePolControllerGeneric* controller = nullptr;
      result = travo::ChoosePolController(controller, m_DeviceIDPolCon);
      if (result == 0 && !controller) result = kNoPolController;
      if (result == 0) result = TakeDevice(controller);
      if (result != 0) return result;
      m_pPolController = controller;
    }

    progress.Stage(m_bTLSNeeded ? "Initializing application: choosing laser source" : nullptr, 60);
    if (m_bTLSNeeded) {
      CDeviceTLS* laser = nullptr;
      result = travo::ChooseTLS(laser, m_DeviceIDTLS);
      if (result == 0 && !laser) result = kNoLaserSource;
      if (result == 0) result = LockAndActivate(*laser);
      if (result != 0) return result;
      CDriverTLSGeneric* laserDriver = laser->GetTLSDriver();
      // A continuous sweep needs the laser to log its wavelengths, by itself
      // or through its trigger.
      const bool canLog = laserDriver && laserDriver->CanLogWavelengths() != 0;
      if (m_bContinuousSweepRequired && !canLog) {
        travo::AppCounters().AppMessageBox(
            "Error: The laser source is not capable of continuous sweep operation.\r\r"
            " Please use the application \"Kestrelon Works Stepped PMD/PDL/Loss Test\".",
            travo::MB_OK | travo::MB_ICONERROR);
        laser->Deactivate();
        laser->Unlock();
        return kNoLaserSource;
      }
      m_pTLS = laser;
      HideOwnWindows(*laser);
    }

    // Model classes and how the controller is reached.
    progress.Stage("Initializing application: configuring devices", 70);
    // The choosers above are dialogs: the device list may have changed.
    CVelkDriverPolarimeter* polarimeterDriver = GetPolarimeterDriver();
    if (!polarimeterDriver) return kNoPolarimeter;
    const std::string polarimeterName = polarimeterDriver->GetDisplayName();
    m_nPolarimeterType = PolarimeterTypeOf(polarimeterName);
    m_nPolControllerType = kPolControllerNone;
    m_bSavedControllerConfig = 0;
    if (CDevicePolControllerGeneric* controller = GetPolController()) {
      const std::string controllerName = controller->GetName();
      m_nPolControllerType = PolControllerTypeOf(controllerName);
      // A KX-3 named exactly like the polarimeter is the polarimeter's own
      // controller, reached through the polarimeter.
      const bool own = m_nPolControllerType == kPolControllerKX3 && m_nPolarimeterType == kPolarimeterOther &&
                       polarimeterName == controllerName;
      m_bRemotePolController = own ? 0 : 1;
    }
    if (m_bRemotePolController == 0) {
      m_SamplingRate1 = m_SamplingRate2 = 20.0f;
    } else {
      m_SamplingRate1 = m_SamplingRate2 = 10.0f;
      // Kept so that deactivation gives the separate controller its own
      // configuration back; a word that could not be read is never written.
      CDevicePolControllerGeneric* controller = GetPolController();
      if (CDriverPolControllerGeneric* driver = controller ? controller->GetPolControllerDriver() : nullptr)
        m_bSavedControllerConfig = driver->GetConfig(&m_nSavedControllerConfig) == 0 ? 1 : 0;
    }

    // A stepped kind reads the laser's limits at rest and triggers by the
    // laser's step pulse when it has one.
    const bool stepped = IsSteppedKind(*this);
    if (CDriverTLSGeneric* laserDriver = TLSDriver()) {
      const float limitSpeed = stepped ? 0.0f : -1.0f;
      m_TLSMinWavelength = laserDriver->GetSweepMinWavelength(limitSpeed);
      m_TLSMaxWavelength = laserDriver->GetSweepMaxWavelength(limitSpeed);
      m_bRecordTriggerEvents = laserDriver->UseTriggerRecorder() ? 1 : 0;
      if (stepped) m_bUseExternalTrigger = laserDriver->HasSteppedTrigOut() ? 1 : 0;
    }
    if (GetTLS() && CanLambdaLog() == 0) m_bUseLambdaLog = 0;

    const bool checkTrigger = m_bTriggerCheckWanted && (!stepped || m_bUseExternalTrigger);
    progress.Stage(checkTrigger ? "Initializing application: checking trigger connection" : nullptr, 80);
    if (checkTrigger) {
      result = CheckTriggerConnection(GetTLS(), GetPolarimeterDriver(), false);
      if (result == kTriggerCableNotFound) {
        travo::ScopedMessageBoxCount open;
        travo::PromptHost().NeverAgainMessageBox(
            std::string(),
            "The trigger cable is not connected. Please connect the BNC trigger output of the laser source to the "
            "BNC trigger input port of the polarimeter (KX-1 or KX-3)",
            travo::MB_OK | travo::MB_HELP, kHelpId - 0x30000);
      }
      if (result != 0) return result;
    }

    CDriverTLSGeneric* laserDriver = TLSDriver();
    const bool programSweep = m_SweepRate > 0 && laserDriver;
    progress.Stage(programSweep ? "Initializing application: configuring laser source" : nullptr, 90);
    if (programSweep) {
      GetTLS()->ProgramSweep({m_SweepStart, m_SweepStop + 0.5, m_SweepRate, 10.0 * std::log10(m_PowerMain), 0}, 1);
      laserDriver->WaitForAccess();
    }
    return 0;
  };

  const int result = bind();
  if (result == 0) {
    progress.Stage("Initializing application: done", 100);
    // A new binding (another controller, another device under test) is
    // adjusted again before its first run.
    m_bAdjustmentPending = 1;
    CAlgorithmBase::Activate();
    LoadAllReferences();
  } else {
    ReleaseDevices();
  }
  progress.Close();
  travo::AppLog().LogGeneric(travo::StrFormat("CAlgorithmPMDAdvanced (%s): Activate = 0x%X (%s)", GetName().c_str(),
                                              static_cast<unsigned>(result),
                                              VelkErrorConvertString(result, 0).c_str()));
  return result;
}

void CAlgorithmPMDAdvanced::ReleaseDevices() {
  if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) {
    driver->ResetAcquisition();
    ReleasePolarimeter(m_pPolarimeter);
  }
  if (CDevicePolControllerGeneric* controller = GetPolController()) {
    controller->Deactivate();
    controller->Unlock();
  }
  if (CDeviceTLS* laser = GetTLS()) {
    laser->Deactivate();
    laser->Unlock();
    if (CDriverTLSGeneric* driver = laser->GetTLSDriver()) driver->SetReleaseFlag(1);
  }
  m_pPolarimeter = nullptr;
  m_pPolarimeterDriver = nullptr;
  m_pPolController = nullptr;
  m_pTLS = nullptr;
}

int CAlgorithmPMDAdvanced::Deactivate() {
  RetryHeldPolarimeters();
  if (!IsActive()) return 0;
  // A run that the deactivation ends is a stopped run, told as the Stop
  // button tells it.
  const bool running = IsBusy();
  ShowBar(-1, 0);
  ClosePlot(-1);
  // The stepped kinds leave the controller's configuration as they set it.
  const bool isStepped = IsSteppedKind(*this);
  CDevicePolControllerGeneric* controller = GetPolController();
  if (m_bRemotePolController && m_bSavedControllerConfig && !isStepped && controller)
    if (CDriverPolControllerGeneric* driver = controller->GetPolControllerDriver())
      driver->SetConfig(m_nSavedControllerConfig);
  if (running) {
    StopByUser();
    OnRunStopped();
  } else {
    MeasurementStop(1);
  }
  ReleaseDevices();
  CAlgorithmBase::Deactivate();
  SaveAllReferences();
  return 0;
}

// ---- Clock skew.

int CAlgorithmPMDAdvanced::EstimateClockSkew() {
  CDevicePolControllerGeneric* controllerDevice = GetPolController();
  CVelkDriverGeneric* controller = controllerDevice ? controllerDevice->GetVelkDriver() : nullptr;
  CVelkDriverPolarimeter* polarimeter = GetPolarimeterDriver();
  if (!controller || !polarimeter) return kUnknown;

  // The polarimeter marks every kPeriod of its clock cycles; the controller
  // counts four per cycle of its own clock between the marks.
  constexpr int32_t kPeriod = 20000000;
  polarimeter->CommonVariableSetInt(0, 21, 0, kPeriod);
  controller->CommonVariableSetInt(0, 21, 0, 0);
  controller->SetSystemFlagA(0);
  if (CDriverTLSGeneric* laser = TLSDriver()) laser->WaitForAccess();

  int result = kUnknown;
  {
    ScopedHighPriority priority;
    travo::IClock& clock = travo::Clock();
    const uint64_t start = clock.GetTickCount64();
    uint32_t reference = 0;
    int skews = 0;
    while (true) {
      int32_t raw = 0;
      if (controller->CommonVariableGet(0, 22, 0, raw) == 0) {
        const auto reading = static_cast<uint32_t>(raw);
        if (reference == 0) {
          reference = reading;
        } else if (reading != reference) {
          // Unsigned difference: a counter that wrapped between two readings
          // still gives the counts in between.
          const uint32_t delta = reading - reference;
          m_ClockSkew = 1.0 / ((static_cast<double>(delta) / 4.0) / kPeriod) - 1.0;
          reference = reading;
          if (++skews == 2) {
            result = 0;
            break;
          }
        }
      }
      if (clock.GetTickCount64() - start >= kSkewTimeoutMs) break;
      clock.Sleep(kSkewPollMs);
    }
  }
  polarimeter->CommonVariableSetInt(0, 21, 0, 0);
  travo::AppLog().LogGeneric(
      travo::StrFormat("CAlgorithmPMDAdvanced (%s): ClockSkew = %.7e", GetName().c_str(), m_ClockSkew));
  if (result != 0)
    travo::AppLog().LogWarning(
        travo::StrFormat("Clock skew: the controller's counter did not advance twice within %d ms", kSkewTimeoutMs),
        kSource, __LINE__);
  return result;
}

// ---- Bars.

namespace {
bool Embedded() { return travo::AppEnvironment().IsEmbeddedMode(); }
}  // namespace

int CAlgorithmPMDAdvanced::GetBarCount() { return Embedded() ? 0 : 2; }

std::string CAlgorithmPMDAdvanced::GetBarNames(int bar) { return !Embedded() && bar == 1 ? "SerialNo" : "Settings"; }

int CAlgorithmPMDAdvanced::CreateBars(void*) {
  travo::IAppDevices& app = travo::AppDevices();
  if (!app.HasMainFrame()) return -1;
  // Made in the embedded mode as well: the serial bar is shown there too,
  // only the bar list (GetBarCount, GetBar) leaves them out.
  if (!m_pMainBar) m_pMainBar = travo::CreateDeviceBar(kMainBarClass, this, GetName(), app.NextBarId());
  if (!m_pSerialBar)
    m_pSerialBar = travo::CreateDeviceBar(kSerialBarClass, this, "Serial Measurement", app.NextBarId());
  for (travo::IBarHolder* holder : {m_pMainBar.get(), m_pSerialBar.get()}) {
    if (!holder) continue;
    holder->Bar().SetCommandTarget(GetTargetName());
    holder->Show(false);
  }
  return m_pMainBar && m_pSerialBar ? 0 : -1;
}

travo::IDeviceBar* CAlgorithmPMDAdvanced::GetBar(int bar) {
  if (Embedded()) return nullptr;
  travo::IBarHolder* holder = bar == 0 ? m_pMainBar.get() : bar == 1 ? m_pSerialBar.get() : nullptr;
  return holder ? &holder->Bar() : nullptr;
}

void CAlgorithmPMDAdvanced::AddressBars() {
  for (travo::IBarHolder* holder : {m_pMainBar.get(), m_pSerialBar.get()})
    if (holder) holder->Bar().SetCommandTarget(GetTargetName());
}

int CAlgorithmPMDAdvanced::ShowBar(int bar, int show) {
  if (!travo::AppDevices().HasMainFrame()) return -1;
  const bool shown = show != 0;
  const bool mainBar = bar >= -2 && bar <= 0;
  if (Embedded()) {
    if (mainBar) {
      travo::AppDocuments().ShowApplicationXMLBar(1, shown);
      travo::AppDocuments().ShowApplicationXMLBar(2, shown);
    }
  } else if (m_pMainBar && (mainBar)) {
    m_pMainBar->Show(shown);
  }
  if (m_pSerialBar && (bar == 1 || bar == -1)) m_pSerialBar->Show(shown);
  if (shown && m_pMainBar && !Embedded()) m_pMainBar->Bar().RefreshFromDevice();
  if (bar == -2 && shown) {
    OpenPlot(0, 0);
    if (TakeFirstShowHelp() && m_pMainBar) travo::AppEnvironment().ShowContextHelp(kHelpId);
  }
  return 0;
}
