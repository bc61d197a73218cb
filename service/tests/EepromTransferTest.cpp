// The EEPROM transfer engine and the identity check on a simulated
// instrument controller through the USB transport.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "EepromTransfer.h"
#include "PromptHost.h"
#include "SimEzUsb.h"
#include "Tamsel.h"
#include "UsbLayer.h"
#include "services/AppCounters.h"

namespace travo::test {
namespace {

// Forwards to the device's blocks and records every call.
class RecordingBlocks final : public IEepromBlocks {
 public:
  struct Call {
    char kind;
    uint16_t address;
    int count;
    bool operator==(const Call&) const = default;
  };
  explicit RecordingBlocks(IEepromBlocks& inner) : m_inner(inner) {}
  int WriteEepromBlock(uint16_t address, const uint8_t* data, int count) override {
    calls.push_back({'w', address, count});
    return m_inner.WriteEepromBlock(address, data, count);
  }
  bool ReadEepromBlock(uint16_t address, uint8_t* buffer, int count) override {
    calls.push_back({'r', address, count});
    return m_inner.ReadEepromBlock(address, buffer, count);
  }
  std::vector<Call> calls;

 private:
  IEepromBlocks& m_inner;
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

class EepromEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    usb::SetUsbLayer(&ezusb);
    device = &ezusb.Attach(0, 0x1008);
    device->firmwareClass = 0x72;
  }
  void TearDown() override {
    API_CloseDriver("1008_0000");
    EXPECT_EQ(usb::OpenDeviceCount(), 0);
    usb::SetUsbLayer(nullptr);
  }
  EepromTransferEngine Engine() {
    EepromCallbacks callbacks;
    callbacks.beforeChunk = [this] { ++pumps; };
    callbacks.phase = [this](EepromPhase phase) {
      if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    };
    callbacks.progress = [this](int64_t position, int64_t range) {
      percents.push_back(EepromPercent(position, range));
    };
    return EepromTransferEngine(recorder, callbacks);
  }
  std::vector<uint8_t> Eeprom(size_t from, size_t n) {
    std::lock_guard lock(ezusb.Mutex());
    return {device->eeprom.begin() + from, device->eeprom.begin() + from + n};
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& box : counters.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters{counters};
  sim::SimEzUsb ezusb;
  sim::SimUsbDevice* device = nullptr;
  UsbEepromBlocks blocks{"1008_0000"};
  RecordingBlocks recorder{blocks};
  int pumps = 0;
  std::vector<EepromPhase> phases;
  std::vector<int> percents;
};

TEST_F(EepromEngine, WriteThenVerifyInChunksWithPercentages) {
  const auto image = Pattern(61);
  auto engine = Engine();
  EXPECT_EQ(engine.WriteAndVerify(0, image), EepromResult::kOk);
  EXPECT_EQ(recorder.calls,
            (std::vector<RecordingBlocks::Call>{{'w', 0, 60}, {'w', 60, 1}, {'r', 0, 60}, {'r', 60, 1}}));
  EXPECT_EQ(percents, (std::vector<int>{49, 50, 99, 100}));
  EXPECT_EQ(phases, (std::vector<EepromPhase>{EepromPhase::kWriting, EepromPhase::kComparing}));
  EXPECT_EQ(pumps, 4);
  EXPECT_EQ(Eeprom(0, 61), image);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EepromEngine, AddressAdvancesByChunk) {
  const auto image = Pattern(100);
  auto engine = Engine();
  ASSERT_EQ(engine.WriteAndVerify(0x10, image), EepromResult::kOk);
  EXPECT_EQ(Eeprom(0x10, 100), image);
  EXPECT_EQ(Eeprom(0x74, 1), std::vector<uint8_t>{0});
  EXPECT_EQ(recorder.calls[1], (RecordingBlocks::Call{'w', 0x4C, 40}));  // ends at 0x73
}

TEST_F(EepromEngine, ReadsInChunks) {
  const struct {
    uint32_t address;
    size_t length;
    size_t reads;
    RecordingBlocks::Call last;
  } cases[] = {{0x0000, 0x8000, 547, {'r', 0x7FF8, 8}},
               {0x7000, 0x1000, 69, {'r', 0x7FF0, 16}},
               {0xFFC4, 60, 1, {'r', 0xFFC4, 60}}};
  {
    std::lock_guard lock(ezusb.Mutex());
    std::iota(device->eeprom.begin(), device->eeprom.end(), uint8_t{0});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    recorder.calls.clear();
    percents.clear();
    std::vector<uint8_t> out;
    auto engine = Engine();
    ASSERT_EQ(engine.Read(c.address, c.length, out), EepromResult::kOk);
    EXPECT_EQ(recorder.calls.size(), c.reads);
    EXPECT_EQ(recorder.calls.back(), c.last);
    EXPECT_EQ(out, Eeprom(c.address, c.length));
    EXPECT_EQ(percents.back(), 100);
  }
}

TEST_F(EepromEngine, FailuresStopWithTheirMessages) {
  const auto image = Pattern(130);
  {
    device->refuseEepromWrites = true;
    auto engine = Engine();
    EXPECT_EQ(engine.WriteAndVerify(0, image), EepromResult::kWriteRefused);
    EXPECT_EQ(recorder.calls.size(), 1u);
    device->refuseEepromWrites = false;
  }
  {
    recorder.calls.clear();
    auto engine = Engine();  // the EEPROM still holds zeros
    EXPECT_EQ(engine.Compare(0, image), EepromResult::kCompareFailed);
    EXPECT_EQ(recorder.calls.size(), 1u);
  }
  {
    recorder.calls.clear();
    device->eepromReadsLeft = 1;  // the second read back goes unanswered
    auto engine = Engine();
    EXPECT_EQ(engine.WriteAndVerify(0, image), EepromResult::kCompareFailed);
    EXPECT_EQ(recorder.calls.size(), 5u);
  }
  {
    recorder.calls.clear();
    API_CloseDriver("1008_0000");  // the unanswered read marked the device failed
    device->eepromReadsLeft = 2;
    std::vector<uint8_t> out;
    auto engine = Engine();
    EXPECT_EQ(engine.Read(0, 200, out), EepromResult::kReadFailed);
    EXPECT_EQ(recorder.calls.size(), 3u);
  }
  EXPECT_EQ(Boxes(), (std::vector<std::string>{kEepromWriteFailed, kEepromCompareFailed, kEepromCompareFailed,
                                               kEepromReadFailed}));
  for (const auto& box : counters.MessageBoxes()) EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONEXCLAMATION);
}

TEST_F(EepromEngine, LimitsSendNothing) {
  const struct {
    uint32_t address;
    size_t length;
    EepromResult result;
  } cases[] = {{0, 65537, EepromResult::kTooLarge},
               {0xFFF0, 0x11, EepromResult::kOutOfRange},
               {1, 0x10000, EepromResult::kOutOfRange},
               {0, 0x10000, EepromResult::kOk},
               {0x10000, 0, EepromResult::kOk}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    recorder.calls.clear();
    const auto image = Pattern(c.length);
    std::vector<uint8_t> out;
    auto engine = Engine();
    EXPECT_EQ(engine.Read(c.address, c.length, out), c.result);
    if (c.result != EepromResult::kOk) {
      EXPECT_EQ(engine.Compare(c.address, image), c.result);
      EXPECT_EQ(engine.WriteAndVerify(c.address, image), c.result);
      EXPECT_TRUE(recorder.calls.empty());
    }
  }
}

TEST_F(EepromEngine, EmptyImageSucceedsWithoutTransfers) {
  auto engine = Engine();
  EXPECT_EQ(engine.WriteAndVerify(0, {}), EepromResult::kOk);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_TRUE(percents.empty());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EepromEngine, IdentityCheck) {
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  std::string name;
  EXPECT_EQ(CheckUsbController(0, name), 0);
  EXPECT_EQ(name, "1008_0000");

  device->firmwareClass = 0x10;
  EXPECT_EQ(CheckUsbController(0, name), 63);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Quenby.b6 not detected."});

  ezusb.Detach(0);
  API_CloseDriver("1008_0000");
  EXPECT_EQ(CheckUsbController(12, name), 63);
  EXPECT_EQ(name, "1008_0012");
  const auto requests = prompts.Requests();
  ASSERT_EQ(requests.size(), 2u);  // the box above went through the prompt host too
  EXPECT_EQ(requests[1].text.rfind("Could not open USB Device", 0), 0u);
  EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
}  // namespace travo::test
