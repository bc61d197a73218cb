// CDeviceGenericEasy and CDeviceGenericCOM: the driver named by the command
// file, identity, activation, the one bar, the driver settings file and the
// properties dialog.
#include "DeviceGenericEasy.h"

#include "DeviceUi.h"
#include "DriverGeneric.h"
#include "Format.h"
#include "GPIBCommandList.h"
#include "GPIBInstrument.h"
#include "InstrumentDialogs.h"
#include "InstrumentSupport.h"
#include "VelkDriverDll.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"

IMPLEMENT_DYNCREATE(CDeviceGenericEasy, CDeviceNonKestrelon)
IMPLEMENT_DYNCREATE(CDeviceGenericCOM, CDeviceGenericEasy)

CDeviceGenericEasy::CDeviceGenericEasy() : CDeviceGenericEasy(0, std::string()) {}

CDeviceGenericEasy::CDeviceGenericEasy(int type, const std::string& commandFile)
    : CDeviceNonKestrelon(type, commandFile) {
  m_DeviceIDString = "EASY";
  m_DeviceName = "EASY";
  SetTargetName(std::string());
}

CDeviceGenericEasy::~CDeviceGenericEasy() = default;

// ---- Identity.

int CDeviceGenericEasy::SetIdentity(const std::string& descriptor, const std::string& idn, const std::string& subIdn) {
  if (!m_pDriver) return 0;
  if (auto* gpib = DynamicDowncast<CDriverGPIBInstrument>(m_pDriver.get())) gpib->SetVisaDescriptor(descriptor);
  m_pDriver->GetProperties().SetString("IDN", idn);
  m_pDriver->GetProperties().SetString("SubIDN", subIdn);
  if (CGPIBCommandList* list = m_pDriver->GetCommandList()) list->Execute("OnDevCaps");
  return 0;
}

bool CDeviceGenericEasy::MatchesDescriptor(const std::string& descriptor) {
  auto* gpib = DynamicDowncast<CDriverGPIBInstrument>(m_pDriver.get());
  return gpib && gpib->HasVisaDescriptor(descriptor) != 0;
}

// ---- Bar.

int CDeviceGenericEasy::GetBarCount() { return 1; }

std::string CDeviceGenericEasy::GetBarNames(int bar) { return bar == 0 ? "Settings" : "Error"; }

int CDeviceGenericEasy::CreateBars(void*) {
  travo::IAppDevices& app = travo::AppDevices();
  if (!app.HasMainFrame()) return -1;
  if (!m_pBar) m_pBar = travo::CreateDeviceBar(m_BarClass, this, kBarTitle, app.NextBarId());
  if (!m_pBar) return -1;
  m_pBar->Bar().SetCommandTarget(GetTargetName());
  m_pBar->Show(false);
  return 0;
}

travo::IDeviceBar* CDeviceGenericEasy::GetBar(int) { return m_pBar ? &m_pBar->Bar() : nullptr; }

int CDeviceGenericEasy::ShowBar(int bar, int show) {
  if (!travo::AppDevices().HasMainFrame()) return -1;
  if (bar != 0 && bar != -1 && bar != -2) return 0;
  // The bar's window comes with CreateBars; before that there is nothing to
  // show.
  if (!m_pBar) return -1;
  m_pBar->Show(show != 0);
  if (show) m_pBar->Bar().RefreshFromDevice();
  return 0;
}

void CDeviceGenericEasy::NotifyBars(int what, int hint, int value) {
  if (m_pBar && travo::AppDevices().HasMainFrame() && m_pBar->IsShown())
    m_pBar->Bar().UpdateFromDevice(what, hint, value);
}

// ---- Driver and activation.

int CDeviceGenericEasy::CreateDriver() {
  if (m_pDriver && m_pDriver->IsConnected()) m_pDriver->Disconnect();
  m_pDriver.reset();
  if (m_CommandFileName.empty()) return -1;

  std::string className;
  {
    CDriverGeneric reader;
    reader.SetCommandFileName(m_CommandFileName);
    reader.LoadCommandList();
    if (reader.GetCommandList()) className = reader.GetProperties().GetStringEx("DriverClass", "");
  }
  if (className.empty()) return -1;
  // The name comes from a file: only a driver class is made, never some
  // other registered class.
  const CRuntimeClass* runtimeClass = CRuntimeClass::FromName(className);
  if (!runtimeClass || !runtimeClass->m_pfnCreateObject || !runtimeClass->IsDerivedFrom(RUNTIME_CLASS(CDriverGeneric)))
    return -1;
  std::unique_ptr<CObject> object(runtimeClass->CreateObject());
  auto* driver = DynamicDowncast<CDriverGeneric>(object.get());
  if (!driver) return -1;
  object.release();
  m_pDriver.reset(driver);
  m_pDriver->SetCommandFileName(m_CommandFileName);
  m_pDriver->LoadCommandList();
  // The address the instrument is reached at (and listed and set up with)
  // is known from here on.
  m_pDriver->Initialize();
  return 0;
}

int CDeviceGenericEasy::Activate() {
  if (!m_pDriver) return -1;
  const int status = travo::ActivateCommandFileDriver(m_pDriver.get(), CDeviceGeneric::Activate());
  travo::AppLog().LogGeneric(travo::StrFormat("EASY (%s): Activate = 0x%X (%s)", m_pDriver->GetDisplayName().c_str(),
                                              static_cast<unsigned>(status),
                                              VelkErrorConvertString(status, 0).c_str()));
  return status;
}

int CDeviceGenericEasy::Deactivate() {
  ShowBar(-1, 0);
  return CDeviceGeneric::Deactivate();
}

void CDeviceGenericEasy::PeriodicUpdate() {}

// ---- Settings and the properties dialog.

std::string CDeviceGenericEasy::GetDriverSettingsFile() {
  std::string section = GetSettingsSection();
  for (char& c : section)
    if (c == '\\') c = '_';
  return travo::CommonDataFile(section + "Prop.cfg");
}

int CDeviceGenericEasy::LoadSettings() {
  const int status = CDeviceGeneric::LoadSettings();
  if (status != 0) return status;
  CreateDriver();
  if (m_pDriver && !GetSettingsSection().empty()) {
    // A file that cannot be read leaves the driver's defaults.
    m_pDriver->GetProperties().LoadBinary(GetDriverSettingsFile());
    m_pDriver->ResetSettings();
  }
  return 0;
}

int CDeviceGenericEasy::SaveSettings() {
  const int status = CDeviceGeneric::SaveSettings();
  if (status != 0) return status;
  if (m_pDriver && !GetSettingsSection().empty()) m_pDriver->GetProperties().SaveBinary(GetDriverSettingsFile());
  return 0;
}

bool CDeviceGenericEasy::HasPropertiesDialog() { return true; }

int CDeviceGenericEasy::ShowPropertiesDialog() {
  Deactivate();
  int result = 2;
  if (m_pDriver) {
    {
      travo::ScopedMessageBoxCount modal;
      result = travo::InstrumentDialogs().ShowPropertyListSheet(kPropertiesCaption, m_pDriver->GetProperties());
    }
    // The driver takes the edited values at its next Initialize.
    m_pDriver->Uninitialize();
  }
  travo::AppDeviceEvents().SetDeviceStateChanged();
  return result;
}

// ---- CDeviceGenericCOM.

CDeviceGenericCOM::CDeviceGenericCOM() : CDeviceGenericCOM(0, std::string()) {}

CDeviceGenericCOM::CDeviceGenericCOM(int type, const std::string& commandFile) : CDeviceGenericEasy(type, commandFile) {
  m_DeviceIDString = "COM";
  m_DeviceName = "COM";
  SetTargetName(std::string());
}
