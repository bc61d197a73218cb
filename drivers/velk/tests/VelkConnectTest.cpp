// The connect sequence of the Velk driver: identity and compatibility checks,
// the instrument's set-up and checks, the calibration reminder, the link test
// and the search among USB instruments.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "VelkTestSupport.h"

using namespace travo;
using namespace travo::test;

namespace {

constexpr uint16_t kProductA = 0x1008;
constexpr uint16_t kProductB = 0x1003;

std::time_t Midnight(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

class VelkConnectTest : public VelkTest {
 protected:
  size_t EchoCount() {
    auto requests = Requests();
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [](const sim::SimRequest& r) {
      return r.typeCode == 0 && r.command == 2 && r.module == 0;
    }));
  }
  std::vector<PromptRecord> Boxes(PromptKind kind) {
    std::vector<PromptRecord> boxes;
    for (const PromptRecord& r : m_prompts.Requests())
      if (r.kind == kind) boxes.push_back(r);
    return boxes;
  }
};

TEST_F(VelkConnectTest, AConnectIdentifiesSetsUpAndTestsTheLink) {
  TestVelkDriver& driver = SimDriver();
  Model().SetIdentityKey("SWREV", "3.10");
  Model().SetVariableText(0, 10, 0, "SN-77");
  Model().SetVariable(0, 5, 0, 0x1001);
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.IsConnected(), 1);
  EXPECT_EQ(driver.GetModelCode(), "KX-1");
  EXPECT_EQ(driver.GetFirmwareRevision(), "3.10");
  EXPECT_EQ(driver.GetSerialNumber(), "SN-77");
  EXPECT_EQ(driver.HasOpticalSwitch(), 1);
  auto magic = Model().WritesOf(0, 16, 0);
  ASSERT_FALSE(magic.empty());
  EXPECT_EQ(magic[0].Int(), 27615);
  auto flags = Model().WritesOf(0, 5, 0);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].Int(), 0x1081);
  // The link test echoes 2000 bytes.
  auto requests = Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().command, 2);
  EXPECT_EQ(requests.back().data, std::vector<uint8_t>(2000, 0x7B));
  // The identification query's short timeout is given back.
  EXPECT_EQ(driver.GetTimeout(), 5000);
  EXPECT_TRUE(m_prompts.Requests().empty());
  EXPECT_TRUE(SimTransportLockFree());
  EXPECT_EQ(driver.Disconnect(), 0);
  EXPECT_EQ(driver.GetChannel(), -1);
  EXPECT_FALSE(driver.IsLinkOpen());
}

TEST_F(VelkConnectTest, ModelFirmwareAndInterfaceAreChecked) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> accepted;  // model, minimum firmware
    const char* model;
    const char* firmware;
    const char* api;
    int result;
  };
  const Case cases[] = {
      {"any model", {}, "KX-9", "0.1", "2", 0},
      {"interface 1", {}, "KX-1", "9.0", "1", 51},
      {"not accepted", {{"KX-3", "0"}}, "KX-1", "9.0", "2", 68},
      {"below minimum", {{"KX-3", "0"}, {"KX-1", "2.5"}}, "KX-1", "2.499", "2", 51},
      {"at minimum", {{"KX-1", "2.5"}}, "KX-1", "2.5", "2", 0},
      {"no minimum", {{"KX-1", "0"}}, "KX-1", "0.001", "2", 0},
      {"interface after firmware", {{"KX-1", "2.5"}}, "KX-1", "3.0", "3", 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestVelkDriver& driver = SimDriver(c.name);
    for (const auto& [model, minimum] : c.accepted) driver.AddAcceptedModel(model, minimum);
    Model().SetIdentityKey("MDL", c.model);
    Model().SetIdentityKey("SWREV", c.firmware);
    Model().SetIdentityKey("API", c.api);
    EXPECT_EQ(driver.Connect(), c.result);
    EXPECT_EQ(driver.IsConnected(), c.result == 0 ? 1 : 0);
    if (c.result != 0) {
      EXPECT_EQ(driver.GetChannel(), -1);
      EXPECT_FALSE(driver.IsLinkOpen());
      EXPECT_TRUE(Model().Writes().empty()) << "a refused instrument is not set up";
    }
  }
}

TEST_F(VelkConnectTest, LibraryErrorsEndTheConnectAndATimeoutReadsAsNotPresent) {
  for (int code : {65, 0x105}) {
    SCOPED_TRACE(code);
    TestVelkDriver& driver = SimDriver("e" + std::to_string(code));
    Instrument().SetHandler(0, 0, 0, [code](const sim::SimRequest&) { return sim::SimReply::Error(code); });
    EXPECT_EQ(driver.Connect(), code == 65 ? 70 : code);
    EXPECT_EQ(driver.GetChannel(), -1);
    EXPECT_EQ(driver.IsConnected(), 0);
  }
}

TEST_F(VelkConnectTest, ASelfTestFaultWarnsOnItsLowBitsOutsideServiceMode) {
  struct Case {
    bool service;
    uint32_t result;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {false, 0x10000, ""},
      {true, 0x10000, "Warning: Selftest failed: ADC Offset Warning:"},
      {false, 0x10041, "Warning: Selftest failed: ADC Offset Error:USB Error:"},
      {true, 0, ""},
  };
  int device = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    SCOPED_TRACE(c.service);
    m_environment.SetServiceMode(c.service);
    TestVelkDriver& driver = SimDriver("s" + std::to_string(device++));
    Model().SetSelfTestResult(c.result);
    const size_t before = m_counters.MessageBoxes().size();
    EXPECT_EQ(driver.Connect(), 0) << "a self-test fault does not fail the connect";
    auto boxes = m_counters.MessageBoxes();
    if (c.warning[0] == '\0') {
      EXPECT_EQ(boxes.size(), before);
    } else {
      ASSERT_EQ(boxes.size(), before + 1);
      EXPECT_EQ(boxes.back().text, c.warning);
      EXPECT_EQ(boxes.back().flags, MB_OK);
    }
  }
}

TEST_F(VelkConnectTest, AFailedSelfTestReadFailsTheConnectWithoutLinkTest) {
  TestVelkDriver& driver = SimDriver();
  Model().FailRead(0, 17, 0, 0x321);
  Model().SetVariable(0, 5, 0, 0x1000);
  EXPECT_EQ(driver.Connect(), 0x321);
  EXPECT_EQ(EchoCount(), 0u);
  EXPECT_EQ(driver.HasOpticalSwitch(), 1) << "the optical switch is still looked at";
  EXPECT_EQ(driver.GetChannel(), -1);
}

TEST_F(VelkConnectTest, ServiceModeWarnsOfAnOutdatedLogicVersion) {
  m_environment.SetServiceMode(true);
  auto warnings = [&] {
    std::vector<std::string> lines;
    for (const auto& line : m_log.LogLines())
      if (line.kind == RecordingAppLog::LogKind::Warning) lines.push_back(line.text);
    return lines;
  };
  TestVelkDriver& current = SimDriver("current");
  Model().SetVariableText(0, 23, 0, "oru2");
  EXPECT_EQ(current.Connect(), 0);
  EXPECT_TRUE(warnings().empty());
  TestVelkDriver& old = SimDriver("old");
  Model().SetVariableText(0, 23, 0, "oru1");
  EXPECT_EQ(old.Connect(), 0);
  EXPECT_EQ(warnings(), std::vector<std::string>{"CPLD outdated ? UID=oru1"});
  m_environment.SetServiceMode(false);
  TestVelkDriver& quiet = SimDriver("quiet");
  Model().SetVariableText(0, 23, 0, "oru1");
  EXPECT_EQ(quiet.Connect(), 0);
  EXPECT_EQ(warnings().size(), 1u);
}

TEST_F(VelkConnectTest, AnExpiredCalibrationIsRemindedUntilTheBoxIsTicked) {
  struct Case {
    const char* due;
    bool reminder;
    bool shown;
  };
  const Case cases[] = {
      {"20991231", true, false}, {"2005", true, false}, {"20100115", false, false}, {"20100115", true, true}};
  int device = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.due);
    m_environment.SetCalibrationReminder(c.reminder);
    TestVelkDriver& driver = SimDriver("d" + std::to_string(device++));
    Model().SetIdentityKey("DUE", c.due);
    Model().SetIdentityKey("SNHW", "K42");
    const size_t before = Boxes(PromptKind::NeverAgainBox).size();
    EXPECT_EQ(driver.Connect(), 0);
    auto boxes = Boxes(PromptKind::NeverAgainBox);
    ASSERT_EQ(boxes.size(), before + (c.shown ? 1 : 0));
    if (c.shown) {
      EXPECT_EQ(boxes.back().key, "CalDueK4220100115");
      EXPECT_EQ(boxes.back().helpId, 402);
      EXPECT_EQ(boxes.back().flags, MB_OK);
      EXPECT_EQ(boxes.back().text,
                "WARNING: The factory calibration period has expired.\r\rCalibration was due: 2010/01/15\r\r"
                "Please contact Kestrelon Works for recalibration or click on HELP for more information.");
    }
  }
  // The same instrument again: asked again, until the box is ticked.
  ASSERT_EQ(Reconnect(), 0);
  EXPECT_EQ(Boxes(PromptKind::NeverAgainBox).size(), 2u);
  m_prompts.TickNeverAgain("CalDueK4220100115");
  ASSERT_EQ(Reconnect(), 0);
  EXPECT_EQ(Boxes(PromptKind::NeverAgainBox).size(), 2u);
}

// The reminder box holds periodic work back while it is up.
TEST_F(VelkConnectTest, TheReminderRaisesTheMessageBoxCount) {
  class CountingHost : public ScriptedPromptHost {
   public:
    int NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags, int helpId) override {
      countWhileShown = AppCounters().GetMessageBoxCount();
      return ScriptedPromptHost::NeverAgainMessageBox(key, text, flags, helpId);
    }
    int countWhileShown = -1;
  } host;
  ScopedPromptHost use(host);
  m_environment.SetCalibrationReminder(true);
  TestVelkDriver& driver = SimDriver();
  Model().SetIdentityKey("DUE", "20100115");
  EXPECT_EQ(driver.Connect(), 0);
  EXPECT_EQ(host.countWhileShown, 1);
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

TEST_F(VelkConnectTest, TheDueDateReadsEightDigitsOnly) {
  TestVelkDriver& driver = ConnectedSimDriver();
  struct Case {
    const char* due;
    std::time_t expected;
  };
  for (const Case& c :
       {Case{"20240229", Midnight(2024, 2, 29)}, Case{"2005", Midnight(1971, 1, 1)}, Case{"", Midnight(1971, 1, 1)}}) {
    SCOPED_TRACE(c.due);
    if (c.due[0]) {
      Model().SetIdentityKey("DUE", c.due);
    } else {
      Model().RemoveIdentityKey("DUE");
    }
    std::string hwClass, model, firmware, serial;
    std::time_t due = 0;
    EXPECT_EQ(driver.GetHardwareInfo(hwClass, model, firmware, serial, due), 0);
    EXPECT_EQ(due, c.expected);
  }
  Model().RemoveIdentityKey("HWCLS");
  Model().RemoveIdentityKey("MDL");
  Model().RemoveIdentityKey("SNHW");
  std::string hwClass, model, firmware, serial;
  EXPECT_EQ(driver.GetHardwareInfoField(hwClass, model, firmware, serial), 0);
  EXPECT_EQ(hwClass, "Default");
  EXPECT_EQ(model, "Unknown");
  EXPECT_EQ(serial, "XXXXXX");
}

TEST_F(VelkConnectTest, TheModuleStringCopyLivesUntilDisconnect) {
  const std::string xml = "<Modules><Module Name=\"A\"/></Modules>";
  TestVelkDriver& driver = SimDriver();
  Model().Files().PutFile("DSPFLASH", "ModuleString.xml", xml);
  ASSERT_EQ(driver.Connect(), 0);
  const std::string copy = driver.GetModuleStringFile();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(std::filesystem::path(copy).parent_path(), m_temp.Path());
  EXPECT_EQ(std::filesystem::path(copy).filename().string().rfind("#ModuleString", 0), 0u);
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), xml);
  EXPECT_EQ(driver.Disconnect(), 0);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(driver.GetModuleStringFile().empty());
  // Without the file the connect succeeds and keeps no copy.
  TestVelkDriver& without = SimDriver("without");
  ASSERT_EQ(without.Connect(), 0);
  EXPECT_TRUE(without.GetModuleStringFile().empty());
  EXPECT_TRUE(std::filesystem::is_empty(m_temp.Path()));
}

TEST(VelkKeyValue, FirstOccurrenceWinsAndNumbersParseOrGiveZero) {
  const std::string text = "XAPI=7;API=2;SWREV=2.5;NAME=abc";
  EXPECT_EQ(CVelkDriverGeneric::GetKeyValue(text, "API", "0"), "7");
  EXPECT_EQ(CVelkDriverGeneric::GetKeyValue(text, "NAME", "-"), "abc");
  EXPECT_EQ(CVelkDriverGeneric::GetKeyValue(text, "DUE", "none"), "none");
  EXPECT_EQ(CVelkDriverGeneric::GetKeyValueInt(text, "API", 0), 7);
  EXPECT_EQ(CVelkDriverGeneric::GetKeyValueInt(text, "NAME", 5), 0);
  EXPECT_EQ(CVelkDriverGeneric::GetKeyValueInt(text, "DUE", 5), 5);
}

// --- Link test --------------------------------------------------------------

TEST_F(VelkConnectTest, TheLinkTestRetriesOnceAfterAnEchoFailureOfOne) {
  struct Case {
    const char* name;
    std::vector<int> echoes;  // what the echoes answer, in order (0: the data)
    int result;
    bool toggled;
  };
  const Case cases[] = {
      {"passes", {0}, 0, false},
      {"passes on retry", {1, 0}, 0, true},
      {"fails twice", {1, 1}, 1, true},
      {"other failure", {5}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestVelkDriver& driver = ConnectedSimDriver(c.name);
    Model().SetVariable(0, 5, 0, 0x80);
    auto answers = std::make_shared<std::vector<int>>(c.echoes);
    Instrument().SetHandler(0, 2, 0, [answers](const sim::SimRequest& request) {
      int answer = answers->empty() ? 0 : answers->front();
      if (!answers->empty()) answers->erase(answers->begin());
      return answer ? sim::SimReply::Error(answer) : sim::SimReply::Data(request.data);
    });
    EXPECT_EQ(driver.RunLinkTest(), c.result);
    EXPECT_EQ(EchoCount(), c.echoes.size());
    auto flags = Model().WritesOf(0, 5, 0);
    if (c.toggled) {
      ASSERT_EQ(flags.size(), 1u);
      EXPECT_EQ(flags[0].Int(), 0x81);
      ASSERT_EQ(Model().WritesOf(0, 16, 0).size(), 1u);
    } else {
      EXPECT_TRUE(Model().Writes().empty());
    }
  }
}

TEST_F(VelkConnectTest, CheckConnectionConnectsQuicklyAndLetsGo) {
  TestVelkDriver& driver = SimDriver();
  int error = -1;
  EXPECT_EQ(driver.CheckConnection(&error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(driver.IsConnected(), 0);
  EXPECT_EQ(driver.GetSlot(), 1);
  // The quick connect identifies nothing and sets nothing up, but tests the
  // link.
  EXPECT_TRUE(Model().Writes().empty());
  EXPECT_EQ(EchoCount(), 1u);
  Instrument().SetHandler(0, 2, 0, [](const sim::SimRequest&) { return sim::SimReply::Error(9); });
  TestVelkDriver& failing = SimDriver("failing");
  Instrument().SetHandler(0, 2, 0, [](const sim::SimRequest&) { return sim::SimReply::Error(9); });
  EXPECT_EQ(failing.CheckConnection(&error), 0);
  EXPECT_EQ(error, 1);
}

// --- USB search -------------------------------------------------------------

using VelkUsbConnectTest = VelkConnectTest;

TEST_F(VelkUsbConnectTest, YesTakesTheInstrumentFound) {
  UsbInstrument(0, kProductA, "A12", "KX-3");
  TestVelkDriver& driver = UsbDriver("USB::");
  m_prompts.PushMessageBoxResult(IDYES);
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.GetDescriptor(), "USB::A12");
  EXPECT_EQ(driver.GetResourceName(), "USB::A12");
  EXPECT_EQ(driver.GetModelCode(), "KX-3");
  auto boxes = m_counters.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Instrument KX-3 (A12) found. Connect USB instrument ? Press 'No' to look for further instruments.");
  EXPECT_EQ(boxes[0].flags, MB_YESNO);
}

TEST_F(VelkUsbConnectTest, AKnownSerialIsTakenWithoutAsking) {
  UsbInstrument(0, kProductA, "A12");
  TestVelkDriver& driver = UsbDriver("USB::A12");
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_TRUE(m_counters.MessageBoxes().empty());
  EXPECT_EQ(driver.GetSerialNumber(), "A12");
}

// What a USB connect ends with, for the instruments attached, the descriptor
// and the user's answers to "Connect USB instrument ?".
struct UsbConnectCase {
  const char* name;
  std::vector<std::tuple<uint16_t, std::string, std::string>> instruments;  // product, serial, model
  const char* descriptor;
  std::vector<int> answers;
  int identifyError;  // what the last instrument answers its first identification with (0: its identity)
  int result;
  const char* descriptorAfter;
  const char* model;  // the model connected ("" when none)
  size_t questions;
};

class VelkUsbConnectOutcome : public VelkConnectTest, public ::testing::WithParamInterface<UsbConnectCase> {};

TEST_P(VelkUsbConnectOutcome, EndsAsTheUserAndTheSearchDecide) {
  const UsbConnectCase& c = GetParam();
  sim::SimVelkModel* last = nullptr;
  int index = 0;
  for (const auto& [product, serial, model] : c.instruments) last = &UsbInstrument(index++, product, serial, model);
  if (c.identifyError != 0) {
    // Only the search's identification fails; the instrument answers later.
    const int error = c.identifyError;
    auto first = std::make_shared<std::atomic<bool>>(true);
    sim::SimVelkModel* model = last;
    last->Instrument().SetHandler(0, 0, 0, [error, first, model](const sim::SimRequest&) {
      if (first->exchange(false)) return sim::SimReply::Error(error);
      return sim::SimReply::Text(model->IdentityText());
    });
  }
  TestVelkDriver& driver = UsbDriver(c.descriptor);
  for (int answer : c.answers) m_prompts.PushMessageBoxResult(answer);
  EXPECT_EQ(driver.Connect(), c.result);
  EXPECT_EQ(driver.GetDescriptor(), c.descriptorAfter);
  EXPECT_EQ(m_counters.MessageBoxes().size(), c.questions);
  if (c.result == 0) {
    EXPECT_EQ(driver.GetModelCode(), c.model);
    EXPECT_EQ(driver.IsConnected(), 1);
  } else {
    // Nothing stays bound: the declined instrument is not connected.
    EXPECT_EQ(driver.GetChannel(), -1);
    EXPECT_EQ(driver.IsConnected(), 0);
  }
}

const std::vector<std::tuple<uint16_t, std::string, std::string>> kTwoInstruments = {{kProductA, "A12", "KX-1"},
                                                                                     {kProductB, "B34", "KX-8"}};

INSTANTIATE_TEST_SUITE_P(
    Usb, VelkUsbConnectOutcome,
    ::testing::Values(
        UsbConnectCase{"FirstTaken", kTwoInstruments, "USB::", {IDYES}, 0, 0, "USB::A12", "KX-1", 1},
        UsbConnectCase{"SecondTaken", kTwoInstruments, "USB::", {IDNO, IDYES}, 0, 0, "USB::B34", "KX-8", 2},
        UsbConnectCase{"EveryOneDeclined", kTwoInstruments, "USB::", {IDNO, IDNO}, 0, 70, "USB::", "", 2},
        UsbConnectCase{"TheOnlyOneDeclined", {{kProductA, "A12", "KX-1"}}, "USB::", {IDNO}, 0, 70, "USB::", "", 1},
        UsbConnectCase{"UnknownSerial", kTwoInstruments, "USB::Z99", {}, 0, 70, "USB::Z99", "", 0},
        // A timeout of the search ends the connect (as "not present"), even
        // though the instrument would answer a second time.
        UsbConnectCase{"SearchError", {{kProductB, "B34", "KX-8"}}, "USB::B34", {}, 65, 70, "USB::B34", "", 0}),
    [](const ::testing::TestParamInfo<UsbConnectCase>& info) { return std::string(info.param.name); });

TEST_F(VelkUsbConnectTest, AQuickConnectKeepsTheSearchError) {
  TestVelkDriver& driver = UsbDriver("USB::");
  usb::SetUsbLayer(&m_usb);
  int error = 0;
  EXPECT_EQ(driver.CheckConnection(&error), 0);
  EXPECT_EQ(error, 70);
}

}  // namespace
