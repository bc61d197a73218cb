// The table record: its .tvb record, text table, imports through Fiddock,
// list filling and sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "RecordsTestSupport.h"

using recordtest::Bytes;
using recordtest::Load;
using recordtest::Store;

namespace {

// A double table whose cell (r, c) holds 10 r + c + 0.5.
std::unique_ptr<CMeasurementTable> DoubleTable(int rows, int columns) {
  auto table = std::make_unique<CMeasurementTable>();
  table->SetCellTypeDouble();
  EXPECT_EQ(table->SetSize(rows, columns), 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) *table->GetDoubleCell(r, c) = 10.0 * r + c + 0.5;
  return table;
}

int LoadText(CMeasurementTable& table, const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  return table.ReadAscii(ar);
}

// The import of a file through an archive on it, as the series does.
template <typename Import>
int ImportFile(CMeasurementTable& table, const std::string& path, Import import) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return -100;
  CArchive ar(&file, CArchive::load);
  return (table.*import)(ar);
}

class ListRecorder : public IReportListControl {
 public:
  void DeleteAllItems() override { rows.clear(); }
  bool DeleteColumn(int column) override {
    if (column >= static_cast<int>(headers.size())) return false;
    headers.erase(headers.begin() + column);
    return true;
  }
  int GetColumnCount() const override { return static_cast<int>(headers.size()); }
  int InsertColumn(int column, const std::string& heading, int w) override {
    headers.insert(headers.begin() + column, heading);
    widths.push_back(w);
    return column;
  }
  int InsertItem(int row, const std::string& text) override {
    rows.insert(rows.begin() + row, std::vector<std::string>{text});
    return row;
  }
  void SetItemText(int row, int column, const std::string& text) override {
    rows[row].resize(std::max<size_t>(rows[row].size(), column + 1));
    rows[row][column] = text;
  }
  int GetClientWidth() const override { return 400; }

  std::vector<std::string> headers;
  std::vector<int> widths;
  std::vector<std::vector<std::string>> rows;
};

TEST(MeasurementTable, RecordBytesOfADoubleTable) {
  auto table = DoubleTable(2, 3);
  const std::vector<uint8_t> bytes = Store(*table);
  Bytes head;
  head.U32(0x19730025).U32(static_cast<uint32_t>(bytes.size() - 8)).U32(2);
  head.U32(0).U32(3).Text("%lg").U32(0).U32(3).U32(2);
  for (double v : {0.5, 1.5, 2.5, 10.5, 11.5, 12.5}) head.F64(v);
  head.U32(0x19730016).U32(16).F64(0).F64(0).U32(0x19730029).U32(16).F64(0).F64(0);
  ASSERT_GT(bytes.size(), head.Size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.Size()), head.Get());
  // Empty name, unit and format lists write no tags of their own.
  Bytes tail;
  tail.U32(0x1973002B).U32(4).U32(0xFFFFFFFF).U32(0x1973002F).U32(4).U32(0xFFFFFFFF);
  tail.U32(0x19730030).U32(4).U32(0).U32(0x19730019).U32(0);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - tail.Size(), bytes.end()), tail.Get());
}

TEST(MeasurementTable, RoundTripOfEveryCellType) {
  struct Case {
    int type;
    double value;
  } cases[] = {{CMeasurementTable::cellFloat, 1.25},
               {CMeasurementTable::cellDouble, 1550.123456789},
               {CMeasurementTable::cellShort, -1234}};
  for (const Case& c : cases) {
    CMeasurementTable table;
    if (c.type == CMeasurementTable::cellFloat) table.SetCellTypeFloat();
    if (c.type == CMeasurementTable::cellDouble) table.SetCellTypeDouble();
    if (c.type == CMeasurementTable::cellShort) table.SetCellTypeShort();
    ASSERT_EQ(table.SetSize(3, 2), 0);
    if (auto* f = table.GetFloatCell(2, 1)) *f = static_cast<float>(c.value);
    if (auto* d = table.GetDoubleCell(2, 1)) *d = c.value;
    if (auto* s = table.GetShortCell(2, 1)) *s = static_cast<int16_t>(c.value);
    table.SetTitle("T");
    table.SetMeasurementType(5);
    table.SetWavelengthColumn(1);
    table.GetColumnNames() = {"Lambda", "D"};
    table.GetColumnUnits() = {"nm", "ps/nm"};
    table.GetColumnFormats() = {"%.2f", "%.3f"};
    table.AddSubData(DoubleTable(1, 1));

    CMeasurementTable back;
    uint64_t position = 0;
    const std::vector<uint8_t> bytes = Store(table);
    ASSERT_EQ(Load(back, bytes, &position, 0), 0);
    EXPECT_EQ(position, bytes.size());
    EXPECT_EQ(back.GetCellType(), c.type);
    EXPECT_EQ(back.GetRowCount(), 3);
    EXPECT_EQ(back.GetColumnCount(), 2);
    EXPECT_EQ(back.GetCellValue(2, 1), table.GetCellValue(2, 1));
    EXPECT_EQ(back.GetCellValue(0, 0), 0.0);
    EXPECT_EQ(back.GetTitle(), "T");
    EXPECT_EQ(back.GetMeasurementType(), 5);
    EXPECT_EQ(back.GetWavelengthColumn(), 1);
    EXPECT_EQ(back.GetFrequencyColumn(), -1);
    EXPECT_EQ(back.GetColumnUnits(), table.GetColumnUnits());
    EXPECT_EQ(back.GetColumnFormats(), table.GetColumnFormats());
    EXPECT_EQ(back.GetSubDataCount(), 1);
  }
}

// The record's length frames it: a reader stops there even when unknown
// tags follow the end tag inside it, and a record cut short keeps its cells.
// A table of many columns and no rows reads back, though the file holds
// fewer bytes than one row would take.
TEST(MeasurementTable, WideTableWithoutRowsRoundTrips) {
  CMeasurementTable table;
  table.SetCellTypeShort();
  ASSERT_EQ(table.SetSize(0, 1000), 0);
  CMeasurementTable back;
  ASSERT_EQ(Load(back, Store(table), nullptr, 0), 0);
  EXPECT_EQ(back.GetColumnCount(), 1000);
  EXPECT_EQ(back.GetRowCount(), 0);
}

TEST(MeasurementTable, ReaderStaysAlignedByTheRecordLength) {
  Bytes inner;
  inner.U32(2).U32(0).U32(0).U32(0).U32(1).U32(1).F64(7.5);
  inner.U32(0x19730099).U32(4).U32(0);  // unknown
  inner.U32(0x19730019).U32(0);
  inner.U32(0xDEADBEEF).U32(0xDEADBEEF);  // inside the length, after the end tag
  Bytes stream;
  stream.U32(0x19730025).U32(static_cast<uint32_t>(inner.Size())).Raw(inner.Get()).U32(0x12345678);
  travo::RecordingAppLog app;
  travo::ScopedAppLog scope(app);
  CMeasurementTable table;
  uint64_t position = 0;
  ASSERT_EQ(Load(table, stream.Get(), &position, 0), 0);
  EXPECT_EQ(position, stream.Size() - 4);
  EXPECT_EQ(table.GetCellValue(0, 0), 7.5);

  // Cut inside its tags: what was read stays.
  std::vector<uint8_t> cut(stream.Get().begin(), stream.Get().begin() + 8 + 32 + 6);
  CMeasurementTable shorter;
  ASSERT_EQ(Load(shorter, cut, nullptr, 0), 0);
  EXPECT_EQ(shorter.GetCellValue(0, 0), 7.5);

  // Cells that are not all in the file, or of no known type, fail the record.
  for (const Bytes& bad : {Bytes().U32(0x19730025).U32(40).U32(2).U32(0).U32(0).U32(0).U32(100000).U32(100000),
                           Bytes().U32(0x19730025).U32(40).U32(9).U32(0).U32(0).U32(0).U32(1).U32(1).F64(1)}) {
    CMeasurementTable t;
    EXPECT_THROW(Load(t, bad.Get(), nullptr, 0), CArchiveException);
    EXPECT_EQ(t.GetRowCount(), 0);
  }
}

// The counts, the cells and the record's length agree, or the record is
// refused as damaged: a row count one off, or doubled, never shifts other
// bytes into cells.
TEST(MeasurementTable, ARowCountThatDoesNotFitTheLengthIsDamage) {
  // Five rows of one double: a count one off or doubled ends the cells
  // inside a block. (Cells that swallow whole optional blocks exactly
  // cannot be told from a table of that size.)
  const std::vector<uint8_t> whole = Store(*DoubleTable(5, 1));
  // The row count: behind the tag, length, cell type, empty title, "%lg",
  // the zero and the column count.
  constexpr size_t kRowsAt = 31;
  ASSERT_EQ(whole[kRowsAt + 3], 5);
  for (uint8_t rows : {4, 6, 10}) {
    SCOPED_TRACE(static_cast<int>(rows));
    std::vector<uint8_t> bytes = whole;
    bytes[kRowsAt + 3] = rows;
    CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
    CArchive ar(&file, CArchive::load, 4096);
    CMeasurementTable table;
    EXPECT_THROW(table.WriteBinary(ar, 0), CArchiveException);
    EXPECT_NE(ar.GetDamage().find("its table claims " + std::to_string(rows) + " rows of 1 columns"), std::string::npos)
        << ar.GetDamage();
  }
  CMeasurementTable table;
  ASSERT_EQ(Load(table, whole, nullptr, 0), 0);
  EXPECT_EQ(table.GetCellValue(4, 0), 40.5);
}

TEST(MeasurementTable, TextTable) {
  CMeasurementTable table;
  table.SetCellTypeDouble();
  ASSERT_EQ(LoadText(table, "1 2;3\n4,5\t5;6\n7\n"), 0);
  EXPECT_EQ(table.GetColumnCount(), 3);
  ASSERT_EQ(table.GetRowCount(), 3);
  EXPECT_EQ(table.GetCellValue(0, 2), 3.0);
  EXPECT_EQ(table.GetCellValue(1, 0), 4.5);  // decimal comma
  EXPECT_EQ(table.GetCellValue(2, 1), 0.0);  // a short line leaves zeros

  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ASSERT_EQ(table.ReadAscii(ar), 0);
  ar.Close();
  const std::vector<uint8_t> bytes = file.GetBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "1\t2\t3\n4.5\t5\t6\n7\t0\t0\n");

  CMeasurementTable shorts;
  shorts.SetCellTypeShort();
  ASSERT_EQ(LoadText(shorts, "70000 -5\n"), 0);
  EXPECT_EQ(shorts.GetCellValue(0, 0), static_cast<int16_t>(70000));
  EXPECT_EQ(shorts.GetCellValue(0, 1), -5.0);

  // Without a cell type no cell can take a value.
  CMeasurementTable untyped;
  EXPECT_EQ(LoadText(untyped, "1 2\n"), 17);
  EXPECT_EQ(untyped.GetRowCount(), 0);
}

TEST(MeasurementTable, SizesAndAxes) {
  CMeasurementTable table;
  table.SetCellTypeDouble();
  // rows x columns x cell size that cannot be had fails before allocating.
  EXPECT_EQ(table.SetSize(1000, 0x7FFFFFFF), 1);
  EXPECT_EQ(table.SetSize(1, CMeasurementTable::kMaxColumns + 1), 1);
  EXPECT_EQ(table.SetSize(0x7FFFFFFF, CMeasurementTable::kMaxColumns), 1);
  EXPECT_EQ(table.GetRowCount(), 0);
  EXPECT_EQ(table.SetSize(5, 0), 0);
  EXPECT_EQ(table.GetRowCount(), 0);
  ListRecorder list;
  EXPECT_EQ(table.FillListControl(list), 17);  // no columns, nothing divided by 0

  auto axes = DoubleTable(2, 4);
  axes->SetFrequencyColumn(2);
  EXPECT_TRUE(axes->HasXAxis(0));
  EXPECT_FALSE(axes->HasXAxis(1));
  EXPECT_TRUE(axes->HasXAxis(3));
  EXPECT_EQ(axes->GetXValue(1, 3), 12.5);
  EXPECT_EQ(axes->GetXValue(1, 0), 1.0);
  // A float table of another cell size keeps its shape with zeroed cells.
  axes->SetCellTypeFloat();
  EXPECT_EQ(axes->GetRowCount(), 2);
  EXPECT_EQ(axes->GetRowSize(), 16);
  EXPECT_EQ(axes->GetCellValue(1, 3), 0.0);
  EXPECT_EQ(axes->GetDoubleCell(0, 0), nullptr);
}

TEST(MeasurementTable, FillsAReportList) {
  auto table = DoubleTable(2, 4);
  table->SetCellFormat("%.1f");
  table->GetColumnNames() = {"A", "B"};
  ListRecorder list;
  list.headers = {"old"};
  ASSERT_EQ(table->FillListControl(list), 0);
  EXPECT_EQ(list.headers, (std::vector<std::string>{"A", "B", "Col 2", "Col 3"}));
  EXPECT_EQ(list.widths.back(), 100);
  ASSERT_EQ(list.rows.size(), 2u);
  EXPECT_EQ(list.rows[1], (std::vector<std::string>{"10.5", "11.5", "12.5", "13.5"}));
  // A format from a file never reads what is not there.
  table->SetCellFormat("%s%n");
  ASSERT_EQ(table->FillListControl(list), 0);
  EXPECT_EQ(list.rows[0][0], "0.5");
}

TEST(MeasurementTable, SummaryRowsOfImportedResults) {
  CMeasurementTable table;
  std::vector<std::string> labels, texts;
  table.SetMeasurementType(4);
  table.GetSummaryRows({}, labels, texts);
  ASSERT_EQ(labels.size(), 35u);
  EXPECT_EQ(labels.back(), "DOP (avg) [%]");
  table.SetMeasurementType(5);
  table.GetSummaryRows({}, labels, texts);
  ASSERT_EQ(labels.size(), 25u);
  EXPECT_EQ(labels.back(), "Comment Label4");
  EXPECT_EQ(texts.back(), "plain");
  EXPECT_EQ(texts.front(), "");
}

TEST(MeasurementTable, ImportsResultFiles) {
  CMeasurementTable pmd;
  ASSERT_EQ(ImportFile(pmd, std::string(FIDDOCK_FIXTURE_DIR) + "/complete.pmr", &CMeasurementTable::ImportPmdResult),
            0);
  EXPECT_EQ(pmd.GetMeasurementType(), 4);
  EXPECT_EQ(pmd.GetCellType(), CMeasurementTable::cellDouble);
  EXPECT_EQ(pmd.GetRowCount(), 5);
  EXPECT_GE(pmd.GetColumnCount(), 2);
  EXPECT_EQ(pmd.GetColumnNames().front(), "Wavelength");
  EXPECT_EQ(pmd.GetWavelengthColumn(), 0);
  EXPECT_TRUE(pmd.HasXAxis(1));
  EXPECT_GT(pmd.GetProperties().GetCount(), 5);
  EXPECT_EQ(pmd.GetXValue(0, 1), pmd.GetCellValue(0, 0));

  CMeasurementTable cd;
  ASSERT_EQ(
      ImportFile(cd, std::string(TRAVO_DATA_FIXTURE_DIR) + "/ssmf_spool.cd", &CMeasurementTable::ImportTextResult), 0);
  EXPECT_EQ(cd.GetMeasurementType(), 5);
  EXPECT_EQ(cd.GetColumnCount(), 8);
  EXPECT_GT(cd.GetRowCount(), 0);
  EXPECT_TRUE(cd.HasXAxis(1) || cd.HasXAxis(3));
  EXPECT_EQ(cd.GetProperties().GetStringEx("Instr. Type"), "CD-400");

  // A failed import is no empty success, and nothing of an object is read.
  travo::test::TempDir dir;
  travo::test::WriteText(dir.File("bad.pmr"), "not a result file");
  travo::test::WriteText(dir.File("bad.cd"), "\n");
  CMeasurementTable failed;
  failed.GetColumnNames() = {"stale"};
  EXPECT_NE(ImportFile(failed, dir.File("bad.pmr"), &CMeasurementTable::ImportPmdResult), 0);
  EXPECT_EQ(failed.GetMeasurementType(), 4);
  EXPECT_EQ(failed.GetRowCount(), 0);
  EXPECT_EQ(failed.GetCellType(), CMeasurementTable::cellDouble);
  EXPECT_TRUE(failed.GetColumnNames().empty());
  EXPECT_NE(ImportFile(failed, dir.File("bad.cd"), &CMeasurementTable::ImportTextResult), 0);
  EXPECT_EQ(failed.GetMeasurementType(), 5);

  // Storing archives import nothing.
  CMemFile memory;
  CArchive store(&memory, CArchive::store);
  EXPECT_EQ(failed.ImportPmdResult(store), 0);
}

TEST(MeasurementTable, CopyTakesTheTableFields) {
  auto table = DoubleTable(2, 2);
  table->GetColumnNames() = {"x", "y"};
  table->SetWavelengthColumn(0);
  CMeasurementTable copy;
  ASSERT_EQ(copy.CopyFrom(*table, CMeasurementGeneric::copyKeepProperties), 0);
  EXPECT_EQ(copy.GetCellValue(1, 1), 11.5);
  EXPECT_EQ(copy.GetColumnNames(), table->GetColumnNames());
  EXPECT_EQ(copy.GetWavelengthColumn(), 0);
  EXPECT_EQ(copy.GetCellFormat(), "%lg");
}

// Rows taken over from another kind are no cells: the table is written
// without them, and the writer says so instead of dropping them silently.
TEST(MeasurementTable, RowsThatAreNoCellsAreReportedWhenWritten) {
  travo::RecordingAppLog app;
  travo::ScopedAppLog scope(app);
  CMeasurementSOP source;
  ASSERT_EQ(source.SetRowCount(3), 0);  // 16-byte rows
  auto table = DoubleTable(2, 3);       // 24-byte rows
  ASSERT_EQ(table->CopyFrom(source, 0), 0);
  table->SetTitle("T");
  ASSERT_EQ(table->GetRowCount(), 3);

  CMemFile file;
  CArchive ar(&file, CArchive::store);
  EXPECT_EQ(table->WriteBinary(ar, 0), 17);
  ar.Close();
  ASSERT_EQ(recordtest::Warnings(app).size(), 1u);
  EXPECT_NE(recordtest::Warnings(app)[0].find("written without its rows"), std::string::npos);
  // The record is whole all the same: it reads back, without rows.
  CMeasurementTable back;
  uint64_t position = 0;
  const std::vector<uint8_t> bytes = file.GetBytes();
  ASSERT_EQ(Load(back, bytes, &position, 0), 0);
  EXPECT_EQ(position, bytes.size());
  EXPECT_EQ(back.GetTitle(), "T");
  EXPECT_EQ(back.GetRowCount(), 0);

  // A record that holds such a table still saves the rest of the
  // measurement, and the log names the sub-record that was not saved whole.
  CMeasurementSOP parent;
  ASSERT_EQ(parent.SetRowCount(2), 0);
  parent.AddSubData(std::move(table));
  travo::test::TempDir dir;
  EXPECT_EQ(parent.SaveBinaryFile(dir.File("parent.tvb")), 0);
  const std::vector<std::string> warnings = recordtest::Warnings(app);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NE(warnings[2].find("SubData \"T\" (CMeasurementTable) not saved: 17"), std::string::npos) << warnings[2];
  CMeasurementSOP reread;
  ASSERT_EQ(reread.LoadFile(dir.File("parent.tvb")), 0);
  EXPECT_EQ(reread.GetRowCount(), 2);
  ASSERT_EQ(reread.GetSubDataCount(), 1);
  EXPECT_EQ(reread.GetSubDataAt(0)->GetTitle(), "T");
  EXPECT_EQ(reread.GetSubDataAt(0)->GetRowCount(), 0);
}

}  // namespace
