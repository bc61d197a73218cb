// A second stop signal that follows the first as soon as the shipped program
// said "Settings saved": wherever it lands (the rest of the shutdown, the
// exit, the teardown after it), the program ends with its line on standard
// error and the log's stop line, or it had ended by itself already. Before,
// a signal landing in the teardown found the signal's default action: the
// program died without either.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;

TEST(ProgramSecondStopSignal, EndsWithItsLineAndTheLogsStopLine) {
  // A few rounds: the second signal lands at another point of the end each time.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SettingsFile settings;
    RunningProgram program(TRAVO_PROGRAM, travo::e2e::FreshFolder("program-second-stop-" + std::to_string(round)),
                           settings);
    ASSERT_TRUE(program.Started()) << program.Output();
    const auto output = [&] { return RunningProgram::ReadFile(program.Root() / "output.txt"); };
    ASSERT_EQ(::kill(program.Pid(), SIGTERM), 0);
    ASSERT_TRUE(travo::e2e::Eventually([&] { return output().find("Travo: Settings saved in ") != std::string::npos; },
                                       std::chrono::seconds(30)))
        << program.Output();
    ::kill(program.Pid(), SIGTERM);
    const int status = program.AwaitEnd(std::chrono::seconds(30));
    if (status != 0) {
      EXPECT_EQ(status, 128 + SIGTERM) << program.Output();
      EXPECT_NE(output().find("Travo: second stop signal; ending now\n"), std::string::npos)
          << "ended without its line (the signal's default action)\n"
          << program.Output();
    }
    const std::string log = RunningProgram::ReadFile(program.Root() / "state" / "travo" / "travo.log");
    const std::string stop = "**** Travo STOP  ****\r\n";
    ASSERT_GE(log.size(), stop.size()) << program.Output();
    EXPECT_EQ(log.substr(log.size() - stop.size()), stop) << program.Output();
  }
}

}  // namespace
