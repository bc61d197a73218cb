// The numeric engine's scripts shipped beside the program (shell/Matlab),
// run by octave-cli as the applications run them: the folder added with the
// applications' "AddPath(...)", then "TvbRead" on .tvb files this program
// wrote, and "OnLLogData" on a wavelength log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Format.h"
#include "LambdaLog.h"
#include "MatlabEngine.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "NumericEngine.h"
#include "OctaveEngine.h"
#include "RecordExport.h"
#include "TestSupport.h"

namespace {

bool OctaveInstalled() { return std::system("command -v octave-cli > /dev/null 2>&1") == 0; }

class EngineScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OctaveInstalled()) GTEST_SKIP() << "octave-cli is not installed";
    m_engine = std::make_unique<CMatlabEngine>(
        [] { return std::unique_ptr<travo::IEngineBackend>(travo::OctaveEngine::Start()); });
    ASSERT_EQ(m_engine->EnsureOpen(), 1);
    m_engine->SetOutputBuffer();
    // As the applications add the folder.
    Eval(travo::StrFormat("AddPath('%s');", travo::EngineQuoted(TRAVO_ENGINE_SCRIPTS).c_str()));
  }

  std::string Eval(const std::string& statement) {
    m_engine->EvalString(statement);
    return m_engine->GetLastOutput();
  }
  std::vector<double> Matrix(const std::string& name, int& rows, int& cols) {
    std::vector<double> values;
    rows = cols = 0;
    m_engine->GetMatrixAlloc(name, values, rows, cols);
    return values;
  }
  double Scalar(const std::string& name) {
    double value = -1.0;
    m_engine->GetMatrix(name, &value, 1, 1);
    return value;
  }
  std::string Read(const std::string& file) { return Eval("Data=TvbRead('" + travo::EngineQuoted(file) + "');"); }

  travo::test::TempDir m_folder;
  std::unique_ptr<CMatlabEngine> m_engine;
};

TEST_F(EngineScriptsTest, TheApplicationsPathStatementFindsTheShippedScripts) {
  Eval("w=exist('TvbRead');");
  EXPECT_EQ(Scalar("w"), 2.0) << "a script file on the path";
  Eval("w=exist('OnLLogData');");
  EXPECT_EQ(Scalar("w"), 2.0);
}

TEST_F(EngineScriptsTest, TvbReadGivesTheStokesRowsWavelengthsAndLogOfASopFile) {
  CMeasurementSOP record;
  ASSERT_EQ(record.SetRowCount(5), 0);
  CStokesVector* rows5 = record.GetStokesRows();
  for (int row = 0; row < 5; ++row) rows5[row] = CStokesVector(1.0f + row, 0.5f, -0.25f * row, 0.125f);
  record.SetWavelengthScale(1530.0, 0.5);
  CLambdaLog& log = record.GetLambdaLog();
  ASSERT_EQ(log.SetSize(3), 0);
  for (int i = 0; i < 3; ++i) log.GetWavelengths()[i] = (1530.0 + i) * 1e-9;
  record.SetTitle("run 'one'");
  const std::string file = m_folder.File("sweep.tvb");
  ASSERT_EQ(record.SaveBinaryFile(file), 0);

  const std::string output = Read(file);
  EXPECT_EQ(output.find("error"), std::string::npos) << output;
  Eval("t=Data.DocumentType;");
  EXPECT_EQ(Scalar("t"), 2.0);
  int rows = 0, cols = 0;
  Eval("s=Data.Stokes; l=Data.Lambda; g=Data.LLog;");
  const std::vector<double> s = Matrix("s", rows, cols);
  ASSERT_EQ(rows, 5);
  ASSERT_EQ(cols, 4);
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    // Column-major: S0 of every row first.
    EXPECT_DOUBLE_EQ(s[row], 1.0 + row);
    EXPECT_DOUBLE_EQ(s[5 + row], 0.5);
    EXPECT_DOUBLE_EQ(s[10 + row], -0.25 * row);
    EXPECT_DOUBLE_EQ(s[15 + row], 0.125);
  }
  const std::vector<double> lambda = Matrix("l", rows, cols);
  ASSERT_EQ(rows * cols, 5);
  EXPECT_NEAR(lambda.front(), 1530.0, 1e-3);
  EXPECT_NEAR(lambda.back(), 1532.0, 1e-3);
  const std::vector<double> logged = Matrix("g", rows, cols);
  ASSERT_EQ(rows * cols, 3);
  EXPECT_NEAR(logged[0], 1530.0, 1e-9);
  EXPECT_NEAR(logged[2], 1532.0, 1e-9);
}

TEST_F(EngineScriptsTest, TvbReadGivesThePmdTableOfBothResultKinds) {
  for (int type : {CMeasurementPMD::kTypeBasic, CMeasurementPMD::kTypeFull}) {
    SCOPED_TRACE(type);
    CMeasurementPMD record;
    record.SetMeasurementType(type);
    ASSERT_EQ(record.SetRowCount(4), 0);
    for (int row = 0; row < 4; ++row) {
      record.SetRowFloat(row, 0, 1550.0f + row);
      record.SetRowFloat(row, 1, 0.25f * (row + 1));
      record.SetRowFloat(row, 3, 0.5f);
      record.SetRowFloat(row, 4, 2.0f);
    }
    const std::string file = m_folder.File("pmd" + std::to_string(type) + ".tvb");
    ASSERT_EQ(record.SaveBinaryFile(file), 0);
    const std::string output = Read(file);
    EXPECT_EQ(output.find("error"), std::string::npos) << output;
    Eval("t=Data.DocumentType; l=Data.Lambda; d=Data.DGD; p=Data.PDL; w=Data.Power;");
    EXPECT_EQ(Scalar("t"), type == CMeasurementPMD::kTypeBasic ? 3.0 : 4.0);
    int rows = 0, cols = 0;
    const std::vector<double> lambda = Matrix("l", rows, cols);
    const std::vector<double> dgd = Matrix("d", rows, cols);
    const std::vector<double> pdl = Matrix("p", rows, cols);
    const std::vector<double> power = Matrix("w", rows, cols);
    ASSERT_EQ(rows, 4);
    for (int row = 0; row < 4; ++row) {
      SCOPED_TRACE(row);
      EXPECT_DOUBLE_EQ(lambda[row], 1550.0 + row);
      EXPECT_DOUBLE_EQ(dgd[row], 0.25 * (row + 1));
      EXPECT_DOUBLE_EQ(pdl[row], 0.5);
      EXPECT_DOUBLE_EQ(power[row], 2.0);
    }
  }
}

TEST_F(EngineScriptsTest, TvbReadRefusesWhatIsNoTravoDocument) {
  const std::string file = m_folder.File("other.tvb");
  travo::test::WriteText(file, "not a document at all");
  EXPECT_NE(Read(file).find("not a Travo binary document"), std::string::npos);
  EXPECT_NE(Read(m_folder.File("missing.tvb")).find("cannot open"), std::string::npos);
}

TEST_F(EngineScriptsTest, OnLLogDataShowsTheLogItIsGiven) {
  const double log[4] = {1530e-9, 1530.5e-9, 1531e-9, 1531.5e-9};
  m_engine->PutMatrix("LLog", log, 1, 4);
  const std::string output = Eval("OnLLogData;");
  EXPECT_EQ(output.find("error"), std::string::npos) << output;
  EXPECT_NE(output.find("4 logged wavelengths, 1530.000 to 1531.500 nm"), std::string::npos) << output;
  int rows = 0, cols = 0;
  const std::vector<double> nm = Matrix("LLogNm", rows, cols);
  ASSERT_EQ(rows * cols, 4);
  EXPECT_NEAR(nm[3], 1531.5, 1e-9);
}

}  // namespace
