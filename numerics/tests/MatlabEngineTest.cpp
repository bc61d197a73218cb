// The engine bridge against GNU Octave run as the engine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "MatlabEngine.h"
#include "MatlabLibraryEngine.h"
#include "OctaveEngine.h"
#include "OctaveEngineTest.h"
#include "PromptHost.h"
#include "TestSupport.h"

using travo::OctaveEngine;

namespace {

class MatlabEngineTest : public travo::test::OctaveEngineTest {
 protected:
  uint64_t Bits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
  }
};

}  // namespace

TEST_F(MatlabEngineTest, MatricesCrossInRowMajorOrderBitForBit) {
  const double m[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(engine.PutMatrix("A", m, 2, 3), 1);
  EXPECT_EQ(Scalar("A(1,2)"), 2.0);
  EXPECT_EQ(Scalar("A(2,1)"), 4.0);
  double back[6] = {};
  ASSERT_EQ(engine.GetMatrix("A", back, 2, 3), 1);
  EXPECT_EQ(std::vector<double>(back, back + 6), std::vector<double>(m, m + 6));

  // Swapped sizes, a missing variable and other classes leave the caller's
  // data alone.
  double untouched[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(engine.GetMatrix("A", untouched, 3, 2), 0);
  EXPECT_EQ(engine.GetMatrix("Missing", untouched, 2, 3), 0);
  ASSERT_EQ(engine.EvalString("I = int32([1 2 3 4 5 6]); C = 'abcdef'; L = true(1, 6);"), 1);
  for (const char* name : {"I", "C", "L"}) EXPECT_EQ(engine.GetMatrix(name, untouched, 1, 6), 0) << name;
  EXPECT_EQ(untouched[0], 9.0);

  const double special[5] = {std::nan(""), -0.0, -std::numeric_limits<double>::infinity(), 0.1,
                             std::numeric_limits<double>::denorm_min()};
  ASSERT_EQ(engine.PutMatrix("S", special, 5, 1), 1);
  std::vector<double> values;
  int rows = 0, cols = 0;
  ASSERT_EQ(engine.GetMatrixAlloc("S", values, rows, cols), 1);
  ASSERT_EQ(rows, 5);
  ASSERT_EQ(cols, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Bits(values[i]), Bits(special[i])) << i;

  const float f[2] = {0.25f, -1.5f};
  ASSERT_EQ(engine.PutMatrixFloat("F", f, 1, 2), 1);
  EXPECT_EQ(Scalar("F(2)"), -1.5);

  ASSERT_EQ(engine.PutMatrix("E", nullptr, 0, 3), 1);
  EXPECT_EQ(Scalar("size(E, 2)"), 3.0);
  ASSERT_EQ(engine.GetMatrixAlloc("E", values, rows, cols), 1);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(cols, 3);

  // Complex: the real part; more than two dimensions: the rest folded into
  // the columns.
  ASSERT_EQ(engine.EvalString("Z = [1+2i, 3-4i]; T = reshape(1:24, 2, 3, 4);"), 1);
  double z[2];
  ASSERT_EQ(engine.GetMatrix("Z", z, 1, 2), 1);
  EXPECT_EQ(z[1], 3.0);
  ASSERT_EQ(engine.GetMatrixAlloc("T", values, rows, cols), 1);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 12);
  EXPECT_EQ(values[1], 3.0);  // T(1,2)

  // A name that is not an identifier is refused, not evaluated.
  EXPECT_EQ(engine.PutMatrix("x=1;y", m, 1, 1), 0);
  EXPECT_EQ(engine.PutMatrix("end", m, 1, 1), 0);
  EXPECT_EQ(engine.PutMatrix("A", m, -1, 2), 0);
  EXPECT_EQ(Scalar("exist('y', 'var')"), 0.0);
}

TEST_F(MatlabEngineTest, StringsAreOneRowOfCharacterCodes) {
  const std::string text = "it's 100%\n\xE9";
  ASSERT_EQ(engine.PutString("T", text), 1);
  EXPECT_EQ(Scalar("size(T, 1)"), 1.0);
  EXPECT_EQ(Scalar("T(end)"), 233.0);
  std::string back;
  ASSERT_EQ(engine.GetString("T", back), 1);
  EXPECT_EQ(back, text);

  ASSERT_EQ(engine.EvalString("D = double('abc'); Two = [65 66; 67 68]; C = 'abc'; N = [72.9 NaN 1e300];"), 1);
  ASSERT_EQ(engine.GetString("D", back), 1);
  EXPECT_EQ(back, "abc");
  ASSERT_EQ(engine.GetString("N", back), 1);
  EXPECT_EQ(back, std::string("H\0\0", 3));
  back = "kept";
  EXPECT_EQ(engine.GetString("Two", back), 0);
  EXPECT_EQ(engine.GetString("C", back), 0);
  EXPECT_EQ(back, "kept");
}

TEST_F(MatlabEngineTest, EvaluationOutputAndErrors) {
  ASSERT_EQ(engine.EvalString("x = 5"), 1);
  EXPECT_EQ(engine.GetLastOutput(), "x = 5\r\n");
  EXPECT_EQ(engine.GetOutputText(nullptr), "x = 5\n");
  EXPECT_EQ(engine.GetOutputText("<br>"), "x = 5<br>");

  // Quotes, percent signs and line breaks in the statements themselves.
  ASSERT_EQ(engine.EvalString("s = 'it''s 100%';\r\ndisp(s)\nprintf(\"%d\\n\", 7)"), 1);
  EXPECT_EQ(engine.GetLastOutput(), "it's 100%\r\n7\r\n");

  // A failing statement is the user's error, not the engine's: it shows in
  // the output and the engine goes on.
  ASSERT_EQ(engine.EvalString("undefined_function_xyz(1)"), 1);
  EXPECT_EQ(engine.GetLastOutput().rfind("error: ", 0), 0u) << engine.GetLastOutput();
  ASSERT_EQ(engine.EvalString("1 +"), 1);
  EXPECT_NE(engine.GetLastOutput().find("parse error"), std::string::npos);
  // Variables named like the functions the bridge relies on do not stop it.
  ASSERT_EQ(engine.EvalString("printf = 1; disp = 2; eval = 3; char = 4;"), 1);
  EXPECT_EQ(Scalar("x + 1"), 6.0);

  // Output beyond the buffer is cut.
  ASSERT_EQ(engine.EvalString("puts(repmat('a', 1, 70000))"), 1);
  EXPECT_EQ(engine.GetLastOutput(), std::string(CMatlabEngine::kOutputTextLimit, 'a'));
  EXPECT_EQ(engine.GetOutputText(nullptr).size(), CMatlabEngine::kOutputBufferSize - 1);
}

TEST_F(MatlabEngineTest, OneUserAtATime) {
  travo::IEngineBackend* backend = engine.GetBackend();
  EXPECT_EQ(engine.EnsureOpen(), 0);
  ASSERT_EQ(engine.EvalString("kept = 42;"), 1);
  engine.MarkClosed();
  {
    travo::NumericEngineSession session(engine);
    ASSERT_TRUE(session);
    travo::NumericEngineSession second(engine);
    EXPECT_FALSE(second);
  }
  // Given back by the session, and the same engine with its workspace.
  EXPECT_FALSE(engine.IsInUse());
  ASSERT_EQ(engine.EnsureOpen(), 1);
  EXPECT_EQ(engine.GetBackend(), backend);
  EXPECT_EQ(Scalar("kept"), 42.0);
}

TEST_F(MatlabEngineTest, LostEngineIsStartedAgain) {
  auto* octave = dynamic_cast<OctaveEngine*>(engine.GetBackend());
  ASSERT_NE(octave, nullptr);
  ASSERT_EQ(::kill(octave->ProcessId(), SIGKILL), 0);
  ASSERT_EQ(engine.EvalString("after = 7;"), 1);
  EXPECT_NE(engine.GetBackend(), nullptr);
  EXPECT_EQ(Scalar("after"), 7.0);

  // Statements that end the engine end the new one too: 0, and the next
  // evaluation starts afresh.
  EXPECT_EQ(engine.EvalString("exit"), 0);
  EXPECT_EQ(engine.EvalString("again = 8;"), 1);
  EXPECT_EQ(Scalar("again"), 8.0);
}

TEST_F(MatlabEngineTest, SavesMatFilesThatMatlabReads) {
  travo::test::TempDir dir;
  const std::string path = dir.File("result.mat");
  ASSERT_EQ(engine.EvalString("A = [1 2; 3 4]; name = 'PMD'; save('" + path + "', 'A', 'name');"), 1);
  std::string head = travo::test::ReadText(path).substr(0, 19);
  EXPECT_EQ(head, "MATLAB 5.0 MAT-file");
  EXPECT_EQ(std::system(("timeout 60 /usr/bin/python3 -c \"import sys, scipy.io as s; m = s.loadmat(sys.argv[1]); "
                         "assert m['A'].tolist() == [[1, 2], [3, 4]]; assert m['name'][0] == 'PMD'\" '" +
                         path + "'")
                            .c_str()),
            0);
}

TEST(MatlabEngineStart, NoEngineIsReportedOnce) {
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scope(prompts);
  CMatlabEngine engine([] { return std::unique_ptr<travo::IEngineBackend>(); });
  EXPECT_EQ(engine.EnsureOpen(), 0);
  EXPECT_FALSE(engine.IsInUse());
  std::vector<travo::PromptRecord> asked = prompts.Requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Can't start MATLAB engine");
  EXPECT_EQ(asked[0].flags & travo::MB_ICONMASK, travo::MB_ICONEXCLAMATION);
  double value = 0;
  EXPECT_EQ(engine.PutMatrix("A", &value, 1, 1), 0);
  EXPECT_EQ(engine.GetMatrix("A", &value, 1, 1), 0);

  EXPECT_EQ(OctaveEngine::Start("travo-no-such-octave"), nullptr);
  // A program that only echoes what it is sent is not taken for an engine.
  travo::test::TempDir dir;
  const std::string echo = dir.File("echo-engine");
  travo::test::WriteText(echo, "#!/bin/sh\nexec cat\n");
  ASSERT_EQ(::chmod(echo.c_str(), 0755), 0);
  EXPECT_EQ(OctaveEngine::Start(echo, 500), nullptr);
  EXPECT_FALSE(travo::MatlabLibraryEngine::IsInstalled("libtravo_no_such_engine.so"));
  EXPECT_EQ(travo::MatlabLibraryEngine::Start("libtravo_no_such_engine.so", "libtravo_no_such_mx.so"), nullptr);
}

TEST(OctaveEngineLayer, EvaluationTimeOutStopsTheEngine) {
  std::unique_ptr<OctaveEngine> octave = OctaveEngine::Start();
  ASSERT_NE(octave, nullptr);
  char output[64];
  octave->OutputBuffer(output, sizeof output);
  ASSERT_EQ(octave->EvalString("disp(1)"), 0);
  EXPECT_STREQ(output, "1\n");
  octave->SetEvalTimeout(300000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_NE(octave->EvalString("pause(30)"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(octave->IsRunning());
  EXPECT_NE(octave->EvalString("disp(1)"), 0);
  travo::EngineArray array;
  EXPECT_FALSE(octave->GetArray("x", array));
}

TEST(MatlabLibraryEngine, DrivesTheEngineLibrariesThroughTheirEntryPoints) {
  const std::string library = TRAVO_FAKE_MATLAB;
  ASSERT_TRUE(travo::MatlabLibraryEngine::IsInstalled(library));
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scope(prompts);
  {
    CMatlabEngine engine([library] {
      return std::unique_ptr<travo::IEngineBackend>(travo::MatlabLibraryEngine::Start(library, library));
    });
    ASSERT_EQ(engine.EnsureOpen(), 1);
    const double m[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(engine.PutMatrix("A", m, 2, 3), 1);
    double back[6] = {};
    ASSERT_EQ(engine.GetMatrix("A", back, 2, 3), 1);
    EXPECT_EQ(std::vector<double>(back, back + 6), std::vector<double>(m, m + 6));
    EXPECT_EQ(engine.GetMatrix("A", back, 3, 2), 0);
    EXPECT_EQ(engine.GetMatrix("Missing", back, 2, 3), 0);
    ASSERT_EQ(engine.PutString("S", "abc"), 1);
    std::string text;
    ASSERT_EQ(engine.GetString("S", text), 1);
    EXPECT_EQ(text, "abc");

    ASSERT_EQ(engine.EvalString("x = 1"), 1);
    EXPECT_EQ(engine.GetLastOutput(), ">> x = 1\r\n");
    // A failing evaluation starts a new session once, then gives up.
    EXPECT_EQ(engine.EvalString("die"), 0);
    EXPECT_EQ(engine.GetMatrix("A", back, 2, 3), 0);  // the new session's workspace is empty

    // Every array the bridge made or fetched was destroyed.
    travo::Library fake;
    ASSERT_TRUE(fake.Load(library));
    auto liveArrays = reinterpret_cast<int (*)()>(fake.GetProc("fake_live_arrays"));
    ASSERT_NE(liveArrays, nullptr);
    EXPECT_EQ(liveArrays(), 0);
  }
  EXPECT_TRUE(prompts.Requests().empty());
}
