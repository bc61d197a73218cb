// CDeviceScalarMeter: its driver, its bar and the periodic reading.
#include "DeviceScalarMeter.h"

#include "DeviceUi.h"
#include "DriverScalarGeneric.h"
#include "ScalarMeterBar.h"
#include "SettingDeclarations.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/DeviceChoiceCode.h"

IMPLEMENT_DYNCREATE(CDeviceScalarMeter, CDeviceGenericEasy)

// What a measurement application is told when it finds no instrument of
// this kind.
static const travo::DeviceChoiceCodeEntry kNoInstrumentCode("CDeviceScalarMeter", 106);

CDeviceScalarMeter::CDeviceScalarMeter() : CDeviceScalarMeter(0, std::string()) {}

CDeviceScalarMeter::CDeviceScalarMeter(int type, const std::string& commandFile)
    : CDeviceGenericEasy(type, commandFile) {
  m_DeviceIDString = "SCALAR";
  m_DeviceName = "SCALAR";
  m_BarClass = travo::kScalarSettingsBarClass;
  SetTargetName(std::string());
  // The meter's wavelength and averaging time, which its bar shows and sets
  // through the driver (whose answer is the write's); no script names them.
  const auto driver = [this] { return GetScalarDriver(); };
  AddSetting(travo::setting::kWavelength, driver, &CDriverScalarGeneric::Wavelength,
             &CDriverScalarGeneric::SetWavelength, kRemoteNone);
  AddSetting(travo::setting::kAveraging, driver, &CDriverScalarGeneric::Averaging, &CDriverScalarGeneric::SetAveraging,
             kRemoteNone);
}

CDeviceScalarMeter::~CDeviceScalarMeter() = default;

int CDeviceScalarMeter::SetIdentity(const std::string& descriptor, const std::string& idn, const std::string& subIdn) {
  return CDeviceGenericEasy::SetIdentity(descriptor, idn, subIdn);
}

CDriverScalarGeneric* CDeviceScalarMeter::GetScalarDriver() {
  return DynamicDowncast<CDriverScalarGeneric>(m_pDriver.get());
}

int CDeviceScalarMeter::CreateDriver() {
  if (m_pDriver && m_pDriver->IsConnected()) m_pDriver->Disconnect();
  m_pDriver.reset();
  m_LastRefreshCount = 0;
  if (m_CommandFileName.empty()) return -1;
  auto driver = std::make_unique<CDriverScalarGeneric>();
  driver->SetCommandFileName(m_CommandFileName);
  driver->LoadCommandList();
  // The address the meter is reached at (and listed and set up with) is
  // known from here on.
  driver->Initialize();
  m_pDriver = std::move(driver);
  return 0;
}

int CDeviceScalarMeter::CreateBars(void*) {
  travo::IAppDevices& app = travo::AppDevices();
  if (!app.HasMainFrame()) return -1;
  if (!m_pBar) m_pBar = travo::CreateDeviceBar(m_BarClass, this, kScalarBarTitle, app.NextBarId());
  if (!m_pBar) return -1;
  m_pBar->Bar().SetCommandTarget(GetTargetName());
  m_pBar->Show(false);
  return 0;
}

int CDeviceScalarMeter::ShowBar(int bar, int show) { return CDeviceGenericEasy::ShowBar(bar, show); }

void CDeviceScalarMeter::NotifyBars(int what, int hint, int value) {
  CDeviceGenericEasy::NotifyBars(what, hint, value);
}

void CDeviceScalarMeter::PeriodicUpdate() {
  CDriverScalarGeneric* driver = GetScalarDriver();
  if (!driver) return;
  if (!driver->AreSettingsValid()) driver->RefreshSettings(1);
  if (driver->GetRefreshCount() != m_LastRefreshCount) {
    NotifyBars(0, travo::kDeviceEventUpdated, 0);
    m_LastRefreshCount = driver->GetRefreshCount();
  }
  if (m_pBar)
    if (auto* bar = travo::BarInterface<travo::IScalarSettingsBar>(m_pBar.get())) bar->ShowReading();
}
