// The keypad on a fake parallel port: port access, the expander's register
// sequences, the poll step (key lines, wheel, pacing), the mode machine and
// the poll thread's life.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "Format.h"
#include "KestrelonKeyboard.h"
#include "services/AppEnvironment.h"
#include "services/AppProfile.h"
#include "testing/TestSupport.h"

namespace travo {
namespace {

// How long a test waits for the poll thread to get somewhere, in wall time
// rather than in turns of its loop: a sanitizer build on a loaded machine
// takes far more turns to get there.
std::chrono::steady_clock::time_point PollDeadline() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(30);
}

// Records what the keypad sends, as "key 0D", "key 09 ctrl shift", "cmd 32819",
// and answers the window questions as the test sets them.
class RecordingKeypadSink : public IKeypadSink {
 public:
  void PressKey(int virtualKey, unsigned modifiers) override {
    std::string e = StrFormat("key %02X", virtualKey);
    if (modifiers & kKeypadControl) e += " ctrl";
    if (modifiers & kKeypadShift) e += " shift";
    Add(e);
  }
  void PostCommand(int commandId) override { Add(StrFormat("cmd %d", commandId)); }
  KeypadWindow ForegroundKind() override { return foreground; }
  KeypadFocus FocusKind() override { return focus; }
  bool IsApplicationBarVisible() override { return barVisible; }
  bool HasMainWindow() override { return mainWindow; }

  std::vector<std::string> Take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_events, {});
  }
  size_t Count() {
    std::lock_guard lock(m_mutex);
    return m_events.size();
  }

  KeypadWindow foreground = KeypadWindow::Other;
  KeypadFocus focus = KeypadFocus::Other;
  bool barVisible = false;
  bool mainWindow = true;

 private:
  void Add(const std::string& e) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(e);
  }
  std::mutex m_mutex;
  std::vector<std::string> m_events;
};

using Strings = std::vector<std::string>;

// The key line of each key code and whether pressing pulls it low.
struct KeyWiring {
  uint32_t code;
  int line;
  bool activeLow;
};
constexpr KeyWiring kWiring[] = {{0x02, 0, true}, {0x04, 1, true},  {0x08, 2, true}, {0x10, 3, true},
                                 {0x01, 4, true}, {0x20, 6, false}, {0x40, 7, false}};

class KeypadTest : public ::testing::Test {
 protected:
  KeypadTest() : m_clockScope(clock), m_envScope(env) {}

  // A keypad on the fake port whose steps the test runs itself.
  void Make(bool startPolling = false) {
    auto fake = std::make_unique<FakeParallelPort>();
    port = fake.get();
    keypad = std::make_unique<CKestrelonKeyboard>(0x378, std::move(fake), sink, startPolling);
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) keypad->PollStep();
  }
  void SetKey(uint32_t code, bool down) {
    for (const KeyWiring& w : kWiring) {
      if (w.code != code) continue;
      const bool high = down != w.activeLow;
      uint8_t levels = port->LineLevels();
      levels = high ? (levels | (1u << w.line)) : (levels & ~(1u << w.line));
      port->SetLineLevels(levels);
    }
  }
  // Presses and releases a key, each long enough for a full scan.
  void Tap(uint32_t code) {
    SetKey(code, true);
    Steps(8);
    SetKey(code, false);
    Steps(8);
  }
  // Moves the wheel through the given states, one step each.
  void Turn(const std::vector<int>& states) {
    for (int s : states) {
      port->SetWheelState(s);
      Steps(1);
    }
  }

  FakeClock clock{100000};
  ScopedClock m_clockScope;
  RecordingAppEnvironment env;
  ScopedAppEnvironment m_envScope;
  RecordingKeypadSink sink;
  FakeParallelPort* port = nullptr;
  std::unique_ptr<CKestrelonKeyboard> keypad;
};

TEST(ParallelPortTest, BaseAddressNamesItsDeviceAndTheProfileMayChangeIt) {
  RecordingAppProfile profile;
  ScopedAppProfile scope(profile);
  EXPECT_EQ(ParallelPortDevice(0x378), "/dev/parport0");
  EXPECT_EQ(ParallelPortDevice(0x278), "/dev/parport1");
  EXPECT_EQ(ParallelPortDevice(0x3BC), "");
  profile.WriteProfileString("ParallelPorts", "278", "/dev/parport3");
  EXPECT_EQ(ParallelPortDevice(0x278), "/dev/parport3");
}

TEST(ParallelPortTest, PpdevPortIsClosedWhenTheDeviceIsMissingOrNotAPort) {
  test::TempDir dir;
  const std::string plainFile = dir.File("notaport");
  std::ofstream(plainFile) << "x";
  RecordingAppProfile profile;
  ScopedAppProfile scope(profile);
  profile.WriteProfileString("ParallelPorts", "378", dir.File("missing"));
  profile.WriteProfileString("ParallelPorts", "278", plainFile);

  for (uint16_t base : {uint16_t{0x378}, uint16_t{0x278}, uint16_t{0x3BC}}) {
    CDirectNT port;
    EXPECT_FALSE(port.EnablePorts(base, base + 2)) << base;
    EXPECT_FALSE(port.IsOpen()) << base;
    EXPECT_EQ(port.ReadStatus(), 0) << base;
  }
}

TEST(LPTExpanderTest, OpenClearsTheRegistersAndScanSelectsTheLineKeepingTheUpperBits) {
  auto fake = std::make_unique<FakeParallelPort>();
  FakeParallelPort* port = fake.get();
  CLPTExpanderClass expander(0x378, std::move(fake));
  ASSERT_TRUE(expander.IsOpen());
  using W = FakeParallelPort::Write;
  EXPECT_EQ(port->Writes(), (std::vector<W>{{'D', 0}, {'C', 0}, {'C', 0}}));
  EXPECT_TRUE(expander.GetStrobe());

  expander.WriteData(0xA8);
  port->SetLineLevels(0x08);  // only line 3 high
  EXPECT_TRUE(expander.ScanKey(3));
  EXPECT_EQ(expander.GetData(), 0xAB);
  EXPECT_FALSE(expander.ScanKey(2));
  EXPECT_EQ(expander.GetData(), 0xAA);

  expander.SetStrobe(false);
  EXPECT_FALSE(expander.GetStrobe());
  EXPECT_EQ(expander.GetControl(), 0x01);
  expander.SetStrobe(true);
  EXPECT_EQ(expander.GetControl(), 0x00);
}

TEST(LPTExpanderTest, WithoutThePortEveryRegisterOperationDoesNothing) {
  auto fake = std::make_unique<FakeParallelPort>(false);
  FakeParallelPort* port = fake.get();
  CLPTExpanderClass expander(0x378, std::move(fake));
  EXPECT_FALSE(expander.IsOpen());
  port->SetLineLevels(0xFF);
  expander.WriteData(1);
  expander.SetStrobe(true);
  EXPECT_FALSE(expander.ScanKey(0));
  EXPECT_FALSE(expander.GetStrobe());
  EXPECT_EQ(expander.ReadStatus(), 0);
  EXPECT_TRUE(port->Writes().empty());
  EXPECT_EQ(port->StatusReads(), 0);
}

TEST_F(KeypadTest, NoPortStartsNoThread) {
  auto fake = std::make_unique<FakeParallelPort>(false);
  keypad = std::make_unique<CKestrelonKeyboard>(0x378, std::move(fake), sink);
  EXPECT_FALSE(keypad->IsPolling());
}

TEST_F(KeypadTest, PollThreadRunsAndStopsWithoutTheClockMoving) {
  Make(true);
  EXPECT_TRUE(keypad->IsPolling());
  SetKey(0x02, true);
  // The thread waits on the clock: each advance lets it run its steps.
  for (const auto end = PollDeadline(); sink.Count() == 0 && std::chrono::steady_clock::now() < end;) {
    clock.Advance(10);
    std::this_thread::yield();
  }
  EXPECT_EQ(sink.Take(), (Strings{"key 0D"}));
  // Once the input is quiet the thread pauses on the clock between steps ...
  clock.Advance(301);
  for (const auto end = PollDeadline();
       !(keypad->GetInterval() == 10 && clock.WaiterCount() == 1) && std::chrono::steady_clock::now() < end;)
    std::this_thread::yield();
  ASSERT_EQ(keypad->GetInterval(), 10u);
  ASSERT_EQ(clock.WaiterCount(), 1u);
  // ... and that pause ends at the stop request, not on the clock.
  const uint64_t before = clock.GetTickCount64();
  keypad.reset();
  EXPECT_EQ(clock.GetTickCount64(), before);
}

TEST_F(KeypadTest, FourWheelCountsMakeOneStepAndThreeMakeNone) {
  struct Case {
    const char* name;
    std::vector<int> states;
    Strings expected;
  };
  const Case cases[] = {
      {"up four", {1, 2, 3, 1, 2}, {"key 26"}},
      {"down four", {2, 1, 3, 2, 1}, {"key 28"}},
      {"up three", {1, 2, 3, 1}, {}},
      {"down three", {2, 1, 3, 2}, {}},
      {"up eight", {1, 2, 3, 1, 2, 3, 1, 2, 3}, {"key 26", "key 26"}},
      {"leaving state 0 does not count", {0, 1, 0, 2, 0, 3, 0, 1}, {}},
      {"back and forth", {1, 2, 3, 2, 3, 2, 3}, {}},
  };
  for (const Case& c : cases) {
    Make();
    Turn(c.states);
    EXPECT_EQ(sink.Take(), c.expected) << c.name;
  }
}

TEST_F(KeypadTest, HeldKeyEmitsOnceAndEachKeyItsOwnCode) {
  Make();
  SetKey(0x02, true);
  Steps(40);
  EXPECT_EQ(sink.Take(), (Strings{"key 0D"}));
  EXPECT_EQ(keypad->GetKeyBits(), 0x02u);
  SetKey(0x02, false);
  Steps(8);
  EXPECT_TRUE(sink.Take().empty());  // a release does nothing
  EXPECT_EQ(keypad->GetKeyBits(), 0u);

  // In mode 1: 0x04 Escape, 0x08 Left, 0x10 Right; 0x20 and 0x40 nothing.
  for (uint32_t code : {0x04u, 0x08u, 0x10u, 0x20u, 0x40u}) Tap(code);
  EXPECT_EQ(sink.Take(), (Strings{"key 1B", "key 25", "key 27"}));
}

TEST_F(KeypadTest, Key01TwiceWithin300msOpensTheOnScreenKeyboard) {
  Make();
  clock.Advance(1000);
  keypad->EmitKey(0x01);
  EXPECT_EQ(keypad->GetMode(), 2);
  clock.Advance(299);
  keypad->EmitKey(0x01);
  EXPECT_EQ(env.OnScreenKeyboardCount(), 1);
  EXPECT_EQ(sink.Take(), (Strings{"key 12"}));
  EXPECT_EQ(keypad->GetMode(), 2);

  // Every press is remembered: 300 ms after the second one counts as single.
  clock.Advance(300);
  keypad->EmitKey(0x01);
  EXPECT_EQ(env.OnScreenKeyboardCount(), 1);
  EXPECT_EQ(sink.Take(), (Strings{"key 0D"}));
  EXPECT_EQ(keypad->GetMode(), 3);
}

TEST_F(KeypadTest, ModesGoFromNavigationToMenuBarToOpenMenuAndBack) {
  Make();
  clock.Advance(1000);
  Tap(0x01);
  EXPECT_EQ(keypad->GetMode(), 2);
  Tap(0x02);
  EXPECT_EQ(keypad->GetMode(), 3);
  Tap(0x04);
  EXPECT_EQ(keypad->GetMode(), 2);
  EXPECT_EQ(sink.Take(), (Strings{"key 12", "key 0D", "key 1B"}));
  // In the menu bar the wheel moves left and right; Escape leaves it.
  Turn({1, 2, 3, 1, 2});
  keypad->EmitKey(0x04);
  EXPECT_EQ(keypad->GetMode(), 1);
  EXPECT_EQ(sink.Take(), (Strings{"key 27", "key 1B"}));
}

TEST_F(KeypadTest, DialogKeysDependOnTheFocusedControl) {
  struct Case {
    KeypadFocus focus;
    uint32_t code;
    const char* expected;
    int mode;
  };
  const Case cases[] = {
      {KeypadFocus::ListView, 0x80, "key 25", 4},
      {KeypadFocus::ListView, 0x100, "key 27", 4},
      {KeypadFocus::Other, 0x80, "key 09", 4},
      {KeypadFocus::Other, 0x100, "key 09 shift", 4},
      {KeypadFocus::TabControl, 0x08, "key 09 ctrl shift", 1},
      {KeypadFocus::TabControl, 0x10, "key 09 ctrl", 1},
      {KeypadFocus::Other, 0x08, "key 25", 1},
      {KeypadFocus::Button, 0x01, "key 20", 1},
      {KeypadFocus::Other, 0x01, nullptr, 1},
      {KeypadFocus::Other, 0x02, "key 0D", 1},
      {KeypadFocus::Other, 0x04, "key 1B", 1},
  };
  sink.foreground = KeypadWindow::Dialog;
  for (const Case& c : cases) {
    Make();
    sink.focus = c.focus;
    clock.Advance(1000);
    keypad->EmitKey(c.code);
    EXPECT_EQ(sink.Take(), c.expected ? Strings{c.expected} : Strings{}) << static_cast<int>(c.focus) << " " << c.code;
    EXPECT_EQ(keypad->GetMode(), c.mode) << static_cast<int>(c.focus) << " " << c.code;
  }
}

TEST_F(KeypadTest, ForegroundWindowChoosesTheMode) {
  struct Case {
    KeypadWindow foreground;
    int modeBefore;
    uint32_t code;
    const char* expected;
  };
  // The wheel keeps the mode it acts in, so it shows the mode chosen.
  const Case cases[] = {
      {KeypadWindow::NumberOrListDialog, 1, 0x80, "key 28"},
      {KeypadWindow::TextDialog, 1, 0x80, "key 25"},
      {KeypadWindow::Dialog, 2, 0x80, "key 09"},
      {KeypadWindow::Other, 4, 0x80, "key 28"},   // a dialog's mode ends with it
      {KeypadWindow::Other, 3, 0x100, "key 26"},  // other modes stay
      {KeypadWindow::None, 2, 0x100, "key 27"},
  };
  for (const Case& c : cases) {
    Make();
    sink.foreground = KeypadWindow::Dialog;
    if (c.modeBefore == 4) keypad->EmitKey(0x80);
    if (c.modeBefore >= 2 && c.modeBefore <= 3) {
      sink.foreground = KeypadWindow::Other;
      clock.Advance(1000);
      keypad->EmitKey(0x01);
      if (c.modeBefore == 3) keypad->EmitKey(0x02);
    }
    ASSERT_EQ(keypad->GetMode(), c.modeBefore);
    sink.Take();
    sink.foreground = c.foreground;
    keypad->EmitKey(c.code);
    EXPECT_EQ(sink.Take(), Strings{c.expected}) << static_cast<int>(c.foreground);
  }
}

TEST_F(KeypadTest, VisibleApplicationBarOrNoMainWindowTurnsNavigationIntoBarMode) {
  for (bool noMainWindow : {false, true}) {
    Make();
    sink.barVisible = !noMainWindow;
    sink.mainWindow = !noMainWindow;
    Turn({1, 2, 3, 1, 2});
    EXPECT_EQ(keypad->GetMode(), 5);
    Turn({3, 1, 2, 3});
    Turn({2, 1, 3, 2, 1, 3, 2, 1});
    keypad->EmitKey(0x08);
    EXPECT_EQ(keypad->GetMode(), 1);
    keypad->EmitKey(0x10);
    EXPECT_EQ(sink.Take(), (Strings{"cmd 32819", "cmd 32819", "cmd 32820", "cmd 32820", "cmd 32822", "cmd 32821"}));
  }
  // Without the bar, the same wheel moves down and up.
  sink.barVisible = false;
  sink.mainWindow = true;
  Make();
  Turn({1, 2, 3, 1, 2});
  EXPECT_EQ(sink.Take(), (Strings{"key 26"}));
  EXPECT_EQ(keypad->GetMode(), 1);
}

TEST_F(KeypadTest, BarModeKeys) {
  sink.barVisible = true;
  Make();
  clock.Advance(1000);
  keypad->EmitKey(0x04);
  EXPECT_EQ(keypad->GetMode(), 2);  // Alt
  sink.barVisible = false;
  keypad->EmitKey(0x04);  // Escape back to 1
  sink.barVisible = true;
  keypad->EmitKey(0x01);
  EXPECT_EQ(keypad->GetMode(), 1);
  keypad->EmitKey(0x02);
  EXPECT_EQ(sink.Take(), (Strings{"key 12", "key 1B", "key 20", "key 0D"}));
}

TEST_F(KeypadTest, AfterAChangePollingRuns300msWithoutPause) {
  Make();
  EXPECT_EQ(keypad->GetInterval(), 100u);  // until the first step
  Steps(1);
  EXPECT_EQ(keypad->GetInterval(), 10u);

  port->SetWheelState(1);
  Steps(1);
  EXPECT_EQ(keypad->GetInterval(), 0u);
  clock.Advance(300);
  Steps(1);
  EXPECT_EQ(keypad->GetInterval(), 0u);
  // A key change 300 ms later starts the time again.
  SetKey(0x04, true);
  Steps(8);
  EXPECT_EQ(keypad->GetInterval(), 0u);
  clock.Advance(300);
  Steps(1);
  EXPECT_EQ(keypad->GetInterval(), 0u);
  clock.Advance(1);
  Steps(1);
  EXPECT_EQ(keypad->GetInterval(), 10u);
  Steps(20);
  EXPECT_EQ(keypad->GetInterval(), 10u);
}

TEST_F(KeypadTest, DiagnosticsLogGetsTheWheelStateAndCountOfEachStep) {
  test::TempDir dir;
  const std::string path = dir.File("wheel.txt");
  Make();
  keypad->SetDiagnosticsLog(std::fopen(path.c_str(), "w"));
  Turn({1, 2, 3});
  keypad.reset();
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "1\t0\n2\t1\n3\t2\n");
}

TEST_F(KeypadTest, SnapshotFollowsTheStepsWhileThePollThreadRuns) {
  Make();
  // The construction scan already shows the idle lines.
  EXPECT_EQ(keypad->GetSnapshot().keyByte, 0x1F);
  SetKey(0x02, true);
  SetKey(0x20, true);
  Steps(8);
  Turn({1, 2, 3});
  CKestrelonKeyboard::Snapshot shot = keypad->GetSnapshot();
  EXPECT_EQ(shot.wheelState, 3);
  EXPECT_EQ(shot.wheelCount, 2);
  EXPECT_EQ(shot.keyBits, 0x22u);
  EXPECT_EQ(shot.keyByte, 0x5E);

  // Read from this thread while the poll thread steps on its own.
  Make(true);
  port->SetWheelState(1);
  bool seen = false;
  for (const auto end = PollDeadline(); !seen && std::chrono::steady_clock::now() < end;) {
    seen = keypad->GetSnapshot().wheelState == 1;
    if (!seen) {
      clock.Advance(10);
      std::this_thread::yield();
    }
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace travo
