// "Get->DB": the lookup over the stock database in a private SQLite file
// through the ODBC record sets, the routing of rows to fields and the
// instrument information document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "InstrumentDatabase.h"
#include "InstrumentInfo.h"
#include "StockDatabaseFixture.h"

namespace travo::instrumentinfo {
namespace {

using test::StockDatabase;
namespace ms = modstring;

class GetFromDatabaseTest : public ::testing::Test {
 protected:
  GetFromDatabaseTest() {
    for (int ident :
         {10055, 10063, 62, 10119, 175, 10053, 10435, 10554, 10555, 10556, 11059, 10711, 10714, 10715, 11075, 11076})
      db.AddPartType(ident, "Part " + std::to_string(ident));
  }

  // Runs the lookup with every check box ticked unless given.
  void Run(std::array<bool, kCheckCount> checks = AllChecks()) {
    form.checks = checks;
    stockdb::OdbcInstrumentDatabase database;
    GetFromDatabase(form, database, [this](const std::string& text) { warnings.push_back(text); });
  }
  static std::array<bool, kCheckCount> AllChecks() {
    std::array<bool, kCheckCount> checks;
    checks.fill(true);
    return checks;
  }

  StockDatabase db;
  Form form;
  std::vector<std::string> warnings;
};

TEST_F(GetFromDatabaseTest, LabelSwapsSerials) {
  db.AddSerial("I-77", "A123");
  form.fields[ms::SNHW] = "whatever";
  form.fields[ms::SNHW2] = "I-77";
  Run();
  EXPECT_EQ(form.fields[ms::SNHW], "A123");
  EXPECT_EQ(form.fields[ms::SNHW2], "I-77");

  // A label equal to the serial, or none, clears SNHW2.
  db.AddSerial("S-2", "");
  db.AddSerial("S-3", "S-3");
  for (const char* serial : {"S-2", "S-3"}) {
    form.fields[ms::SNHW] = serial;
    form.fields[ms::SNHW2].clear();
    Run();
    EXPECT_EQ(form.fields[ms::SNHW], serial);
    EXPECT_EQ(form.fields[ms::SNHW2], "");
  }
}

TEST_F(GetFromDatabaseTest, DueDate) {
  struct Case {
    std::string date;
    bool checked;
    std::string due;
  };
  const Case cases[] = {
      {"2009-12-31 12:00:00", true, "20091231"}, {"1999-06-01 00:00:00", true, ""},
      {"2000-01-01 00:00:00", true, "20000101"}, {"", true, ""},
      {"2009-12-31 12:00:00", false, "old"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string serial = "D-" + std::to_string(n++);
    db.AddSerial(serial, "", c.date);
    form.fields[ms::SNHW] = serial;
    form.fields[ms::DUE] = "old";
    auto checks = AllChecks();
    checks[CheckDUE] = c.checked;
    Run(checks);
    EXPECT_EQ(form.fields[ms::DUE], c.due) << c.date;
  }
}

TEST_F(GetFromDatabaseTest, PartsRouteToFieldsAndDocument) {
  const int unit = db.AddSerial("U-1");
  db.AddUsage(unit, 10055, db.AddSerial("0402abcd"));
  db.AddUsage(unit, 10063, db.AddSerial("0402wxyz"));
  db.AddUsage(unit, 62, db.AddSerial("DSP-1"));
  db.AddUsage(unit, 10119, db.AddSerial("IF-old"), "", true);  // built out
  db.AddUsage(unit, 175, db.AddSerial("E-1"));
  db.AddUsage(unit, 175, db.AddSerial("E-2"));  // a later row of a group wins
  db.AddUsage(unit, 10435, 0);                  // no serial row of its own
  db.AddUsage(unit, 11059, db.AddSerial("SW-1"));
  db.AddUsage(unit, 10715, 0, "");
  const int laser = db.AddSerial("L-1");
  db.AddUsage(unit, 10554, laser);
  db.AddUsage(laser, 11075, 0, "1548.5");
  db.AddUsage(laser, 11076, 0, "12.5");
  form.fields[ms::SNHW] = "U-1";
  form.fields[ms::SND] = "untouched";
  form.fields[ms::SNOS] = "old";
  Run();

  EXPECT_EQ(form.fields[ms::SNA], "0402abcd");
  EXPECT_EQ(form.fields[ms::SNB], "0402wxyz");
  EXPECT_EQ(form.fields[ms::SNDSP], "DSP-1");
  EXPECT_EQ(form.fields[ms::SND], "untouched");
  EXPECT_EQ(form.fields[ms::SNE], "E-2");
  EXPECT_EQ(form.fields[ms::SNOS], "");
  EXPECT_TRUE(warnings.empty());
  const std::string expected =
      "<?xml version=\"1.0\" ?>\r\n<InstrumentInfo>\r\n"
      "\t<Part Name=\"PCB_VCSEL_Switch\">\r\n"
      "\t\t<Property Name=\"PartID\" Value=\"11059\" />\r\n"
      "\t\t<Property Name=\"SN\" Value=\"SW-1\" />\r\n"
      "\t</Part>\r\n"
      "\t<Part Name=\"CalRange\">\r\n"
      "\t\t<Property Name=\"Comment\" Value=\"Part 10715\" />\r\n"
      "\t\t<Property Name=\"PartID\" Value=\"10715\" />\r\n"
      "\t\t<Property Name=\"Code\" Value=\"D\" />\r\n"
      "\t\t<Property Name=\"MinWavelength\" Value=\"1270\" />\r\n"
      "\t\t<Property Name=\"MaxWavelength\" Value=\"1375\" />\r\n"
      "\t</Part>\r\n"
      "\t<Part Name=\"CalRange\">\r\n"
      "\t\t<Property Name=\"Comment\" Value=\"Part 10715\" />\r\n"
      "\t\t<Property Name=\"PartID\" Value=\"10715\" />\r\n"
      "\t\t<Property Name=\"Code\" Value=\"D\" />\r\n"
      "\t\t<Property Name=\"MinWavelength\" Value=\"1460\" />\r\n"
      "\t\t<Property Name=\"MaxWavelength\" Value=\"1620\" />\r\n"
      "\t</Part>\r\n"
      "\t<Part Name=\"VCSEL\">\r\n"
      "\t\t<Property Name=\"PartID\" Value=\"10554\" />\r\n"
      "\t\t<Property Name=\"SN\" Value=\"L-1\" />\r\n"
      "\t\t<Property Name=\"Wavelength\" Value=\"1548.5\" />\r\n"
      "\t\t<Property Name=\"NominalCurrent\" Value=\"12.5\" />\r\n"
      "\t</Part>\r\n"
      "</InstrumentInfo>\r\n";
  EXPECT_EQ(form.xml, expected);
}

TEST_F(GetFromDatabaseTest, ClearedChecksLeaveFieldsAndDocument) {
  const int unit = db.AddSerial("U-1");
  db.AddUsage(unit, 10055, db.AddSerial("0402abcd"));
  db.AddUsage(unit, 10556, db.AddSerial("L-1"));
  db.AddUsage(unit, 10711, 0);
  form.fields[ms::SNHW] = "U-1";
  form.fields[ms::SNA] = "keep";
  form.xml = "user text";
  std::array<bool, kCheckCount> none{};
  Run(none);
  EXPECT_EQ(form.fields[ms::SNA], "keep");
  EXPECT_EQ(form.xml, "user text");
  EXPECT_TRUE(warnings.empty());
}

TEST_F(GetFromDatabaseTest, LaserWithoutPropertiesWarnsAndUsesDefaults) {
  const int unit = db.AddSerial("U-1");
  db.AddUsage(unit, 10556, db.AddSerial("L-850"));
  form.fields[ms::SNHW] = "U-1";
  Run();
  EXPECT_EQ(warnings, (std::vector<std::string>{kNoWavelengthWarning, kNoCurrentWarning}));
  EXPECT_NE(form.xml.find("<Property Name=\"Wavelength\" Value=\"850.0\" />"), std::string::npos);
  EXPECT_NE(form.xml.find("<Property Name=\"NominalCurrent\" Value=\"3.0\" />"), std::string::npos);
}

TEST_F(GetFromDatabaseTest, UnknownInstrumentLeavesOnlyTheFrame) {
  form.fields[ms::SNHW] = "nobody";
  form.fields[ms::SNHW2] = "";
  form.xml = "old";
  Run();
  EXPECT_EQ(form.fields[ms::SNHW], "nobody");
  EXPECT_EQ(form.xml, DocumentHead() + DocumentTail());
}

TEST_F(GetFromDatabaseTest, SerialsAreNeverQueryText) {
  const int unit = db.AddSerial("Q\"1'");
  db.AddUsage(unit, 62, db.AddSerial("DSP-Q"));
  db.AddSerial("P%1");
  db.AddSerial("P-other");
  struct Case {
    std::string serial;
    std::string snhw;
    std::string sndsp;
  };
  const Case cases[] = {
      {"Q\"1'", "Q\"1'", "DSP-Q"},
      {"x\" OR \"1\"=\"1", "x\" OR \"1\"=\"1", ""},
      {"x' OR '1'='1", "x' OR '1'='1", ""},
      {"x\"; DROP TABLE serialnumbers; --", "x\"; DROP TABLE serialnumbers; --", ""},
      // The instrument record matches with LIKE, the parts exactly.
      {"P%1", "P%1", ""},
  };
  for (const Case& c : cases) {
    form.fields[ms::SNHW] = c.serial;
    form.fields[ms::SNDSP] = "";
    Run();
    EXPECT_EQ(form.fields[ms::SNHW], c.snhw) << c.serial;
    EXPECT_EQ(form.fields[ms::SNDSP], c.sndsp) << c.serial;
  }
  stockdb::CDBInstrument set("P%");
  set.Open();
  int rows = 0;
  for (; !set.IsEOF(); set.MoveNext()) ++rows;
  EXPECT_EQ(rows, 2);
}

TEST_F(GetFromDatabaseTest, DocumentWithMarkupInDatabaseTextIsWellFormed) {
  db.AddPartType(10712, "<&\"'> range");
  const int unit = db.AddSerial("U-1");
  db.AddUsage(unit, 10712, 0);
  db.AddUsage(unit, 11059, db.AddSerial("SW<&\">"));
  form.fields[ms::SNHW] = "U-1";
  Run();
  EXPECT_NE(form.xml.find("Value=\"&lt;&amp;&quot;&apos;&gt; range\""), std::string::npos);
  test::TempDir dir;
  const std::string path = dir.File("ModuleString.xml");
  std::ofstream(path, std::ios::binary) << form.xml;
  const std::string command = std::string(TRAVO_XMLLINT) + " --noout '" + path + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << form.xml;
}

TEST(StockDatabaseConnect, SettingsAndDefaults) {
  RecordingAppSettings settings;
  ScopedAppSettings scoped{settings};
  EXPECT_EQ(stockdb::GetDefaultConnect(),
            "DSN=KestrelonLager;DATABASE=lager;SERVER=localhost;UID=root;PWD=quirtle;PORT=;OPTION=3;STMT=;");
  settings.WriteSettingString(stockdb::kSettingsSection, "Server", "db.lab");
  settings.WriteSettingString(stockdb::kSettingsSection, "Password", "a;b}");
  EXPECT_EQ(stockdb::GetDefaultConnect(),
            "DSN=KestrelonLager;DATABASE=lager;SERVER=db.lab;UID=root;PWD={a;b}}};PORT=;OPTION=3;STMT=;");
}

TEST(StockDatabaseConnect, FailureRaisesWithoutThePassword) {
  test::UseProcessOdbcFolder();
  test::TempDir dir;
  RecordingAppSettings settings;
  ScopedAppSettings scoped{settings};
  settings.WriteSettingString(stockdb::kSettingsSection, "Password", "s3cret-word");
  // The data source answers; it finds no tables in this private file.
  settings.WriteSettingString(stockdb::kSettingsSection, "Database", dir.File("empty.db"));
  stockdb::Cserialnumbers set("U-1");
  try {
    set.Open();
    FAIL() << "no data source, yet it opened";
  } catch (const odbc::OdbcError& error) {
    EXPECT_EQ(std::string(error.what()).find("s3cret-word"), std::string::npos);
  }
}

TEST(InstrumentInfoRules, PartGroupsAndRanges) {
  EXPECT_EQ(FindPartGroup(10055), PartGroup::SNA);
  EXPECT_EQ(FindPartGroup(10277), PartGroup::SND);
  EXPECT_EQ(FindPartGroup(11059), PartGroup::PCB_VCSEL_Switch);
  EXPECT_EQ(FindPartGroup(10716), PartGroup::CalRange);
  EXPECT_FALSE(FindPartGroup(11075));
  EXPECT_FALSE(FindPartGroup(0));
  EXPECT_EQ(CalRangeElements(10716, "c"),
            "\t<Part Name=\"CalRange\">\r\n\t\t<Property Name=\"Comment\" Value=\"c\" />\r\n"
            "\t\t<Property Name=\"PartID\" Value=\"10716\" />\r\n\t\t<Property Name=\"Code\" Value=\"N/A\" />\r\n"
            "\t\t<Property Name=\"MinWavelength\" Value=\"\" />\r\n"
            "\t\t<Property Name=\"MaxWavelength\" Value=\"\" />\r\n\t</Part>\r\n");
  EXPECT_EQ(CalRangeElements(12345, "c"), "");
}

}  // namespace
}  // namespace travo::instrumentinfo
