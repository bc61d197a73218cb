// Target names, the settings profile, the factory and its look-ups, the list
// of addable instrument types and the "Choose Instrument Type" dialog.
#include <algorithm>

#include "DeviceChoiceRows.h"
#include "DeviceStandIns.h"
#include "testing/TestSupport.h"

namespace travo::test {
namespace {

using DeviceProfileTest = DeviceTest;

TEST_F(DeviceProfileTest, TargetNamesAreUniqueInTheList) {
  TestInstrument* first = Listed();
  TestInstrument* second = Listed();
  EXPECT_EQ(first->GetTargetName(), "Device00000");
  EXPECT_EQ(second->GetTargetName(), "Device00001");

  TestInstrument pol;
  pol.m_DeviceName = "Polarimeter";
  struct Case {
    const char* wanted;
    int status;
    const char* name;
  } cases[] = {
      {"Pol-7a3", 0, "Polarimeter73"},        // only the digits are kept
      {"Polarimeter73", 0, "Polarimeter73"},  // its own name again
      {"x", 0, "Polarimeter"},                // no digits at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pol.SetTargetName(c.wanted), c.status) << c.wanted;
    EXPECT_EQ(pol.GetTargetName(), c.name) << c.wanted;
  }
  // Another device's name is refused and the old one kept.
  EXPECT_EQ(second->SetTargetName("00000"), -1);
  EXPECT_EQ(second->GetTargetName(), "Device00001");
  // A fresh name skips every taken one, this device's own included.
  EXPECT_EQ(second->SetTargetName(""), 0);
  EXPECT_EQ(second->GetTargetName(), "Device00002");

  // Bars take the new name as their command target.
  RecordingDeviceBar bar("Trace", "CTraceBar");
  TestDevice withBar;
  withBar.bars = {&bar, nullptr};
  EXPECT_EQ(withBar.SetTargetName("17"), 0);
  EXPECT_EQ(bar.GetCommandTarget(), "Device17");
  EXPECT_EQ(withBar.SetTargetName("00000"), -1);
  EXPECT_EQ(bar.GetCommandTarget(), "Device17");
}

TEST_F(DeviceProfileTest, ProfileKeysRoundTripUnderTheListIndex) {
  Listed();
  auto* device = Listed<TestInstrumentClass>();
  device->m_bActivateOnStartup = 1;
  device->SetType(5);
  device->SetCommandFileName("Tunable.xml");
  ASSERT_EQ(device->SetTargetName("42"), 0);
  ASSERT_EQ(device->GetSettingsSection(), "Instruments\\Instruments1");
  device->SaveSettings();
  const std::string section = "Instruments\\Instruments1";
  EXPECT_EQ(m_settings.GetSettingNames(section),
            (std::vector<std::string>{"ActivateOnStartup", "ClassName", "CommandFileName", "DeviceIDString", "Type"}));
  EXPECT_EQ(m_settings.GetSettingString(section, "ClassName", ""), "TestInstrumentClass");
  EXPECT_EQ(m_settings.GetSettingString(section, "DeviceIDString", ""), "Device42");

  device->m_bActivateOnStartup = 0;
  device->SetType(0);
  device->SetCommandFileName("");
  device->SetTargetName("7");
  device->LoadSettings();
  EXPECT_TRUE(device->GetActivateOnStartup());
  EXPECT_EQ(device->GetType(), 5);
  EXPECT_EQ(device->GetCommandFileName(), "Tunable.xml");
  EXPECT_EQ(device->GetTargetName(), "Device42");

  // A stored name that another device holds now gives way to a fresh one.
  m_settings.WriteSettingString(section, "DeviceIDString", "Device00000");
  device->LoadSettings();
  EXPECT_EQ(device->GetTargetName(), "Device00001");

  device->ResetSettings();
  device->DeleteSettings();
  const auto calls = m_app.AppCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DeleteSettingSection " + section), 2);
}

TEST_F(DeviceProfileTest, DeviceOutsideTheListSavesAndDeletesNothing) {
  TestInstrument device;
  device.SetType(3);
  EXPECT_EQ(device.GetSettingsSection(), "");
  EXPECT_EQ(device.SaveSettings(), 0);
  EXPECT_EQ(device.DeleteSettings(), 0);
  EXPECT_EQ(device.ResetSettings(), 0);
  EXPECT_EQ(device.LoadSettings(), 0);
  EXPECT_EQ(device.GetType(), 3);
  EXPECT_TRUE(m_settings.GetSettingNames("Instruments\\Instruments0").empty());
  EXPECT_TRUE(m_settings.GetSettingNames("Instruments\\Instruments-1").empty());
  EXPECT_TRUE(m_app.AppCalls().empty());
}

TEST_F(DeviceProfileTest, CreateDeviceByClassName) {
  EXPECT_EQ(CDeviceGeneric::CreateDevice("CDeviceNoSuchThing", 0), nullptr);
  EXPECT_EQ(CDeviceGeneric::CreateDevice("CDriverGeneric", 0), nullptr) << "not a device";
  EXPECT_EQ(m_app.GetDeviceCount(), 0);

  m_settings.WriteSettingInt("Instruments\\Instruments0", "Type", 2);
  auto* plain = dynamic_cast<CDeviceTLS*>(CDeviceGeneric::CreateDevice("CDeviceTLS", 0));
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(plain->GetDriver(), nullptr);
  EXPECT_EQ(plain->createDriverCalls, 1);
  EXPECT_EQ(m_app.GetDevice(0), plain);
  EXPECT_EQ(plain->GetType(), -1) << "the stored section is read by the application, not here";

  auto* reset = CDeviceGeneric::CreateDevice("CDeviceTLS", 1);
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(m_app.GetDeviceIndex(reset, nullptr), 1);
  EXPECT_EQ(reset->GetType(), 0) << "defaults reloaded";
  EXPECT_EQ(reset->GetTargetName(), "TLS00002") << "a fresh name: its own counts as taken";
  EXPECT_EQ(m_app.AppCalls().back(), "DeleteSettingSection Instruments\\Instruments1");
}

TEST_F(DeviceProfileTest, FindDeviceByIdNeedsTheExactIdAndTheDescriptor) {
  TestInstrument* a = Listed();
  TestInstrument* b = Listed();
  TestInstrument* c = Listed();
  a->m_DeviceIDString = b->m_DeviceIDString = "Polarimeter";
  a->descriptor = "USB::1";
  b->descriptor = "USB::2";
  c->descriptor = "USB::2";
  struct Case {
    const char* id;
    const char* descriptor;
    CDeviceGeneric* found;
  } cases[] = {
      {"Polarimeter", "USB::2", b},       {"Polarimeter", "USB::1", a}, {"polarimeter", "USB::2", nullptr},
      {"Polarimeter", "USB::3", nullptr}, {"Device", "USB::2", c},
  };
  for (const Case& k : cases)
    EXPECT_EQ(CDeviceGeneric::FindDeviceByID(k.id, k.descriptor), k.found) << k.id << " " << k.descriptor;

  std::vector<CDeviceGeneric*> found{a};
  EXPECT_EQ(CDeviceGeneric::FindDevicesByID("Polarimeter", "USB::2", found), 1);
  EXPECT_EQ(found, std::vector<CDeviceGeneric*>{b});
  c->m_DeviceIDString = "Polarimeter";
  EXPECT_EQ(CDeviceGeneric::FindDevicesByID("Polarimeter", "USB::2", found), 2);
  EXPECT_EQ(found, (std::vector<CDeviceGeneric*>{b, c}));
}

TEST_F(DeviceProfileTest, ModelOfKindAsksAProbeOfTheKindsClass) {
  struct Case {
    const char* kind;
    const char* model;
    int result;
  } cases[] = {
      {"Polarimeter", "PX-1000", 1}, {"Polarimeter", "PX-2000", 0},
      {"polarimeter", "PX-1000", 0},  // kinds compare with case
      {"PERAnalyzer", "PX-1000", 0},  // class not linked in
      {"Laser", "PX-1000", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CDeviceGeneric::IsModelOfKind(c.kind, c.model), c.result) << c.kind;
  EXPECT_EQ(m_app.GetDeviceCount(), 0) << "the probe never joins the list";
}

// The type list built from a program folder.
class DeviceTypeListTest : public DeviceTest {
 protected:
  struct Row {
    std::string className;
    int type;
    std::string commandFile;
    bool operator==(const Row&) const = default;
  };
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.className << "/" << row.type << "/" << row.commandFile;
  }

  static std::vector<Row> Rows(const std::vector<std::unique_ptr<CDeviceGeneric>>& devices) {
    std::vector<Row> rows;
    for (const auto& device : devices)
      rows.push_back({device->GetRuntimeClass()->m_lpszClassName, device->GetType(), device->GetCommandFileName()});
    return rows;
  }
};

TEST_F(DeviceTypeListTest, BuiltInLaserKindsThenOneRowPerDescribedFile) {
  ScopedEnv home("TRAVO_HOME", TRAVO_DEVICES_TEST_HOME);
  std::vector<std::unique_ptr<CDeviceGeneric>> devices;
  CDeviceGeneric::BuildDeviceTypeList(devices);
  const std::vector<Row> expected = {
      {"CDeviceTLS", 0, ""},
      {"CDeviceTLS", 2, ""},
      {"CDeviceTLS", 1, ""},
      {"CDeviceNonKestrelon", -1, "LowerScalar.xml"},  // "scalar" is not "SCALAR"
      {"CDeviceScalarMeter", -1, "Scalar.xml"},
      {"CDeviceTLS", 3, "Tunable.xml"},
  };
  EXPECT_EQ(Rows(devices), expected);
  for (const auto& device : devices) {
    ASSERT_NE(device->GetDriver(), nullptr);
    EXPECT_EQ(static_cast<StandInDevice&>(*device).createDriverCalls, 1);
  }
  EXPECT_EQ(m_app.GetDeviceCount(), 0);
}

TEST_F(DeviceTypeListTest, MissingDevicesFolderLeavesTheLinkedBuiltIns) {
  TempDir empty;
  ScopedEnv home("TRAVO_HOME", empty.Path().string());
  std::vector<std::unique_ptr<CDeviceGeneric>> devices;
  devices.push_back(std::make_unique<TestInstrument>());
  CDeviceGeneric::BuildDeviceTypeList(devices);
  EXPECT_EQ(Rows(devices), (std::vector<Row>{{"CDeviceTLS", 0, ""}, {"CDeviceTLS", 2, ""}, {"CDeviceTLS", 1, ""}}));
}

TEST_F(DeviceTypeListTest, ChooserAddsTheChosenTypeOrNothing) {
  ScopedEnv home("TRAVO_HOME", TRAVO_DEVICES_TEST_HOME);
  m_prompts.PushListCancel();
  EXPECT_EQ(CDeviceGeneric::AddInstrument(), nullptr);
  EXPECT_EQ(m_app.GetDeviceCount(), 0);

  m_prompts.PushListChoice({5});
  auto* device = dynamic_cast<CDeviceTLS*>(CDeviceGeneric::AddInstrument());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(m_app.GetDevice(0), device);
  EXPECT_EQ(device->GetType(), 3);
  EXPECT_EQ(device->GetCommandFileName(), "Tunable.xml");
  EXPECT_EQ(device->createDriverCalls, 2) << "the driver follows the chosen type and file";
  EXPECT_EQ(device->GetDriver()->GetCommandFileName(), "Tunable.xml");

  const auto requests = m_prompts.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.kind, PromptKind::ListChoice);
    EXPECT_EQ(request.text, "Choose Instrument Type");
    EXPECT_EQ(request.items.size(), 6u);
  }
  // Rows with icons: drivers without an icon of their own show the default.
  const ListChoiceRequest& rows = requests[0].list;
  EXPECT_EQ(rows.icons, std::vector<std::string>(6, "Kestrelon.ico"));
  EXPECT_EQ(rows.descriptions.size(), 6u);
}

TEST_F(DeviceTypeListTest, ChooserRowOfADeviceFallsBackToTheDriversShortName) {
  TestInstrument device;
  CPropertyList& driver = device.GetDriver()->GetProperties();
  driver.SetString("ShortName", "TL-9");
  driver.SetString("Icon", "Laser.ico");
  driver.SetString("Description", "<b>tunable</b>");
  ChoiceDevice row = ChoiceDeviceOf(device);
  ASSERT_FALSE(device.GetName().empty());
  EXPECT_EQ(row.name, device.GetName()) << "a driver without long name never gives a blank row";
  EXPECT_EQ(row.icon, "Laser.ico");
  EXPECT_EQ(row.description, "<b>tunable</b>");
  driver.SetString("LongName", "Tunable Laser 9");
  EXPECT_EQ(ChoiceDeviceOf(device).name, "Tunable Laser 9");

  ListChoiceRequest request;
  AddDeviceRows(request, {&device, nullptr}, 2);
  EXPECT_EQ(request.items, std::vector<std::string>{"Tunable Laser 9"}) << "no slot use, no slot in the name";
}

}  // namespace
}  // namespace travo::test
