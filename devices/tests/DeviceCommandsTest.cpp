// The base command vocabulary of a device: splitting, the command table and
// the walk of the class chain's tables, the named-property table (bound,
// computed and settings entries), the data-set text, "Dir" and the binary
// property and measurement transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ActionOrder.h"
#include "Clock.h"
#include "DeviceGeneric.h"
#include "DeviceTestDoubles.h"
#include "DeviceUi.h"
#include "FileUtils.h"
#include "Format.h"
#include "MeasurementSOP.h"
#include "SettingDeclarations.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppEnvironment.h"
#include "testing/TestSupport.h"

namespace travo::test {
namespace {

class DeviceCommandsTest : public ::testing::Test {
 protected:
  DeviceCommandsTest() : m_installedEvents(m_events), m_installedDevices(m_devices), m_installedClock(m_clock) {}

  int Run(CDeviceGeneric& device, const std::string& command, std::string& reply) {
    return device.ExecuteCommand(command, nullptr, 0, reply);
  }
  int Run(const std::string& command, std::string& reply) { return Run(m_device, command, reply); }
  int RunBin(const std::string& command, const std::string& payload, std::string& reply) {
    return m_device.ExecuteCommand(command, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), reply);
  }
  int Property4Events() const {
    int count = 0;
    for (const auto& event : m_events.DeviceEvents())
      if (event.mask == 4 && event.source == nullptr && event.argument == 0) ++count;
    return count;
  }

  RecordingAppDeviceEvents m_events;
  ScopedAppDeviceEvents m_installedEvents;
  RecordingAppDevices m_devices;
  ScopedAppDevices m_installedDevices;
  FakeClock m_clock;
  ScopedClock m_installedClock;
  TestDevice m_device;
};

TEST(DeviceSplitCommand, NameAndCommaSeparatedArguments) {
  struct Case {
    const char* command;
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"Dir", "Dir", {}},
      {"Echo a,b", "Echo", {"a", "b"}},
      {"Set ,x", "Set", {"x"}},                              // the empty text before the comma is dropped
      {"Set a,,b,", "Set", {"a", "b"}},                      // so are empty parts between commas
      {"Set Name,My Device", "Set", {"Name", "My Device"}},  // blanks after the first belong to the arguments
      {"Get  x", "Get", {" x"}},                             // one blank is skipped, not more
      {"Echo ", "Echo", {}},
  };
  CDeviceGeneric device;
  for (const Case& c : cases) {
    std::string name = "stale";
    std::vector<std::string> args{"stale"};
    EXPECT_EQ(device.SplitCommand(c.command, name, args), 0);
    EXPECT_EQ(name, c.name) << c.command;
    EXPECT_EQ(args, c.args) << c.command;
  }
}

// Commands of the base table on a device without driver, measurement, bars
// or plots.
TEST_F(DeviceCommandsTest, VocabularyTable) {
  struct Case {
    const char* command;
    int status;
    const char* reply;
  };
  const Case cases[] = {
      {"Set Name", 57, ""},
      {"Set ,x", 57, ""},
      {"Get", 57, ""},
      {"get busy", 0, "0"},
      {"GET Busy", 0, "0"},
      {"Get ACTIVE", 0, "0"},
      {"Get PlotNum", 0, "0"},
      {"Get Name", 0, "GenericDevice"},
      {"Get LongName", 0, "Device:GenericDevice"},
      {"Get CanLog", 0, "0"},
      {"Get CanRemote", 0, "0"},
      {"Get ModuleInfo", 64, ""},
      {"Get DumpState", 64, ""},
      {"Get DialogBarInfo", 0, ""},
      {"Get PlotInfo", 0, ""},
      {"Get Unknown", 17, ""},
      {"TestData 3", 0, "0,0.000,0.000\n1,0.100,0.001\n2,0.200,0.002\n"},
      {"TestData -2", 0, ""},
      {"TestData", 57, ""},
      // A further argument is ignored: each command reads the ones it takes.
      {"Echo a,b", 0, "a"},
      {"echo x y", 0, "x y"},
      {"Echo", 57, ""},
      {"Dir Pol", 13, ""},
      {"GetPlot M", 17, ""},  // no measurement
      {"GetPlot", 57, ""},
      {"Save", 57, ""},
      // A file name cut at its comma is refused, not written in part.
      {"Save out,1.tvb", 57, ""},
      {"Export out,1.asc", 57, ""},
      {"TestData 3,9", 0, "0,0.000,0.000\n1,0.100,0.001\n2,0.200,0.002\n"},
      {"Get Name,Long", 0, "GenericDevice"},
      {"Dir -a,*,x", 13, ""},  // the last pattern wins, and "x" has no star
      {"Help me", 0, ""},
      {"PlotClose -1,7", 0, ""},
      {"Save out.tvb", 17, ""},
      {"Export out.asc", 17, ""},
      {"MeasurementGet 0", 13, ""},  // no plot: no such measurement
      {"MeasurementGet", 57, ""},
      {"DialogBarShow 1", 57, ""},
      {"DialogBarShow 1,1", 17, ""},  // no bar 1: nothing is named
      {"DialogBarShow -1,0", 0, ""},
      {"PlotOpen 0", 57, ""},
      {"PlotClose", 57, ""},
      {"PlotClose -1", 0, ""},
      {"UpdateState", 0, ""},
      {"Help", 0, ""},
      {"PropertiesDialog", 0, ""},
      {"Lock", 67, ""},  // no driver grants it
      {"Unlock", 0, ""},
      {"Activate", -1, ""},
      {"DeActivate", -1, ""},
      {"Frobnicate 1,2", 100, ""},
      {"", 100, ""},
  };
  CDeviceGeneric device;
  for (const Case& c : cases) {
    std::string reply = "stale";
    EXPECT_EQ(Run(device, c.command, reply), c.status) << c.command;
    EXPECT_EQ(reply, c.reply) << c.command;
  }
}

// A chain of classes, each with its own table: what the base's walk runs.
class ChainRoot : public CDeviceGeneric {
  DECLARE_DYNCREATE(ChainRoot)

 public:
  bool IsActive() override { return active; }
  static const CommandWordTable<ChainRoot>& Commands() {
    static const CommandWordTable<ChainRoot> table = {
        {"Twice",
         [](ChainRoot&, const CommandArgs&, std::string& reply) -> int {
           reply = "root";
           return 0;
         }},
        {"Root", [](ChainRoot&, const CommandArgs&, std::string&) -> int { return 0; }},
    };
    return table;
  }
  bool active = true;
};
// Its words answer only while the device is active.
class ChainActive : public ChainRoot {
  DECLARE_DYNCREATE(ChainActive)

 public:
  static const CommandWordTable<ChainActive>& Commands() {
    static const CommandWordTable<ChainActive> table = {
        {"Twice",
         [](ChainActive&, const CommandArgs&, std::string& reply) -> int {
           reply = "middle";
           return 0;
         }},
        {"Middle", [](ChainActive&, const CommandArgs&, std::string&) -> int { return 0; }},
    };
    return table;
  }
};
class ChainLeaf : public ChainActive {
  DECLARE_DYNCREATE(ChainLeaf)

 public:
  static const CommandWordTable<ChainLeaf>& Commands() {
    static const CommandWordTable<ChainLeaf> table = {
        {"Leaf",
         [](ChainLeaf&, const CommandArgs& args, std::string& reply) -> int {
           reply = args.empty() ? std::string() : args[0];
           return 7;
         }},
    };
    return table;
  }
};
// Takes its grandparent's words and the base's, not its parent's.
class ChainWithholding : public ChainActive {
  DECLARE_DYNCREATE(ChainWithholding)
};

IMPLEMENT_DYNCREATE(ChainRoot, CDeviceGeneric)
IMPLEMENT_DYNCREATE(ChainActive, ChainRoot)
IMPLEMENT_DYNCREATE(ChainLeaf, ChainActive)
IMPLEMENT_DYNCREATE(ChainWithholding, ChainActive)
const CommandWordsRegistration<ChainRoot> kChainRootWords;
const CommandWordsRegistration<ChainActive> kChainActiveWords(CommandWordsWhen::kWhileActive);
const CommandWordsRegistration<ChainLeaf> kChainLeafWords;
const CommandWordsWithheld<ChainWithholding> kChainWithholdingWords(RUNTIME_CLASS(ChainActive));

TEST_F(DeviceCommandsTest, TheBaseWalksTheTablesOfTheClassChainRootFirst) {
  ChainLeaf leaf;
  ChainWithholding withholding;
  const struct {
    ChainRoot* device;
    bool active;
    const char* command;
    int status;
    const char* reply;
  } cases[] = {
      {&leaf, true, "Echo a", 0, "a"},    // the device base's table first
      {&leaf, true, "twice", 0, "root"},  // a word of two tables: the root's
      {&leaf, true, "Middle", 0, ""},
      {&leaf, true, "Leaf x,y", 7, "x"},  // the handler's status and reply
      {&leaf, true, "Nothing", 100, ""},
      {&leaf, false, "Echo a", 0, "a"},  // before the table that needs the device active
      {&leaf, false, "Root", 0, ""},
      {&leaf, false, "Middle", 52, ""},  // from that table on: 52
      {&leaf, false, "Leaf x", 52, ""},
      {&leaf, false, "Nothing", 52, ""},
      {&withholding, true, "Root", 0, ""},
      {&withholding, true, "Middle", 100, ""},  // the withheld table is not walked
      {&withholding, false, "Middle", 100, ""},
  };
  for (const auto& c : cases) {
    c.device->active = c.active;
    std::string reply = "stale";
    EXPECT_EQ(Run(*c.device, c.command, reply), c.status) << c.command << " active " << c.active;
    EXPECT_EQ(reply, c.reply) << c.command << " active " << c.active;
  }

  // The words the walk reaches, in its order: the reference check reads them.
  std::vector<std::string> words = m_device.GetCommandWords();
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.front(), "Activate");
  for (const char* word : {"Twice", "Root", "Twice", "Middle", "Leaf"}) words.push_back(word);
  EXPECT_EQ(leaf.GetCommandWords(), words);
  words.erase(words.end() - 3, words.end());
  EXPECT_EQ(withholding.GetCommandWords(), words);
}

TEST_F(DeviceCommandsTest, DelayWaitsTwoSecondsWhateverItsArgument) {
  std::string reply;
  const uint32_t start = m_clock.GetTickCount();
  EXPECT_EQ(Run("Delay 5", reply), 0);
  EXPECT_EQ(m_clock.GetTickCount() - start, 2000u);
  EXPECT_EQ(Run("Delay", reply), 0);
  EXPECT_EQ(m_clock.GetTickCount() - start, 4000u);
}

TEST_F(DeviceCommandsTest, ActivationAndLockThroughTheDriver) {
  m_device.usesDriver = true;
  auto owned = std::make_unique<FakeDriver>();
  FakeDriver* driver = owned.get();
  m_device.SetDriver(std::move(owned));
  std::string reply;

  EXPECT_EQ(Run("Activate", reply), 0);
  EXPECT_TRUE(m_device.IsActive());
  EXPECT_EQ(m_device.shownBars, (std::vector<std::string>{"-2,1"}));  // the bars of activation
  EXPECT_EQ(Run("activate", reply), 0);                               // already active: nothing again
  EXPECT_EQ(m_device.shownBars.size(), 1u);
  EXPECT_EQ(Run("DeActivate", reply), 0);
  EXPECT_FALSE(m_device.IsActive());

  driver->connectResult = 52;
  EXPECT_EQ(Run("Activate", reply), 52);
  EXPECT_EQ(m_device.shownBars.size(), 1u);  // no bars after a failed activation

  EXPECT_EQ(Run("Lock", reply), 0);
  driver->lockGranted = 0;
  EXPECT_EQ(Run("Lock", reply), 67);
  EXPECT_EQ(Run("Get DumpState", reply), 0);
  EXPECT_EQ(reply, "A : 1\r\nB : 2\r\n");
  EXPECT_EQ(m_events.DeviceStateChangedCount(), 6);
}

// A device with one bound entry of every kind and a computed one.
class BoundDevice : public TestDevice {
 public:
  BoundDevice() {
    AddProperty("Ratio", &ratio, kPropDouble | kPropRead | kPropWrite);
    AddProperty("Count", &count, kPropInt | kPropRead | kPropWrite);
    AddProperty("Label", &label, kPropString | kPropRead | kPropWrite);
    AddProperty("Enabled", &enabled, kPropBool | kPropRead | kPropWrite);
    AddProperty("Target", nullptr, kPropComputed | kPropRead | kPropWrite);
    AddProperty("Secret", &count, kPropInt | kPropWrite);
    AddProperty("Fixed", &count, kPropInt | kPropRead);
  }
  int GetProperty(const std::string& name, std::string& reply) override {
    if (name == "Target") {
      reply = target;
      return 0;
    }
    return CDeviceGeneric::GetProperty(name, reply);
  }
  int SetProperty(const std::string& name, const std::string&, const std::vector<std::string>& args) override {
    if (name != "Target") return 17;
    target.clear();
    for (size_t i = 1; i < args.size(); ++i) target += (i > 1 ? "|" : "") + args[i];
    return 5;
  }

  double ratio = 1.0 / 3.0;
  int count = 42;
  std::string label = "first";
  int enabled = 7;
  std::string target = "none";
};

TEST_F(DeviceCommandsTest, BoundEntriesOfEveryKind) {
  BoundDevice device;
  struct Case {
    const char* command;
    int status;
    const char* reply;
  };
  const Case cases[] = {
      {"Get Ratio", 0, "0.333333333333"},
      {"Get count", 0, "42"},
      {"Get Label", 0, "first"},
      {"Get Enabled", 0, "1"},  // any non-zero value reads 1
      {"Get Target", 0, "none"},
      {"Get Secret", 17, ""},  // no read bit
      {"Set Ratio,2.5e-3", 0, ""},
      {"Get Ratio", 0, "0.0025"},
      // A value that does not parse is refused and the variable kept, never
      // a 0 for a value that was not taken.
      {"Set Ratio,abc", 17, ""},
      {"Set Ratio,nan", 17, ""},
      {"Set Ratio,-inf", 17, ""},
      {"Get Ratio", 0, "0.0025"},
      {"Set Count,-7", 0, ""},
      {"Set Count,x7", 17, ""},
      {"Get Count", 0, "-7"},
      {"Set Label,two words", 0, ""},
      {"Get Label", 0, "two words"},
      {"Set Enabled,0", 0, ""},
      {"Get Enabled", 0, "0"},
      {"Set Enabled,9", 0, ""},
      {"Set Enabled,yes", 17, ""},
      {"Get Enabled", 0, "1"},
      {"Set Target,1,0,-1", 5, ""},  // the whole argument array reaches SetProperty
      {"Get Target", 0, "1|0|-1"},
      {"Set Fixed,3", 17, ""},  // no write bit
      {"Get Fixed", 0, "-7"},
      // A third argument is ignored: the value is the second.
      {"Set Count,1,5", 0, ""},
      {"Get Count", 0, "1"},
      {"Set Label,a,b", 0, ""},
      {"Get Label", 0, "a"},
  };
  for (const Case& c : cases) {
    std::string reply = "stale";
    EXPECT_EQ(Run(device, c.command, reply), c.status) << c.command;
    EXPECT_EQ(reply, c.reply) << c.command;
  }
  // Every "Set" of a table entry broadcasts event 4, whatever its outcome.
  EXPECT_EQ(Property4Events(), 14);
}

// A bar decides by this order whether a script's "Set" came after what the
// user typed: only a Set that was carried out counts, under its name in any
// case, and each later one has a larger number.
TEST_F(DeviceCommandsTest, ASetCarriedOutIsNotedInTheOrderOfActions) {
  BoundDevice device;
  const void* owner = static_cast<CDeviceGeneric*>(&device);
  std::string reply;
  EXPECT_EQ(SettingSetOrder(owner, "Ratio"), std::nullopt) << "nothing noted yet";
  ASSERT_EQ(Run(device, "Set Ratio,2", reply), 0);
  const std::optional<uint64_t> first = SettingSetOrder(owner, "ratio");
  ASSERT_TRUE(first.has_value());
  EXPECT_GT(*first, 0u);
  EXPECT_EQ(SettingSetOrder(owner, "Count"), 0u) << "a name never set";
  const uint64_t typed = NextActionOrder();
  const struct {
    const char* command;
    bool noted;
  } cases[] = {{"Set Ratio,abc", false}, {"Set Fixed,3", false}, {"Set Target,1", false}, {"Set RATIO,3", true}};
  for (const auto& c : cases) {
    const std::string name = std::string(c.command).substr(4, std::string(c.command).find(',') - 4);
    const uint64_t before = SettingSetOrder(owner, name).value_or(0);
    Run(device, c.command, reply);
    const uint64_t after = SettingSetOrder(owner, name).value_or(0);
    if (c.noted) {
      EXPECT_GT(after, typed) << c.command << ": a later Set has a larger number";
    } else {
      EXPECT_EQ(after, before) << c.command << ": a refused Set is no action";
    }
  }
}

// A device whose settings are registered with their accessors: a gain (a
// declared rule, a driver's answer), a switch, one no "Set" names, and one
// registered over a member-bound property of the same name. The accessors
// note what reached them and the command depth they ran at; `busy` makes the
// device refuse changes (85), as an application does while a run goes.
class AccessorDevice : public CDeviceGeneric {
 public:
  AccessorDevice() {
    AddProperty("Level", &level, kPropDouble | kPropRead | kPropWrite);
    AddSetting("Gain", ValueRule::Whole(0.0, 13.0), Reads(gain), Writes(gain, "Gain"));
    AddSetting("Switch", ValueRule::Switch(), Reads(on), Writes(on, "Switch"));
    AddSetting("Hidden", ValueRule::Whole(0.0, 100.0), Reads(hidden), Writes(hidden, "Hidden"), kRemoteNone);
    AddSetting("Level", ValueRule::Real(0.0, 10.0), Reads(level), Writes(level, "Level"));
    AddSetting("Shown", ValueRule::Real(0.0, 10.0), Reads(level), nullptr, kPropRead);
  }
  int RefusesChangeNow(const std::string&) override { return busy ? kBusy : kOk; }
  SettingRead Reads(double& member) {
    return [&member](double& value) {
      value = member;
      return true;
    };
  }
  SettingWrite Writes(double& member, std::string name) {
    return [this, &member, name](double value) -> int {
      writes.push_back(name + "=" + StrFormat("%g", value) + " depth " + std::to_string(GetOutgoingCommandDepth()));
      if (driverAnswer != 0) return driverAnswer;
      member = value;
      return kOk;
    };
  }
  double gain = 3, on = 0, hidden = 7, level = 1;
  bool busy = false;
  int driverAnswer = 0;
  std::vector<std::string> writes;
};

// Both roads to a setting with an accessor, "Set" and a bar's
// WriteDeclared, run the same steps: the busy refusal, the rule (nothing
// reaches the accessor for a value it refuses), the accessor with its
// answer, the noted order and event 4. A setting kept out of the remote
// vocabulary is neither listed nor found by "Get"/"Set", and still reached
// by a bar.
TEST_F(DeviceCommandsTest, ASettingsAccessorIsTheOneRoadOfSetAndOfABar) {
  AccessorDevice device;
  const void* owner = static_cast<CDeviceGeneric*>(&device);
  const struct {
    const char* name;
    const char* text;  // as "Set" gets it
    double value;      // as a bar writes it
    bool busy;
    int driverAnswer;
    int answer;
    const char* written;  // what reached the accessor, empty for nothing
  } cases[] = {
      {"Gain", "5", 5, false, 0, 0, "Gain=5"},
      {"Gain", "14", 14, false, 0, 17, ""},
      {"Gain", "2.5", 2.5, false, 0, 17, ""},
      {"Gain", "6", 6, true, 0, 85, ""},
      {"Gain", "6", 6, false, 64, 64, "Gain=6"},
      {"Switch", "5", 5, false, 0, 0, "Switch=1"},
      {"Level", "2.5", 2.5, false, 0, 0, "Level=2.5"},
      {"Level", "11", 11, false, 0, 17, ""},
      {"Shown", "3", 3, false, 0, 17, ""},
  };
  for (const bool bar : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(StrFormat("%s %s,%s%s", bar ? "bar" : "Set", c.name, c.text, c.busy ? " while busy" : ""));
      device.busy = c.busy;
      device.driverAnswer = c.driverAnswer;
      device.writes.clear();
      const uint64_t before = SettingSetOrder(owner, c.name).value_or(0);
      const int events = Property4Events();
      std::string reply;
      const int answer =
          bar ? device.WriteDeclared(c.name, c.value) : Run(device, std::string("Set ") + c.name + "," + c.text, reply);
      EXPECT_EQ(answer, c.answer);
      const std::string written = *c.written ? std::string(c.written) + " depth " + (bar ? "1" : "0") : "";
      EXPECT_EQ(device.writes, written.empty() ? std::vector<std::string>{} : std::vector<std::string>{written});
      EXPECT_EQ(SettingSetOrder(owner, c.name).value_or(0) > before, c.answer == 0) << "noted only when taken";
      if (c.answer != 85) {
        EXPECT_EQ(Property4Events(), events + 1);
      }
    }
  }
  device.busy = false;
  device.driverAnswer = 0;

  // Read by "Get" and by a bar through the accessor.
  std::string reply;
  ASSERT_EQ(Run(device, "Get Gain", reply), 0);
  EXPECT_EQ(reply, "5");
  double value = 0;
  ASSERT_TRUE(device.ReadDeclared("gain", value));
  EXPECT_EQ(value, 5);

  // One entry per name: the accessor took over the member-bound "Level".
  const std::vector<std::string> names = device.GetPropertyNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Level"), 1);
  EXPECT_EQ(names.size(), device.GetPropertyFlags().size());
  EXPECT_EQ(names.size(), device.GetPropertyRules().size());

  // Out of the remote vocabulary: not listed, not found by "Get"/"Set"...
  EXPECT_EQ(std::count(names.begin(), names.end(), "Hidden"), 0);
  EXPECT_TRUE(device.HoldsSetting("Hidden"));
  EXPECT_EQ(Run(device, "Get Hidden", reply), 17);
  EXPECT_EQ(Run(device, "Set Hidden,9", reply), 17);
  EXPECT_EQ(device.hidden, 7);
  // ... and reached by a bar, with its rule.
  ASSERT_TRUE(device.ReadDeclared("Hidden", value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(device.WriteDeclared("Hidden", 9), 0);
  EXPECT_EQ(device.hidden, 9);
  EXPECT_EQ(device.WriteDeclared("Hidden", 101), 17);
  EXPECT_EQ(device.hidden, 9);
  // A name the table does not hold goes the way "Set" takes it.
  EXPECT_FALSE(device.HoldsSetting("Nothing"));
  EXPECT_EQ(device.WriteDeclared("Nothing", 1), 17);
  EXPECT_FALSE(device.ReadDeclared("Nothing", value));
}

// One shape for a declared setting: a stored member is named once, by its
// table line, whose Reach registers it (a script and the bars, or the bars
// alone) or leaves it to the load and save; a member that is not stored is
// AddSetting on it; a setting "Set" takes and no "Get" reads has kPropWrite
// alone. Its chain never answers a setting: the base answers GetProperty and
// SetProperty by the accessor, so a caller that asks there gets what "Get"
// and "Set" get.
class DeclaringDevice : public CDeviceGeneric {
 public:
  DeclaringDevice() {
    setting::AddSettings(*this, Stored());
    AddSetting(setting::kExtHoldOff, holdOff);
    AddSetting(
        setting::kLiveWavelength,
        [this](double& nm) {
          nm = tuned;
          return true;
        },
        [this](double nm) {
          tuned = nm;
          return static_cast<int>(kOk);
        },
        kPropWrite);
  }
  static std::span<const setting::Member<DeclaringDevice>> Stored() {
    using setting::Reach;
    using D = DeclaringDevice;
    static constexpr setting::Member<D> kTable[] = {
        {setting::kWavelengthStart, 1523.0, &D::start, Reach::kGetSet},
        {setting::kUseExternalTrigger, 0.0, &D::external, Reach::kGetSet},
        {setting::kSamplingPeriod, 10.0, &D::period, Reach::kBar},
        {setting::kRecordTriggerEvents, 0.0, &D::record},
    };
    return kTable;
  }
  // A chain as the classes write one: the base first, then its own words,
  // counted here.
  int GetProperty(const std::string& name, std::string& reply) override {
    const int base = CDeviceGeneric::GetProperty(name, reply);
    if (base != kUnknown) return base;
    ++chainCalls;
    return kUnknown;
  }
  int SetProperty(const std::string& name, const std::string& value, const std::vector<std::string>& args) override {
    const int base = CDeviceGeneric::SetProperty(name, value, args);
    if (base != kUnknown) return base;
    ++chainCalls;
    return kUnknown;
  }
  double start = 1523.0, period = 10.0, tuned = 0.0;
  int external = 0, record = 0, holdOff = 0, chainCalls = 0;
};

TEST_F(DeviceCommandsTest, ASettingIsDeclaredOnceAndRegisteredOnce) {
  DeclaringDevice device;
  const struct {
    const char* command;
    int answer;
    const char* reply;  // of a "Get"
  } commands[] = {
      {"Get WavelengthStart", 0, "1523"},
      {"Set WavelengthStart,1530", 0, ""},
      {"Get WavelengthStart", 0, "1530"},
      {"Set UseExternalTrigger,5", 0, ""},
      {"Get UseExternalTrigger", 0, "1"},
      {"Set ExtHoldOff,40", 0, ""},
      {"Get ExtHoldOff", 0, "40"},
      {"Set ExtHoldOff,-1", 17, ""},
      // The bars' alone, and the stored only: no "Get"/"Set" finds them.
      {"Get SamplingPeriod", 17, ""},
      {"Set SamplingPeriod,20", 17, ""},
      {"Get RecordTriggerEvents", 17, ""},
      // Set only.
      {"Set LiveWavelength,1550", 0, ""},
      {"Set LiveWavelength,-1", 17, ""},
      {"Get LiveWavelength", 17, ""},
  };
  for (const auto& c : commands) {
    std::string reply;
    EXPECT_EQ(Run(device, c.command, reply), c.answer) << c.command;
    if (std::string(c.command).rfind("Get ", 0) == 0 && c.answer == 0) {
      EXPECT_EQ(reply, c.reply) << c.command;
    }
  }
  EXPECT_EQ(device.start, 1530.0);
  EXPECT_EQ(device.external, 1);
  EXPECT_EQ(device.holdOff, 40);
  EXPECT_EQ(device.period, 10.0);
  EXPECT_EQ(device.tuned, 1550.0);

  // The bars reach the kBar line and read the set-only one; the stored-only
  // member has no accessor.
  EXPECT_EQ(device.WriteDeclared(setting::kSamplingPeriod, 20.0), 0);
  EXPECT_EQ(device.period, 20.0);
  double value = 0.0;
  ASSERT_TRUE(device.ReadDeclared(setting::kLiveWavelength, value));
  EXPECT_EQ(value, 1550.0);
  EXPECT_FALSE(device.HoldsSetting(setting::kRecordTriggerEvents.name));

  // Listed by the member's kind, with its declaration and rule.
  std::map<std::string, unsigned> flags;
  const auto names = device.GetPropertyNames();
  for (size_t i = 0; i < names.size(); ++i) {
    flags[names[i]] = device.GetPropertyFlags()[i];
    if (names[i] == "WavelengthStart") {
      EXPECT_EQ(device.GetPropertyDeclarations()[i], &setting::kWavelengthStart);
      EXPECT_TRUE(device.GetPropertyRules()[i] == setting::kWavelengthStart.rule);
    }
  }
  constexpr unsigned kReadWrite = CDeviceGeneric::kPropRead | CDeviceGeneric::kPropWrite;
  EXPECT_EQ(flags["WavelengthStart"], CDeviceGeneric::kPropDouble | kReadWrite);
  EXPECT_EQ(flags["UseExternalTrigger"], CDeviceGeneric::kPropBool | kReadWrite);
  EXPECT_EQ(flags["ExtHoldOff"], CDeviceGeneric::kPropInt | kReadWrite);
  EXPECT_EQ(flags["LiveWavelength"], CDeviceGeneric::kPropComputed | CDeviceGeneric::kPropWrite);
  EXPECT_EQ(flags.count("SamplingPeriod"), 0u);

  // Asked directly, the base answers by the accessor and its rule; the
  // chain's own words are not asked.
  std::string reply;
  device.chainCalls = 0;
  EXPECT_EQ(device.SetProperty("WavelengthStart", "1531", {"WavelengthStart", "1531"}), 0);
  ASSERT_EQ(device.GetProperty("WavelengthStart", reply), 0);
  EXPECT_EQ(reply, "1531");
  EXPECT_EQ(device.SetProperty("ExtHoldOff", "12", {"ExtHoldOff", "12"}), 0);
  EXPECT_EQ(device.holdOff, 12);
  EXPECT_EQ(device.chainCalls, 0);
  EXPECT_EQ(device.SetProperty("WavelengthStart", "abc", {"WavelengthStart", "abc"}), 17);
  EXPECT_EQ(device.start, 1531.0);
}

TEST_F(DeviceCommandsTest, ReadOnlyFlagIsNotSetButEventStillGoesOut) {
  std::string reply;
  EXPECT_EQ(Run("Set CanLog,1", reply), 17);
  EXPECT_EQ(m_device.CanLogFlag(), 0);
  EXPECT_FALSE(m_device.CanLog());
  EXPECT_EQ(Property4Events(), 1);
}

TEST_F(DeviceCommandsTest, SettingsListAnswersNamesOutsideTheTable) {
  CPropertyList& settings = *m_device.GetSettings();
  settings.SetDouble("DataLogInterval", 1.5);
  settings.SetString("DataLogFilenameBody", "Log");
  std::string reply;

  EXPECT_EQ(Run("Get DataLogFilenameBody", reply), 0);
  EXPECT_EQ(reply, "Log");
  EXPECT_EQ(Run("Set DataLogFilenameBody,Run", reply), 0);
  EXPECT_EQ(settings.GetStringEx("DataLogFilenameBody"), "Run");
  EXPECT_EQ(Property4Events(), 1);

  EXPECT_EQ(Run("Set Missing,1", reply), 17);  // no element: nothing broadcast
  EXPECT_EQ(Property4Events(), 1);
  EXPECT_EQ(settings.Find("Missing"), nullptr);

  EXPECT_EQ(Run("Get Properties", reply), 0);
  std::string dump;
  settings.Dump(dump, 0);
  EXPECT_EQ(reply, dump);
}

// A device without a settings list: names outside the table go to the
// computed properties.
class NoSettingsDevice : public BoundDevice {
 public:
  CPropertyList* GetSettings() override { return nullptr; }
  int GetProperty(const std::string& name, std::string& reply) override {
    if (name == "Extra") {
      reply = "x";
      return 0;
    }
    return BoundDevice::GetProperty(name, reply);
  }
};

TEST_F(DeviceCommandsTest, WithoutSettingsListTheComputedPropertiesAnswer) {
  NoSettingsDevice device;
  std::string reply;
  EXPECT_EQ(Run(device, "Get Extra", reply), 0);
  EXPECT_EQ(reply, "x");
  EXPECT_EQ(Run(device, "Get Properties", reply), 17);
  EXPECT_EQ(Run(device, "Set Other,1", reply), 17);
  EXPECT_EQ(Property4Events(), 1);
  EXPECT_EQ(Run(device, "GetPropertiesBin", reply), 17);
}

TEST_F(DeviceCommandsTest, DataSetText) {
  MatrixRecord record;
  m_device.mainMeasurement = &record;
  std::string reply;
  EXPECT_EQ(Run("GetPlot M", reply), 0);
  EXPECT_EQ(reply, "1.5,NaN,0.125 \nNaN,1234568,2 \n");
  EXPECT_EQ(Run("GetPlot Other", reply), 17);  // the record's status
  EXPECT_EQ(reply, "");
  // A data set the record has, with no rows yet: no lines.
  reply = "stale";
  EXPECT_EQ(Run("GetPlot Empty", reply), 0);
  EXPECT_EQ(reply, "");
}

TEST_F(DeviceCommandsTest, PlotInfoNamesEachPlotsMeasurement) {
  MatrixRecord record;
  m_device.AddPlot("SOP", 1, 2, 3, 0, nullptr);
  m_device.AddPlot("DOP", 4, 5, 6, 0, nullptr);
  m_device.plotMeasurements = {&record, nullptr};
  std::string reply;
  ASSERT_EQ(Run("Get PlotInfo", reply), 0);
  const auto identity = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&record) & 0xFFFFFFFFu);
  // Six fields per plot; a plot without measurement gives zeros and an empty
  // class field.
  EXPECT_EQ(reply, StrFormat("SOP;1;2;3;%08X;CMeasurementGeneric;DOP;4;5;6;00000000;", identity));
}

TEST_F(DeviceCommandsTest, DialogBarInfo) {
  RecordingDeviceBar first("Settings", "CBarSettings");
  RecordingDeviceBar second("Debug", "CBarDebug");
  m_device.bars = {&first, &second};
  std::string reply;
  ASSERT_EQ(Run("Get DialogBarInfo", reply), 0);
  EXPECT_EQ(reply, "Default;Settings;CBarSettings;40960;59419;1;Default;Debug;CBarDebug;40960;59419;1");
}

// A device of two plots and two bars that records what it is asked to open,
// close and show.
class IndexedDevice : public TestDevice {
 public:
  int OpenPlot(int plot, int closeOthers) override {
    calls.push_back(StrFormat("open %d,%d", plot, closeOthers));
    return 0;
  }
  int ClosePlot(int plot) override {
    calls.push_back(StrFormat("close %d", plot));
    return 0;
  }
  int ShowBar(int bar, int show) override {
    calls.push_back(StrFormat("show %d,%d", bar, show));
    return 0;
  }
  std::vector<std::string> calls;
};

// The bar and plot indexes: one that names a bar or plot (or all of them,
// the activation's bars, the plot opened last) is carried out; one that
// names nothing, or is no whole number, answers 17 and nothing happens.
TEST_F(DeviceCommandsTest, BarAndPlotIndexesThatNameNothingAreRefused) {
  RecordingDeviceBar first("Settings", "CBarSettings");
  RecordingDeviceBar second("Debug", "CBarDebug");
  struct Case {
    const char* command;
    int status;
    const char* call;  // what the device was asked; empty: nothing
  };
  const Case cases[] = {
      {"PlotOpen 1,1", 0, "open 1,1"},
      {"PlotOpen 0,0", 0, "open 0,0"},
      {"PlotOpen -3,0", 0, "open -3,0"},
      {"PlotOpen 2,1", 17, ""},
      {"PlotOpen 99999,1", 17, ""},
      {"PlotOpen -1,1", 17, ""},
      {"PlotOpen -2,1", 17, ""},
      {"PlotOpen abc,1", 17, ""},
      {"PlotOpen 1.5,1", 17, ""},
      {"PlotOpen 99999999999,1", 17, ""},
      {"PlotClose 1", 0, "close 1"},
      {"PlotClose -1", 0, "close -1"},
      {"PlotClose 2", 17, ""},
      {"PlotClose -99", 17, ""},
      {"PlotClose -3", 17, ""},
      {"PlotClose x", 17, ""},
      {"DialogBarShow 1,1", 0, "show 1,1"},
      {"DialogBarShow -1,0", 0, "show -1,0"},
      {"DialogBarShow -2,1", 0, "show -2,1"},
      {"DialogBarShow 2,1", 17, ""},
      {"DialogBarShow 9999,1", 17, ""},
      {"DialogBarShow -3,1", 17, ""},
      {"DialogBarShow one,1", 17, ""},
      {"PlotOpen 5", 57, ""},
      {"DialogBarShow 5", 57, ""},
  };
  for (const Case& c : cases) {
    IndexedDevice device;
    device.AddPlot("SOP", 1, 2, 3, 0, nullptr);
    device.AddPlot("DOP", 4, 5, 6, 0, nullptr);
    device.bars = {&first, &second};
    std::string reply = "stale";
    EXPECT_EQ(Run(device, c.command, reply), c.status) << c.command;
    EXPECT_EQ(reply, "") << c.command;
    const std::vector<std::string> expected = *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{};
    EXPECT_EQ(device.calls, expected) << c.command;
  }
  // Without plots the plot opened last names nothing either; closing every
  // plot is still no fault.
  IndexedDevice bare;
  std::string reply;
  EXPECT_EQ(Run(bare, "PlotOpen -3,0", reply), 17);
  EXPECT_EQ(Run(bare, "PlotOpen 0,0", reply), 17);
  EXPECT_EQ(Run(bare, "PlotClose -1", reply), 0);
  EXPECT_EQ(bare.calls, std::vector<std::string>{"close -1"});
}

TEST_F(DeviceCommandsTest, DirListsTheGlobalDeviceFirst) {
  TestDevice global, pol, other;
  global.ForceTargetName("Global");
  pol.ForceTargetName("Polarimeter00001");
  other.ForceTargetName("Device00000");
  m_devices.SetGlobalRemoteDevice(&global);
  m_devices.AddDevice(&pol);
  m_devices.AddDevice(&other);
  std::string reply;

  EXPECT_EQ(Run("Dir", reply), 0);
  EXPECT_EQ(reply, "Global\r\nPolarimeter00001\r\nDevice00000");
  EXPECT_EQ(Run("Dir pol*", reply), 0);
  EXPECT_EQ(reply, "Polarimeter00001");
  EXPECT_EQ(Run("Dir Polarimeter00001*", reply), 0);
  EXPECT_EQ(reply, "Polarimeter00001");
  EXPECT_EQ(Run("Dir x*", reply), 0);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(Run("Dir Pol", reply), 13);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(Run("Dir -A,Dev*", reply), 0);
  EXPECT_EQ(reply, "Device00000|GenericDevice|Device:GenericDevice|\"\"|");
  EXPECT_EQ(Run("Dir -a", reply), 0);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "Global|GenericDevice|Device:GenericDevice|\"\"|");
  EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 2);
}

TEST_F(DeviceCommandsTest, PropertiesBinRoundTrip) {
  CPropertyList& settings = *m_device.GetSettings();
  settings.SetInt("DataLogMax", 3);
  settings.SetString("DataLogFilenameBody", "Log");
  std::string saved;
  ASSERT_EQ(Run("GetPropertiesBin", saved), 0);
  std::vector<uint8_t> expected;
  SerializeToBytes(settings, expected);
  EXPECT_EQ(saved, std::string(expected.begin(), expected.end()));
  EXPECT_NE(saved.find('\0'), std::string::npos);  // binary replies keep their NUL bytes

  settings.SetInt("DataLogMax", 9);
  settings.SetString("DataLogFilenameBody", "Other");
  std::string reply;
  EXPECT_EQ(RunBin("SetPropertiesBin", saved, reply), 0);
  EXPECT_EQ(settings.GetInt("DataLogMax"), 3);
  EXPECT_EQ(settings.GetStringEx("DataLogFilenameBody"), "Log");
}

TEST_F(DeviceCommandsTest, MalformedPropertiesPayloadKeepsTheList) {
  CPropertyList& settings = *m_device.GetSettings();
  settings.SetInt("DataLogMax", 3);
  std::string good;
  ASSERT_EQ(Run("GetPropertiesBin", good), 0);
  settings.SetInt("DataLogMax", 9);

  std::string pastTheData = good;
  pastTheData[7] = '\x7F';  // element count far beyond the bytes that follow
  // The first element's kind word: a kind no list defines.
  std::string unknownKind = good;
  unknownKind.replace(8, 4, std::string("\x00\x00\x00\x63", 4));
  const std::string payloads[] = {
      "",
      good.substr(0, good.size() - 1),
      good.substr(0, 6),
      pastTheData,
      std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x01", 8),
      unknownKind,
      good + "x",
  };
  for (const std::string& payload : payloads) {
    std::string reply;
    EXPECT_EQ(RunBin("SetPropertiesBin", payload, reply), 17) << payload.size();
    EXPECT_EQ(settings.GetInt("DataLogMax"), 9);
    EXPECT_EQ(settings.GetCount(), 1);
  }
}

// The list is read as the form reads one: its length word is not used, and
// a value the settings lack is added to them beside the values it sets.
TEST_F(DeviceCommandsTest, PropertiesPayloadIsReadAsTheFormReadsIt) {
  CPropertyList& settings = *m_device.GetSettings();
  settings.SetInt("DataLogMax", 3);
  std::string good;
  ASSERT_EQ(Run("GetPropertiesBin", good), 0);
  std::string longLength = good;
  longLength.replace(0, 4, "\xFF\xFF\xFF\xFF", 4);
  std::string shortLength = good;
  shortLength[3] = static_cast<char>(shortLength[3] - 1);
  for (const std::string& payload : {longLength, shortLength}) {
    settings.SetInt("DataLogMax", 9);
    std::string reply;
    EXPECT_EQ(RunBin("SetPropertiesBin", payload, reply), 0);
    EXPECT_EQ(settings.GetInt("DataLogMax"), 3);
    EXPECT_EQ(settings.GetCount(), 1);
  }

  CPropertyList foreign;
  foreign.SetInt("DataLogMax", 5);
  foreign.SetInt("NoSuchSetting", 1);
  std::vector<uint8_t> foreignBytes;
  SerializeToBytes(foreign, foreignBytes);
  std::string reply;
  EXPECT_EQ(RunBin("SetPropertiesBin", std::string(foreignBytes.begin(), foreignBytes.end()), reply), 0);
  EXPECT_EQ(settings.GetInt("DataLogMax"), 5);
  EXPECT_EQ(settings.GetInt("NoSuchSetting"), 1);
  EXPECT_EQ(Run("Get NoSuchSetting", reply), 0);
  EXPECT_EQ(reply, "1");
}

// A list that is well formed still sets only what "Set" would: each value
// that changes is checked as "Set" checks it, and one value refused refuses
// the whole payload. A read-only value stays as it is while the rest is
// taken, and a list sent back as it was read is taken, whatever it holds.
// Each element of a list by name: its kind, format and value as shown.
std::map<std::string, std::string> Values(CPropertyList& list) {
  std::map<std::string, std::string> values;
  for (int i = 0; i < list.GetCount(); ++i) {
    CPropertyElement& element = *list.GetElement(i);
    values[element.m_Name] = std::to_string(element.m_Type) + " " + element.m_Format + " " + element.FormatValue();
  }
  return values;
}

TEST_F(DeviceCommandsTest, PropertiesBinValuesMeetTheChecksOfSet) {
  CPropertyList& settings = *m_device.GetSettings();
  const auto reset = [&settings] {
    settings.RemoveAll();
    settings.SetDouble("Interval", 1.0);
    settings.SetChoice("Mode", 0, "No|Yes");
    settings.SetString("Body", "Log");
    settings.SetDouble("Fixed", 2.0)->m_Flags |= CPropertyElement::flagReadOnly;
    settings.SetDouble("Unknown", std::nan(""));
  };
  // The settings after `edit` was applied to a copy of them, as bytes.
  const auto payloadWith = [&](const std::function<void(CPropertyList&)>& edit) {
    reset();
    CPropertyList copy;
    std::vector<uint8_t> bytes;
    SerializeToBytes(settings, bytes);
    EXPECT_EQ(SerializeFromBuffer(bytes.data(), bytes.size(), copy), 0);
    edit(copy);
    SerializeToBytes(copy, bytes);
    return std::string(bytes.begin(), bytes.end());
  };
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const auto floats = [](float value) {
    CFloatArray array;
    array.Add(1.0f);
    array.Add(value);
    return array;
  };
  struct Case {
    const char* what;
    std::function<void(CPropertyList&)> edit;
    int status;
  };
  const Case cases[] = {
      {"as read, NaN included", [](CPropertyList&) {}, 0},
      {"a number", [](CPropertyList& l) { l.SetDouble("Interval", 2.5); }, 0},
      {"a text", [](CPropertyList& l) { l.SetString("Body", "Other"); }, 0},
      {"a choice of the list", [](CPropertyList& l) { l.Find("Mode")->m_Value = 1.0; }, 0},
      {"a value the list lacks", [](CPropertyList& l) { l.SetDouble("Added", 4.0); }, 0},
      {"a read-only value beside a number",
       [](CPropertyList& l) {
         l.SetDouble("Fixed", 3.0);
         l.SetDouble("Interval", 2.5);
       },
       0},
      {"NaN for a read-only value", [nan](CPropertyList& l) { l.SetDouble("Fixed", nan); }, 0},
      {"NaN", [nan](CPropertyList& l) { l.SetDouble("Interval", nan); }, 17},
      {"infinity", [inf](CPropertyList& l) { l.SetDouble("Interval", -inf); }, 17},
      {"NaN for a value the list lacks", [nan](CPropertyList& l) { l.SetDouble("Added", nan); }, 17},
      {"NaN with a shown text", [nan](CPropertyList& l) { l.SetValueWithUnit("Added", nan, "nan dB"); }, 17},
      {"a NaN choice", [nan](CPropertyList& l) { l.Find("Mode")->m_Value = nan; }, 17},
      {"infinity among floats",
       [&](CPropertyList& l) { l.SetFloatArray("Added", floats(std::numeric_limits<float>::infinity())); }, 17},
      {"NaN in a child list",
       [nan](CPropertyList& l) {
         auto child = std::make_unique<CPropertyList>();
         child->SetDouble("Inner", nan);
         l.SetChildList("Added", std::move(child));
       },
       17},
      {"a choice beyond the list", [](CPropertyList& l) { l.Find("Mode")->m_Value = 2.0; }, 17},
      {"a choice between two", [](CPropertyList& l) { l.Find("Mode")->m_Value = 0.5; }, 17},
      {"other choices", [](CPropertyList& l) { l.Find("Mode")->m_Format = "No|Yes|Maybe"; }, 17},
      {"a text for a number", [](CPropertyList& l) { l.SetString("Interval", "2.5"); }, 17},
      {"a number's format", [](CPropertyList& l) { l.Find("Interval")->m_Format = "%s"; }, 17},
      {"a good value beside a refused one",
       [nan](CPropertyList& l) {
         l.SetDouble("Interval", 2.5);
         l.SetDouble("Unknown", 1.0);
         l.SetDouble("Added", nan);
       },
       17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string payload = payloadWith(c.edit);
    std::string reply;
    EXPECT_EQ(RunBin("SetPropertiesBin", payload, reply), c.status);
    const std::map<std::string, std::string> now = Values(settings);
    CPropertyList sent;
    ASSERT_EQ(SerializeFromBuffer(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), sent), 0);
    reset();
    std::map<std::string, std::string> expected = Values(settings);
    if (c.status == 0) {
      // Taken as sent, but for the read-only value.
      expected = Values(sent);
      expected["Fixed"] = Values(settings)["Fixed"];
    }
    EXPECT_EQ(now, expected);
  }
}

// A payload that was refused leaves nothing behind that the next one meets:
// NaN for a value the settings lack (a range's end before the first run) is
// refused, and a valid list sent next is taken, a new value for the name of
// a property included. The list takes that value; the property keeps its
// own, which "Get" and the next run read.
TEST_F(DeviceCommandsTest, PropertiesBinTakesAValidListAfterARefusedNaN) {
  double stop = 1550.0;
  m_device.AddProperty("WavelengthStop", &stop,
                       CDeviceGeneric::kPropDouble | CDeviceGeneric::kPropRead | CDeviceGeneric::kPropWrite);
  CPropertyList& settings = *m_device.GetSettings();
  settings.SetDouble("InternalRefValidMinutes", 0.0);
  std::string listed;
  ASSERT_EQ(Run("Get Properties", listed), 0);
  const auto payload = [&settings](double minutes, double stopValue) {
    CPropertyList list;
    list.CopyFrom(settings);
    list.SetDouble("InternalRefValidMinutes", minutes);
    list.SetDouble("WavelengthStop", stopValue);
    std::vector<uint8_t> bytes;
    SerializeToBytes(list, bytes);
    return std::string(bytes.begin(), bytes.end());
  };
  std::string reply;
  EXPECT_EQ(RunBin("SetPropertiesBin", payload(5.0, std::nan("")), reply), 17);
  EXPECT_EQ(Run("Get Properties", reply), 0);
  EXPECT_EQ(reply, listed);
  EXPECT_EQ(settings.Find("WavelengthStop"), nullptr);

  EXPECT_EQ(RunBin("SetPropertiesBin", payload(5.0, 1540.0), reply), 0);
  EXPECT_EQ(settings.GetDouble("InternalRefValidMinutes", 0.0), 5.0);
  EXPECT_EQ(settings.GetDouble("WavelengthStop", 0.0), 1540.0);
  // Once the list holds the name, a list with another value for it is taken.
  EXPECT_EQ(RunBin("SetPropertiesBin", payload(6.0, 1545.0), reply), 0);
  EXPECT_EQ(settings.GetDouble("InternalRefValidMinutes", 0.0), 6.0);
  EXPECT_EQ(settings.GetDouble("WavelengthStop", 0.0), 1545.0);
  EXPECT_EQ(stop, 1550.0);
  EXPECT_EQ(Run("Get WavelengthStop", reply), 0);
  EXPECT_EQ(reply, "1550");
}

// The index names a plot (-1 the main record); a record without rows is no
// measurement to send or save.
TEST_F(DeviceCommandsTest, MeasurementGetSendsTheRecordOfAPlot) {
  CMeasurementSOP record;
  ASSERT_EQ(record.SetRowCount(3), 0);
  // Before it shows any plot the device has no measurement at all.
  {
    std::string reply = "stale";
    EXPECT_EQ(Run("MeasurementGet 0", reply), 13);
    EXPECT_EQ(reply, "");
  }
  CMeasurementSOP empty;
  m_device.AddPlot("Poincare", 1, 3, 2, 0, nullptr);
  m_device.AddPlot("Empty", 2, 3, 3, 0, nullptr);
  m_device.plotMeasurements = {&record, &empty, &record};  // the third has no plot
  std::vector<uint8_t> bytes;
  SerializeToBytes(record, bytes);
  const std::string expected(bytes.begin(), bytes.end());
  struct Case {
    const char* command;
    int status;
    bool sendsRecord;
  };
  const Case cases[] = {
      {"MeasurementGet 0", 0, true},     {"MeasurementGet  0 ", 0, true},  // blanks around the number
      {"MeasurementGet 1", 17, false},                                     // a plot without rows: no measurement
      {"MeasurementGet 2", 13, false},                                     // no such plot, whatever the device holds
      {"MeasurementGet 99", 13, false},  {"MeasurementGet -2", 13, false},
      {"MeasurementGet -1", 13, false},  // no main record
      {"MeasurementGet abc", 17, false}, {"MeasurementGet 0abc", 17, false},
      {"MeasurementGet 0x0", 17, false}, {"MeasurementGet 0.5", 17, false},
  };
  for (const Case& c : cases) {
    std::string reply = "stale";
    EXPECT_EQ(Run(c.command, reply), c.status) << c.command;
    EXPECT_EQ(reply, c.sendsRecord ? expected : std::string()) << c.command;
  }
  m_device.mainMeasurement = &record;
  std::string reply;
  EXPECT_EQ(Run("MeasurementGet -1", reply), 0);
  EXPECT_EQ(reply, expected);
}

TEST_F(DeviceCommandsTest, SaveWritesTheMainMeasurementAndNothingWithoutOne) {
  TempDir folder;
  CMeasurementSOP record;
  m_device.mainMeasurement = &record;
  std::string reply;
  // An empty record is no measurement: no file, for "Save" and "Export".
  const std::string empty = folder.File("empty.tvb");
  EXPECT_EQ(Run("Save " + empty, reply), 17);
  EXPECT_EQ(Run("Export " + folder.File("empty.txt"), reply), 17);
  EXPECT_FALSE(FileExists(empty));
  EXPECT_FALSE(FileExists(folder.File("empty.txt")));

  ASSERT_EQ(record.SetRowCount(2), 0);
  const std::string path = folder.File("saved.tvb");
  EXPECT_EQ(Run("Save " + path, reply), 0);
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(Run("Save " + folder.File("missing/x.tvb"), reply), 79);
}

// A relative name lands in the own-files folder and stays inside it: a
// ".." part would write wherever the folders above lead.
TEST_F(DeviceCommandsTest, ARelativeSaveStaysInTheOwnFilesFolder) {
  TempDir root;
  const std::string own = root.File("own") + "/";
  std::filesystem::create_directories(own + "sub");
  RecordingAppEnvironment environment;
  environment.SetOwnFilesFolder(own);
  ScopedAppEnvironment scope(environment);
  CMeasurementSOP record;
  ASSERT_EQ(record.SetRowCount(2), 0);
  m_device.mainMeasurement = &record;
  const struct {
    std::string name;
    int status;
    std::string written;  // below the root, when the save writes
  } cases[] = {
      {"plain.tvb", 0, "own/plain.tvb"},
      {"sub/in.tvb", 0, "own/sub/in.tvb"},
      {"..dots.tvb", 0, "own/..dots.tvb"},
      {"sub/a..b.tvb", 0, "own/sub/a..b.tvb"},
      {"../up.tvb", 17, ""},
      {"../../../x.tvb", 17, ""},
      {"sub/../../x.tvb", 17, ""},
      {"sub/..", 17, ""},
      {"..", 17, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply;
    EXPECT_EQ(Run("Save " + c.name, reply), c.status);
    EXPECT_EQ(Run("Export " + c.name, reply), c.status);
    if (!c.written.empty()) {
      EXPECT_TRUE(FileExists(root.File(c.written)));
    }
  }
  // Nothing outside the own-files folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path()))
    EXPECT_EQ(entry.path().string().rfind(root.File("own"), 0), 0u) << entry.path();
}

}  // namespace
}  // namespace travo::test
