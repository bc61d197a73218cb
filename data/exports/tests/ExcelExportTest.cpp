// The spreadsheet link: the calls it makes and their cell addresses, and the
// .xlsx workbook of the desktop's spreadsheet program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ExcelExport.h"
#include "ExportTestSupport.h"
#include "FullDisk.h"
#include "MeasurementTable.h"
#include "PromptHost.h"
#include "services/AppCounters.h"
#include "services/AppDocuments.h"
#include "services/AppStatus.h"

namespace {

class ExcelExportTest : public ::testing::Test {
 protected:
  // A link whose program reports `version` and has an active sheet or not.
  CExcelExport Link(const std::string& version, bool activeSheet) {
    return CExcelExport([this, version, activeSheet]() -> std::unique_ptr<ISpreadsheetApplication> {
      ++started;
      return std::make_unique<RecordingSpreadsheet>(version, activeSheet, record);
    });
  }

  const double data[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
  SpreadsheetRecord record;
  int started = 0;
  travo::RecordingAppCounters app;
  travo::ScopedAppCounters appScope{app};
};

TEST_F(ExcelExportTest, CallsAndCellsOfAMatrixWithTitles) {
  CExcelExport link = Link("16.0", false);
  ASSERT_EQ(link.WriteMatrix(1, data, 3, 2, {"X", "Y"}, 0, 0), 0);
  EXPECT_EQ(record.calls,
            (std::vector<std::string>{"Visible=1", "Version", "ActiveSheet", "Workbooks.Add", "ActiveSheet",
                                      "Range(A1:A1).Value=X", "Range(A1:A1).Font.Bold=1", "Range(B1:B1).Value=Y",
                                      "Range(B1:B1).Font.Bold=1", "Range(A2:B4).Value=[3x2]", "Show"}));
  EXPECT_EQ(record.blocks.front(), std::vector<double>(data, data + 6));
  EXPECT_FALSE(link.IsOpened());
  EXPECT_TRUE(link.IsVersionAbove9());

  // The next export starts the program anew; flags 0 add a workbook, an
  // active sheet is used as it is, no titles put the data in row 1.
  record.calls.clear();
  ASSERT_EQ(link.WriteMatrix(0, data, 3, 2, {}, 0, 0), 0);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(record.calls, (std::vector<std::string>{"Visible=1", "Version", "Workbooks.Add", "ActiveSheet",
                                                    "Range(A1:B3).Value=[3x2]", "Show"}));
  CExcelExport open = Link("16.0", true);
  record.calls.clear();
  ASSERT_EQ(open.WriteMatrix(1, data, 3, 2, {}, 2, 0), 0);
  EXPECT_EQ(record.calls,
            (std::vector<std::string>{"Visible=1", "Version", "ActiveSheet", "Range(A3:B5).Value=[3x2]", "Show"}));
}

TEST_F(ExcelExportTest, OlderProgramsGetValue2AndSingleCells) {
  CExcelExport nine = Link("9.0", true);
  ASSERT_EQ(nine.WriteMatrix(1, data, 3, 2, {"X"}, 0, 0), 0);
  EXPECT_EQ(record.calls[3], "Range(A1:A1).Value2=X");
  EXPECT_EQ(record.calls[5], "Range(A2:B4).Value2=[3x2]");
  EXPECT_TRUE(nine.IsVersion9());

  record.calls.clear();
  CExcelExport eight = Link("8.0b", true);
  ASSERT_EQ(eight.WriteMatrix(1, data, 1, 2, {}, 0, 1), 0);
  EXPECT_EQ(record.calls, (std::vector<std::string>{"Visible=1", "Version", "ActiveSheet", "Range(B1:B1).Value2=1",
                                                    "Range(C1:C1).Value2=2", "Show"}));
}

TEST_F(ExcelExportTest, ColumnsGoOnPastZ) {
  struct Case {
    int column;
    const char* letters;
  } cases[] = {{0, "A"},   {25, "Z"},   {26, "AA"},   {27, "AB"},    {51, "AZ"},
               {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (const Case& c : cases) EXPECT_EQ(CExcelExport::ColumnLetters(c.column), c.letters);

  CExcelExport link = Link("16.0", true);
  std::vector<double> wide(28, 1.0);
  std::vector<std::string> titles(28, "t");
  ASSERT_EQ(link.WriteMatrix(1, wide.data(), 1, 28, titles, 0, 0), 0);
  EXPECT_EQ(record.calls[record.calls.size() - 3], "Range(AB1:AB1).Font.Bold=1");
  EXPECT_EQ(record.calls[record.calls.size() - 2], "Range(A2:AB2).Value=[1x28]");
}

TEST_F(ExcelExportTest, AProgramThatCannotStartOrShowIsReported) {
  CExcelExport none([] { return std::unique_ptr<ISpreadsheetApplication>(); });
  EXPECT_EQ(none.WriteMatrix(1, data, 3, 2, {"X"}, 0, 0), 79);
  record.showResult = false;
  CExcelExport blind = Link("16.0", true);
  EXPECT_EQ(blind.WriteMatrix(1, data, 3, 2, {"X"}, 0, 0), 79);
  EXPECT_FALSE(blind.IsOpened());
  const auto boxes = app.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, "Could not open Excel.");
    EXPECT_EQ(box.flags & travo::MB_ICONMASK, travo::MB_ICONEXCLAMATION);
  }
}

// The records hand their tables to the installed link.
TEST_F(ExcelExportTest, RecordsExportTheirTables) {
  CExcelExport link = Link("16.0", true);
  SetExcelExport(&link);
  CMeasurementTable table;
  table.SetCellTypeDouble();
  table.SetSize(2, 2);
  table.GetColumnNames() = {"Lambda"};
  table.GetColumnUnits() = {"nm", "dB"};
  table.ExportExcel();
  SetExcelExport(nullptr);
  EXPECT_EQ(record.calls[3], "Range(A1:A1).Value=Lambda [nm]");
  EXPECT_EQ(record.calls[5], "Range(B1:B1).Value= [dB]");
  EXPECT_EQ(record.calls[7], "Range(A2:B3).Value=[2x2]");
}

TEST_F(ExcelExportTest, TheWorkbookHasBoldTitlesAndTheDataBelow) {
  travo::test::TempDir dir;
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost promptScope{prompts};
  travo::RecordingAppStatus status;
  travo::ScopedAppStatus statusScope{status};
  std::string shown;
  CExcelExport link([&]() -> std::unique_ptr<ISpreadsheetApplication> {
    return std::make_unique<XlsxSpreadsheet>(dir.Path().string(), [&](const std::string& path) {
      shown = path;
      return true;
    });
  });
  const double values[6] = {1.5, -2, 1e300, std::nan(""), 0.25, 1550.125};
  // The workbook goes where the user chooses, and the choice starts in the
  // link's folder.
  prompts.PushFilePaths({dir.File("chosen.xlsx")});
  ASSERT_EQ(link.WriteMatrix(1, values, 3, 2, {"X [nm]", "Y"}, 0, 0), 0);
  EXPECT_EQ(prompts.Requests().back().file.folder, dir.Path().string());
  EXPECT_EQ(shown, dir.File("chosen.xlsx"));
  const std::string script = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
assert [c.value for c in ws[1]] == ["X [nm]", "Y"], [c.value for c in ws[1]]
assert ws["A1"].font.b and ws["B1"].font.b
assert not ws["A2"].font.b
rows = [[c.value for c in r] for r in ws.iter_rows(min_row=2)]
assert rows == [[1.5, -2], [1e300, None], [0.25, 1550.125]], rows
assert ws.max_row == 4 and ws.max_column == 2
)";
  EXPECT_EQ(exporttest::RunPython(script, {shown}), 0);
  EXPECT_EQ(status.StatusTexts().back().text, "Workbook written to " + dir.File("chosen.xlsx"));

  // Without a program for workbooks the file is still written where the
  // user asked (here a target set before, as File > Export sets it), and
  // the status bar says it was not opened.
  CExcelExport blind([&]() -> std::unique_ptr<ISpreadsheetApplication> {
    return std::make_unique<XlsxSpreadsheet>(dir.Path().string(), [](const std::string&) { return false; });
  });
  blind.SetNextTarget(dir.File("export.xlsx"));
  const size_t asked = prompts.Requests().size();
  EXPECT_EQ(blind.WriteMatrix(1, values, 3, 2, {"X"}, 0, 0), 0);
  EXPECT_EQ(prompts.Requests().size(), asked);
  EXPECT_TRUE(std::filesystem::exists(dir.File("export.xlsx")));
  EXPECT_EQ(status.StatusTexts().back().text,
            "Workbook written to " + dir.File("export.xlsx") + "; no program to open it is installed");
  EXPECT_TRUE(app.MessageBoxes().empty());

  // A cancelled choice writes nothing and is no failure.
  prompts.PushFileCancel();
  EXPECT_EQ(link.WriteMatrix(1, values, 3, 2, {"X"}, 0, 0), 0);
  EXPECT_TRUE(app.MessageBoxes().empty());
}

// An export over last week's workbook on a full disk: the write fails,
// the old workbook stays byte for byte, no work file is left beside it, and
// the export dialog's answer and the message tell the failure.
TEST_F(ExcelExportTest, AFailedWriteKeepsTheWorkbookThatWasThereAndSaysSo) {
  travo::test::TempDir dir;
  const std::string target = dir.File("last week.xlsx");
  const std::string old = "last week's workbook";
  const int result = travo::test::OnFullDisk(
      dir.Path().string(), 64 * 1024, [&] { std::ofstream(target, std::ios::binary) << old; },
      [&] {
        travo::ScriptedPromptHost prompts;
        travo::ScopedPromptHost promptScope{prompts};
        travo::RecordingAppStatus status;
        travo::ScopedAppStatus statusScope{status};
        CExcelExport link([&]() -> std::unique_ptr<ISpreadsheetApplication> {
          return std::make_unique<XlsxSpreadsheet>(dir.Path().string(), [](const std::string&) { return true; });
        });
        SetExcelExport(&link);
        CMeasurementTable table;
        table.SetCellTypeDouble();
        table.SetSize(200, 4);
        prompts.PushFilePaths({target});
        const int answer = table.ExportDialog(nullptr);
        SetExcelExport(nullptr);
        std::ifstream in(target, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++entries;
        const std::string told = app.MessageBoxes().empty() ? std::string() : app.MessageBoxes().back().text;
        if (answer != CExcelExport::kCannotOpen) return 1;
        if (now != old) return 2;
        if (entries != 2) return 3;  // the workbook and the filler
        if (told.find("The workbook " + target + " could not be written: ") != 0) return 4;
        if (told.find("No space left on device") == std::string::npos) return 5;
        if (status.StatusTexts().empty() || status.StatusTexts().back().text != told) return 6;
        return 0;
      });
  if (result == travo::test::kNoFullDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(result, 0) << "1: answered success, 2: the old workbook changed, 3: a work file left, 4-6: not told";
}

TEST_F(ExcelExportTest, TheWorkbookGoesIntoTheDocumentsFolder) {
  travo::QuietAppDocuments documents;
  travo::ScopedAppDocuments scope{documents};
  travo::test::TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  documents.SetDocumentFolder(folder);
  EXPECT_EQ(XlsxSpreadsheet::ExportFolder(), folder);
  // A folder that is gone (or none yet) leaves the temporary folder.
  documents.SetDocumentFolder(folder + "gone/");
  EXPECT_NE(XlsxSpreadsheet::ExportFolder(), folder + "gone/");
  documents.SetDocumentFolder("");
  EXPECT_FALSE(XlsxSpreadsheet::ExportFolder().empty());
}

}  // namespace
