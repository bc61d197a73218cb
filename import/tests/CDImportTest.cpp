// The chromatic-dispersion text-file import: grammar, rows, table and the
// settings that cannot give a table.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CDFile.h"
#include "DispersionFit.h"
#include "Fiddock.h"
#include "FixtureSupport.h"
#include "TestSupport.h"

using fiddock_test::Fixture;

namespace {

struct Entry {
  const char* section;
  const char* key;
  const char* value;
};

// A complete file of an SSMF spool of 25.3 km; the times are those of the
// "ssmf_auto" case of fit_cases.txt.
const Entry kBase[] = {
    {"Instrument", "Type", "CD-400"},
    {"Instrument", "SerialNo", "SN1001"},
    {"Instrument", "FW-Rev", "2.05"},
    {"Module", "Type", "TOF-4"},
    {"Module", "SerialNo", "MOD77"},
    {"Module", "FW-Rev", "1.10"},
    {"Module", "Calibrated", "2023-05-01"},
    {"Comments", "Label0", "Operator"},
    {"Comments", "Contents0", "Bob"},
    {"Comments", "Label1", "Fiber"},
    {"Comments", "Contents1", "Spool 12"},
    {"Settings", "Domain", "1"},
    {"Settings", "RangeStart", "1500000"},
    {"Settings", "RangeEnd", "1600000"},
    {"Settings", "StepWidth", "100000"},
    {"Settings", "DBySlope", "1"},
    {"Settings", "AbsDisp", "1"},
    {"Settings", "AbsDispMin", "420"},
    {"Settings", "AbsDispMax", "500"},
    {"Settings", "RelDispMin", "17"},
    {"Settings", "RelDispMax", "18"},
    {"Settings", "AutoFit", "1"},
    {"Settings", "Equation", "0"},
    {"Settings", "AutoLength", "1"},
    {"Settings", "FiberLength", "10000000"},
    {"Measurement", "Timestamp", "1700000000"},
    {"Measurement", "FiberLength", "25300000"},
    {"Measurement", "Lambda0", "1310000"},
    {"Measurement", "TOF0", "122000008"},
    {"Measurement", "Lambda1", "1490000"},
    {"Measurement", "TOF1", "122032212"},
    {"Measurement", "Lambda2", "1550000"},
    {"Measurement", "TOF2", "122055526"},
    {"Measurement", "Lambda3", "1625000"},
    {"Measurement", "TOF3", "122092007"},
};

// The base file with "Section.Key" values replaced; a value "-" drops the key.
std::string CDText(const std::map<std::string, std::string>& changes = {}) {
  std::string text, section;
  for (const Entry& e : kBase) {
    if (section != e.section) {
      section = e.section;
      text += "[" + section + "]\n";
    }
    std::string value = e.value;
    const auto it = changes.find(section + "." + e.key);
    if (it != changes.end()) value = it->second;
    if (value != "-") text += std::string(e.key) + "=" + value + "\n";
  }
  return text;
}

std::map<std::string, double> SsmfReference() {
  std::ifstream in(Fixture("fit_cases.txt"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string name;
    s >> name;
    if (name != "ssmf_auto") continue;
    double skip;
    for (int i = 0; i < 9; ++i) s >> skip;  // selector, wavelengths, times
    std::map<std::string, double> ref;
    for (const char* key : {"model", "type", "lambda0", "slope0", "rgd0", "r2", "rgd1550", "d1550", "s1550"})
      s >> ref[key];
    return ref;
  }
  ADD_FAILURE() << "ssmf_auto missing";
  return {};
}

class CDImportTest : public ::testing::Test {
 protected:
  ~CDImportTest() override { delete m_file; }

  int ImportText(const std::string& text, const std::string& name = "result.cd") {
    const std::string path = m_dir.File(name);
    travo::test::WriteText(path, text);
    return Import(path);
  }
  int Import(const std::string& path) {
    delete m_file;
    m_file = nullptr;
    return CDImport(path, &m_file);
  }
  std::string Value(const std::string& label) {
    for (size_t i = 0; i < m_file->labels.size(); ++i)
      if (m_file->labels[i] == label) return m_file->values[i];
    ADD_FAILURE() << "no row " << label;
    return std::string();
  }
  double Cell(int row, int column) { return m_file->tableData[row * 8 + column]; }

  travo::test::TempDir m_dir;
  fiddock_test::QuietTrace m_quiet;
  CTravoCDFile* m_file = nullptr;
};

TEST_F(CDImportTest, CompleteFileRows) {
  ASSERT_EQ(ImportText(CDText()), kFiddockOk);
  ASSERT_NE(m_file, nullptr);
  const std::map<std::string, double> ref = SsmfReference();
  const std::vector<std::string> labels = {
      "Instr. Type",      "Instr. SerialNo",   "Instr. FW-Rev",      "Module Type",        "Module SerialNo",
      "Module FW-Rev",    "Module Calibrated", "Comment Operator",   "Comment Fiber",      "Comment ",
      "Comment ",         "Comment ",          "AbsDispMin [ps/nm]", "AbsDispMax [ps/nm]", "Timestamp",
      "FiberLength Mode", "FiberLength [m]",   "FiberType",          "CurveFit",           "R2",
      "Lambda0 [nm]",     "S0 [ps/(nm2*km)]",  "D1550 [ps/(nm*km)]"};
  const std::vector<std::string> values = {
      "CD-400",
      "SN1001",
      "2.05",
      "TOF-4",
      "MOD77",
      "1.10",
      "2023-05-01",
      "Bob",
      "Spool 12",
      "",
      "",
      "",
      "420",
      "500",
      "Tue Nov 14 22:13:20 2023\n",
      "auto",
      "25300",
      "SSMF (G.652)",
      "3 term Sellmeier",
      "1.00",
      travo::fiddock::Format("%u.%02u", static_cast<unsigned>(ref.at("lambda0")) / 1000,
                             static_cast<unsigned>(ref.at("lambda0")) % 1000 / 10),
      travo::fiddock::Format("%5.3f", ref.at("slope0") * 1e12 / 25300000),
      travo::fiddock::Format("%5.2f", ref.at("d1550") * 1e9 / 25300000)};
  EXPECT_EQ(m_file->labels, labels);
  EXPECT_EQ(m_file->values, values);
}

TEST_F(CDImportTest, CompleteFileTable) {
  ASSERT_EQ(ImportText(CDText()), kFiddockOk);
  const CTravoCDFile& f = *m_file;
  EXPECT_EQ(f.columnTitles, (std::vector<std::string>{"*No.", "*Pass/Fail", "Wavelength", "absolute D", "relative D",
                                                      "Slope", "D/Slope", "RGD"}));
  EXPECT_EQ(f.columnUnits,
            (std::vector<std::string>{"", "", "nm", "ps/nm", "ps/(nm*km)", "ps/(nm\u00B2*km)", "nm", "ps/km"}));
  EXPECT_EQ(f.columnAttributes, std::vector<std::string>(8, "0"));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.columnIndex[i], i);
  ASSERT_EQ(f.rowCount, 11);
  int passed = 0;
  for (int r = 0; r < 11; ++r) {
    EXPECT_EQ(Cell(r, 0), r + 1);
    EXPECT_DOUBLE_EQ(Cell(r, 2), 1500.0 + 10 * r);
    const int whole = static_cast<int>(Cell(r, 3));
    EXPECT_EQ(Cell(r, 1), (420 <= whole && whole <= 500) ? 1.0 : 0.0) << "row " << r;
    passed += Cell(r, 1) == 1.0;
  }
  EXPECT_GT(passed, 0);
  EXPECT_LT(passed, 11);

  // Row 5 is 1550 nm: the numpy reference of the same four points.
  const std::map<std::string, double> ref = SsmfReference();
  const double length = 25300000.0;
  const double d = ref.at("d1550"), s = ref.at("s1550");
  EXPECT_NEAR(Cell(5, 3), 1000 * d, 1e-5 * 1000 * d);
  EXPECT_NEAR(Cell(5, 4), d * 1e9 / length, 1e-5 * d * 1e9 / length);
  EXPECT_NEAR(Cell(5, 5), s * 1e12 / length, 1e-5 * s * 1e12 / length);
  EXPECT_NEAR(Cell(5, 6), d / (1000 * s), 1e-4 * d / (1000 * s));
  EXPECT_NEAR(Cell(5, 7), (ref.at("rgd1550") - ref.at("rgd0")) * 1e6 / length, 0.01);
}

// A step that does not divide the range adds one row beyond its end; the
// wavelengths are truncated to 10 pm.
TEST_F(CDImportTest, StepBeyondRangeEnd) {
  ASSERT_EQ(ImportText(CDText({{"Settings.StepWidth", "105000"}, {"Settings.DBySlope", "0"}})), kFiddockOk);
  ASSERT_EQ(m_file->rowCount, 11);
  EXPECT_DOUBLE_EQ(Cell(10, 2), 1605.0);
  ASSERT_EQ(ImportText(CDText({{"Settings.StepWidth", "105000"}, {"Settings.RangeStart", "1500137"}})), kFiddockOk);
  ASSERT_EQ(m_file->rowCount, 11);
  EXPECT_EQ(Cell(0, 2), 1500.13);
  EXPECT_EQ(Cell(10, 2), 1605.13);
  ASSERT_EQ(ImportText(CDText({{"Settings.StepWidth", "105000"}, {"Settings.DBySlope", "0"}})), kFiddockOk);
  EXPECT_EQ(m_file->columnTitles[6], "Slope/D");
  EXPECT_EQ(m_file->columnUnits[6], "1/nm");
  EXPECT_NEAR(Cell(5, 6), 1000 * Cell(5, 5) * 25300000 / 1e12 / (Cell(5, 3) / 1000), 1e-12);
}

// The relative test rounds the length to whole km, from 0.95 km up:
// 25.6 km counts as 25 (with 500 m as the rounding it would be 26).
TEST_F(CDImportTest, RelativeLimitsUseLengthRoundedToKm) {
  const struct {
    const char* length;
    const char* metres;
    int km;
  } cases[] = {{"25300000", "25300", 25}, {"25600000", "25600", 25}, {"25960000", "25960", 26}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ASSERT_EQ(ImportText(CDText({{"Settings.AbsDisp", "0"}, {"Measurement.FiberLength", c.length}})), kFiddockOk);
    EXPECT_EQ(Value("FiberLength [m]"), c.metres);
    EXPECT_EQ(Value("RelDispMin [ps/(nm*km)]"), "17");
    ASSERT_EQ(m_file->rowCount, 11);
    int passed = 0, discriminating = 0;
    for (int r = 0; r < 11; ++r) {
      const int whole = static_cast<int>(Cell(r, 3));
      auto passes = [whole](int km) {
        const int relative = (whole + km / 2) / km;
        return 17 <= relative && relative <= 18;
      };
      EXPECT_EQ(Cell(r, 1), passes(c.km) ? 1.0 : 0.0) << "row " << r;
      passed += passes(c.km);
      discriminating += passes(25) != passes(26);
    }
    EXPECT_GT(passed, 0);
    EXPECT_GT(discriminating, 0);
  }
}

TEST_F(CDImportTest, FrequencyDomain) {
  ASSERT_EQ(ImportText(CDText({{"Settings.Domain", "0"}})), kFiddockOk);
  EXPECT_EQ(m_file->columnTitles[2], "Frequency");
  EXPECT_EQ(m_file->columnUnits[2], "THz");
  ASSERT_EQ(m_file->rowCount, 11);
  const double f0 = 299792458.0 / 1500e-9 / 1e12;
  const double df = 10000 * 299792458.0 / (1500000.0 * 1600000.0);
  for (int r = 0; r < 11; ++r) EXPECT_NEAR(Cell(r, 2), f0 - r * df, 1e-9) << r;
  // The last frequency is that of the range end.
  EXPECT_NEAR(Cell(10, 2), 299792458.0 / 1600e-9 / 1e12, 0.2);
}

TEST_F(CDImportTest, FilesThatCannotBeImported) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"nodot", CDText()},
      {"result.cd.txt", CDText()},
      {"blank.cd", "\n\n  \n\n"},
      {"noheader.cd", "Domain=1\nRangeStart=1500000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImportText(c.text, c.name), kFiddockCannotImport);
    EXPECT_EQ(m_file, nullptr);
  }
  EXPECT_EQ(Import(m_dir.File("missing.cd")), kFiddockCannotImport);
  EXPECT_EQ(ImportText(CDText(), "UPPER.CD"), kFiddockOk);
  EXPECT_EQ(CDImport(m_dir.File("UPPER.CD"), nullptr), kFiddockCannotImport);
}

TEST_F(CDImportTest, LineGrammar) {
  const std::string text =
      "ignored=1\n"
      "[Settings]\n"
      "AbsDispMin=5\n"
      "[Other]\n"
      "AbsDisp=1\n"
      "RangeStart=1550000.5\n"
      "RelDispMin=abc\n"
      "RelDispMax= -12x\n"
      "RangeEnd=99999999999\n"
      "AbsDispMax=20\n"
      "StepWidth 70\n"
      "[Instrument]\n"
      "Type:CD-9\n"
      "SerialNo\n";
  ASSERT_EQ(ImportText(text), kFiddockOk);
  const CDFileValues& v = CDValues();
  EXPECT_EQ(v.absDispMin, 5);  // the longer key, not AbsDisp
  EXPECT_EQ(v.absDisp, 1);     // [Other] keeps the settings section
  EXPECT_EQ(v.rangeStart, 1550000);
  EXPECT_EQ(v.relDispMin, 0);
  EXPECT_EQ(v.relDispMax, -12);
  EXPECT_EQ(v.rangeEnd, 2147483647);
  EXPECT_EQ(v.stepWidth, 0);            // a key line without "=" sets nothing
  EXPECT_EQ(v.instrumentType, "CD-9");  // any separator
  EXPECT_EQ(v.instrumentSerialNo, "");
}

TEST_F(CDImportTest, TextEncodingAndLineEnds) {
  std::string text = CDText({{"Comments.Contents0", "M\xFCller"}});
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(ImportText(crlf), kFiddockOk);
  EXPECT_EQ(Value("Comment Operator"), "M\u00FCller");
  EXPECT_EQ(Value("Instr. Type"), "CD-400");

  ASSERT_EQ(ImportText(CDText({{"Comments.Contents0", "M\u00FCller"}})), kFiddockOk);
  EXPECT_EQ(Value("Comment Operator"), "M\u00FCller");
}

// A zero-dispersion wavelength is shown truncated to 10 pm.
TEST_F(CDImportTest, ZeroDispersionWavelengthIsTruncated) {
  // Second-order times around a vertex of 1550127 pm.
  std::map<std::string, std::string> changes = {{"Settings.AutoFit", "0"}, {"Settings.Equation", "3"}};
  const double lambdas[4] = {1310000, 1490000, 1550000, 1625000};
  for (int i = 0; i < 4; ++i) {
    const double t = 50000000 + 1e-6 * (lambdas[i] - 1550127) * (lambdas[i] - 1550127);
    changes["Measurement.TOF" + std::to_string(i)] = std::to_string(std::llround(t));
  }
  ASSERT_EQ(ImportText(CDText(changes)), kFiddockOk);
  const unsigned lambda0 = GetCurrentFit()->lambda0;
  ASSERT_GE(lambda0, 1550125u);
  ASSERT_LE(lambda0, 1550129u);
  EXPECT_EQ(Value("Lambda0 [nm]"), "1550.12");
  EXPECT_EQ(Value("CurveFit"), "2nd Order");
  EXPECT_EQ(Value("FiberType"), "DSF (G.653)");
}

// Nothing of one import shows in the next: missing keys read as empty or 0,
// and a fit that fails shows no numbers rather than the earlier fit's.
TEST_F(CDImportTest, ImportsDoNotShareValues) {
  ASSERT_EQ(ImportText(CDText()), kFiddockOk);
  ASSERT_NE(Value("R2"), "--.--");
  ASSERT_EQ(ImportText("[Settings]\nAbsDisp=1\n"), kFiddockOk);
  EXPECT_EQ(Value("Instr. Type"), "");
  EXPECT_EQ(Value("AbsDispMax [ps/nm]"), "0");
  EXPECT_EQ(Value("FiberLength [m]"), "0");
  EXPECT_EQ(Value("FiberType"), "Unknown");
  for (const char* label : {"R2", "Lambda0 [nm]", "S0 [ps/(nm2*km)]", "D1550 [ps/(nm*km)]"})
    EXPECT_EQ(Value(label), "--.--") << label;
  EXPECT_EQ(m_file->rowCount, 0);
  EXPECT_EQ(m_file->tableData, nullptr);
  EXPECT_EQ(m_file->labels.size(), m_file->values.size());
}

// Settings that leave no sound table give the rows and an empty table.
TEST_F(CDImportTest, SettingsWithoutTable) {
  const std::map<std::string, std::string> cases[] = {
      {{"Settings.StepWidth", "5"}},
      {{"Settings.StepWidth", "-100000"}},
      {{"Settings.RangeEnd", "1400000"}},
      {{"Settings.RangeStart", "1"}, {"Settings.RangeEnd", "2000000000"}, {"Settings.StepWidth", "10"}},
      {{"Settings.Domain", "0"}, {"Settings.RangeStart", "0"}},
      {{"Settings.RangeStart", "-5"}},
      {{"Settings.Domain", "0"}, {"Settings.RangeStart", "1000"}, {"Settings.StepWidth", "20000"}},
      {{"Settings.AbsDisp", "0"}, {"Measurement.FiberLength", "900000"}},
      {{"Settings.AbsDisp", "0"}, {"Measurement.FiberLength", "0"}},
  };
  for (const auto& changes : cases) {
    SCOPED_TRACE(CDText(changes));
    ASSERT_EQ(ImportText(CDText(changes)), kFiddockOk);
    EXPECT_EQ(m_file->rowCount, 0);
    EXPECT_EQ(m_file->tableData, nullptr);
    EXPECT_EQ(m_file->columnTitles.size(), 8u);
    EXPECT_EQ(Value("Instr. Type"), "CD-400");
  }
  // A start of 1 pm with a sane end still gives a table.
  ASSERT_EQ(ImportText(CDText({{"Settings.RangeStart", "1"}})), kFiddockOk);
  EXPECT_EQ(m_file->rowCount, 161);
}

// Absolute limits need no fibre length: without one the table is built all
// the same, and only the columns per km (relative D, slope, RGD) and the rows
// per km are undefined.
TEST_F(CDImportTest, AbsoluteLimitsWithoutFibreLength) {
  ASSERT_EQ(ImportText(CDText()), kFiddockOk);
  ASSERT_EQ(m_file->rowCount, 11);
  const std::vector<double> withLength(m_file->tableData, m_file->tableData + 11 * 8);
  const std::map<std::string, std::string> cases[] = {
      {{"Measurement.FiberLength", "0"}},
      {{"Settings.AutoLength", "0"}, {"Settings.FiberLength", "0"}},
      {{"Measurement.FiberLength", "-5"}},
  };
  for (const auto& changes : cases) {
    SCOPED_TRACE(CDText(changes));
    ASSERT_EQ(ImportText(CDText(changes)), kFiddockOk);
    ASSERT_EQ(m_file->rowCount, 11);
    ASSERT_NE(m_file->tableData, nullptr);
    for (int r = 0; r < 11; ++r) {
      for (int c = 0; c < 8; ++c) {
        const bool perKm = c == CTravoCDFile::kRelativeD || c == CTravoCDFile::kSlope || c == CTravoCDFile::kRGD;
        if (perKm)
          EXPECT_TRUE(std::isnan(Cell(r, c))) << "row " << r << " column " << c;
        else
          EXPECT_EQ(Cell(r, c), withLength[r * 8 + c]) << "row " << r << " column " << c;
      }
    }
    EXPECT_EQ(Value("S0 [ps/(nm2*km)]"), "--.--");
    EXPECT_EQ(Value("D1550 [ps/(nm*km)]"), "--.--");
    EXPECT_NE(Value("R2"), "--.--");
  }
}

TEST_F(CDImportTest, TimestampBeforeEpoch) {
  ASSERT_EQ(ImportText(CDText({{"Measurement.Timestamp", "-1"}})), kFiddockOk);
  EXPECT_EQ(Value("Timestamp"), "Wed Dec 31 23:59:59 1969\n");
}

}  // namespace
