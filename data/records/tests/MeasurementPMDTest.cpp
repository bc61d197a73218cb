// The PMD record: .tvb form, averaged results, Jones data sets, row text and
// the conversion of Mueller-matrix-method rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Format.h"
#include "MeasurementPMD.h"
#include "MeasurementTable.h"
#include "RecordsTestSupport.h"

using recordtest::Bytes;
using recordtest::Load;
using recordtest::Store;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Rows of 16 floats: f0 = lambda, and f_k = 100 * row + k for the others.
void Fill(CMeasurementPMD& record, int rows, double lambda0 = 1550.0, double step = 1.0) {
  ASSERT_EQ(record.SetRowCount(rows), 0);
  for (int r = 0; r < rows; ++r) {
    record.SetRowFloat(r, 0, static_cast<float>(lambda0 + r * step));
    for (int k = 1; k < 16; ++k) record.SetRowFloat(r, k, static_cast<float>(100 * r + k));
  }
}

std::string StoreText(CMeasurementPMD& record) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  EXPECT_EQ(record.ReadAscii(ar), 0);
  ar.Close();
  std::vector<uint8_t> bytes = file.GetBytes();
  return {bytes.begin(), bytes.end()};
}

int LoadText(CMeasurementPMD& record, const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  return record.ReadAscii(ar);
}

std::unique_ptr<CMeasurementTable> MuellerTable(int rows) {
  auto table = std::make_unique<CMeasurementTable>();
  table->SetTitle("MuellerMatrix");
  table->SetCellTypeDouble();
  EXPECT_EQ(table->SetSize(rows, 16), 0);
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < 4; ++i) *table->GetDoubleCell(r, i * 5) = 1.0;  // identity
  return table;
}

TEST(MeasurementPMD, ConstructionAndResultKeysFollowTheType) {
  CMeasurementPMD record;
  EXPECT_EQ(record.GetRowSize(), 64);
  EXPECT_EQ(record.GetMeasurementType(), 2);
  EXPECT_EQ(record.GetDataSetNameList(),
            (std::vector<std::string>{"Default", "MuellerMatrix", "JonesMatrix", "JonesMatrix+Lambda"}));
  std::vector<std::string> keys, titles;
  record.GetResultNames(keys, titles);
  EXPECT_EQ(keys, (std::vector<std::string>{"PMD", "AvrgPDL", "Power", "Loss"}));
  record.SetMeasurementType(3);
  record.GetResultNames(keys, titles);
  EXPECT_EQ(keys, (std::vector<std::string>{"AvrgPDL", "PMD", "SOPMD", "PCD", "Depol", "Power", "Loss"}));
  EXPECT_EQ(titles[4], "Average Depolarization");
}

// The raw record of the Mueller-matrix method is a record of its own: its
// construction sets the row size and nothing else of a PMD record.
TEST(MeasurementPMD, MuellerMatrixMethodRecordIsNoPmdRecord) {
  auto created = CMeasurementGeneric::CreateByName("CMeasurementPMDMMME");
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->IsKindOfName("CMeasurementPMD"));
  CMeasurementPMDMMME raw;
  EXPECT_EQ(raw.GetRowSize(), 56);
  EXPECT_EQ(raw.GetMeasurementType(), 0);
  EXPECT_EQ(raw.GetDataSetNameList(), std::vector<std::string>{"Default"});
  std::vector<std::string> keys, titles;
  raw.GetResultNames(keys, titles);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(raw.EvaluateAllResults(), 0);
  EXPECT_TRUE(raw.GetProperties().GetCount() == 0);

  // Its wavelength is m0 of the row; its rows read as 16 floats.
  ASSERT_EQ(raw.SetRowCount(2), 0);
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 14; ++k) {
      const float value = k == 0 ? 1550.0f + r : static_cast<float>(10 * r + k);
      std::memcpy(raw.GetData() + r * 56 + k * 4, &value, 4);
    }
  EXPECT_TRUE(raw.HasXAxis(1));
  EXPECT_FALSE(raw.HasXAxis(2));
  EXPECT_EQ(raw.GetXValue(1, 1), 1551.0);
  EXPECT_NEAR(raw.GetXValue(0, 3), 299792458.0 / 1550e-9, 1.0);
  const std::array<float, 16> row = raw.GetMatrixRow(1);
  EXPECT_EQ(row[13], 23.0f);
  EXPECT_EQ(row[14], 0.0f);
  EXPECT_EQ(row[15], 0.0f);

  // Stored forms are the PMD record's, not this one's.
  CMeasurementPMDMMME copy;
  ASSERT_EQ(copy.BuildFrom(raw), 0);
  EXPECT_EQ(copy.GetMatrixRow(0), raw.GetMatrixRow(0));
  EXPECT_EQ(recordtest::Store(copy), std::vector<uint8_t>());
}

// The stored bytes of a type-2 record, from its header to the start of the
// power flag: the five columns go column by column, the dB column computed.
TEST(MeasurementPMD, StoresTheBasicTableColumnByColumn) {
  CMeasurementPMD record;
  Fill(record, 2);
  record.SetRowFloat(0, 4, 10.0f);  // 10 dB
  record.SetRowFloat(1, 4, 0.1f);   // -10 dB
  const std::vector<uint8_t> bytes = Store(record);
  Bytes expected;
  expected.U32(0x19730806).U32(3).U32(0x19730021).U32(5).U32(2);
  expected.F32(1550.0f).F32(1551.0f).F32(1.0f).F32(101.0f).F32(3.0f).F32(103.0f);
  expected.F32(10.0f).F32(-10.0f).F32(10.0f).F32(0.1f);
  expected.U32(0x19730023).U32(4).U32(1);
  ASSERT_GE(bytes.size(), expected.Size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + expected.Size()), expected.Get());
  // No title record for an empty title; the record ends with the end tag.
  const std::vector<uint8_t> tail(bytes.end() - 8, bytes.end());
  EXPECT_EQ(tail, Bytes().U32(0x19730019).U32(0).Get());
}

TEST(MeasurementPMD, TvbRoundTripOfBothTypes) {
  for (int type : {2, 3}) {
    CMeasurementPMD record;
    record.SetMeasurementType(type);
    Fill(record, 3);
    record.SetTitle("sweep");
    record.SetAbsolutePower(0);
    record.GetProperties().SetString("Operator", "Ann");
    record.AddSubData(MuellerTable(3));

    CMeasurementPMD back;
    back.SetStateWord(7);
    uint64_t position = 0;
    const std::vector<uint8_t> bytes = Store(record);
    ASSERT_EQ(Load(back, bytes, &position, type), 0) << type;
    EXPECT_EQ(position, bytes.size());
    EXPECT_EQ(back.GetMeasurementType(), type);
    EXPECT_EQ(back.GetStateWord(), 0);
    EXPECT_EQ(back.GetTitle(), "sweep");
    EXPECT_EQ(back.GetAbsolutePower(), 0);
    EXPECT_EQ(back.GetProperties().GetStringEx("Operator"), "Ann");
    ASSERT_NE(back.FindSubTable("MuellerMatrix"), nullptr);
    ASSERT_EQ(back.GetRowCount(), 3);
    // Type 2 keeps f0, f1, f3, f4; type 3 every float.
    const std::vector<int> kept = type == 2 ? std::vector<int>{0, 1, 3, 4}
                                            : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 16; ++k) {
        const bool stored = std::find(kept.begin(), kept.end(), k) != kept.end();
        EXPECT_EQ(back.GetRowFloat(r, k), stored ? record.GetRowFloat(r, k) : 0.0f) << type << " " << r << " " << k;
      }
  }
}

// A file cut inside the table (stored column by column) keeps every row
// whose wavelength it holds, with its values as far as the file goes and
// unknown behind.
TEST(MeasurementPMD, FileCutInsideTheTableKeepsTheRowsReadSoFar) {
  constexpr int kRows = 5;
  CMeasurementPMD full;
  full.SetMeasurementType(3);
  Fill(full, kRows);
  const std::vector<uint8_t> bytes = Store(full);
  // The table's first cell: behind its tag, column and row counts.
  const uint8_t tag[4] = {0x19, 0x73, 0x00, 0x22};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(tag), std::end(tag));
  ASSERT_NE(at, bytes.end());
  const size_t cells = static_cast<size_t>(at - bytes.begin()) + 12;
  // The row value each column of the file holds, in file order.
  constexpr int kFileColumns[16] = {0, 1, 3, 4, 11, 12, 5, 6, 7, 8, 9, 10, 13, 2, 14, 15};
  const struct {
    size_t values;  // cells left in the file
    int rows;
  } cases[] = {
      {3, 3},                   // inside the wavelength column: the rows it reaches
      {kRows, kRows},           // the wavelengths whole, nothing else
      {kRows + 2, kRows},       // two DGD values as well
      {16, kRows},              // exactly one row's worth of cells
      {16 * kRows - 1, kRows},  // all but the last cell
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(cells + 4 * c.values));
    CMeasurementPMD record;
    ASSERT_EQ(Load(record, cut, nullptr, 3), 0);
    ASSERT_EQ(record.GetRowCount(), c.rows);
    for (int r = 0; r < c.rows; ++r)
      for (int column = 0; column < 16; ++column) {
        const size_t cell = static_cast<size_t>(column) * kRows + static_cast<size_t>(r);
        const int k = kFileColumns[column];
        const float value = record.GetRowFloat(r, k);
        if (cell < c.values) {
          EXPECT_EQ(value, full.GetRowFloat(r, k)) << r << " " << k;
        } else {
          EXPECT_TRUE(std::isnan(value)) << r << " " << k << " " << value;
        }
      }
  }
}

// A cut table that claims far more rows than the file holds gets one row
// per wavelength the file holds, never room for the rows it claims. Rows of
// which the file holds only the wavelength cost 16 times their cells: past
// 65,536 of them, no more are kept than four times the cells' bytes allow,
// and the damage says how many were read.
TEST(MeasurementPMD, ACutTableClaimingManyRowsTakesOnlyWhatTheFileCanFill) {
  const struct {
    uint32_t document, tag, columns;
    int type;
    uint32_t cells;  // left in the file, every one a wavelength
    int rows;        // kept
  } cases[] = {
      {4, 0x19730022, 16, 3, 4096, 4096},      // full table
      {3, 0x19730021, 5, 2, 4096, 4096},       // basic table
      {4, 0x19730022, 100000, 3, 4096, 4096},  // more columns than cells
      {3, 0x19730021, 5, 2, 65536, 65536},     // as many as the floor: every one
      {3, 0x19730021, 5, 2, 400000, 100000},   // beyond: four times the bytes
      {4, 0x19730022, 16, 3, 200000, 65536},   // beyond, under the floor's cost
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " columns, " << c.cells << " cells");
    Bytes stream;
    stream.U32(0x19730806).U32(c.document).U32(c.tag).U32(c.columns).U32(2000000000u);
    for (uint32_t i = 0; i < c.cells; ++i) stream.F32(1500.0f + static_cast<float>(i));
    CMeasurementPMD record;
    ASSERT_EQ(Load(record, stream.Get(), nullptr, c.type), 0);
    EXPECT_EQ(record.GetRowCount(), c.rows);
    EXPECT_LE(record.GetCapacity(), c.rows);
    // The rows' bytes against the table's bytes in the file.
    const double ratio = static_cast<double>(record.GetCapacity()) * record.GetRowSize() / (4.0 * c.cells);
    EXPECT_LE(ratio, c.rows <= 65536 ? 16.0 + 0.02 : 4.0);
    if (static_cast<uint32_t>(c.rows) < c.cells) {
      EXPECT_NE(record.GetDamage().find(travo::StrFormat("the first %d of the %u rows read", c.rows, c.cells)),
                std::string::npos)
          << record.GetDamage();
    }
    // The first column's cells are the kept rows' wavelengths.
    for (int r = 0; r < record.GetRowCount(); ++r) ASSERT_EQ(record.GetRowFloat(r, 0), 1500.0f + r) << r;
  }
}

TEST(MeasurementPMD, AnotherDocumentTypeIsHandedBackAtItsHeader) {
  CMeasurementPMD full;
  full.SetMeasurementType(3);
  Fill(full, 2);
  const std::vector<uint8_t> bytes = Store(full);

  CMeasurementPMD record;
  Fill(record, 1);
  record.SetTitle("kept");
  uint64_t position = 99;
  EXPECT_EQ(Load(record, bytes, &position, 2), -1);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(record.GetRowCount(), 1);
  EXPECT_EQ(record.GetTitle(), "kept");
  EXPECT_EQ(Load(record, bytes, &position, 3), 0);
  EXPECT_EQ(record.GetRowCount(), 2);
}

// Hand-made streams: the reader stays on the tags behind a table of more
// columns than it keeps and behind an unknown tag, and a file cut after its
// properties keeps what it holds.
TEST(MeasurementPMD, ReadsHandMadeStreams) {
  Bytes table;
  table.U32(0x19730806).U32(3).U32(0x19730021).U32(6).U32(1);
  table.F32(1550.0f).F32(2.0f).F32(0.5f).F32(-3.0f).F32(0.5f).F32(99.0f);  // one extra column
  table.U32(0x19730077).U32(12).U32(1).U32(2).U32(3);                      // unknown tag, 12 bytes
  table.U32(0x19730023).U32(4).U32(0);
  table.U32(0x19730028).U32(3).Text("abc");
  table.U32(0x19730024).U32(4).U32(0);  // empty property list
  travo::RecordingAppLog app;
  travo::ScopedAppLog scope(app);
  CMeasurementPMD record;
  ASSERT_EQ(Load(record, table.Get(), nullptr, 2), 0);
  EXPECT_EQ(record.GetRowCount(), 1);
  EXPECT_EQ(record.GetRowFloat(0, 1), 2.0f);
  EXPECT_EQ(record.GetRowFloat(0, 3), 0.5f);
  EXPECT_EQ(record.GetRowFloat(0, 4), 0.5f);
  EXPECT_EQ(record.GetAbsolutePower(), 0);
  EXPECT_EQ(record.GetTitle(), "abc");
  const auto warnings = recordtest::Warnings(app);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Unkown Tag: 0x19730077, Skipping 12 Bytes"), warnings.end());

  // Millions of rows of no columns, or of any columns with no rows, are no
  // rows at all: nothing is allocated for them and the tags behind read on.
  for (uint32_t columns : {0u, 0x40000000u}) {
    Bytes empty;
    empty.U32(0x19730806).U32(4).U32(0x19730022).U32(columns).U32(columns ? 0 : 0x00440010);
    empty.U32(0x19730028).U32(1).Text("e").U32(0x19730019).U32(0);
    CMeasurementPMD none;
    ASSERT_EQ(Load(none, empty.Get(), nullptr, 3), 0);
    EXPECT_EQ(none.GetRowCount(), 0);
    EXPECT_LE(none.GetCapacity(), 1);
    EXPECT_EQ(none.GetTitle(), "e");
  }
}

TEST(MeasurementPMD, AveragesAreWavelengthWeighted) {
  CMeasurementPMD record;
  ASSERT_EQ(record.SetRowCount(5), 0);
  // lambda 1550, 1551, 1553, 1553 (no step), 1552 (falling): only rows 1 and 2 count.
  const float lambda[5] = {1550, 1551, 1553, 1553, 1552};
  const float dgd[5] = {100, 1, 4, 1000, 1000};
  for (int r = 0; r < 5; ++r) {
    record.SetRowFloat(r, 0, lambda[r]);
    record.SetRowFloat(r, 1, dgd[r]);
    record.SetRowFloat(r, 3, 3.0f);
    record.SetRowFloat(r, 4, 0.5f);
  }
  std::string name;
  ASSERT_EQ(record.EvaluateResult("PMD", name), 0);
  EXPECT_EQ(name, "PMD");
  EXPECT_DOUBLE_EQ(record.GetProperties().GetDouble("PMD"), (1 * 1 + 4 * 2) / 3.0);
  EXPECT_EQ(record.GetProperties().GetStringEx("PMD"), "3.000 ps");
  // A DGD that is not a number is skipped, the rest still counts.
  record.SetRowFloat(1, 1, kNaN);
  record.EvaluateResult("PMD", name);
  EXPECT_DOUBLE_EQ(record.GetProperties().GetDouble("PMD"), 4.0);
  record.EvaluateResult("AvrgPDL", name);
  EXPECT_NEAR(record.GetProperties().GetDouble("AvrgPDL"), 3.0, 1e-12);
  EXPECT_EQ(record.GetProperties().GetStringEx("AvrgPDL"), "3.00 dB");
  EXPECT_EQ(record.EvaluateResult("Other", name), 3);
}

TEST(MeasurementPMD, AveragesOfARecordWithoutRowsOrOfOneRowAreZero) {
  for (int rows : {0, 1}) {
    CMeasurementPMD record;
    Fill(record, rows, 1550.0, 0.0);
    record.SetMeasurementType(3);
    ASSERT_EQ(record.EvaluateAllResults(), 0);
    for (const char* key : {"PMD", "AvrgPDL", "SOPMD", "PCD", "Depol", "Power"})
      EXPECT_EQ(record.GetProperties().GetDouble(key, -1.0), 0.0) << rows << " " << key;
    EXPECT_EQ(record.GetProperties().GetStringEx("PMD"), "0.000 ps");
    EXPECT_EQ(record.GetProperties().GetStringEx("Power"), "0 W (-200.00 dBm)");
  }
}

// Rows whose wavelengths never rise hold values but nothing to weight them
// by: no average, never one of 0.
TEST(MeasurementPMD, AveragesOfRowsWithoutARisingStepAreNotAvailable) {
  for (const double step : {0.0, -1.0}) {
    CMeasurementPMD record;
    Fill(record, 3, 1550.0, step);
    record.SetMeasurementType(3);
    ASSERT_EQ(record.EvaluateAllResults(), 0);
    for (const char* key : {"PMD", "AvrgPDL", "SOPMD", "PCD", "Depol", "Power"}) {
      EXPECT_EQ(record.GetProperties().GetStringEx(key), "n/a") << step << " " << key;
      EXPECT_TRUE(std::isnan(record.GetProperties().GetDouble(key, 0.0))) << step << " " << key;
    }
    EXPECT_TRUE(record.GetDamage().empty());
  }
}

// The same averages of a record read from a damaged file cannot be had: a
// file cut after the first wavelengths, or one without its end tag, holds
// too few rows for a step; each average reads n/a, never 0, and only the
// result of its power flag is held.
TEST(MeasurementPMD, AveragesOfADamagedFileWithoutARisingStepAreNotAvailable) {
  CMeasurementPMD full;
  full.SetMeasurementType(3);
  Fill(full, 19);
  const std::vector<uint8_t> bytes = Store(full);
  const uint8_t tag[4] = {0x19, 0x73, 0x00, 0x22};
  const size_t cells =
      static_cast<size_t>(std::search(bytes.begin(), bytes.end(), std::begin(tag), std::end(tag)) - bytes.begin()) + 12;
  CMeasurementPMD single;
  single.SetMeasurementType(3);
  Fill(single, 1);
  const std::vector<uint8_t> singleBytes = Store(single);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int rows;
  } cases[] = {
      {"one wavelength read", {bytes.begin(), bytes.begin() + static_cast<long>(cells + 4)}, 1},
      {"one row without its end tag", {singleBytes.begin(), singleBytes.end() - 8}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMeasurementPMD record;
    ASSERT_EQ(Load(record, c.bytes, nullptr, 3), 0);
    ASSERT_EQ(record.GetRowCount(), c.rows);
    EXPECT_FALSE(record.GetDamage().empty());
    for (const char* key : {"PMD", "AvrgPDL", "SOPMD", "PCD", "Depol", "Power"}) {
      EXPECT_EQ(record.GetProperties().GetStringEx(key), "n/a") << key;
      EXPECT_TRUE(std::isnan(record.GetProperties().GetDouble(key, 0.0))) << key;
    }
    EXPECT_EQ(record.GetProperties().Find("Loss"), nullptr);
  }
  // Read whole, the one row gives the zeros of a record without a step.
  CMeasurementPMD whole;
  ASSERT_EQ(Load(whole, singleBytes, nullptr, 3), 0);
  EXPECT_TRUE(whole.GetDamage().empty());
  EXPECT_EQ(whole.GetProperties().GetStringEx("PMD"), "0.000 ps");
}

TEST(MeasurementPMD, PowerOrLossTextBySizeAndFlag) {
  struct Case {
    float power;
    int absolute;
    const char* key;
    const char* text;
  } cases[] = {
      {2.0f, 1, "Power", "2.000 mW (3.01 dBm)"},
      {0.5f, 1, "Power", "500.000 uW (-3.01 dBm)"},
      {0.0005f, 1, "Power", "500.000 nW (-33.01 dBm)"},
      {5e-7f, 1, "Power", "5e-10 W (-63.01 dBm)"},
      {2.0f, 0, "Loss", "2.000 (3.01 dB)"},
      {0.5f, 0, "Loss", "500.000e-3 (-3.01 dB)"},
      {0.0005f, 0, "Loss", "500.000e-6 (-33.01 dB)"},
      {5e-7f, 0, "Loss", "5e-07 (-63.01 dB)"},
  };
  for (const Case& c : cases) {
    CMeasurementPMD record;
    Fill(record, 2);
    record.SetRowFloat(1, 4, c.power);
    record.SetAbsolutePower(1 - c.absolute);
    record.EvaluateAllResults();  // the other name first
    record.SetAbsolutePower(c.absolute);
    std::string name;
    ASSERT_EQ(record.EvaluateResult("Power", name), 0);
    EXPECT_EQ(name, c.key);
    EXPECT_EQ(record.GetProperties().GetStringEx(c.key), c.text);
    // Switching the flag swaps the names: only one of them stays.
    EXPECT_EQ(record.GetProperties().Find(c.absolute ? "Loss" : "Power"), nullptr) << c.text;
  }
}

// A PER contrast result holds the contrast, a ratio, in its power column
// and no delay column: its results show the ratio in dB, never milliwatts,
// and no delay results made of zeros; as read from its file the same.
TEST(MeasurementPMD, APerContrastResultShowsItsContrastAsARatioAndNoDelay) {
  CMeasurementPMD record;
  record.SetMeasurementType(CMeasurementPMD::kTypeFull);
  Fill(record, 2);
  for (int row = 0; row < 2; ++row) {
    for (int k = 1; k < CMeasurementPMD::kRowFloats; ++k) record.SetRowFloat(row, k, 0.0f);
    record.SetRowFloat(row, 4, 100.0f);
  }
  // What an earlier version wrote into such a file goes at the next
  // evaluation.
  record.GetProperties().SetString("PMD", "0.000 ps");
  record.GetProperties().SetString(CMeasurementPMD::kResultOfKey, CMeasurementPMD::kPerContrastResult);
  record.EvaluateAllResults();
  // The title a summary shows the mean under, by either road to it.
  auto titleOf = [](CMeasurementPMD& shown, const std::string& key) {
    std::vector<std::string> keys, titles;
    shown.GetResultNames(keys, titles);
    std::string named;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) named = titles[i];
    std::vector<int> all(keys.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    shown.GetSummaryRows(all, keys, titles);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) {
        EXPECT_EQ(titles[i], named) << "the summary's title differs";
      }
    }
    return named;
  };
  auto expectContrast = [&](CMeasurementPMD& shown, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(shown.GetProperties().GetStringEx("Power"), "100.000 (20.00 dB)");
    EXPECT_EQ(titleOf(shown, "Power"), "Average Contrast");
    for (const char* key : {"PMD", "SOPMD", "PCD", "Depol", "Loss"})
      EXPECT_EQ(shown.GetProperties().Find(key), nullptr) << key;
  };
  expectContrast(record, "evaluated");
  CMeasurementPMD loaded;
  ASSERT_EQ(Load(loaded, Store(record), nullptr, CMeasurementPMD::kTypeFull), 0);
  expectContrast(loaded, "read from its file");

  // A PMD result of the same rows keeps its delay and its power in mW.
  record.GetProperties().Remove(CMeasurementPMD::kResultOfKey);
  record.EvaluateAllResults();
  EXPECT_EQ(record.GetProperties().GetStringEx("Power"), "100.000 mW (20.00 dBm)");
  EXPECT_EQ(titleOf(record, "Power"), "Average Power");
  EXPECT_EQ(record.GetProperties().GetStringEx("PMD"), "0.000 ps");
}

TEST(MeasurementPMD, JonesDataSetsComeFromTheMuellerTable) {
  CMeasurementPMD record;
  Fill(record, 2);
  std::vector<std::string> names;
  record.GetAvailableDataSets(names);
  EXPECT_EQ(names, std::vector<std::string>{"Default"});
  int rows = 0, columns = 0;
  std::vector<double> values;
  std::vector<std::string> titles;
  EXPECT_EQ(record.GetDataSetNames("JonesMatrix", rows, columns, values, titles), 17);

  record.AddSubData(MuellerTable(3));  // one row more than the record
  record.GetAvailableDataSets(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Default", "MuellerMatrix", "JonesMatrix", "JonesMatrix+Lambda"}));
  ASSERT_EQ(record.GetDataSetNames("JonesMatrix+Lambda", rows, columns, values, titles), 0);
  ASSERT_EQ(rows, 3);
  ASSERT_EQ(columns, 9);
  EXPECT_EQ(titles.front(), "Lambda");
  EXPECT_EQ(titles.back(), "Im(J22)");
  // The first table rows take row 0's wavelength, the rest align to the end.
  EXPECT_EQ(values[0], 1550.0);
  EXPECT_EQ(values[9], 1550.0);
  EXPECT_EQ(values[18], 1551.0);
  // The identity's Jones matrix: |J11| = |J22| = 1, J12 = J21 = 0.
  const double* r = values.data() + 9;
  EXPECT_NEAR(std::hypot(r[1], r[5]), 1.0, 1e-9);
  EXPECT_NEAR(std::hypot(r[4], r[8]), 1.0, 1e-9);
  EXPECT_NEAR(std::hypot(r[2], r[6]), 0.0, 1e-9);

  // A record without rows still gives the matrices, without a wavelength.
  CMeasurementPMD empty;
  empty.AddSubData(MuellerTable(2));
  ASSERT_EQ(empty.GetDataSetNames("JonesMatrix+Lambda", rows, columns, values, titles), 0);
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(std::isnan(values[0]));
  // A "MuellerMatrix" table narrower than a Mueller matrix is not one.
  auto narrow = std::make_unique<CMeasurementTable>();
  narrow->SetTitle("MuellerMatrix");
  narrow->SetCellTypeDouble();
  narrow->SetSize(2, 4);
  empty.AddSubData(std::move(narrow));
  EXPECT_EQ(empty.GetDataSetNames("JonesMatrix", rows, columns, values, titles), 17);
}

TEST(MeasurementPMD, RowTextRoundTripsAndChoosesItsLayoutByTheFirstLine) {
  CMeasurementPMD full;
  full.SetMeasurementType(3);
  Fill(full, 2);
  const std::string text = StoreText(full);
  EXPECT_EQ(text.substr(0, 14), "1.5500000e+03 ");
  CMeasurementPMD back;
  ASSERT_EQ(LoadText(back, text), 0);
  EXPECT_EQ(back.GetMeasurementType(), 3);
  for (int k : {0, 1, 3, 4, 5, 11, 13, 15}) EXPECT_FLOAT_EQ(back.GetRowFloat(1, k), full.GetRowFloat(1, k)) << k;
  EXPECT_EQ(back.GetRowFloat(1, 2), 0.0f);  // the DOP is not in the text

  struct Case {
    const char* text;
    int status;
    float f4;
  } cases[] = {
      {"1550 0.5 0.1 -10\n1551 0.6 0.2 0\n", 0, 0.1f},         // dB read as linear
      {"1550 0.5 0.1 -3 0.25\n1551 0.6 0.2 0 1\n", 0, 0.25f},  // the dB value is dropped
      {"1550 0.5 0.1 -3 0.25 7\n", 17, 0.0f},                  // six numbers
      {"", 17, 0.0f},
  };
  for (const Case& c : cases) {
    CMeasurementPMD record;
    Fill(record, 1);
    EXPECT_EQ(LoadText(record, c.text), c.status) << c.text;
    if (c.status == 0) {
      EXPECT_EQ(record.GetRowCount(), 2);
      EXPECT_EQ(record.GetMeasurementType(), 2);
      EXPECT_FLOAT_EQ(record.GetRowFloat(0, 4), c.f4);
      EXPECT_GT(record.GetProperties().GetDouble("PMD"), 0.0);  // evaluated
    } else {
      EXPECT_EQ(record.GetRowCount(), 1) << "unchanged";
      EXPECT_EQ(record.GetRowFloat(0, 1), 1.0f);
    }
  }
  // A later line of other numbers: its row is unknown, and told.
  CMeasurementPMD shortLine;
  ASSERT_EQ(LoadText(shortLine, "1550 0.5 0.1 -10\n1551 x\n"), 0);
  ASSERT_EQ(shortLine.GetRowCount(), 2);
  EXPECT_TRUE(std::isnan(shortLine.GetRowFloat(1, 0)) && std::isnan(shortLine.GetRowFloat(1, 1)));
  EXPECT_EQ(shortLine.GetDamage(), "line 2 does not hold the 4 numbers of its first line: its values are unknown");
  EXPECT_EQ(shortLine.GetProperties().GetStringEx("PMD"), "n/a");
}

TEST(MeasurementPMD, BuildsFromMuellerMatrixMethodRows) {
  CMeasurementPMDMMME raw;
  ASSERT_EQ(raw.SetRowCount(2), 0);
  raw.SetWavelengthScale(1.0, 2.0);
  for (int r = 0; r < 2; ++r) {
    float row[14];
    for (int k = 0; k < 14; ++k) row[k] = static_cast<float>(10 * r + k + 1);
    row[0] = static_cast<float>(1550 + r);
    std::memcpy(raw.GetData() + r * 56, row, sizeof row);
  }
  CMeasurementPMD record;
  ASSERT_EQ(record.BuildFrom(raw), 0);
  ASSERT_EQ(record.GetRowCount(), 2);
  EXPECT_EQ(record.GetWavelengthStep(), 2.0);
  EXPECT_EQ(record.GetRowFloat(1, 10), 21.0f);
  EXPECT_EQ(record.GetRowFloat(1, 11), 0.0f);
  const double lambda = 1551e-9;
  EXPECT_FLOAT_EQ(record.GetRowFloat(1, 13), static_cast<float>(24.0 / (1.8836515673088533e-12 / (lambda * lambda))));
  EXPECT_GT(record.GetProperties().GetDouble("PMD"), 0.0);

  // A PMD record that took the shorter rows over by a copy reads nothing
  // beyond them.
  CMeasurementPMD copy;
  ASSERT_EQ(copy.CopyFrom(raw, 0), 0);
  EXPECT_EQ(copy.GetRowSize(), 56);
  EXPECT_EQ(copy.GetMatrixRow(1)[14], 0.0f);
  EXPECT_EQ(copy.GetMatrixRow(1)[13], 24.0f);
}

}  // namespace
