// The troubleshooting diagnostics on a simulated instrument: a device with a
// Velk driver on the simulated transport, the user's answers scripted, the
// clock fake (every request the instrument answers takes 10 ms unless a test
// says otherwise).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "Format.h"
#include "TroubleshootLogic.h"
#include "VelkTestSupport.h"
#include "services/AppDevices.h"

namespace travo::test {
namespace {

using Diagnostics = TroubleshootDiagnostics;

// A device that owns a Velk driver and is active while the driver is
// connected (the device base's activation). `failActivation` makes Activate
// fail without touching the driver.
class VelkDevice : public CDeviceGeneric {
 public:
  VelkDevice(std::unique_ptr<CDriverGeneric> driver, const std::string& name) {
    m_pDriver = std::move(driver);
    SetTargetName(name);
    m_name = name;
  }
  bool UsesDriver() override { return true; }
  std::string GetLongName() override { return "Long " + m_name; }
  int Activate() override {
    ++activations;
    return failActivation ? 70 : CDeviceGeneric::Activate();
  }
  int Deactivate() override {
    ++deactivations;
    return CDeviceGeneric::Deactivate();
  }
  int activations = 0;
  int deactivations = 0;
  bool failActivation = false;

 private:
  std::string m_name;
};

class Troubleshoot : public VelkTest {
 protected:
  void SetUp() override {
    VelkTest::SetUp();
    SimDriver();
    m_device = std::make_unique<VelkDevice>(std::unique_ptr<CDriverGeneric>(m_driver.release()), "Polarimeter1");
    m_devices.SetTargetNameReader([](CObject* object) {
      auto* device = DynamicDowncast<CDeviceGeneric>(object);
      return device ? device->GetTargetName() : std::string();
    });
    m_devices.AddDevice(m_device.get());
    Instrument().SetDatagramHook([this](const sim::SimRequest&) { m_clock.Advance(m_msPerRequest); });
    // With an empty payload the instrument sends a block of 5000 bytes.
    Instrument().SetHandler(0, 2, 0, [](const sim::SimRequest& request) {
      return request.data.empty() ? sim::SimReply::Data(std::vector<uint8_t>(5000, 0x55))
                                  : sim::SimReply::Data(request.data);
    });
  }
  void TearDown() override {
    m_device.reset();
    VelkTest::TearDown();
  }

  CVelkDriverGeneric& Driver() { return *m_device->GetVelkDriver(); }
  void Activate() {
    ASSERT_EQ(m_device->Activate(), 0);
    m_device->activations = 0;
    // The connect's own writes are not the diagnostic's.
    Model().ClearWrites();
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const PromptRecord& record : m_prompts.Requests())
      if (record.kind == PromptKind::MessageBox) texts.push_back(record.text);
    return texts;
  }
  bool BoxShown(const std::string& part) const {
    const auto boxes = Boxes();
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
  }
  std::vector<std::string> Generic() const {
    std::vector<std::string> lines;
    for (const auto& line : m_log.LogLines())
      if (line.kind == RecordingAppLog::LogKind::Generic) lines.push_back(line.text);
    return lines;
  }
  bool Logged(const std::string& text) const {
    const auto lines = Generic();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  // The progress window answers Cancel from the poll after `polls`.
  void CancelAfter(int polls) { m_prompts.PushProgressCancelAfter(polls); }

  int m_msPerRequest = 10;
  int m_copies = 0;
  Diagnostics m_diagnostics{TroubleshootHost{[this] { ++m_copies; }, {}, {}}};
  RecordingAppDevices m_devices;
  ScopedAppDevices m_scopedDevices{m_devices};
  std::unique_ptr<VelkDevice> m_device;
};

constexpr int kShortAndLongPolls = Diagnostics::kShortPackets + Diagnostics::kLongPackets;

TEST_F(Troubleshoot, LinkTestPassesWithTheRatesOfTheBytesEchoed) {
  Activate();
  // Three receive passes, then Cancel.
  CancelAfter(kShortAndLongPolls + 2);
  EXPECT_EQ(m_diagnostics.RunCommunicationTest(*m_device), 0);
  // 20 x 2000 bytes in 20 x 10 ms; 3 x 5000 bytes in 3 x 10 ms.
  EXPECT_TRUE(BoxShown("Communication test successful. (200.000 kB/s)"));
  EXPECT_TRUE(BoxShown("Rx Data Rate: 500.000 kB/s"));
  EXPECT_TRUE(Logged(Diagnostics::DeviceTag(Driver()) + ": Communication test passed"));
  EXPECT_EQ(Diagnostics::DeviceTag(Driver()), "Device (" + Driver().GetSerialNumber() + "," +
                                                  Driver().GetFirmwareRevision() + "," + Driver().GetDisplayName() +
                                                  ")");
  const auto requests = m_prompts.Requests();
  const auto progress = *std::find_if(requests.begin(), requests.end(),
                                      [](const PromptRecord& r) { return r.kind == PromptKind::Progress; });
  const auto& texts = progress.progress->texts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Sending long packets..."), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Testing Rx Data Rate (500.000 kB/s)"), texts.end());
  EXPECT_TRUE(progress.progress->closed);
  EXPECT_EQ(m_device->activations, 0);
  EXPECT_TRUE(m_device->IsActive());
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

TEST_F(Troubleshoot, NoTimeOnTheStopwatchGivesZeroRates) {
  m_msPerRequest = 0;
  Activate();
  CancelAfter(kShortAndLongPolls);
  EXPECT_EQ(m_diagnostics.RunCommunicationTest(*m_device), 0);
  EXPECT_TRUE(BoxShown("Communication test successful. (0.000 kB/s)"));
  EXPECT_TRUE(BoxShown("Rx Data Rate: 0.000 kB/s"));
}

TEST_F(Troubleshoot, ReceiveRateCountsOnlyWhatFitsTheBuffer) {
  Activate();
  Instrument().SetHandler(0, 2, 0, [](const sim::SimRequest& request) {
    return request.data.empty() ? sim::SimReply::Data(std::vector<uint8_t>(150000, 0x55))
                                : sim::SimReply::Data(request.data);
  });
  CancelAfter(kShortAndLongPolls);
  EXPECT_EQ(m_diagnostics.RunCommunicationTest(*m_device), 0);
  // One pass of 10 ms that brought 100000 bytes into the buffer.
  EXPECT_TRUE(BoxShown("Rx Data Rate: 10000.000 kB/s"));
}

// Cancel in the packet phases is the user's interruption, never a success.
struct CancelCase {
  const char* name;
  int polls;
};
class LinkTestCancel : public Troubleshoot, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(LinkTestCancel, EndsAsUserInterruption) {
  Activate();
  CancelAfter(GetParam().polls);
  m_prompts.PushMessageBoxResult(IDOK);   // the error box
  m_prompts.PushMessageBoxResult(IDYES);  // copy the log
  EXPECT_EQ(m_diagnostics.RunCommunicationTest(*m_device), Diagnostics::kUserInterruption);
  EXPECT_FALSE(BoxShown("successful"));
  EXPECT_TRUE(BoxShown("User interruption"));
  const std::string prefix = Diagnostics::DeviceTag(Driver()) + ": Communication test failed: ";
  EXPECT_TRUE(Logged(prefix + "User interruption, ErrorCode=0x57 (" + VelkErrorConvertString(87, 0) + ")"));
  EXPECT_EQ(m_copies, 1);
  EXPECT_TRUE(m_device->IsActive());
}

INSTANTIATE_TEST_SUITE_P(Phases, LinkTestCancel,
                         ::testing::Values(CancelCase{"ShortPackets", 5},
                                           CancelCase{"LastShortPacket", Diagnostics::kShortPackets - 1},
                                           CancelCase{"LongPackets", Diagnostics::kShortPackets + 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Echo replies that do not bring the payload back.
struct EchoFault {
  const char* name;
  std::function<sim::SimReply(const sim::SimRequest&)> reply;
  int status;
  const char* text;
};
class LinkTestFault : public Troubleshoot, public ::testing::WithParamInterface<EchoFault> {};

TEST_P(LinkTestFault, FailsWithItsTextAndStatus) {
  Activate();
  int requests = 0;
  Instrument().SetHandler(0, 2, 0, [&](const sim::SimRequest& request) {
    // The 7th short packet comes back wrong.
    return ++requests == 7 ? GetParam().reply(request) : sim::SimReply::Data(request.data);
  });
  EXPECT_EQ(m_diagnostics.RunCommunicationTest(*m_device), GetParam().status);
  EXPECT_EQ(requests, 7);
  EXPECT_TRUE(BoxShown(GetParam().text));
  EXPECT_FALSE(BoxShown("successful"));
  const auto lines = Generic();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(std::string("Communication test failed: ") + GetParam().text +
                              StrFormat(", ErrorCode=0x%X", GetParam().status)),
            std::string::npos)
      << lines.back();
  // The offer to copy the log was declined.
  EXPECT_TRUE(BoxShown("Copy logfile to desktop ?"));
  EXPECT_EQ(m_copies, 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, LinkTestFault,
                         ::testing::Values(EchoFault{"WrongByte",
                                                     [](const sim::SimRequest& request) {
                                                       auto bytes = request.data;
                                                       bytes[2] ^= 0x01;
                                                       return sim::SimReply::Data(bytes);
                                                     },
                                                     17, "Compare error"},
                                           EchoFault{"InstrumentError",
                                                     [](const sim::SimRequest&) { return sim::SimReply::Error(100); },
                                                     100, "An error occurred"},
                                           EchoFault{"ShortReply",
                                                     [](const sim::SimRequest& request) {
                                                       return sim::SimReply::Data(std::vector<uint8_t>(
                                                           request.data.begin(), request.data.end() - 1));
                                                     },
                                                     CVelkDriverGeneric::kFailed, "An error occurred"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Troubleshoot, EmulatedInstrumentThatEchoesNothingFailsTheCompare) {
  // An emulated driver answers every request without bytes: nothing came
  // back, so nothing may pass as echoed.
  VelkDevice emulated(std::make_unique<CVelkDriverGeneric>(1, 0), "Emulated");
  EXPECT_EQ(m_diagnostics.RunCommunicationTest(emulated), Diagnostics::kCompareError);
  EXPECT_TRUE(BoxShown("Compare error"));
  EXPECT_FALSE(BoxShown("successful"));
}

TEST_F(Troubleshoot, InactiveDeviceIsActivatedForTheTestAndDeactivatedAfter) {
  ASSERT_FALSE(m_device->IsActive());
  m_prompts.PushMessageBoxResult(IDOK);  // the cable is in
  Model().SetTriggerLoopback(true);
  EXPECT_EQ(m_diagnostics.RunTriggerLoopback(*m_device), 0);
  EXPECT_EQ(m_device->activations, 1);
  EXPECT_EQ(m_device->deactivations, 1);
  EXPECT_FALSE(m_device->IsActive());
}

TEST_F(Troubleshoot, FailedActivationEndsThroughTheFailurePath) {
  m_device->failActivation = true;
  EXPECT_EQ(m_diagnostics.RunCommunicationTest(*m_device), 70);
  EXPECT_TRUE(BoxShown("Could not activate instrument"));
  EXPECT_NE(Generic().back().find("Communication test failed: Could not activate instrument, ErrorCode=0x46"),
            std::string::npos);
  EXPECT_TRUE(Instrument().Requests().empty());
}

// The trigger loopback with the cable in, a lost pulse, no cable, and a
// Cancel at the cable prompt.
struct LoopbackCase {
  const char* name;
  int promptAnswer;
  bool cable;
  int lostPulses;
  int status;
  const char* resultLine;  // null: no pulses were sent
  const char* failure;     // null: passed
};
class Loopback : public Troubleshoot, public ::testing::WithParamInterface<LoopbackCase> {};

TEST_P(Loopback, CountsThePulsesThatCameBack) {
  const LoopbackCase& c = GetParam();
  Activate();
  Model().SetTriggerLoopback(c.cable, c.lostPulses);
  m_prompts.PushMessageBoxResult(c.promptAnswer);
  EXPECT_EQ(m_diagnostics.RunTriggerLoopback(*m_device), c.status);
  EXPECT_TRUE(
      BoxShown("Please connect the BNC connector \"Trig Out\" to the BNC connector \"Trig In\". Press OK "
               "when ready."));
  if (c.resultLine)
    EXPECT_TRUE(Logged(c.resultLine));
  else
    EXPECT_TRUE(Model().WritesOf(0, 5, 0).empty());
  const std::string tag = Diagnostics::DeviceTag(Driver()) + ": ";
  if (c.failure) {
    EXPECT_TRUE(Logged(tag + "Trigger loopback failed: " + c.failure + StrFormat(", ErrorCode=0x%X (", c.status) +
                       VelkErrorConvertString(c.status, 0) + ")"));
    EXPECT_FALSE(BoxShown("Trigger loopback successful."));
  } else {
    EXPECT_TRUE(BoxShown("Trigger loopback successful."));
    EXPECT_TRUE(Logged(tag + "Loopback test passed"));
  }
  EXPECT_TRUE(m_device->IsActive());
  EXPECT_EQ(m_device->deactivations, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Loopback,
    ::testing::Values(LoopbackCase{"AllPulses", IDOK, true, 0, 0,
                                   "Trigger loopback result: 20 pulses generated, 20 pulses detected", nullptr},
                      LoopbackCase{"OnePulseLost", IDOK, true, 1, 98,
                                   "Trigger loopback result: 20 pulses generated, 19 pulses detected",
                                   "Loopback test failed"},
                      LoopbackCase{"NoCable", IDOK, false, 0, 98,
                                   "Trigger loopback result: 20 pulses generated, 0 pulses detected",
                                   "Loopback test failed"},
                      LoopbackCase{"CancelAtCablePrompt", IDCANCEL, true, 0, 87, nullptr, "User interruption"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Troubleshoot, LoopbackSendsEachPulseHighThenLow) {
  Activate();
  Model().SetTriggerLoopback(true);
  m_prompts.PushMessageBoxResult(IDOK);
  ASSERT_EQ(m_diagnostics.RunTriggerLoopback(*m_device), 0);
  const auto writes = Model().WritesOf(0, 5, 0);
  ASSERT_EQ(writes.size(), 1u + 2u * Diagnostics::kPulses);
  EXPECT_EQ(writes[0].Int() & 0x30, 0x10);
  for (int pulse = 0; pulse < Diagnostics::kPulses; ++pulse) {
    EXPECT_EQ(writes[1 + 2 * pulse].Int() & 0x0C, 0x04);
    EXPECT_EQ(writes[2 + 2 * pulse].Int() & 0x0C, 0x08);
  }
}

TEST_F(Troubleshoot, CancelDuringThePulsesIsTheUsersInterruption) {
  Activate();
  Model().SetTriggerLoopback(true);
  m_prompts.PushMessageBoxResult(IDOK);
  CancelAfter(4);
  EXPECT_EQ(m_diagnostics.RunTriggerLoopback(*m_device), Diagnostics::kUserInterruption);
  // Five pulses went out, each left low.
  const auto writes = Model().WritesOf(0, 5, 0);
  EXPECT_EQ(writes.size(), 11u);
  EXPECT_EQ(writes.back().Int() & 0x0C, 0x08);
  EXPECT_FALSE(BoxShown("Trigger loopback successful."));
}

TEST_F(Troubleshoot, ChooserOffersTheVelkDevicesAndCancelRunsNothing) {
  VelkDevice other(nullptr, "Meter");
  m_devices.AddDevice(&other);
  auto second = std::make_unique<VelkDevice>(std::make_unique<CVelkDriverGeneric>(1, 0), "Polarimeter2");
  m_devices.AddDevice(second.get());
  m_devices.SetCurrentDevice(second.get());

  m_prompts.PushListCancel();
  EXPECT_EQ(m_diagnostics.OnTriggerLoopback(), Diagnostics::kNotRun);
  const PromptRecord list = m_prompts.Requests().front();
  ASSERT_EQ(list.kind, PromptKind::ListChoice);
  EXPECT_EQ(list.items, (std::vector<std::string>{"Long Polarimeter1", "Long Polarimeter2"}));
  EXPECT_EQ(m_prompts.Requests().size(), 1u);
  EXPECT_TRUE(Instrument().Requests().empty());

  // The chosen row is found by its target name and tested.
  m_prompts.PushListChoice({0});
  m_prompts.PushMessageBoxResult(IDCANCEL);  // cable prompt
  EXPECT_EQ(m_diagnostics.OnTriggerLoopback(), Diagnostics::kUserInterruption);
  EXPECT_EQ(m_device->activations, 1);
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
  m_devices.RemoveDevice(&other);
  m_devices.RemoveDevice(second.get());
}

TEST_F(Troubleshoot, AnalogOutputsRunThePanelOnAnActivatedDevice) {
  CVelkDriverGeneric* seen = nullptr;
  int countWhileOpen = 0;
  Diagnostics diagnostics(TroubleshootHost{{},
                                           [&](CVelkDriverGeneric& driver) {
                                             seen = &driver;
                                             countWhileOpen = m_counters.GetMessageBoxCount();
                                             const int positions[4] = {0, 25, 50, 100};
                                             EXPECT_EQ(Diagnostics::SendAnalogOutputs(&driver, positions), 0);
                                           },
                                           {}});
  m_prompts.PushListChoice({0});
  EXPECT_EQ(diagnostics.OnAnalogOutputs(), 0);
  EXPECT_EQ(seen, &Driver());
  EXPECT_GT(countWhileOpen, 0);
  EXPECT_EQ(Model().Outputs().Outputs(), (std::array<float, 4>{-1.0f, -0.5f, 0.0f, 1.0f}));
  EXPECT_EQ(m_device->deactivations, 1);
}

TEST(TroubleshootAnalog, SliderPositionsBecomeLevelsWithinOneVolt) {
  struct Case {
    int position;
    float level;
  };
  for (const Case& c : {Case{0, -1.0f}, Case{50, 0.0f}, Case{75, 0.5f}, Case{100, 1.0f}, Case{120, 1.0f}})
    EXPECT_FLOAT_EQ(Diagnostics::AnalogLevel(c.position), c.level) << c.position;
  const int positions[4] = {1, 2, 3, 4};
  EXPECT_EQ(Diagnostics::SendAnalogOutputs(nullptr, positions), 0);
}

TEST(TroubleshootRate, DividesOnlyByTimeThatPassed) {
  EXPECT_DOUBLE_EQ(Diagnostics::RateKBs(40000, 0.2), 200.0);
  EXPECT_EQ(Diagnostics::RateKBs(40000, 0.0), 0.0);
  EXPECT_EQ(Diagnostics::RateKBs(40000, -1.0), 0.0);
}

}  // namespace
}  // namespace travo::test
