// CDevicePolControllerDSP: driver and identity, model capabilities, bars and
// the polarimeter they borrow, properties and commands, activation with the
// firmware question, firmware update, property sheet and settings.
#include "DevicePolControllerDSP.h"

#include <cstdlib>

#include "ControllerBars.h"
#include "DeviceUi.h"
#include "Format.h"
#include "InstrumentDialogs.h"
#include "InstrumentSupport.h"
#include "PolControllerDSP.h"
#include "PromptHost.h"
#include "SequenceFiles.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CDevicePolControllerDSP, CDevicePolControllerGeneric)
static const travo::CommandWordsRegistration<CDevicePolControllerDSP> travoCommandWords;

namespace {

constexpr const char* kFirmwareQuestion =
    "The instrument %s (S/N:%s) uses an unknown or older firmware version.\r"
    "It is recommended to update to the current firmware version that\r"
    "comes with the Trevanor.\r\r"
    "NOTE: Do not turn off the instrument during the update process !\r\r"
    "Do you want to update now ?";

template <class Bar>
Bar* BarOf(const std::unique_ptr<travo::IBarHolder>& holder) {
  return travo::BarInterface<Bar>(holder.get());
}

}  // namespace

CDevicePolControllerDSP::CDevicePolControllerDSP() {
  m_pDriver = std::make_unique<CDriverPolControllerDSP>(travo::EmulationModeSetting() ? 1 : 0);
  SetType(1);
  AddProperty("Flags", nullptr, 0x110);
  AddProperty("Sequence", nullptr, 0x210);
  AddProperty("VoltageSequence", nullptr, 0x210);
  AddProperty("DriftComp", nullptr, 0x210);
  SetValueRule("DriftComp", ValueRule::Switch());
  // The timing settings (AddTimingSettings) answer from their accessors,
  // which the bars write through too. The length belongs to the scramble bar's random
  // sequence: refused (64, nothing sent) while that bar is hidden. After a
  // script's Set the shown bars show it and send their timing; a new length
  // gets a random sequence of it at once.
  AddTimingSettings(
      [this](const travo::setting::Declared& setting) {
        return &setting == &travo::setting::kSeqLength && !IsShown(m_pScrambleBar) ? kNotSupported : kOk;
      },
      [this](const travo::setting::Declared& setting) {
        NotifyBars(0, travo::kDeviceEventUpdated, 0);
        if (&setting == &travo::setting::kSeqLength) {
          if (auto* scramble = BarOf<travo::IPolControllerScrambleBar>(m_pScrambleBar)) scramble->ApplyEditValue();
        } else {
          ApplyBarSettings();
        }
      });
}

CDevicePolControllerDSP::~CDevicePolControllerDSP() {
  CloseLogFile();
  // The bars go before the device they show, the last made first.
  m_pScrambleBar.reset();
  m_pSOPTableBar.reset();
  m_pDebugBar.reset();
  m_pSliderBar.reset();
  m_pSettingsBar.reset();
}

CDevicePolControllerDSP* CDevicePolControllerDSP::Create() {
  auto* device = new CDevicePolControllerDSP;
  travo::AppDevices().AddDevice(device);
  return device;
}

CDriverPolControllerDSP* CDevicePolControllerDSP::GetDSPDriver() {
  return DynamicDowncast<CDriverPolControllerDSP>(m_pDriver.get());
}

bool CDevicePolControllerDSP::MatchesDescriptor(const std::string& descriptor) {
  CVelkDriverGeneric* driver = GetVelkDriver();
  return driver && driver->HasResourceName(descriptor) != 0;
}

bool CDevicePolControllerDSP::CheckModel(const std::string& model) {
  CVelkDriverGeneric* driver = GetVelkDriver();
  if (!driver) return false;
  for (const std::string& accepted : driver->GetAcceptedModels())
    if (accepted == model) return true;
  return false;
}

bool CDevicePolControllerDSP::CanResetToFactory() { return true; }
bool CDevicePolControllerDSP::HasPropertiesDialog() { return true; }

// ---- Model capabilities.

bool CDevicePolControllerDSP::ModelIs(const char* family, bool exact) {
  CVelkDriverGeneric* driver = GetVelkDriver();
  if (!driver) return false;
  const std::string& model = driver->GetModelCode();
  return exact ? model == family : model.rfind(family, 0) == 0;
}

bool CDevicePolControllerDSP::HasExtendedPages() {
  return ModelIs("KX-4", false) || ModelIs("KX-8", false) || ModelIs("KX-3", true);
}
bool CDevicePolControllerDSP::HasInternalSource() { return ModelIs("KX-4", false); }
bool CDevicePolControllerDSP::HasPowerSource() { return ModelIs("KX-3", true); }
bool CDevicePolControllerDSP::HasAnalogSource() { return ModelIs("KX-4", false); }
bool CDevicePolControllerDSP::HasSOPStabilizer() { return ModelIs("KX-8", false) || ModelIs("KX-3", true); }
bool CDevicePolControllerDSP::HasDOPStabilizer() { return ModelIs("KX-3", true); }

bool CDevicePolControllerDSP::HasCapabilityA() { return HasExtendedPages(); }
bool CDevicePolControllerDSP::HasCapabilityB() { return HasInternalSource(); }
bool CDevicePolControllerDSP::HasCapabilityC() { return HasPowerSource(); }
bool CDevicePolControllerDSP::HasCapabilityD() { return HasAnalogSource(); }
bool CDevicePolControllerDSP::HasSOPReadout() { return HasSOPStabilizer(); }
bool CDevicePolControllerDSP::HasSOPReadoutOption() { return HasDOPStabilizer(); }

// ---- Bars.

std::string CDevicePolControllerDSP::StabilizerBarName() {
  const bool sop = HasSOPStabilizer();
  const bool dop = HasDOPStabilizer();
  const bool internal = HasInternalSource();
  if (sop && dop) return "SOP/DOP Stabilize";
  if (sop && !internal) return "SOP Stabilize";
  if (dop && !internal) return "DOP Stabilize";
  return "Stabilize";
}

int CDevicePolControllerDSP::GetBarCount() { return 4; }

std::string CDevicePolControllerDSP::GetBarNames(int bar) {
  switch (bar) {
    case kBarSettings:
      return "Sequence";
    case kBarSlider:
      return "Manual";
    case kBarScramble:
      return "Scramble";
    case kBarSOPTable:
      return StabilizerBarName();
    case kBarDebug:
      return "Debug";
    default:
      return "Error";
  }
}

travo::IBarHolder* CDevicePolControllerDSP::Holder(int bar) {
  switch (bar) {
    case kBarSettings:
      return m_pSettingsBar.get();
    case kBarSlider:
      return m_pSliderBar.get();
    case kBarScramble:
      return m_pScrambleBar.get();
    case kBarSOPTable:
      return m_pSOPTableBar.get();
    case kBarDebug:
      return m_pDebugBar.get();
    default:
      return nullptr;
  }
}

bool CDevicePolControllerDSP::IsShown(const std::unique_ptr<travo::IBarHolder>& holder) const {
  return holder && holder->IsShown();
}

void CDevicePolControllerDSP::CreateBar(std::unique_ptr<travo::IBarHolder>& holder, const char* barClass,
                                        const char* title) {
  if (!holder) holder = travo::CreateDeviceBar(barClass, this, title, travo::AppDevices().NextBarId());
  if (!holder) return;
  holder->Bar().SetCommandTarget(GetTargetName());
  holder->Show(false);
}

int CDevicePolControllerDSP::CreateBars(void*) {
  if (!travo::AppDevices().HasMainFrame()) return -1;
  const struct {
    std::unique_ptr<travo::IBarHolder>* holder;
    const char* barClass;
    const char* title;
  } kBars[] = {
      {&m_pSettingsBar, travo::kPolControllerSettingsBarClass, "Controller"},
      {&m_pSliderBar, travo::kPolControllerSliderBarClass, "Controller"},
      {&m_pSOPTableBar, travo::kPolControllerSOPTableBarClass, "SOP Table"},
      {&m_pScrambleBar, travo::kPolControllerScrambleBarClass, "Scrambling"},
      {&m_pDebugBar, travo::kPolControllerDebugBarClass, "Controller"},
  };
  for (const auto& bar : kBars) {
    CreateBar(*bar.holder, bar.barClass, bar.title);
    if (!*bar.holder) return -1;
  }
  return 0;
}

travo::IDeviceBar* CDevicePolControllerDSP::GetBar(int bar) {
  if (bar == kBarDebug) return nullptr;
  travo::IBarHolder* holder = Holder(bar);
  return holder ? &holder->Bar() : nullptr;
}

void CDevicePolControllerDSP::ShowOne(const std::unique_ptr<travo::IBarHolder>& holder, bool show) {
  if (!holder) return;
  holder->Show(show);
  if (show) holder->Bar().RefreshFromDevice();
}

bool CDevicePolControllerDSP::NamesBar(int bar) { return bar >= 0 && bar <= kBarDebug; }

int CDevicePolControllerDSP::ShowBar(int bar, int show) {
  if (!travo::AppDevices().HasMainFrame()) return -1;
  ClosePlot(-1);
  int chosen = -100;  // none: every bar is hidden
  if (show) {
    switch (bar) {
      case -1:
      case kBarSettings:
        chosen = kBarSettings;
        break;
      case -2:
      case kBarSlider:
        chosen = kBarSlider;
        break;
      case kBarScramble:
      case kBarSOPTable:
      case kBarDebug:
        chosen = bar;
        break;
      default:
        break;
    }
  }

  ShowOne(m_pSettingsBar, chosen == kBarSettings);
  if (chosen == kBarSettings) ReleasePolarimeter();

  ShowOne(m_pSliderBar, chosen == kBarSlider);
  if (chosen == kBarSlider) {
    if (auto* sliders = BarOf<travo::IPolControllerSliderBar>(m_pSliderBar)) sliders->UpdateSliders();
    ReleasePolarimeter();
  }

  if (m_pSOPTableBar) m_pSOPTableBar->Show(chosen == kBarSOPTable);
  if (chosen == kBarSOPTable) {
    BorrowPolarimeter();
    if (m_pSOPTableBar) m_pSOPTableBar->Bar().RefreshFromDevice();
    if (GetPlotCount() > 0) OpenPlot(0, 0);
  }

  ShowOne(m_pScrambleBar, chosen == kBarScramble);
  if (chosen == kBarScramble) ReleasePolarimeter();

  ShowOne(m_pDebugBar, chosen == kBarDebug);
  return 0;
}

void CDevicePolControllerDSP::NotifyBars(int what, int hint, int value) {
  if (!travo::AppDevices().HasMainFrame()) return;
  for (const auto* holder : {&m_pSettingsBar, &m_pSliderBar, &m_pSOPTableBar, &m_pScrambleBar})
    if (IsShown(*holder)) (*holder)->Bar().UpdateFromDevice(what, hint, value);
}

int CDevicePolControllerDSP::ApplyBarSettings() {
  if (!travo::AppDevices().HasMainFrame()) return 0;
  if (IsShown(m_pSettingsBar))
    if (auto* settings = BarOf<travo::IPolControllerSettingsBar>(m_pSettingsBar)) settings->ApplySettings();
  if (IsShown(m_pScrambleBar))
    if (auto* scramble = BarOf<travo::IPolControllerScrambleBar>(m_pScrambleBar)) scramble->ApplySettings();
  return 0;
}

// ---- The borrowed polarimeter.

CDeviceGeneric* CDevicePolControllerDSP::ActivePolarimeter() {
  // The polarimeter may have left the application's list (and been deleted)
  // since it was borrowed: then it is forgotten, never touched.
  if (m_pPolarimeter && travo::AppDevices().GetDeviceIndex(m_pPolarimeter, nullptr) < 0) m_pPolarimeter = nullptr;
  return m_pPolarimeter && m_pPolarimeter->IsActive() ? m_pPolarimeter : nullptr;
}

void CDevicePolControllerDSP::ReleasePolarimeter() {
  CDeviceGeneric* polarimeter = m_pPolarimeter;
  m_pPolarimeter = nullptr;
  if (!polarimeter || travo::AppDevices().GetDeviceIndex(polarimeter, nullptr) < 0) return;
  if (polarimeter->IsLocked()) {
    polarimeter->Deactivate();
    polarimeter->Unlock();
    travo::AppDeviceEvents().SetDeviceStateChanged();
  }
}

void CDevicePolControllerDSP::BorrowPolarimeter() {
  // A polarimeter borrowed before is handed back first, or its lock would
  // outlive the borrow.
  ReleasePolarimeter();
  CVelkDriverGeneric* driver = GetVelkDriver();
  std::vector<CDeviceGeneric*> found;
  FindDevicesByID("Polarimeter", driver ? driver->GetResourceName() : std::string(), found);
  for (CDeviceGeneric* polarimeter : found) {
    polarimeter->Deactivate();
    travo::AppDeviceEvents().SetDeviceStateChanged();
  }
  if (found.empty() || !(HasSOPStabilizer() || HasDOPStabilizer())) return;
  CDeviceGeneric* polarimeter = found.front();
  // Someone else holds it: nothing is borrowed.
  if (!polarimeter->Lock()) return;
  if (polarimeter->Activate() == 0) {
    m_pPolarimeter = polarimeter;
  } else {
    polarimeter->Unlock();
  }
}

// ---- Commands.

const travo::CommandWordTable<CDevicePolControllerDSP>& CDevicePolControllerDSP::Commands() {
  using Device = CDevicePolControllerDSP;
  using Args = travo::CommandArgs;
  static const travo::CommandWordTable<Device> table = {
      {"Randomize",
       [](Device& device, const Args&, std::string&) -> int {
         auto* scramble = BarOf<travo::IPolControllerScrambleBar>(device.m_pScrambleBar);
         // The scramble bar knows the sequence length; without it nothing
         // could be uploaded.
         if (!scramble) return kNotSupported;
         scramble->ApplyEditValue();
         return kOk;
       }},
  };
  return table;
}

// ---- Properties.

int CDevicePolControllerDSP::GetProperty(const std::string& name, std::string& reply) {
  const int base = CDevicePolControllerGeneric::GetProperty(name, reply);
  if (base != kUnknown) return base;
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  if (is("Flags")) {
    int word = 0;
    const int status = ReadStatusWord(word);
    if (status == 0) reply = travo::StrFormat("%d", word);
    return status;
  }
  return base;
}

int CDevicePolControllerDSP::SetProperty(const std::string& name, const std::string& value,
                                         const std::vector<std::string>& args) {
  const int base = CDevicePolControllerGeneric::SetProperty(name, value, args);
  if (base != kUnknown) return base;
  bool notify = true;
  const int status = SetOwnProperty(name, value, notify);
  if (notify) {
    NotifyBars(0, travo::kDeviceEventUpdated, 0);
    ApplyBarSettings();
  }
  return status;
}

int CDevicePolControllerDSP::SetOwnProperty(const std::string& name, const std::string& value, bool& notify) {
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  if (!controller) return kUnknown;
  // A value that is no number is refused, not read as 0 and sent on.
  double number = 0.0;
  if (is("DriftComp") && !ParseNumber(value, number)) {
    notify = false;
    return kUnknown;
  }
  if (is("DriftComp")) {
    const int on = StringToInt(value) != 0 ? 1 : 0;
    int status = controller->SetOversampling(1, on);
    if (CDriverPolControllerDSP* dsp = GetDSPDriver()) {
      const int automatic = dsp->SetOversamplingAuto(on);
      if (status == 0) status = automatic;
      const int drift = dsp->SetDriftCompensation(on);
      if (status == 0) status = drift;
    }
    return status;
  }
  if (is("Sequence") || is("VoltageSequence")) {
    const int status = UploadSequence(value, is("VoltageSequence"));
    // A refused file sent nothing: the bars have nothing new to show.
    if (status == travo::kSequenceFileBadShape || status == travo::kSequenceFileNotLoaded) notify = false;
    return status;
  }
  return kUnknown;
}

int CDevicePolControllerDSP::UploadSequence(const std::string& path, bool voltages) {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  const int channels = controller->GetChannelCount();
  int rows = 0;
  int status;
  if (voltages) {
    std::vector<int16_t> cells;
    status = travo::ReadDriveSequenceFile(path, channels, cells, rows);
    if (status != 0) return status;
    status = controller->WriteSequenceBlock(cells.data(), 2 * channels, rows);
  } else {
    std::vector<float> cells;
    status = travo::ReadChannelSequenceFile(path, channels, cells, rows);
    if (status != 0) return status;
    status = controller->WriteChannelBlock(cells.data(), channels, rows);
  }
  // A sequence that did not arrive is not played.
  if (status != 0) return status;
  controller->SetScramblingMode(0x20);
  if (IsShown(m_pSettingsBar)) {
    if (auto* settings = BarOf<travo::IPolControllerSettingsBar>(m_pSettingsBar)) {
      settings->SetSequenceLength(rows);
      settings->SendToController();
    }
  }
  return status;
}

// ---- Activation.

int CDevicePolControllerDSP::AskForFirmware() {
  CVelkDriverGeneric* driver = GetVelkDriver();
  while (driver && !m_bFirmwareDeclined) {
    std::string file, folder;
    if (driver->ReadInfoIni(file, folder) != 1) return 0;
    const std::string question =
        travo::StrFormat(kFirmwareQuestion, driver->GetModelCode().c_str(), driver->GetSerialNumber().c_str());
    if (travo::AppCounters().AppMessageBox(question, travo::MB_YESNO | travo::MB_ICONQUESTION) != travo::IDYES) {
      m_bFirmwareDeclined = 1;
      return 0;
    }
    int updated = 0, restart = 0;
    UpdateFirmware(1, &updated, &restart, nullptr);
    if (!updated) return 0;
    if (restart) return kRestartInstrument;
    // Updated without a restart: the new firmware is checked again.
  }
  return 0;
}

int CDevicePolControllerDSP::Activate() {
  travo::IAppCounters& counters = travo::AppCounters();
  counters.RaiseBusyCount();
  int result = AskForFirmware();
  if (result == 0) result = CDevicePolControllerGeneric::Activate();
  if (CVelkDriverGeneric* driver = GetVelkDriver()) {
    travo::AppLog().LogGeneric(
        travo::StrFormat("PolController (%s,%s,%s): Activate = 0x%X (%s)", driver->GetSerialNumber().c_str(),
                         driver->GetFirmwareRevision().c_str(), driver->GetDisplayName().c_str(),
                         static_cast<unsigned>(result), VelkErrorConvertString(result, 0).c_str()));
  }
  counters.LowerBusyCount();
  return result;
}

int CDevicePolControllerDSP::Deactivate() {
  CloseLogFile();
  ClosePlot(-1);
  ReleasePolarimeter();
  return CDevicePolControllerGeneric::Deactivate();
}

// ---- Firmware and the property sheet.

int CDevicePolControllerDSP::UpdateFirmware(int, int* updateMade, int* restartNeeded, const char* file) {
  if (restartNeeded) *restartNeeded = 1;
  if (updateMade) *updateMade = 0;
  CDriverPolControllerDSP* driver = GetDSPDriver();
  if (!driver) return -1;
  travo::IAppCounters& counters = travo::AppCounters();
  counters.RaiseBusyCount();
  travo::DeactivateAllDevices();
  const int previousTimeout = driver->SetTimeout(1000);
  const bool wasConnected = driver->IsConnected() != 0;
  if (!wasConnected) driver->ConnectSlot(0);
  int result = -1;
  if (IsActive()) {
    ShowBar(-1, 0);
    if (wasConnected) driver->SetScramblingMode(0);
    int written = 0, restart = 1;
    {
      travo::ScopedMessageBoxCount modal;
      result = travo::InstrumentDialogs().RunFirmwareDialog(*driver, file ? file : "", written, restart);
    }
    if (updateMade) *updateMade = written;
    if (restartNeeded) *restartNeeded = restart;
    if (!wasConnected || written) Deactivate();
  }
  if (previousTimeout > 0) driver->SetTimeout(previousTimeout);
  counters.LowerBusyCount();
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventRefresh, 0);
  return result;
}

int CDevicePolControllerDSP::RunPropertySheet(bool startAtControllerPage) {
  CVelkDriverGeneric* driver = GetVelkDriver();
  if (!driver) return -1;
  const bool wasConnected = driver->IsConnected() != 0;
  travo::IAppCounters& counters = travo::AppCounters();
  counters.RaiseBusyCount();
  int result;
  {
    travo::ScopedMessageBoxCount modal;
    result = travo::InstrumentDialogs().ShowPolControllerPropertySheet(
        "Polarization Controller Properties", *driver, *this, HasExtendedPages(), startAtControllerPage);
  }
  // Opened at the controller page the sheet leaves the connection as it is.
  if (!startAtControllerPage && !wasConnected && driver->IsConnected()) driver->Disconnect();
  driver->Uninitialize();
  travo::AppDeviceEvents().SetDeviceStateChanged();
  counters.LowerBusyCount();
  return result;
}

int CDevicePolControllerDSP::ShowPropertiesDialog() { return RunPropertySheet(false); }

int CDevicePolControllerDSP::ShowControllerProperties() { return RunPropertySheet(true); }

// ---- Settings.

int CDevicePolControllerDSP::LoadSettings() {
  const int status = CDevicePolControllerGeneric::LoadSettings();
  if (status != 0) return status;
  const std::string section = GetSettingsSection();
  CVelkDriverGeneric* driver = GetVelkDriver();
  if (section.empty() || !driver) return 0;
  travo::LoadVelkIdentity(section, *driver, m_nUSBID, "KX-xx");
  return 0;
}

int CDevicePolControllerDSP::SaveSettings() {
  const int status = CDevicePolControllerGeneric::SaveSettings();
  if (status != 0) return status;
  const std::string section = GetSettingsSection();
  CVelkDriverGeneric* driver = GetVelkDriver();
  if (section.empty() || !driver) return 0;
  travo::IAppSettings& settings = travo::AppSettings();
  settings.WriteSettingInt(section, "Type", GetType());
  travo::SaveVelkIdentity(section, *driver, m_nUSBID);
  return 0;
}

int CDevicePolControllerDSP::SetConfig(int flags) {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  return controller ? controller->SetConfig(flags) : kNotSupported;
}
