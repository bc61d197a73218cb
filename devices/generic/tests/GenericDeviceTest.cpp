// The command-file devices: the driver named by the command file, identity,
// activation, the bar, the driver settings file and the properties dialog.
#include <filesystem>
#include <fstream>

#include "DeviceFujikuraSplicer.h"
#include "DeviceGenericEasy.h"
#include "DriverScalarGeneric.h"
#include "GenericTestSupport.h"

namespace travo::test {
namespace {

TEST_F(GenericDeviceTest, TheCommandFileNamesTheDriverClass) {
  struct Case {
    const char* commandFile;
    const char* driverClass;  // null: no driver
  };
  const Case cases[] = {
      {"Scalar.xml", "CDriverScalarGeneric"},
      {"Splicer.xml", "CDriverFujikuraSplicer"},
      {"", nullptr},
      {"Missing.xml", nullptr},
      {"Broken.xml", nullptr},
      {"NoDriverClass.xml", nullptr},
      {"UnknownDriver.xml", nullptr},
      {"DeviceAsDriver.xml", nullptr},  // registered, but no driver
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandFile);
    // Every device starts with a driver, which CreateDriver replaces.
    CDeviceGenericEasy device(0, "Scalar.xml");
    ASSERT_EQ(device.CreateDriver(), 0);
    device.SetCommandFileName(c.commandFile);
    EXPECT_EQ(device.CreateDriver(), c.driverClass ? 0 : -1);
    if (!c.driverClass) {
      EXPECT_EQ(device.GetDriver(), nullptr);
      EXPECT_EQ(device.Activate(), -1);
      EXPECT_EQ(device.Deactivate(), -1);
      EXPECT_FALSE(device.IsActive());
      continue;
    }
    ASSERT_NE(device.GetDriver(), nullptr);
    EXPECT_STREQ(device.GetDriver()->GetRuntimeClass()->m_lpszClassName, c.driverClass);
    EXPECT_EQ(device.GetDriver()->GetCommandFileName(), c.commandFile);
    EXPECT_NE(device.GetDriver()->GetCommandList(), nullptr);
  }
}

TEST_F(GenericDeviceTest, EachClassHasItsIdentity) {
  struct Case {
    std::unique_ptr<CDeviceGeneric> device;
    const char* className;
    const char* id;
    bool exclusive;
  };
  Case cases[] = {
      {std::make_unique<CDeviceGenericEasy>(), "CDeviceGenericEasy", "EASY", true},
      {std::make_unique<CDeviceGenericCOM>(), "CDeviceGenericCOM", "COM", true},
      {std::make_unique<CDeviceFujikuraSplicer>(), "CDeviceFujikuraSplicer", "FUJIKURA", false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.id);
    CDeviceGeneric& device = *c.device;
    EXPECT_EQ(device.GetDeviceIDString(), c.id);
    EXPECT_EQ(device.GetDeviceName(), c.id);
    EXPECT_EQ(device.GetTargetName(), std::string(c.id) + "00000");
    EXPECT_EQ(device.GetType(), 0);
    EXPECT_EQ(device.GetCommandFileName(), "");
    EXPECT_TRUE(device.UsesDriver());
    EXPECT_EQ(device.GetCapability3(), c.exclusive);
    EXPECT_TRUE(device.HasPropertiesDialog());
    EXPECT_EQ(device.GetBarCount(), 1);
    EXPECT_EQ(device.GetBarNames(0), "Settings");
    EXPECT_EQ(device.GetBarNames(1), "Error");
    // Made by name, as the factory and the stored profile make them.
    std::unique_ptr<CObject> made(CRuntimeClass::CreateObject(c.className));
    auto* byName = DynamicDowncast<CDeviceGeneric>(made.get());
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->GetDeviceIDString(), c.id);
  }
  CDeviceGenericCOM typed(3, "Splicer.xml");
  EXPECT_EQ(typed.GetType(), 3);
  EXPECT_EQ(typed.GetCommandFileName(), "Splicer.xml");
}

TEST_F(GenericDeviceTest, ActivationConnectsTheDriverAndLogsTheResult) {
  m_settings.WriteSettingInt("Options", "EmulationMode", 1);
  CDeviceGenericEasy device(0, "Scalar.xml");
  ASSERT_EQ(device.CreateDriver(), 0);
  EXPECT_EQ(device.Activate(), 0);
  EXPECT_TRUE(device.IsActive());
  const auto lines = m_log.LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().kind, RecordingAppLog::LogKind::Generic);
  EXPECT_EQ(lines.back().text.rfind("EASY (" + device.GetDriver()->GetDisplayName() + "): Activate = 0x0 (", 0), 0u)
      << lines.back().text;
  EXPECT_EQ(device.Deactivate(), 0);
  EXPECT_FALSE(device.IsActive());
}

TEST_F(GenericDeviceTest, IdentityGoesToTheDriver) {
  CDeviceGenericEasy device(0, "Scalar.xml");
  ASSERT_EQ(device.CreateDriver(), 0);
  EXPECT_EQ(device.SetIdentity("GPIB0::7::INSTR", "ACME,PM-9,SN1", "Head 2"), 0);
  auto* driver = DynamicDowncast<CDriverScalarGeneric>(device.GetDriver());
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->GetVisaDescriptor(), "GPIB0::7::INSTR");
  EXPECT_EQ(driver->GetProperties().GetStringEx("IDN", ""), "ACME,PM-9,SN1");
  EXPECT_EQ(driver->GetProperties().GetStringEx("SubIDN", ""), "Head 2");
  // "OnDevCaps" ran with them.
  EXPECT_EQ(driver->GetProperties().GetStringEx("Caps", ""), "ACME,PM-9,SN1/Head 2");
  EXPECT_TRUE(device.MatchesDescriptor("GPIB0::7::INSTR"));
  EXPECT_FALSE(device.MatchesDescriptor("GPIB0::8::INSTR"));

  // A serial driver has no VISA descriptor; without a driver nothing is set.
  CDeviceGenericCOM serial(0, "Splicer.xml");
  ASSERT_EQ(serial.CreateDriver(), 0);
  EXPECT_EQ(serial.SetIdentity("GPIB0::7::INSTR", "FSM", ""), 0);
  EXPECT_EQ(serial.GetDriver()->GetProperties().GetStringEx("IDN", ""), "FSM");
  EXPECT_FALSE(serial.MatchesDescriptor("GPIB0::7::INSTR"));
  CDeviceGenericEasy bare;
  EXPECT_EQ(bare.SetIdentity("GPIB0::7::INSTR", "X", "Y"), 0);
  EXPECT_FALSE(bare.MatchesDescriptor("GPIB0::7::INSTR"));
}

TEST_F(GenericDeviceTest, TheBarIsMadeByClassAndShownForItsIndexes) {
  auto* device = Listed<CDeviceGenericEasy>();
  // No main frame: no bar, nothing shown.
  EXPECT_EQ(device->CreateBars(nullptr), -1);
  EXPECT_EQ(device->ShowBar(0, 1), -1);
  EXPECT_EQ(device->GetBar(0), nullptr);

  m_app.SetHasMainFrame(true);
  ASSERT_EQ(device->CreateBars(nullptr), 0);
  ASSERT_NE(lastBar, nullptr);
  RecordingBarHolder& bar = *lastBar;
  EXPECT_EQ(bar.Bar().GetCaption(), "Instrument");
  EXPECT_EQ(bar.Bar().GetClassName(), "CDeviceGenericEasyBar");
  EXPECT_EQ(bar.Bar().GetCommandTarget(), device->GetTargetName());
  EXPECT_FALSE(bar.IsShown());
  EXPECT_EQ(device->GetBar(5), &bar.Bar());

  EXPECT_EQ(device->ShowBar(3, 1), 0);
  EXPECT_FALSE(bar.IsShown());
  device->NotifyBars(1, 2, 3);
  EXPECT_TRUE(bar.Recorded().Updates().empty());  // hidden bars are not told
  for (int index : {0, -1, -2}) {
    SCOPED_TRACE(index);
    const int refreshes = bar.Recorded().RefreshCount();
    EXPECT_EQ(device->ShowBar(index, 1), 0);
    EXPECT_TRUE(bar.IsShown());
    EXPECT_EQ(bar.Recorded().RefreshCount(), refreshes + 1);
    EXPECT_EQ(device->ShowBar(index, 0), 0);
    EXPECT_FALSE(bar.IsShown());
    EXPECT_EQ(bar.Recorded().RefreshCount(), refreshes + 1);
  }
  device->ShowBar(0, 1);
  device->NotifyBars(1, 2, 3);
  EXPECT_EQ(bar.Recorded().Updates(), (std::vector<std::string>{"1,2,3"}));
  device->Deactivate();
  EXPECT_FALSE(bar.IsShown());

  // The splicer makes its own bar class under the same title.
  auto* splicer = Listed<CDeviceFujikuraSplicer>();
  ASSERT_EQ(splicer->CreateBars(nullptr), 0);
  EXPECT_EQ(lastBar->Bar().GetClassName(), "CDeviceFujikuraSplicerBar");
  EXPECT_EQ(lastBar->Bar().GetCaption(), "Instrument");
  EXPECT_EQ(splicer->GetBar(2), &lastBar->Bar());
}

TEST_F(GenericDeviceTest, TheDriversPropertiesRoundTripThroughTheirFile) {
  auto* device = Listed<CDeviceGenericEasy>();
  device->SetCommandFileName("Scalar.xml");
  ASSERT_EQ(device->CreateDriver(), 0);
  const std::string file = FolderFile("Instruments_Instruments0Prop.cfg");
  EXPECT_EQ(device->GetDriverSettingsFile(), file);
  device->GetDriver()->GetProperties().SetString("VisaDescriptor", "GPIB0::11::INSTR");
  device->GetDriver()->GetProperties().SetInt("GPIBTxDelay", 250);
  ASSERT_EQ(device->SaveSettings(), 0);
  ASSERT_TRUE(std::filesystem::exists(file));

  // Loading makes the driver anew from the stored command file and gives it
  // the stored values.
  device->SetCommandFileName("");
  ASSERT_EQ(device->LoadSettings(), 0);
  EXPECT_EQ(device->GetCommandFileName(), "Scalar.xml");
  auto* driver = DynamicDowncast<CDriverScalarGeneric>(device->GetDriver());
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->GetProperties().GetStringEx("VisaDescriptor", ""), "GPIB0::11::INSTR");
  driver->Initialize();
  EXPECT_EQ(driver->GetVisaDescriptor(), "GPIB0::11::INSTR");
  EXPECT_EQ(driver->GetTxDelay(), 250);

  // A file that does not read leaves the driver's defaults.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a property list";
  ASSERT_EQ(device->LoadSettings(), 0);
  ASSERT_NE(device->GetDriver(), nullptr);
  EXPECT_EQ(device->GetDriver()->GetProperties().GetStringEx("VisaDescriptor", "none"), "GPIB0::20::INSTR");
}

TEST_F(GenericDeviceTest, ADeviceOutsideTheListKeepsNoDriverFile) {
  CDeviceGenericEasy device(0, "Scalar.xml");
  ASSERT_EQ(device.CreateDriver(), 0);
  EXPECT_EQ(device.SaveSettings(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path()));
  // Loading still makes the driver from the command file.
  device.SetCommandFileName("Splicer.xml");
  EXPECT_EQ(device.LoadSettings(), 0);
  ASSERT_NE(device.GetDriver(), nullptr);
  EXPECT_STREQ(device.GetDriver()->GetRuntimeClass()->m_lpszClassName, "CDriverFujikuraSplicer");
}

TEST_F(GenericDeviceTest, ThePropertiesDialogEditsTheDriverAndLeavesTheDeviceInactive) {
  m_settings.WriteSettingInt("Options", "EmulationMode", 1);
  auto* device = Listed<CDeviceGenericEasy>();
  device->SetCommandFileName("Scalar.xml");
  ASSERT_EQ(device->CreateDriver(), 0);
  ASSERT_EQ(device->Activate(), 0);
  auto* driver = DynamicDowncast<CDriverScalarGeneric>(device->GetDriver());
  driver->Initialize();
  int countDuringSheet = -1;
  m_dialogs.SetListSheetHook([&](CPropertyList& properties) {
    countDuringSheet = m_counters.GetMessageBoxCount();
    EXPECT_FALSE(device->IsActive());
    properties.SetString("VisaDescriptor", "GPIB0::12::INSTR");
  });
  EXPECT_EQ(device->ShowPropertiesDialog(), 1);
  EXPECT_EQ(m_dialogs.Calls(), (std::vector<std::string>{"ShowPropertyListSheet Properties"}));
  EXPECT_EQ(countDuringSheet, 1);
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
  EXPECT_FALSE(device->IsActive());
  EXPECT_EQ(m_events.DeviceStateChangedCount(), 1);
  // The driver reads the edited value at its next Initialize.
  EXPECT_FALSE(driver->IsInitialized());
  driver->Initialize();
  EXPECT_EQ(driver->GetVisaDescriptor(), "GPIB0::12::INSTR");

  m_dialogs.SetListSheetResult(2);
  EXPECT_EQ(device->ShowPropertiesDialog(), 2);
  CDeviceGenericEasy bare;
  EXPECT_EQ(bare.ShowPropertiesDialog(), 2);
  EXPECT_EQ(m_dialogs.Calls().size(), 2u);
}

TEST_F(GenericDeviceTest, WithoutADialogHostTheSheetAnswersCancelled) {
  ClosedInstrumentDialogs host;
  ScopedInstrumentDialogs closed(host);
  CDeviceGenericEasy device(0, "Scalar.xml");
  ASSERT_EQ(device.CreateDriver(), 0);
  EXPECT_EQ(device.ShowPropertiesDialog(), 2);
}

}  // namespace
}  // namespace travo::test
