#include "options/OptionsContext.h"

#include "Network.h"
#include "SerialDrivers.h"
#include "TrevanorApp.h"
#include "VelkDriverDll.h"
#include "dialogs/DirDialog.h"

namespace travo::options {

void DMM3850Multimeter::SetPort(int port) { m_meter.m_PortNumber = port; }
int DMM3850Multimeter::Connect() { return m_meter.Connect(); }
void DMM3850Multimeter::SavePort() { m_meter.SaveComPort(); }
double DMM3850Multimeter::ReadValue() { return m_meter.ReadValue(); }

OptionsContext::OptionsContext(CTrevanorApp& application) : app(application) {
  if (CDMM3850* meter = app.GetMultimeter()) {
    m_programMeter = std::make_unique<DMM3850Multimeter>(*meter);
    multimeter = m_programMeter.get();
  }
  enumerateUsbSerials = [] {
    std::vector<std::string> serials;
    std::vector<std::string> models;
    VelkAPI_EnumerateUSBDevices(serials, models);
    return serials;
  };
  ipAddressText = [] {
    std::string text;
    GetIpAddressText(text);
    return text;
  };
  chooseFolder = [](std::string& folder, const std::string& filter, QWidget* parent) {
    CDirDialog dialog(folder, filter, parent);
    if (dialog.exec() != 1) return false;
    folder = dialog.GetPath();
    return true;
  };
}

void PageRegistry::Register(const std::string& className, PageFactory factory) {
  m_factories[className] = std::move(factory);
}

void PageRegistry::Unregister(const std::string& className) { m_factories.erase(className); }

bool PageRegistry::Has(const std::string& className) const { return m_factories.count(className) != 0; }

CPropertyPage* PageRegistry::Create(const std::string& className, OptionsContext& context) const {
  auto it = m_factories.find(className);
  if (it == m_factories.end() || !it->second) return nullptr;
  return it->second(context);
}

PageRegistry& Pages() {
  static PageRegistry registry = [] {
    PageRegistry standard;
    RegisterStandardPages(standard);
    return standard;
  }();
  return registry;
}

}  // namespace travo::options
