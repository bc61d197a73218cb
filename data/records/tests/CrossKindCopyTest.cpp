// A copy between records of different classes takes the rows over as they
// are, with the other class's row size. Every accessor, reader and writer of
// the class that received them must hold to that row size: this test copies
// between every pair of record classes and then uses all of them (run it
// under the address and undefined-behaviour sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ExcelExport.h"
#include "FileUtils.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "MeasurementTable.h"
#include "PromptHost.h"
#include "RecordsTestSupport.h"
#include "SeriesTestSupport.h"

using recordtest::Warnings;

namespace {

const char* const kClasses[] = {"CMeasurementGeneric", "CMeasurementSOP", "CMeasurementPMD", "CMeasurementPMDMMME",
                                "CMeasurementTable"};

// Float k of row r of any record, or 0 where the row has no such float.
float RowFloat(const CMeasurementGeneric& record, int r, int k) {
  if ((k + 1) * 4 > record.GetRowSize() || r < 0 || r >= record.GetRowCount()) return 0.0f;
  float value;
  std::memcpy(&value, record.GetData() + static_cast<size_t>(r) * record.GetRowSize() + k * 4, 4);
  return value;
}

// A record of the class with `rows` rows whose floats are all different;
// the table is three float columns wide (rows shorter than a Stokes
// vector). The generic record holds no rows: it has no row size.
std::unique_ptr<CMeasurementGeneric> Filled(const std::string& name, int rows, float base) {
  auto record = CMeasurementGeneric::CreateByName(name.c_str());
  if (auto* table = DynamicDowncast<CMeasurementTable>(record.get())) {
    table->SetCellTypeFloat();
    EXPECT_EQ(table->SetSize(rows, 3), 0);
    table->GetColumnNames() = {"Lambda", "a", "b"};
    table->SetWavelengthColumn(0);
  } else if (name != "CMeasurementGeneric") {
    EXPECT_EQ(record->SetRowCount(rows), 0);
  }
  if (auto* pmd = DynamicDowncast<CMeasurementPMD>(record.get())) {
    pmd->SetMeasurementType(3);
    auto mueller = std::make_unique<CMeasurementTable>();
    mueller->SetTitle("MuellerMatrix");
    mueller->SetCellTypeDouble();
    EXPECT_EQ(mueller->SetSize(rows, 16), 0);
    for (int r = 0; r < rows; ++r)
      for (int i = 0; i < 4; ++i) *mueller->GetDoubleCell(r, i * 5) = 1.0;
    pmd->AddSubData(std::move(mueller));
  }
  for (int r = 0; r < record->GetRowCount(); ++r)
    for (int k = 0; (k + 1) * 4 <= record->GetRowSize(); ++k) {
      const float value = k == 0 ? 1550.0f + r : base + 100.0f * r + k;
      std::memcpy(record->GetData() + static_cast<size_t>(r) * record->GetRowSize() + k * 4, &value, 4);
    }
  record->SetTitle(name);
  record->GetProperties().SetString("Operator", "Ann");
  record->SetWavelengthScale(1550.0, 0.5);
  record->SetTimeScale(0.0, 0.25);
  return record;
}

class ListRecorder : public IReportListControl {
 public:
  void DeleteAllItems() override { cells = 0; }
  bool DeleteColumn(int) override { return columns-- > 0; }
  int GetColumnCount() const override { return columns; }
  int InsertColumn(int column, const std::string&, int) override { return ++columns, column; }
  int InsertItem(int row, const std::string&) override { return ++cells, row; }
  void SetItemText(int, int, const std::string&) override { ++cells; }
  int GetClientWidth() const override { return 400; }
  int columns = 0;
  int cells = 0;
};

class CrossKindCopyTest : public ::testing::Test {
 protected:
  // The record's text form, and the record read from one.
  std::vector<uint8_t> Text(CMeasurementGeneric& record) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    record.ReadAscii(ar);
    ar.Close();
    return file.GetBytes();
  }
  int LoadText(CMeasurementGeneric& record, std::vector<uint8_t> text) {
    CMemFile file(text.data(), static_cast<unsigned>(text.size()));
    CArchive ar(&file, CArchive::load);
    return record.ReadAscii(ar);
  }

  // Every accessor of the base.
  void UseTheBase(CMeasurementGeneric& record, const std::string& what) {
    const int rows = record.GetRowCount();
    for (int kind = -1; kind <= 4; ++kind) {
      record.HasXAxis(kind);
      for (int r = -1; r <= rows; ++r) record.GetXValue(r, kind);
    }
    for (int kind = 0; kind <= 3; ++kind) record.SetXAxisKind(kind);
    record.SelectValidXAxis();
    record.GetXAxisLabel();
    record.FindNearestIndex(1551.0);
    record.EvaluateAllResults();
    std::vector<std::string> keys, titles;
    record.GetResultNames(keys, titles);
    record.GetSummaryRows({0, 1, 2, 40}, keys, titles);

    std::vector<std::string> sets;
    record.GetAvailableDataSets(sets);
    sets.push_back("Default");
    for (const std::string& set : sets) {
      int setRows = 0, columns = 0;
      std::vector<double> values;
      if (record.GetDataSetNames(set, setRows, columns, values, titles) != 0) continue;
      ASSERT_GE(values.size(), static_cast<size_t>(setRows) * columns) << what << " " << set;
      EXPECT_EQ(record.SaveAscii(dir.File("set.csv"), setRows, columns, values.data(), titles), 0) << what;
      EXPECT_EQ(record.WriteDataSetMatrix(dir.File("set.asc"), setRows, columns, values.data(), titles), 0) << what;
    }
    Text(record);
    record.ExportMatlab(1, dir.File("x.mat"));
    if (DynamicDowncast<CMeasurementPMD>(&record)) prompts.PushListChoice({0});  // when asked: "Default"
    record.ExportExcel();

    // Rows added, cleared, moved and dropped through the row size.
    ASSERT_EQ(record.SetRowCount(rows + 2), record.GetRowSize() > 0 ? 0 : 1) << what;
    record.ClearBuffer(record.GetRowCount() - 1);
    record.InsertRowsAtFront(1);
    record.RemoveFirstRows(1);
    record.RemoveLastRows(2);
    EXPECT_EQ(record.GetRowCount(), rows) << what;
  }

  // Every accessor of the record's own class.
  void UseTheClass(CMeasurementGeneric& record, const CMeasurementGeneric& source, const std::string& what) {
    const int rows = record.GetRowCount();
    if (auto* sop = DynamicDowncast<CMeasurementSOP>(&record)) {
      for (int r = -1; r <= rows; ++r) {
        const CStokesVector v = sop->GetStokes(r);
        const float expected[4] = {RowFloat(source, r, 0), RowFloat(source, r, 1), RowFloat(source, r, 2),
                                   RowFloat(source, r, 3)};
        if (r < 0 || r >= rows) {
          EXPECT_EQ(v.S0, 0.0f) << what;
        } else {
          EXPECT_EQ((std::vector<float>{v.S0, v.S1, v.S2, v.S3}), std::vector<float>(expected, expected + 4)) << what;
        }
      }
      int columns = 0;
      std::vector<double> data;
      std::vector<std::string> titles;
      EXPECT_EQ(sop->GetDataSetMatrix(columns, data, titles), rows);
      double a, b, c, d;
      sop->ComputeStatistics(a, b, c, d);
      sop->GetMeanPower(a);
      const std::vector<uint8_t> before = recordtest::Store(record);
      // The rows as Stokes vectors: converted, each keeping its vector.
      const CStokesVector last = sop->GetStokes(rows - 1);
      CStokesVector* stokes = sop->GetStokesRows();
      EXPECT_EQ(sop->GetRowSize(), 16) << what;
      ASSERT_EQ(sop->GetRowCount(), rows) << what;
      if (rows > 0) {
        EXPECT_EQ(stokes[rows - 1].S3, last.S3) << what;
      }
      EXPECT_EQ(recordtest::Store(record), before) << what << ": stored alike before and after";
    }
    if (auto* pmd = DynamicDowncast<CMeasurementPMD>(&record)) {
      for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < 16; ++k) EXPECT_EQ(pmd->GetRowFloat(r, k), RowFloat(source, r, k)) << what;
        EXPECT_EQ(pmd->GetMatrixRow(r)[15], RowFloat(source, r, 15)) << what;
        pmd->SetRowFloat(r, 15, 7.0f);
      }
      int columns = 0, jonesRows = 0;
      std::vector<double> values;
      std::vector<std::string> titles;
      EXPECT_EQ(pmd->GetColumnTitles(columns, values, titles), rows);
      pmd->GetJonesColumns(jonesRows, columns, values, titles, true);
      // Built from any record: rows of 16 floats again.
      ASSERT_EQ(pmd->BuildFrom(source), 0) << what;
      EXPECT_EQ(pmd->GetRowSize(), 64) << what;
      ASSERT_EQ(pmd->GetRowCount(), source.GetRowCount()) << what;
      for (int r = 0; r < source.GetRowCount(); ++r)
        EXPECT_EQ(pmd->GetRowFloat(r, 10), RowFloat(source, r, 10)) << what;
    }
    if (auto* raw = DynamicDowncast<CMeasurementPMDMMME>(&record)) {
      for (int r = -1; r <= rows; ++r)
        for (int k = 0; k < 16; ++k) EXPECT_EQ(raw->GetMatrixRow(r)[k], k < 14 ? RowFloat(source, r, k) : 0.0f) << what;
      ASSERT_EQ(raw->BuildFrom(source), 0) << what;
    }
    if (auto* table = DynamicDowncast<CMeasurementTable>(&record)) {
      for (int r = -1; r <= rows; ++r)
        for (int c = -1; c <= table->GetColumnCount(); ++c) {
          table->GetCellValue(r, c);
          table->GetFloatCell(r, c);
          table->GetDoubleCell(r, c);
          table->GetShortCell(r, c);
        }
      int columns = 0;
      std::vector<double> data;
      std::vector<std::string> titles;
      EXPECT_EQ(table->GetDataSetMatrix(columns, data, titles), rows);
      ListRecorder list;
      table->FillListControl(list);
      table->ClearCells();
    }
  }

  travo::test::TempDir dir;
  travo::RecordingAppLog app;
  travo::ScopedAppLog appScope{app};
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost promptScope{prompts};
  seriestest::RecordingEngine engine;
  travo::ScopedNumericEngine engineScope{engine};
  SpreadsheetRecord sheet;
  CExcelExport excel{[this]() -> std::unique_ptr<ISpreadsheetApplication> {
    return std::make_unique<RecordingSpreadsheet>("16.0", true, sheet);
  }};
};

TEST_F(CrossKindCopyTest, EveryClassHoldsToTheRowsItTookOver) {
  SetExcelExport(&excel);
  for (const std::string to : kClasses) {
    // What the class writes and reads of its own, for reading into a record
    // that holds the rows of another class.
    auto own = Filled(to, 4, 0.0f);
    const std::vector<uint8_t> ownText = Text(*own);
    const std::string ownFile = dir.File("own.tvb");
    const bool storable = own->SaveBinaryFile(ownFile) == 0;

    for (const std::string from : kClasses) {
      const std::string what = from + " into " + to;
      SCOPED_TRACE(what);
      auto source = Filled(from, 5, 10.0f);
      auto record = Filled(to, 3, 20.0f);
      ASSERT_EQ(record->CopyFrom(*source, 0), 0);
      EXPECT_EQ(record->GetRowCount(), source->GetRowCount());
      EXPECT_EQ(record->GetRowSize(), source->GetRowSize());
      const size_t warned = Warnings(app).size();

      // A save: kinds with a stored form write what they can of the rows; a
      // table whose rows are no cells says that it wrote none.
      const int saved = record->SaveBinaryFile(dir.File("copy.tvb"));
      const bool tableOfOtherRows = to == "CMeasurementTable" && from != to && source->GetRowCount() > 0;
      if (to == "CMeasurementGeneric" || to == "CMeasurementPMDMMME" || tableOfOtherRows) {
        EXPECT_EQ(saved, 17);
        EXPECT_EQ(Warnings(app).size(), warned + (tableOfOtherRows ? 1 : 0));
      } else {
        EXPECT_EQ(saved, 0);
        auto back = CMeasurementGeneric::CreateByName(to.c_str());
        if (DynamicDowncast<CMeasurementPMD>(back.get()))
          back->SetMeasurementType(record->GetMeasurementType() == 3 ? 3 : 2);
        ASSERT_EQ(back->LoadFile(dir.File("copy.tvb")), 0);
        EXPECT_EQ(back->GetRowCount(), record->GetRowCount());
      }
      CMeasurementSeries series;
      if (series.Add(*record) == 0) {
        series.SaveFile(dir.File("series.tvb"));
        series.ExportCsv(dir.File("series.csv"));
      }

      UseTheBase(*record, what);
      UseTheClass(*record, *source, what);

      // The readers start from rows of their own class again.
      auto reader = Filled(to, 3, 20.0f);
      ASSERT_EQ(reader->CopyFrom(*source, 0), 0);
      if (storable) {
        if (DynamicDowncast<CMeasurementPMD>(reader.get())) reader->SetMeasurementType(own->GetMeasurementType());
        ASSERT_EQ(reader->LoadFile(ownFile), 0);
        EXPECT_EQ(reader->GetRowSize(), own->GetRowSize());
        EXPECT_EQ(RowFloat(*reader, 3, 1), RowFloat(*own, 3, 1));
      }
      ASSERT_EQ(reader->CopyFrom(*source, 0), 0);
      if (LoadText(*reader, ownText) == 0) {
        EXPECT_EQ(reader->GetRowCount(), 4);
        EXPECT_EQ(reader->GetRowSize(), own->GetRowSize());
      }
    }
  }
  SetExcelExport(nullptr);
}

}  // namespace
