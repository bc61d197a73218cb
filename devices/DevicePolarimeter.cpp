// CDevicePolarimeter: driver, modes, reads, plots, bars, activation with the
// firmware question and the internal laser, settings, firmware update and
// the properties sheet.
#include "DevicePolarimeter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Clock.h"
#include "DeviceUi.h"
#include "Format.h"
#include "InstrumentDialogs.h"
#include "InstrumentSupport.h"
#include "PromptHost.h"
#include "SettingDeclarations.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/DeviceChoiceCode.h"

// The runtime class macro lets the framework make the device by its class name, so the class needs
// a constructor that takes no arguments.
IMPLEMENT_DYNCREATE(CDevicePolarimeter, CDeviceGeneric)
static const travo::CommandWordsRegistration<CDevicePolarimeter> travoCommandWords(
    travo::CommandWordsWhen::kWhileActive);

// What a measurement application is told when it finds no instrument of
// this kind.
static const travo::DeviceChoiceCodeEntry kNoInstrumentCode("CDevicePolarimeter", 74);

namespace {

// The two %s take the model code and then the serial number, in the order Activate passes them. A
// change to the text must keep both places and their order.
constexpr const char* kFirmwareQuestion =
    "The instrument %s (S/N:%s) uses an unknown or older firmware version.\r"
    "It is recommended to update to the current firmware version that\r"
    "comes with the Trevanor.\r\r"
    "NOTE: Do not turn off the instrument during the update process !\r\r"
    "Do you want to update now ?";

// Set while the firmware dialog runs.
std::atomic<int> g_firmwareUpdateRunning{0};

}  // namespace

// Builds a device that is complete but not connected: names and bar files, then the driver, then
// the plots, properties and value rules that scripts and bars rely on. The driver comes before the
// closing SetMode, which passes the mode on to it.
CDevicePolarimeter::CDevicePolarimeter() {
  m_DeviceIDString = "Polarimeter";
  m_DeviceName = "Polarimeter";
  m_strAppBarFile1 = "CDevicePolarimeter1.xml";
  m_strAppBarFile2 = "CDevicePolarimeterSub1.xml";
  SetTargetName(std::string());
  m_bCanLog = 1;
  // Emulation is settled here, when the driver is made. A later change of the setting does not
  // reach this driver through this class.
  auto driver = std::make_unique<CVelkDriverPolarimeter>(travo::EmulationModeSetting() ? 1 : 0);
  driver->SetModelCode("KX-1");
  // The model code is set through the local pointer first, because the move leaves it empty. From
  // here on the driver is reached through GetPolarimeterDriver.
  m_pDriver = std::move(driver);
  AddPlot("Poincare", 1, 3, 2, 0, nullptr);
  AddPlot("Stokes (norm)", 2, 3, 3, 0, nullptr);
  AddPlot("Stokes", 13, 3, 3, 0, nullptr);
  AddPlot("DOP", 6, 1, 3, 0, nullptr);
  AddPlot("Power", 5, 1, 3, 0, nullptr);

  AddProperty("DigitalOutput", nullptr, 0x210);
  AddProperty("Switch", nullptr, 0x210);
  AddProperty("Mode", nullptr, 0x110);
  AddProperty("SamplingRate", nullptr, 0x310);
  AddProperty("TriggerSource", nullptr, 0x310);
  AddProperty("PreTrigSamples", nullptr, 0x310);
  AddProperty("PostTrigSamples", nullptr, 0x310);
  AddProperty("LoggingInterval", nullptr, 0x310);
  AddProperty("LoggingMax", nullptr, 0x310);
  AddProperty("LoggingFilenameBody", nullptr, 0x310);
  AddProperty("IsLogging", nullptr, 0x110);
  // Any number, kept within the range the bar's field offers, a change
  // reported; the bar writes it by the same accessor.
  AddSetting(
      travo::setting::kTraceSensitivity,
      [this](double& value) {
        value = m_dTraceSensitivity;
        return true;
      },
      [this](double value) {
        // The field is compared with the value asked for, so a value that was kept within the
        // range is told to the caller. Asked for 2.5, the field holds 2, the two differ, and
        // "2.000" is reported.
        SetTraceSensitivity(value);
        if (m_dTraceSensitivity != value)
          ReportValueChanged("TraceSensitivity", travo::StrFormat("%.3f", m_dTraceSensitivity),
                             "the trace sensitivity lies between 0 and 2.");
        // A missing driver is simply passed over here, and the answer is kOk either way, as the
        // sensitivity itself is held in the device.
        if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) driver->ReadSettings();
        return static_cast<int>(kOk);
      },
      kRemoteGetSet, [](double value) { return travo::StrFormat("%.3f", value); });
  AddProperty("TrigSenseAngle", nullptr, 0x310);
  AddProperty("TrigSenseTime", nullptr, 0x310);
  AddProperty("Laser", nullptr, 0x310);
  // The instrument clamps wavelength, sweep rate and sampling rate, and the
  // device the gain, the trace sensitivity and a negative log length: those
  // take any number, and a change is reported.
  for (const char* name : {"DigitalOutput", "Laser"}) SetValueRule(name, ValueRule::Switch());
  // The bounds are nearly the whole range of a double, so in practice any finite number passes and
  // the instrument does the limiting.
  SetValueRule("SamplingRate", ValueRule::Real(-1e308, 1e308));
  SetValueRule("LoggingMax", ValueRule::Flag());
  AddInstrumentSettings();
  SetValueRule("Switch", ValueRule::Whole(0, 1));
  for (const char* name : {"PreTrigSamples", "PostTrigSamples"}) SetValueRule(name, ValueRule::Count());
  SetValueRule("LoggingInterval", ValueRule::Seconds());
  SetValueRule("TrigSenseAngle", ValueRule::Real(0.0, 180.0));
  SetValueRule("TrigSenseTime", ValueRule::Real(0.0, 86400000.0));
  // Gives the new driver the logging flag that belongs to the initial mode. The acquisition
  // commands in SetMode are sent only once the driver is connected, so Activate calls it again.
  SetMode(m_nMode);
}

CDevicePolarimeter::~CDevicePolarimeter() {
  // A running stream is this class's kind of log: it stops here, as the base
  // can only stop its own kind. The stream file goes with the driver's lock
  // held, before the bars.
  if (IsLogging() && m_Settings.GetInt("IsStreaming", 0) != 0) StopStreaming();
  if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) driver->SetSampleDump(nullptr);
}

// Makes the device and enters it in the application's list before ResetSettings runs. The pointer
// returned is the same object the list was given, so a caller must not treat it as its own to
// delete.
CDevicePolarimeter* CDevicePolarimeter::Create() {
  auto* device = new CDevicePolarimeter;
  travo::AppDevices().AddDevice(device);
  device->ResetSettings();
  return device;
}

// Gives null when the held driver is missing or of another class. Callers test the result before
// they use it, and new ones must do the same.
CVelkDriverPolarimeter* CDevicePolarimeter::GetPolarimeterDriver() {
  return DynamicDowncast<CVelkDriverPolarimeter>(m_pDriver.get());
}

// The stop mode has no case of its own: it and any unknown value give "Stop".
const char* CDevicePolarimeter::ModeName(int mode) {
  switch (mode) {
    case kModeContinuous:
      return "Continuous";
    case kModeOneshot:
      return "Oneshot";
    case kModeTrace:
      return "Trace";
    default:
      return "Stop";
  }
}

// ---- Mode.

int CDevicePolarimeter::SetMode(int mode) {
  // The mode is kept even without a driver, so a mode chosen before the connection is the one
  // Activate applies later.
  m_nMode = mode;
  // A software trigger still waiting is dropped with each mode change, so a Oneshot begun later
  // does not fire on an old request.
  m_bSoftTrigger = 0;
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return 0;
  // The application's tick takes one acquisition step per tick unless
  // stopped; Oneshot waits there for the software trigger.
  driver->SetLoggingMode(mode == kModeStop ? 0 : 1);
  if (driver->IsConnected()) {
    // The running acquisition is stopped before the measurement mode changes, so the new mode does
    // not start in the middle of the old one.
    driver->StopAcquisition();
    // Continuous and Oneshot measure in the same way (1) and differ only in when the application's
    // tick takes a step. Trace is 2, and Stop or an unknown mode is 0.
    const int measurement = (mode == kModeContinuous || mode == kModeOneshot) ? 1 : mode == kModeTrace ? 2 : 0;
    driver->SetMeasurementMode(measurement);
  }
  return 0;
}

int CDevicePolarimeter::SetSoftTrigger(int flag) {
  m_bSoftTrigger = flag;
  return m_bSoftTrigger;
}

double CDevicePolarimeter::GetSamplingInterval() { return m_Settings.GetDouble("DataLogInterval", 0.0); }

// Busy means any mode but Stop, whether or not something is being logged. A device in Continuous
// mode is therefore busy while HasRunGoing is still false.
bool CDevicePolarimeter::IsBusy() { return m_nMode != kModeStop; }

bool CDevicePolarimeter::HasRunGoing() { return IsLogging(); }

// Polls the driver until one measurement is complete, then copies it to the caller. It blocks the
// calling thread, sleeping kReadPauseMs between tries. Two separate limits end it with
// kNoUsableReading: time while the instrument is still acquiring, and a count of failed reads. A
// null measurement is allowed and just waits for a reading.
int CDevicePolarimeter::ReadSOPMeasurement(CMeasurementGeneric* measurement) {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kNotSupported;
  travo::IClock& clock = travo::Clock();
  // An instrument that keeps acquiring is given the acquisition's own
  // duration and a margin, never more.
  const double rate = driver->GetSamplingRate();
  // The quotient is used as milliseconds, so the rate counts samples per millisecond: 2000 samples
  // at a rate of 100 take 20 ms. A rate of zero or less would make the division useless, and only
  // the margin is waited.
  const double acquisitionMs = rate > 0 ? driver->GetSamples() / rate : 0.0;
  // The clamp keeps the cast to an unsigned number within range and caps the acquisition's share
  // at one hour, however low the rate.
  const uint32_t busyLimit = kBusyMarginMs + static_cast<uint32_t>(std::clamp(acquisitionMs, 0.0, 3600000.0));
  const uint32_t start = clock.GetTickCount();
  int errors = 0;
  for (;;) {
    int done = 0;
    const int r = driver->ReadMeasurement(&done, -1, 2147483647);
    if (r == 0) {
      if (measurement) measurement->CopyFrom(driver->GetAcquisition(), 0);
      return 0;
    }
    if (r == CVelkDriverPolarimeter::kStillRunning) {
      // The difference of two unsigned ticks stays right when the tick counter wraps past zero
      // during the wait. Comparing the tick with a precomputed end time would not.
      if (clock.GetTickCount() - start >= busyLimit) return kNoUsableReading;
    } else {
      // Failures add up over the whole call; a "still running" answer in between does not reset
      // the count. The try that reaches kReadErrorTries gives up at once, without another restart
      // or pause.
      if (++errors >= kReadErrorTries) return kNoUsableReading;
      // After a failed read the acquisition is marked active again, so that the next pass has
      // something to read.
      driver->SetAcquisitionActive(1);
    }
    clock.Sleep(kReadPauseMs);
  }
}

// ---- Model, category, measurement.

bool CDevicePolarimeter::CheckModel(const std::string& model) {
  // This model is refused here even if the driver's own list holds it. Other models are accepted
  // when that list names them.
  if (model == "KX-2") return false;
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return false;
  const std::vector<std::string>& models = driver->GetAcceptedModels();
  return std::find(models.begin(), models.end(), model) != models.end();
}

int CDevicePolarimeter::GetDeviceCategory() { return kCategoryPolarimeter; }

CMeasurementGeneric* CDevicePolarimeter::GetCurrentMeasurement(int) {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  return driver ? driver->GetCurrentMeasurement() : nullptr;
}

// Hands a view a copy of its own, which the reader thread cannot change while the view draws. The
// caller's `copy` owns the record, so the pointer returned is valid only as long as `copy` is
// kept. When no copy could be made, the driver's own record is returned instead, or null without a
// driver.
CMeasurementGeneric* CDevicePolarimeter::GetMeasurementForView(int plot, std::unique_ptr<CMeasurementGeneric>& copy) {
  // The reader thread fills the driver's record.
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  copy = driver ? driver->CopyCurrentMeasurement() : nullptr;
  return copy ? copy.get() : GetCurrentMeasurement(plot);
}

bool CDevicePolarimeter::UsesDriver() { return true; }
bool CDevicePolarimeter::IsActive() { return CDeviceGeneric::IsActive(); }

bool CDevicePolarimeter::MatchesDescriptor(const std::string& descriptor) {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  return driver && driver->HasResourceName(descriptor) != 0;
}

// ---- Bars.

std::vector<travo::IBarHolder*> CDevicePolarimeter::Bars() {
  std::vector<travo::IBarHolder*> bars;
  // In embedded mode the list is empty, so GetBarCount answers 0 and GetBar answers null. ShowBar
  // turns to the application's XML bars instead.
  if (travo::AppEnvironment().IsEmbeddedMode()) return bars;
  bars.push_back(m_pSettingsBar.get());
  // A bar's number is its place in this list and so depends on the instrument. With the debug
  // switch on, the debug bar is number 2 with a laser and number 1 without. Entries may be null
  // until CreateBars has run, so users of the list check them.
  if (HasLaser()) bars.push_back(m_pLaserBar.get());
  if (travo::AppEnvironment().GetDebugSwitch()) bars.push_back(m_pDebugBar.get());
  return bars;
}

int CDevicePolarimeter::GetBarCount() { return static_cast<int>(Bars().size()); }

std::string CDevicePolarimeter::GetBarNames(int bar) {
  // The names follow the order of Bars, so a change to one needs the same change in the other.
  // Without a laser, 1 gives "Debug" and 2 gives "Error".
  std::vector<std::string> names = {"Settings"};
  if (HasLaser()) names.push_back("Laser");
  names.push_back("Debug");
  return bar >= 0 && bar < static_cast<int>(names.size()) ? names[static_cast<size_t>(bar)] : "Error";
}

void CDevicePolarimeter::CreateBar(std::unique_ptr<travo::IBarHolder>& holder, const char* barClass) {
  // A bar that exists already is kept, so a repeated call makes no second one and uses up no
  // further bar id. It is still given the current target name and hidden again.
  if (!holder) holder = travo::CreateDeviceBar(barClass, this, "Polarimeter", travo::AppDevices().NextBarId());
  if (!holder) return;
  holder->Bar().SetCommandTarget(GetTargetName());
  holder->Show(false);
}

int CDevicePolarimeter::CreateBars(void*) {
  // The bars need the main frame, so without one nothing is made and the answer is -1. The same
  // answer comes when one of the three could not be made; those that were made stay.
  if (!travo::AppDevices().HasMainFrame()) return -1;
  CreateBar(m_pSettingsBar, kSettingsBarClass);
  CreateBar(m_pLaserBar, kLaserBarClass);
  CreateBar(m_pDebugBar, kDebugBarClass);
  return m_pSettingsBar && m_pLaserBar && m_pDebugBar ? 0 : -1;
}

travo::IDeviceBar* CDevicePolarimeter::GetBar(int bar) {
  std::vector<travo::IBarHolder*> bars = Bars();
  if (bar < 0 || bar >= static_cast<int>(bars.size()) || !bars[static_cast<size_t>(bar)]) return nullptr;
  return &bars[static_cast<size_t>(bar)]->Bar();
}

// Takes a place in Bars, or one of two special numbers: -1 means the whole list, and -2 the
// settings bar together with a plot. With -2 only showing has an effect; hiding leaves everything
// as it is. A number outside the list is ignored and still answers 0.
int CDevicePolarimeter::ShowBar(int bar, int show) {
  if (travo::AppEnvironment().IsEmbeddedMode()) {
    travo::AppDocuments().ShowApplicationXMLBar(1, show != 0);
    travo::AppDocuments().ShowApplicationXMLBar(2, show != 0);
    return 0;
  }
  std::vector<travo::IBarHolder*> bars = Bars();
  auto showOne = [show](travo::IBarHolder* holder) {
    if (!holder) return;
    holder->Show(show != 0);
    // A bar misses the updates of NotifyBars while it is hidden, so it is refreshed as soon as it
    // is shown.
    if (show) holder->Bar().RefreshFromDevice();
  };
  if (bar == -1) {
    for (travo::IBarHolder* holder : bars) showOne(holder);
  } else if (bar == -2) {
    if (show) {
      showOne(m_pSettingsBar.get());
      OpenPlot(0, 0);
    }
  } else if (bar >= 0 && bar < static_cast<int>(bars.size())) {
    showOne(bars[static_cast<size_t>(bar)]);
  }
  return 0;
}

// Goes through the three members and not through Bars, as being shown is the only thing that
// counts here. Holders not yet created are skipped.
void CDevicePolarimeter::NotifyBars(int what, int hint, int value) {
  // Hidden bars catch up when they are shown (ShowBar refreshes them); the
  // debug bar would otherwise ask the instrument on every tick.
  for (travo::IBarHolder* holder : {m_pSettingsBar.get(), m_pLaserBar.get(), m_pDebugBar.get()})
    if (holder && holder->IsShown()) holder->Bar().UpdateFromDevice(what, hint, value);
}

// ---- Activation.

void CDevicePolarimeter::ReadLaserParts() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return;
  std::string value;
  // The laser counts as fitted when the instrument's information gives its part an ID. This flag
  // decides the laser bar's place in Bars and whether GetLaser may answer anything but 0.
  m_bHasLaser = !driver->GetXmlValue(value, "InstrumentInfo", "Part", "VCSEL", "PartID", -1).empty() ? 1 : 0;
  const std::string wavelength = driver->GetXmlValue(value, "InstrumentInfo", "Part", "VCSEL", "Wavelength", -1);
  // A wavelength of -1 marks one the instrument does not state, while a nominal current it does
  // not state is taken as 10. Text that is no number becomes 0 through atof.
  m_dLaserWavelength = wavelength.empty() ? -1.0 : std::atof(wavelength.c_str());
  const std::string current = driver->GetXmlValue(value, "InstrumentInfo", "Part", "VCSEL", "NominalCurrent", -1);
  m_dLaserNominalCurrent = current.empty() ? 10.0 : std::atof(current.c_str());
  // The switch board is a part of its own: SetLaser depends on this flag and not on m_bHasLaser.
  // An instrument can thus have a laser that cannot be switched from here.
  m_bLaserSwitch =
      !driver->GetXmlValue(value, "InstrumentInfo", "Part", "PCB_VCSEL_Switch", "PartID", -1).empty() ? 1 : 0;
}

// Connects through the base, settles the firmware question, then reads the laser parts, turns the
// laser off and applies the mode. The loop is there only for the firmware: a successful update
// starts the activation over. Each way out of it is a break, so the result is logged and the busy
// count lowered exactly once.
int CDevicePolarimeter::Activate() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return -1;
  travo::IAppCounters& counters = travo::AppCounters();
  counters.RaiseBusyCount();
  int result;
  for (;;) {
    result = CDeviceGeneric::Activate();
    if (result != 0) break;
    if (!m_bFirmwareWarningGiven) {
      std::string file, folder;
      if (driver->ReadInfoIni(file, folder) == 1) {
        const std::string question =
            travo::StrFormat(kFirmwareQuestion, driver->GetModelCode().c_str(), driver->GetSerialNumber().c_str());
        if (counters.AppMessageBox(question, travo::MB_YESNO | travo::MB_ICONQUESTION) != travo::IDYES) {
          // After a "No" the activation goes on with the firmware as it is, and this device object
          // does not ask again.
          m_bFirmwareWarningGiven = 1;
        } else {
          // The connection made by the base is given up first; UpdateFirmware then opens its own
          // when it finds the driver unconnected.
          driver->Disconnect();
          int updated = 0, failed = 1;
          UpdateFirmware(1, &updated, &failed, file.c_str());
          // Both flags must be right: an update that was made but also reported a failure ends the
          // activation with kFirmwareRefused, as does one that was cancelled.
          if (!updated || failed) {
            result = kFirmwareRefused;
            break;
          }
          // The instrument is disconnected now, so the base must activate it again. The warning
          // flag is still unset, so the firmware is checked once more on the way.
          continue;
        }
      }
    }
    ReadLaserParts();
    // This must follow ReadLaserParts, as SetLaser tests the switch flag read there. Its status is
    // not used: an instrument without the switch answers kNotSupported and is activated all the
    // same.
    SetLaser(0);
    result = SetMode(m_nMode);
    break;
  }
  travo::AppLog().LogGeneric(travo::StrFormat("Polarimeter (%s,%s,%s): Activate = 0x%X (%s)",
                                              driver->GetSerialNumber().c_str(), driver->GetDescriptor().c_str(),
                                              driver->GetDisplayName().c_str(), static_cast<unsigned>(result),
                                              VelkErrorConvertString(result, 0).c_str()));
  counters.LowerBusyCount();
  return result;
}

int CDevicePolarimeter::Deactivate() {
  // The bars are hidden before the base deactivates, because NotifyBars calls only shown bars and
  // a shown one may ask the instrument for values.
  ShowBar(-1, 0);
  ClosePlot(-1);
  return CDeviceGeneric::Deactivate();
}

// ---- Laser.

bool CDevicePolarimeter::HasLaser() { return m_bHasLaser != 0; }
int CDevicePolarimeter::GetLaser() { return HasLaser() ? m_bLaserOn.load() : 0; }

int CDevicePolarimeter::SetLaser(int on) {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!m_bLaserSwitch || !driver) return kNotSupported;
  // The laser is driven at half its nominal current, counted in steps and held to 4095 at most. If
  // a step were 0.01, a nominal current of 10 would give 0.5 * 10 / 0.01 = 500 steps.
  const double drive = std::min(0.5 * m_dLaserNominalCurrent / kLaserCurrentPerStep, 4095.0);
  std::array<int32_t, 10> words{};
  // Adding 0.5 before the cast rounds to the nearest step; the upper limit still gives 4095, as
  // 4095.5 is cut off. The other nine words stay zero and are sent too.
  words[0] = on ? static_cast<int32_t>(drive + 0.5) : 0;
  uint8_t block[40];
  // Ten words of four bytes fill the 40-byte block exactly, so the array and the block must change
  // size together. The bytes go out in the host's own order.
  std::memcpy(block, words.data(), sizeof block);
  const int status = driver->SetAnalogOutputBlock(block);
  // The flag changes only when the driver took the block, so after a failure GetLaser still tells
  // the last state that was set.
  if (status == 0) m_bLaserOn = on ? 1 : 0;
  return status;
}

// ---- Firmware, factory reset, properties.

bool CDevicePolarimeter::CanResetToFactory() { return true; }

int CDevicePolarimeter::ResetToFactory() { return travo::ResetVelkInstrumentToFactory(*this); }

bool CDevicePolarimeter::OnUpdateMenuCommand(unsigned commandId, unsigned context, travo::IMenuBuilder& menu) {
  bool handled = CDeviceGeneric::OnUpdateMenuCommand(commandId, context, menu);
  travo::EnableResetToFactory(commandId, context, handled, menu);
  return handled;
}

// Runs the firmware dialog on a connected driver, opening a connection if there is none. The
// answer is -1 only without a driver; a failed connection or update still answers 0. Callers must
// therefore judge the outcome by the two flags, which start as "not updated" and "failed" and keep
// those values if the dialog is never reached.
int CDevicePolarimeter::UpdateFirmware(int, int* updateMade, int* restartNeeded, const char* file) {
  int updated = 0;
  int failed = 1;
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (driver) {
    travo::IAppCounters& counters = travo::AppCounters();
    counters.RaiseBusyCount();
    // All devices are deactivated first, this one included, so that none is working while the
    // firmware is written. The connection is therefore tested only after this.
    travo::DeactivateAllDevices();
    const int previousTimeout = driver->SetTimeout(1000);
    bool connectedHere = false;
    int status = 0;
    if (!driver->IsConnected()) {
      status = driver->Connect();
      if (status != 0) {
        travo::ScopedMessageBoxCount modal;
        VelkErrorMessageBox("Could not communicate with instrument", status);
      } else {
        connectedHere = true;
      }
    }
    if (status == 0) {
      g_firmwareUpdateRunning = 1;
      travo::ScopedMessageBoxCount modal;
      travo::InstrumentDialogs().RunFirmwareDialog(*driver, file ? file : "", updated, failed);
      g_firmwareUpdateRunning = 0;
    }
    // A connection opened only for the update is closed again, and after an update the device is
    // deactivated in any case, as the old session no longer fits the instrument.
    if (connectedHere || updated) Deactivate();
    // The earlier timeout is put back only if the driver reported one above zero.
    if (previousTimeout > 0) driver->SetTimeout(previousTimeout);
    counters.LowerBusyCount();
    travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventRefresh, 0);
  }
  if (updateMade) *updateMade = updated;
  // Despite its name, this output carries the failed flag, and Activate reads it that way. Either
  // pointer may be null when the caller does not need the value.
  if (restartNeeded) *restartNeeded = failed;
  return driver ? 0 : -1;
}

bool CDevicePolarimeter::HasPropertiesDialog() { return true; }

int CDevicePolarimeter::ShowPropertiesDialog() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return -1;
  const bool wasConnected = driver->IsConnected() != 0;
  travo::IAppCounters& counters = travo::AppCounters();
  counters.RaiseBusyCount();
  int result;
  {
    travo::ScopedMessageBoxCount modal;
    result = travo::InstrumentDialogs().ShowDriverPropertySheet(
        travo::StrFormat("%s Properties", driver->GetDisplayName().c_str()), *driver,
        {travo::IInstrumentDialogs::kUserCalibrationPage, travo::IInstrumentDialogs::kDisplayPage});
  }
  // The sheet may have connected the driver itself. Only such a connection is closed here; one
  // that existed before the call is not disconnected by this line.
  if (!wasConnected && driver->IsConnected()) driver->Disconnect();
  driver->Uninitialize();
  travo::AppDeviceEvents().SetDeviceStateChanged();
  counters.LowerBusyCount();
  return result;
}

// ---- Settings.

std::string CDevicePolarimeter::GetRefSOPFileName() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  // The serial number in the name keeps the sets of several instruments apart: "123" gives
  // "RefSOPData123.pcal". Without a driver the name is just "RefSOPData.pcal". The number must be
  // the same at loading and saving, or the set is not found.
  return travo::CommonDataFile("RefSOPData" + (driver ? driver->GetSerialNumber() : std::string()) + ".pcal");
}

int CDevicePolarimeter::LoadSettings() {
  const int status = CDeviceGeneric::LoadSettings();
  // If the base fails, nothing of this class is loaded and the mode stays as it was.
  if (status != 0) return status;
  const std::string section = GetSettingsSection();
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!section.empty() && driver) {
    travo::IAppSettings& settings = travo::AppSettings();
    travo::LoadVelkIdentity(section, *driver, m_nUSBID, driver->GetModelCode());
    m_ExternalHeadSN = settings.GetSettingString(section, "ExternalHeadSN", "");
    m_PostCalDataFilename = settings.GetSettingString(section, "PostCalDataFilename", "");
    // The saved calibration is loaded only when a file name was stored; the name itself is kept
    // and written back by SaveSettings.
    if (!m_PostCalDataFilename.empty()) driver->LoadUserCalibration(m_PostCalDataFilename.c_str());
    // The four components are stored one by one, as "RefSOP1_0" to "RefSOP1_3", and SaveSettings
    // writes the same keys. A missing key gives 0.
    for (int i = 0; i < 4; ++i) {
      driver->GetRefSOP1()[i] = settings.GetSettingDouble(section, travo::StrFormat("RefSOP1_%d", i), 0.0);
      driver->GetRefSOP2()[i] = settings.GetSettingDouble(section, travo::StrFormat("RefSOP2_%d", i), 0.0);
    }
    driver->RefSOP1Type() = settings.GetSettingInt(section, "RefSOP1Type", 0);
    driver->RefSOP2Type() = settings.GetSettingInt(section, "RefSOP2Type", 0);
    driver->SetRefSOPUse(settings.GetSettingInt(section, "RefSOPUse", 0));
    driver->SetAnalogOutMode(settings.GetSettingInt(section, "AnalogOutMode", 0));
    // A missing or broken file leaves the set as it was.
    CCalibrationSet loaded;
    // Loading into a separate set first means that a file that fails halfway cannot leave the
    // driver's set partly overwritten.
    if (loaded.LoadFromFile(GetRefSOPFileName()) == 0) driver->GetRefSOPSet().Copy(loaded);
  }
  // The mode is not among the settings stored here: each successful load puts the device in
  // Continuous, even without a settings section or a driver.
  SetMode(kModeContinuous);
  return 0;
}

// The counterpart of LoadSettings: a key or type changed in one must be changed in the other, or
// the value falls back to its default at the next load.
int CDevicePolarimeter::SaveSettings() {
  const int status = CDeviceGeneric::SaveSettings();
  if (status != 0) return status;
  const std::string section = GetSettingsSection();
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  // With no section or no driver there is nothing more to store, which counts as success because
  // the base has already saved its part.
  if (section.empty() || !driver) return 0;
  travo::IAppSettings& settings = travo::AppSettings();
  travo::SaveVelkIdentity(section, *driver, m_nUSBID);
  settings.WriteSettingString(section, "ExternalHeadSN", m_ExternalHeadSN);
  settings.WriteSettingString(section, "PostCalDataFilename", m_PostCalDataFilename);
  for (int i = 0; i < 4; ++i) {
    settings.WriteSettingDouble(section, travo::StrFormat("RefSOP1_%d", i), driver->GetRefSOP1()[i]);
    settings.WriteSettingDouble(section, travo::StrFormat("RefSOP2_%d", i), driver->GetRefSOP2()[i]);
  }
  settings.WriteSettingInt(section, "RefSOP1Type", driver->RefSOP1Type());
  settings.WriteSettingInt(section, "RefSOP2Type", driver->RefSOP2Type());
  settings.WriteSettingInt(section, "RefSOPUse", driver->GetRefSOPUse());
  settings.WriteSettingInt(section, "AnalogOutMode", driver->GetAnalogOutMode());
  driver->GetRefSOPSet().SaveToFile(GetRefSOPFileName());
  return 0;
}
