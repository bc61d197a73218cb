// Firmware packages and files, the identification block and the .dsc image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FirmwareFiles.h"
#include "FirmwareTestSupport.h"

namespace travo::test {
namespace {

namespace fs = std::filesystem;

// CRC-16/XMODEM bit by bit, as a reference.
uint16_t Xmodem(const uint8_t* data, size_t size) {
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

struct IniCase {
  const char* name;
  const char* ini;
  const char* expected;
};

class FirmwareIni : public ::testing::TestWithParam<IniCase> {};

TEST_P(FirmwareIni, ChoosesEntry) {
  EXPECT_EQ(ChooseFirmwareEntry(GetParam().ini, "JarnD6711", "KX-1"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareIni,
    ::testing::Values(IniCase{"Plain", "KX-1\r\nJarnD6711\r\nmain.hex\r\n", "main.hex"},
                      IniCase{"RaggedLastGroupIgnored", "KX-2\nJarnD6711\na.hex\nKX-1\nJarnD6711\n", ""},
                      IniCase{"FirstMatchWins", "KX-1\nJarnD6711\na.hex\nX\nJarnD6711\nb.hex\n", "a.hex"},
                      IniCase{"WildcardStillNeedsTheClass", "X\nOther\na.hex\nx\nJarnD6711\nb.hex\n", "b.hex"},
                      IniCase{"ModelListWithoutCase", "KX-5:kx-1\njarnd6711\nc.hex", "c.hex"},
                      IniCase{"EmptyLinesDoNotCount", "\r\n\r\nKX-1\r\n\r\n\nJarnD6711\r\nd.hex", "d.hex"},
                      IniCase{"NoMatch", "KX-2\nJarnD6711\na.hex\nKX-1\nOther\nb.hex", ""}, IniCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class FirmwarePackage : public ::testing::Test {
 protected:
  // The program folder is private, so nothing can land in a real one.
  void SetUp() override { fs::create_directories(program); }

  int Load(const std::string& path, const std::string& hwClass = "JarnD6711", const std::string& model = "KX-1") {
    image.clear();
    chosen.clear();
    first = 0;
    return LoadFirmwareFile(hwClass, model, image, path, chosen, first);
  }

  TempDir dir;
  fs::path program = dir.Path() / "program";
  ScopedEnv home{"TRAVO_HOME", program.string()};
  std::vector<uint8_t> image;
  std::string chosen;
  uint32_t first = 0;
};

TEST_F(FirmwarePackage, LoadsTheChosenEntry) {
  const std::vector<uint8_t> bytes = ImageWithBlock(300, 40, "JarnD6711");
  const std::string hex = HexFileOf(dir, "main.hex", bytes, 0x00012000);
  const std::string package =
      PackageOf(dir, "fw.zip",
                {{"Info.ini", "KX-9\r\nJarnD6711\r\nother.hex\r\nKX-1\r\nJarnD6711\r\nmain.hex\r\n"},
                 {"main.hex", ReadText(hex)},
                 {"other.hex", ":00000001FF\n"}});
  ASSERT_EQ(Load(package), 0);
  EXPECT_EQ(chosen, "main.hex");
  EXPECT_EQ(first, 0x00012000u);
  EXPECT_EQ(image, bytes);

  // Extensions are compared without regard to case.
  const std::string upper = dir.File("FW.ZIP");
  fs::copy_file(package, upper);
  EXPECT_EQ(Load(upper), 0);
  const std::string upperHex = dir.File("MAIN.HEX");
  fs::copy_file(hex, upperHex);
  ASSERT_EQ(Load(upperHex), 0);
  EXPECT_EQ(chosen, upperHex);
  EXPECT_EQ(image, bytes);
}

TEST_F(FirmwarePackage, Statuses) {
  const std::string good = ":0100000001FE\n:00000001FF\n";
  struct Case {
    const char* name;
    std::string path;
    int status;
  } cases[] = {
      {"NoEntryForInstrument", PackageOf(dir, "a.zip", {{"Info.ini", "KX-2\nJarnD6711\nm.hex\n"}, {"m.hex", good}}),
       kFirmwareNoEntry},
      {"NoInfoIni", PackageOf(dir, "b.zip", {{"info.txt", "KX-1\nJarnD6711\nm.hex\n"}, {"m.hex", good}}),
       kFirmwareFileNotFound},
      {"InfoIniNameIsExact", PackageOf(dir, "c.zip", {{"INFO.INI", "KX-1\nJarnD6711\nm.hex\n"}, {"m.hex", good}}),
       kFirmwareFileNotFound},
      {"ChosenEntryMissing", PackageOf(dir, "d.zip", {{"Info.ini", "KX-1\nJarnD6711\nM.hex\n"}, {"m.hex", good}}),
       kFirmwareFileNotFound},
      {"MalformedHexEntry", PackageOf(dir, "e.zip", {{"Info.ini", "X\nJarnD6711\nm.hex\n"}, {"m.hex", "junk\n"}}), 1},
      {"OtherExtension", dir.File("firmware.txt"), kFirmwareFileNotFound},
      {"MissingPackage", dir.File("missing.zip"), kFirmwareFileNotFound},
      {"MissingHex", dir.File("missing.hex"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.path), c.status);
  }
}

TEST_F(FirmwarePackage, DamagedArchivesAreNotFound) {
  const std::string package =
      PackageOf(dir, "good.zip", {{"Info.ini", "X\nJarnD6711\nm.hex\n"}, {"m.hex", std::string(5000, 'A')}});
  std::vector<uint8_t> bytes = ReadBytes(package);
  const std::string garbage = dir.File("garbage.zip");
  WriteText(garbage, "this is not an archive at all, not even close");
  EXPECT_EQ(Load(garbage), kFirmwareFileNotFound);

  const std::string truncated = dir.File("truncated.zip");
  WriteBytes(truncated, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
  EXPECT_EQ(Load(truncated), kFirmwareFileNotFound);

  // A damaged entry body fails its CRC or its inflation.
  std::vector<uint8_t> spoiled = bytes;
  for (size_t i = 60; i < 90; ++i) spoiled[i] ^= 0x5A;
  const std::string corrupt = dir.File("corrupt.zip");
  WriteBytes(corrupt, spoiled);
  EXPECT_EQ(Load(corrupt), kFirmwareFileNotFound);
}

// An entry name that climbs out of a folder is only a name: the entry is
// loaded from memory and nothing is written anywhere.
TEST_F(FirmwarePackage, EntryNamesNeverReachTheDisk) {
  const std::string package = PackageOf(
      dir, "escape.zip", {{"Info.ini", "X\nJarnD6711\n../x.hex\n"}, {"../x.hex", ":0100000007F8\n:00000001FF\n"}});
  std::vector<fs::path> before;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) before.push_back(entry.path());
  ASSERT_EQ(Load(package), 0);
  EXPECT_EQ(chosen, "../x.hex");
  EXPECT_EQ(image, std::vector<uint8_t>{7});
  std::vector<fs::path> after;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) after.push_back(entry.path());
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(dir.Path() / "x.hex"));
}

TEST(FirmwareFileInfoTest, Blocks) {
  FirmwareFileInfo info;
  const std::vector<uint8_t> plain = ImageWithBlock(200, 17, "JarnD6711");
  ASSERT_EQ(ReadFirmwareFileInfo(plain.data(), plain.size(), info), 0);
  EXPECT_EQ(info.swcls, "JarnD6711");
  EXPECT_EQ(info.swrev, "2.105");
  EXPECT_EQ(info.build, "7.3.2021");
  EXPECT_TRUE(info.allow.empty());
  EXPECT_EQ(info.versionText, "File Version : 2.105 JarnD6711 7.3.2021\r\n");

  const std::vector<uint8_t> allowed = ImageWithBlock(200, 0, "JarnD6711", "Dev0001:KX-Lab");
  ASSERT_EQ(ReadFirmwareFileInfo(allowed.data(), allowed.size(), info), 0);
  EXPECT_EQ(info.allow, (std::vector<std::string>{"Dev0001", "KX-Lab"}));
  EXPECT_EQ(info.versionText, "File Version : 2.105 JarnD6711 7.3.2021 (Dev0001,KX-Lab)\r\n");

  // The second marker, no keys: the defaults.
  const std::string second = std::string("\x01\x02Kestrelon Works KXxxx", 23) + '\0';
  ASSERT_EQ(ReadFirmwareFileInfo(reinterpret_cast<const uint8_t*>(second.data()), second.size(), info), 0);
  EXPECT_EQ(info.versionText, "File Version : 0.000 Default 1.1.1900\r\n");
}

TEST(FirmwareFileInfoTest, NeverReadsPastTheImage) {
  FirmwareFileInfo info;
  // A block without its zero at the very end of the image; exact-size
  // buffers let the sanitizers see a read past them.
  const std::string tail = "Kestrelon Works XXXXX;SWCLS=Tail";
  std::vector<uint8_t> image(tail.begin(), tail.end());
  ASSERT_EQ(ReadFirmwareFileInfo(image.data(), image.size(), info), 0);
  EXPECT_EQ(info.swcls, "Tail");

  const std::string cut = "xxKestrelon Works XXXX";
  image.assign(cut.begin(), cut.end());
  EXPECT_EQ(ReadFirmwareFileInfo(image.data(), image.size(), info), kFirmwareFileNotFound);
  EXPECT_EQ(ReadFirmwareFileInfo(nullptr, 0, info), kFirmwareFileNotFound);

  // "ALLOW=" cut short at the end.
  std::string allow = "Kestrelon Works XXXXX;SWCLS=A;";
  allow += '\0';
  allow += "ALLOW=Dev1";
  image.assign(allow.begin(), allow.end());
  ASSERT_EQ(ReadFirmwareFileInfo(image.data(), image.size(), info), 0);
  EXPECT_EQ(info.allow, std::vector<std::string>{"Dev1"});
}

TEST(DscImage, PaddingAndHeader) {
  for (size_t size : {243u, 244u, 500u, 0u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 31 + 5);
    const std::vector<uint8_t> dsc = BuildDscImage(image);
    const bool padded = (size + 12) % 256 == 0;
    ASSERT_EQ(dsc.size(), size + 12 + (padded ? 1 : 0));
    if (padded) {
      EXPECT_EQ(dsc.back(), 0xFF);
    }
    EXPECT_EQ(std::vector<uint8_t>(dsc.begin(), dsc.begin() + 4), (std::vector<uint8_t>{0x51, 0x64, 0x83, 0x00}));
    const uint32_t length = dsc[4] | dsc[5] << 8 | dsc[6] << 16 | static_cast<uint32_t>(dsc[7]) << 24;
    EXPECT_EQ(length, dsc.size() - 12);
    EXPECT_EQ(dsc[8] | dsc[9] << 8, Xmodem(dsc.data() + 12, length));
    EXPECT_EQ(dsc[10] | dsc[11] << 8, Xmodem(dsc.data(), 10));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), dsc.begin() + 12));
    EXPECT_EQ(CheckDscImage(dsc), 0);
  }
  EXPECT_EQ(BuildDscImage(std::vector<uint8_t>(243)).size(), 255u);
  EXPECT_EQ(BuildDscImage(std::vector<uint8_t>(244)).size(), 257u);
}

TEST(DscImage, Damage) {
  const std::vector<uint8_t> good = BuildDscImage(std::vector<uint8_t>(100, 0x42));
  struct Case {
    const char* name;
    size_t at;  // byte flipped; past the end: cut to `cut` bytes
    size_t cut;
    int expected;
  } cases[] = {
      {"ImageByte", 50, 0, kDscBadCrc},    {"Magic", 1, 0, kDscWrongMagic},  {"ImageCrc", 8, 0, kDscBadCrc},
      {"HeaderCrc", 11, 0, kDscBadCrc},    {"Length", 4, 0, kDscBadCrc},     {"Truncated", ~0u, 60, kDscBadCrc},
      {"HeaderOnly", ~0u, 10, kDscBadCrc}, {"Tiny", ~0u, 3, kDscWrongMagic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = good;
    if (c.at < data.size())
      data[c.at] ^= 0x01;
    else
      data.resize(c.cut);
    EXPECT_EQ(CheckDscImage(data), c.expected);
  }
}

}  // namespace
}  // namespace travo::test
