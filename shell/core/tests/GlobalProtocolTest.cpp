#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "Clock.h"
#include "GlobalProtocol.h"
#include "PromptHost.h"
#include "TestSupport.h"
#include "services/AppEnvironment.h"

namespace {

using travo::test::ReadText;

// An open log in a folder of its own, with the clock, prompt host and
// application services under the test's control.
class LogTest : public ::testing::Test {
 protected:
  LogTest()
      : m_state("XDG_STATE_HOME", m_dir.File("state")),
        m_clockScope(m_clock),
        m_hostScope(m_host),
        m_servicesScope(m_services) {
    m_clock.Set(1'234'567);
    m_services.SetVersionText("Version 1.0");
  }

  std::string Path() const { return m_dir.File("state") + "/travo/travo.log"; }
  // The lines written after the start banner, each with its CR LF.
  std::vector<std::string> Lines() const {
    std::string text = ReadText(Path());
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
      lines.push_back(text.substr(start, pos + 2 - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
  }
  // The line without its 12-character time stamp.
  std::string LastLineBody() const {
    auto lines = Lines();
    return lines.empty() ? std::string() : lines.back().substr(12);
  }

  travo::test::TempDir m_dir;
  travo::test::ScopedEnv m_state;
  travo::FakeClock m_clock;
  travo::ScopedClock m_clockScope;
  travo::ScriptedPromptHost m_host;
  travo::ScopedPromptHost m_hostScope;
  travo::RecordingAppEnvironment m_services;
  travo::ScopedAppEnvironment m_servicesScope;
  CGlobalProtocol m_log;
};

const std::string kBlank20(20, ' ');

// A count line without the time of the last repeat it names.
std::string WithoutLastAt(const std::string& line) {
  return std::regex_replace(line, std::regex(R"(, last at \d\d:\d\d:\d\d:\d\d\d\))"), ")");
}

// A wall clock that moves on by one millisecond at each reading, from
// `g_wallStartMs` (milliseconds since the epoch).
std::atomic<long long> g_wallReadings{0};
long long g_wallStartMs = 0;
timespec SteppingWallClock() {
  const long long ms = g_wallStartMs + g_wallReadings.fetch_add(1);
  return timespec{static_cast<std::time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
}

// Milliseconds since the epoch of a local time on a fixed day.
long long LocalMs(int hour, int minute, int second, int ms) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 10;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&local)) * 1000 + ms;
}

TEST_F(LogTest, OpenWritesTheStartBannerIntoTheUsersStateFolder) {
  g_wallStartMs = LocalMs(14, 3, 7, 512);
  g_wallReadings = 0;
  m_log.SetWallClock(SteppingWallClock);
  m_log.Open();
  ASSERT_TRUE(m_log.IsOpen());
  EXPECT_EQ(m_log.GetPath(), Path());
  EXPECT_STREQ(g_LogFilePathForCrash, Path().c_str());
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The wall clock's local time to the millisecond.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(14:03:07:512 {20} : Generic Message :     )"
                                                    R"(\*\*\*\* Travo START on \d{4}/\d\d/\d\d \d\d:\d\d:\d\d: )"
                                                    R"(Version 1\.0 \*\*\*\*\r\n)")))
      << lines[0];
  m_log.Close();
  EXPECT_EQ(Lines().back().substr(12), kBlank20 + " : Generic Message :     **** Travo STOP  ****\r\n");
  EXPECT_FALSE(m_log.IsOpen());
}

// The seconds and the milliseconds of a stamp are one reading of the wall
// clock: across a second's end, with a tick counter that runs on its own,
// the stamps follow the clock's readings one by one and never step back.
TEST_F(LogTest, EachTimeStampIsOneReadingOfTheWallClock) {
  g_wallStartMs = LocalMs(10, 0, 0, 995);
  g_wallReadings = 0;
  m_log.SetWallClock(SteppingWallClock);
  m_clock.Set(500);
  m_log.Open();
  const char* src = "a.cpp";
  std::vector<std::function<void(int)>> writers = {
      [&](int i) { m_log.LogGeneric(("line " + std::to_string(i)).c_str()); },
      [&](int i) { m_log.LogStatusMessage(("status " + std::to_string(i)).c_str()); },
      [&](int i) { m_log.LogSent("dev", ("sent " + std::to_string(i)).c_str(), 6, 0); },
      [&](int i) { m_log.LogReceived("dev", ("got " + std::to_string(i)).c_str(), 5, 0); },
      [&](int i) { m_log.LogApplication(("app " + std::to_string(i)).c_str(), src, i); },
      [&](int i) { m_log.LogWarning(("warn " + std::to_string(i)).c_str(), src, i); },
  };
  constexpr int kLines = 12;
  for (int i = 0; i < kLines; ++i) {
    writers[static_cast<size_t>(i) % writers.size()](i);
    // The tick counter runs on unevenly meanwhile.
    m_clock.Advance(static_cast<uint64_t>(337 * (i + 1)));
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u + kLines);
  const char* expected[] = {"10:00:00:995", "10:00:00:996", "10:00:00:997", "10:00:00:998", "10:00:00:999",
                            "10:00:01:000", "10:00:01:001", "10:00:01:002", "10:00:01:003", "10:00:01:004",
                            "10:00:01:005", "10:00:01:006", "10:00:01:007"};
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, 12), expected[i]) << lines[i];
  m_log.SetWallClock(nullptr);
}

TEST_F(LogTest, EveryEntryPointWritesItsLineFormat) {
  m_log.Open();
  const char* src = "/home/build/src/devices/DevicePolarimeter.cpp";
  struct Case {
    std::function<void()> write;
    std::string body;
  } cases[] = {
      {[&] { m_log.LogStatusMessage("ready"); }, kBlank20 + " : Status Message  :     ready\r\n"},
      {[&] { m_log.LogGeneric(""); }, kBlank20 + " : Generic Message :     \r\n"},
      {[&] { m_log.LogSourceCodeMark(src, 12); },
       kBlank20 + " : SourceCodeMark  :     DevicePolarimeter.cpp Line 12\r\n"},
      {[&] { m_log.LogWarning("w", src, 1); },
       kBlank20 + " : WARNING         :     w (DevicePolarimeter.cpp Line 1)\r\n"},
      {[&] { m_log.LogInfo("i", "C:\\src\\a.cpp", 2); }, kBlank20 + " : INFO            :     i (a.cpp Line 2)\r\n"},
      {[&] { m_log.LogInfoCustomer("c", src, 3); },
       kBlank20 + " : INFOCUSTOMER    :     c (DevicePolarimeter.cpp Line 3)\r\n"},
      {[&] { m_log.LogPolarimeter("p", src, 4); },
       kBlank20 + " : POLARIMETER     :     p (DevicePolarimeter.cpp Line 4)\r\n"},
      {[&] { m_log.LogApplication("a", src, 5); },
       kBlank20 + " : APPLICATION     :     a (DevicePolarimeter.cpp Line 5)\r\n"},
      {[&] { m_log.LogTLS("t", src, 6); }, kBlank20 + " : TLS             :     t (DevicePolarimeter.cpp Line 6)\r\n"},
      {[&] { m_log.LogCategory("USBDriver", "u", src, 7); },
       kBlank20 + " : USBDriver       :     u (DevicePolarimeter.cpp Line 7)\r\n"},
      {[&] { m_log.LogSent("GPIB0::5::INSTR", "*IDN?\r\n", 7, 0); },
       "     GPIB0::5::INSTR : 00000000    7   : --> *IDN?\r\n"},
      {[&] { m_log.LogReceived("GPIB0::5::INSTR", "ID\n", 3, -1); },
       "     GPIB0::5::INSTR : FFFFFFFF    3   : <-- ID\n\r\n"},
  };
  for (const auto& c : cases) {
    c.write();
    EXPECT_EQ(LastLineBody(), c.body);
  }
}

TEST_F(LogTest, SentTextIsCutTo80CharactersAndEndsInOneLineEnd) {
  m_log.Open();
  m_log.LogSent("dev", std::string(100, 'x').c_str(), 100, 0);
  EXPECT_EQ(LastLineBody(), std::string(17, ' ') + "dev : 00000000  100   : --> " + std::string(80, 'x') + "\r\n");
}

TEST_F(LogTest, EmptyStatusMessageAndSwitchedOffCategoriesWriteNothing) {
  m_log.Open();
  size_t before = Lines().size();
  m_log.LogStatusMessage("");
  m_log.LogScripting("step %d", 1);
  m_log.LogVelkDevice("v", "f.cpp", 1);
  m_log.LogVelkDeviceValue("x=", 3, 5, "f.cpp", 1);
  EXPECT_EQ(Lines().size(), before);
}

TEST_F(LogTest, ScriptingFollowsItsToggle) {
  m_log.Open();
  m_log.SetScripting(!m_log.GetScripting());
  m_log.LogScripting("step %d\r\n", 1);
  EXPECT_EQ(LastLineBody(), kBlank20 + " : SCRIPTING       :     step 1\r\n");
  size_t count = Lines().size();
  m_log.SetScripting(!m_log.GetScripting());
  m_log.LogScripting("step %d", 2);
  EXPECT_EQ(Lines().size(), count);
}

TEST(LogFormat, VelkDeviceValuesByTypeCode) {
  EXPECT_EQ(FormatVelkDeviceValue("v=", 5, 0x0001FFFF), "v=-1 (FFFFFFFF)");
  EXPECT_EQ(FormatVelkDeviceValue("v=", 12, 0x00000010), "v=16 (10)");
  EXPECT_EQ(FormatVelkDeviceValue("v=", 7, 0x00434241), "v=ABC");
  EXPECT_EQ(FormatVelkDeviceValue("v=", 7, 0x44434241), "v=ABCD");
  EXPECT_EQ(FormatVelkDeviceValue("v=", 15, 0x3FC00000), "v=1.5 (3FC00000)");
  EXPECT_EQ(FormatVelkDeviceValue("v=", 3, 0xFFFFFFFE), "v=-2 (FFFFFFFE)");
}

TEST_F(LogTest, PopUpsFollowTheDebugSwitch) {
  m_log.Open();
  m_log.LogWarning("quiet", "a.cpp", 1);
  m_log.LogInfoCustomer("Saved as x.tvb", "a.cpp", 2);
  m_services.SetDebugSwitch(true);
  m_log.LogWarning("loud", "/src/a.cpp", 3);
  m_log.LogInfo("note", "/src/a.cpp", 4);
  std::vector<std::string> popups;
  for (const auto& r : m_host.Requests())
    if (r.kind == travo::PromptKind::WarningPopup) popups.push_back(r.text);
  EXPECT_EQ(popups, (std::vector<std::string>{"Saved as x.tvb", "WARNING\r\na.cpp Line 3\r\nloud",
                                              "INFO\r\na.cpp Line 4\r\nnote"}));
}

TEST_F(LogTest, ClosedLogIsSilent) {
  m_log.LogWarning("nothing", "a.cpp", 1);
  m_log.LogInfoCustomer("nothing", "a.cpp", 1);
  m_log.LogSent("d", "x", 1, 0);
  EXPECT_FALSE(std::filesystem::exists(Path()));
  EXPECT_TRUE(m_host.Requests().empty());
}

TEST_F(LogTest, LogThatCannotBeOpenedStaysClosed) {
  travo::test::ScopedEnv state("XDG_STATE_HOME", "/proc/no-such-folder");
  EXPECT_EQ(m_log.Open(), 0);
  EXPECT_FALSE(m_log.IsOpen());
  m_log.LogGeneric("lost");  // no crash, nothing written
}

TEST_F(LogTest, OpenCutsTheFileToItsTailAndUnforcedTrimsWaitForTheLimit) {
  std::filesystem::create_directories(m_dir.File("state") + "/travo");
  std::string big(7'000'000, 'a');
  big[2'000'000] = 'b';  // the first byte that stays
  travo::test::WriteText(Path(), big);
  m_log.Open();
  std::string text = ReadText(Path());
  ASSERT_GT(text.size(), 5'000'000u);
  EXPECT_EQ(text[0], 'b');
  EXPECT_EQ(text.find('b', 1), std::string::npos);
  // Behind the kept tail comes the start banner and nothing else.
  EXPECT_TRUE(
      std::regex_match(text.substr(5'000'000),
                       std::regex(R"(\d\d:\d\d:\d\d:\d{3} {20} : Generic Message :     \*\*\*\* Travo START.*\r\n)")));

  // Over 5 MB again, but not over 10 MB: an unforced trim leaves it alone.
  m_log.Close();
  travo::test::WriteText(Path(), std::string(7'000'000, 'a'));
  EXPECT_TRUE(m_log.TrimLogFile(false));
  EXPECT_EQ(std::filesystem::file_size(Path()), 7'000'000u);
}

TEST_F(LogTest, UnforcedTrimCutsBeyondTenMillionBytesAndKeepsTheLogOpen) {
  m_log.Open();
  std::string filler(10'000'001, 'z');
  {
    FILE* f = std::fopen(Path().c_str(), "ab");
    std::fwrite(filler.data(), 1, filler.size(), f);
    std::fclose(f);
  }
  EXPECT_TRUE(m_log.TrimLogFile(false));
  EXPECT_EQ(std::filesystem::file_size(Path()), 5'000'000u);
  m_log.LogGeneric("after");
  std::string text = ReadText(Path());
  std::string tail = kBlank20 + " : Generic Message :     after\r\n";
  EXPECT_EQ(text.size(), 5'000'000u + 12 + tail.size());
  EXPECT_TRUE(text.ends_with(tail));
}

TEST_F(LogTest, CopyGoesToTheDesktopAndReopens) {
  travo::test::ScopedEnv home("HOME", m_dir.File("home"));
  travo::test::ScopedEnv config("XDG_CONFIG_HOME", m_dir.File("config"));
  // A fresh account without a desktop folder gets one.
  std::filesystem::create_directories(m_dir.File("home"));
  m_log.Open();
  m_log.LogGeneric("copied");
  EXPECT_NE(m_log.CopyLogFile(""), 0);
  EXPECT_EQ(ReadText(m_dir.File("home") + "/Desktop/travo.log"), ReadText(Path()));
  EXPECT_TRUE(m_log.IsOpen());
  EXPECT_EQ(m_log.CopyLogFile(m_dir.File("missing/folder/x.log")), 0);
  EXPECT_TRUE(m_log.IsOpen());
}

TEST_F(LogTest, LinesStayWholeWhileThreadsWriteAndTrim) {
  m_log.Open();
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([this, t] {
      for (int i = 0; i < 500; ++i) m_log.LogApplication(("thread " + std::to_string(t)).c_str(), "w.cpp", i);
    });
  std::thread trimmer([this] {
    for (int i = 0; i < 50; ++i) m_log.TrimLogFile(true);
  });
  for (auto& w : writers) w.join();
  trimmer.join();
  std::regex line(
      R"(\d\d:\d\d:\d\d:\d{3} {20} : (APPLICATION     :     thread \d \(w\.cpp Line \d+\)|Generic Message :     .*)\r\n)");
  auto lines = Lines();
  EXPECT_EQ(lines.size(), 1u + 4 * 500);
  for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, line)) << l;
}

// A calibration loop says the same few things many times a second: each
// text reaches the log once and its repeats as one counted line.
TEST_F(LogTest, RepeatedLinesAreCountedNotRepeated) {
  const std::string progress = kBlank20 + " : Status Message  :     Measurement in Progress";
  const std::string acquired = kBlank20 + " : Status Message  :     Measurement Acquired";
  struct Case {
    const char* name;
    int cycles;
    std::vector<const char*> texts;   // said in turn, `cycles` times
    std::vector<std::string> bodies;  // what the log holds after the banner, before the stop
  } cases[] = {
      {"one text", 2338, {"Measurement in Progress"}, {progress + "\r\n", progress + " (2337 times)\r\n"}},
      {"two in turn",
       300,
       {"Measurement in Progress", "Measurement Acquired"},
       {progress + "\r\n", acquired + "\r\n", progress + " (299 times)\r\n", acquired + " (299 times)\r\n"}},
      {"said once", 1, {"Measurement in Progress"}, {progress + "\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path());
    m_log.Open();
    for (int i = 0; i < c.cycles; ++i)
      for (const char* text : c.texts) m_log.LogStatusMessage(text);
    m_log.Close();
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), c.bodies.size() + 2);
    for (size_t i = 0; i < c.bodies.size(); ++i) EXPECT_EQ(WithoutLastAt(lines[i + 1].substr(12)), c.bodies[i]);
    EXPECT_EQ(lines.back().substr(12), kBlank20 + " : Generic Message :     **** Travo STOP  ****\r\n");
  }
}

TEST_F(LogTest, RepeatCountsAreWrittenWhenTheLineDropsOutAndEveryMinute) {
  m_log.Open();
  m_log.LogGeneric("busy");
  m_log.LogGeneric("busy");
  m_log.LogGeneric("busy");
  // Other lines push it out of the recent ones: its count follows at once.
  for (size_t i = 0; i < CGlobalProtocol::kRecentLines; ++i) m_log.LogGeneric(("step " + std::to_string(i)).c_str());
  EXPECT_EQ(WithoutLastAt(LastLineBody()), kBlank20 + " : Generic Message :     busy (2 times)\r\n");

  // Ten minutes of one line every 25 ms: about one counted line a minute,
  // and the counts add up to every repeat.
  const size_t before = ReadText(Path()).size();
  int said = 0;
  for (int ms = 0; ms < 10 * 60'000; ms += 25, ++said) {
    m_log.LogStatusMessage("Measurement in Progress");
    m_clock.Advance(25);
  }
  m_log.Close();
  int counted = 0, written = 0;
  for (const std::string& line : Lines()) {
    if (line.find("Measurement in Progress") == std::string::npos) continue;
    ++written;
    std::smatch match;
    if (std::regex_search(line, match, std::regex(R"( \((\d+) times, last at \d\d:\d\d:\d\d:\d\d\d\)\r\n$)")))
      counted += std::stoi(match[1]);
  }
  EXPECT_EQ(counted + 1, said);
  EXPECT_LE(written, 12);
  EXPECT_LT(ReadText(Path()).size() - before, 2'000u);
}

// A count written later (at the close, when other lines push its line out,
// at a trim) is stamped when it is written, so that the file stays in time
// order (a count of the morning's warning stood among the lines of the
// close), and says when the last repeat it counts came.
TEST_F(LogTest, ARepeatCountIsStampedWhenWrittenAndNamesItsLastRepeat) {
  const struct {
    const char* name;
    std::function<void(CGlobalProtocol&)> later;  // what writes the count, an hour on
  } cases[] = {
      {"at the close", [](CGlobalProtocol& log) { log.Close(); }},
      {"pushed out",
       [](CGlobalProtocol& log) {
         for (size_t i = 0; i < CGlobalProtocol::kRecentLines; ++i)
           log.LogGeneric(("step " + std::to_string(i)).c_str());
         log.Close();
       }},
      {"trimmed", [](CGlobalProtocol& log) { log.TrimLogFile(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path());
    g_wallStartMs = LocalMs(9, 0, 0, 0);
    g_wallReadings = 0;
    m_log.SetWallClock(SteppingWallClock);
    m_log.Open();                                                                           // 09:00:00:000
    for (int i = 0; i < 3; ++i) m_log.LogWarning("Please reduce TLS power", "tls.cpp", 7);  // :001 .. :003
    g_wallStartMs = LocalMs(10, 0, 0, 0);
    g_wallReadings = 0;
    c.later(m_log);
    m_log.SetWallClock(nullptr);
    int counts = 0;
    std::string previous;
    for (const std::string& line : Lines()) {
      const std::string stamp = line.substr(0, 12);
      EXPECT_LE(previous, stamp) << "out of time order: " << line;
      previous = stamp;
      if (line.find("(2 times") == std::string::npos) continue;
      ++counts;
      EXPECT_EQ(stamp.substr(0, 8), "10:00:00") << line;
      EXPECT_NE(line.find("Please reduce TLS power (tls.cpp Line 7) (2 times, last at 09:00:00:003)\r\n"),
                std::string::npos)
          << line;
    }
    EXPECT_EQ(counts, 1);
    if (m_log.IsOpen()) m_log.Close();
  }
}

TEST_F(LogTest, CopyAndTrimCarryTheCountsSoFar) {
  travo::test::ScopedEnv home("HOME", m_dir.File("home"));
  m_log.Open();
  for (int i = 0; i < 5; ++i) m_log.LogGeneric("again");
  ASSERT_NE(m_log.CopyLogFile(m_dir.File("copy.log")), 0);
  EXPECT_NE(ReadText(m_dir.File("copy.log")).find("again (4 times, last at "), std::string::npos);
  // Counting starts afresh after the copy: the next one is written again.
  m_log.LogGeneric("again");
  m_log.LogGeneric("again");
  m_log.TrimLogFile(true);
  EXPECT_EQ(WithoutLastAt(LastLineBody()), kBlank20 + " : Generic Message :     again (1 times)\r\n");
}

}  // namespace
