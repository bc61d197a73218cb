// The configuration wizard's state machine (see ConfigurationWizardLogic.h).
#include "wizards/ConfigurationWizardLogic.h"

#include <algorithm>
#include <utility>

#include "DeviceGeneric.h"
#include "DriverGeneric.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "LambdaLog.h"
#include "PromptHost.h"
#include "TrevanorApp.h"
#include "VelkDriverGeneric.h"
#include "services/AppDeviceEvents.h"

namespace travo {

namespace {

constexpr const char* kPolarimeter = "CDevicePolarimeter";
constexpr const char* kPolController = "CDevicePolControllerGeneric";
constexpr const char* kNonKestrelon = "CDeviceNonKestrelon";
constexpr const char* kApplicationBase = "CAlgorithmBase";

// The descriptor a USB instrument's GPIB master port is opened with: its
// USB resource without the "USB::" prefix.
std::string MasterPortDescriptor(CVelkDriverGeneric& driver) {
  std::string resource = driver.GetResourceName();
  if (resource.rfind("USB::", 0) == 0) resource.erase(0, 5);
  return resource;
}

std::string FoundText(int count) { return StrFormat("Found %d instrument(s).", count); }

}  // namespace

ConfigurationWizardLogic::ConfigurationWizardLogic(CTrevanorApp& app, ConfigurationWizardServices services)
    : m_app(app), m_services(std::move(services)) {}

ConfigurationWizardLogic::~ConfigurationWizardLogic() { GiveBackSetAside(); }

ConfigurationWizardPageInfo ConfigurationWizardLogic::PageOf(int state) {
  switch (state) {
    case -1:
      return {133, "Welcome to the Configuration Wizard"};
    case 0:
      return {113, "Choose Interface"};
    case 1:
      return {114, "Detecting USB Instruments"};
    case 2:
      return {115, "Detecting USB Instruments"};
    case 20:
      return {117, "Connecting Third-Party Instruments"};
    case 21:
      return {119, "Detecting Third-Party Instruments"};
    case 22:
    case 41:
    case 61:
      return {120, "Detecting GPIB Instruments"};
    case 40:
    case 60:
      return {123, "Detecting GPIB Instruments"};
    case 50:
      return {334, "Device Manager"};
    case 51:
      return {335, "Device Manager"};
    case 70:
      return {125, "Choose your Applications"};
    case 90:
    case 95:
      return {126, "Firmware Update"};
    case 91:
    case 96:
      return {127, "Firmware Update"};
    case 92:
    case 97:
      return {411, "Firmware Update"};
    case 100:
      return {116, "Detecting USB Instruments"};
    case 101:
      return {121, "Detecting Third-Party Instruments"};
    case 105:
      return {124, "Detecting GPIB Instruments"};
    case 102:
      return {122, "Detecting VISA Driver"};
    case 103:
      return {124, "Detecting GPIB Instruments"};
    case 1000:
      return {118, "Configuration Finished"};
    default:
      return {};
  }
}

// ---- Opening and ending.

void ConfigurationWizardLogic::Start() {
  m_app.DeactivateAllDevices();
  GiveBackSetAside();
  m_Original.clear();
  for (int i = 0; i < m_app.GetDeviceCount(); ++i)
    if (auto* device = DynamicDowncast<CDeviceGeneric>(m_app.GetDevice(i))) m_Original.push_back(device);
  m_nState = -1;
  m_nPrevState = -1;
  m_nAppsReturnState = -1;
  m_Choices.SetInt("CheckForUpdates", 0);
  m_Choices.SetInt("Interface", 0);
  m_Choices.SetInt("ThirdPartyMode", 1);
  ShowState();
}

ConfigurationWizardLogic::Outcome ConfigurationWizardLogic::Ok() {
  m_app.DeactivateAllDevices();
  m_app.SetDeviceStateChanged();
  m_app.BroadcastDeviceEvent(nullptr, travo::kDeviceEventStateChanged, 0);
  if (m_services.postCommand) {
    m_services.postCommand(travo::cmd::kHideApplicationBar);
    m_services.postCommand(travo::cmd::kShowBrowser);
  }
  DropSetAside();
  m_app.SaveAllSettings();
  return Outcome::Finished;
}

ConfigurationWizardLogic::Outcome ConfigurationWizardLogic::Cancel() {
  GiveBackSetAside();
  if (m_services.postCommand) {
    m_services.postCommand(travo::cmd::kHideApplicationBar);
    m_services.postCommand(travo::cmd::kShowBrowser);
  }
  return Outcome::Cancelled;
}

// ---- What the wizard takes away and gives back.

void ConfigurationWizardLogic::RemoveAllOfClass(const char* className) {
  while (CDeviceGeneric* device = m_app.GetDeviceOfClass(className, 0)) {
    if (std::find(m_Original.begin(), m_Original.end(), device) == m_Original.end()) {
      m_app.RemoveDeviceOfClass(className, 0);
      continue;
    }
    device->ShowBar(-1, 0);
    const int index = m_app.DetachDevice(device);
    m_SetAside.emplace_back(device, index);
  }
}

void ConfigurationWizardLogic::RemoveAllInstruments() {
  for (const char* className : {kPolarimeter, kPolController, kNonKestrelon}) RemoveAllOfClass(className);
}

void ConfigurationWizardLogic::GiveBackSetAside() {
  if (m_SetAside.empty()) return;
  // What the wizard created in their place (and not yet removed) goes first.
  for (const char* className : {kPolarimeter, kPolController, kNonKestrelon, kApplicationBase}) {
    for (int n = m_app.GetDeviceCountOfClass(className) - 1; n >= 0; --n) {
      CDeviceGeneric* device = m_app.GetDeviceOfClass(className, n);
      if (std::find(m_Original.begin(), m_Original.end(), device) == m_Original.end())
        m_app.RemoveDeviceOfClass(className, n);
    }
  }
  // Last taken out, first put back: each lands at the index it had.
  for (auto it = m_SetAside.rbegin(); it != m_SetAside.rend(); ++it) m_app.ReattachDevice(it->first, it->second);
  m_SetAside.clear();
  m_UsbDevices.clear();
  m_pFirmwareDevice = nullptr;
  m_app.BroadcastDeviceEvent(nullptr, travo::kDeviceEventStateChanged, 0);
}

void ConfigurationWizardLogic::DropSetAside() {
  for (auto& [device, index] : m_SetAside) {
    m_app.ReattachDevice(device, -1);
    m_app.RemoveDevice(m_app.GetDeviceIndex(device, nullptr));
  }
  m_SetAside.clear();
}

void ConfigurationWizardLogic::ShowState() {
  const ConfigurationWizardPageInfo page = PageOf(m_nState);
  if (page.number == 0) m_nState = 0;
  m_Page.radioUpdate = m_Choices.GetInt("CheckForUpdates", 0);
  m_Page.radioInterface = m_Choices.GetInt("Interface", 0);
  m_Page.radioTLS = m_Choices.GetInt("ThirdPartyMode", 1);
  m_Page.appPMDPDL = m_Choices.GetInt("AppPMDPDL", 1) != 0;
  m_Page.appPER = m_Choices.GetInt("AppPER", 1) != 0;
  m_Page.appScrambling = m_Choices.GetInt("AppScrambling", 1) != 0;
  m_Page.editUSBDevices = m_Choices.GetStringEx("EditUSBDevices");
  m_Page.editGPIBDevices = m_Choices.GetStringEx("EditGPIBDevices");
  if (page.number == 121) m_Page.addManually = false;
}

void ConfigurationWizardLogic::GoToApplications(int from) {
  m_nAppsReturnState = from;
  m_nState = 70;
}

// ---- Next.

ConfigurationWizardLogic::Outcome ConfigurationWizardLogic::Next() {
  m_nPrevState = m_nState;
  switch (m_nState) {
    case -1:
      m_Choices.SetInt("CheckForUpdates", m_Page.radioUpdate);
      if (m_Page.radioUpdate == 0) RunUpdateCheck();
      m_nState = 0;
      break;
    case 0: {
      m_Choices.SetInt("Interface", m_Page.radioInterface);
      m_app.SetUsbGpibInterface("");
      if (m_services.closeGpibSession) m_services.closeGpibSession();
      RemoveAllInstruments();
      m_UsbDevices.clear();
      if (m_Page.radioInterface == 0)
        m_nState = 1;
      else
        m_nState = CheckVisa() ? 40 : 102;
      break;
    }
    case 1: {
      RemoveAllInstruments();
      m_UsbDevices = ScanAndCollect(kScanUsb);
      std::string text;
      for (CDeviceGeneric* device : m_UsbDevices) {
        CDriverGeneric* driver = device->GetDriver();
        text += StrFormat("%15s : %s\n", device->GetDeviceIDString().c_str(),
                          driver ? driver->GetDisplayName().c_str() : "");
      }
      m_Choices.SetInt("NewUSBDevices", static_cast<int>(m_UsbDevices.size()));
      m_Choices.SetString("EditUSBDevices", text);
      m_nState = m_UsbDevices.empty() ? 100 : 2;
      break;
    }
    case 2:
      m_nState = FindFirmwareUpdate(UsbDevices()) ? 90 : 20;
      break;
    case 20:
      m_Choices.SetInt("ThirdPartyMode", m_Page.radioTLS);
      if (m_Page.radioTLS == 0)
        GoToApplications(20);
      else if (m_Page.radioTLS == 1)
        m_nState = 21;
      else
        m_nState = CheckVisa() ? 60 : 102;
      break;
    case 21:
      m_nState = NextRemoteGpib();
      break;
    case 22:
    case 61:
      GoToApplications(m_nState);
      break;
    case 40:
    case 60:
      m_nState = NextComputerGpib(m_nState);
      break;
    case 41: {
      std::vector<CDeviceGeneric*> all;
      for (int i = 0; i < m_app.GetDeviceCount(); ++i)
        if (CDeviceGeneric* device = m_app.GetDeviceAt(i)) all.push_back(device);
      if (FindFirmwareUpdate(all))
        m_nState = 95;
      else
        GoToApplications(41);
      break;
    }
    case 50:
      // There is no device manager to open here: the page explains what to
      // do instead.
      m_nState = 51;
      break;
    case 51:
      m_nState = 1;
      break;
    case 70:
      m_Choices.SetInt("AppPMDPDL", m_Page.appPMDPDL ? 1 : 0);
      m_Choices.SetInt("AppPER", m_Page.appPER ? 1 : 0);
      m_Choices.SetInt("AppScrambling", m_Page.appScrambling ? 1 : 0);
      if (CreateApplications()) m_nState = 1000;
      break;
    case 90:
    case 95: {
      int updated = 0;
      int restartNeeded = 1;
      int result = -1;
      if (CDeviceGeneric* device = FirmwareDevice())
        result = device->UpdateFirmware(0, &updated, &restartNeeded, m_strFirmwareFile.c_str());
      const bool restartedByItself = result == 0 && updated && !restartNeeded;
      if (m_nState == 90)
        m_nState = restartedByItself ? 92 : 91;
      else
        m_nState = restartedByItself ? 97 : 96;
      break;
    }
    case 91:
    case 92:
      m_nState = 1;
      break;
    case 96:
    case 97:
      m_nState = 40;
      break;
    case 100:
    case 102:
    case 103:
      m_nState = 1000;
      break;
    case 101:
    case 105:
      if (m_Page.addManually) {
        if (m_services.addInstrumentManually)
          m_services.addInstrumentManually();
        else
          CDeviceGeneric::AddInstrument();
      }
      GoToApplications(m_nState);
      break;
    case 1000:
      return Ok();
    default:
      m_nState = 0;
      break;
  }
  ShowState();
  if (m_bCloseRequested) {
    // The installer runs when the program ends; the wizard closes as if
    // cancelled.
    m_bCloseRequested = false;
    return Cancel();
  }
  return Outcome::Shown;
}

void ConfigurationWizardLogic::Previous() {
  switch (m_nState) {
    case -1:
    case 0:
      m_nState = -1;
      break;
    case 1:
      m_nState = 0;
      break;
    case 2:
      m_nState = 1;
      break;
    case 20:
      m_nState = 2;
      break;
    case 21:
      m_nState = 20;
      break;
    case 22:
      m_nState = 21;
      break;
    case 40:
      m_nState = 0;
      break;
    case 41:
      m_nState = 40;
      break;
    case 50:
      m_nState = 100;
      break;
    case 51:
      m_nState = 50;
      break;
    case 60:
      m_nState = 20;
      break;
    case 61:
      m_nState = 60;
      break;
    case 70:
      m_nState = m_nAppsReturnState;
      break;
    case 90:
      m_nState = 2;
      break;
    case 91:
    case 92:
      m_nState = 90;
      break;
    case 95:
      m_nState = 41;
      break;
    case 96:
    case 97:
      m_nState = 95;
      break;
    case 100:
      m_nState = 1;
      break;
    case 101:
      m_nState = 21;
      break;
    case 103:
      m_nState = 40;
      break;
    case 105:
      m_nState = 60;
      break;
    case 1000:
      m_nState = m_nPrevState;
      break;
    default:
      m_nState = 0;
      break;
  }
  ShowState();
}

void ConfigurationWizardLogic::DeviceManagerLink() {
  m_nPrevState = m_nState;
  m_nState = 50;
  ShowState();
}

// ---- Steps.

void ConfigurationWizardLogic::RunUpdateCheck() {
  if (!m_services.readUpdateInfo) return;
  std::string status = "YES";
  std::string message, address, file;
  if (!m_services.readUpdateInfo(false, status, message, address, file)) return;
  if (Box(message, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  if (m_services.downloadUpdate && m_services.downloadUpdate(address, file, status)) {
    if (Box(kInstallQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      m_bCloseRequested = true;
      if (m_services.scheduleInstallOnExit) m_services.scheduleInstallOnExit(file);
    }
  } else if (status != "YES") {
    const std::string server = m_services.updateServerName ? m_services.updateServerName() : std::string();
    Box("An error occurred while connecting to " + server + ":\n\n" + status, MB_OK | MB_ICONERROR);
  }
}

int ConfigurationWizardLogic::NextRemoteGpib() {
  RemoveAllOfClass(kNonKestrelon);
  // The ports on which instruments answered.
  std::vector<std::string> ports;
  for (CDeviceGeneric* device : UsbDevices()) {
    CVelkDriverGeneric* driver = device->GetVelkDriver();
    if (!driver) continue;
    const std::string descriptor = MasterPortDescriptor(*driver);
    if (m_services.closeGpibSession) m_services.closeGpibSession();
    if (m_app.SetUsbGpibInterface(descriptor) != 0) continue;
    std::vector<std::string> lines;
    if (m_services.scanGpibMasterPort) m_services.scanGpibMasterPort(lines);
    if (!lines.empty()) ports.push_back(descriptor);
  }
  if (ports.empty()) return 101;
  if (ports.size() > 1) {
    Box(kTwoPortsMessage, MB_OK | MB_ICONEXCLAMATION);
    return 21;
  }
  // The instruments are reached through the port they answered on, which
  // need not be the last one scanned.
  if (m_app.GetGPIBMasterDescriptor() != ports.front()) {
    if (m_services.closeGpibSession) m_services.closeGpibSession();
    m_app.SetUsbGpibInterface(ports.front());
  }
  const int found = static_cast<int>(ScanAndCollect(kScanGpib).size());
  m_Choices.SetInt("NewGPIBDevices", found);
  m_Choices.SetString("EditGPIBDevices", FoundText(found));
  return 22;
}

int ConfigurationWizardLogic::NextComputerGpib(int from) {
  if (from == 40) {
    RemoveAllInstruments();
    m_UsbDevices.clear();
  } else {
    RemoveAllOfClass(kNonKestrelon);
    m_app.SetUsbGpibInterface("");
    if (m_services.closeGpibSession) m_services.closeGpibSession();
  }
  const int found = static_cast<int>(ScanAndCollect(kScanGpib).size());
  m_Choices.SetInt("NewGPIBDevices", found);
  m_Choices.SetString("EditGPIBDevices", found == 0 ? std::string("None") : FoundText(found));
  if (found == 0) return from == 40 ? 103 : 105;
  return from == 40 ? 41 : 61;
}

bool ConfigurationWizardLogic::CreateApplications() {
  RemoveAllOfClass(kApplicationBase);
  if (m_app.GetPolarimeterCount() > 0) Create("CAlgorithmPolarimeter");
  if (m_Choices.GetInt("AppPER", 1)) Create("CAlgorithmPoincarePER");
  if (m_Choices.GetInt("AppScrambling", 1)) Create("CAlgorithmContScrambling");
  if (m_Choices.GetInt("AppPMDPDL", 1) && !CreatePmdPdlApplication()) return false;
  Create("CAlgorithmPreciseSOP");
  Create("CAlgorithmScanningFilter");
  Create("CAlgorithmPMDSteppedIOLON");
  return true;
}

bool ConfigurationWizardLogic::CreatePmdPdlApplication() {
  const int lasers = m_app.GetTLSCount();
  if (lasers == 0) {
    if (Box(kNoLaserQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
    Create("CAlgorithmPMDStepped");
    return true;
  }
  for (int i = 0; i < lasers; ++i) {
    CDeviceGeneric* laser = m_app.GetTLS(i);
    if (!laser || laser->Activate() != 0) continue;
    // A laser that logs its wavelengths during a sweep can measure PDL.
    auto* driver = DynamicDowncast<CDriverTLSGeneric>(laser->GetDriver());
    const bool logs = driver && driver->GetDriverLambdaLog().GetCount() > 0;
    Create(logs ? "CAlgorithmPDL" : "CAlgorithmPMDStepped");
    laser->Deactivate();
    return true;
  }
  if (Box(kLaserSilentQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  Create("CAlgorithmPMDStepped");
  return true;
}

void ConfigurationWizardLogic::Create(const char* className) { CDeviceGeneric::CreateDevice(className, 1); }

bool ConfigurationWizardLogic::CheckVisa() { return m_services.checkVisaLibrary && m_services.checkVisaLibrary(); }

std::vector<CDeviceGeneric*> ConfigurationWizardLogic::ScanAndCollect(unsigned flags) {
  std::vector<CDeviceGeneric*> before;
  for (int i = 0; i < m_app.GetDeviceCount(); ++i) before.push_back(m_app.GetDeviceAt(i));
  if (m_services.scanInstruments) m_services.scanInstruments(flags);
  std::vector<CDeviceGeneric*> added;
  for (int i = 0; i < m_app.GetDeviceCount(); ++i) {
    CDeviceGeneric* device = m_app.GetDeviceAt(i);
    if (device && std::find(before.begin(), before.end(), device) == before.end()) added.push_back(device);
  }
  return added;
}

bool ConfigurationWizardLogic::IsRegistered(const CDeviceGeneric* device) {
  if (!device) return false;
  for (int i = 0; i < m_app.GetDeviceCount(); ++i)
    if (m_app.GetDeviceAt(i) == device) return true;
  return false;
}

std::vector<CDeviceGeneric*> ConfigurationWizardLogic::UsbDevices() {
  // The registry owns them; one removed since the scan is left out.
  std::vector<CDeviceGeneric*> devices;
  for (CDeviceGeneric* device : m_UsbDevices)
    if (IsRegistered(device)) devices.push_back(device);
  return devices;
}

CDeviceGeneric* ConfigurationWizardLogic::FirmwareDevice() {
  return IsRegistered(m_pFirmwareDevice) ? m_pFirmwareDevice : nullptr;
}

bool ConfigurationWizardLogic::FindFirmwareUpdate(const std::vector<CDeviceGeneric*>& devices) {
  for (CDeviceGeneric* device : devices) {
    CVelkDriverGeneric* driver = device->GetVelkDriver();
    if (!driver) continue;
    std::string file, folder;
    if (driver->ReadInfoIni(file, folder)) {
      m_pFirmwareDevice = device;
      m_strFirmwareFile = file;
      return true;
    }
  }
  return false;
}

int ConfigurationWizardLogic::Box(const std::string& text, unsigned flags) { return m_app.AppMessageBox(text, flags); }

}  // namespace travo
