/*
 * Runs a polarization measurement on one analyzer, either at a fixed wavelength or as a laser
 * scan, and drives the analyzer's two heaters through timed cycles that end in a splice angle. A
 * start goes through StartAcquisition to StartInMode, which sets the run's numbers for the current
 * mode before handing over to the base class. PeriodicUpdate is the engine: it takes splicer
 * requests, detects triggers, lets the base poll the acquisition and then advances the heating
 * cycle. Changing the mode stops and restarts the acquisition, and a stop ends a heating cycle, so
 * a cycle has to be started after the mode is set. An alignment worker thread shares some state
 * with the tick and has to end before a device it uses is let go.
 */
#include "AlgorithmPoincarePER.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "DeviceChoice.h"
#include "DeviceFujikuraSplicer.h"
#include "DevicePolarimeter.h"
#include "DeviceTLS.h"
#include "DeviceUi.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "InstrumentDialogs.h"
#include "PlainNumber.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "SettingDeclarations.h"
#include "StringUtil.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPoincarePER, CAlgorithmPoincareBase)
static const travo::CommandWordsRegistration<CAlgorithmPoincarePER> travoCommandWords;

namespace {

// The named settings of the property list, under their declared names (a
// literal's, so each ends in a null).
constexpr const char* kHeatingTime = travo::setting::kHeatingTime.name.data();
constexpr const char* kCoolingTime = travo::setting::kCoolingTime.name.data();
constexpr const char* kSettlingTime = travo::setting::kSettlingTime.name.data();
constexpr const char* kSpliceAngleAccuracy = travo::setting::kSpliceAngleAccuracy.name.data();
constexpr const char* kLightSourceAutoOff = travo::setting::kLightSourceAutoOff.name.data();
constexpr const char* kHeatingTimeAuto = travo::setting::kHeatingTimeAuto.name.data();

// Seconds of a setting as whole milliseconds (truncated; negative and
// non-finite values count as 0, and huge ones stop at a day).
int SecondsToMs(double seconds) {
  // The negated comparison also catches NaN, which a plain test for seconds <= 0 would let through
  // to the cast. The cap keeps the product within an int: 2.5 s gives 2500, 0.0005 s gives 0, and
  // 100000 s gives 86400000.
  if (!(seconds > 0.0)) return 0;
  return static_cast<int>(std::min(seconds * 1000.0, 86400000.0));
}

// Elapsed milliseconds from `since` to `now` on the wrapping tick count.
uint32_t Since(uint32_t now, uint32_t since) { return now - since; }

}  // namespace

// Names the application, declares its settings, properties and plots, and replaces the base's
// defaults for laser use and sampling. No device is touched here; that waits for Activate.
CAlgorithmPoincarePER::CAlgorithmPoincarePER() {
  m_Name = kCatalogueName;
  m_DeviceName = kKeyWord;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  m_strAppBarFile1 = "CAlgorithmPER1.xml";
  m_strAppBarFile2 = "CAlgorithmPERSub1.xml";

  // The three times stand at 0 in the list until LoadSettings declares the same names again with
  // the values held in the members. The other settings start from their members at once.
  DeclareSettings(0.0, 0.0, 0.0, m_dSpliceAngleAccuracy, m_nLightSourceAutoOff, m_nHeatingTimeAuto);

  AddProperty("PERCurrent", &m_dPERCurrent, kPropDouble | kPropRead);
  AddProperty("PERLive", &m_dPERLive, kPropDouble | kPropRead);
  // Registered without a variable because the angle is shared with the worker thread and has to be
  // read atomically; GetProperty answers this name itself.
  AddProperty("SpliceAngle", nullptr, kPropComputed | kPropRead);
  AddProperty("SplicePER", &m_dSplicePER, kPropDouble | kPropRead);
  AddProperty("TriggerMode", &m_nTriggerMode, kPropInt | kPropRead);
  AddProperty("HeaterAvail0", &m_nHeaterAvail[0], kPropInt | kPropRead);
  AddProperty("HeaterAvail1", &m_nHeaterAvail[1], kPropInt | kPropRead);
  AddProperty("HeaterState0", &m_nHeaterState[0], kPropInt | kPropRead);
  AddProperty("HeaterState1", &m_nHeaterState[1], kPropInt | kPropRead);

  // Drops the plots the base constructor may have added, so that the list holds just the two
  // below.
  RemoveAllPlots();
  AddPlot("PER", 14, 3, 2, 0, "");
  AddPlot("Poincare", 1, 3, 2, 0, "");

  // The laser is optional: without one only fixed-wavelength modes run. The
  // trigger cable is looked for when a laser is bound.
  m_nLaserUse = kLaserOptional;
  m_nCheckTriggerCable = 1;
  m_nAcquisitionMode = 2;
  m_nSamples = kSamples;
  m_fSamplingRate = kSamplingRate;
  m_dSweepRange = kScanSpanNm;
  m_dSweepRate = 0.0;
  // The sphere shows the reference circle, not the calibration grid.
  m_SphereOptions.Markers.SetSize(0);
}

CAlgorithmPoincarePER::~CAlgorithmPoincarePER() {
  // The worker reaches into this object: it ends before anything else goes.
  StopAlignThread();
  // During destruction this call resolves to this class's own Deactivate. It has to run here,
  // since the base destructor can no longer reach the heater and splicer handling.
  Deactivate();
}

CAlgorithmPoincarePER* CAlgorithmPoincarePER::Create() {
  auto* application = new CAlgorithmPoincarePER;
  travo::AppDevices().AddDevice(application);
  return application;
}

// Writes all six settings into the property list with their descriptions. It is called again after
// a load to replace the values, so any new setting has to be passed through here as well as added
// to StoredMembers.
void CAlgorithmPoincarePER::DeclareSettings(double heating, double cooling, double settling, double accuracy,
                                            int lightOff, int heatingAuto) {
  CPropertyList& list = m_Settings;
  auto basic = [](CPropertyElement* element) {
    // The setters hand back the element they wrote, which is checked for null before it is marked
    // as basic.
    if (element) element->m_Flags |= CPropertyElement::flagBasic;
  };
  basic(list.SetDouble(kHeatingTime, heating));
  list.SetDescription(kHeatingTime, "Defines the heating time in seconds.");
  basic(list.SetDouble(kCoolingTime, cooling));
  list.SetDescription(kCoolingTime, "Defines the cooling time in seconds.");
  basic(list.SetDouble(kSettlingTime, settling));
  list.SetDescription(kSettlingTime, "Defines the settling time in seconds.");
  basic(list.SetDouble(kSpliceAngleAccuracy, accuracy));
  list.SetDescription(kSpliceAngleAccuracy,
                      "In combination with a PM-splicer this value defines the target accuracy of the splice angle "
                      "in deg.");
  // A choice is stored as the index into its text: 0 is "No" and 1 is "Yes". The on/off choice
  // below works alike, and RunTemperatureCycle reads it as an integer.
  basic(list.SetChoice(kLightSourceAutoOff, lightOff, "No|Yes"));
  list.SetDescription(kLightSourceAutoOff,
                      "Activate this option to turn off the internal light source while not measuring.");
  basic(list.SetChoice(kHeatingTimeAuto, heatingAuto, "Off|On"));
  list.SetDescription(kHeatingTimeAuto, "Turn this feature on to adjust heating/cooling time automatically.");
}

// The list holds what the user edited in the dialog, so it is asked first; the caller passes the
// member as the fallback.
double CAlgorithmPoincarePER::SettingValue(const char* name, double fallback) {
  return m_Settings.GetDouble(name, fallback);
}

// ---- Commands and properties.

// The heater commands' own refusal (17) is not the command's: it answers 0.
// A mode command says whether its acquisition runs.
const travo::CommandWordTable<CAlgorithmPoincarePER>& CAlgorithmPoincarePER::Commands() {
  using App = CAlgorithmPoincarePER;
  using Args = travo::CommandArgs;
  // One table serves every instance: the lambdas capture nothing and get the application as an
  // argument. The mode commands go through RunModeCommand to report the start's result, while the
  // heater and splice commands answer kOk whatever the call returned.
  static const travo::CommandWordTable<App> table = {
      {"Manual", [](App& app, const Args&, std::string&) -> int { return app.RunModeCommand(&App::SetManualMode); }},
      {"Live", [](App& app, const Args&, std::string&) -> int { return app.RunModeCommand(&App::SetLiveMode); }},
      {"WavelengthScan",
       [](App& app, const Args&, std::string&) -> int { return app.RunModeCommand(&App::SetWavelengthScanMode); }},
      {"Heater",
       [](App& app, const Args&, std::string&) -> int {
         app.StartTemperatureCycle();
         return kOk;
       }},
      {"SpliceAngle",
       [](App& app, const Args&, std::string&) -> int {
         app.StartSpliceAngleMeasurement();
         return kOk;
       }},
      {"TempHeat0",
       [](App& app, const Args&, std::string&) -> int {
         app.SetHeaterState(0, kHeaterHeating);
         return kOk;
       }},
      {"TempCool0",
       [](App& app, const Args&, std::string&) -> int {
         app.SetHeaterState(0, kHeaterCooling);
         return kOk;
       }},
      {"TempHeat1",
       [](App& app, const Args&, std::string&) -> int {
         app.SetHeaterState(1, kHeaterHeating);
         return kOk;
       }},
      {"TempCool1",
       [](App& app, const Args&, std::string&) -> int {
         app.SetHeaterState(1, kHeaterCooling);
         return kOk;
       }},
      {"TempOff",
       [](App& app, const Args&, std::string&) -> int {
         app.SetHeaterState(0, kHeaterOff);
         app.SetHeaterState(1, kHeaterOff);
         return kOk;
       }},
  };
  return table;
}

int CAlgorithmPoincarePER::GetProperty(const std::string& name, std::string& reply) {
  if (travo::EqualNoCase(name, "SpliceAngle")) {
    // Shared with the alignment worker, so not a bound variable.
    if (!IsActive()) return kNotActive;
    // Reads -1 while there is no result, as ClearSpliceResults leaves it.
    reply = travo::StrFormat("%.12g", m_dSpliceAngle.load());
    return kOk;
  }
  return CAlgorithmPoincareBase::GetProperty(name, reply);
}

bool CAlgorithmPoincarePER::HasPropertiesDialog() { return true; }

int CAlgorithmPoincarePER::ShowPropertiesDialog() {
  // Counts the sheet as an open modal box for as long as it is shown; the count drops when this
  // object leaves scope.
  travo::ScopedMessageBoxCount modal;
  return travo::InstrumentDialogs().ShowPropertyListSheet(GetName(), m_Settings);
}

// ---- Settings.

std::span<const travo::setting::Member<CAlgorithmPoincarePER>> CAlgorithmPoincarePER::StoredMembers() {
  namespace setting = travo::setting;
  using A = CAlgorithmPoincarePER;
  using setting::kHeldDefault, setting::kListed;
  static constexpr setting::Member<A> kTable[] = {
      {setting::kHeatingTime, kHeldDefault, &A::m_dHeatingTime, kListed},
      {setting::kCoolingTime, kHeldDefault, &A::m_dCoolingTime, kListed},
      {setting::kSettlingTime, kHeldDefault, &A::m_dSettlingTime, kListed},
      {setting::kSpliceAngleAccuracy, kHeldDefault, &A::m_dSpliceAngleAccuracy, kListed},
      {setting::kLightSourceAutoOff, kHeldDefault, &A::m_nLightSourceAutoOff, kListed},
      {setting::kHeatingTimeAuto, kHeldDefault, &A::m_nHeatingTimeAuto, kListed},
  };
  return kTable;
}

int CAlgorithmPoincarePER::LoadSettings() {
  // Kept before the base's load overwrites it, to be put back if the stored span turns out
  // unusable.
  const double span = m_dSweepRange;
  const int base = CAlgorithmPoincareBase::LoadSettings();
  if (base != 0) return base;
  // The base reads a span that was never stored as 0: a scan of no width,
  // three samples at one wavelength, whose fit is no PER. The scan keeps
  // its own span then.
  if (!(m_dSweepRange > 0.0)) m_dSweepRange = span;
  // The base read the stored sweep rate: it is the scan's.
  if (m_dSweepRate > 0.0) m_dScanRate = m_dSweepRate;
  // Between scans the sweep rate is 0, which a fixed-wavelength run needs. With a stored rate of
  // 40, m_dScanRate becomes 40 and m_dSweepRate returns to 0; StartInMode copies the scan's rate
  // back when a scan starts.
  m_dSweepRate = 0.0;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  // Each read with the value held as default and written back at once, so
  // that the keys show in the store.
  travo::setting::LoadAll(section, *this, StoredMembers());
  // Brings the property list in line with the members just loaded; without this the dialog and the
  // heating cycle would go on using the old values.
  DeclareSettings(m_dHeatingTime, m_dCoolingTime, m_dSettlingTime, m_dSpliceAngleAccuracy, m_nLightSourceAutoOff,
                  m_nHeatingTimeAuto);
  return 0;
}

// The base stores m_dSweepRate, which is 0 outside a scan. The scan's rate is therefore lent to
// that member for the length of the base's save.
int CAlgorithmPoincarePER::SaveSettings() {
  const double running = m_dSweepRate;
  m_dSweepRate = m_dScanRate;
  const int base = CAlgorithmPoincareBase::SaveSettings();
  // Restored before the result is looked at, so that a failed save cannot leave a running
  // acquisition with the scan's rate.
  m_dSweepRate = running;
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  // Saved from the property list, where the user edits them.
  travo::setting::SaveAll(section, *this, StoredMembers());
  return 0;
}

// ---- Devices and activation.

int CAlgorithmPoincarePER::ChooseDevices(travo::IProgressWindow* progress, CDevicePolarimeter*& polarimeter) {
  if (progress) progress->SetText("Initializing application: choosing PER Analyzer");
  const int result = travo::ChooseDeviceOf(polarimeter, std::string(), m_DeviceIDPolarimeter);
  // Gives a missing analyzer this application's own code; success and other failures pass through
  // unchanged.
  return result == kNoPolarimeter ? kNoAnalyzerChosen : result;
}

int CAlgorithmPoincarePER::DetectHeaters() {
  // Starts from "not available" and state -1, so a heater that is not found keeps -1, and an early
  // return leaves nothing from an earlier session.
  m_nHeaterAvail[0] = m_nHeaterAvail[1] = 0;
  m_nHeaterState[0] = m_nHeaterState[1] = -1;
  CVelkDriverPolarimeter* driver = m_pPolarimeterDriver;
  if (!driver) return kNoPolarimeter;
  // Both heaters are queried before either is switched: a failed query ends the detection without
  // a heater command having been sent.
  for (int index = 0; index < 2; ++index) {
    int available = 0;
    const int result = driver->GetHeaterAvailable(index, available);
    if (result != 0) return result;
    m_nHeaterAvail[index] = available ? 1 : 0;
  }
  for (int index = 0; index < 2; ++index)
    if (m_nHeaterAvail[index]) SetHeaterState(index, kHeaterOff);
  travo::AppLog().LogInfo(travo::StrFormat("Heater found: %d %d", m_nHeaterAvail[0], m_nHeaterAvail[1]), __FILE__,
                          __LINE__);
  return 0;
}

int CAlgorithmPoincarePER::Activate() {
  // The cable is unknown until CheckTriggerCableForSweep notes an answer. Set ahead of the base's
  // activation, so that an answer noted during it is not wiped.
  m_nTriggerCable = -1;
  int result = CAlgorithmPoincareBase::Activate();
  if (result != 0) return result;

  if (m_pPolarimeterDriver) {
    result = DetectHeaters();
    if (result != 0) {
      // The base has already taken its devices at this point, so a failure has to go through
      // Deactivate to release them.
      Deactivate();
      return result;
    }
    SetHeaterState(0, kHeaterOff);
    m_pPolarimeterDriver->CommonVariableSetFloat(3, 4, 0, 0.0f);
    const double wavelength = m_pPolarimeter ? m_pPolarimeter->GetLaserWavelength() : -1.0;
    // A value of 0 or less means the analyzer gives no wavelength, and the present settings stay.
    // With 1550 the run's start is 1550 and its stop 1551, until StartInMode works out both again
    // for the mode.
    if (wavelength > 0.0) {
      m_dWavelength = wavelength;
      m_dRunStartWavelength = wavelength;
      m_dStopWavelength = wavelength + 1.0;
    }
    SetLightSource(1);
  }

  // A splicer is optional: a failing look-up is no failure.
  m_nSplicerState = kSplicerIdle;
  CDeviceFujikuraSplicer* splicer = nullptr;
  if (travo::ChooseDeviceOf(splicer, std::string(), m_SplicerID) == 0 && splicer) {
    // Not finding a splicer is accepted, but one that was chosen and cannot be taken fails the
    // whole activation.
    result = TakeDevice(splicer);
    if (result != 0) {
      Deactivate();
      return result;
    }
    // Set after the device has been taken, so that the Deactivate on the failure path above does
    // not deactivate and unlock a splicer this application does not hold.
    m_pSplicer = splicer;
  }

  m_nLiveArmed = 0;
  m_nSpliceAngleRequest = 0;
  ClearSpliceResults();
  // A new session has no reading of the last one.
  ForgetReadings();
  m_nSavedGain = 0;
  // Written directly instead of through SetMeasurementMode, which would do nothing if the mode
  // were already 0. The start below then runs in fixed-wavelength mode in either case.
  m_nMeasurementType = 0;
  // Comes last because a start needs an active application and clean state. Its result does not
  // change the answer of the activation; it stays in m_nLastStartResult.
  StartAcquisition();
  return 0;
}

// Lets go in a fixed order: first the worker, then the heater and light commands while the
// analyzer is still bound, then the splicer, and last the base, which releases the remaining
// devices. The worker is ended even if the application is already inactive.
int CAlgorithmPoincarePER::Deactivate() {
  StopAlignThread();
  if (!IsActive()) return 0;
  ForgetRemovedDevices();
  if (m_pPolarimeter) {
    SetHeaterState(0, kHeaterOff);
    SetLightSource(0);
  }
  if (m_pSplicer) {
    // A splicer that has left the device list may be destroyed, so its pointer is dropped without
    // a call on it.
    if (IsListed(m_pSplicer)) {
      m_pSplicer->Deactivate();
      m_pSplicer->Unlock();
    }
    m_pSplicer = nullptr;
  }
  m_nTempStep = kStepIdle;
  const int result = CAlgorithmPoincareBase::Deactivate();
  // An inactive application has no reading to give.
  ForgetReadings();
  return result;
}

// Marks everything a splice measurement yields as absent, with -1 standing for "no value". Each
// start calls it too, so results do not outlive a restart.
void CAlgorithmPoincarePER::ClearSpliceResults() {
  m_dSpliceAngle = -1.0;
  m_nSpliceResultValid = 0;
  m_dSplicePER = -1.0;
  m_dPERA = -1.0;
  m_dPERB = -1.0;
}

// Refuses an index outside 0 and 1 or a heater that was not detected, so callers can switch a
// heater without asking first whether it exists.
int CAlgorithmPoincarePER::SetHeaterState(int index, int state) {
  if (index != 0 && index != 1) return kHeaterNotAvailable;
  if (!m_nHeaterAvail[index] || !m_pPolarimeterDriver) return kHeaterNotAvailable;
  // Notes the commanded state before the driver is called. The broadcast follows whatever the
  // driver answers, so the bars redraw in either case.
  m_nHeaterState[index] = state;
  const int result = m_pPolarimeterDriver->SetHeater(index, state);
  Broadcast(this, kEventState);
  return result;
}

// ---- Light source.

int CAlgorithmPoincarePER::SetLightSource(int on) {
  if (!m_pPolarimeter) return kNoContinuousSweep;
  return m_pPolarimeter->SetLaser(on ? 1 : 0);
}

bool CAlgorithmPoincarePER::HasLightSource() {
  return m_pPolarimeter && m_pPolarimeter->HasLaser() && m_pPolarimeter->HasLaserSwitch();
}

int CAlgorithmPoincarePER::GetLightSourceState() { return m_pPolarimeter ? m_pPolarimeter->GetLaser() : 0; }

bool CAlgorithmPoincarePER::HasSplicer() {
  ForgetRemovedDevices();
  return m_pSplicer != nullptr;
}

void CAlgorithmPoincarePER::ForgetOwnRemovedDevices() {
  const bool analyzerGone = m_pPolarimeter && !IsListed(m_pPolarimeter);
  const bool splicerGone = m_pSplicer && !IsListed(m_pSplicer);
  // This runs on every tick, so the usual case leaves before the worker is disturbed.
  if (!analyzerGone && !splicerGone) return;
  // The alignment worker drives both: it ends before either is forgotten.
  StopAlignThread();
  if (splicerGone) {
    // The pointer changes under the same lock that guards sending to the splicer. The analyzer's
    // pointer is left alone here, as the base forgets it right after this call.
    std::lock_guard<std::mutex> lock(m_SplicerSendLock);
    m_pSplicer = nullptr;
  }
}

// ---- Acquisition.

int CAlgorithmPoincarePER::GetSweepCapability() {
  // Answers 0 without a laser, 1 for a laser that cannot sweep, 2 for a sweep without a confirmed
  // trigger cable and 3 with one. A cable whose state is still unknown (-1) counts as 2.
  ForgetRemovedDevices();
  if (!m_pLaser) return 0;
  CDriverTLSGeneric* laser = m_pLaser->GetTLSDriver();
  if (!laser || !laser->CanSweep()) return 1;
  return m_nTriggerCable == 1 ? 3 : 2;
}

bool CAlgorithmPoincarePER::IsWavelengthScanMode() { return m_nMeasurementType == 1; }

// Notes the outcome of each start for RunModeCommand. A scan that falls back to manual starts once
// more from inside StartInMode, so the count rises by two and the outer result is written last.
int CAlgorithmPoincarePER::StartAcquisition() {
  const int result = StartInMode();
  m_nLastStartResult = result;
  ++m_nStartCount;
  return result;
}

int CAlgorithmPoincarePER::StartInMode() {
  ForgetRemovedDevices();
  // An analyzer deactivated under the application has no link: the start
  // would reach its driver and answer whatever a closed link answers.
  if (LostPolarimeter()) return kNoPolarimeter;
  // A run already going on is refused, so callers that want to restart have to stop first.
  if (!IsActive() || m_nRunState != 0) return kRefused;
  m_dReferencePER = -1.0;
  m_Current.SetRowCount(0);

  if (m_nMeasurementType == 1) {
    const int capability = GetSweepCapability();
    if (capability == 0) {
      // Sets the mode to 0 before it starts again, so the nested start takes the fixed-wavelength
      // branch and cannot come back here.
      SetManualMode();
      return kNoLaser;
    }
    if (capability == 1) {
      ReportRefused("This laser source does not support continuous wavelength sweep operation.");
      SetManualMode();
      return kNoContinuousSweep;
    }
    // A span set to 0 or less would scan nothing: the scan's own span then.
    if (!(m_dSweepRange > 0.0)) m_dSweepRange = kScanSpanNm;
    const double span = m_dSweepRange;
    // The set wavelength is the centre of the scan: 1550 with a span of 10 sweeps from 1545 to
    // 1555.
    m_dRunStartWavelength = m_dWavelength - span / 2.0;
    m_dStopWavelength = m_dWavelength + span / 2.0;
    m_dSweepRate = m_dScanRate > 0.0 ? m_dScanRate : 20.0;
    // Without a confirmed cable the scan uses mode 2 with the usual sample count, as a
    // fixed-wavelength run does, while the laser sweeps.
    if (capability < 3) {
      m_nAcquisitionMode = 2;
      m_nSamples = kSamples;
    } else {
      // One triggered acquisition over the whole sweep.
      m_nAcquisitionMode = 1;
      // The sampling rate is in kHz, hence the factor of 1000. A span of 10 nm at 20 nm/s lasts
      // 0.5 s, which at 10 kHz would be 5000 samples. The clamp comes before the cast, so a very
      // slow sweep cannot overflow the int.
      const double seconds = std::fabs(span) / m_dSweepRate;
      m_nSamples = static_cast<int>(std::clamp(seconds * kSamplingRate * 1000.0, 3.0, 2000000.0));
    }
    m_fSamplingRate = kSamplingRate;
  } else {
    m_dSweepRate = 0.0;
    m_nAcquisitionMode = 2;
    m_dRunStartWavelength = m_dWavelength;
    m_dStopWavelength = m_dWavelength;
    m_nSamples = kSamples;
    m_fSamplingRate = kSamplingRate;
    int result = m_pPolarimeterDriver->SetSystemFlagA(0);
    if (result != 0) return result;
    int count = 0;
    // Takes the counter's present value as the baseline, so that DetectTriggers reacts to changes
    // after this start and not to triggers from before it.
    result = m_pPolarimeterDriver->GetSystemValue18(count);
    if (result != 0) return result;
    m_nTriggerCounter = count;
    m_nTriggerMode = kTriggerNone;
    m_LastTriggerTime = 0;
  }
  ClearSpliceResults();
  // The base's start without its calibration grid and with the run's own
  // start wavelength and sweep rate.
  m_pPolarimeterDriver->SetUserCalActive(m_nFactoryCalibrationOnly == 0 ? 1 : 0);
  m_FittedSOP.Clear();
  return CheckStartConditions(1);
}

// Ends a heating cycle along with the acquisition. Whoever starts a cycle therefore has to change
// the mode first, because the stop inside SetMeasurementMode would set the step back to idle.
int CAlgorithmPoincarePER::StopAcquisition() {
  SetHeaterState(0, kHeaterOff);
  StopAlignThread();
  m_nTempStep = kStepIdle;
  return CAlgorithmPoincareBase::StopAcquisition();
}

int CAlgorithmPoincarePER::RunModeCommand(int (CAlgorithmPoincarePER::*setMode)()) {
  ForgetRemovedDevices();
  // Without an analyzer to acquire on nothing would run: the mode stays, and
  // the script learns why (send "DeActivate", then "Activate").
  if (LostPolarimeter()) return kNoPolarimeter;
  // SetMeasurementMode does nothing when the mode is unchanged, so comparing the start count
  // before and after tells whether the mode function started anything.
  const unsigned starts = m_nStartCount;
  (this->*setMode)();
  // The mode it is in already, with its acquisition stopped: started now.
  if (m_nStartCount == starts) return m_nRunState != 0 ? kOk : StartAcquisition();
  // A scan that cannot run falls back to manual from inside its start; the
  // scan's own code is noted after that manual start's, and is the answer.
  return m_nLastStartResult;
}

int CAlgorithmPoincarePER::RestartAcquisition() {
  // A restart for a change that has nothing to do with the laser's power
  // (Auto Gain) never ends a running acquisition over that power, which its
  // start would refuse: the acquisition goes on as it is, and the reason is
  // told without a box.
  if (m_nRunState != 0) {
    ForgetRemovedDevices();
    // Checked against the power the laser would really be set to, the setting times the factor.
    // When nothing is running this is skipped and the start itself reports the problem.
    if (const std::string refusal = PowerRangeRefusal(m_dTLSPower * m_dPowerFactor); !refusal.empty()) {
      const std::string text = "The acquisition goes on as it was started; it was not started again: " + refusal;
      travo::AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
      travo::AppStatus().SetStatusMessage(text);
      return kRefused;
    }
  }
  // The stop also ends a heating cycle that is under way.
  StopAcquisition();
  return StartAcquisition();
}

// Moves the centre wavelength so that the whole span fits the laser. It does not look at the mode,
// so a fixed-wavelength centre is moved too. Without a laser, or when the laser does not give its
// limits, the wavelength stays as it is and the answer is 0.
int CAlgorithmPoincarePER::PrepareStart() {
  ForgetRemovedDevices();
  CDriverTLSGeneric* laser = m_pLaser ? m_pLaser->GetTLSDriver() : nullptr;
  if (!laser) return 0;
  double minimum = 0.0, maximum = 0.0;
  if (laser->GetWavelengthMinMax(minimum, maximum) != 0) return 0;
  const double half = m_dSweepRange / 2.0;
  const double wanted = m_dWavelength;
  // Rounds inward to 0.1 nm, so the corrected span cannot end up outside again. For a laser from
  // 1500 to 1600 nm and a span of 10, a centre of 1502 becomes 1505.
  if (m_dWavelength - half < minimum) m_dWavelength = std::ceil((minimum + half) * 10.0) / 10.0;
  // The upper end keeps half a nanometre free, as the base's sweep runs that far past its stop.
  // With the same laser and span, 1598 becomes 1594.5.
  if (m_dWavelength + half > maximum - 0.5) m_dWavelength = std::floor((maximum - half - 0.5) * 10.0) / 10.0;
  if (m_dWavelength != wanted) {
    // The bar's field and a script's "Get" show the corrected centre; the
    // user learns why, wherever the wavelength came from.
    const std::string text = travo::StrFormat(
        "Wavelength has been changed to %.3f nm. Reason: the sweep range of %s nm around %.3f nm must lie within "
        "the laser's wavelengths, %s to %s nm",
        m_dWavelength, travo::PlainNumber(m_dSweepRange).c_str(), wanted, travo::PlainNumber(minimum).c_str(),
        travo::PlainNumber(maximum - 0.5).c_str());
    travo::AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
    travo::AppStatus().SetStatusMessage(text);
  }
  return 0;
}

int CAlgorithmPoincarePER::ApplyChangedSettings() { return PrepareStart(); }

int CAlgorithmPoincarePER::CheckTriggerCableForSweep(int status) {
  // Replaces the base's question to the user: the status is just noted, as 1 for connected, 0 for
  // missing and -1 for unknown, and the run goes on. GetSweepCapability then picks the kind of
  // scan from it.
  m_nTriggerCable = status == kNoTriggerCable ? 0 : status == 0 ? 1 : -1;
  return 0;
}

// ---- Modes and reference.

int CAlgorithmPoincarePER::SetMeasurementMode(int mode) {
  // An unchanged mode leaves the acquisition alone, running or stopped. Otherwise the old run is
  // stopped first, since StartInMode refuses while one is going on. The answer is 0 even if the
  // new start fails.
  if (mode == m_nMeasurementType) return 0;
  StopAcquisition();
  m_nMeasurementType = mode;
  StartAcquisition();
  return 0;
}

int CAlgorithmPoincarePER::SetManualMode() {
  // Needed here as well as in the start, because no start happens when the mode is already manual.
  ClearSpliceResults();
  SetMeasurementMode(0);
  ResetReference();
  return 0;
}

int CAlgorithmPoincarePER::SetLiveMode() {
  // Live and manual share mode 0; they differ in whether the reference is still tracked or held.
  SetMeasurementMode(0);
  ArmLiveReference();
  return 0;
}

int CAlgorithmPoincarePER::SetWavelengthScanMode() {
  SetMeasurementMode(1);
  ResetReference();
  return 0;
}

void CAlgorithmPoincarePER::ArmLiveReference() {
  // Just raises a flag, which the next PeriodicUpdate turns into the end of reference tracking
  // before it polls new data.
  m_nLiveArmed = 1;
  travo::AppStatus().PlayAppSound(4);
}

// Begins a new reference: tracking is on, and the samples here and in the driver, the calculator
// and the trace are emptied together. Points left in one of them would mix the old state with the
// new one.
void CAlgorithmPoincarePER::ResetReference() {
  m_dReferencePER = -1.0;
  m_nReferenceTracking = 1;
  m_Current.SetRowCount(0);
  if (m_pPolarimeterDriver) m_pPolarimeterDriver->GetAcquisition().SetRowCount(0);
  m_Calculator.Reset();
  m_PolarTrace.SetRowCount(0);
}

// ---- Periodic operation.

bool CAlgorithmPoincarePER::IsBusy() { return m_nTempStep.load() != kStepIdle; }

// The order matters: a live request and a trigger take effect before the base evaluates this
// tick's data, and the heating cycle runs after it, so that its decisions rest on the newest
// values.
void CAlgorithmPoincarePER::PeriodicUpdate() {
  ForgetRemovedDevices();
  // The exchange reads and clears the request in one step, so a request raised by another thread
  // meanwhile is kept for the next tick.
  if (m_nSpliceAngleRequest.exchange(0) != 0) StartSpliceAngleMeasurement();
  PollSplicer();
  if (m_nLiveArmed) {
    m_nReferenceTracking = 0;
    m_nLiveArmed = 0;
  }
  if (m_nMeasurementType == 0) DetectTriggers();
  CAlgorithmPoincareBase::PeriodicUpdate();
  RunTemperatureCycle();
}

// Watches the analyzer's trigger counter during fixed-wavelength runs and sorts triggers into
// single ones and quick pairs. Several counts between two ticks look like one trigger, since just
// the change is seen.
void CAlgorithmPoincarePER::DetectTriggers() {
  const uint32_t now = travo::Clock().GetTickCount();
  if (m_LastTriggerTime != 0 && Since(now, m_LastTriggerTime) > kTriggerForgetMs) {
    m_LastTriggerTime = 0;
    m_nTriggerMode = kTriggerNone;
  }
  if (!m_pPolarimeterDriver) return;
  int count = 0;
  // A failed read is treated like an unchanged counter; the next tick tries again.
  if (m_pPolarimeterDriver->GetSystemValue18(count) != 0 || count == m_nTriggerCounter) return;
  m_nTriggerCounter = count;
  const uint32_t interval = Since(now, m_LastTriggerTime);
  if (m_LastTriggerTime != 0 && interval < kDoubleTriggerMs) {
    // Places the synchronising time half an interval after the second trigger. If triggers at
    // ticks 10000 and 10400 count as a pair, the time is 10600.
    m_SyncTime = now + interval / 2;
    m_nTriggerMode = kTriggerSynchronising;
  } else {
    m_SyncTime = 0;
    travo::AppLog().LogInfo("Trigger Detected", __FILE__, __LINE__);
    m_nTriggerMode = kTriggerDetected;
  }
  // 0 stands for "no trigger": a trigger at tick 0 is kept as tick 1.
  m_LastTriggerTime = now != 0 ? now : 1;
  // Samples taken before the trigger are dropped, so the set starts anew from here.
  m_Current.SetRowCount(0);
}

// Advances the heating cycle by at most one step per tick. The plain cycle heats, cools and
// settles one heater; the splice measurement does so for heater 0 and then heater 1. A step ends
// when its time is over or, in automatic mode, when the data show that it is done.
void CAlgorithmPoincarePER::RunTemperatureCycle() {
  const int step = m_nTempStep.load();
  if (step == kStepIdle) return;
  const uint32_t now = travo::Clock().GetTickCount();
  const int heatingMs = SecondsToMs(SettingValue(kHeatingTime, m_dHeatingTime));
  int coolingMs = SecondsToMs(SettingValue(kCoolingTime, m_dCoolingTime));
  int settlingMs = SecondsToMs(SettingValue(kSettlingTime, m_dSettlingTime));
  const bool automatic = m_Settings.GetInt(kHeatingTimeAuto, m_nHeatingTimeAuto) != 0;

  bool endNow = false;
  // Automatic heating ends once the calculator reports enough coverage, and the time it took sets
  // the following steps: 20 s of heating gives 22 s of cooling and 60 s of settling. If coverage
  // is not reached, the step's set time still ends it.
  if (automatic && (step == kStepHeat || step == kStepHeatA || step == kStepHeatB) && m_Calculator.m_coverage >= 2) {
    const uint32_t elapsed = Since(now, m_StepStart);
    m_nMeasuredCooling = static_cast<int>(elapsed * 1.1);
    m_nMeasuredSettling = static_cast<int>(elapsed * 3.0);
    endNow = true;
  }
  if (automatic && (step == kStepSettle || step == kStepSettleA || step == kStepSettleB)) {
    // The first tick of a settling step takes the comparison point; later checks measure how far
    // the SOP moved since the one before.
    if (!m_bSettleReferenceTaken) {
      m_SettleReference = m_CurrentSOP;
      m_SettleCheckTime = now;
      m_bSettleReferenceTaken = true;
    } else if (Since(now, m_SettleCheckTime) >= kSettleCheckMs) {
      const double d = m_CurrentSOP.GetDistance(m_SettleReference);
      travo::AppLog().LogApplication(travo::StrFormat("d=%.6f", d), __FILE__, __LINE__);
      m_SettleReference = m_CurrentSOP;
      m_SettleCheckTime = now;
      // A distance of exactly 0 does not count as settled, since it can mean that no new SOP has
      // arrived between the two checks.
      if (d > 0.0 && d < kSettledDistance) {
        endNow = true;
        travo::AppLog().LogInfo(travo::StrFormat("Settling automatically stopped (d=%.6f)", d), __FILE__, __LINE__);
      }
    }
  }
  if (automatic) {
    coolingMs = m_nMeasuredCooling;
    settlingMs = m_nMeasuredSettling;
  }
  // The start functions leave the duration at 0, so the first heating follows the setting as it
  // stands on each tick, and an edit during that step takes effect.
  const int duration = m_nStepDuration != 0 ? m_nStepDuration : heatingMs;
  if (!endNow && Since(now, m_StepStart) < static_cast<uint32_t>(std::max(duration, 0))) return;

  m_StepStart = now;
  m_bSettleReferenceTaken = false;
  // The steps follow one another by number, so the order of the step constants is part of the
  // logic. The first heating steps have no case below, because the start functions enter them
  // directly.
  const int next = step + 1;
  m_nTempStep = next;
  switch (next) {
    case kStepCool:
      SetHeaterState(m_nActiveHeater, kHeaterCooling);
      // Holds the reference found while heating, from the next tick on, so that cooling is
      // measured against it.
      ArmLiveReference();
      m_nStepDuration = coolingMs;
      break;
    case kStepSettle:
      SetHeaterState(m_nActiveHeater, kHeaterOff);
      m_nStepDuration = settlingMs;
      break;
    case kStepCoolA:
      SetHeaterState(0, kHeaterCooling);
      ArmLiveReference();
      m_nStepDuration = coolingMs;
      break;
    case kStepSettleA: {
      SetHeaterState(0, kHeaterOff);
      // Heater 0's axis has to be kept now, because the reset at the start of the second heating
      // empties the calculator.
      TakeFittedAxis(m_AxisA, m_nSignA, m_dPERA);
      m_nStepDuration = settlingMs;
      break;
    }
    case kStepHeatB:
      SetHeaterState(1, kHeaterHeating);
      // Gives heater 1 a fit of its own, without heater 0's points.
      ResetReference();
      m_nStepDuration = heatingMs;
      break;
    case kStepCoolB:
      SetHeaterState(1, kHeaterCooling);
      ArmLiveReference();
      // The product is 0 as soon as one of the two signs is 0, that is, when one axis could not be
      // told apart: signs 1 and 0 warn, 1 and -1 do not.
      if (m_nSignA * m_nSignB == 0)
        travo::AppLog().LogInfoCustomer("Warning: Fast/Slow axis detection uncertain.", __FILE__, __LINE__);
      travo::AppLog().LogApplication(travo::StrFormat("Measured Splice Angle=%.2f", m_dSpliceAngle.load()), __FILE__,
                                     __LINE__);
      m_nStepDuration = coolingMs;
      break;
    case kStepSettleB:
      SetHeaterState(1, kHeaterOff);
      m_nStepDuration = settlingMs;
      break;
    // Reached after the last settling step of either cycle; going idle makes IsBusy answer false
    // again.
    default:
      m_nTempStep = kStepIdle;
      m_nStepDuration = 0;
      break;
  }
}

int CAlgorithmPoincarePER::StartTemperatureCycle() {
  travo::AppLog().LogInfo("TempCycle started", __FILE__, __LINE__);
  // Has to come before the step is set: a change of mode stops the acquisition, which resets the
  // step to idle.
  SetMeasurementMode(0);
  ClearSpliceResults();
  m_StepStart = travo::Clock().GetTickCount();
  m_nStepDuration = 0;
  m_bSettleReferenceTaken = false;
  // Holding Ctrl chooses heater 1 if it was detected; otherwise heater 0 is used.
  m_nActiveHeater = travo::DeviceUi().IsCtrlKeyDown() && m_nHeaterAvail[1] ? 1 : 0;
  // Set ahead of the heater command, whose broadcast lets the bars look at the state: they find
  // the application busy already.
  m_nTempStep = kStepHeat;
  SetHeaterState(m_nActiveHeater, kHeaterHeating);
  ResetReference();
  return 0;
}

// Measures with both heaters in turn, starting with heater 0; RunTemperatureCycle does the rest.
// It is reached by the "SpliceAngle" command or by a request that PeriodicUpdate picks up.
int CAlgorithmPoincarePER::StartSpliceAngleMeasurement() {
  travo::AppLog().LogInfo("Splice Angle Measurement Started", __FILE__, __LINE__);
  ClearSpliceResults();
  SetMeasurementMode(0);
  // Without both heaters no cycle begins and the answer is still 0, though by then earlier results
  // are cleared and the mode is fixed wavelength.
  if (!m_nHeaterAvail[0] || !m_nHeaterAvail[1]) return 0;
  m_StepStart = travo::Clock().GetTickCount();
  m_nStepDuration = 0;
  m_bSettleReferenceTaken = false;
  m_nActiveHeater = 0;
  m_nTempStep = kStepHeatA;
  SetHeaterState(0, kHeaterHeating);
  ResetReference();
  return 0;
}
