// The scripts of examples/ run as a user runs them: the shipped program
// started by prepare_emulation_profile.py on the settings it writes, then
// the PyTravo script and the one that speaks the TCP protocol itself on it.
// Each must end well, list the targets, print the record's mean DGD and PDL
// ("PMD", "AvrgPDL") in their physical range and leave a .tvb file that
// reads back as that PMD result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
// An empty `file` is left out (the script's own choice); a non-empty
// `folder` is where it runs, with `environment` ("NAME='value' ...") added.
ScriptRun RunScript(const std::string& script, const std::string& target, const fs::path& file,
                    const std::string& pythonPath, const fs::path& folder = {}, const std::string& environment = "") {
  // No compiled copies of the examples' module beside them: the test
  // writes nowhere but its own folder.
  std::string command = folder.empty() ? std::string() : "cd '" + folder.string() + "' && ";
  command += "timeout 240 env PYTHONDONTWRITEBYTECODE=1 " + environment + " ";
  if (!pythonPath.empty()) command += "PYTHONPATH='" + pythonPath + "' ";
  command += std::string("'") + TRAVO_PYTHON + "' '" + TRAVO_EXAMPLES + "/" + script + "' " + target;
  if (!file.empty()) command += " '" + file.string() + "'";
  command += " 2>&1";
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

// The lines a script printed after `label` ("device: CompTest1|...").
std::vector<std::string> PrintedLines(const std::string& output, const std::string& label) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);)
    if (line.starts_with(label)) lines.push_back(line.substr(label.size()));
  return lines;
}

// What every example must give: the targets, the record's two means, rows,
// the file.
void ExpectAMeasurement(const ScriptRun& run, const fs::path& file) {
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Every target in the long form, the emulated instruments by their names.
  const std::vector<std::string> targets = PrintedLines(run.output, "device: ");
  const auto listed = [&](const std::string& start) {
    return std::any_of(targets.begin(), targets.end(), [&](const std::string& t) { return t.starts_with(start); });
  };
  EXPECT_TRUE(listed("Global|")) << run.output;
  EXPECT_TRUE(listed(std::string(travo::e2e::kPmdTarget) + "|")) << run.output;
  EXPECT_TRUE(listed("Polarimeter1|KX-3(Emulation)|")) << run.output;
  EXPECT_TRUE(listed("PolCon1|Emulation|")) << run.output;
  // One line per target, whatever line breaks a description holds:
  // "target|name|long name|"description"|icon".
  for (const std::string& target : targets)
    EXPECT_EQ(std::count(target.begin(), target.end(), '|'), 4) << "not one target: " << target << "\n" << run.output;
  const double dgd = PrintedNumber(run.output, "mean DGD [ps]");
  const double pdl = PrintedNumber(run.output, "mean PDL [dB]");
  const double rows = PrintedNumber(run.output, "rows");
  EXPECT_TRUE(std::isfinite(dgd) && dgd > 0.0 && dgd < 100.0) << run.output;
  EXPECT_TRUE(std::isfinite(pdl) && pdl >= 0.0 && pdl < 20.0) << run.output;
  EXPECT_GE(rows, 3.0) << run.output;
  EXPECT_NE(run.output.find("PDL curve [nm, dB]:\n  15"), std::string::npos) << run.output;

  // The means printed are the record's own.
  CStoredDoc saved;
  ASSERT_TRUE(saved.OnOpenDocument(file.string())) << file;
  CMeasurementGeneric* record = saved.GetCurrentMeasurement();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetRowCount(), static_cast<int>(rows));
  double recordDgd = std::nan(""), recordPdl = std::nan("");
  record->GetProperties().GetDoubleEx("PMD", recordDgd, std::nan(""));
  record->GetProperties().GetDoubleEx("AvrgPDL", recordPdl, std::nan(""));
  EXPECT_NEAR(dgd, recordDgd, 5e-5) << run.output;
  EXPECT_NEAR(pdl, recordPdl, 5e-5) << run.output;
}

TEST(Examples, BothScriptsMeasureAndSaveOnTheProfileTheExamplePrepares) {
  const std::unique_ptr<RunningProgram> program =
      travo::e2e::StartPreparedProfile("examples", travo::e2e::FreeLoopbackPort());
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
  {
    // Told no file, the script saves into the own-files folder of the
    // profile it shares with the program, not into the folder it is started
    // from (a user's source tree).
    SCOPED_TRACE("pmd_run_raw_tcp.py without a file");
    const fs::path tree = program->Root() / "tree";
    fs::create_directories(tree);
    // The folders the program runs with (RunningProgram gives it these).
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"TRAVO_COMMON_DATA", "common"}};
    std::string environment;
    for (const auto& [name, folder] : folders)
      environment += std::string(name) + "='" + (program->Root() / folder).string() + "' ";
    const ScriptRun run = RunScript("pmd_run_raw_tcp.py", travo::e2e::kPmdTarget, {}, "", tree, environment);
    const fs::path file = program->Root() / "home" / "Documents" / "My Trevanor Files" / "pmd_run_raw.tvb";
    ExpectAMeasurement(run, file);
    EXPECT_NE(run.output.find("saved: " + file.string()), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_empty(tree)) << "the script wrote into the folder it was started from";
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

// A script started before any Travo answers says what to start, and ends
// with an error, instead of a bare "Connection refused" or status 109.
TEST(Examples, AScriptThatFindsNoServerSaysWhatToStart) {
  const std::string port = "TRAVO_SERVER_PORT=" + std::to_string(travo::e2e::FreeLoopbackPort());
  struct Case {
    const char* script;
    const char* arguments;
    std::string pythonPath;
  };
  std::vector<Case> cases = {{"pmd_run_raw_tcp.py", "CompTest1", ""}, {"jarn_pmd_follow.py", "JarnPMD1 2", ""}};
#if defined(TRAVO_PYTRAVO_DIR) && !defined(TRAVO_PYTRAVO_UNLOADABLE)
  cases.push_back({"pmd_run_pytravo.py", "CompTest1", TRAVO_PYTRAVO_DIR});
#endif
  const fs::path folder = travo::e2e::FreshFolder("no-server");
  fs::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // The scripts that save are told a file in the test's folder.
    const fs::path file = std::string(c.script).starts_with("pmd_run") ? folder / "never.tvb" : fs::path();
    const ScriptRun run = RunScript(c.script, c.arguments, file, c.pythonPath, folder, port);
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("no Travo answers on"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("python3 examples/prepare_emulation_profile.py --all --force &"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Traceback"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(folder / "never.tvb"));
  }
}

}  // namespace
