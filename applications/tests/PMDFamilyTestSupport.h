// Fixtures shared by the tests of the PMD family of applications: the
// simulated polarimeter with a DSP controller instrument and a laser listed
// and offered, and an application whose devices are bound directly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "DevicePolControllerDSP.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "PolControllerDSP.h"
#include "services/AppDevices.h"

namespace travo::test {

// The simulated polarimeter ("USB::P9"), a controller instrument ("USB::C3",
// "KX-3", with a polarimeter module of its own and two controller channels),
// its DSP controller device and a laser of type `Laser`, all listed and
// offered; references and the controller's table go to the test's own folder.
template <class Laser>
class PMDFamilyTest : public PolarimeterDeviceTest {
 protected:
  static constexpr int32_t kControllerConfig = 0x25;

  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    sim::SimUsbDevice& instrument = m_usb.Attach(1, 0x1008, "C3", "KX-3");
    m_controllerModel = std::make_unique<sim::SimVelkModel>(*instrument.instrument);
    m_controllerModel->SetIdentityKey("MDL", "KX-3");
    m_controllerModel->SetIdentityKey("SWREV", "4.20");
    m_controllerModel->Polarimeter().Enable();
    m_controllerModel->PolController().Enable(2);
    m_controllerModel->SetVariable(4, 10, 0, kControllerConfig);
    controller = Listed<CDevicePolControllerDSP>();
    controller->GetDSPDriver()->SetDescriptor("USB::C3");
    controller->GetDSPDriver()->SetModelCode("KX-3");
    laser = Listed<Laser>();
    for (CObject* listed :
         {static_cast<CObject*>(device), static_cast<CObject*>(controller), static_cast<CObject*>(laser)})
      m_chooser.AddDevice(listed);
    m_chooser.offers = {device, controller, laser};
    m_chooser.SetCommonDataFolder(m_folder.Path().string() + "/");
  }
  // The deriving suite releases its application first.
  void TearDown() override {
    if (controller->IsActive()) controller->Deactivate();
    PolarimeterDeviceTest::TearDown();
  }

  OfferingAppDevices m_chooser;
  ScopedAppDevices m_chooserScope{m_chooser};
  std::unique_ptr<sim::SimVelkModel> m_controllerModel;
  CDevicePolControllerDSP* controller = nullptr;
  Laser* laser = nullptr;
};

// Lists and offers each of `devices`, in order.
inline void ListAndOffer(OfferingAppDevices& chooser, std::initializer_list<CDeviceGeneric*> devices) {
  for (CDeviceGeneric* listed : devices) {
    chooser.AddDevice(listed);
    chooser.offers.push_back(listed);
  }
}

// Each plot of `app` as "<name> <type>".
inline std::vector<std::string> PlotsWithTypes(CDeviceGeneric& app) {
  std::vector<std::string> plots;
  for (int plot = 0; plot < app.GetPlotCount(); ++plot)
    plots.push_back(travo::StrFormat("%s %d", app.GetPlotName(plot).c_str(), static_cast<int>(app.GetPlotType(plot))));
  return plots;
}

// The emulated polarimeter, DSP controller and laser, listed and offered,
// for an application's run in emulation. They are made once emulation is
// set, so their drivers are the emulated ones.
class EmulatedFamilyTest : public InstrumentTest {
 protected:
  EmulatedFamilyTest() {
    m_settings.WriteSettingInt("Options", "EmulationMode", 1);
    polarimeter = std::make_unique<CDevicePolarimeter>();
    controller = std::make_unique<CDevicePolControllerDSP>();
    laser = std::make_unique<CDeviceTLS>(0, std::string());
    EXPECT_EQ(laser->CreateDriver(), 0);
    ListAndOffer(m_chooser, {polarimeter.get(), controller.get(), laser.get()});
  }
  OfferingAppDevices m_chooser;
  ScopedAppDevices m_chooserScope{m_chooser};
  std::unique_ptr<CDevicePolarimeter> polarimeter;
  std::unique_ptr<CDevicePolControllerDSP> controller;
  std::unique_ptr<CDeviceTLS> laser;
};

// An application of type `App` with a polarimeter and a laser bound without
// activating it; they are let go again before the application goes.
template <class App>
class BoundApp : public App {
 public:
  void Bind(CDevicePolarimeter* polarimeter, CDeviceTLS* laser) {
    this->m_pPolarimeter = polarimeter;
    this->m_pPolarimeterDriver = polarimeter->GetPolarimeterDriver();
    this->m_pTLS = laser;
    this->m_bActive = 1;
  }
  ~BoundApp() override {
    this->m_pPolarimeter = nullptr;
    this->m_pPolarimeterDriver = nullptr;
    this->m_pTLS = nullptr;
    this->m_bActive = 0;
  }
};

}  // namespace travo::test
