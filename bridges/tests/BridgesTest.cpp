// PyTravo under python3 and MEX_Travo_SendCommand under octave-cli, each in
// a child process that reaches the scripted server peer of this test
// through TravoClient (TRAVO_SERVER_PORT points it at the peer).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "SimRemotePeer.h"
#include "TestSupport.h"

namespace {

using travo::sim::SimRemotePeer;

struct Outcome {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

// Runs `argv` in `folder` with the environment of this process plus `extra`
// ("NAME=value") and collects what it writes.
Outcome RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                 const std::string& folder) {
  travo::test::ChildCommand command(argv, extra);

  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], 1);
    ::dup2(pipeEnds[1], 2);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execve(command.Program(), command.Argv(), command.Envp());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  Outcome outcome;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Echoes "target|command" with status 0, except for a few commands with
// replies of their own.
SimRemotePeer::Reply Answer(const std::string& command) {
  const std::string name = command.substr(command.find('|') + 1);
  if (name == "Status") return {-7, "minus seven"};
  if (name == "Latin") return {0, "caf\xe9 \x80"};
  if (name == "Utf8") return {0, "caf\xc3\xa9"};
  if (name == "Nul") return {0, std::string("ab\0cd", 5)};
  if (name == "Million") return {0, std::string(1000000, 'm')};
  if (name == "TenMillion") return {0, std::string(10000000, 't')};
  return {0, command};
}

class Bridges : public ::testing::Test {
 protected:
  std::vector<std::string> Environment() const {
    return {"TRAVO_SERVER_PORT=" + std::to_string(peer.Port()), std::string("PYTHONPATH=") + TRAVO_BIN_DIR};
  }
  SimRemotePeer peer{Answer};
  travo::test::TempDir folder;  // the children's working folder
};

#ifdef TRAVO_PYTHON
#define TRAVO_TEXT_OF(x) #x
#define TRAVO_TEXT(x) TRAVO_TEXT_OF(x)
// "major.minor (build)" of the project's version, which the module carries.
#define TRAVO_VERSION_TEXT \
  TRAVO_TEXT(TRAVO_VERSION_MAJOR) "." TRAVO_TEXT(TRAVO_VERSION_MINOR) " (" TRAVO_TEXT(TRAVO_VERSION_BUILD) ")"

struct PythonCase {
  const char* name;
  const char* code;
  const char* output;
};

class PyTravo : public Bridges, public ::testing::WithParamInterface<PythonCase> {};

TEST_P(PyTravo, AnswersInPython) {
  if (travo::test::kThreadSanitizer)
    GTEST_SKIP() << "python cannot load an extension built with the thread sanitizer (static TLS)";
  const PythonCase& c = GetParam();
  const Outcome outcome =
      RunChild({TRAVO_PYTHON, "-c", std::string("import PyTravo\n") + c.code}, Environment(), folder.Path().string());
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(outcome.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PyTravo,
    ::testing::Values(
        PythonCase{"Methods",
                   "print(PyTravo.LastError())\n"
                   "for f in (PyTravo.SendCommand, PyTravo.LastError, PyTravo.GetDLLVersion): print(f.__doc__)",
                   "0\nSends a command to the Trevanor\nGets the last error code\nGets the DLL version string\n"},
        PythonCase{"Send",
                   "print(PyTravo.SendCommand('Global', 'Get Version'), PyTravo.LastError())\n"
                   "print(repr(PyTravo.SendCommand('Global', '')))",
                   "Global|Get Version 0\n'Global|'\n"},
        PythonCase{"StatusKeptUntilNextSend",
                   "print(PyTravo.SendCommand(':2000:Global', 'Status'), PyTravo.LastError(), PyTravo.LastError())\n"
                   "try:\n  PyTravo.SendCommand(1, 'x')\nexcept TypeError:\n  print('TypeError', PyTravo.LastError())\n"
                   "print(repr(PyTravo.SendCommand('127.0.0.2:Global', 'x')), PyTravo.LastError())",
                   "minus seven -7 -7\nTypeError -7\n'' 109\n"},
        PythonCase{
            "Encodings",
            "print(ascii(PyTravo.SendCommand('Global', 'Latin')), ascii(PyTravo.SendCommand('Global', 'Utf8')))\n"
            "print(repr(PyTravo.SendCommand('Global', 'Nul')))",
            "'caf\\xe9 \\u20ac' 'caf\\xe9'\n'ab'\n"},
        PythonCase{"FullBufferIsCut",
                   "r = PyTravo.SendCommand('Global', 'Million')\nprint(len(r), set(r), PyTravo.LastError())",
                   "999999 {'m'} 0\n"},
        PythonCase{"VersionOfItsOwnFile", "print(PyTravo.GetDLLVersion())", TRAVO_VERSION_TEXT "\n"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

#ifdef TRAVO_OCTAVE
TEST_F(Bridges, MexUnderOctave) {
  if (travo::test::kThreadSanitizer)
    GTEST_SKIP() << "octave cannot load a module built with the thread sanitizer (static TLS)";
  const std::string script = std::string("addpath('") + TRAVO_BIN_DIR + "');\n" +
                             R"(calls = {
  @() MEX_Travo_SendCommand('Global'),
  @() MEX_Travo_SendCommand('Global', 'x', 'y'),
  @() MEX_Travo_SendCommand(1, 'x'),
  @() MEX_Travo_SendCommand('Global', 1),
  @() MEX_Travo_SendCommand(['ab'; 'cd'], 'x'),
  @() MEX_Travo_SendCommand('', 'x'),
  @() MEX_Travo_SendCommand('Global', '')};
for i = 1:numel(calls)
  try
    calls{i}();
    disp('no error');
  catch err
    disp(err.message);
  end
end
try
  [a, b, c] = MEX_Travo_SendCommand('x', 'y');
catch err
  disp(err.message);
end
reply = MEX_Travo_SendCommand('Global', 'Get Version');
printf('%s|%s\n', class(reply), reply);
[reply, status] = MEX_Travo_SendCommand(':2000:Global', 'Status');
printf('%s|%s|%g\n', class(status), reply, status);
[reply, status] = MEX_Travo_SendCommand('127.0.0.2:Global', 'x');
printf('[%s]|%g\n', reply, status);
MEX_Travo_SendCommand('Global', 'ans');
printf('%s\n', ans);
try
  [reply, status] = MEX_Travo_SendCommand('Global', 'TenMillion');
catch err
  disp(err.message);
end
)";
  const Outcome outcome = RunChild({TRAVO_OCTAVE, "--norc", "--no-history", "--quiet", "--eval", script}, Environment(),
                                   folder.Path().string());
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(outcome.output,
            "MEX_Travo_SendCommand: Wrong number of input arguments.\n"
            "MEX_Travo_SendCommand: Wrong number of input arguments.\n"
            "MEX_Travo_SendCommand: Input must be a string.\n"
            "MEX_Travo_SendCommand: Input must be a string.\n"
            "MEX_Travo_SendCommand: Input must be a row vector.\n"
            "MEX_Travo_SendCommand: Input must be a row vector.\n"
            "MEX_Travo_SendCommand: Input must be a row vector.\n"
            "MEX_Travo_SendCommand: Wrong number of output arguments.\n"
            "char|Global|Get Version\n"
            "double|minus seven|-7\n"
            "[]|109\n"
            "Global|ans\n"
            "MEX_Travo_SendCommand: Error: Response from Travo_SendCommand too large!\n");
  // Nothing reached the server before the argument checks passed.
  const std::vector<std::string> sent = peer.Commands();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent.front(), "Global|Get Version");
}
#endif

}  // namespace
