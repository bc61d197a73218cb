// The application XML bars without windows: bar files, button faces, the
// values of property buttons, clicks and the following of the plot device,
// over a fake device behind the remote-command path.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Clock.h"
#include "DeviceGeneric.h"
#include "PromptHost.h"
#include "StringUtil.h"
#include "XmlBarModel.h"
#include "services/AppDevices.h"
#include "testing/TestSupport.h"

namespace travo {
namespace {

class BarTestDevice : public CDeviceGeneric {
 public:
  BarTestDevice(const std::string& target, const std::string& file1, const std::string& file2) {
    m_TargetName = target;
    m_strAppBarFile1 = file1;
    m_strAppBarFile2 = file2;
  }
  bool IsBusy() override { return busy; }
  bool busy = false;
};

// The windows' side, recorded.
class FakeHost : public IXmlBarHost {
 public:
  CDeviceGeneric* GetActivePlotDevice() override { return plotDevice; }
  void PostCommand(unsigned id) override { calls.push_back("PostCommand " + std::to_string(id)); }
  void LoadIntoBar(int bar, const std::string& file) override {
    calls.push_back("LoadIntoBar " + std::to_string(bar) + " " + file);
  }
  void ShowCommandError(const std::string& text, int status) override {
    calls.push_back("Error " + text + " " + std::to_string(status));
  }
  bool EditValue(std::string& text, const std::string& format, bool textKeypad) override {
    calls.push_back(std::string(textKeypad ? "TextKeypad " : "NumberKeypad ") + text + " " + format);
    if (!entered) return false;
    text = *entered;
    return true;
  }
  CDeviceGeneric* plotDevice = nullptr;
  std::optional<std::string> entered;
  std::vector<std::string> calls;
};

class XmlBarModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m_dir.Path() / "ApplicationBars");
    m_devices.SetDispatcher(
        [this](const std::string& target, const std::string& command, const std::string&, std::string& reply) {
          sent.push_back(target + "|" + command);
          if (target != "Dev") return 52;
          if (command.rfind("Get ", 0) == 0) {
            auto it = properties.find(command.substr(4));
            if (it == properties.end()) return 17;
            reply = it->second;
          }
          return 0;
        });
    m_devices.AddDevice(&device);
    bar.SetBarNumber(1);
  }

  void WriteBar(const std::string& name, const std::string& body, const std::string& root = "ApplicationBar") {
    test::WriteText(m_dir.File("ApplicationBars/" + name),
                    "<?xml version=\"1.0\"?>\n<" + root + ">" + body + "</" + root + ">\n");
  }
  // Bar 1 follows the device, whose bar-1 file holds these buttons.
  void ShowDeviceBar(const std::string& buttons) {
    WriteBar("Dev1.xml", buttons);
    host.plotDevice = nullptr;
    bar.OnDeviceEvent(1);
    host.plotDevice = &device;
    ASSERT_EQ(bar.OnDeviceEvent(1), XmlBarModel::EventAction::Rebuild);
    ASSERT_EQ(bar.GetFileName(), "Dev1.xml");
    sent.clear();
  }
  void ShowPropertyButton(const std::string& elements) {
    ShowDeviceBar("<Button><Type>3</Type><Text>X</Text><Name>X</Name>" + elements + "</Button>");
  }

  test::TempDir m_dir;
  test::ScopedEnv m_home{"TRAVO_HOME", m_dir.Path().string()};
  RecordingAppDevices m_devices;
  ScopedAppDevices m_scopedDevices{m_devices};
  ScriptedPromptHost m_prompts;
  ScopedPromptHost m_scopedPrompts{m_prompts};
  FakeClock m_clock{10000};
  ScopedClock m_scopedClock{m_clock};
  BarTestDevice device{"Dev", "Dev1.xml", ""};
  FakeHost host;
  XmlBarModel bar{host};
  std::map<std::string, std::string> properties;
  std::vector<std::string> sent;
};

TEST_F(XmlBarModelTest, ButtonsFollowOrientationAndSizes) {
  WriteBar("V.xml", "<Title>Tools</Title><ButtonHeight>40</ButtonHeight><Button/><Button/><Button/>");
  ASSERT_EQ(bar.Load("v.XML"), 0);  // names are matched without regard to case
  EXPECT_EQ(bar.Settings().title, "Tools");
  ASSERT_EQ(bar.Buttons().size(), 3u);
  XmlBarRect r = bar.ButtonRect(2);
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{1, 80, 32, 40}));

  WriteBar("H.xml", "<Orientation>Horizontal</Orientation><ButtonWidth>50</ButtonWidth><Button/><Button/><Button/>");
  ASSERT_EQ(bar.Load("H.xml"), 0);
  r = bar.ButtonRect(2);
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{100, 1, 50, 40}));

  // Only a title: the sizes stay, Title and Orientation start afresh.
  WriteBar("T.xml", "<Title>Only</Title><Button/><Button/><Button/>");
  ASSERT_EQ(bar.Load("T.xml"), 0);
  EXPECT_FALSE(bar.Settings().horizontal);
  r = bar.ButtonRect(2);
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{1, 80, 50, 40}));
  WriteBar("U.xml", "<Button/>");
  ASSERT_EQ(bar.Load("U.xml"), 0);
  EXPECT_EQ(bar.Settings().title, "");
}

TEST_F(XmlBarModelTest, UnreadableFilesLeaveNoButtons) {
  WriteBar("Good.xml", "<ButtonWidth>60</ButtonWidth><Button/>");
  WriteBar("Other.xml", "<ButtonWidth>70</ButtonWidth><Button/>", "Toolbar");
  test::WriteText(m_dir.File("ApplicationBars/Broken.xml"), "<ApplicationBar><Button>");
  for (const char* file : {"Missing.xml", "Other.xml", "Broken.xml"}) {
    ASSERT_EQ(bar.Load("Good.xml"), 0);
    EXPECT_NE(bar.Load(file), 0) << file;
    EXPECT_TRUE(bar.Buttons().empty()) << file;
    EXPECT_FALSE(bar.IsLoaded()) << file;
    EXPECT_EQ(bar.Settings().buttonWidth, 60) << file;
  }
  EXPECT_TRUE(m_prompts.Requests().empty());
}

TEST_F(XmlBarModelTest, HostileSizesAndCountsAreBounded) {
  std::string many;
  for (size_t i = 0; i < kMaxXmlBarButtons + 5; ++i) many += "<Button/>";
  WriteBar("Big.xml", "<ButtonWidth>99999999999</ButtonWidth><ButtonHeight>-7</ButtonHeight>" + many);
  ASSERT_EQ(bar.Load("Big.xml"), 0);
  EXPECT_EQ(bar.Buttons().size(), kMaxXmlBarButtons);
  EXPECT_EQ(bar.Settings().buttonWidth, kMaxXmlBarSize);
  EXPECT_EQ(bar.Settings().buttonHeight, 0);
  EXPECT_EQ(bar.ButtonRect(kMaxXmlBarButtons - 1).y, 0);
  EXPECT_FALSE(bar.OnCommand(XmlBarModel::kFirstCommandId + static_cast<unsigned>(kMaxXmlBarButtons)));
}

TEST(XmlBarValues, IntegersReadAsDecimal) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"12", 12}, {" -3x", -3}, {"+7", 7}, {"abc", 0}, {"", 0}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseLeadingInt(text), value) << text;
}

TEST(XmlBarValues, FormatsAreCheckedByDataType) {
  struct Case {
    const char* type;
    const char* reply;
    const char* format;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"int", "42", "%d", "42"},
      {"int", "7", "%5.1f", "  7.0"},
      {"double", "1.5", "%.2f", "1.50"},
      {"double", "junk", "%.2f", "0.00"},
      {"dbm", "1.0", "%.1f", "0.0"},
      {"dbm", "100", "%.0f", "20"},
      {"bool", "1", "", "on"},
      {"bool", "0", "", "off"},
      {"string", "a%sb", "%d", "a%sb"},
      {"double", "2.5", "%d", "2"},
      {"double", "2.5", "%s%s%n", "2.5"},
      {"int", "4", "%s", "4"},
      {"colour", "4", "%d", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatXmlBarValue(c.type, c.reply, c.format), c.shown) << c.type << c.format;
}

TEST(XmlBarValues, SetTextConvertsDbm) {
  EXPECT_EQ(XmlBarSetText("dbm", "3"), "1.99526");
  EXPECT_EQ(XmlBarSetText("dbm", "-10"), "0.1");
  EXPECT_EQ(XmlBarSetText("dbm", "loud"), std::nullopt);
  EXPECT_EQ(XmlBarSetText("double", "loud"), "loud");
}

TEST(XmlBarValues, NearestChoiceTakesTheFirstOfEquals) {
  const std::vector<std::string> choices = {"1", "2.5", "10"};
  EXPECT_EQ(NearestXmlBarChoice(choices, 2.4), 1);
  EXPECT_EQ(NearestXmlBarChoice(choices, 1.75), 0);
  EXPECT_EQ(NearestXmlBarChoice(choices, 1e9), 2);
  EXPECT_EQ(NearestXmlBarChoice({}, 1.0), -1);
}

TEST_F(XmlBarModelTest, PropertyButtonsShowTheDeviceValue) {
  struct Case {
    const char* elements;
    const char* value;
    const char* text;
    int icon;
  };
  const std::vector<Case> cases = {
      {"<DataType>int</DataType>", "42", "X\r42", 5},
      {"<DataType>double</DataType><FormatString>%.2f</FormatString>", "3.14159", "X\r3.14", 5},
      {"<DataType>bool</DataType>", "1", "X\ron", 328},
      {"<DataType>bool</DataType>", "0", "X\roff", 329},
      {"<DataType>dbm</DataType><FormatString>%.1f</FormatString>", "1.0", "X\r0.0", 5},
      {"<DataType>string</DataType><FormatString>%s</FormatString>", "hello", "X\rhello", 5},
  };
  for (const Case& c : cases) {
    properties["X"] = c.value;
    ShowPropertyButton(std::string("<Icon>5</Icon>") + c.elements);
    const XmlBarButtonFace face = bar.ButtonFace(0);
    EXPECT_EQ(face.text, c.text) << c.elements;
    EXPECT_EQ(face.icon, c.icon) << c.elements;
    EXPECT_EQ(sent, std::vector<std::string>{"Dev|Get X"});
  }
  // A failed Get shows a zero value; no name asks nothing.
  properties.clear();
  ShowPropertyButton("<DataType>double</DataType><FormatString>%.1f</FormatString>");
  EXPECT_EQ(bar.ButtonFace(0).text, "X\r0.0");
  ShowDeviceBar("<Button><Type>3</Type><Text>Y</Text></Button>");
  EXPECT_EQ(bar.ButtonFace(0).text, "Y\r");
  EXPECT_TRUE(sent.empty());
}

TEST_F(XmlBarModelTest, BoolClickSetsTheOtherValueThenOnVarSet) {
  for (const auto& [now, set] : std::vector<std::pair<std::string, std::string>>{{"1", "0"}, {"0", "1"}}) {
    properties["X"] = now;
    ShowPropertyButton("<DataType>bool</DataType><OnVarSet>Apply</OnVarSet>");
    EXPECT_TRUE(bar.OnCommand(XmlBarModel::kFirstCommandId));
    EXPECT_EQ(sent, (std::vector<std::string>{"Dev|Get X", "Dev|Set X," + set, "Dev|Apply"}));
  }
  // Read-only buttons do nothing.
  ShowPropertyButton("<DataType>bool</DataType><ReadOnly>1</ReadOnly>");
  bar.RunButton(0);
  EXPECT_TRUE(sent.empty());
}

TEST_F(XmlBarModelTest, KeypadEntriesAreSetThroughTheirDataType) {
  properties["X"] = "1.0";
  host.entered = "3";
  ShowPropertyButton("<DataType>dbm</DataType><FormatStringEdit>%.2f</FormatStringEdit>");
  bar.RunButton(0);
  EXPECT_EQ(host.calls.back(), "NumberKeypad 0.00 %.2f");
  EXPECT_EQ(sent, (std::vector<std::string>{"Dev|Get X", "Dev|Set X,1.99526"}));

  properties["X"] = "name";
  host.entered = "other";
  ShowPropertyButton("<DataType>string</DataType><FormatStringEdit>%s</FormatStringEdit><OnVarSet>Go</OnVarSet>");
  bar.RunButton(0);
  EXPECT_EQ(host.calls.back(), "TextKeypad name %s");
  EXPECT_EQ(sent, (std::vector<std::string>{"Dev|Get X", "Dev|Set X,other", "Dev|Go"}));

  // Cancel sends nothing.
  host.entered.reset();
  sent.clear();
  bar.RunButton(0);
  EXPECT_EQ(sent, std::vector<std::string>{"Dev|Get X"});
}

TEST_F(XmlBarModelTest, ChoiceListsPreselectTheNearestValue) {
  properties["Steps"] = "1;2.5;10";
  for (const auto& [value, preselected] : std::vector<std::pair<std::string, int>>{{"2.4", 1}, {"1.75", 0}}) {
    properties["X"] = value;
    ShowPropertyButton(
        "<DataType>double</DataType><DynCombo>Steps</DynCombo><FormatString>%.1f</FormatString>"
        "<FormatStringEdit>%.2f</FormatStringEdit><OnVarSet>Go</OnVarSet>");
    m_prompts.PushListChoice({2});
    bar.RunButton(0);
    const PromptRecord record = m_prompts.Requests().back();
    EXPECT_EQ(record.text, "X");
    EXPECT_EQ(record.items, (std::vector<std::string>{"1.0", "2.5", "10.0"}));
    EXPECT_EQ(sent, (std::vector<std::string>{"Dev|Get Steps", "Dev|Get X", "Dev|Set X,10.0", "Dev|Go"}));
  }
  // The preselection as asked, from a fixed list; Cancel sets nothing.
  properties["X"] = "2.4";
  ShowPropertyButton("<DataType>double</DataType><Combo>1;2.5;10</Combo><FormatStringEdit>%g</FormatStringEdit>");
  ListChoiceRequest asked;
  class Spy : public ScriptedPromptHost {
   public:
    explicit Spy(ListChoiceRequest& asked) : m_asked(asked) {}
    int ChooseFromList(ListChoiceRequest& request) override {
      m_asked = request;
      return IDCANCEL;
    }
    ListChoiceRequest& m_asked;
  } spy(asked);
  ScopedPromptHost scopedSpy(spy);
  bar.RunButton(0);
  EXPECT_EQ(asked.selection, 1);
  EXPECT_EQ(sent, std::vector<std::string>{"Dev|Get X"});  // cancelled: nothing set
}

TEST_F(XmlBarModelTest, EnableRulesFollowBusyAndReadOnly) {
  ShowDeviceBar(
      "<Button><BusyEnable>0</BusyEnable></Button><Button><BusyEnable>1</BusyEnable></Button>"
      "<Button><BusyEnable>-1</BusyEnable></Button><Button><ReadOnly>1</ReadOnly></Button>");
  for (bool busy : {false, true}) {
    device.busy = busy;
    std::vector<bool> enabled;
    for (size_t i = 0; i < 4; ++i) enabled.push_back(bar.ButtonFace(i).enabled);
    EXPECT_EQ(enabled, (std::vector<bool>{!busy, busy, true, false})) << busy;
  }
  // A device that left the registry is not asked.
  m_devices.RemoveDevice(&device);
  EXPECT_TRUE(bar.ButtonFace(0).enabled);
  EXPECT_FALSE(bar.ButtonFace(1).enabled);
}

TEST_F(XmlBarModelTest, CommandAndLoadButtons) {
  ShowDeviceBar(
      "<Button><Type>0</Type><CommandID>32851</CommandID></Button>"
      "<Button><Type>0</Type></Button>"
      "<Button><Type>1</Type><Filename>A.xml</Filename></Button>"
      "<Button><Type>1</Type><Filename>B.xml</Filename><Target>2</Target></Button>"
      "<Button><Type>1</Type><Filename>C.xml</Filename><Target>3</Target></Button>"
      "<Button><Type>2</Type><Command>Trigger</Command><IgnoreErrors>0</IgnoreErrors></Button>"
      "<Button><Type>2</Type><Command>Trigger</Command><Target>Elsewhere</Target><IgnoreErrors>0</IgnoreErrors>"
      "</Button>"
      "<Button><Type>2</Type><Command>Trigger</Command><Target>Elsewhere</Target></Button>"
      "<Button><Type>7</Type></Button>");
  for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(bar.OnCommand(XmlBarModel::kFirstCommandId + i), i < 9) << i;
  EXPECT_FALSE(bar.OnCommand(XmlBarModel::kFirstCommandId - 1));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"PostCommand 32851", "LoadIntoBar -1 A.xml", "LoadIntoBar 2 B.xml",
                                                  "Error Instrument not opened. 52"}));
  EXPECT_EQ(sent, (std::vector<std::string>{"Dev|Trigger", "Elsewhere|Trigger", "Elsewhere|Trigger"}));
}

TEST_F(XmlBarModelTest, EventOneFollowsThePlotDevice) {
  WriteBar("Default1.xml", "<Button/>");
  WriteBar("Dev1.xml", "<Button/><Button/>");
  // No plot device: the default file, once.
  EXPECT_EQ(bar.OnDeviceEvent(1), XmlBarModel::EventAction::Rebuild);
  EXPECT_EQ(bar.GetFileName(), "Default1.xml");
  EXPECT_EQ(bar.OnDeviceEvent(1), XmlBarModel::EventAction::None);
  // A device with a file for this bar; the same device again changes nothing.
  host.plotDevice = &device;
  EXPECT_EQ(bar.OnDeviceEvent(1), XmlBarModel::EventAction::Rebuild);
  EXPECT_EQ(bar.GetFileName(), "Dev1.xml");
  EXPECT_EQ(bar.Buttons().size(), 2u);
  EXPECT_EQ(bar.OnDeviceEvent(1), XmlBarModel::EventAction::None);
  // A device without a file for this bar keeps the buttons, yet becomes the
  // bar device.
  BarTestDevice quiet{"Quiet", "", ""};
  m_devices.AddDevice(&quiet);
  host.plotDevice = &quiet;
  EXPECT_EQ(bar.OnDeviceEvent(1), XmlBarModel::EventAction::None);
  EXPECT_EQ(bar.GetFileName(), "Dev1.xml");
  EXPECT_EQ(bar.BarDevice(), &quiet);
  // A bar device that left the registry counts as none: its file is read
  // again.
  host.plotDevice = &device;
  EXPECT_EQ(bar.OnDeviceEvent(1), XmlBarModel::EventAction::Rebuild);
  m_devices.RemoveDevice(&device);
  EXPECT_EQ(bar.BarDevice(), nullptr);
  EXPECT_EQ(bar.OnDeviceEvent(1), XmlBarModel::EventAction::Rebuild);
  host.plotDevice = nullptr;
  EXPECT_EQ(bar.OnDeviceEvent(1), XmlBarModel::EventAction::Rebuild);
  EXPECT_EQ(bar.GetFileName(), "Default1.xml");
  // Bar 2 takes the device's second file and "Default2.xml".
  XmlBarModel second{host};
  second.SetBarNumber(2);
  WriteBar("Default2.xml", "<Button/>");
  EXPECT_EQ(second.OnDeviceEvent(1), XmlBarModel::EventAction::Rebuild);
  EXPECT_EQ(second.GetFileName(), "Default2.xml");
  m_devices.RemoveDevice(&quiet);
}

TEST_F(XmlBarModelTest, RefreshesFollowTheirEventsAndTheInterval) {
  EXPECT_EQ(bar.OnDeviceEvent(0), XmlBarModel::EventAction::Refresh);
  EXPECT_EQ(bar.OnDeviceEvent(4), XmlBarModel::EventAction::None);  // no bar device
  WriteBar("Dev1.xml", "<Button/>");
  host.plotDevice = &device;
  bar.OnDeviceEvent(1);
  bar.NoteRefresh();
  EXPECT_FALSE(bar.RefreshDue());
  m_clock.Advance(1000);
  EXPECT_EQ(bar.OnDeviceEvent(4), XmlBarModel::EventAction::None);
  m_clock.Advance(1);
  EXPECT_TRUE(bar.RefreshDue());
  EXPECT_EQ(bar.OnDeviceEvent(4), XmlBarModel::EventAction::Refresh);
  for (uint32_t event : {2u, 8u, 16u, 4096u}) EXPECT_EQ(bar.OnDeviceEvent(event), XmlBarModel::EventAction::None);
}

TEST(XmlBarFiles, ShippedFilesLoadWithTheirButtons) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TRAVO_APPLICATION_BARS)) {
    XmlBarSettings settings;
    std::vector<XmlBarButton> buttons;
    ASSERT_EQ(ReadXmlBarFile(entry.path().string(), settings, buttons), 0) << entry.path();
    EXPECT_FALSE(settings.title.empty()) << entry.path();
    EXPECT_FALSE(buttons.empty()) << entry.path();
    for (const XmlBarButton& button : buttons) {
      EXPECT_TRUE(button.type >= 0 && button.type <= 3) << entry.path() << " " << button.text;
      EXPECT_FALSE(button.text.empty()) << entry.path();
    }
    ++files;
  }
  EXPECT_GE(files, 12);
}

}  // namespace
}  // namespace travo
