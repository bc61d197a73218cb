// What docs/remote-reference.md tells a script author, against the program
// that examples/prepare_emulation_profile.py starts: the target list, the
// setters of an application that is not active, where the record's means
// are, the run counter, the exported text, the telnet console, and the log
// line for a settings file whose instrument sections the program cannot use.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatedPmdProgram.h"
#include "LoopbackConnection.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kApp = travo::e2e::kPmdTarget;

// A telnet user at the console: lines typed, what the console printed.
class TelnetUser : public travo::e2e::LoopbackConnection {
 public:
  using LoopbackConnection::LoopbackConnection;
  void Type(const std::string& line) { Send(line + "\r\n"); }
};

class HeadlessReference : public ::testing::Test {
 protected:
  void SetUp() override {
    m_TelnetPort = travo::e2e::FreeLoopbackPort();
    m_Program = travo::e2e::StartPreparedProfile("reference", m_TelnetPort);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }
  Answer Send(const std::string& target, const std::string& command) const { return m_Program->Send(target, command); }
  std::string Get(const std::string& name) const { return m_Program->Get(kApp, name); }

  // One run of the application, done once it is idle again.
  void Run() {
    ASSERT_EQ(Send(kApp, "SingleMeasurement").status, 0);
    ASSERT_TRUE(travo::e2e::Eventually([&] { return Get("Busy") == "0" && Get("LastEvalError") == "0"; }, 120s))
        << m_Program->Output();
  }

  int m_TelnetPort = -1;
  std::unique_ptr<RunningProgram> m_Program;
};

TEST_F(HeadlessReference, TargetsAndTheApplicationsAnswersAreAsTheReferenceSays) {
  // Arguments are separated by commas: "-a *" is one pattern, which no
  // target begins with.
  const Answer spaced = Send("Global", "Dir -a *");
  EXPECT_EQ(spaced.status, 0);
  EXPECT_EQ(spaced.reply, "");
  const Answer all = Send("Global", "Dir -a,*");
  ASSERT_EQ(all.status, 0);
  for (const char* line : {"Global|", "Polarimeter1|KX-3(Emulation)|", "CompTest1|"})
    EXPECT_NE(all.reply.find(line), std::string::npos) << line << "\n" << all.reply;
  EXPECT_NE(Send("Global", "Dir *").reply.find("CompTest1"), std::string::npos);

  // Not active: a property of the application's table is written and read
  // back; its own commands and computed properties answer 52.
  ASSERT_EQ(Get("Active"), "0");
  EXPECT_EQ(Send(kApp, "Set WavelengthStop,1545").status, 0);
  EXPECT_EQ(Get("WavelengthStop"), "1545");
  for (const char* command : {"SingleMeasurement", "Get SweepRate", "Set SweepRate,10"})
    EXPECT_EQ(Send(kApp, command).status, 52) << command;

  ASSERT_EQ(Send(kApp, "Activate").status, 0) << m_Program->Output();
  EXPECT_EQ(Get("WavelengthStop"), "1545");
  EXPECT_EQ(Get("Progress"), "0");
  ASSERT_NO_FATAL_FAILURE(Run());
  // The run's sweep rate is a setting a script can read; the power is not.
  const Answer rate = Send(kApp, "Get SweepRateMain");
  EXPECT_EQ(rate.status, 0);
  EXPECT_EQ(std::atof(rate.reply.c_str()), std::atof(Get("SweepRate").c_str())) << rate.reply;
  EXPECT_EQ(Send(kApp, "Get PowerMain").status, 17);

  // The means are the record's, not the application's.
  for (const char* mean : {"PMD", "AvrgPDL"}) EXPECT_EQ(Send(kApp, std::string("Get ") + mean).status, 17) << mean;
  // The run counter: even once the run is done, one more for each arming.
  const int runs = std::atoi(Get("Progress").c_str());
  EXPECT_GT(runs, 0);
  EXPECT_EQ(runs % 2, 0);

  // "Export": the table as text, one line per wavelength, no header.
  const fs::path exported = m_Program->Root() / "tmp" / "exported.txt";
  ASSERT_EQ(Send(kApp, "Export " + exported.string()).status, 0);
  std::ifstream in(exported);
  std::string first;
  ASSERT_TRUE(std::getline(in, first));
  std::istringstream values(first);
  std::vector<double> row;
  for (double value; values >> value;) row.push_back(value);
  EXPECT_TRUE(values.eof()) << "not a line of numbers: " << first;
  ASSERT_EQ(row.size(), 16u) << first;
  EXPECT_GE(row[0], 1500.0);
  EXPECT_LE(row[0], 1545.0 + 0.01);
}

TEST_F(HeadlessReference, TheTelnetConsoleAnswersAsTheReferenceShows) {
  TelnetUser user(m_TelnetPort);
  ASSERT_TRUE(user.Connected()) << m_Program->Output();
  EXPECT_NE(user.ReadUntil("Enter userid:").find("Welcome at Trevanor Telnet Server"), std::string::npos);
  user.Type("customer");
  user.ReadUntil("Enter password: ");
  user.Type("quartz271");
  // The prompt is the target and ">".
  EXPECT_NE(user.ReadUntil("CompTest*>"), "");

  const struct {
    const char* line;
    std::string printed;  // after the echoed line, up to the next prompt
  } cases[] = {
      {"target CompTest1", "OK.\r\nCompTest1>"},
      {"Echo hello", "hello\r\nOK.\r\nCompTest1>"},
      // A further argument is ignored, here as on the command server.
      {"Echo a,b", "a\r\nOK.\r\nCompTest1>"},
      // An error: the (empty) reply's line, then the status's text.
      {"Get Nope", "\r\nError code: 0x11 General Error (0x11)\r\nCompTest1>"},
      // A target is taken as typed; what it cannot reach says so at the
      // first command.
      {"target Nope1", "OK.\r\nNope1>"},
      {"Echo hello", "Type help for help\r\nNope1>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    user.Type(c.line);
    const std::string echoed = std::string(c.line) + "\r\n";
    const std::string printed = user.ReadUntil(c.printed.substr(c.printed.rfind('\n') + 1));
    EXPECT_EQ(printed, echoed + c.printed);
  }
  user.Type("quit");
  EXPECT_NE(user.ReadUntil("Bye Bye.").find("Bye Bye."), std::string::npos);
}

// The console's target is the program's, not the session's: the next log-in
// starts at the target the last session chose.
TEST_F(HeadlessReference, TheNextTelnetSessionStartsAtTheLastSessionsTarget) {
  const auto logIn = [this](TelnetUser& user) {
    EXPECT_TRUE(user.Connected()) << m_Program->Output();
    user.ReadUntil("Enter userid:");
    user.Type("customer");
    user.ReadUntil("Enter password: ");
    user.Type("quartz271");
  };
  {
    TelnetUser first(m_TelnetPort);
    logIn(first);
    EXPECT_NE(first.ReadUntil("CompTest*>").find("CompTest*>"), std::string::npos);
    first.Type("target Polarimeter1");
    EXPECT_NE(first.ReadUntil("Polarimeter1>").find("OK.\r\nPolarimeter1>"), std::string::npos);
    first.Type("quit");
    first.ReadUntil("Bye Bye.");
  }
  TelnetUser second(m_TelnetPort);
  logIn(second);
  const std::string prompt = second.ReadUntil(">");
  EXPECT_EQ(prompt.substr(prompt.rfind('\n') + 1), "Polarimeter1>") << prompt;
  second.Type("Get Name");
  EXPECT_NE(second.ReadUntil("Polarimeter1>").find("KX-3(Emulation)\r\nOK.\r\n"), std::string::npos);
  second.Type("quit");
  second.ReadUntil("Bye Bye.");
}

// A settings file written by hand with the instrument sections as a list
// inside "Instruments" creates nothing, and the log says which section was
// looked for; so does a class the program does not know.
TEST(HeadlessSettings, InstrumentSectionsTheProgramCannotUseAreLogged) {
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1).Int("Instruments", "nInstruments", 2);
  auto nested = std::make_unique<CPropertyList>();
  nested->SetString("ClassName", "CDevicePolarimeter");
  settings.Section("Instruments").SetChildList("Instruments0", std::move(nested));
  settings.Text("Instruments\\Instruments1", "ClassName", "CNoSuchDevice");
  const char* tmp = std::getenv("TMPDIR");
  RunningProgram program(TRAVO_PROGRAM, fs::path(tmp ? tmp : "/tmp") / "nested", settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  EXPECT_EQ(program.Send("Global", "Dir *").reply, "Global");
  for (const char* line : {"Instrument 0 of 2 not created: the settings have no section "
                           "\"Instruments\\Instruments0\" with a \"ClassName\"",
                           "Instrument class not available: CNoSuchDevice"})
    EXPECT_TRUE(travo::e2e::Eventually([&] { return program.Output().find(line) != std::string::npos; }, 20s))
        << line << "\n"
        << program.Output();
}

}  // namespace
