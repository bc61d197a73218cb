// CDeviceTLS: driver by type, sweeps with a repeat count, stepping, the
// wavelength log and its mode hops, settings and the properties dialog.
#include "DeviceTLS.h"

#include <cmath>
#include <cstdio>

#include "Clock.h"
#include "DeviceUi.h"
#include "DriverTLSGeneric.h"
#include "DriverTLSZazarav816XX.h"
#include "Format.h"
#include "GPIBCommandList.h"
#include "InstrumentDialogs.h"
#include "InstrumentSupport.h"
#include "PromptHost.h"
#include "SettingDeclarations.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/DeviceChoiceCode.h"

IMPLEMENT_DYNCREATE(CDeviceTLS, CDeviceNonKestrelon)

// What a measurement application is told when it finds no instrument of
// this kind.
static const travo::DeviceChoiceCodeEntry kNoInstrumentCode("CDeviceTLS", 76);

namespace {
constexpr const char* kSource = "DeviceTLS";
}  // namespace

CDeviceTLS::CDeviceTLS() : CDeviceTLS(0, std::string()) {}

CDeviceTLS::CDeviceTLS(int type, const std::string& commandFile) : CDeviceNonKestrelon(type, commandFile) {
  m_DeviceIDString = "TLS";
  m_DeviceName = "TLS";
  SetTargetName(std::string());
  // The laser's wavelength: a script sets it (no "Get" reads it); its bar
  // shows what the laser was last set to or read at, and its power too,
  // which no script names. Both go to the driver, whose answer is the Set's.
  AddSetting(
      travo::setting::kWavelength,
      [this](double& nm) {
        CDriverTLSGeneric* driver = GetTLSDriver();
        if (!driver) return false;
        nm = driver->GetCurrentWavelength();
        return true;
      },
      [this](double nm) {
        CDriverTLSGeneric* driver = GetTLSDriver();
        return driver ? driver->SetWavelength(nm) : static_cast<int>(kUnknown);
      },
      kPropWrite);
  AddSetting(
      travo::setting::kLaserPower,
      [this](double& milliwatts) {
        CDriverTLSGeneric* driver = GetTLSDriver();
        if (!driver) return false;
        milliwatts = driver->GetCurrentPower() * 1000.0;
        return true;
      },
      [this](double milliwatts) {
        // The rule took a positive power in mW; the laser is set in dBm, as
        // its bar always set it, and its output is not switched on by it.
        CDriverTLSGeneric* driver = GetTLSDriver();
        return driver ? driver->SetPower(10.0 * std::log10(milliwatts), 1, 0) : static_cast<int>(kUnknown);
      },
      kRemoteNone);
}

CDeviceTLS::~CDeviceTLS() = default;

CDeviceTLS* CDeviceTLS::GetActiveTLS() {
  travo::IAppDevices& app = travo::AppDevices();
  for (int i = 0; i < app.GetDeviceCount(); ++i) {
    auto* tls = DynamicDowncast<CDeviceTLS>(app.GetDevice(i));
    if (tls && tls->IsActive()) return tls;
  }
  return nullptr;
}

CDriverTLSGeneric* CDeviceTLS::GetTLSDriver() { return DynamicDowncast<CDriverTLSGeneric>(m_pDriver.get()); }

// ---- Driver and identity.

int CDeviceTLS::CreateDriver() {
  if (m_pDriver && m_pDriver->IsConnected()) m_pDriver->Disconnect();
  m_pDriver.reset();
  std::unique_ptr<CDriverTLSGeneric> driver;
  switch (m_nType) {
    case 0:
      driver = std::make_unique<CDriverTLSZazarav816XX>();
      break;
    case 1:
      driver = std::make_unique<CDriverTLSZazaravTxEmulator>();
      break;
    case 2:
      driver = std::make_unique<CDriverTLSZazarav8168>();
      break;
    case 3:
      if (m_CommandFileName.empty()) return -1;
      driver = std::make_unique<CDriverTLSGeneric>();
      driver->SetCommandFileName(m_CommandFileName);
      driver->LoadCommandList();
      break;
    default:
      return -1;
  }
  // The descriptor the laser is reached at (and shown with) is known from here on.
  driver->Initialize();
  m_pDriver = std::move(driver);
  return 0;
}

int CDeviceTLS::SetIdentity(const std::string& descriptor, const std::string& idn, const std::string& subIdn) {
  CDriverTLSGeneric* driver = GetTLSDriver();
  if (!driver) return 0;
  driver->SetVisaDescriptor(descriptor);
  driver->GetProperties().SetString("IDN", idn);
  driver->GetProperties().SetString("SubIDN", subIdn);
  if (CGPIBCommandList* list = driver->GetCommandList()) list->Execute("OnDevCaps");
  return 0;
}

bool CDeviceTLS::UsesDriver() { return true; }

int CDeviceTLS::Identify(int* error) { return m_pDriver ? m_pDriver->CheckConnection(error) : 0; }

bool CDeviceTLS::MatchesDescriptor(const std::string& descriptor) {
  CDriverTLSGeneric* driver = GetTLSDriver();
  return driver && driver->HasVisaDescriptor(descriptor) != 0;
}

int CDeviceTLS::Activate() {
  if (!m_pDriver) return -1;
  m_Settings.SetInt("IsLogging", 0);
  const int status = travo::ActivateCommandFileDriver(m_pDriver.get(), m_pDriver->Connect());
  CDriverTLSGeneric* driver = GetTLSDriver();
  const std::string identity = driver ? driver->GetProperties().GetStringEx("IDN", "") : std::string();
  const std::string descriptor = driver ? driver->GetVisaDescriptor() : std::string();
  travo::AppLog().LogGeneric(travo::StrFormat(
      "TLS (%s,%s,%s): Activate = 0x%X (%s)", identity.c_str(), descriptor.c_str(), m_pDriver->GetDisplayName().c_str(),
      static_cast<unsigned>(status), VelkErrorConvertString(status, 0).c_str()));
  return status;
}

int CDeviceTLS::Deactivate() {
  ShowBar(-1, 0);
  if (IsLogging()) StopLogging();
  return m_pDriver ? m_pDriver->Disconnect() : -1;
}

// ---- Bar.

int CDeviceTLS::GetBarCount() { return 1; }
std::string CDeviceTLS::GetBarNames(int) { return kBarTitle; }

int CDeviceTLS::CreateBars(void*) {
  travo::IAppDevices& app = travo::AppDevices();
  if (!app.HasMainFrame()) return -1;
  if (!m_pBar) m_pBar = travo::CreateDeviceBar(kBarClass, this, kBarTitle, app.NextBarId());
  if (!m_pBar) return -1;
  m_pBar->Bar().SetCommandTarget(GetTargetName());
  m_pBar->Show(false);
  return 0;
}

travo::IDeviceBar* CDeviceTLS::GetBar(int) { return m_pBar ? &m_pBar->Bar() : nullptr; }

int CDeviceTLS::ShowBar(int bar, int show) {
  if (!m_pBar) return -1;
  if (bar != 0 && bar != -1 && bar != -2) return 0;
  m_pBar->Show(show != 0);
  if (show) m_pBar->Bar().RefreshFromDevice();
  return 0;
}

void CDeviceTLS::NotifyBars(int what, int hint, int value) {
  if (m_pBar && m_pBar->IsShown()) m_pBar->Bar().UpdateFromDevice(what, hint, value);
}

void CDeviceTLS::NotifySweepChange() {
  NotifyBars(0, kEventSweepSettings, 0);
  NotifyBars(0, kEventSettings, 0);
}

void CDeviceTLS::Broadcast(uint32_t mask) { travo::AppDeviceEvents().BroadcastDeviceEvent(this, mask, 0); }

// ---- Sweep.

int CDeviceTLS::SetSweep(double startNm, double stopNm, double rateNmPerS, int count) {
  m_dSweepStart = startNm;
  m_dSweepStop = stopNm;
  m_dSweepRate = rateNmPerS;
  m_nSweepCount = count;
  m_nSweepsDone = 0;
  m_bLogLoaded = 0;
  return 0;
}

int CDeviceTLS::ProgramSweep(const SweepPlan& plan, int markDirty) {
  CDriverTLSGeneric* driver = GetTLSDriver();
  if (!driver) return -1;
  CDriverTLSSweepSettings& request = driver->RequestedSweep();
  const int32_t port = request.Output;
  CopyTLSSweepState(request, driver->ActiveSweep());
  request.Output = port;
  request.SweepStart = plan.start;
  request.SweepStop = plan.stop;
  request.SweepSpeed = plan.speed;
  if (std::isfinite(plan.powerDbm)) request.PowerdBm = plan.powerDbm;
  request.UseLLog = plan.useLambdaLog;
  request.OutputState = 1;
  return driver->ActivateSweep(1, markDirty);
}

int CDeviceTLS::StartSweep() {
  CDriverTLSGeneric* driver = GetTLSDriver();
  if (!driver) return -1;
  double power = 0.0;
  driver->GetPower(power, 1);
  int status = ProgramSweep({m_dSweepStart, m_dSweepStop, m_dSweepRate, power, m_bUseLambdaLog});
  if (status != 0) return status;
  driver->WaitForAccess();
  status = driver->TriggerSweep();
  if (status != 0) return status;
  m_bSweepRunning = 1;
  NotifySweepChange();
  return 0;
}

int CDeviceTLS::StopSweep() {
  CDriverTLSGeneric* driver = GetTLSDriver();
  const int status = driver ? driver->DeactivateSweep() : -1;
  m_bSweepRunning = 0;
  NotifySweepChange();
  return status;
}

int CDeviceTLS::EvaluateLambdaLog() {
  CDriverTLSGeneric* driver = GetTLSDriver();
  if (m_bLogLoaded && m_LambdaLog.GetCount() > 0) {
    const double sweepStart = driver ? driver->ActiveSweep().SweepStart : m_dSweepStart;
    m_dWavelengthOffset = m_LambdaLog.GetWavelengths()[0] / 1e-9 - sweepStart;
    m_ModeHops.RemoveAll();
    const int hops = m_LambdaLog.FindModeHops(m_ModeHops);
    if (hops > 0) travo::AppLog().LogWarning(travo::StrFormat("Modehops detected, %d total", hops), kSource, __LINE__);
  }
  Broadcast(kEventLogEvaluated);
  return 0;
}

void CDeviceTLS::ClearModeHops() { m_ModeHops.RemoveAll(); }

bool CDeviceTLS::HoldsSynchronisedAcquisition() {
  CDriverTLSGeneric* driver = GetTLSDriver();
  return m_bSweepRunning && driver && driver->IsSweepActive();
}

// ---- Stepping and tick.

int CDeviceTLS::SetStepping(int on) {
  const int wanted = on ? 1 : 0;
  if (wanted == m_bStepping) return kUnknown;
  m_bStepping = wanted;
  NotifySweepChange();
  return 0;
}

void CDeviceTLS::PeriodicUpdate() {
  CDeviceGeneric::PeriodicUpdate();
  CDriverTLSGeneric* driver = GetTLSDriver();
  if (!driver) return;
  if (!driver->AreSettingsValid()) driver->RefreshSettings(1);

  const int64_t generation = CDriverTLSGeneric::GetRefreshCounter();
  if (generation != m_LastSettingsGeneration) {
    Broadcast(kEventSweepSettings);
    Broadcast(kEventSettings);
    NotifySweepChange();
    m_LastSettingsGeneration = generation;
  }

  const uint32_t now = travo::Clock().GetTickCount();
  if (m_bStepping && !m_bSweepRunning && now - m_LastStepTick > m_StepIntervalMs) {
    Broadcast(kEventStep);
    m_LastStepTick = now;
    const double next = driver->GetCurrentWavelength() + m_dStepSize;
    if (next <= driver->RequestedSweep().SweepStop)
      driver->SetWavelength(next);
    else
      m_bStepping = 0;
    Broadcast(kEventSweepSettings);
    Broadcast(kEventSettings);
    NotifySweepChange();
  }

  if (m_bSweepRunning && !driver->HasPendingCommands()) {
    int busy = 0, sweepFlag = 0, logLoaded = 0;
    if (driver->GetSweepState(1, busy, sweepFlag, logLoaded) != 0) return;
    if (logLoaded) {
      travo::AppLog().LogCategory("TLS", "LLog loaded", kSource, __LINE__);
      TakeLambdaLog(driver->GetDriverLambdaLog());
    }
    if (!busy) {
      if (m_nSweepCount == 0 || m_nSweepsDone < m_nSweepCount - 1) {
        // A trigger that fails ends the sweeps instead of retrying every tick.
        if (driver->TriggerSweep() == 0)
          ++m_nSweepsDone;
        else
          StopSweep();
      } else {
        StopSweep();
      }
    }
  }
}

// ---- Settings.

int CDeviceTLS::GetOutputPort() {
  CDriverTLSGeneric* driver = GetTLSDriver();
  return driver ? driver->RequestedSweep().Output : 0;
}

void CDeviceTLS::SetOutputPort(int port) {
  if (CDriverTLSGeneric* driver = GetTLSDriver()) driver->RequestedSweep().Output = port;
}

std::string CDeviceTLS::GetDriverSettingsFile() {
  std::string section = GetSettingsSection();
  for (char& c : section)
    if (c == '\\') c = '_';
  return travo::CommonDataFile(section + "Prop.cfg");
}

int CDeviceTLS::LoadSettings() {
  const int status = CDeviceGeneric::LoadSettings();
  if (status != 0) return status;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  CreateDriver();
  if (!m_pDriver) return 0;
  SetOutputPort(travo::AppSettings().GetSettingInt(section, "OutputPort", 0));
  // A file that cannot be read leaves the driver's defaults.
  m_pDriver->GetProperties().LoadBinary(GetDriverSettingsFile());
  m_pDriver->ResetSettings();
  return 0;
}

int CDeviceTLS::SaveSettings() {
  const int status = CDeviceGeneric::SaveSettings();
  if (status != 0) return status;
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::AppSettings().WriteSettingInt(section, "OutputPort", GetOutputPort());
  if (m_pDriver) m_pDriver->GetProperties().SaveBinary(GetDriverSettingsFile());
  return 0;
}

bool CDeviceTLS::HasPropertiesDialog() { return true; }

int CDeviceTLS::ShowPropertiesDialog() {
  Deactivate();
  travo::IAppCounters& counters = travo::AppCounters();
  counters.RaiseBusyCount();
  int result = travo::IDCANCEL;
  CDriverTLSGeneric* driver = GetTLSDriver();
  if (driver && m_nType == 3) {
    // A command-file laser is set up as the other command-file devices are.
    travo::ScopedMessageBoxCount modal;
    result = travo::InstrumentDialogs().ShowPropertyListSheet("Properties", driver->GetProperties());
  } else if (driver) {
    travo::InputFormRequest form;
    form.title = "TLS Properties";
    form.fields[0].label = "VISA Descriptor:";
    form.fields[0].format = "%s";
    form.fields[0].text = driver->GetVisaDescriptor();
    form.fields[0].remembered = false;
    form.fields[1].label = "TLS Type:";
    form.fields[1].format = "%s";
    form.fields[1].text = driver->GetProperties().GetStringEx("TLSType", "");
    form.fields[1].remembered = false;
    form.fields[2].label = "TLS Slot:";
    form.fields[2].text = travo::StrFormat("%d", driver->GetProperties().GetInt("Slot", 0));
    form.fields[2].remembered = false;
    auto* module = DynamicDowncast<CDriverTLSZazarav816XX>(driver);
    form.fields[3].label = "Auto Detect:";
    form.fields[3].text = travo::StrFormat("%d", module ? module->GetAutoDetect() : 0);
    form.fields[3].remembered = false;
    form.choices[0].label = "Output Port:";
    form.choices[0].items = kOutputPorts;
    form.choices[0].selection = GetOutputPort();
    {
      travo::ScopedMessageBoxCount modal;
      result = travo::PromptHost().InputForm(form);
    }
    if (result == travo::IDOK) {
      driver->SetVisaDescriptor(form.fields[0].text);
      driver->GetProperties().SetString("TLSType", form.fields[1].text);
      int slot = 0;
      std::sscanf(form.fields[2].text.c_str(), "%d", &slot);
      driver->GetProperties().SetInt("Slot", slot);
      const int port = form.choices[0].selection;
      if (port >= 0 && port <= 3) SetOutputPort(port);
    }
  }
  if (m_pDriver) m_pDriver->Uninitialize();
  travo::AppDeviceEvents().SetDeviceStateChanged();
  counters.LowerBusyCount();
  return result;
}
