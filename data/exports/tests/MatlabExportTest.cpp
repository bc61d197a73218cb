// MATLAB exports of records and series evaluated in GNU Octave, and the
// saved MAT-files read with scipy.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "ExportTestSupport.h"
#include "MatlabEngine.h"
#include "MeasurementSeries.h"
#include "MeasurementTable.h"
#include "OctaveEngine.h"
#include "PromptHost.h"
#include "SeriesTestSupport.h"
#include "services/AppLog.h"

using seriestest::FillPmd;
using seriestest::FillSop;

namespace {

class MatlabExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine.EnsureOpen(), 1) << "octave-cli does not start";
    engine.MarkClosed();
  }

  // A number computed in the engine.
  double Value(const std::string& expression) {
    travo::NumericEngineSession session(engine);
    EXPECT_TRUE(session);
    EXPECT_EQ(engine.EvalString("travo_check__ = double(" + expression + ");"), 1);
    double value = std::nan("");
    EXPECT_EQ(engine.GetMatrix("travo_check__", &value, 1, 1), 1) << expression << engine.GetLastOutput();
    return value;
  }

  travo::test::TempDir dir;
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost promptScope{prompts};
  CMatlabEngine engine{[] { return std::unique_ptr<travo::IEngineBackend>(travo::OctaveEngine::Start()); }};
  travo::ScopedNumericEngine engineScope{engine};
  travo::RecordingAppLog app;
  travo::ScopedAppLog appScope{app};
};

TEST_F(MatlabExportTest, PmdRecordBuildsItsStructureAndSavesIt) {
  CMeasurementPMD record;
  FillPmd(record, 3, 4);
  record.GetProperties().SetString("Operator", "it's me");
  auto mueller = std::make_unique<CMeasurementTable>();
  mueller->SetTitle("MuellerMatrix");
  mueller->SetCellTypeDouble();
  mueller->SetSize(4, 16);
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 4; ++i) *mueller->GetDoubleCell(r, i * 5) = 1.0;
  record.AddSubData(std::move(mueller));
  const std::string path = dir.File("pmd.mat");
  ASSERT_EQ(record.ExportMatlab(0, path), 0);
  EXPECT_FALSE(engine.IsInUse());

  EXPECT_EQ(Value("isequal(size(Data.Lambda), [4 1])"), 1.0);
  EXPECT_EQ(Value("Data.Lambda(4)"), 1553.0);
  EXPECT_EQ(Value("Data.DGD(2)"), 131.0);
  EXPECT_EQ(Value("isequal(size(Data.PSP), [4 3])"), 1.0);
  EXPECT_EQ(Value("isequal(Data.Info.Operator, 'it''s me')"), 1.0);
  EXPECT_EQ(Value("isequal(size(Data.Mueller), [4 16])"), 1.0);
  EXPECT_NEAR(Value("abs(Data.Jones(1, 1))"), 1.0, 1e-9);
  const std::string script = R"(
import sys, scipy.io
m = scipy.io.loadmat(sys.argv[1])
d = m["Data"][0, 0]
assert d["Lambda"].ravel().tolist() == [1550.0, 1551.0, 1552.0, 1553.0], d["Lambda"]
assert d["Depol"].shape == (4, 1)
assert d["Jones"].shape == (4, 4)
assert d["Info"][0, 0]["Operator"][0] == "it's me"
)";
  EXPECT_EQ(exporttest::RunPython(script, {path}), 0);
}

TEST_F(MatlabExportTest, SeriesBecomesAStructureArray) {
  CMeasurementSeries series;
  for (int i = 0; i < 3; ++i) {
    CMeasurementSOP sop;
    FillSop(sop, 2 + i, 1.0f + i);
    series.Add(sop);
  }
  const std::string path = dir.File("series.mat");
  ASSERT_EQ(series.ExportMatlab(0, path), 0);
  EXPECT_EQ(Value("numel(Data)"), 3.0);
  EXPECT_EQ(Value("size(Data(3).Data.SOP, 1)"), 4.0);
  EXPECT_EQ(Value("Data(2).Data.SOP(1, 1)"), 2.0);
  EXPECT_EQ(Value("exist('DataSeries')"), 0.0);
  const std::string script = R"(
import sys, scipy.io
m = scipy.io.loadmat(sys.argv[1])
d = m["Data"]
assert d.size == 3, d.shape
assert [d.flat[i]["Data"][0, 0]["SOP"].shape for i in range(3)] == [(2, 4), (3, 4), (4, 4)]
)";
  EXPECT_EQ(exporttest::RunPython(script, {path}), 0);
}

// A file the engine cannot write is a failed export, not a success: every
// MATLAB export reports it (79, and the engine's message in the log), and
// the export dialogs pass it on.
TEST_F(MatlabExportTest, ASaveTheEngineCannotDoIsReported) {
  travo::test::WriteText(dir.File("plain"), "a file, no folder");
  const std::string unwritable[] = {dir.File("plain/x.mat"), dir.File("missing/x.mat")};
  CMeasurementSOP sop;
  FillSop(sop, 2, 1.0f);
  CMeasurementPMD pmd;
  FillPmd(pmd, 2, 3);
  CMeasurementSeries series;
  series.Add(sop);
  series.Add(sop);
  struct Export {
    const char* what;
    std::function<int(const std::string&)> run;
  } exports[] = {
      {"SOP record", [&](const std::string& path) { return sop.ExportMatlab(0, path); }},
      {"PMD record", [&](const std::string& path) { return pmd.ExportMatlab(0, path); }},
      {"series", [&](const std::string& path) { return series.ExportMatlab(0, path); }},
  };
  for (const Export& e : exports) {
    for (const std::string& path : unwritable) {
      const size_t logged = app.LogLines().size();
      EXPECT_EQ(e.run(path), 79) << e.what << " " << path;
      EXPECT_FALSE(std::filesystem::exists(path));
      ASSERT_EQ(app.LogLines().size(), logged + 1) << e.what;
      EXPECT_EQ(app.LogLines().back().text.rfind("Could not save " + path + ": error: ", 0), 0u)
          << app.LogLines().back().text;
      EXPECT_FALSE(engine.IsInUse());
    }
    EXPECT_EQ(e.run(dir.File("fine.mat")), 0) << e.what;
    EXPECT_TRUE(std::filesystem::exists(dir.File("fine.mat")));
    std::filesystem::remove(dir.File("fine.mat"));
  }

  // The dialogs and the series' export of one record pass it on.
  prompts.PushFilePaths({unwritable[0]});
  EXPECT_EQ(pmd.ExportDialog(), 79);
  CMeasurementSeries one;
  one.Add(pmd);
  EXPECT_EQ(one.ExportSeries(0, unwritable[0]), 79);
  prompts.PushMessageBoxResult(travo::IDYES);
  prompts.PushFilePaths({unwritable[1]});
  EXPECT_EQ(series.ExportDialog(nullptr), 79);
  EXPECT_EQ(prompts.Requests().back().text.substr(0, 22), "Could not write file.\r");
}

}  // namespace
