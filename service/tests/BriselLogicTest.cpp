// The demo-data text, the EEPROM image layout, the partner-file search and
// the hexadecimal transfer fields.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BriselLogic.h"
#include "TestSupport.h"

namespace travo::test {
namespace {

using namespace travo::brisel;

std::vector<float> Floats(const std::vector<uint8_t>& bytes) {
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

TEST(DemoData, FirstLineNeedsExactlyThreeGapsAndEveryLineFourNumbers) {
  struct Row {
    const char* text;
    bool accepted;
  };
  for (const Row& row : {
           Row{"1 2 3 4", true}, Row{"1 2 3 4\n", true}, Row{"1\t2\t3\t4\r\n5 6 7 8\r\n", true},
           Row{"  1 2 3 4", true},  // leading blanks are no gap
           Row{"1   2 3 4", true},  // a run of blanks is one gap
           Row{"1 2 3", false},     // three numbers
           Row{"1 2 3 4 ", false},  // a trailing blank is a fourth gap
           Row{"1 2 3 4 5", false}, Row{"", false},
           Row{"1 2 3 4\n1 2 3\n", false},                                          // a later line without four numbers
           Row{"1 2 3 4\n\n", false},                                               // a blank line holds no numbers
           Row{"a b c d", false}, Row{"1 2 3 x", false}, Row{"1 2 3 1e99", false},  // does not fit a float
           Row{"1 2 3 4\n5 6 7 8 9 10\n", true},  // later lines: four numbers, the rest ignored
       }) {
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(ParseDemoData(row.text, out), row.accepted) << row.text;
    if (!row.accepted) {
      EXPECT_TRUE(out.empty()) << row.text;
    }
  }
}

TEST(DemoData, ValuesInLineOrderSixteenBytesALine) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(ParseDemoData("1.5 -2 +3e2 .25\n-0.5\t1E-1 7 8\n", out));
  EXPECT_EQ(Floats(out), (std::vector<float>{1.5F, -2.0F, 300.0F, 0.25F, -0.5F, 0.1F, 7.0F, 8.0F}));

  std::string text;
  for (int i = 0; i < 100; ++i) text += std::to_string(i) + " 1 2 3\n";
  ASSERT_TRUE(ParseDemoData(text, out));
  EXPECT_EQ(out.size(), 1600U);
  EXPECT_EQ(Floats(out)[99 * 4], 99.0F);
}

TEST(DemoData, LinesSplitAtNewlineWithoutCarriageReturn) {
  EXPECT_EQ(SplitDemoLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitDemoLines("a\n\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(SplitDemoLines("").empty());
}

std::vector<uint8_t> LayoutImage(size_t size = 0x8000) {
  std::vector<uint8_t> image(size, 0xEE);
  image[kFirmwareVersionOffset] = 0x12;
  image[kFirmwareVersionOffset + 1] = 0x34;
  image[kAppVersionOffset] = 0xAB;
  image[kAppVersionOffset + 1] = 0x0F;
  image[kSerialLengthOffset] = 4;
  std::memcpy(image.data() + kSerialTextOffset, "P12", 4);
  return image;
}

TEST(ImageLayout, FieldsAtTheirOffsets) {
  ImageInfo info;
  ASSERT_EQ(ReadImageInfo(LayoutImage(), info), ImageStatus::kOk);
  EXPECT_EQ(info.firmwareVersion, "1.23.4");
  EXPECT_EQ(info.appVersion, "a.b0.f");
  EXPECT_EQ(info.serial, "P12");
  EXPECT_EQ(FormatVersion(0, 0), "0.00.0");
}

TEST(ImageLayout, RefusesWhatDoesNotFitTheLayout) {
  struct Row {
    size_t size;
    int serialLength;
    ImageStatus status;
  };
  for (const Row& row : {
           Row{kImageLayoutEnd, 4, ImageStatus::kOk},
           Row{kImageLayoutEnd - 1, 4, ImageStatus::kTooShort},
           Row{0, 0, ImageStatus::kTooShort},
           Row{kMaxImageSize, 4, ImageStatus::kOk},
           Row{kMaxImageSize + 1, 4, ImageStatus::kTooLarge},
           Row{0x8000, 20, ImageStatus::kOk},
           Row{0x8000, 21, ImageStatus::kBadSerialLength},
           Row{0x8000, 255, ImageStatus::kBadSerialLength},
       }) {
    std::vector<uint8_t> image = row.size >= kImageLayoutEnd ? LayoutImage(row.size) : std::vector<uint8_t>(row.size);
    if (row.size >= kImageLayoutEnd) image[kSerialLengthOffset] = static_cast<uint8_t>(row.serialLength);
    ImageInfo info;
    info.serial = "kept";
    EXPECT_EQ(ReadImageInfo(image, info), row.status) << row.size << " " << row.serialLength;
    if (row.status != ImageStatus::kOk)
      EXPECT_EQ(info.serial, "kept");
    else
      EXPECT_LE(info.serial.size(), 20U);
  }
}

TEST(ImageLayout, SerialLengthCountsTheZeroAndTextStopsAtIt) {
  std::vector<uint8_t> image = LayoutImage();
  image[kSerialLengthOffset] = 20;  // a full buffer without a zero: 20 characters at most
  std::memset(image.data() + kSerialTextOffset, 'S', 25);
  ImageInfo info;
  ASSERT_EQ(ReadImageInfo(image, info), ImageStatus::kOk);
  EXPECT_EQ(info.serial, std::string(20, 'S'));
  image[kSerialLengthOffset] = 0;
  ASSERT_EQ(ReadImageInfo(image, info), ImageStatus::kOk);
  EXPECT_EQ(info.serial, "");
}

TEST(ImageLayout, SerialNumberIsWrittenWithItsLengthAndZero) {
  std::vector<uint8_t> image = LayoutImage();
  std::memset(image.data() + kSerialTextOffset, 'X', 20);
  ASSERT_TRUE(PutSerialNumber(image, "AB123"));
  EXPECT_EQ(image[kSerialLengthOffset], 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + kSerialTextOffset), 6), std::string("AB123\0", 6));
  EXPECT_EQ(image[kSerialTextOffset + 6], 'X');  // nothing beyond the zero is touched
  ImageInfo info;
  ASSERT_EQ(ReadImageInfo(image, info), ImageStatus::kOk);
  EXPECT_EQ(info.serial, "AB123");

  const std::vector<uint8_t> before = image;
  EXPECT_TRUE(PutSerialNumber(image, std::string(19, 'N')));
  EXPECT_EQ(image[kSerialLengthOffset], 20);
  image = before;
  EXPECT_FALSE(PutSerialNumber(image, std::string(20, 'N')));
  EXPECT_EQ(image, before);
  std::vector<uint8_t> shortImage(kImageLayoutEnd - 1);
  EXPECT_FALSE(PutSerialNumber(shortImage, "A"));
}

TEST(PartnerFile, FirstFileOfTheOtherExtensionInTheSameFolder) {
  TempDir dir;
  EXPECT_EQ(FindPartnerFile(dir.File("image.bin"), "upd"), "");
  for (const char* name : {"image.bin", "b.UPD", "a.upd.txt", "c.upd"}) std::ofstream(dir.File(name)) << "x";
  std::filesystem::create_directory(dir.File("a.upd"));  // a folder is no file
  EXPECT_EQ(FindPartnerFile(dir.File("image.bin"), "upd"), dir.File("b.UPD"));
  EXPECT_EQ(FindPartnerFile(dir.File("c.upd"), "bin"), dir.File("image.bin"));
  EXPECT_EQ(FindPartnerFile(dir.File("missing/x.bin"), "upd"), "");
}

TEST(HexField, ReadLikeScanfHex) {
  struct Row {
    const char* text;
    bool ok;
    uint32_t value;
  };
  for (const Row& row : {Row{"0000", true, 0}, Row{"8000", true, 0x8000}, Row{" 7fFF", true, 0x7FFF},
                         Row{"0x10", true, 0x10}, Row{"12zz", true, 0x12}, Row{"", false, 0}, Row{"zz", false, 0},
                         Row{"FFFFFFFF", true, 0xFFFFFFFF}, Row{"100000000", false, 0}}) {
    uint32_t value = 77;
    EXPECT_EQ(ParseHexField(row.text, value), row.ok) << row.text;
    EXPECT_EQ(value, row.ok ? row.value : 77U) << row.text;
  }
}

TEST(HexField, TransfersStayInTheAddressSpace) {
  EXPECT_TRUE(FitsAddressSpace(0, 0x10000));
  EXPECT_TRUE(FitsAddressSpace(0x7000, 0x1000));
  EXPECT_FALSE(FitsAddressSpace(0x8000, 0x8001));
  EXPECT_FALSE(FitsAddressSpace(0, 0x10001));
  EXPECT_FALSE(FitsAddressSpace(0xFFFFFFFF, 2));  // no wrap
}

}  // namespace
}  // namespace travo::test
