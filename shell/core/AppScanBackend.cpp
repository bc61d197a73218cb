#include "AppScanBackend.h"

#include "DeviceGeneric.h"
#include "DriverGeneric.h"
#include "GPIBInstrument.h"
#include "Object.h"
#include "PromptHost.h"
#include "TrevanorApp.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"

namespace travo {

namespace {

// One prototype of the factory's type list, asked about a GPIB identity.
class PrototypeDriverClass : public IScanDriverClass {
 public:
  PrototypeDriverClass(CTrevanorApp& app, std::unique_ptr<CDeviceGeneric> prototype)
      : m_app(app), m_prototype(std::move(prototype)) {}

  std::string GetName() override { return m_prototype->GetName(); }
  bool MatchIDN(const std::string& idn) override { return m_prototype->MatchIDN(idn); }
  int GetSlotCount() override { return m_prototype->GetSlotCount(); }
  int GetFirstSlot() override { return m_prototype->GetFirstSlot(); }
  bool UsesSlots() override { return m_prototype->UsesSlots(); }
  std::string GetIcon() override { return m_prototype->GetDriverIcon(); }
  std::string GetDescription() override { return m_prototype->GetDriverDescription(); }
  std::string QuerySubIDN(const std::string& address, const std::string& idn, int slot) override {
    if (!m_prototype->GetDriver()) return std::string();
    m_prototype->SetIdentity(address, idn, "");
    return m_prototype->QuerySubIDN(slot);
  }
  bool MatchSubIDN(const std::string& subIdn) override { return m_prototype->MatchSubIDN(subIdn); }

  bool IsRegistered(const std::string& address, int slot) override {
    const bool slots = m_prototype->UsesSlots();
    for (int i = 0; i < m_app.GetDeviceCount(); ++i) {
      CDeviceGeneric* device = m_app.GetDeviceAt(i);
      if (!device || device->GetRuntimeClass() != m_prototype->GetRuntimeClass() ||
          device->GetType() != m_prototype->GetType() ||
          device->GetCommandFileName() != m_prototype->GetCommandFileName() || !device->MatchesDescriptor(address))
        continue;
      CDriverGeneric* driver = device->GetDriver();
      if (!slots || (driver && driver->GetProperties().GetInt("Slot", 0) == slot)) return true;
    }
    return false;
  }

  CDeviceGeneric* CreateDevice(const std::string& address, int slot, const std::string& idn,
                               const std::string& subIdn) override {
    CDeviceGeneric* device = CDeviceGeneric::CreateDevice(m_prototype->GetRuntimeClass()->m_lpszClassName, 1);
    if (!device) return nullptr;
    device->SetType(m_prototype->GetType());
    device->SetCommandFileName(m_prototype->GetCommandFileName());
    device->CreateDriver();
    device->SetIdentity(address, idn, subIdn);
    if (m_prototype->UsesSlots())
      if (CDriverGeneric* driver = device->GetDriver()) driver->GetProperties().SetInt("Slot", slot);
    m_app.SetDeviceStateChanged();
    return device;
  }

 private:
  CTrevanorApp& m_app;
  std::unique_ptr<CDeviceGeneric> m_prototype;
};

// A driver of the maker's instruments, made by its class name, on a port.
class VelkSerialProbe : public ISerialProbe {
 public:
  explicit VelkSerialProbe(std::unique_ptr<CVelkDriverGeneric> driver) : m_driver(std::move(driver)) {}
  void SetBaudRate(int baud) override { m_driver->SetBaudRate(baud); }
  int Connect() override { return m_driver->ConnectSlot(2); }
  std::string GetDisplayName() override { return m_driver->GetDisplayName(); }
  std::string GetIdentity() override { return m_driver->GetIdentification(); }
  void Disconnect() override { m_driver->Disconnect(); }

 private:
  std::unique_ptr<CVelkDriverGeneric> m_driver;
};

}  // namespace

const char* AppScanBackend::DeviceClassOfKind(const std::string& kind) {
  if (kind == "Polarimeter") return "CDevicePolarimeter";
  if (kind == "PolController") return "CDevicePolControllerDSP";
  if (kind == "PERAnalyzer") return "CDevicePERAnalyzer";
  return nullptr;
}

int AppScanBackend::EnumerateUsb(std::vector<std::string>& descriptors, std::vector<std::string>& models) {
  return VelkAPI_EnumerateUSBDevices(descriptors, models);
}

bool AppScanBackend::IsRegistered(const std::string& kind, const std::string& address) {
  return CDeviceGeneric::FindDeviceByID(kind, address) != nullptr;
}

bool AppScanBackend::IsModelOfKind(const std::string& kind, const std::string& model) {
  return CDeviceGeneric::IsModelOfKind(kind, model) != 0;
}

CDeviceGeneric* AppScanBackend::CreateMakerDevice(const std::string& kind, const std::string& name,
                                                  const std::string& address, int baudRate,
                                                  const std::string& identity) {
  const char* className = DeviceClassOfKind(kind);
  if (!className) return nullptr;
  CDeviceGeneric* device = CDeviceGeneric::CreateDevice(className, 1);
  if (!device) return nullptr;
  if (CVelkDriverGeneric* driver = device->GetVelkDriver()) {
    const std::string model = name.empty() ? CVelkDriverGeneric::GetKeyValue(identity, "MDL", std::string()) : name;
    if (!model.empty()) driver->SetModelCode(model);
    driver->SetDescriptor(address);
    if (address.rfind("USB::", 0) == 0) driver->SetSerialNumber(address.substr(5));
    if (baudRate > 0) driver->SetBaudRate(baudRate);
  }
  m_app.SetDeviceStateChanged();
  return device;
}

std::vector<std::unique_ptr<IScanDriverClass>> AppScanBackend::DriverClasses() {
  std::vector<std::unique_ptr<CDeviceGeneric>> prototypes;
  CDeviceGeneric::BuildDeviceTypeList(prototypes);
  std::vector<std::unique_ptr<IScanDriverClass>> classes;
  for (auto& prototype : prototypes)
    classes.push_back(std::make_unique<PrototypeDriverClass>(m_app, std::move(prototype)));
  return classes;
}

std::string AppScanBackend::UsbGpibSerial() { return m_app.GetGPIBMasterDescriptor(); }

bool AppScanBackend::CheckVisaLibrary(bool quiet) {
  return CDriverGPIBInstrument::CheckVisaLibrary(quiet ? 1 : 0) != 0;
}

int AppScanBackend::ScanBus(int board, std::vector<std::string>& lines) {
  CDriverGPIBInstrument driver;
  driver.Initialize();
  return driver.ScanBus(board, lines);
}

std::unique_ptr<ISerialProbe> AppScanBackend::MakeSerialProbe(const std::string& kind, const std::string& address,
                                                              int linkValue) {
  const char* className = kind == "Polarimeter" ? "CVelkDriverPolarimeter" : "CDriverPolControllerDSP";
  std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(className));
  auto* driver = DynamicDowncast<CVelkDriverGeneric>(object.get());
  if (!driver) return nullptr;
  object.release();
  std::unique_ptr<CVelkDriverGeneric> owned(driver);
  owned->SetDescriptor(address);
  owned->SetLinkTimeout(linkValue);
  return std::make_unique<VelkSerialProbe>(std::move(owned));
}

bool AppScanBackend::ChooseScanKind(unsigned& flags) {
  flags = 0;
  std::unique_ptr<CObject> object(CRuntimeClass::CreateObject("CScanForInstrumentsDialog"));
  if (auto* dialog = dynamic_cast<IScanForInstrumentsDialog*>(object.get())) {
    ScopedMessageBoxCount modal;
    if (dialog->DoModal() != IDOK) return false;
    flags = dialog->GetScanChoice();
    return flags != 0;
  }
  // Without the control panels' dialog linked in: the two buses by name.
  ListChoiceRequest request;
  request.prompt = "Scan For Instruments";
  request.items = {"USB", "GPIB"};
  request.singleSelection = true;
  int result;
  {
    ScopedMessageBoxCount modal;
    result = PromptHost().ChooseFromList(request);
  }
  if (result != IDOK || request.selection < 0 || request.selection > 1) return false;
  flags = request.selection == 0 ? InstrumentScan::kScanUsb : InstrumentScan::kScanGpib;
  return true;
}

}  // namespace travo
