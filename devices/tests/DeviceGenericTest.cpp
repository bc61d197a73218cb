// The device base's own answers: without a driver, forwarding to a driver,
// activation and the driver's life, plots and the Velk driver look-up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "DeviceTestDoubles.h"
#include "DeviceUi.h"
#include "VelkDriverGeneric.h"

namespace travo::test {
namespace {

// Without a driver, actions such as Activate fail with -1, while the optional operations answer
// kNotSupported, so a caller can tell the two apart. Identify is an exception and returns 0, even
// for a null argument.
TEST(DeviceGeneric, WithoutDriverAnswersTheFixedValues) {
  CDeviceGeneric device;
  EXPECT_EQ(device.GetSlotCount(), 1);
  EXPECT_EQ(device.GetFirstSlot(), 0);
  EXPECT_FALSE(device.UsesSlots());
  EXPECT_FALSE(device.MatchIDN("ACME,X,1,1"));
  EXPECT_FALSE(device.IsActive());
  EXPECT_EQ(device.Activate(), -1);
  EXPECT_EQ(device.ActivateAuto(), -1);
  EXPECT_EQ(device.Deactivate(), -1);
  EXPECT_FALSE(device.Lock());
  EXPECT_FALSE(device.IsLocked());
  EXPECT_EQ(device.Identify(nullptr), 0);
  EXPECT_EQ(device.GetName(), "GenericDevice");
  EXPECT_EQ(device.GetLongName(), "Device:GenericDevice");
  EXPECT_EQ(device.GetDriverShortName(), "DrvShortName");
  EXPECT_EQ(device.GetDriverLongName(), "DrvLongName");
  EXPECT_EQ(device.GetDriverIcon(), "");
  EXPECT_EQ(device.GetDriverDescription(), "");
  EXPECT_EQ(device.GetRuntimeClass(), RUNTIME_CLASS(CDeviceGeneric));
  // Optional operations the base does not support.
  EXPECT_EQ(device.ResetToFactory(), CDeviceGeneric::kNotSupported);
  EXPECT_EQ(device.GetAuxStatus(), CDeviceGeneric::kNotSupported);
  EXPECT_EQ(device.OnAuxCommand(), CDeviceGeneric::kNotSupported);
  EXPECT_EQ(device.CreateBars(nullptr), -1);
  EXPECT_EQ(device.ShowBar(0, 1), -1);
  EXPECT_EQ(device.UpdateFirmware(0, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(device.ShowPropertiesDialog(), -1);
}

TEST(DeviceGeneric, CreatedByClassName) {
  // CreateObject hands back an object that the caller must free, hence the unique_ptr.
  std::unique_ptr<CObject> object(CRuntimeClass::CreateObject("CDeviceGeneric"));
  EXPECT_NE(DynamicDowncast<CDeviceGeneric>(object.get()), nullptr);
}

TEST(DeviceGeneric, ForwardsToItsDriver) {
  TestDevice device;
  device.usesDriver = true;
  auto owned = std::make_unique<FakeDriver>();
  // The plain pointer is taken before ownership moves, so that the test can still change the
  // driver's answers. It is valid while the device keeps this driver.
  FakeDriver* driver = owned.get();
  device.SetDriver(std::move(owned));

  EXPECT_EQ(device.GetName(), "Fake");
  EXPECT_EQ(device.GetLongName(), "Device:Fake");
  EXPECT_TRUE(device.Lock());
  driver->lockGranted = 0;
  EXPECT_FALSE(device.Lock());

  // The setting is put in before the connection, so the check after Activate shows that activating
  // cleared it.
  device.GetSettings()->SetInt("IsLogging", 1);
  EXPECT_EQ(device.Activate(), 0);
  EXPECT_TRUE(device.IsActive());
  EXPECT_FALSE(device.IsLogging());  // a reconnect never resumes logging
  EXPECT_EQ(device.Deactivate(), 0);
  EXPECT_FALSE(device.IsActive());

  // The driver's own error code comes back unchanged, and a failed connect leaves the device
  // inactive.
  driver->connectResult = 52;
  EXPECT_EQ(device.Activate(), 52);
  EXPECT_FALSE(device.IsActive());
}

// Holding a driver is not enough. While usesDriver keeps its default, Activate gives the same -1
// as a device that has no driver.
TEST(DeviceGeneric, ActiveOnlyWhenItUsesItsDriver) {
  TestDevice device;  // holds a driver but does not use it
  device.SetDriver(std::make_unique<FakeDriver>());
  EXPECT_FALSE(device.CanActivate());
  EXPECT_EQ(device.Activate(), -1);
  EXPECT_FALSE(device.IsActive());
}

TEST(DeviceGeneric, ActiveDeviceDisconnectsBeforeItsDriverIsDeleted) {
  // The log is declared outside the inner block because the device's destructor, and the driver's
  // after it, still write to it when that block ends.
  std::vector<std::string> log;
  {
    TestDevice device;
    device.usesDriver = true;
    device.SetDriver(std::make_unique<FakeDriver>(&log));
    ASSERT_EQ(device.Activate(), 0);
  }
  // Disconnect has to come before ~Driver, since it is a call on the driver itself.
  EXPECT_EQ(log, (std::vector<std::string>{"Connect", "Disconnect", "~Driver"}));

  log.clear();
  {
    TestDevice device;  // inactive: nothing to disconnect
    device.usesDriver = true;
    device.SetDriver(std::make_unique<FakeDriver>(&log));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~Driver"}));
}

TEST(DeviceGeneric, PlotList) {
  // A template for view id 0 exists, so only the empty plot list keeps the
  // view from being found.
  RecordingDeviceUi ui;
  ScopedDeviceUi installed(ui);
  ui.AddTemplate(0, IPlotView::Kind::Chart);

  CDeviceGeneric device;
  EXPECT_EQ(device.GetDefaultPlotIndex(), -1);
  // This is the index that GetDefaultPlotIndex gives for an empty list, so the view look-up must
  // accept it and find nothing.
  EXPECT_EQ(device.GetPlotView(-1), nullptr);

  device.AddPlot("SOP", 1, 2, 0, 4, nullptr);
  // Four different numbers are used so that a mix-up between the fields would show: 5 comes back
  // as the type, 6 as the option and 8 as the flags. The first plot's null title reads back as an
  // empty string.
  device.AddPlot("DOP", 5, 6, 7, 8, "Degree");
  EXPECT_EQ(device.GetPlotCount(), 2);
  EXPECT_EQ(device.GetDefaultPlotIndex(), 0);
  EXPECT_EQ(device.GetPlotTitle(0), "");
  EXPECT_EQ(device.GetPlotName(1), "DOP");
  EXPECT_EQ(device.GetPlotType(1), 5u);
  EXPECT_EQ(device.GetPlotOption(1), 6u);
  EXPECT_EQ(device.GetPlotFlags(1), 8u);
  EXPECT_EQ(device.GetPlotTitle(1), "Degree");
  EXPECT_EQ(device.GetPlotView(2), nullptr);  // past the end

  device.RemoveAllPlots();
  EXPECT_EQ(device.GetPlotCount(), 0);
  EXPECT_EQ(device.GetDefaultPlotIndex(), -1);
}

TEST(DeviceGeneric, VelkDriverLookUp) {
  TestDevice velk;
  // The look-up goes by the driver's type. The device does not have to use the driver or be
  // active, as usesDriver is left unset here.
  velk.SetDriver(std::make_unique<CVelkDriverGeneric>(1, 0));
  EXPECT_NE(velk.GetVelkDriver(), nullptr);
  EXPECT_TRUE(velk.HasVelkDriver());

  TestDevice plain;
  plain.SetDriver(std::make_unique<CDriverGeneric>());
  EXPECT_EQ(plain.GetVelkDriver(), nullptr);
  EXPECT_FALSE(plain.HasVelkDriver());

  // With no driver at all the look-up gives null, just as it does for a driver of another type.
  CDeviceGeneric none;
  EXPECT_EQ(none.GetVelkDriver(), nullptr);
}

}  // namespace
}  // namespace travo::test
