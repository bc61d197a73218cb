// The PMD result file import: rows, trace table and the import frame.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BinFile.h"
#include "Fiddock.h"
#include "FixtureSupport.h"
#include "RecordStores.h"
#include "TestSupport.h"

using fiddock_test::Fixture;
using Rows = std::vector<std::pair<std::string, std::string>>;

namespace {

class PMRImportTest : public ::testing::Test {
 protected:
  PMRImportTest() : m_tz("TZ", "UTC") { tzset(); }
  ~PMRImportTest() override {
    delete m_file;
    tzset();
  }

  int Import(const std::string& path) {
    delete m_file;
    m_file = nullptr;
    return Fiddock(path, &m_file);
  }
  Rows RowsOf(const CTravoPMRFile& f) {
    EXPECT_EQ(f.labels.size(), f.values.size());
    Rows rows;
    for (size_t i = 0; i < f.labels.size() && i < f.values.size(); ++i) rows.emplace_back(f.labels[i], f.values[i]);
    return rows;
  }
  std::string Value(const CTravoPMRFile& f, const std::string& label) {
    for (size_t i = 0; i < f.labels.size(); ++i)
      if (f.labels[i] == label) return f.values[i];
    ADD_FAILURE() << "no row " << label;
    return std::string();
  }

  travo::test::ScopedEnv m_tz;
  fiddock_test::QuietTrace m_quiet;
  CTravoPMRFile* m_file = nullptr;
};

TEST_F(PMRImportTest, CompleteFileRows) {
  ASSERT_EQ(Import(Fixture("complete.pmr")), kFiddockOk);
  ASSERT_NE(m_file, nullptr);
  const Rows expected = {
      {"Date/Time", "11/14/2023 22:13:20"},
      {"Filename", "UNNAMED"},
      {"Operator", "Alice"},
      {"Site", "Lab 2"},
      {"Fiber", "Spool 7"},
      {"", ""},
      {"Note", "none"},
      {"Mainframe ID", "MainX"},
      {"Mainframe SN", "S777"},
      {"Mainframe Rev", "3.3"},
      {"Module ID", "PMD-Module"},
      {"Module SN", "M123"},
      {"Module Rev", "2.1"},
      {"Tx ID", "TLS-9"},
      {"Tx SN", "T55"},
      {"Tx Rev", "1.4"},
      {"Tx Start Position [nm]", "1510.0"},
      {"Tx Stop Position [nm]", "1630.0"},
      {"Tx Output Power [dBm]", "-3.500"},
      {"Start Position [nm]", "1530.0"},
      {"Stop Position [nm]", "1610.0"},
      {"Measurement Mode", "Averaging - Number of Sweeps 16"},
      {"MaxHold Mode", "On"},
      {"Fiber Length [km]", "25.3"},
      {"PMD Value [ps]", ">1.23 (0.5)"},
      {"Peak DGD [ps]", "1.80 (2.0) passed"},
      {"Peak DGD (MaxHold) [ps]", "2.10 (2.0) failed"},
      {"PMD Coeff. [ps/sqrt(km)]", "--.--"},
      {"SOPMD (avg) [ps^2]", "52.34"},
      {"PCD (avg) [ps/nm]", "0.12"},
      {"Depol.Rate (avg) [ps^2]", "0.46"},
      {"Loss (avg) [dB]", "1.50 (3.0) passed"},
      {"Loss (max) [dB]", "2.50 (3.0) passed"},
      {"DOP (avg) [%]", "98.50"},
  };
  EXPECT_EQ(RowsOf(*m_file), expected);
}

TEST_F(PMRImportTest, CompleteFileTraceTable) {
  ASSERT_EQ(Import(Fixture("complete.pmr")), kFiddockOk);
  const CTravoPMRFile& f = *m_file;
  EXPECT_EQ(f.columnTitles,
            (std::vector<std::string>{"Wavelength", "DGD", "MaxDGD", "Loss", "2nd Order PMD", "PCD", "Depol.", "DOP"}));
  EXPECT_EQ(f.columnUnits, (std::vector<std::string>{"nm", "ps", "ps", "dB", "ps^2", "ps/nm", "ps^2", "%"}));
  EXPECT_EQ(f.columnAttributes, std::vector<std::string>(8, "0"));
  const int32_t expectedIndex[] = {1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f.columnIndex[i], expectedIndex[i]) << i;

  std::ifstream csv(Fixture("complete_table.csv"));
  std::vector<std::vector<double>> expected;
  for (std::string line; std::getline(csv, line);) {
    std::vector<double> row;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::stod(cell));
    expected.push_back(row);
  }
  ASSERT_EQ(f.rowCount, static_cast<int32_t>(expected.size()));
  ASSERT_NE(f.traceData, nullptr);
  for (size_t r = 0; r < expected.size(); ++r)
    for (size_t c = 0; c < 8; ++c)
      EXPECT_NEAR(f.traceData[r * 8 + c], expected[r][c], 1e-9 * (1 + std::fabs(expected[r][c])))
          << "row " << r << " column " << c;
}

// Without DGD, loss or second-order trace there is no table at all, and the
// object is still whole: equal row lists, no columns, no data.
TEST_F(PMRImportTest, OnlyDopTraceGivesNoTable) {
  ASSERT_EQ(Import(Fixture("only_dop.pmr")), kFiddockOk);
  const CTravoPMRFile& f = *m_file;
  EXPECT_EQ(f.rowCount, 0);
  EXPECT_EQ(f.traceData, nullptr);
  EXPECT_TRUE(f.columnTitles.empty());
  EXPECT_TRUE(f.columnUnits.empty());
  EXPECT_TRUE(f.columnAttributes.empty());
  for (int32_t index : f.columnIndex) EXPECT_EQ(index, -1);
  EXPECT_EQ(Value(f, "DOP (avg) [%]"), "0.00");
}

// A single point sits at START; nothing divides by the point count minus one.
TEST_F(PMRImportTest, OnePointTrace) {
  ASSERT_EQ(Import(Fixture("one_point.pmr")), kFiddockOk);
  const CTravoPMRFile& f = *m_file;
  ASSERT_EQ(f.rowCount, 1);
  ASSERT_EQ(f.columnTitles.size(), 3u);  // Wavelength, DGD, 2nd Order PMD
  const int sopmdRaw = std::stoi(fiddock_test::ReadKeyValues("one_point_values.txt").at("sopmd_raw"));
  EXPECT_DOUBLE_EQ(f.traceData[0], 1530.0);
  EXPECT_DOUBLE_EQ(f.traceData[1], 0.5);
  EXPECT_DOUBLE_EQ(f.traceData[2], 2 * 0.001 * sopmdRaw);
}

// Without a DGD trace the wavelength column still spans START to STOP over
// the table's own points.
TEST_F(PMRImportTest, WavelengthsWithoutDgdTrace) {
  ASSERT_EQ(Import(Fixture("loss_only.pmr")), kFiddockOk);
  const CTravoPMRFile& f = *m_file;
  ASSERT_EQ(f.columnTitles, (std::vector<std::string>{"Wavelength", "Loss"}));
  ASSERT_EQ(f.rowCount, 3);
  const double expected[3][2] = {{1530.0, 0.0}, {1570.0, 1.0}, {1610.0, 2.0}};
  for (int r = 0; r < 3; ++r) {
    EXPECT_DOUBLE_EQ(f.traceData[r * 2], expected[r][0]) << r;
    EXPECT_NEAR(f.traceData[r * 2 + 1], expected[r][1], 1e-12) << r;
  }
}

TEST_F(PMRImportTest, ExtensionAndFileChecks) {
  travo::test::TempDir dir;
  const struct {
    const char* name;
    bool copy;
    int status;
  } cases[] = {
      {"UPPER.PMR", true, kFiddockOk},
      {"backup.pmr.bak", true, kFiddockCannotImport},
      {"nodot", true, kFiddockCannotImport},
      {"missing.pmr", false, kFiddockCannotImport},
      {"dir.pmr/x", false, kFiddockCannotImport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    if (c.copy) std::filesystem::copy_file(Fixture("complete.pmr"), path);
    EXPECT_EQ(Import(path), c.status);
    EXPECT_EQ(m_file != nullptr, c.status == kFiddockOk);
  }
  EXPECT_EQ(Import(Fixture("bad_file_crc.pmr")), kFiddockCannotImport);
  EXPECT_EQ(m_file, nullptr);
  EXPECT_EQ(Fiddock(Fixture("complete.pmr"), nullptr), kFiddockCannotImport);
}

// Nothing of one import shows in the next.
TEST_F(PMRImportTest, ImportsDoNotShareValues) {
  ASSERT_EQ(Import(Fixture("complete.pmr")), kFiddockOk);
  ASSERT_EQ(Import(Fixture("only_dop.pmr")), kFiddockOk);
  EXPECT_EQ(Value(*m_file, "Mainframe ID"), "");
  EXPECT_EQ(Value(*m_file, "Fiber Length [km]"), "80.0");
  EXPECT_EQ(Value(*m_file, "PMD Value [ps]"), "0.00 (10.0) passed");
  EXPECT_EQ(Value(*m_file, "Date/Time"), "01/01/1970 00:00:00");
}

// Row texts for store contents that no file fixture reaches.
TEST_F(PMRImportTest, RowsFromStoreContents) {
  ASSERT_EQ(InitRecordStores(), 0);
  LMeasPar& par = Stores().par.slots[0];
  LMeasResults& res = Stores().results.slots[0];
  par.mode = 3;
  par.ival[kParNumAverages] = 0;
  par.ival[kParMaxDgdTrace] = 1;
  res.result[0] = par.ival[kParPmdLimit];  // equal to the limit
  res.valid[5] = 0;
  Stores().docu.slots[0].texts[1] = "\xFFgarbage";
  Stores().docu.slots[0].texts[7] = "Mod\xE9";  // code page 1252 text

  CTravoPMRFile f;
  ASSERT_EQ(f.ParseFile(), 0);
  EXPECT_EQ(Value(f, "Measurement Mode"), "Averaging - Unlimited number of sweeps");
  EXPECT_EQ(Value(f, "MaxHold Mode"), "On");
  EXPECT_EQ(Value(f, "PMD Value [ps]"), "10.00 (10.0) failed");
  EXPECT_EQ(Value(f, "Peak DGD [ps]"), "--.-- (30.0)");
  EXPECT_EQ(Value(f, "Mainframe ID"), "");
  EXPECT_EQ(Value(f, "Module ID"), "Mod\u00E9");
  EXPECT_EQ(f.rowCount, 0);

  par.mode = -1;
  ASSERT_EQ(f.ParseFile(), 0);
  EXPECT_EQ(Value(f, "Measurement Mode"), "");
  EXPECT_EQ(Value(f, "MaxHold Mode"), "On");
  DeInitRecordStores();
}

}  // namespace
