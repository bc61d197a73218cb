#include "DevicePolControllerCypress.h"

#include "ControllerBars.h"
#include "DeviceUi.h"
#include "Format.h"
#include "InstrumentDialogs.h"
#include "InstrumentSupport.h"
#include "Paths.h"
#include "PolControllerCypress.h"
#include "PromptHost.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CDevicePolControllerCypress, CDevicePolControllerGeneric)

CDevicePolControllerCypress::CDevicePolControllerCypress() {
  m_pDriver = std::make_unique<CDriverPolControllerCypress>(travo::EmulationModeSetting() ? 1 : 0);
  SetType(0);
}

CDevicePolControllerCypress::~CDevicePolControllerCypress() {
  m_pDebugBar.reset();
  m_pSliderBar.reset();
  m_pSettingsBar.reset();
}

CDevicePolControllerCypress* CDevicePolControllerCypress::Create() {
  auto* device = new CDevicePolControllerCypress;
  travo::AppDevices().AddDevice(device);
  return device;
}

CDriverPolControllerCypress* CDevicePolControllerCypress::GetCypressDriver() {
  return DynamicDowncast<CDriverPolControllerCypress>(m_pDriver.get());
}

std::string CDevicePolControllerCypress::DefaultFirmwarePath() {
  std::string home = travo::HomeFolder();
  if (!home.empty() && home.back() != '/') home += '/';
  return home + "*.b6";
}

bool CDevicePolControllerCypress::CanResetToFactory() { return true; }

// ---- Bars.

int CDevicePolControllerCypress::GetBarCount() { return 3; }

std::string CDevicePolControllerCypress::GetBarNames(int bar) {
  switch (bar) {
    case kBarSettings:
      return "Settings";
    case kBarSlider:
      return "Control";
    case kBarDebug:
      return "Debug";
    default:
      return "Error";
  }
}

void CDevicePolControllerCypress::CreateBar(std::unique_ptr<travo::IBarHolder>& holder, const char* barClass) {
  if (!holder) holder = travo::CreateDeviceBar(barClass, this, "Controller", travo::AppDevices().NextBarId());
  if (!holder) return;
  holder->Bar().SetCommandTarget(GetTargetName());
  holder->Show(false);
}

int CDevicePolControllerCypress::CreateBars(void*) {
  if (!travo::AppDevices().HasMainFrame()) return -1;
  CreateBar(m_pSettingsBar, travo::kPolControllerSettingsBarClass);
  if (!m_pSettingsBar) return -1;
  CreateBar(m_pSliderBar, travo::kPolControllerSliderBarClass);
  if (!m_pSliderBar) return -1;
  CreateBar(m_pDebugBar, travo::kPolControllerDebugBarClass);
  return m_pDebugBar ? 0 : -1;
}

travo::IDeviceBar* CDevicePolControllerCypress::GetBar(int bar) {
  travo::IBarHolder* holder = bar == kBarSettings ? m_pSettingsBar.get()
                              : bar == kBarSlider ? m_pSliderBar.get()
                              : bar == kBarDebug  ? m_pDebugBar.get()
                                                  : nullptr;
  return holder ? &holder->Bar() : nullptr;
}

int CDevicePolControllerCypress::ShowBar(int bar, int show) {
  if (!travo::AppDevices().HasMainFrame()) return -1;
  CDriverPolControllerCypress* driver = GetCypressDriver();
  if (driver && driver->GetState() == CDriverPolControllerCypress::kBootstrap) {
    BootloadFirmware();
    return 0;
  }
  const bool shown = show != 0;
  if ((bar == kBarSettings || bar == -1 || bar == -2) && m_pSettingsBar) {
    m_pSettingsBar->Show(shown);
    m_pSettingsBar->Bar().RefreshFromDevice();
  }
  if ((bar == kBarSlider || bar == -1) && m_pSliderBar) {
    m_pSliderBar->Show(shown);
    if (shown) {
      m_pSliderBar->Bar().RefreshFromDevice();
      if (auto* sliders = travo::BarInterface<travo::IPolControllerSliderBar>(m_pSliderBar.get()))
        sliders->UpdateSliders();
    }
  }
  if ((bar == kBarDebug || bar == -1) && m_pDebugBar) {
    m_pDebugBar->Show(shown);
    if (shown) m_pDebugBar->Bar().RefreshFromDevice();
  }
  return 0;
}

void CDevicePolControllerCypress::BootloadFirmware() {
  travo::IAppSettings& settings = travo::AppSettings();
  travo::FileDialogRequest request;
  request.open = true;
  request.filter = ".b6-Files (*.b6)|*.b6";
  request.defaultExtension = "b6";
  request.defaultName = settings.GetSettingString("Firmware", "FirmwarePathCypress", DefaultFirmwarePath());
  bool chosen;
  {
    travo::ScopedMessageBoxCount modal;
    chosen = travo::PromptHost().FileDialog(request);
  }
  if (!chosen || request.paths.empty()) return;
  const std::string path = request.paths.front();
  settings.WriteSettingString("Firmware", "FirmwarePathCypress", path);
  const int status = GetCypressDriver()->BootstrapFirmware(path);
  travo::IAppCounters& counters = travo::AppCounters();
  if (status == 0) {
    counters.AppMessageBox("Bootstrap successful", travo::MB_OK | travo::MB_ICONINFORMATION);
  } else {
    counters.AppMessageBox(travo::StrFormat("An error occurred while bootloading: 0x%X", static_cast<unsigned>(status)),
                           travo::MB_OK | travo::MB_ICONEXCLAMATION);
  }
  travo::AppDeviceEvents().SetDeviceStateChanged();
}

// ---- Firmware and settings.

int CDevicePolControllerCypress::UpdateFirmware(int, int*, int* restartNeeded, const char*) {
  if (restartNeeded) *restartNeeded = 1;
  if (!m_pDriver) return -1;
  travo::IAppCounters& counters = travo::AppCounters();
  if (!IsActive()) {
    counters.AppMessageBox("Please activate device!", travo::MB_OK | travo::MB_ICONEXCLAMATION);
    return -1;
  }
  travo::ScopedMessageBoxCount modal;
  return travo::InstrumentDialogs().RunPolControllerFirmwareDialog(*m_pDriver);
}

int CDevicePolControllerCypress::LoadSettings() { return CDevicePolControllerGeneric::LoadSettings(); }

int CDevicePolControllerCypress::SaveSettings() {
  const int status = CDevicePolControllerGeneric::SaveSettings();
  if (status != 0) return status;
  const std::string section = GetSettingsSection();
  if (!section.empty()) travo::AppSettings().WriteSettingInt(section, "Type", GetType());
  return 0;
}

// ---- Controller operations.

int CDevicePolControllerCypress::StartScrambling() {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  return controller ? controller->SetScramblingMode(7) : kNotSupported;
}

int CDevicePolControllerCypress::StopScrambling() {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  return controller ? controller->SetScramblingMode(0) : kNotSupported;
}

int CDevicePolControllerCypress::SetPrescaler(int value) {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  return controller ? controller->SetPrescaler(value) : kNotSupported;
}
