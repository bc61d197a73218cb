// The Intel-hex loader: record lines, the image it builds, its limits, and
// agreement with objcopy on files the fixture script writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FirmwareTestSupport.h"
#include "IntelHexImage.h"

namespace travo::test {
namespace {

// One record line, checksum included (`checksumDelta` spoils it).
std::string Rec(int type, unsigned address, const std::vector<uint8_t>& data, int checksumDelta = 0) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address), static_cast<uint8_t>(type)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<uint8_t>(-static_cast<int>(sum) + checksumDelta));
  std::string line = ":";
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    line += pair;
  }
  return line + "\n";
}

std::vector<uint8_t> Bytes(size_t n, uint8_t start) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(start + i);
  return bytes;
}

struct ParseCase {
  const char* name;
  std::string line;
  int expected;
};

class IntelHexParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IntelHexParse, Line) {
  CIntelHexImage::Record record;
  std::string line = GetParam().line;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  EXPECT_EQ(CIntelHexImage::ParseLine(line, record), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexParse,
    ::testing::Values(ParseCase{"Data", Rec(0, 0x1234, {1, 2, 3}), 0}, ParseCase{"LowerCase", ":0300300002337a1e", 0},
                      ParseCase{"EightCharacters", ":0000000", 1}, ParseCase{"NoColon", "0300300002337A1E", 1},
                      ParseCase{"NotHex", ":0300300002337G1E", 1}, ParseCase{"OddDigits", ":0300300002337A1E0", 1},
                      ParseCase{"FewerBytesThanCount", ":0400300002337A1D", 1},
                      ParseCase{"MoreBytesThanCount", ":020030000233007A1E", 1},
                      ParseCase{"Checksum", Rec(0, 0x10, {9, 9}, 1), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntelHexParse, RecordFields) {
  CIntelHexImage::Record record;
  const std::string line = Rec(4, 0xABCD, {0x12, 0x34});
  ASSERT_EQ(CIntelHexImage::ParseLine(line.substr(0, line.size() - 1), record), 0);
  EXPECT_EQ(record.count, 2);
  EXPECT_EQ(record.address, 0xABCD);
  EXPECT_EQ(record.type, 4);
  EXPECT_EQ(record.data[0], 0x12);
  EXPECT_EQ(record.data[1], 0x34);
}

struct LoadCase {
  const char* name;
  std::string text;
  int64_t requestedFirst;
  int result;
  uint32_t first;
  std::vector<uint8_t> image;  // checked when the load succeeds
};

std::vector<uint8_t> TwoRecordsWithGap() {
  std::vector<uint8_t> image = Bytes(16, 1);
  image.resize(32, 0);
  const std::vector<uint8_t> second = Bytes(16, 0x40);
  image.insert(image.end(), second.begin(), second.end());
  return image;
}

class IntelHexLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(IntelHexLoad, Text) {
  const LoadCase& c = GetParam();
  CIntelHexImage hex;
  uint32_t first = 0xDEAD;
  EXPECT_EQ(hex.LoadText(c.text, first, c.requestedFirst), c.result);
  EXPECT_EQ(first, c.first);
  if (c.result == 0) {
    EXPECT_EQ(hex.Bytes(), c.image);
  }
}

const std::string kEof = Rec(1, 0, {});

INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexLoad,
    ::testing::Values(
        LoadCase{"FirstRecordGivesFirstAddress", Rec(0, 0x0100, {7, 8}) + kEof, -1, 0, 0x0100, {7, 8}},
        LoadCase{"GapsAreZero", Rec(0, 0x0000, Bytes(16, 1)) + Rec(0, 0x0020, Bytes(16, 0x40)) + kEof, -1, 0, 0,
                 TwoRecordsWithGap()},
        LoadCase{"RecordsAfterEndOfFile", Rec(0, 0, {1}) + kEof + Rec(0, 1, {2}), -1, 0, 0, {1, 2}},
        LoadCase{"ExtendedLinearAddress", Rec(4, 0, {0x00, 0x01}) + Rec(0, 0x0010, {5}) + kEof, -1, 0, 0x00010010, {5}},
        LoadCase{"RequestedFirstAddress", Rec(0, 0x0102, {5}) + kEof, 0x100, 0, 0x100, {0, 0, 5}},
        LoadCase{"CarriageReturns", ":0100000001FE\r\n:0100010002FC\r\n:00000001FF", -1, 0, 0, {1, 2}},
        LoadCase{"Empty", "", -1, 0, 0, {}},
        LoadCase{"WrongChecksum", Rec(0, 0, {1}) + Rec(0, 1, {2}, 3) + kEof, -1, 1, 0, {}},
        LoadCase{"BlankLine", Rec(0, 0, {1}) + "\n" + kEof, -1, 1, 0, {}},
        LoadCase{"SegmentAddressRecord", Rec(2, 0, {0x10, 0}) + kEof, -1, 1, 0, {}},
        LoadCase{"ShortExtendedAddress", Rec(4, 0, {0x01}) + kEof, -1, 1, 0, {}},
        LoadCase{"BelowRequestedFirst", Rec(0, 0x80, {1}) + kEof, 0x100, 1, 0x100, {}},
        LoadCase{"LaterRecordBelowFirst", Rec(0, 0x200, {1}) + Rec(0, 0x100, {2}) + kEof, -1, 1, 0x200, {}},
        LoadCase{"PastTheSizeCap", Rec(0, 0, {1}) + Rec(4, 0, {0x01, 0x00}) + Rec(0, 0, {2}) + kEof, -1, 1, 0, {}},
        LoadCase{"HighAddressNearTheTop",
                 Rec(4, 0, {0xFF, 0xFF}) + Rec(0, 0xFFFE, {1, 2}) + kEof,
                 -1,
                 0,
                 0xFFFFFFFE,
                 {1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntelHexLoadFile, CrLfLinesAndFailures) {
  TempDir dir;
  const std::string path = dir.File("a.hex");
  WriteText(path, ":0100000001FE\r\n:0100010002FC\r\n:00000001FF\r\n");
  CIntelHexImage hex;
  uint32_t first = 0;
  ASSERT_EQ(hex.Load(path, first), 0);
  EXPECT_EQ(hex.Bytes(), (std::vector<uint8_t>{1, 2}));

  // A file that cannot be read keeps the image and reports the requested
  // first address.
  EXPECT_EQ(hex.Load(dir.File("missing.hex"), first, 0x40), 1);
  EXPECT_EQ(first, 0x40u);
  EXPECT_EQ(hex.Bytes(), (std::vector<uint8_t>{1, 2}));
  hex.Clear();
  EXPECT_EQ(hex.GetSize(), 0u);
}

// Files of type 00 and 04 records with the end-of-file record last, written
// by the script, load to the bytes objcopy makes of them.
TEST(IntelHexLoadFile, EqualsObjcopy) {
  TempDir dir;
  for (int seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const std::string hex = dir.File("r" + std::to_string(seed) + ".hex");
    const std::string bin = dir.File("r" + std::to_string(seed) + ".bin");
    ASSERT_TRUE(Fixture({"hex", hex, std::to_string(seed)}));
    ASSERT_EQ(RunChild({"/usr/bin/objcopy", "-I", "ihex", "-O", "binary", "--gap-fill", "0", hex, bin}), 0);
    CIntelHexImage image;
    uint32_t first = 0;
    ASSERT_EQ(image.Load(hex, first), 0);
    EXPECT_EQ(image.Bytes(), ReadBytes(bin));
  }
}

}  // namespace
}  // namespace travo::test
