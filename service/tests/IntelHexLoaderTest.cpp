// The USB controller's hex loader (fixed field positions, segments of at most
// 4096 bytes, its limits) and the EZ-USB loader requests on recorded units.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "FirmwareTestSupport.h"
#include "IntelHexLoader.h"
#include "PromptHost.h"
#include "SimEzusbLink.h"
#include "services/AppCounters.h"

namespace travo::test {
namespace {

// A data record in the plain layout with a correct checksum.
std::string Data(unsigned address, const std::vector<uint8_t>& bytes) {
  unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF);
  char head[16];
  std::snprintf(head, sizeof head, ":%02X%04X00", static_cast<unsigned>(bytes.size()), address & 0xFFFF);
  std::string line = head;
  for (uint8_t b : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", b);
    line += pair;
    sum += b;
  }
  char check[4];
  std::snprintf(check, sizeof check, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + check;
}

std::vector<uint8_t> Run(size_t n, uint8_t first) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

const std::string kEnd = ":00000001FF\n";

struct LoadCase {
  const char* name;
  std::string text;
  bool spacedFlag;
  int result;
  std::vector<HexSegment> segments;
  std::string message;
};

std::string Repeat(int count, unsigned step, unsigned size) {
  std::string text;
  for (int i = 0; i < count; ++i) text += Data(static_cast<unsigned>(i) * step, Run(size, static_cast<uint8_t>(i)));
  return text;
}

std::vector<LoadCase> LoadCases() {
  std::vector<HexSegment> maxSegments(EzusbHexImage::kMaxSegments);
  for (size_t i = 0; i < maxSegments.size(); ++i) maxSegments[i] = {static_cast<uint32_t>(2 * i), 1};
  return {
      {"ThreeBytes", ":0300000002010017\n" + kEnd, false, 3, {{0, 3}}, ""},
      {"ChecksumIgnored", ":03000000020100AA\n" + kEnd, false, 3, {{0, 3}}, ""},
      {"CrLfLines", ":0300000002010017\r\n:00000001FF\r\n", false, 3, {{0, 3}}, ""},
      {"ContiguousMerge",
       Data(0, Run(16, 0)) + Data(0x10, Run(16, 16)) + Data(0x30, Run(16, 0)) + kEnd,
       false,
       48,
       {{0, 32}, {0x30, 16}},
       ""},
      {"MergeStopsAt4096", Repeat(257, 16, 16) + kEnd, false, 257 * 16, {{0, 4096}, {4096, 16}}, ""},
      {"SpacedFromBlank", ": 03 0000 00 020100 17\n: 00 0000 01 FF\n", false, 3, {{0, 3}}, ""},
      {"SpacedIsSticky", ": 03 0000 00 020100 17\n" + kEnd, false, -1, {{0, 3}}, ""},
      {"SpacedByFlag", ": 03 0010 00 020100 17\n: 00 0000 01 FF\n", true, 3, {{0x10, 3}}, ""},
      {"OtherTypesSkipped", ":020000040001F9\n:0300000002010017\n" + kEnd, false, 3, {{0, 3}}, ""},
      {"SegmentBase", ":020000020100FB\n:0100000041BE\n" + kEnd, false, 1, {{0x1000, 1}}, ""},
      {"BaseOutOfRange",
       ":0300000002010017\n:020000021000EC\n:0100000041BE\n" + kEnd,
       false,
       3,
       {{0, 3}},
       kHexAddressOutOfRange},
      {"RecordPastTop",
       ":0300000002010017\n" + Data(0xFFFE, {1, 2, 3}) + kEnd,
       false,
       -1,
       {{0, 3}},
       kHexAddressOutOfRange},
      {"RecordEndsAtTop", Data(0xFFFD, {1, 2, 3}) + kEnd, false, 3, {{0xFFFD, 3}}, ""},
      {"NoEndRecord", ":0300000002010017\n", false, -1, {{0, 3}}, ""},
      {"NotARecord", ":0300000002010017\n\n" + kEnd, false, -1, {{0, 3}}, ""},
      {"NoColon", "0300000002010017\n", false, -1, {}, ""},
      {"BadDigit", ":03000000020G0017\n" + kEnd, false, -1, {}, ""},
      {"ShortData", ":0300000002\n" + kEnd, false, -1, {}, ""},
      {"MaxSegments", Repeat(4096, 2, 1) + kEnd, false, 4096, maxSegments, ""},
      {"TooManySegments", Repeat(4097, 2, 1) + kEnd, false, -1, maxSegments, kHexTooManySegments},
  };
}

class HexLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(HexLoad, Text) {
  const LoadCase& c = GetParam();
  EzusbHexImage hex;
  hex.segments.push_back({7, 7});  // a previous load's table is dropped
  std::string message;
  EXPECT_EQ(LoadIntelHexText(c.text, hex, c.spacedFlag, &message), c.result);
  EXPECT_EQ(message, c.message);
  ASSERT_EQ(hex.segments.size(), c.segments.size());
  for (size_t i = 0; i < c.segments.size(); ++i) {
    EXPECT_EQ(hex.segments[i].start, c.segments[i].start) << i;
    EXPECT_EQ(hex.segments[i].length, c.segments[i].length) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HexLoad, ::testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HexLoadBytes, LandAtTheirAddress) {
  EzusbHexImage hex;
  ASSERT_EQ(LoadIntelHexText(": 03 0000 00 020100 17\n: 02 0010 00 ABCD 00\n: 00 0000 01 FF\n", hex), 5);
  EXPECT_EQ(hex.image[0], 0x02);
  EXPECT_EQ(hex.image[1], 0x01);
  EXPECT_EQ(hex.image[0x10], 0xAB);
  EXPECT_EQ(hex.image[0x11], 0xCD);
  EXPECT_EQ(hex.Data(hex.segments[1]), hex.image.data() + 0x10);
}

TEST(HexLoadFile, MissingFileAndMessageBox) {
  TempDir dir;
  EzusbHexImage hex;
  EXPECT_EQ(LoadIntelHex(dir.File("missing.hex"), hex), 0);

  RecordingAppCounters counters;
  ScopedAppCounters scoped{counters};
  const std::string path = dir.File("range.hex");
  std::ofstream(path) << ":020000021000EC\n:0100000041BE\n" << kEnd;
  EXPECT_EQ(LoadIntelHex(path, hex), 0);
  ASSERT_EQ(counters.MessageBoxes().size(), 1u);
  EXPECT_EQ(counters.MessageBoxes()[0].text, kHexAddressOutOfRange);
  EXPECT_EQ(counters.MessageBoxes()[0].flags & MB_ICONMASK, MB_ICONSTOP);
}

// Random files of scattered runs (some contiguous, some with gaps, records of
// 1 to 32 bytes) load to the bytes objcopy makes of them.
TEST(HexLoadFile, EqualsObjcopy) {
  TempDir dir;
  std::mt19937 random(46);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    unsigned address = random() % 0x100;
    unsigned first = address, last = address;
    while (true) {
      const unsigned size = 1 + random() % 32;
      if (address + size > 0x10000) break;
      std::vector<uint8_t> bytes(size);
      for (auto& b : bytes) b = static_cast<uint8_t>(random());
      text += Data(address, bytes);
      last = address + size;
      address += size + (random() % 4 == 0 ? random() % 600 : 0);
      if (text.size() > 60000) break;
    }
    text += kEnd;
    const std::string hexPath = dir.File("f" + std::to_string(round) + ".hex");
    const std::string binPath = dir.File("f" + std::to_string(round) + ".bin");
    std::ofstream(hexPath) << text;
    ASSERT_EQ(RunChild({"/usr/bin/objcopy", "-I", "ihex", "-O", "binary", "--gap-fill", "0", hexPath, binPath}), 0);
    EzusbHexImage hex;
    ASSERT_GT(LoadIntelHex(hexPath, hex), 0);
    std::ifstream bin(binPath, std::ios::binary);
    std::vector<uint8_t> expected((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
    ASSERT_EQ(expected.size(), last - first);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), hex.image.begin() + first));
    for (const HexSegment& segment : hex.segments) EXPECT_LE(segment.length, EzusbHexImage::kMaxSegmentBytes);
  }
}

// --- The loader requests on recorded units.

class EzusbRequests : public ::testing::Test {
 protected:
  std::vector<sim::SimVendorRequest> Requests(int index) {
    sim::SimUsbDevice* device = usb.Device(index);
    std::lock_guard lock(usb.Mutex());
    return device->vendorRequests;
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& box : counters.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  RecordingAppCounters counters;
  ScopedAppCounters scoped{counters};
  sim::SimEzUsb usb;
  SimEzusbLink link{usb};
};

TEST_F(EzusbRequests, HoldDownloadRelease) {
  usb.Attach(0);
  const std::vector<uint8_t> low{1, 2, 3}, high{4, 5};
  EXPECT_EQ(EzusbHoldCpu(link), 1);
  EXPECT_EQ(EzusbDownload(link, 0x1FFD, low.data(), low.size()), 1);
  EXPECT_EQ(EzusbDownload(link, 0x2000, high.data(), high.size()), 1);
  EXPECT_EQ(EzusbReleaseCpu(link), 1);
  const auto requests = Requests(0);
  ASSERT_EQ(requests.size(), 4u);
  const struct {
    uint8_t request;
    uint16_t value;
    std::vector<uint8_t> data;
  } expected[] = {{0xA0, 0x7F92, {1}}, {0xA0, 0x1FFD, low}, {0xA3, 0x2000, high}, {0xA0, 0x7F92, {0}}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(requests[i].request, expected[i].request) << i;
    EXPECT_EQ(requests[i].value, expected[i].value) << i;
    EXPECT_EQ(requests[i].index, 0) << i;
    EXPECT_EQ(requests[i].data, expected[i].data) << i;
  }
  EXPECT_EQ(link.opens, 4);
  EXPECT_EQ(link.closes, 4);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EzusbRequests, SecondDeviceWhenFirstDoesNotOpen) {
  usb.Attach(0).refuseOpen = true;
  usb.Attach(1);
  EXPECT_EQ(EzusbHoldCpu(link), 1);
  EXPECT_EQ(Requests(1).size(), 1u);
  EXPECT_TRUE(Requests(0).empty());
}

TEST_F(EzusbRequests, FailuresShowTheirMessagesAndClose) {
  const std::vector<uint8_t> data{1};
  EXPECT_EQ(EzusbHoldCpu(link), -1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Failed to Open Driver"});

  sim::SimUsbDevice& device = usb.Attach(0);
  device.refuseVendorRequest = 0xA0;
  EXPECT_EQ(EzusbReleaseCpu(link), -1);
  EXPECT_EQ(EzusbDownload(link, 0x100, data.data(), 1), -1);
  device.refuseVendorRequest = 0xA3;
  EXPECT_EQ(EzusbDownload(link, 0x2000, data.data(), 1), -1);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Failed to Open Driver", "Reset Failed!", "Anchor Download failed!",
                                               "Vendor Request failed", "Anchor Download failed!"}));
  for (const auto& box : counters.MessageBoxes()) EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.closes, 3);
}

TEST_F(EzusbRequests, DownloadPastTheTopSendsNothing) {
  usb.Attach(0);
  const std::vector<uint8_t> data(0x20);
  EXPECT_EQ(EzusbDownload(link, 0xFFF0, data.data(), data.size()), -1);
  EXPECT_TRUE(Requests(0).empty());
  EXPECT_EQ(EzusbDownload(link, 0xFFE0, data.data(), data.size()), 1);
}

TEST(EzusbLibusbLink, OnlyEzusbNamesOpen) {
  auto link = MakeLibusbEzusbLink(0xFFFF, 0xFFFF);  // ids no device has
  const uint8_t byte = 1;
  for (const char* name : {"", "usb-0", "ezusb-", "ezusb-x", "Ezusb-0", "EZUSB-1"})
    EXPECT_FALSE(link->Open(name)) << name;
  EXPECT_FALSE(link->VendorOut(0xA0, 0x7F92, 0, &byte, 1));
  link->Close();
}

}  // namespace
}  // namespace travo::test
