/*
 * Runs polarimeter acquisitions, optionally with a tunable laser and a polarization controller,
 * and turns the measured states into a user calibration of the polarimeter. Activate takes the
 * devices, StartAcquisition checks and configures them and sets the run state, and PeriodicUpdate
 * then drives the run by polling, one step per tick. A poll either advances the driver's
 * measurement or, once m_nAcquired is set, copies the record and compares its last state with
 * target markers on the sphere. Meeting all targets, or a stop request, produces a calibration
 * that waits until a posted GUI call can ask for a comment and save it. Device pointers are raw
 * and devices can be deleted meanwhile, so ForgetRemovedDevices has to run before they are used
 * afresh.
 */
#include "AlgorithmPoincareBase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "Calibration.h"
#include "DeviceChoice.h"
#include "DevicePolControllerGeneric.h"
#include "DevicePolarimeter.h"
#include "DeviceTLS.h"
#include "DeviceUi.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "LaserStart.h"
#include "OptimizeDOPRecords.h"
#include "Paths.h"
#include "PolControllerGeneric.h"
#include "PolynomialSolver.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "SettingDeclarations.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"
#include "services/GuiDispatcher.h"

IMPLEMENT_DYNCREATE(CAlgorithmPoincareBase, CAlgorithmBase)
static const travo::CommandWordsRegistration<CAlgorithmPoincareBase> travoCommandWords;

namespace {

// The status-bar pulse while acquisitions run: one for the whole program.
int s_ProgressPulse = 0;

// 1 mW gives 0 dBm and 10 mW gives 10 dBm. Zero yields minus infinity and a negative power NaN, as
// nothing is checked here.
double MilliwattToDbm(double mW) { return 10.0 * std::log10(mW); }

}  // namespace

// The mask is compared for equality, so a mask that joins kEventData with other bits is sent with
// the argument 0.
void CAlgorithmPoincareBase::Broadcast(CDeviceGeneric* source, uint32_t mask) {
  // New data name the application, so that its own views take them up.
  const std::intptr_t argument = mask == kEventData ? reinterpret_cast<std::intptr_t>(source) : 0;
  travo::AppDeviceEvents().BroadcastDeviceEvent(source, mask, argument);
}

// The setting lambdas capture this, so the settings must not outlive the object. The target grid
// is built here once; later starts only reopen its markers.
CAlgorithmPoincareBase::CAlgorithmPoincareBase() {
  m_Name = "PolCal";
  m_DeviceName = "PolCal";
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  m_nHelpContextId = kHelpId;
  SetTargetName(std::string());
  // Starts the watch now, so that the first ReadGainWatch measures from construction and not from
  // tick zero.
  m_GainWatchStart = travo::Clock().GetTickCount();

  AddProperty("Progress", &m_nProgress, kPropInt | kPropRead);
  // The stored settings a script or the bar reaches on their members.
  travo::setting::AddSettings(*this, StoredMembers());
  AddSetting(travo::setting::kAutoGain, m_nAutoGain);
  // The gain and the polarimeter's laser act on the polarimeter at once, also
  // while an acquisition goes (each acquisition's start sends the gain held
  // here anew): the driver's answer is the answer. An inactive application
  // has neither (52).
  AddSetting(
      travo::setting::kCurrentGain,
      [this](double& value) {
        value = m_nGain;
        return true;
      },
      [this](double value) {
        ForgetRemovedDevices();
        // The cast drops the fraction: 3.7 asks for gain 3.
        int gain = static_cast<int>(value);
        // Without a driver the status is kOk and the value is simply kept; CheckStartConditions
        // sends m_nGain at the next start.
        const int status = m_pPolarimeterDriver ? m_pPolarimeterDriver->SetGain(0, gain) : kOk;
        if (status != kOk) return status;
        // The polarimeter holds the gains it has (fewer steps than a script
        // may ask for on some models): the gain kept and read is the one it
        // holds, so that "Get" and the bars show what acquires.
        int held = gain;
        // held starts as the requested gain, so a failed read or a negative answer leaves the
        // request standing.
        if (m_pPolarimeterDriver && m_pPolarimeterDriver->GetGain(0, &held) == kOk && held >= 0) gain = held;
        m_nGain = gain;
        return status;
      },
      kRemoteGetSet | kWhileActive);
  AddSetting(
      "Laser", ValueRule::Switch(),
      [this](double& value) {
        ForgetRemovedDevices();
        value = m_pPolarimeter ? m_pPolarimeter->GetLaser() : 0;
        return true;
      },
      [this](double value) {
        ForgetRemovedDevices();
        // The polarimeter's answer: 64 for one without a switchable source.
        return m_pPolarimeter ? m_pPolarimeter->SetLaser(value != 0.0 ? 1 : 0) : kOk;
      },
      kRemoteGetSet | kWhileActive);

  RemoveAllPlots();
  AddPlot("Poincare", 1, 3, 2, 0, "");

  BuildTargetGrid(m_Targets, m_SphereOptions.Markers);
}

// Deactivate comes first because it still hides the bar through ShowBar. A virtual call made from
// here reaches this class's version, not a subclass's, since the subclass part is already gone.
CAlgorithmPoincareBase::~CAlgorithmPoincareBase() {
  Deactivate();
  m_pBar.reset();
}

CAlgorithmPoincareBase* CAlgorithmPoincareBase::Create() {
  auto* application = new CAlgorithmPoincareBase;
  travo::AppDevices().AddDevice(application);
  return application;
}

// ---- Bars.

int CAlgorithmPoincareBase::GetBarCount() { return travo::AppEnvironment().IsEmbeddedMode() ? 0 : 1; }
std::string CAlgorithmPoincareBase::GetBarNames(int) { return "Settings"; }

// Null both in embedded mode and while no bar exists, so callers must test the result.
travo::IDeviceBar* CAlgorithmPoincareBase::GetBar(int) {
  if (travo::AppEnvironment().IsEmbeddedMode() || !m_pBar) return nullptr;
  return &m_pBar->Bar();
}

// Bar -2 with show also opens the plot, in both modes; Deactivate passes -1, which hides without
// touching plots. Only the embedded branch checks the range of the bar number. Without a main
// frame the answer is -1.
int CAlgorithmPoincareBase::ShowBar(int bar, int show) {
  if (!travo::AppDevices().HasMainFrame()) return -1;
  if (travo::AppEnvironment().IsEmbeddedMode()) {
    if (bar >= -2 && bar <= 0) {
      travo::AppDocuments().ShowApplicationXMLBar(1, show != 0);
      travo::AppDocuments().ShowApplicationXMLBar(2, show != 0);
    }
    if (bar == -2 && show) OpenPlot(0, 0);
    return 0;
  }
  if (m_pBar) {
    m_pBar->Show(show != 0);
    // Values may have changed while the bar was hidden, so it rereads them from the application
    // when shown.
    if (show) m_pBar->Bar().RefreshFromDevice();
  }
  if (bar == -2 && show) OnMainBarShown();
  return 0;
}

void CAlgorithmPoincareBase::OnMainBarShown() {
  OpenPlot(0, 0);
  if (TakeFirstShowHelp()) ShowHelp();
}

CMeasurementGeneric* CAlgorithmPoincareBase::GetCurrentMeasurement(int) { return &m_Current; }
CMeasurementGeneric* CAlgorithmPoincareBase::GetSphereRecord(int which) { return which == 0 ? &m_Current : nullptr; }

// ---- Commands and properties.

void CAlgorithmPoincareBase::PrepareCommand() { ForgetRemovedDevices(); }

const travo::CommandWordTable<CAlgorithmPoincareBase>& CAlgorithmPoincareBase::Commands() {
  using App = CAlgorithmPoincareBase;
  using Args = travo::CommandArgs;
  // Built once, on the first call, and shared by all instances; that is why the lambdas capture
  // nothing and get the application as an argument.
  static const travo::CommandWordTable<App> table = {
      {"StartMeasurement",
       [](App& app, const Args&, std::string&) -> int {
         // A start that did not start says why: 17 while a run goes on (the
         // run keeps going), else the start's own code.
         app.PrepareStart();
         const int status = app.StartAcquisition();
         // Sent whatever the status is, so that views also refresh after a refused start.
         Broadcast(&app, kEventState);
         return status;
       }},
      {"StopMeasurement",
       [](App& app, const Args&, std::string&) -> int {
         // An active application already broadcasts its state inside StopAcquisition. An inactive
         // one gets -1 there with no event, and the broadcast below covers that case. The command
         // answers kOk either way.
         app.StopAcquisition();
         Broadcast(&app, kEventState);
         return kOk;
       }},
  };
  return table;
}

bool CAlgorithmPoincareBase::HasPropertiesDialog() {
  ForgetRemovedDevices();
  return m_pPolarimeter && m_pPolarimeter->HasPropertiesDialog();
}

int CAlgorithmPoincareBase::ShowPropertiesDialog() {
  // This call also drops a removed polarimeter and makes sure the pointer is not null, which the
  // next call relies on.
  if (!HasPropertiesDialog()) return -1;
  return m_pPolarimeter->ShowPropertiesDialog();
}

bool CAlgorithmPoincareBase::IsBusy() { return m_nRunState != 0; }

int CAlgorithmPoincareBase::StopRun() {
  // A subclass's busy test may cover only a part of its work (the PER
  // application's temperature steps): the acquisition's own state decides.
  if (m_nRunState != 0 || IsBusy()) StopAcquisition();
  return 0;
}

// ---- Settings.

std::span<const travo::setting::Member<CAlgorithmPoincareBase>> CAlgorithmPoincareBase::StoredMembers() {
  using namespace travo::setting;
  using A = CAlgorithmPoincareBase;
  // The same rows serve registration in the constructor, LoadSettings and SaveSettings, so a new
  // row takes part in all three. The table is static so that the returned span stays valid after
  // the call.
  static constexpr Member<A> kTable[] = {
      {kWavelength, "WavelengthStart", 1550.0, &A::m_dWavelength, Reach::kGetSet},
      {kWavelengthStop, 1560.0, &A::m_dStopWavelength},
      {kSweepRate, 20.0, &A::m_dSweepRate},
      {kSweepRange, 0.0, &A::m_dSweepRange, Reach::kGetSet},
      // What a measurement sweeps: no "Get"/"Set" names it.
      {kMeasurementType, 0.0, &A::m_nMeasurementType, Reach::kBar},
      // Kept as given (a start refuses one the laser cannot give); where it
      // is set the laser's limit is told at once.
      Member<A>{kTLSPower, "PowerMain", 1.0, &A::m_dTLSPower}.Writes<&A::TakeTLSPower>(),
  };
  return kTable;
}

// The power is stored even when the laser cannot give it, and the answer is kOk; the refusal comes
// from CheckTLSPowerRange at the start. The test uses the power times m_dPowerFactor, while the
// message shows it as entered: 1 mW with a factor of 2 is tested as 2 mW and shown as 0.00 dBm.
int CAlgorithmPoincareBase::TakeTLSPower(double milliwatts) {
  ForgetRemovedDevices();
  m_dTLSPower = milliwatts;
  // Where it is set (a bar's Apply, a script's "Set") the laser's limit is
  // told at once, not first by a refused start.
  if (const std::string refusal = PowerRangeRefusal(milliwatts * m_dPowerFactor); !refusal.empty()) {
    const std::string text = travo::StrFormat("TLS Power %.2f dBm is outside what the laser gives: %s",
                                              MilliwattToDbm(milliwatts), refusal.c_str());
    travo::AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
    travo::AppStatus().SetStatusMessage(text);
  }
  return kOk;
}

// A failure of the base class gives 1. An empty section name is no failure: nothing is read and
// the members keep their values.
int CAlgorithmPoincareBase::LoadSettings() {
  if (CAlgorithmBase::LoadSettings() != 0) return 1;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::setting::LoadAll(section, *this, StoredMembers());
  return 0;
}

// Mirrors LoadSettings, with the same answers: 1 when the base class fails, 0 when there is no
// section to write to.
int CAlgorithmPoincareBase::SaveSettings() {
  if (CAlgorithmBase::SaveSettings() != 0) return 1;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::setting::SaveAll(section, *this, StoredMembers());
  return 0;
}

// ---- Activation.

void CAlgorithmPoincareBase::HoldPolarimeterSettings() {
  // Following the laser is switched off for the length of the activation, and the former value is
  // kept for GivePolarimeterSettingsBack. A second call without giving back in between would save
  // the 0 set here and lose the original value.
  if (!m_pPolarimeter) return;
  m_nPolarimeterFollowedTLS = m_pPolarimeter->GetFollowTLS();
  m_pPolarimeter->SetFollowTLS(0);
}

// -1 means that nothing is held, so a second call changes nothing. It has to run while
// m_pPolarimeter is still set.
void CAlgorithmPoincareBase::GivePolarimeterSettingsBack() {
  if (m_pPolarimeter && m_nPolarimeterFollowedTLS >= 0) m_pPolarimeter->SetFollowTLS(m_nPolarimeterFollowedTLS);
  m_nPolarimeterFollowedTLS = -1;
}

// Undoes an Activate that failed part of the way, which is why null pointers are skipped. The
// polarimeter gets its setting back before it is deactivated, and each device is deactivated while
// still locked. The driver pointer came from the polarimeter and is dropped with it.
void CAlgorithmPoincareBase::ReleaseDevices() {
  GivePolarimeterSettingsBack();
  for (CDeviceGeneric* device :
       {static_cast<CDeviceGeneric*>(m_pPolarimeter), static_cast<CDeviceGeneric*>(m_pPolController),
        static_cast<CDeviceGeneric*>(m_pLaser)}) {
    if (!device) continue;
    device->Deactivate();
    device->Unlock();
  }
  m_pPolarimeter = nullptr;
  m_pPolarimeterDriver = nullptr;
  m_pPolController = nullptr;
  m_pLaser = nullptr;
}

int CAlgorithmPoincareBase::ChooseDevices(travo::IProgressWindow* progress, CDevicePolarimeter*& polarimeter) {
  if (progress) progress->SetText("Initializing application: choosing polarimeter");
  return travo::ChooseDeviceOf(polarimeter, m_nAnyPolarimeter ? std::string() : std::string("Polarimeter"),
                               m_DeviceIDPolarimeter);
}

// Having no laser or no laser driver answers 0, so callers treat it as success. The power is in
// dBm; the callers convert from mW with MilliwattToDbm.
int CAlgorithmPoincareBase::ProgramLaserSweep(double start, double stop, double speed, double powerDbm, int triggerFlag,
                                              int markDirty) {
  if (!m_pLaser || !m_pLaser->GetTLSDriver()) return 0;
  // The laser works through the sweep's set-up on its own queue; nothing
  // waits for it here. A run triggers the sweep once the laser is done
  // (SweepTriggerWaits).
  return m_pLaser->ProgramSweep({start, stop, speed, powerDbm, triggerFlag}, markDirty);
}

// The steps are chained through result: the first error skips the rest, and ReleaseDevices then
// gives back what was taken. The polarimeter is required, the controller only when
// m_nUseController is above 0, and a missing laser fails the activation only under kLaserRequired.
int CAlgorithmPoincareBase::Activate() {
  travo::ScopedProgressWindow progress("Initializing application: ");
  progress.Stage("Initializing application: ", 0);
  RetryHeldPolarimeters();
  // Activating again starts from nothing held; otherwise the pointers to the devices of the
  // earlier activation would be overwritten while those are still locked.
  if (IsActive()) Deactivate();

  // 1. Polarimeter.
  CDevicePolarimeter* polarimeter = nullptr;
  int result = ChooseDevices(progress.get(), polarimeter);
  // A choice that succeeds without naming a device counts as having no polarimeter.
  if (result == 0 && !polarimeter) result = kNoPolarimeter;
  if (result == 0) result = TakeDevice(polarimeter);
  if (result == 0) {
    // The member is set only after TakeDevice succeeded, so that ReleaseDevices never unlocks a
    // device this application does not hold. The controller and the laser follow the same rule
    // below.
    m_pPolarimeter = polarimeter;
    m_pPolarimeterDriver = polarimeter->GetPolarimeterDriver();
    if (m_pPolarimeterDriver) m_pPolarimeterDriver->ResetAcquisition();
    HoldPolarimeterSettings();
  }

  // 2. Controller.
  if (result == 0) {
    progress.Stage(nullptr, 40);
    if (m_nUseController > 0) {
      progress.Stage("Initializing application: choosing polcontroller", 40);
      CDevicePolControllerGeneric* controller = nullptr;
      result = travo::ChoosePolController(controller, m_DeviceIDPolCon);
      if (result == 0 && !controller) result = kNoPolController;
      if (result == 0) result = TakeDevice(controller);
      if (result == 0) m_pPolController = controller;
    }
  }

  // 3. Laser.
  if (result == 0) {
    progress.Stage(nullptr, 60);
    if (m_nLaserUse != kLaserNone) {
      progress.Stage("Initializing application: choosing laser source", 60);
      CDeviceTLS* laser = nullptr;
      // The laser has a status of its own, so that a failure here need not become the result of
      // the whole activation.
      int status = travo::ChooseTLS(laser, m_DeviceIDTLS);
      if (status == 0 && !laser) status = kNoLaser;
      // The question comes only once a laser has been found. Answering No sets kNoLaser, but since
      // the mode is then kLaserAsk and not kLaserRequired, the activation goes on without a laser.
      if (status == 0 && m_nLaserUse == kLaserAsk) {
        const int answer = travo::AppCounters().AppMessageBox(
            "Do you want to use one of the external tunable laser sources ?", travo::MB_YESNO | travo::MB_ICONQUESTION);
        if (answer != travo::IDYES) status = kNoLaser;
      }
      if (status == 0) status = TakeDevice(laser);
      if (status == 0) m_pLaser = laser;
      if (status != 0 && m_nLaserUse == kLaserRequired) result = status;
    }
  }

  if (result == 0) {
    // A laser device may exist without a driver, so the driver is tested separately here and
    // wherever it is used.
    CDriverTLSGeneric* laser = m_pLaser ? m_pLaser->GetTLSDriver() : nullptr;
    m_nLaserHasLambdaLog = laser ? laser->CanLogWavelengths() : 0;

    progress.Stage("Initializing application: configuring devices", 70);
    const DeviceKinds kinds =
        ClassifyDevices(m_pPolarimeterDriver ? m_pPolarimeterDriver->GetDisplayName() : std::string(),
                        m_pPolController != nullptr, m_pPolController ? m_pPolController->GetName() : std::string());
    m_nPolarimeterType = kinds.polarimeterType;
    m_nControllerType = kinds.controllerType;
    m_nRemoteController = kinds.remoteController;
    m_fSamplingRate = kinds.samplingRate;

    if (laser) {
      m_dLaserMinWavelength = laser->GetSweepMinWavelength(-1.0f);
      m_dLaserMaxWavelength = laser->GetSweepMaxWavelength(-1.0f);
      progress.Stage(nullptr, 80);
      // Cancelling the question about the trigger cable returns an error here, which releases all
      // the devices again.
      if (m_nCheckTriggerCable) {
        progress.Stage("Initializing application: checking trigger connection", 80);
        result = CheckTriggerCableForSweep(CheckTriggerConnection(m_pLaser, m_pPolarimeterDriver, false));
      }
      if (result == 0 && m_dSweepRate > 0) {
        progress.Stage("Initializing application: configuring laser source", 80);
        // The stop is extended by 0.5, as in SweptRange: 1560 is programmed as 1560.5. The answer
        // is not looked at, so it cannot fail the activation; CheckTLSPowerRange programs the
        // sweep again for each sweeping start.
        ProgramLaserSweep(m_dRunStartWavelength, m_dStopWavelength + 0.5, m_dSweepRate, MilliwattToDbm(m_dTLSPower), 0,
                          1);
      }
    }
  }

  if (result == 0) {
    progress.Stage("Initializing application: done", 100);
    // CheckStartConditions refuses to start with a controller until GetPolConSequence has given it
    // a sequence and cleared this flag.
    m_nControllerNeedsAdjusting = 1;
    CAlgorithmBase::Activate();
  } else {
    ReleaseDevices();
  }
  progress.Close();
  travo::AppLog().LogGeneric(travo::StrFormat("CAlgorithmPoincareBase (%s): Activate = 0x%X (%s)", GetName().c_str(),
                                              static_cast<unsigned>(result),
                                              VelkErrorConvertString(result, 0).c_str()));
  return result;
}

// Works on names alone, and the first match wins. A KX-3 controller with a polarimeter that is
// neither KX-1 nor KX-2 gives controller type 0, polarimeter type 5, remoteController 0 and a rate
// of 20. The same controller with a KX-1 gives types 0 and 3, remoteController 1 and a rate of 10.
// No controller is type 2 and so also counts as remote.
CAlgorithmPoincareBase::DeviceKinds CAlgorithmPoincareBase::ClassifyDevices(const std::string& polarimeterName,
                                                                            bool hasController,
                                                                            const std::string& controllerName) {
  DeviceKinds kinds;
  kinds.polarimeterType = ContainsModelName(polarimeterName, "KX-1")   ? 3
                          : ContainsModelName(polarimeterName, "KX-2") ? 4
                                                                       : 5;
  kinds.controllerType = !hasController ? 2 : ContainsModelName(controllerName, "KX-3") ? 0 : 1;
  kinds.remoteController = kinds.controllerType == 0 && kinds.polarimeterType == 5 ? 0 : 1;
  kinds.samplingRate = kinds.remoteController ? 10.0f : 20.0f;
  return kinds;
}

// A removed device may already be destroyed, so its pointer is only looked up in the list and then
// dropped, with no deactivation or unlocking. The driver goes with its polarimeter, and the held
// follow setting is cleared so that it is not applied to the next polarimeter.
void CAlgorithmPoincareBase::ForgetRemovedDevices() {
  ForgetOwnRemovedDevices();
  if (m_pPolarimeter && !IsListed(m_pPolarimeter)) {
    m_pPolarimeter = nullptr;
    m_pPolarimeterDriver = nullptr;
    m_nPolarimeterFollowedTLS = -1;
  }
  if (m_pPolController && !IsListed(m_pPolController)) m_pPolController = nullptr;
  if (m_pLaser && !IsListed(m_pLaser)) m_pLaser = nullptr;
}

int CAlgorithmPoincareBase::Deactivate() {
  if (!IsActive()) return 0;
  // At the program's end the devices may be destroyed before this
  // application: those are no longer touched.
  ForgetRemovedDevices();
  // -1 hides the bar without the plot handling that -2 brings.
  ShowBar(-1, 0);
  ClosePlot(-1);
  // Has to come before the pointers are cleared and before the base class deactivates:
  // StopAcquisition returns at once when the application is not active, and would then leave the
  // laser and the polarimeter running.
  StopAcquisition();
  // A calibration of this activation is not asked for in the next one.
  m_pWaitingCalibration.reset();
  // The setting is given back while the polarimeter is still held; ReleasePolarimeter below lets
  // go of it.
  GivePolarimeterSettingsBack();
  if (m_pPolarimeterDriver) {
    m_pPolarimeterDriver->ResetAcquisition();
    ReleasePolarimeter(m_pPolarimeter);
  }
  if (m_pPolController) m_pPolController->Deactivate();
  if (m_pLaser) m_pLaser->Deactivate();
  if (m_pPolController) m_pPolController->Unlock();
  if (m_pLaser) m_pLaser->Unlock();
  m_pPolarimeter = nullptr;
  m_pPolarimeterDriver = nullptr;
  m_pPolController = nullptr;
  m_pLaser = nullptr;
  m_nRunState = 0;
  CAlgorithmBase::Deactivate();
  return 0;
}

// ---- Starting and stopping.

int CAlgorithmPoincareBase::PrepareStart() { return 0; }

// Starts a fresh run: fixes its start wavelength, reopens the targets and hands over to
// CheckStartConditions with run state 1, the only state that PeriodicUpdate polls.
int CAlgorithmPoincareBase::StartAcquisition() {
  ForgetRemovedDevices();
  // A run going on keeps its targets and found SOPs; the start itself is
  // refused below.
  if (!IsActive() || m_nRunState != 0) return kRefused;
  // Without a wavelength log in the laser the run is made at a fixed wavelength. This changes the
  // stored member itself, not a copy for the run.
  if (!m_nLaserHasLambdaLog) m_dSweepRate = 0.0;
  // Copied so that a change of the wavelength setting during the run does not alter the wavelength
  // written into the records and the calibration.
  m_dRunStartWavelength = m_dWavelength;
  ResetTargets();
  if (m_pPolarimeterDriver) m_pPolarimeterDriver->SetUserCalActive(m_nFactoryCalibrationOnly == 0 ? 1 : 0);
  m_FittedSOP.Clear();
  return CheckStartConditions(1);
}

// mode is the run state to enter. It is assigned as the very last step, so a refusal or a failed
// step returns with the run state still 0 and no tick polls a half-configured run. The checks at
// the top repeat those of StartAcquisition because they must hold for a direct call too.
int CAlgorithmPoincareBase::CheckStartConditions(int mode) {
  if (!IsActive() || m_nRunState != 0) return kRefused;
  // A polarimeter deactivated under the application (its own "DeActivate")
  // has no link to acquire on: the start would answer 0 and count its
  // progress on without a record.
  if (LostPolarimeter())
    return m_pPolarimeter && m_pPolarimeterDriver ? TellInstrumentNotActive(*m_pPolarimeter, kNoPolarimeter, false)
                                                  : kNoPolarimeter;
  if (m_pPolController && m_nControllerNeedsAdjusting) {
    ReportRefused("Please adjust polarization controller first.");
    return kRefused;
  }
  m_dEffectivePower = m_dTLSPower * m_dPowerFactor;
  // Fixed for the whole run: UpdateState goes by this word while a run is on, so switching the
  // automatic gain during a run takes effect at the next start.
  m_nRunAutoGain = m_nAutoGain != 0 ? AutoGainWord() : 0;
  // Refuses a power out of range before the controller and the polarimeter are touched, and
  // otherwise sets up the laser already.
  int result = CheckTLSPowerRange(0);
  if (result != 0) return result;
  result = ConfigurePolController();
  if (result != 0) return result;

  // LostPolarimeter has ruled out a null driver above.
  CVelkDriverPolarimeter& driver = *m_pPolarimeterDriver;
  const int oversampling = m_nRemoteController ? m_nOversamplingRemote : m_nOversamplingLocal;
  // The block is sent twice because the sampling rate asked for may not be the one granted. If 20
  // is asked for and the driver reports 19.5, the second pass starts out from 19.5. The trigger
  // level goes out in the first pass only.
  for (int pass = 0; pass < 2; ++pass) {
    driver.StopAcquisition();
    driver.CommonVariableSetInt(3, 3, 0, m_nAcquisitionOptions);
    driver.CommonVariableSetFloat(3, 1, 0, static_cast<float>(m_dRunStartWavelength));
    driver.CommonVariableSetFloat(3, 2, 0, static_cast<float>(m_dSweepRate));
    driver.CommonVariableSetInt(3, 6, 0, oversampling);
    driver.SetOversampling(oversampling);
    if (pass == 0) driver.CommonVariableSetFloat(3, 50, 0, static_cast<float>(m_dTriggerLevel));
    // Preset with the request, so the rate stays as asked if the driver writes nothing back. The
    // reported rate is then requested once more and kept in m_fSamplingRate, where later starts
    // find it.
    float reported = m_fSamplingRate;
    driver.SetSamplingRate(m_fSamplingRate, &reported);
    float again = reported;
    driver.SetSamplingRate(reported, &again);
    m_fSamplingRate = reported;
  }
  driver.SetMeasurementMode(m_nAcquisitionMode);
  driver.CommonVariableSetInt(3, 12, 0, 1);
  driver.CommonVariableSetInt(3, 16, 0, m_nSamples);
  driver.CommonVariableSetInt(3, 14, 0, m_nRunAutoGain);
  driver.CommonVariableSetInt(3, 45, 0, 6);
  driver.CommonVariableSetInt(3, 43, 0, 0);
  driver.SetSamples(m_nSamples);
  driver.SetGain(0, m_nGain);
  // Written a second time after the sample count and the gain, so that the automatic gain word is
  // the last of these to reach the driver.
  driver.CommonVariableSetInt(3, 14, 0, m_nRunAutoGain);
  driver.GetAcquisition().Reset(0);
  driver.ReadSettings();
  // The first poll must wait for a measurement and not take the record of an earlier run.
  m_nAcquired = 0;
  travo::AppStatus().ProcessPaintMessages();

  // A wait left over from an earlier run would otherwise hold up this one, even at a fixed
  // wavelength.
  m_SweepTriggerWait.Clear();
  if (m_dSweepRate > 0) {
    if (CDriverTLSGeneric* laser = m_pLaser ? m_pLaser->GetTLSDriver() : nullptr) {
      // A laser still setting up the sweep is waited for on the run's ticks.
      m_SweepTriggerWait.Begin(0);
      // A laser that is ready at once is triggered here, and a failure ends the start before the
      // run state is set. In the other cases the wait stays open and SweepTriggerWaits deals with
      // it on the ticks.
      if (m_SweepTriggerWait.Poll(laser) == travo::LaserSettleWait::State::kSettled) {
        result = ReportCouldNotStart(travo::TriggerLaserSweep(*m_pLaser), travo::StartFailureBox::kTextOnly);
        if (result != 0) return result;
      }
    } else {
      // Told once the start has answered: the run goes on meanwhile.
      ReportMessage("No laser source is configured. Please start sweep manually.");
    }
  }
  m_nRunState = mode;
  return 0;
}

// A driver without a polarimeter device passes, since there is no device whose activity could be
// tested.
bool CAlgorithmPoincareBase::LostPolarimeter() {
  return !m_pPolarimeterDriver || (m_pPolarimeter && !m_pPolarimeter->IsActive());
}

// The part of the requested sweep that the laser can cover at this speed. With a laser range of
// 1500 to 1600, a run from 1550 to 1560 gives 1550 to 1560.5; a laser ending at 1560.2 would cut
// the stop to that. Ranges that do not overlap come out with start above stop.
void CAlgorithmPoincareBase::SweptRange(CDriverTLSGeneric& laser, double& start, double& stop) const {
  const float speed = static_cast<float>(m_dSweepRate);
  start = std::max(laser.GetSweepMinWavelength(speed), m_dRunStartWavelength);
  stop = std::min(laser.GetSweepMaxWavelength(speed), m_dStopWavelength + 0.5);
}

// Returns the text of the refusal, or an empty string when the power is accepted or there is no
// laser to ask. The driver gives its limits in watts and effectiveMw is in mW, hence the division
// by 0.001: a limit of 0.005 W is 5 mW and appears as 6.99 dBm. A limit that cannot be read is not
// applied.
std::string CAlgorithmPoincareBase::PowerRangeRefusal(double effectiveMw) {
  CDriverTLSGeneric* laser = m_pLaser ? m_pLaser->GetTLSDriver() : nullptr;
  if (!laser) return {};
  auto text = [](const char* format, double mW) { return travo::StrFormat(format, MilliwattToDbm(mW)); };
  double minW = 0.0, maxW = 0.0;
  if (m_dSweepRate > 0) {
    double start = 0.0, stop = 0.0;
    SweptRange(*laser, start, stop);
    double sweepMaxW = 0.0;
    // A laser that cannot tell its sweep power limit is not held to one.
    if (laser->GetSweepMaxPower(sweepMaxW, start, stop) == 0 && effectiveMw > sweepMaxW / 0.001)
      return text(
          "Please reduce TLS power. The maximum power in this sweep range is %.2lf dBm. Note that the application "
          "may increase power by up to 3dB if needed.",
          sweepMaxW / 0.001);
    // While sweeping, the upper limit comes from the swept range but the lower one from the
    // laser's general limits.
    if (laser->GetPowerMinMax(minW, maxW) == 0 && effectiveMw < minW / 0.001)
      return text(
          "Please increase TLS power. The minimum power in this sweep range is %.2lf dBm. Note that the application "
          "may increase power by up to 3dB if needed.",
          minW / 0.001);
    return {};
  }
  if (laser->GetPowerMinMax(minW, maxW) == 0) {
    if (effectiveMw > maxW / 0.001)
      return text("Please reduce TLS power. The maximum power is %.2lf dBm.", maxW / 0.001);
    if (effectiveMw < minW / 0.001)
      return text("Please increase TLS power. The minimum power is %.2lf dBm.", minW / 0.001);
  }
  return {};
}

// Does more than check: once the power is accepted, it programs the sweep or, with a sweep rate of
// 0, sets a fixed power and wavelength.
int CAlgorithmPoincareBase::CheckTLSPowerRange(int triggerFlag) {
  CDriverTLSGeneric* laser = m_pLaser ? m_pLaser->GetTLSDriver() : nullptr;
  if (!laser) return 0;
  // The speed goes to the laser before the check, so it is changed even when the start is then
  // refused.
  if (m_dSweepRate > 0) laser->SetSweepSpeed(m_dSweepRate);
  if (const std::string refusal = PowerRangeRefusal(m_dEffectivePower); !refusal.empty()) {
    ReportRefused(refusal);
    return kRefused;
  }
  if (m_dSweepRate > 0) {
    double start = 0.0, stop = 0.0;
    SweptRange(*laser, start, stop);
    return ProgramLaserSweep(start, stop, m_dSweepRate, MilliwattToDbm(m_dEffectivePower), triggerFlag, 0);
  }
  double minNm = 0.0, maxNm = 0.0;
  laser->GetWavelengthMinMax(minNm, maxNm);
  // The driver takes watts: 2 mW is sent as 0.002.
  laser->SetPower(m_dEffectivePower * 0.001, 0, 1);
  m_pLaser->SetUseLambdaLog(0);
  laser->SetWavelength(m_dRunStartWavelength);
  return 0;
}

// Stops the controller in every case; with m_nScrambling off it stays stopped. Having no
// controller counts as success.
int CAlgorithmPoincareBase::ConfigurePolController() {
  if (!m_pPolController) return 0;
  m_pPolController->StopController();
  if (m_nScrambling) {
    CDriverPolControllerGeneric* driver = m_pPolController->GetPolControllerDriver();
    m_pPolController->SetSequenceRate(m_fSamplingRate, m_nRemoteController == 0 ? 1 : 0);
    if (driver) {
      driver->SetSynchronization(0);
      driver->SetHoldOff(0);
    }
    m_pPolController->SetPrescaler(0);
    m_pPolController->StartController();
    // A remote controller is started twice: first free-running without hold-off, then again with
    // synchronization 2 and the configured hold-off. A local one keeps the first start.
    if (m_nRemoteController) {
      if (driver) {
        driver->SetSynchronization(2);
        driver->SetHoldOff(m_nHoldOff);
      }
      m_pPolController->StartController();
    }
  }
  return 0;
}

// Also meant to be called when no run is on, as Deactivate does: the devices are then brought to
// rest all the same. Only an inactive application is turned away, with -1.
int CAlgorithmPoincareBase::StopAcquisition() {
  ForgetRemovedDevices();
  if (!IsActive()) return -1;
  if (CDriverTLSGeneric* laser = m_pLaser ? m_pLaser->GetTLSDriver() : nullptr) laser->EndSweep();
  if (m_pPolarimeterDriver) {
    m_pPolarimeterDriver->StopAcquisition();
    // Leaves the polarimeter in a fixed idle set-up, independent of the run that ended. The next
    // start writes its own mode and sample count.
    m_pPolarimeterDriver->SetMeasurementMode(1);
    m_pPolarimeterDriver->SetSamples(256);
    m_pPolarimeterDriver->SetTriggerSource(0);
    m_pPolarimeterDriver->SetWavelengthAndSweepRate(1550.0f, 0.0f);
  }
  // Cleared before the messages are processed below, so that a handler running there already finds
  // the run over.
  m_nRunState = 0;
  m_SweepTriggerWait.Clear();
  // A live run takes a set every cycle: the run's end keeps the last one,
  // not each of them.
  if (m_bRunTookData) KeepResult(m_Current);
  m_bRunTookData = false;
  // The cycle's texts give way to the news that the run is over. The
  // acquisition goes on until it is stopped: its end is always a stop.
  if (m_bCycleStatusShown) travo::AppStatus().SetStatusMessage(GetName() + " stopped");
  m_bCycleStatusShown = false;
  travo::AppStatus().ProcessMessages();
  travo::AppStatus().SetStatusProgress(100.0);
  Broadcast(this, kEventState);
  return 0;
}

// The flag marks the status text as one of the cycle's own, which StopAcquisition may replace with
// "stopped".
void CAlgorithmPoincareBase::ShowCycleStatus(const std::string& text) {
  travo::AppStatus().SetStatusMessage(text);
  m_bCycleStatusShown = true;
}

// A code other than 0 clears the flag, so an error text stays readable after the run has been
// stopped.
void CAlgorithmPoincareBase::ShowCycleCode(int code) {
  StatusFromCode(code);
  m_bCycleStatusShown = code == 0;
}

// Only leaves a request and does not end the acquisition. While targets are still open,
// EvaluateAcquisition sees it with the next record and computes the calibration from the SOPs
// found so far.
int CAlgorithmPoincareBase::RequestStop() {
  m_nStopRequested = 1;
  return 0;
}

// Only a missing cable leads to the question; other codes pass through unchanged. OK turns the
// code into 0 and the activation goes on, Cancel returns it as an error.
int CAlgorithmPoincareBase::CheckTriggerCableForSweep(int status) {
  if (status != kNoTriggerCable) return status;
  const int answer = travo::AppCounters().AppMessageBox(
      "A trigger cable is not connected.\r\nOnly fixed wavelength measurements can be performed.",
      travo::MB_OKCANCEL | travo::MB_ICONWARNING);
  return answer == travo::IDCANCEL ? status : 0;
}

// ---- Controller sequence.

int CAlgorithmPoincareBase::GetPolConSequence(CPropertyList& list) {
  // Takes the sequence out of the list and puts it into the controller. The answer is 1 only when
  // the controller accepted it, which also lifts the bar on starting; each missing or unusable
  // piece gives 0 and leaves the flag as it was.
  if (!m_pPolController) return 0;
  CDriverPolControllerGeneric* driver = m_pPolController->GetPolControllerDriver();
  if (!driver) return 0;
  const int rows = static_cast<int>(list.GetDouble("PolConSeqSize", 0.0));
  const int columns = static_cast<int>(list.GetDouble("PolConSeqCols", 0.0));
  std::vector<uint8_t> orientation, retardation;
  if (rows <= 0 || columns <= 0 || !list.GetBytes("PolConSeq", orientation) ||
      !list.GetBytes("PolConSeqRetard", retardation))
    return 0;
  // The arrays come from a file: they must hold the floats the sizes claim.
  const uint64_t bytes = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns) * sizeof(float);
  // Ten rows by four columns need 160 bytes in each array. The product is formed in 64 bits, which
  // hold even the largest two int values times four, so huge sizes cannot wrap round to a small
  // number and pass.
  if (orientation.size() < bytes || retardation.size() < bytes) return 0;
  std::vector<float> a(bytes / sizeof(float)), b(bytes / sizeof(float));
  // Copied byte by byte because a byte buffer need not be aligned for float and must not be read
  // through a float pointer.
  std::memcpy(a.data(), orientation.data(), bytes);
  std::memcpy(b.data(), retardation.data(), bytes);
  // SaveSequence and LoadSequence answer nonzero for success, unlike the driver calls above where
  // 0 means success.
  if (driver->SaveSequence(rows, columns, a.data(), b.data()) == 0) return 0;
  m_nControllerNeedsAdjusting = 0;
  return 1;
}

// The reverse way: reads the sequence out of the controller and stores it in the list under the
// names GetPolConSequence looks for. The answer is 0 whether or not something was stored.
int CAlgorithmPoincareBase::SetPolConSequence(CPropertyList& list) {
  if (!m_pPolController) return 0;
  CDriverPolControllerGeneric* driver = m_pPolController->GetPolControllerDriver();
  if (!driver) return 0;
  int rows = 0, columns = 0;
  float* orientation = nullptr;
  float* retardation = nullptr;
  if (driver->LoadSequence(&rows, &columns, &orientation, &retardation) != 0 && rows > 0 && columns > 0) {
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(columns) * sizeof(float);
    list.SetDouble("PolConSeqSize", rows);
    list.SetDouble("PolConSeqCols", columns);
    list.SetBytes("PolConSeq", orientation, bytes);
    list.SetBytes("PolConSeqRetard", retardation, bytes);
  }
  // The arrays are this method's to free once LoadSequence has returned, whether or not they were
  // used. They start as null, which delete[] accepts.
  delete[] orientation;
  delete[] retardation;
  return 0;
}

// ---- The acquisition cycle.

double CAlgorithmPoincareBase::ReadGainWatch() {
  // Each call restarts the watch, so the result is the time since the previous call. The unsigned
  // subtraction survives a wrap of the tick counter: from 0xFFFFFF00 to 0x100 is 0x200, or 0.512
  // seconds.
  const uint32_t now = travo::Clock().GetTickCount();
  const double seconds = static_cast<uint32_t>(now - m_GainWatchStart) / 1000.0;
  m_GainWatchStart = now;
  return seconds;
}

// One tick of the run. Removed devices are dropped first because the steps below use the device
// pointers without looking them up again.
void CAlgorithmPoincareBase::PeriodicUpdate() {
  ForgetRemovedDevices();
  CAlgorithmBase::PeriodicUpdate();
  // Posts the question about a waiting calibration again if AskCalibrationComment had to put it
  // off.
  PostCalibrationComment();
  // A polarimeter deactivated under the acquisition never gives a reading
  // again: the acquisition ends as a Stop ends it, and says why.
  if (m_nRunState != 0 && m_pPolarimeter && !m_pPolarimeter->IsActive()) {
    StopAcquisition();
    TellInstrumentNotActive(*m_pPolarimeter, kNoPolarimeter, true);
    return;
  }
  // Polling can itself end the run through StopAcquisition, so the state is compared before and
  // after it to tell subclasses of the change.
  const int previous = m_nRunState;
  if (m_nRunState == 1 && !SweepTriggerWaits()) PollAcquisition();
  if (m_nRunState != previous) OnRunStateChanged(previous);
}

// True means that this tick is used up, either because the laser is still setting up or because
// the run has just been ended. False lets PeriodicUpdate go on to poll. If the laser has gone, the
// wait is dropped and the run goes on without it.
bool CAlgorithmPoincareBase::SweepTriggerWaits() {
  if (!m_SweepTriggerWait.IsWaiting()) return false;
  CDriverTLSGeneric* laser = m_pLaser ? m_pLaser->GetTLSDriver() : nullptr;
  if (!laser) {
    m_SweepTriggerWait.Clear();
    return false;
  }
  switch (m_SweepTriggerWait.Poll(laser)) {
    case travo::LaserSettleWait::State::kPending:
      ShowCycleStatus("Waiting for TLS");
      return true;
    case travo::LaserSettleWait::State::kTimedOut:
      ReportCouldNotStart(kRefused, travo::StartFailureBox::kTextOnly);
      break;
    case travo::LaserSettleWait::State::kSettled:
      if (ReportCouldNotStart(travo::TriggerLaserSweep(*m_pLaser), travo::StartFailureBox::kTextOnly) == 0)
        return false;
      break;
  }
  // Reached after a time-out or a failed trigger: without its sweep the run cannot deliver what
  // was asked for.
  StopAcquisition();
  return true;
}

void CAlgorithmPoincareBase::OnRunStateChanged(int) {}

// Works in two phases. While m_nAcquired is 0 the driver is asked for progress; when it reports a
// finished set the flag is raised, and the next poll takes and evaluates the record. Clearing the
// flag then begins the next set, so the cycle repeats until the run is stopped.
int CAlgorithmPoincareBase::PollAcquisition() {
  CVelkDriverPolarimeter* driver = m_pPolarimeterDriver;
  if (!driver) return kNoPolarimeter;
  CDriverTLSGeneric* laser = m_pLaser ? m_pLaser->GetTLSDriver() : nullptr;
  const bool sweeping = laser && m_dSweepRate > 0;
  travo::IAppStatus& status = travo::AppStatus();
  int result = 0;

  if (m_nRunState != 0 && !m_nAcquired) {
    result = driver->WaitForMeasurement();
    bool sweepEnded = false;
    if (sweeping) {
      int busy = 0, flag = 0, logLoaded = 0;
      // If the sweep state cannot be read, sweepEnded stays false and the laser is not triggered
      // again.
      if (laser->GetSweepState(1, busy, flag, logLoaded) == 0) sweepEnded = busy == 0;
    }
    switch (result) {
      case CVelkDriverPolarimeter::kNotStarted: {
        ShowCycleStatus("Starting Measurement");
        // m_nProgress is odd while a set is being measured and even once it has been taken: 4
        // becomes 5 here and 6 after the evaluation. A client reading "Progress" can tell finished
        // sets from this.
        if (m_nProgress % 2 == 0) ++m_nProgress;
        // Mode 2 starts with a fixed 100 samples instead of the configured number.
        const int samples = m_nAcquisitionMode == 2 ? 100 : m_nSamples;
        const int started = driver->StartMeasurement(1, samples, m_nRunAutoGain);
        if (started != 0)
          ShowCycleCode(started);
        else
          s_ProgressPulse = 0;
        break;
      }
      case 0:
        if (m_nAcquisitionMode != 2) ShowCycleStatus("Measurement Acquired");
        ShowCycleCode(0);
        m_nAcquired = 1;
        break;
      case CVelkDriverPolarimeter::kStillRunning:
        // The sweep is over but the polarimeter is not done, so another sweep is triggered for it
        // to measure on.
        if (sweeping && sweepEnded) laser->TriggerSweep();
        if (m_nAcquisitionMode != 2) ShowCycleStatus("Measurement in Progress");
        // A pulse, not a percentage: it counts up to 100 and begins again at 0.
        if (++s_ProgressPulse > 100) s_ProgressPulse = 0;
        status.SetStatusProgress(s_ProgressPulse);
        break;
      // These two codes also send the state event; the run goes on.
      case 1545:
      case 1546:
        Broadcast(this, kEventState);
        ShowCycleCode(result);
        break;
      case CVelkDriverPolarimeter::kOutsideCalibration:
        // Shown before the stop, because an error code keeps its text while StopAcquisition would
        // replace a normal cycle text.
        ShowCycleCode(result);
        ReportMessage("The desired wavelength range is outside the calibration range of the polarimeter.");
        StopAcquisition();
        break;
      // Other codes are shown and the run stays on, so the next tick asks the driver again.
      default:
        ShowCycleCode(result);
        break;
    }
  } else if (m_nRunState != 0 && m_nAcquired) {
    ShowCycleCode(0);
    // While the wavelength log is missing m_nAcquired stays set, so the record is not given up and
    // the next tick looks for the log again.
    if (sweeping && m_nRequireLambdaLog && !laser->GetDriverLambdaLog().HasData()) {
      ShowCycleCode(kNoWavelengthLog);
      result = kNoWavelengthLog;
    } else {
      if (m_nAcquisitionMode == 1) driver->StampMeasurementHeader();
      // The order matters: the evaluation works on m_Current, which is filled here, and the event
      // goes out last so that views find both the data and the labels up to date.
      TakeAcquiredData();
      EvaluateAcquisition();
      Broadcast(this, kEventData);
      m_nAcquired = 0;
      if (m_nProgress % 2 != 0) ++m_nProgress;
    }
  }

  if (ReadGainWatch() > kGainRefreshSeconds) {
    UpdateState();
    Broadcast(this, kEventState);
  }
  return result;
}

// Takes over the gain the polarimeter has chosen, but only under automatic gain; a gain set by
// hand stays as it is. During a run the word fixed at its start decides, otherwise the setting.
int CAlgorithmPoincareBase::UpdateState() {
  ForgetRemovedDevices();
  if (!m_pPolarimeterDriver) return 0;
  int value = 0;
  const int automatic = m_nRunState != 0 ? m_nRunAutoGain : m_nAutoGain;
  if (m_pPolarimeterDriver->CommonVariableGetInt(1, 18, 0, value) == 0 && automatic) {
    int gain = m_nGain;
    if (m_pPolarimeterDriver->GetGain(0, &gain) == 0) m_nGain = gain;
  }
  return 0;
}

// Points into the driver's own storage, so it must be copied before the next set overwrites it, as
// TakeAcquiredData does. Null only without a driver.
CMeasurementSOP* CAlgorithmPoincareBase::AcquiredRecord() {
  if (!m_pPolarimeterDriver) return nullptr;
  return m_nAcquisitionMode == 1 ? &m_pPolarimeterDriver->GetResult() : &m_pPolarimeterDriver->GetAcquisition();
}

int CAlgorithmPoincareBase::TakeAcquiredData() {
  if (!m_pPolarimeterDriver) return kNoPolarimeter;
  // Has to precede the next copy, or the previous record would be lost.
  m_Previous.CopyFrom(m_Current, 0);
  m_Current.CopyFrom(*AcquiredRecord(), 0);
  CPropertyList& p = m_Current.GetProperties();
  // The power actually asked of the laser, in mW, which differs from the setting when
  // m_dPowerFactor is not 1.
  p.SetDouble("TLSPower", m_dEffectivePower);
  p.SetDouble("WavelengthStart", m_dRunStartWavelength);
  p.SetDouble("WavelengthStop", m_dStopWavelength);
  p.SetDouble("SweepRate", m_dSweepRate);
  p.SetInt("PolConType", m_nControllerType);
  p.SetInt("PolarimeterType", m_nPolarimeterType);
  p.SetString("SNPolarimeter", m_pPolarimeterDriver->GetSerialNumber());
  if (CDriverTLSGeneric* laser = m_pLaser ? m_pLaser->GetTLSDriver() : nullptr)
    p.SetString("TLSType", laser->GetDisplayName());
  if (CDriverPolControllerGeneric* controller = m_pPolController ? m_pPolController->GetPolControllerDriver() : nullptr)
    p.SetString("SNPolController", controller->GetIdString());
  p.SetDouble("LastGainMaxPower", m_fLastGainMaxPower);
  p.SetString("TravoVersion", travo::AppEnvironment().GetVersionText());
  p.SetString("FWPolarimeter", m_pPolarimeterDriver->GetFirmwareRevision());
  p.SetInt("RemotePolController", m_nRemoteController);
  // A trace from an instrument that stamps no time (the PER analyzer) is
  // dated when it arrives: reports and exports show when it was measured.
  if (!p.Find("Date")) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &local);
    p.SetString("Date", date);
    p.SetDouble("TimeCount", static_cast<double>(now));
  }
  if (CPropertyList* settings = GetSettings()) p.Merge(*settings);
  // Tells StopAcquisition that there is a record to keep; a run without data keeps none.
  m_bRunTookData = true;
  return 0;
}

// ---- The user calibration.

void CAlgorithmPoincareBase::BuildTargetGrid(CMeasurementSOP& targets, CStokesWndMarkerArray& markers) {
  // Single precision throughout, with the program's value of pi.
  constexpr float kPi = 3.1415927f;
  // The counts add up to 1 + 4 + 8 + 4 + 1 = 18 points, and kTargetCount must match that sum
  // because it sizes both the rows and the markers. The points of a ring are evenly spaced: in the
  // ring at 45 degrees, k = 1 lies at longitude 90, which gives S1 = 0 and S2 = S3 = 0.7071.
  constexpr struct {
    float latitude;
    int count;
  } rings[] = {{-90.0f, 1}, {-45.0f, 4}, {0.0f, 8}, {45.0f, 4}, {90.0f, 1}};
  targets.SetRowCount(kTargetCount);
  CStokesVector* rows = targets.GetStokesRows();
  int n = 0;
  for (const auto& ring : rings) {
    const float lat = ring.latitude * kPi / 180.0f;
    for (int k = 0; k < ring.count; ++k) {
      const float lon = static_cast<float>(k) * (360.0f / static_cast<float>(ring.count)) * kPi / 180.0f;
      rows[n++] = CStokesVector(1.0f, std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
    }
  }
  markers.SetSize(kTargetCount);
  for (int i = 0; i < markers.GetSize(); ++i) {
    CStokesWndMarker& marker = markers[i];
    marker.Sop = CSOPObject(rows[i]);
    marker.Radius = kCaptureRadius;
    OpenMarker(marker);
  }
}

double CAlgorithmPoincareBase::MarkerDistance(const CStokesWndMarker& marker, const CStokesVector& sample) {
  CStokesVector v = sample;
  v.S0 = v.GetPolarizedPower();
  const double d1 = marker.Sop.m_s1 - v.GetS1Norm();
  const double d2 = marker.Sop.m_s2 - v.GetS2Norm();
  const double d3 = marker.Sop.m_s3 - v.GetS3Norm();
  return std::sqrt(d1 * d1 + d2 * d2 + d3 * d3);
}

// Fits a quadratic over the row index to each Stokes component and evaluates it at the last row,
// which evens out noise at the end of the trace. With 256 rows it is evaluated at 255. On false,
// fitted holds the last row as measured, or is cleared if there are no rows.
bool CAlgorithmPoincareBase::FitLastSOP(const CMeasurementSOP& data, CStokesVector& fitted) {
  const int n = data.GetRowCount();
  if (n <= 0) {
    fitted.Clear();
    return false;
  }
  const CStokesVector last = data.GetStokes(n - 1);
  fitted = last;
  // A quadratic needs three points; with fewer the last row stands.
  if (n < 3) return false;
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = i;
  float values[4] = {};
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < n; ++i) {
      const CStokesVector row = data.GetStokes(i);
      const float components[4] = {row.S0, row.S1, row.S2, row.S3};
      y[static_cast<size_t>(i)] = components[c];
    }
    MF_PolynomialSolver solver;
    // fitted is written only after all four components succeeded, so a failure leaves the measured
    // last row and never a mixture.
    if (!solver.Fit(n, 3, x.data(), y.data())) return false;
    const double at = n - 1;
    values[c] =
        static_cast<float>(solver.GetCoefficient(0) + at * (solver.GetCoefficient(1) + at * solver.GetCoefficient(2)));
  }
  fitted = CStokesVector(values[0], values[1], values[2], values[3]);
  return true;
}

// The deviations are distances from a DOP of 1 in percent, without sign: 0.98 and 1.02 both read
// 2.00%.
std::string CAlgorithmPoincareBase::FormatDOPText(double minDOP, double maxDOP, double averageDOP, double meanDOP) {
  return travo::StrFormat("MinDOP=%.4f\nMaxDOP=%.4f\nAvrgDOP=%.4f\nDOPDev=%.2f%%\nMeanDOP=%.4f\nDOPDev=%.2f%%", minDOP,
                          maxDOP, averageDOP, std::fabs(averageDOP - 1.0) * 100.0, meanDOP,
                          std::fabs(meanDOP - 1.0) * 100.0);
}

// Clears all flags, whereas MarkMet only adds its own. Position and radius stay, so a marker can
// be reopened for each run.
void CAlgorithmPoincareBase::OpenMarker(CStokesWndMarker& marker) {
  marker.Color = kColorOpen;
  marker.Flags = 0;
  marker.Tag = 0;
}

void CAlgorithmPoincareBase::MarkMet(CStokesWndMarker& marker) {
  marker.Color = kColorMet;
  marker.Flags |= kMarkerMet;
  marker.Tag = 1;
}

// Found SOPs and met marks belong together and are cleared together; otherwise a target could
// count as met without an SOP behind it.
void CAlgorithmPoincareBase::ResetTargets() {
  m_Found.SetRowCount(0);
  CStokesWndMarkerArray& markers = m_SphereOptions.Markers;
  for (int i = 0; i < markers.GetSize(); ++i) OpenMarker(markers[i]);
}

// Counted from the markers each time, so there is no separate counter to keep in step.
int CAlgorithmPoincareBase::CountMetTargets() const {
  const CStokesWndMarkerArray& markers = m_SphereOptions.Markers;
  int met = 0;
  for (int i = 0; i < markers.GetSize(); ++i)
    if (IsMet(markers[i])) ++met;
  return met;
}

// The result is a fraction; the caller multiplies it by 100 for display. An empty list gives 0,
// which would read as a perfect result, so ComputeUserCalibration refuses an empty list
// beforehand.
double CAlgorithmPoincareBase::MeasuredDOPError(MF_OptimizeDOP& optimizer, const std::vector<CStokesVector>& rows) {
  CNumMatrix data;
  const auto n = static_cast<uint32_t>(rows.size());
  if (n == 0) return 0.0;
  CNumMatrix::Resize(&data, n, 4);
  // A failed resize shows in the row count, and writing the rows would then run past the matrix.
  if (data.GetRows() != n) return 0.0;
  for (uint32_t r = 0; r < n; ++r) {
    const CStokesVector& v = rows[r];
    double* row = data[r];
    row[0] = v.S0;
    row[1] = v.S1;
    row[2] = v.S2;
    row[3] = v.S3;
  }
  double mse = 0.0, max = 0.0, rms = 0.0;
  optimizer.GetDOPError(data, mse, max, rms);
  return rms;
}

// Marks the open targets close enough to sop and stores sop once for each of them, so overlapping
// capture circles add it more than once. Returns the number met so far.
int CAlgorithmPoincareBase::MatchTargets(const CStokesVector& sop) {
  CStokesWndMarkerArray& markers = m_SphereOptions.Markers;
  const int total = markers.GetSize();
  int met = CountMetTargets();
  if (met == total) return met;
  for (int i = 0; i < total; ++i) {
    CStokesWndMarker& marker = markers[i];
    if (IsMet(marker)) continue;
    // Written as a negated "less than" so that a NaN distance, for which the comparison is false,
    // never meets a target.
    if (!(MarkerDistance(marker, sop) < marker.Radius)) continue;
    MarkMet(marker);
    const int row = m_Found.GetRowCount();
    // The row pointer is fetched after the resize because growing may move the storage.
    if (m_Found.SetRowCount(row + 1) == 0) m_Found.GetStokesRows()[row] = sop;
    ++met;
    // Sound 2 marks the last target, sound 1 the ones before it.
    travo::AppStatus().PlayAppSound(met == total ? 2 : 1);
  }
  return met;
}

// Takes the lowest free number, so gaps are filled: with 00001 and 00003 present the answer ends
// in UserCal00002.pcal. An empty string means that all 99999 are taken. If the existence test
// itself fails it does not throw and the name counts as free; the save then has to report the
// problem.
std::string CAlgorithmPoincareBase::NextCalibrationFileName(const std::string& folder) {
  const std::string base = travo::WithSlash(folder);
  std::error_code error;
  for (int i = 1; i <= 99999; ++i) {
    const std::string path = base + travo::StrFormat("UserCal%05d.pcal", i);
    if (!std::filesystem::exists(path, error)) return path;
  }
  return std::string();
}

// Computes the correction from the found SOPs and only queues it. It runs inside a tick, where
// message boxes would hold up the acquisition. The stop request is cleared first, so one request
// leads to one attempt, even when nothing was found and the answer is kRefused.
int CAlgorithmPoincareBase::ComputeUserCalibration() {
  m_nStopRequested = 0;
  // Without a single found SOP there is nothing to correct.
  if (m_Found.GetRowCount() <= 0) return kRefused;
  MF_OptimizeDOP optimizer;
  CCalibrationMatrix correction;
  int result = StokesToMatrix(optimizer, m_Found, correction);
  if (result != 0) return result;
  std::vector<CStokesVector> found;
  for (int i = 0; i < m_Found.GetRowCount(); ++i) found.push_back(m_Found.GetStokes(i));
  const double before = MeasuredDOPError(optimizer, found);
  correction.m_Value = m_dRunStartWavelength;
  auto set = std::make_shared<CCalibrationSet>();
  set->Add(correction);
  set->m_Wavelength = m_dRunStartWavelength;
  // A later one (a stop request with more found) takes the place of one
  // that has not been asked for yet.
  m_pWaitingCalibration = std::move(set);
  // Both errors are fractions: 0.0123 is shown as 1.23%.
  m_WaitingCalibrationText =
      travo::StrFormat("DOP-Error optimized from %.2lf%% => %.2lf%%.", before * 100.0, optimizer.m_RMS * 100.0);
  PostCalibrationComment();
  return 0;
}

void CAlgorithmPoincareBase::PostCalibrationComment() {
  // The flag allows one posted call at a time, although this is called again on each tick while a
  // calibration waits.
  if (!m_pWaitingCalibration || m_bCalibrationCommentPosted) return;
  m_bCalibrationCommentPosted = true;
  travo::GuiDispatcher().Post([this, alive = std::weak_ptr<int>(m_alive)] {
    // The application may be gone when the posted call runs, so no member is touched before this
    // test.
    if (alive.expired()) return;
    // Cleared before asking, so that a question put off in AskCalibrationComment can be posted
    // again.
    m_bCalibrationCommentPosted = false;
    AskCalibrationComment();
  });
}

// Answers 0 when nothing waited, the question was put off or the calibration was saved, 1 when it
// was abandoned, and the error code when saving failed.
int CAlgorithmPoincareBase::AskCalibrationComment() {
  if (!m_pWaitingCalibration) return 0;
  if (!IsActive()) {
    m_pWaitingCalibration.reset();
    return 0;
  }
  // Run from a loop the application's own code pumps, the boxes would hold
  // that code: the next tick posts them again.
  if (GetOwnCodeDepth() > 0) return 0;
  // Moving leaves the member null, so the ticks that run while the boxes stand do not post the
  // same calibration again, and a newer one can queue up. The local pointer keeps the set alive
  // meanwhile.
  const std::shared_ptr<CCalibrationSet> set = std::move(m_pWaitingCalibration);
  const std::weak_ptr<int> alive = m_alive;
  travo::AppCounters().AppMessageBox(m_WaitingCalibrationText, travo::MB_OK | travo::MB_ICONINFORMATION);
  // Deactivated meanwhile (a script's "DeActivate" while the box stood):
  // nothing is asked for a calibration of an activation that is over.
  if (alive.expired() || !IsActive()) return 1;

  travo::InputFormRequest form;
  form.title = "Comment";
  form.fields[0].label = "Comment:";
  form.fields[0].format = "%s";
  form.fields[0].text = set->m_Description;
  form.fields[0].remembered = false;
  int answer = 0;
  {
    travo::ScopedMessageBoxCount modal;
    answer = travo::PromptHost().InputForm(form);
  }
  // Cancelling the comment discards the calibration: no file is written and the polarimeter keeps
  // the one it has.
  if (alive.expired() || answer != travo::IDOK) return 1;
  set->m_Description = form.fields[0].text;

  const std::string path = NextCalibrationFileName(travo::AppDevices().GetCommonDataFolder());
  const int result = path.empty() ? CVelkDriverPolarimeter::kCalFileOpen : set->SaveToFile(path);
  if (result != 0) {
    // The polarimeter keeps its calibration; the user learns why.
    travo::AppCounters().AppMessageBox(
        travo::StrFormat("The user calibration could not be saved (%s).", VelkErrorConvertString(result, 0).c_str()),
        travo::MB_OK | travo::MB_ICONERROR);
    return result;
  }
  m_LastCalibrationFile = path;
  // The run's last word: where the calibration went. The stop that follows
  // leaves it standing.
  travo::AppStatus().SetStatusMessage("Polarimeter calibration saved to " + path);
  m_bCycleStatusShown = false;
  ForgetRemovedDevices();  // the prompts let the user delete devices
  // Loaded from the file just written, so the polarimeter works with what was saved.
  if (m_pPolarimeterDriver) m_pPolarimeterDriver->LoadUserCalibration(path.c_str());
  return 0;
}

// Runs once for each record: computes the statistics, matches the fitted last state against the
// targets and fills the labels the sphere shows.
int CAlgorithmPoincareBase::EvaluateAcquisition() {
  double minDOP = 0.0, maxDOP = 0.0, meanDOP = 0.0, dopOfMean = 0.0;
  m_Current.ComputeStatistics(minDOP, maxDOP, meanDOP, dopOfMean);
  CStokesVector fitted;
  // The answer can be ignored because the last measured row stands in when no fit is possible.
  FitLastSOP(m_Current, fitted);
  // The statistics are those of the samples themselves. The fitted state,
  // extrapolated to the last sample, is no sample: its DOP can lie outside
  // the samples' range (above 1 while every sample is fully polarized).
  m_Labels[2] = FormatDOPText(minDOP, maxDOP, meanDOP, meanDOP);

  const int total = m_SphereOptions.Markers.GetSize();
  int met = CountMetTargets();
  // Once all targets are met this is skipped, so a completed run computes its calibration once
  // while the acquisition goes on, and the label keeps its final count.
  if (met != total) {
    met = MatchTargets(fitted);
    // Comes after the matching, so that the state just measured still enters the calibration.
    if (total > 0 && (m_nStopRequested || met == total)) ComputeUserCalibration();
    m_Labels[1] = travo::StrFormat("%d/%d SOPs found", met, total);
  }
  m_SphereOptions.Title = m_Labels[1];
  m_SphereOptions.InfoSuffix = m_Labels[2];
  m_FittedSOP = fitted;
  return 0;
}

int CAlgorithmPoincareBase::ApplyChangedSettings() { return 0; }
