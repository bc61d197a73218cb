// Series exports: the SOP and PMD text layouts, their checks, the export
// dialog and the engine statements of "DataSeries".
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "MeasurementSeries.h"
#include "MeasurementTable.h"
#include "PromptHost.h"
#include "RecordExport.h"
#include "SeriesTestSupport.h"
#include "services/AppCounters.h"
#include "services/AppLocale.h"

using seriestest::FillPmd;
using seriestest::FillSop;
using seriestest::RecordingEngine;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SeriesExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMeasurementSeries::LastExportPath().clear();
    travo::RecordExportState() = travo::RecordExportMemory();
  }

  // Two SOP records of 3 rows on a wavelength axis from 1530.5 nm.
  void SopSeries(CMeasurementSeries& series) {
    for (int i = 0; i < 2; ++i) {
      CMeasurementSOP sop;
      FillSop(sop, 3, 1.0f + i);
      sop.SetWavelengthScale(1530.5, 0.5);
      sop.GetProperties().SetString("Date", "d" + std::to_string(i));
      sop.GetProperties().SetDouble("TimeCount", 1.0 / 3)->m_Format = "%.1f";
      sop.GetProperties().SetString("Comment", "first\nsecond");
      sop.GetProperties().SetDouble("Trigger Source", 2.0);
      ASSERT_EQ(series.Add(sop), 0);
    }
  }

  travo::test::TempDir dir;
  travo::RecordingAppLocale locale;
  travo::ScopedAppLocale localeScope{locale};
  travo::RecordingAppCounters counters;
  travo::ScopedAppCounters countersScope{counters};
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost promptScope{prompts};
};

TEST_F(SeriesExportTest, SopSeriesText) {
  CMeasurementSeries series;
  SopSeries(series);
  series.GetProperties().SetDouble("Trigger Source", 2.0);
  const std::string path = dir.File("sop.csv");
  ASSERT_EQ(series.ExportCsv(path), 0);
  const std::vector<std::string> lines = Lines(travo::test::ReadText(path));
  EXPECT_EQ(lines[2], "Comment:,firstsecond");
  EXPECT_EQ(lines[5], "Trigger Source:,2.000000");
  EXPECT_EQ(lines[10], "Time Count [s]:,0.333");
  EXPECT_EQ(lines[11], "");
  EXPECT_EQ(lines[12], "Date:,,d0,d1");
  EXPECT_EQ(lines[13], "TimeCount [s]:,,0.333,0.333");  // three decimals whatever the format
  EXPECT_EQ(lines[14], "Lambda [nm],Time [s],0:DOP,1:DOP");
  EXPECT_EQ(lines[15], "1530.5,0,0.57282,0.28641");
  EXPECT_EQ(lines[18], "");
  EXPECT_EQ(lines[21], "Lambda [nm],Time [s],0:S0 [mW],1:S0 [mW]");
  EXPECT_EQ(lines[24], "1531.5,0,3,4");
  EXPECT_EQ(lines.size(), 12u + 5 * 7);
  const auto progress = prompts.Requests();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_TRUE(progress[0].progress->closed);

  // A series that keeps the trigger source under its older name.
  series.GetProperties().Remove("Trigger Source");
  series.GetProperties().SetDouble("TriggerSource", 3.0);
  ASSERT_EQ(series.ExportCsv(path), 0);
  EXPECT_EQ(Lines(travo::test::ReadText(path))[5], "Trigger Source:,3.000000");
}

TEST_F(SeriesExportTest, GermanLocaleReadsBackWithPythonsCsv) {
  locale.SetDecimalSeparator(',');
  CMeasurementSeries series;
  SopSeries(series);
  const std::string path = dir.File("sop.csv");
  ASSERT_EQ(series.ExportCsv(path), 0);
  const std::string text = travo::test::ReadText(path);
  EXPECT_NE(text.find("\n1530,5;0;0,57282;0,28641\n"), std::string::npos);
  const std::string script = R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline=""), delimiter=";"))
header = rows.index(["Lambda [nm]", "Time [s]", "0:DOP", "1:DOP"])
data = [[float(v.replace(",", ".")) for v in r] for r in rows[header + 1:header + 4]]
assert [r[0] for r in data] == [1530.5, 1531.0, 1531.5], data
assert all(len(r) == 4 for r in data)
)";
  EXPECT_EQ(exporttest::RunPython(script, {path}), 0);
}

TEST_F(SeriesExportTest, PmdSeriesText) {
  CMeasurementSeries series;
  for (int i = 0; i < 2; ++i) {
    CMeasurementPMD pmd;
    FillPmd(pmd, 3, 2);
    pmd.SetAbsolutePower(i);  // record 0 holds "Loss", record 1 "Power"
    pmd.GetProperties().SetDouble("Resolution", 0.05);
    pmd.EvaluateAllResults();
    series.Add(pmd);
  }
  ASSERT_EQ(series.ExportCsv(dir.File("pmd.csv")), 0);
  const std::vector<std::string> lines = Lines(travo::test::ReadText(dir.File("pmd.csv")));
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[6], "PMD [ps]:,131,131");
  EXPECT_EQ(lines[8], "Loss [mW/Rel]:,134,");  // the cell of a record without "Loss" stays empty
  EXPECT_EQ(lines[12], "Resolution [nm]:,0.05,0.05");
  EXPECT_EQ(lines[16], "Lambda [nm],0:DGD [ps],1:DGD [ps]");
  EXPECT_EQ(lines[17], "1550,31,31");
  EXPECT_EQ(lines[18], "1551,131,131");
  // Fourteen blocks of 2 + 1 + 2 + 1 lines.
  EXPECT_EQ(lines.size(), 14u + 14 * 6);
  EXPECT_EQ(lines[lines.size() - 4], "Lambda [nm],0:Depol [ps^2],1:Depol [ps^2]");
}

TEST_F(SeriesExportTest, SeriesWithoutALayoutWriteNothing) {
  CMeasurementSOP three, four;
  FillSop(three, 3, 1.0f);
  FillSop(four, 4, 1.0f);
  CMeasurementPMD pmd;
  FillPmd(pmd, 2, 3);
  CMeasurementTable table;
  struct Case {
    const char* what;
    std::vector<const CMeasurementGeneric*> records;
    int status;
  } cases[] = {
      {"empty", {}, 17},
      {"row counts differ", {&three, &four}, 64},
      {"SOP and PMD mixed", {&three, &pmd}, 64},
      {"tables", {&table, &table}, 64},
  };
  for (const Case& c : cases) {
    CMeasurementSeries series;
    for (const CMeasurementGeneric* record : c.records) series.Add(*record);
    const std::string path = dir.File("x.csv");
    EXPECT_EQ(series.ExportCsv(path), c.status) << c.what;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
  }
  CMeasurementSeries ok;
  ok.Add(three);
  EXPECT_EQ(ok.ExportCsv(dir.File("no/folder/x.csv")), 79);
  // Cancel in the progress window: the file is written all the same.
  prompts.PushProgressCancelAfter(0);
  EXPECT_EQ(ok.ExportCsv(dir.File("cancelled.csv")), 87);
  EXPECT_TRUE(std::filesystem::exists(dir.File("cancelled.csv")));
}

TEST_F(SeriesExportTest, DataSeriesInTheEngine) {
  RecordingEngine engine;
  travo::ScopedNumericEngine engineScope(engine);
  CMeasurementSeries series;
  CMeasurementPMD pmd;
  FillPmd(pmd, 2, 2);
  for (int i = 0; i < 3; ++i) series.Add(pmd);
  ASSERT_EQ(series.ExportMatlab(0, "/data/run.mat"), 0);
  std::vector<std::string> ours;
  for (const std::string& s : engine.statements)
    if (s.find("DataSeries") != std::string::npos || s.find("save") != std::string::npos) ours.push_back(s);
  EXPECT_EQ(ours, (std::vector<std::string>{"clear DataSeries;", "DataSeries(1).Data=Data;", "DataSeries(2).Data=Data;",
                                            "DataSeries(3).Data=Data;", "Data=DataSeries;clear DataSeries;",
                                            "save '/data/run.mat' Data;"}));
  EXPECT_EQ(engine.opened, engine.closed);

  // Cancelled after the first record: what was exported is kept.
  engine.statements.clear();
  prompts.PushProgressCancelAfter(0);
  ASSERT_EQ(series.ExportMatlab(0, ""), 0);
  EXPECT_EQ(std::count(engine.statements.begin(), engine.statements.end(), "DataSeries(2).Data=Data;"), 0);
  EXPECT_EQ(engine.statements[engine.statements.size() - 2], "Data=DataSeries;clear DataSeries;");
  EXPECT_EQ(engine.statements.back(), "OnExportPMD;");
  EXPECT_EQ(prompts.Requests().back().progress->percents, std::vector<int>{0});

  engine.available = false;
  EXPECT_EQ(series.ExportMatlab(0, ""), 17);
}

TEST_F(SeriesExportTest, TheDialogAsksWhatAndWhere) {
  RecordingEngine engine;
  travo::ScopedNumericEngine engineScope(engine);
  CMeasurementSeries series;
  CMeasurementSOP a, b;
  FillSop(a, 2, 1.0f);
  FillSop(b, 3, 1.0f);
  series.Add(a);

  // One record: its own export dialog.
  prompts.PushFilePaths({dir.File("one.csv")});
  EXPECT_EQ(series.ExportDialog(nullptr), 17);
  EXPECT_TRUE(std::filesystem::exists(dir.File("one.csv")));

  series.Add(b);
  prompts.PushMessageBoxResult(travo::IDYES);
  prompts.PushFilePaths({dir.File("all.MAT")});
  EXPECT_EQ(series.ExportDialog(nullptr), 17);
  EXPECT_EQ(engine.statements.back(), "save '" + dir.File("all.MAT") + "' Data;");
  EXPECT_EQ(CMeasurementSeries::LastExportPath(), dir.File("all.MAT"));

  prompts.PushMessageBoxResult(travo::IDYES);
  prompts.PushFilePaths({dir.File("all.txt")});
  EXPECT_EQ(series.ExportDialog(nullptr), 17);
  EXPECT_EQ(prompts.Requests().back().text, "Unknown File Extension");
  EXPECT_EQ(prompts.Requests()[prompts.Requests().size() - 2].file.defaultName, dir.File("all.MAT"));

  // Records of different row counts: the error box names the failure.
  prompts.PushMessageBoxResult(travo::IDYES);
  prompts.PushFilePaths({dir.File("all.csv")});
  EXPECT_EQ(series.ExportDialog(nullptr), 64);
  EXPECT_EQ(prompts.Requests().back().text.substr(0, 22), "Could not write file.\r");

  // No: the record on display; Cancel: nothing.
  series.SetCurrentIndex(1);
  prompts.PushMessageBoxResult(travo::IDNO);
  prompts.PushFilePaths({dir.File("current.csv")});
  EXPECT_EQ(series.ExportDialog(nullptr), 17);
  // The three rows of record 1, one more than record 0 gave.
  EXPECT_EQ(Lines(travo::test::ReadText(dir.File("current.csv"))).size(),
            Lines(travo::test::ReadText(dir.File("one.csv"))).size() + 1);
  const size_t asked = prompts.Requests().size();
  prompts.PushMessageBoxResult(travo::IDCANCEL);
  EXPECT_EQ(series.ExportDialog(nullptr), 17);
  EXPECT_EQ(prompts.Requests().size(), asked + 1);
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
  EXPECT_EQ(prompts.PendingAnswers(), 0u);
}

TEST_F(SeriesExportTest, ANameTypedWithoutExtensionIsExportedAsCsv) {
  CMeasurementSeries series;
  SopSeries(series);
  prompts.PushMessageBoxResult(travo::IDYES);
  prompts.PushFilePaths({dir.File("all")});
  EXPECT_EQ(series.ExportDialog(nullptr), 0);
  const auto requests = prompts.Requests();
  ASSERT_EQ(requests.size(), 3u);  // the question, the file dialog, the progress window
  EXPECT_EQ(requests[1].file.defaultExtension, "csv");
  EXPECT_EQ(CMeasurementSeries::LastExportPath(), dir.File("all.csv"));
  EXPECT_EQ(Lines(travo::test::ReadText(dir.File("all.csv")))[0], "Title:,");
}

TEST_F(SeriesExportTest, ExportSeriesAsksForSeveralRecords) {
  RecordingEngine engine;
  travo::ScopedNumericEngine engineScope(engine);
  CMeasurementSeries series;
  series.ExportSeries(0, "/x.mat");  // empty: nothing
  EXPECT_TRUE(engine.statements.empty());
  CMeasurementPMD pmd;
  FillPmd(pmd, 2, 2);
  series.Add(pmd);
  series.ExportSeries(0, "/one.mat");
  EXPECT_EQ(engine.statements.back(), "save '/one.mat' Data;");
  EXPECT_TRUE(prompts.Requests().empty());
  series.Add(pmd);
  prompts.PushMessageBoxResult(travo::IDNO);
  series.ExportSeries(1, "");
  EXPECT_EQ(prompts.Requests().back().text, "Export complete series ?");
  EXPECT_EQ(std::count(engine.statements.begin(), engine.statements.end(), "clear DataSeries;"), 0);
  prompts.PushMessageBoxResult(travo::IDYES);
  series.ExportSeries(1, "");
  EXPECT_EQ(engine.statements.back(), "Data=DataSeries;clear DataSeries;");
}

}  // namespace
