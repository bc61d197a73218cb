// CDevicePERAnalyzer: names, model, no bars, and bringing up the PER
// measurement application.
#include "DevicePERAnalyzer.h"

#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDevices.h"
#include "services/DeviceChoiceCode.h"

IMPLEMENT_DYNCREATE(CDevicePERAnalyzer, CDevicePolarimeter)

// What a measurement application is told when it finds no instrument of
// this kind.
static const travo::DeviceChoiceCodeEntry kNoInstrumentCode("CDevicePERAnalyzer", 111);

namespace {

// The first entry of the device list that is of the class, or null.
CObject* FindFirstOfClass(travo::IAppDevices& app, const CRuntimeClass* runtimeClass) {
  for (int i = 0; i < app.GetDeviceCount(); ++i) {
    CObject* device = app.GetDevice(i);
    if (device && device->IsKindOf(runtimeClass)) return device;
  }
  return nullptr;
}

}  // namespace

CDevicePERAnalyzer::CDevicePERAnalyzer() {
  m_DeviceIDString = "PERAnalyzer";
  m_DeviceName = "PERAnalyzer";
  SetTargetName(std::string());
  if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) {
    driver->SetModelCode(kModel);
    driver->AddAcceptedModel(kModel, "00.000");
  }
}

CDevicePERAnalyzer::~CDevicePERAnalyzer() = default;

CDevicePERAnalyzer* CDevicePERAnalyzer::Create() {
  auto* device = new CDevicePERAnalyzer;
  travo::AppDevices().AddDevice(device);
  device->ResetSettings();
  return device;
}

int CDevicePERAnalyzer::GetBarCount() { return 0; }
int CDevicePERAnalyzer::CreateBars(void*) { return 0; }
travo::IDeviceBar* CDevicePERAnalyzer::GetBar(int) { return nullptr; }
int CDevicePERAnalyzer::ShowBar(int, int) { return -1; }

int CDevicePERAnalyzer::GetDeviceCategory() { return kCategoryInstrument; }
std::string CDevicePERAnalyzer::GetDriverLongName() { return kDriverText; }
std::string CDevicePERAnalyzer::GetDriverDescription() { return kDriverText; }

bool CDevicePERAnalyzer::CanActivate() { return true; }
int CDevicePERAnalyzer::Activate() { return CDevicePolarimeter::Activate(); }

int CDevicePERAnalyzer::ActivateAuto() {
  travo::ScopedMessageBoxCount modal;
  travo::IAppDevices& app = travo::AppDevices();
  const CRuntimeClass* runtimeClass = CRuntimeClass::FromName(kApplicationClass);
  // Without the application's class nothing can be found or made.
  if (!runtimeClass || !runtimeClass->IsDerivedFrom(RUNTIME_CLASS(CDeviceGeneric))) return kUnknown;
  CObject* application = FindFirstOfClass(app, runtimeClass);
  if (!application) {
    if (CObject* made = runtimeClass->CreateObject()) {
      app.AddDevice(made);
      // The list owns what it took; what it did not take goes here.
      if (app.GetDeviceIndex(made, nullptr) < 0)
        delete made;
      else
        application = made;
    }
  }
  if (!application) return kUnknown;
  app.SetCurrentDevice(application);
  app.OnActivate();
  return kOk;
}

int CDevicePERAnalyzer::OnAuxCommand() { return ActivateAuto(); }

bool CDevicePERAnalyzer::CheckModel(const std::string& model) { return model == kModel; }
