// The rules of the driver sheet's variables, calibration, analog-output and
// identity pages: the type table, value texts and their parsing, the access
// text, the enumeration of a tree on the simulated instrument, the list of
// calibration files, the port names and the identity text.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Calibration.h"
#include "VelkModelDriver.h"
#include "VelkPagesLogic.h"
#include "VelkPagesTestSupport.h"

namespace travo::test {
namespace {

namespace fs = std::filesystem;

int32_t FloatBits(float value) {
  int32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// ---- Types ---------------------------------------------------------------------

TEST(VariableTypes, TableOfTextsReadsAndWrites) {
  using R = VariableReadKind;
  using W = VariableWriteKind;
  struct Row {
    uint32_t type;
    const char* text;
    bool array;
    R read;
    W write;
  };
  const Row rows[] = {
      {0, "Binary", false, R::Int, W::None},
      {1, "UINT8", false, R::Int, W::None},
      {2, "UINT16", false, R::Int, W::None},
      {3, "UINT32", false, R::Int, W::Int},
      {4, "INT8", false, R::Int, W::None},
      {5, "INT16", false, R::Int16, W::Int16},
      {6, "INT32", false, R::Int, W::Int},
      {7, "STRING", false, R::Text, W::Text},
      {8, "ARRAYUINT8", true, R::Int, W::None},
      {9, "ARRAYUINT16", true, R::Int, W::None},
      {10, "ARRAYUINT32", true, R::Int, W::Int},
      {11, "ARRAYINT8", true, R::Int, W::None},
      {12, "ARRAYINT16", true, R::Int16, W::Int16},
      {13, "ARRAYINT32", true, R::Int, W::Int},
      {14, "ARRAYTEXTSTRING", true, R::Text, W::None},
      {15, "FLOAT32", false, R::Float, W::Float},
      {16, "ARRAYFLOAT32", true, R::Float, W::Float},
      {17, "", false, R::Int, W::None},
      {0x80000000u, "", false, R::Int, W::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(VariableTypeText(row.type), row.text);
    EXPECT_EQ(IsArrayVariableType(row.type), row.array);
    EXPECT_EQ(VariableReadAs(row.type), row.read);
    EXPECT_EQ(VariableWriteAs(row.type), row.write);
  }
}

TEST(VariableTypes, ValuesShowAsTheirTypeSays) {
  struct Row {
    uint32_t type;
    int32_t raw;
    const char* shown;
  };
  const Row rows[] = {
      {kVarInt16, 0xFFFF, "-1"},
      {kVarArrayInt16, 0x00018000, "-32768"},  // only the low 16 bits count
      {kVarUInt32, static_cast<int32_t>(0xFFFFFFFFu), "-1"},
      {kVarInt32, 123456, "123456"},
      {kVarUInt8, 300, "300"},
      {kVarFloat32, FloatBits(0.1f), "0.1"},
      {kVarArrayFloat32, FloatBits(1234567.0f), "1.23457e+06"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(FormatVariableValue(row.type, row.raw), row.shown);
  }
}

TEST(VariableTypes, OnlyWholeNumbersOfTheTypeAreWritten) {
  using W = VariableWriteKind;
  struct Row {
    uint32_t type;
    const char* text;
    bool written;
    W kind;
    uint32_t bits;
    float number;
  };
  const Row rows[] = {
      {kVarInt32, " 42 ", true, W::Int, 42, 0},
      {kVarInt32, "-2147483648", true, W::Int, 0x80000000u, 0},
      {kVarInt32, "2147483648", false, W::None, 0, 0},
      {kVarInt32, "abc", false, W::None, 0, 0},
      {kVarInt32, "12abc", false, W::None, 0, 0},
      {kVarInt32, "", false, W::None, 0, 0},
      {kVarInt32, "- 1", false, W::None, 0, 0},
      {kVarArrayInt32, "+7", true, W::Int, 7, 0},
      {kVarUInt32, "4294967295", true, W::Int, 0xFFFFFFFFu, 0},
      {kVarUInt32, "-1", true, W::Int, 0xFFFFFFFFu, 0},  // as it was shown
      {kVarUInt32, "4294967296", false, W::None, 0, 0},
      {kVarArrayUInt32, "0x10", false, W::None, 0, 0},
      {kVarInt16, "-2", true, W::Int16, 0xFFFFFFFEu, 0},
      {kVarArrayInt16, "65535", true, W::Int16, 0xFFFF, 0},
      {kVarInt16, "65536", false, W::None, 0, 0},
      {kVarFloat32, "2.5", true, W::Float, 0, 2.5f},
      {kVarArrayFloat32, " -1e-3", true, W::Float, 0, -1e-3f},
      {kVarFloat32, "nan", false, W::None, 0, 0},
      {kVarFloat32, "1e39", false, W::None, 0, 0},
      {kVarFloat32, "2.5x", false, W::None, 0, 0},
      {kVarUInt8, "5", false, W::None, 0, 0},
      {kVarArrayTextString, "text", false, W::None, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.type << " '" << row.text << "'");
    VariableWriteValue value;
    value.bits = 99;
    ASSERT_EQ(ParseVariableValue(row.type, row.text, value), row.written);
    if (!row.written) {
      EXPECT_EQ(value.bits, 99u);  // untouched
      continue;
    }
    EXPECT_EQ(value.kind, row.kind);
    if (row.kind == W::Float)
      EXPECT_EQ(value.number, row.number);
    else
      EXPECT_EQ(value.bits, row.bits);
  }
  VariableWriteValue text;
  ASSERT_TRUE(ParseVariableValue(kVarString, " as typed ", text));
  EXPECT_EQ(text.kind, W::Text);
  EXPECT_EQ(text.text, " as typed ");
}

TEST(VariableTypes, AccessText) {
  const std::pair<uint32_t, const char*> rows[] = {
      {0x10000, "R"}, {0x20000, "W"},    {0x30000, "RW"},     {0, ""},
      {0x40000, ""},  {0x00100000, "H"}, {0x00830000, "HRW"}, {0x0F220006, "HW"},
  };
  for (const auto& [attributes, text] : rows) EXPECT_EQ(VariableAccessText(attributes), text) << std::hex << attributes;
}

TEST(VariableTrees, OxbelOnlyForItsModelAndColumnWidths) {
  EXPECT_EQ(VariableTrees("KX-3").size(), 5u);
  EXPECT_EQ(VariableTrees("kx-10").size(), 5u);
  const auto trees = VariableTrees("KX-10");
  ASSERT_EQ(trees.size(), 6u);
  EXPECT_EQ(trees[0], (std::pair<std::string, int>{"0: Common", 0}));
  EXPECT_EQ(trees[4], (std::pair<std::string, int>{"4: PolController", 4}));
  EXPECT_EQ(trees[5], (std::pair<std::string, int>{"5: Oxbel", 5}));

  EXPECT_EQ(VariableColumnWidths(700), (std::array<int, 5>{200, 50, 150, 100, 200}));
  EXPECT_EQ(VariableColumnWidths(713), (std::array<int, 5>{202, 50, 151, 101, 202}));
  EXPECT_EQ(VariableColumnWidths(6), (std::array<int, 5>{0, 0, 0, 0, 0}));
}

// ---- Trees and values on the simulated instrument ------------------------------------

class VariableTreeTest : public VelkModelDriverTest {
 protected:
  void SetUp() override {
    VelkModelDriverTest::SetUp();
    catalogue = std::make_unique<VariableCatalogue>(*instrument);
    Connect();
  }
  std::unique_ptr<VariableCatalogue> catalogue;
};

TEST_F(VariableTreeTest, EnumerationGoesOnThroughSkippedIdsAndStopsAtAnyOtherAnswer) {
  for (int id = 0; id < 10; ++id) catalogue->Describe(2, id, kVarInt32, 0x30000, "v" + std::to_string(id));
  catalogue->Answer(2, 10, kVariableInfoSkipped);
  catalogue->Answer(2, 11, 5);
  catalogue->Describe(2, 12, kVarInt32, 0x30000, "beyond");
  const std::vector<VariableInfo> table = ReadVariableTree(*driver, 2);
  ASSERT_EQ(table.size(), 11u);
  EXPECT_EQ(table[9].name, "v9");
  EXPECT_EQ(table[9].attributes, 0x30000u);
  EXPECT_EQ(table[10].name, "");  // skipped: in the table without a description
  EXPECT_EQ(catalogue->InfoRequests(), 12);

  // A tree whose first id fails lists nothing.
  EXPECT_TRUE(ReadVariableTree(*driver, 3).empty());
}

TEST_F(VariableTreeTest, EnumerationStopsWhenTheTableIsFull) {
  for (int id = 0; id < 200; ++id) catalogue->Describe(1, id, kVarFloat32, 0x10000, "f");
  EXPECT_EQ(ReadVariableTree(*driver, 1).size(), static_cast<size_t>(kVariableTableSize));
  EXPECT_EQ(catalogue->InfoRequests(), kVariableTableSize);
}

TEST_F(VariableTreeTest, ValuesReadAndWrittenByType) {
  model->SetVariable(2, 0, 0, 0xFFFF);
  model->SetVariableFloat(2, 1, 0, 0.1f);
  model->SetVariableText(2, 2, 0, "name");
  model->SetVariable(2, 3, 4, 77);
  EXPECT_EQ(ReadVariableText(*driver, 2, 0, 0, kVarInt16), "-1");
  EXPECT_EQ(ReadVariableText(*driver, 2, 1, 0, kVarFloat32), "0.1");
  EXPECT_EQ(ReadVariableText(*driver, 2, 2, 0, kVarString), "name");
  EXPECT_EQ(ReadVariableText(*driver, 2, 3, 4, kVarArrayInt32), "77");
  // A failed read shows nothing rather than a stale or made-up value.
  model->FailRead(2, 0, 0, 33);
  model->FailRead(2, 2, 0, 33);
  EXPECT_EQ(ReadVariableText(*driver, 2, 0, 0, kVarInt16), "");
  EXPECT_EQ(ReadVariableText(*driver, 2, 2, 0, kVarString), "");

  EXPECT_EQ(WriteVariableText(*driver, 2, 1, 0, kVarFloat32, "2.5"), 0);
  EXPECT_EQ(WriteVariableText(*driver, 2, 0, 0, kVarInt16, "-2"), 0);
  EXPECT_EQ(WriteVariableText(*driver, 2, 3, 4, kVarArrayUInt32, "4294967295"), 0);
  EXPECT_EQ(WriteVariableText(*driver, 2, 2, 0, kVarString, "new"), 0);
  EXPECT_EQ(WriteVariableText(*driver, 2, 5, 0, kVarUInt8, "1"), -1);
  EXPECT_EQ(WriteVariableText(*driver, 2, 5, 0, kVarInt32, "abc"), -1);
  const auto writes = model->Writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].Where(), (sim::SimVelkModel::Address{2, 1, 0}));
  EXPECT_EQ(writes[0].type, 15);
  EXPECT_EQ(writes[0].Float(), 2.5f);
  EXPECT_EQ(writes[1].type, 5);
  EXPECT_EQ(writes[1].Int(), -2);
  EXPECT_EQ(writes[2].Where(), (sim::SimVelkModel::Address{2, 3, 4}));
  EXPECT_EQ(writes[2].type, 6);
  EXPECT_EQ(writes[2].Int(), -1);
  EXPECT_EQ(writes[3].type, 7);
  EXPECT_EQ(writes[3].Text(), "new");
}

// ---- Calibration files ---------------------------------------------------------------

class CalibrationListTest : public ::testing::Test {
 protected:
  std::string Folder() const { return dir.Path().string() + "/"; }
  void SaveSet(const std::string& name, const std::string& date, const std::string& description) {
    CCalibrationSet set;
    set.m_Date = date;
    set.m_Description = description;
    ASSERT_EQ(set.SaveToFile(dir.File(name)), 0);
  }
  void WriteBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.File(name), std::ios::binary) << bytes;
  }
  static std::vector<std::string> Texts(const std::vector<CalibrationItem>& items) {
    std::vector<std::string> texts;
    for (const CalibrationItem& item : items) texts.push_back(item.text);
    return texts;
  }
  TempDir dir;
};

TEST_F(CalibrationListTest, NoneFirstThenTheMatchingFilesInNameOrder) {
  EXPECT_EQ(Texts(ReadCalibrationList(Folder())), (std::vector<std::string>{"<< None >>"}));
  EXPECT_EQ(ReadCalibrationList(Folder())[0].path, "");

  SaveSet("UserCal00001.pcal", "2024/01/02 03:04:05", "First");
  // Unreadable after a readable one: shows its own name, not the last header.
  WriteBytes("UserCal00002.pcal", "not a calibration");
  SaveSet("usercal00003.PCAL", "2024/02/03 04:05:06", "User Calibration");
  SaveSet("Other.pcal", "x", "not listed");
  SaveSet("UserCal00004.cal", "x", "not listed");
  fs::create_directory(dir.Path() / "UserCal00009.pcal");
  const std::vector<CalibrationItem> items = ReadCalibrationList(Folder());
  EXPECT_EQ(Texts(items), (std::vector<std::string>{"<< None >>", "2024/01/02 03:04:05 First", "UserCal00002.pcal",
                                                    "2024/02/03 04:05:06 User Calibration"}));
  EXPECT_EQ(items[2].path, Folder() + "UserCal00002.pcal");

  EXPECT_EQ(FindCalibrationItem(items, Folder() + "USERCAL00003.pcal"), 3);
  EXPECT_EQ(FindCalibrationItem(items, ""), 0);
  EXPECT_EQ(FindCalibrationItem(items, "/elsewhere/UserCal00001.pcal"), -1);
  EXPECT_EQ(ReadCalibrationItem(dir.File("missing.pcal")).text, "missing.pcal");
}

TEST(CalibrationReselect, SamePositionOrTheNewLast) {
  EXPECT_EQ(CalibrationReselectIndex(1, 3), 1);
  EXPECT_EQ(CalibrationReselectIndex(3, 3), 2);
  EXPECT_EQ(CalibrationReselectIndex(1, 1), 0);
}

// ---- Analog output ----------------------------------------------------------------------

TEST(AnalogOutput, PortNamesPerMode) {
  EXPECT_EQ(AnalogOutputModeTexts(), (std::vector<std::string>{"Off", "Power s1 s2 s3", "DOP s1 s2 s3"}));
  using Names = std::array<std::string, 4>;
  EXPECT_EQ(AnalogPortNames(0), (Names{"n/a", "n/a", "n/a", "n/a"}));
  EXPECT_EQ(AnalogPortNames(1), (Names{"Power", "s1", "s2", "s3"}));
  EXPECT_EQ(AnalogPortNames(2), (Names{"DOP", "s1", "s2", "s3"}));
  EXPECT_EQ(AnalogPortNames(-1), (Names{"n/a", "n/a", "n/a", "n/a"}));
  EXPECT_EQ(AnalogPortNames(3), (Names{"n/a", "n/a", "n/a", "n/a"}));
}

// ---- Identity text ---------------------------------------------------------------------

TEST(InstrumentInfoText, BoardNumbersFromOneNumberAndDefaults) {
  InstrumentIdentity identity;
  identity.identity = "HWCLS=PX;SWREV=1.234;SNC=12345678";
  identity.modelCode = "KX-3";
  identity.serial = "M001";
  identity.opticModule = "OM7";
  identity.selfTest = "OK.";
  EXPECT_EQ(BuildInstrumentInfoText(identity),
            "Model Code  \t: KX-3\r\n"
            "Instrument S/N\t: M001\r\n"
            "Optic Module\t: OM7\r\n"
            "DSP S/N\t: \r\n"
            "ADC S/N\t: 04021234\r\n"
            "Mainboard S/N\t: 04025678\r\n"
            "Firmware Code\t: PX\r\n"
            "Firmware Revision\t: 1.234\r\n"
            "Firmware Timestamp\t: 1.1.1900\r\n"
            "Selftest Result\t: OK.\r\n");
}

TEST(InstrumentInfoText, OptionalLines) {
  struct Case {
    const char* name;
    InstrumentIdentity identity;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  InstrumentIdentity shortSnc;
  shortSnc.identity = "SNA=A1;SNB=B1;SNC=123";
  InstrumentIdentity boards;
  boards.identity = "SNDSP=D9;SNA=A1;SNB=B1;SND=I5;SNE=P6;SNHW2=H2;BUILD=2.3.2024";
  boards.serial = "S1";
  boards.hasCpld = true;
  boards.cpld = "oru2";
  boards.calRanges = {{"1500", "1600"}, {"1200", ""}, {"400", "700"}};
  InstrumentIdentity noCpld;
  noCpld.cpld = "ignored";
  const Case cases[] = {
      {"short SNC", shortSnc, {"ADC S/N\t: 0402123\r\n", "Mainboard S/N\t: 0402\r\n"}, {"A1", "B1"}},
      {"boards",
       boards,
       {"DSP S/N\t: D9\r\n", "ADC S/N\t: A1\r\n", "Mainboard S/N\t: B1\r\n", "Interface S/N\t: I5\r\n",
        "Pol.Controller S/N\t: P6\r\n", "Instrument S/N\t: S1 (Internal S/N: H2)\r\n",
        "Firmware Timestamp\t: 2.3.2024\r\n", "CPLD Signature\t: oru2\r\n", "CalRange #0\t: 1500 nm .. 1600 nm\r\n",
        "CalRange #2\t: 400 nm .. 700 nm\r\n", "Selftest Result\t: \r\n"},
       {"CalRange #1"}},
      {"no keys",
       noCpld,
       {"Firmware Code\t: Default\r\n", "Firmware Revision\t: 0.000\r\n", "DSP S/N\t: \r\n"},
       {"Interface", "Pol.Controller", "CPLD", "CalRange", "Internal"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = BuildInstrumentInfoText(c.identity);
    for (const std::string& line : c.present) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

class InstrumentIdentityTest : public VelkModelDriverTest {};

TEST_F(InstrumentIdentityTest, GatheredFromTheInstrumentAndItsModuleString) {
  model->SetIdentityKey("HWCLS", "PX");
  model->SetVariableText(0, 9, 0, "KX-3");
  model->SetVariableText(0, 10, 0, "M0042");
  model->SetVariableText(0, 12, 0, "OM7");
  model->SetVariableText(0, 23, 0, "oru2");
  model->SetSelfTestResult(0);
  model->Files().PutFile("DSPFLASH", "ModuleString.xml",
                         "<InstrumentInfo>"
                         "<Part Name=\"CalRange\"><Property Name=\"MinWavelength\" Value=\"1500\"/>"
                         "<Property Name=\"MaxWavelength\" Value=\"1600\"/></Part>"
                         "<Part Name=\"CalRange\"><Property Name=\"MinWavelength\" Value=\"1200\"/></Part>"
                         "<Part Name=\"CalRange\"><Property Name=\"MinWavelength\" Value=\"400\"/>"
                         "<Property Name=\"MaxWavelength\" Value=\"700\"/></Part>"
                         "</InstrumentInfo>");
  // The identity opens the closed link itself, and keeps an open one.
  const InstrumentIdentity identity = ReadInstrumentIdentity(*driver);
  ASSERT_TRUE(driver->IsConnected());
  EXPECT_NE(identity.identity.find("HWCLS=PX"), std::string::npos);
  EXPECT_EQ(identity.modelCode, "KX-3");
  EXPECT_EQ(identity.serial, "M0042");
  EXPECT_EQ(identity.opticModule, "OM7");
  EXPECT_TRUE(identity.hasCpld);
  EXPECT_EQ(identity.selfTest, "OK.");
  const std::string text = BuildInstrumentInfoText(identity);
  for (const char* line : {"CalRange #0\t: 1500 nm .. 1600 nm\r\n", "CalRange #2\t: 400 nm .. 700 nm\r\n",
                           "CPLD Signature\t: oru2\r\n", "Selftest Result\t: OK.\r\n", "Firmware Code\t: PX\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("CalRange #1"), std::string::npos);

  // Reads that fail leave their lines out or empty.
  model->FailRead(0, 23, 0, 33);
  model->FailRead(0, 17, 0, 33);
  const InstrumentIdentity failing = ReadInstrumentIdentity(*driver);
  EXPECT_FALSE(failing.hasCpld);
  EXPECT_EQ(failing.selfTest, "");
  model->SetSelfTestResult(0x8);
  model->FailRead(0, 17, 0, 0);
  EXPECT_EQ(ReadInstrumentIdentity(*driver).selfTest, "GPIB Error:");
  // Still the first session: a second connect of the simulated channel
  // would have failed and closed the link.
  EXPECT_TRUE(driver->IsConnected());
}

}  // namespace
}  // namespace travo::test
