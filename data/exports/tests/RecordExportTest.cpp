// Record exports: the comma-separated and matrix files, and the export
// dialog's dispatch by extension.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "MeasurementPMD.h"
#include "MeasurementTable.h"
#include "PromptHost.h"
#include "RecordExport.h"
#include "SeriesTestSupport.h"
#include "services/AppCounters.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLocale.h"
#include "services/AppLog.h"

using seriestest::FillPmd;
using seriestest::RecordingEngine;

namespace {

class RecordExportTest : public ::testing::Test {
 protected:
  void SetUp() override { travo::RecordExportState() = travo::RecordExportMemory(); }

  // A full record of 3 rows with its results and header properties.
  void Prepare(CMeasurementPMD& record) {
    FillPmd(record, 3, 3);
    record.SetRowFloat(1, 0, 1530.5f);
    CPropertyList& p = record.GetProperties();
    p.SetString("Title", "Spool 4");
    p.SetString("Comment", "two\r\nlines");
    p.SetDouble("TimeCount", 12.3456);
    p.SetDouble("Resolution", 0.1);
    record.EvaluateAllResults();
  }

  travo::test::TempDir dir;
  travo::RecordingAppLocale locale;
  travo::ScopedAppLocale localeScope{locale};
  travo::RecordingAppCounters counters;
  travo::ScopedAppCounters countersScope{counters};
  travo::RecordingAppDocuments documents;
  travo::ScopedAppDocuments documentsScope{documents};
  travo::RecordingAppEnvironment environment;
  travo::ScopedAppEnvironment environmentScope{environment};
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost promptScope{prompts};
};

TEST_F(RecordExportTest, CommaSeparatedFileInAGermanLocale) {
  locale.SetDecimalSeparator(',');
  CMeasurementPMD record;
  Prepare(record);
  const std::string path = dir.File("pmd.csv");
  ASSERT_EQ(record.SaveAsciiDataSet(path), 0);
  const std::string text = travo::test::ReadText(path);
  EXPECT_EQ(text.substr(0, text.find("PMD [ps]")),
            "Title:;Spool 4\nOperator:;\nComment:;twolines\nDate:;\nTimeCount [s]:;12,346\n");
  EXPECT_NE(text.find("\nResolution [nm]:;0,1\n\nLambda [nm];DGD [ps];"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Python's csv reads it back with ";" and the decimal comma.
  const std::string script = R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline=""), delimiter=";"))
table = rows[rows.index([]) + 1:]
assert table[0][:3] == ["Lambda [nm]", "DGD [ps]", "PDL [dB]"], table[0]
values = [[float(v.replace(",", ".")) for v in r] for r in table[1:]]
assert len(values) == 3 and all(len(r) == 16 for r in values), values
assert values[1][0] == 1530.5 and values[2][1] == 231.0 and values[0][13] == 32.0, values
pmd = [r for r in rows if r and r[0] == "PMD [ps]:"][0]
assert float(pmd[1].replace(",", ".")) == 231.0, pmd  # only the rising step counts
)";
  EXPECT_EQ(exporttest::RunPython(script, {path}), 0);
}

TEST_F(RecordExportTest, AnEmptyRecordWritesHeaderAndTitles) {
  CMeasurementPMD record;
  ASSERT_EQ(record.SaveAsciiDataSet(dir.File("empty.csv")), 0);
  const std::string text = travo::test::ReadText(dir.File("empty.csv"));
  EXPECT_EQ(text.substr(text.find("\n\n") + 2),
            "Lambda [nm],DGD [ps],PDL [dB],Loss/Power [dB/dBm],Loss/Power [Lin./mW]\n");
  EXPECT_EQ(record.SaveAsciiDataSet(dir.File("no/folder/x.csv")), 79);
}

TEST_F(RecordExportTest, MatrixFileReadsWithNumpy) {
  locale.SetDecimalSeparator(',');  // the matrix keeps the point
  CMeasurementPMD record;
  Prepare(record);
  const std::string path = dir.File("pmd.asc");
  ASSERT_EQ(record.ExportDataSetMatrix(path), 0);
  const std::string script = R"(
import sys, numpy
m = numpy.loadtxt(sys.argv[1])
assert m.shape == (3, 16), m.shape
assert m[1, 0] == 1530.5 and m[2, 1] == 231.0, m
)";
  EXPECT_EQ(exporttest::RunPython(script, {path}), 0);
}

TEST(RecordExportName, TheDialogStartsWithAFileName) {
  struct Case {
    const char *lastPath, *title, *extension, *expected;
  };
  for (const Case& c : {
           Case{"", "Spool 4", "csv", "Spool 4.csv"}, Case{"", "a/b*c?", "rtf", "a_b_c_.rtf"},
           Case{"", "", "csv", "Export.csv"}, Case{"", " . ", "csv", "Export.csv"},
           Case{"/d/run1.htm", "Spool 4", "mat", "/d/run1.mat"},
           Case{"/d.old/run1", "", "csv", "/d.old/run1.csv"},  // a dot in a folder starts no extension
       })
    EXPECT_EQ(travo::ExportFileName(c.lastPath, c.title, c.extension), c.expected) << c.lastPath << c.title;
}

TEST_F(RecordExportTest, TheDialogDispatchesByExtension) {
  RecordingEngine engine;
  travo::ScopedNumericEngine engineScope(engine);
  CMeasurementPMD record;
  Prepare(record);

  prompts.PushFilePaths({dir.File("a.CSV")});
  EXPECT_EQ(record.ExportDialog(nullptr), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("a.CSV")));
  // The name field holds a name that can be written, never a pattern.
  EXPECT_EQ(prompts.Requests().back().file.defaultName, "Spool 4.csv");

  prompts.PushFilePaths({dir.File("b.asc")});
  EXPECT_EQ(record.ExportDialog(nullptr), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("b.asc")));

  // The MAT-file is saved to the chosen path ...
  prompts.PushFilePaths({dir.File("c.mat")});
  EXPECT_EQ(record.ExportDialog(nullptr), 0);
  EXPECT_EQ(prompts.Requests().back().file.defaultName, "Spool 4.asc");
  EXPECT_EQ(engine.statements.back(), "save '" + dir.File("c.mat") + "' Data;");
  // ... and a later export without a path never saves over it.
  record.ExportMatlab(0, "");
  EXPECT_EQ(engine.statements.back(), "OnExportPMD;");
  record.ExportMatlab(1, "");
  EXPECT_EQ(engine.statements.back().find("save"), std::string::npos);

  prompts.PushFilePaths({dir.File("d.htm")});
  EXPECT_EQ(record.ExportDialog(nullptr), 17);  // no report generator here
  EXPECT_EQ(documents.AppCalls().back(), "ExportRecordToFile " + dir.File("d.htm"));
  EXPECT_EQ(travo::RecordExportState().lastPath, dir.File("d.htm"));

  prompts.PushFilePaths({dir.File("e.xyz")});
  EXPECT_EQ(record.ExportDialog(nullptr), 17);
  EXPECT_EQ(prompts.Requests().back().file.defaultName, dir.File("d.htm"));
  prompts.PushFileCancel();
  EXPECT_EQ(record.ExportDialog(nullptr), 87);
  // The last used extension leads the filter.
  EXPECT_EQ(prompts.Requests().back().file.filter.substr(0, 30), "HTML-Files (*.htm)|*.htm|Comma");
  EXPECT_EQ(counters.GetBusyCount(), 0);
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
  EXPECT_EQ(engine.opened, engine.closed);
}

TEST_F(RecordExportTest, MatlabStatementsOfBothTypes) {
  RecordingEngine engine;
  travo::ScopedNumericEngine engineScope(engine);
  environment.SetMatlabFolder("/opt/it's");
  CMeasurementPMD basic;
  FillPmd(basic, 2, 2);
  ASSERT_EQ(basic.ExportMatlab(0, "/tmp/o'k.mat"), 0);
  // The properties first, as the structure "Info".
  ASSERT_FALSE(engine.statements.empty());
  EXPECT_EQ(engine.statements.front().substr(0, 8), "Info=[];");
  engine.statements.erase(engine.statements.begin());
  EXPECT_EQ(engine.statements, (std::vector<std::string>{
                                   "AddPath('/opt/it''s');", "clear Data;",
                                   "Data.Lambda=Temp(:,1);Data.DGD=Temp(:,2);Data.PDL=Temp(:,3);Data.Power=Temp(:,5);"
                                   "clear Temp;",
                                   "Data.Info=Info;clear Info;", "save '/tmp/o''k.mat' Data;"}));
  EXPECT_EQ(engine.sizes["Temp"], (std::pair<int, int>{2, 5}));

  engine.statements.clear();
  CMeasurementPMD full;
  FillPmd(full, 3, 2);
  auto mueller = std::make_unique<CMeasurementTable>();
  mueller->SetTitle("MuellerMatrix");
  mueller->SetCellTypeDouble();
  mueller->SetSize(2, 16);
  full.AddSubData(std::move(mueller));
  ASSERT_EQ(full.ExportMatlab(1, ""), 0);
  engine.statements.erase(engine.statements.begin());
  ASSERT_EQ(engine.statements.size(), 6u);
  EXPECT_EQ(engine.statements[2].substr(0, 60), "Data.Lambda=Temp(:,1);Data.DGD=Temp(:,2);Data.PDL=Temp(:,3);");
  EXPECT_EQ(engine.statements[4], "Data.Mueller=Temp;clear Temp;");
  EXPECT_EQ(engine.statements[5], "Data.Jones=Temp(:,1:4)+i.*Temp(:,5:8);clear Temp;");
  EXPECT_EQ(engine.sizes["Temp"], (std::pair<int, int>{2, 8}));

  engine.available = false;
  EXPECT_EQ(full.ExportMatlab(0, "/tmp/x.mat"), 17);
}

// A line break in a quoted text would end the statement and run the rest as
// engine commands.
TEST(EngineStatements, LineBreaksNeverReachThem) {
  const struct {
    const char* text;
    bool quotable;
    const char* quoted;
  } cases[] = {
      {"/tmp/o'k.mat", true, "/tmp/o''k.mat"},
      {"", true, ""},
      {"/tmp/a\n!rm -rf x;\n.mat", false, "/tmp/a!rm -rf x;.mat"},
      {"/tmp/a\r\nb'.mat", false, "/tmp/ab''.mat"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(travo::EngineQuotable(c.text), c.quotable) << c.text;
    EXPECT_EQ(travo::EngineQuoted(c.text), c.quoted) << c.text;
  }

  // A save to such a path is refused and logged, and nothing is sent.
  RecordingEngine engine;
  travo::RecordingAppLog log;
  travo::ScopedAppLog logScope{log};
  EXPECT_EQ(travo::EngineSave(engine, "/tmp/a\nquit.mat", "Data"), 79);
  EXPECT_TRUE(engine.statements.empty());
  ASSERT_EQ(log.LogLines().size(), 1u);
  EXPECT_EQ(log.LogLines()[0].text.rfind("Could not save /tmp/a\nquit.mat: ", 0), 0u);
  EXPECT_EQ(travo::EngineSave(engine, "/tmp/o'k.mat", "Data"), 0);
  EXPECT_EQ(engine.statements, std::vector<std::string>{"save '/tmp/o''k.mat' Data;"});
}

// How a failed statement shows in the output of either engine.
TEST(EngineOutput, ErrorsAreToldFromOtherOutput) {
  const struct {
    const char* output;
    bool error;
  } cases[] = {
      {"", false},
      {"ans = 1\r\n", false},
      {"warning: save: something odd\n", false},
      {"error: save: unable to open output file 'x.mat'\r\n", true},  // Octave
      {"Error using save\nUnable to write file x.mat: No such file or directory.\n", true},
      {"??? Error using ==> save\nUnable to write file x.mat\n", true},  // older MATLAB
      {"first line\r\n  error: indented on a later line", true},
      {"no error: mentioned inside a line", false},
  };
  for (const auto& c : cases) EXPECT_EQ(travo::EngineOutputReportsError(c.output), c.error) << c.output;
}

}  // namespace
