// The harness of the program tests: a program that does not end cleanly
// after the stop signal fails the test that ran it, with what it wrote.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "RunningProgram.h"

namespace {

namespace fs = std::filesystem;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;

fs::path Root(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp ? tmp : "/tmp") / name;
}

// Stands in for a program that crashes at its end: writes a line, fails.
void RunFailingProgram() {
  SettingsFile settings;
  RunningProgram program("/bin/sh", Root("failing"), settings, {"-c", "echo dying words >&2; exit 3"});
}

TEST(RunningProgram, AProgramThatEndsBadlyFailsTheTestWithItsOutput) {
  EXPECT_NONFATAL_FAILURE(RunFailingProgram(), "travo ended with status 3");
  EXPECT_NONFATAL_FAILURE(RunFailingProgram(), "dying words");
}

TEST(RunningProgram, TheShippedProgramEndsWithZeroOnTheStopSignal) {
  SettingsFile settings;
  RunningProgram program(TRAVO_PROGRAM, Root("program"), settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace
