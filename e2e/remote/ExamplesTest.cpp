// The scripts of examples/ run as a user runs them, against the shipped
// program in emulation: the PyTravo one and the one that speaks the TCP
// protocol itself. Each must end well, print a mean DGD and PDL that are
// numbers in their physical range and leave a .tvb file that reads back as
// the PMD result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

#include "EmulatedPmdProgram.h"
#include "StoredDoc.h"
#include "TravoClient.h"

namespace {

using travo::e2e::RunningProgram;
namespace fs = std::filesystem;

struct ScriptRun {
  int exitCode = -1;
  std::string output;
};

// Runs `script` with python3 (PyTravo importable from `pythonPath`), its
// standard output and error together; bounded by `timeout`, which ends it.
ScriptRun RunScript(const std::string& script, const std::string& target, const fs::path& file,
                    const std::string& pythonPath) {
  std::string command = "timeout 240 ";
  if (!pythonPath.empty()) command += "env PYTHONPATH='" + pythonPath + "' ";
  command += std::string("'") + TRAVO_PYTHON + "' '" + TRAVO_EXAMPLES + "/" + script + "' " + target + " '" +
             file.string() + "' 2>&1";
  ScriptRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The number a script printed after `label` ("mean DGD [ps]: 0.4321"); NaN
// when it printed none.
double PrintedNumber(const std::string& output, const std::string& label) {
  const std::regex pattern(std::regex_replace(label, std::regex(R"([\[\]])"), R"(\$&)") + R"(:\s*(\S+))");
  std::smatch match;
  if (!std::regex_search(output, match, pattern)) return std::nan("");
  // Kept in a variable: `end` points into it.
  const std::string text = match[1].str();
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' ? value : std::nan("");
}

// What every example must give: the two means in their range, rows, the file.
void ExpectAMeasurement(const ScriptRun& run, const fs::path& file) {
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const double dgd = PrintedNumber(run.output, "mean DGD [ps]");
  const double pdl = PrintedNumber(run.output, "mean PDL [dB]");
  const double rows = PrintedNumber(run.output, "rows");
  EXPECT_TRUE(std::isfinite(dgd) && dgd > 0.0 && dgd < 100.0) << run.output;
  EXPECT_TRUE(std::isfinite(pdl) && pdl >= 0.0 && pdl < 20.0) << run.output;
  EXPECT_GE(rows, 3.0) << run.output;
  EXPECT_NE(run.output.find("PDL curve [nm, dB]:\n  15"), std::string::npos) << run.output;

  CStoredDoc saved;
  ASSERT_TRUE(saved.OnOpenDocument(file.string())) << file;
  ASSERT_NE(saved.GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(saved.GetCurrentMeasurement()->GetRowCount(), static_cast<int>(rows));
}

TEST(Examples, BothScriptsMeasureAndSaveAgainstTheProgramInEmulation) {
  const std::unique_ptr<RunningProgram> program = travo::e2e::StartEmulatedPmdProgram("examples");
  ASSERT_TRUE(program->Started()) << program->Output();
  // The server serves one client at a time: the test's own connection is
  // given up so that the scripts are served.
  Travo_Disconnect();

  {
    SCOPED_TRACE("pmd_run_raw_tcp.py");
    const fs::path file = program->Root() / "raw.tvb";
    const ScriptRun run = RunScript("pmd_run_raw_tcp.py", travo::e2e::kPmdTarget, file, "");
    ExpectAMeasurement(run, file);
    std::printf("[ example  ] pmd_run_raw_tcp.py:\n%s", run.output.c_str());
  }
#ifdef TRAVO_PYTRAVO_DIR
#ifdef TRAVO_PYTRAVO_UNLOADABLE
  // Last: in a sanitizer build the rest of the test is left out.
  GTEST_SKIP() << "pmd_run_pytravo.py: " TRAVO_PYTRAVO_UNLOADABLE "; pmd_run_raw_tcp.py ran";
#endif
  {
    SCOPED_TRACE("pmd_run_pytravo.py");
    const fs::path file = program->Root() / "pytravo.tvb";
    const ScriptRun run = RunScript("pmd_run_pytravo.py", travo::e2e::kPmdTarget, file, TRAVO_PYTRAVO_DIR);
    ExpectAMeasurement(run, file);
    std::printf("[ example  ] pmd_run_pytravo.py:\n%s", run.output.c_str());
  }
#endif
}

}  // namespace
