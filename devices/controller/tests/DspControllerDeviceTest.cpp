// The DSP controller device on a simulated USB instrument "USB::C3" that
// holds the controller and a polarimeter module (a polarimeter device of the
// same instrument is listed beside it), with recording bars, services and
// dialogs and a fake clock.
#include <cstring>
#include <filesystem>

#include "ControllerTestSupport.h"
#include "DevicePolControllerDSP.h"
#include "PolControllerDSP.h"
#include "Rand.h"
#include "SettingDeclarations.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

class DspDeviceTest : public ControllerDeviceTest {
 protected:
  void SetUp() override { usb::SetUsbLayer(&m_usb); }
  void TearDown() override {
    // The controller first: it hands back the polarimeter it borrowed.
    if (device && device->IsActive()) device->Deactivate();
    if (polarimeter && polarimeter->IsActive()) polarimeter->Deactivate();
    for (int channel = 0; channel < link::Channels().Count(); ++channel) VelkAPI_Close(channel);
    usb::SetUsbLayer(nullptr);
  }

  // A controller of `model` (five elements) with its polarimeter module, the
  // polarimeter device of the same instrument, and the controller's bars;
  // nothing active.
  void Make(const std::string& model = "KX-3") {
    sim::SimUsbDevice& instrument = m_usb.Attach(0, 0x1008, "C3", model);
    m_model = std::make_unique<sim::SimVelkModel>(*instrument.instrument);
    m_model->SetIdentityKey("MDL", model);
    m_model->SetIdentityKey("SWREV", "4.20");
    m_model->Polarimeter().Enable();
    m_model->PolController().Enable(2);
    polarimeter = Listed<CDevicePolarimeter>();
    polarimeter->GetPolarimeterDriver()->SetDescriptor("USB::C3");
    device = Listed<CDevicePolControllerDSP>();
    dsp = device->GetDSPDriver();
    dsp->SetDescriptor("USB::C3");
    dsp->SetModelCode(model);
    ASSERT_EQ(device->CreateBars(nullptr), 0);
  }
  // Make, activate, and forget the traffic and bar calls of the activation.
  void MakeActive(const std::string& model = "KX-3") {
    Make(model);
    ASSERT_EQ(device->Activate(), 0);
    Forget();
  }
  void Forget() {
    m_model->ClearWrites();
    m_model->Instrument().ClearReceived();
    m_model->PolController().ClearRequests();
    m_bars.Take();
  }
  int Set(const std::string& nameAndValue) { return Command(*device, "Set " + nameAndValue); }
  // The controller requests received since the last Forget.
  size_t ControllerRequests() const { return m_model->PolController().Requests().size(); }
  // The variable writes of one variable, as integers.
  std::vector<int32_t> IntWrites(int group, int id, int index) const {
    std::vector<int32_t> values;
    for (const auto& write : m_model->WritesOf(group, id, index)) values.push_back(write.Int());
    return values;
  }
  std::string Table(const std::string& name, const std::string& text) {
    const std::string path = FolderFile(name);
    WriteText(path, text);
    return path;
  }

  sim::SimEzUsb m_usb;
  std::unique_ptr<sim::SimVelkModel> m_model;
  CDevicePolarimeter* polarimeter = nullptr;
  CDevicePolControllerDSP* device = nullptr;
  CDriverPolControllerDSP* dsp = nullptr;
};

TEST_F(DspDeviceTest, BarNamesAndCapabilitiesFollowTheModel) {
  Make();
  struct Case {
    const char* model;
    const char* stabilizer;
    std::vector<std::string> sources;
    bool extended;
  } cases[] = {
      {"KX-3", "SOP/DOP Stabilize", {"SOP", "Power (S0)", "DOP"}, true},
      {"KX-8", "SOP Stabilize", {"SOP"}, true},
      {"KX-4", "Stabilize", {"Internal", "Analog In"}, true},
      {"KX-10", "Stabilize", {}, false},
      // The KX-3 is matched whole, the families by their start.
      {"KX-30", "Stabilize", {}, false},
      {"KX-85", "SOP Stabilize", {"SOP"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    dsp->SetModelCode(c.model);
    EXPECT_EQ(device->GetBarNames(3), c.stabilizer);
    EXPECT_EQ(device->HasExtendedPages(), c.extended);
    std::vector<std::string> names = {"stale"};
    int mode = -1;
    ASSERT_EQ(device->GetTriggerSources(&mode, names), 0);
    EXPECT_EQ(names, c.sources);
  }
  EXPECT_EQ(device->GetBarCount(), 4);
  const std::vector<std::string> names = {device->GetBarNames(0), device->GetBarNames(1), device->GetBarNames(2),
                                          device->GetBarNames(4), device->GetBarNames(5), device->GetBarNames(-1)};
  EXPECT_EQ(names, (std::vector<std::string>{"Sequence", "Manual", "Scramble", "Debug", "Error", "Error"}));
  // The debug bar is made but never handed out.
  EXPECT_EQ(device->GetBar(4), nullptr);
  EXPECT_EQ(device->GetBar(2), &m_bars.Holder(kPolControllerScrambleBarClass).Bar());
}

TEST_F(DspDeviceTest, BarsAreMadeInOrderAndOnlyWithAMainFrame) {
  Make();
  EXPECT_EQ(m_bars.titles,
            (std::vector<std::string>{"Controller", "Controller", "SOP Table", "Scrambling", "Controller"}));
  EXPECT_TRUE(m_bars.Shown().empty());
  EXPECT_EQ(m_bars.Holder(kPolControllerSettingsBarClass).Bar().GetCommandTarget(), device->GetTargetName());

  auto* bare = Listed<CDevicePolControllerDSP>();
  m_app.SetHasMainFrame(false);
  EXPECT_EQ(bare->CreateBars(nullptr), -1);
  EXPECT_EQ(bare->ShowBar(0, 1), -1);
  // No factory for a class: the device copes without that bar.
  m_app.SetHasMainFrame(true);
  RegisterBarFactory(kPolControllerDebugBarClass, {});
  EXPECT_EQ(bare->CreateBars(nullptr), -1);
  EXPECT_EQ(bare->ShowBar(4, 1), 0);
}

TEST_F(DspDeviceTest, ShowingABarHidesTheOthersAndTheSOPTableBorrowsThePolarimeter) {
  MakeActive();
  struct Case {
    int bar;
    const char* shown;
  } cases[] = {{-1, kPolControllerSettingsBarClass}, {-2, kPolControllerSliderBarClass},
               {2, kPolControllerScrambleBarClass},  {4, kPolControllerDebugBarClass},
               {3, kPolControllerSOPTableBarClass},  {0, kPolControllerSettingsBarClass}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar);
    EXPECT_EQ(device->ShowBar(c.bar, 1), 0);
    EXPECT_EQ(m_bars.Shown(), std::vector<std::string>{c.shown});
    // The SOP-table bar holds the polarimeter locked and active; any other
    // bar hands it back.
    const bool borrowed = c.bar == 3;
    EXPECT_EQ(device->GetBorrowedPolarimeter(), borrowed ? polarimeter : nullptr);
    EXPECT_EQ(polarimeter->IsLocked(), borrowed);
    EXPECT_EQ(polarimeter->IsActive(), borrowed);
  }
  const auto log = m_bars.Take();
  EXPECT_NE(std::find(log.begin(), log.end(), std::string(kPolControllerSliderBarClass) + " UpdateSliders"), log.end());
  // Shown again, the SOP-table bar borrows again (the earlier lock was
  // handed back, not left behind).
  EXPECT_EQ(device->ShowBar(3, 1), 0);
  EXPECT_EQ(device->ShowBar(3, 1), 0);
  EXPECT_EQ(device->GetBorrowedPolarimeter(), polarimeter);
  EXPECT_EQ(device->ShowBar(-1, 0), 0);
  EXPECT_TRUE(m_bars.Shown().empty());
  // Deactivation hands the polarimeter back as well.
  EXPECT_EQ(device->ShowBar(3, 1), 0);
  device->Deactivate();
  EXPECT_EQ(device->GetBorrowedPolarimeter(), nullptr);
  EXPECT_FALSE(polarimeter->IsLocked());
}

TEST_F(DspDeviceTest, AModelWithoutStabilizerBorrowsNoPolarimeter) {
  MakeActive("KX-10");
  ASSERT_EQ(polarimeter->Activate(), 0);
  EXPECT_EQ(device->GetBarNames(3), "Stabilize");
  EXPECT_EQ(device->ShowBar(3, 1), 0);
  EXPECT_EQ(m_bars.Shown(), std::vector<std::string>{kPolControllerSOPTableBarClass});
  EXPECT_EQ(device->GetBorrowedPolarimeter(), nullptr);
  // The instrument's polarimeter is stopped all the same.
  EXPECT_FALSE(polarimeter->IsActive());
  EXPECT_FALSE(polarimeter->IsLocked());
  EXPECT_EQ(device->AdjustSequence(), CDevicePolControllerDSP::kNoPolarimeter);
}

TEST_F(DspDeviceTest, APolarimeterRemovedWhileBorrowedIsForgotten) {
  MakeActive();
  ASSERT_EQ(device->ShowBar(3, 1), 0);
  ASSERT_EQ(device->GetBorrowedPolarimeter(), polarimeter);
  m_app.RemoveDevice(polarimeter);
  delete polarimeter;
  polarimeter = nullptr;
  EXPECT_EQ(device->UpdateCurrentSOP(), 0);
  EXPECT_EQ(device->GetBorrowedPolarimeter(), nullptr);
  EXPECT_EQ(device->ShowBar(0, 1), 0);
}

TEST_F(DspDeviceTest, IntegerPropertiesGoToTheControllerVariables) {
  MakeActive();
  struct Case {
    const char* set;
    int id;  // variable 4.id.0
    int32_t sent;
    const char* get;
    const char* read;
  } cases[] = {
      // Written in milliseconds; the controller's microseconds are sent and
      // read back.
      {"HoldOff,5", 12, 5000, "HoldOff", "5000"},
      {"HoldOff,0", 12, 0, "HoldOff", "0"},
      // A whole number of milliseconds in any notation, the largest the
      // controller's microseconds hold included.
      {"HoldOff,5.0", 12, 5000, "HoldOff", "5000"},
      {"HoldOff,2e3", 12, 2000000, "HoldOff", "2000000"},
      {"HoldOff,2147483", 12, 2147483000, "HoldOff", "2147483000"},
      {"Prescaler,3", 11, 3, "Prescaler", "3"},
      {"TimeBase,1", 8, 1, "TimeBase", "1"},
      {"Synchronization,3", 9, 1, "Synchronization", "3"},  // one-shot start, external trigger
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    Forget();
    EXPECT_EQ(Set(c.set), 0);
    const auto writes = IntWrites(4, c.id, 0);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), c.sent);
    EXPECT_EQ(Get(*device, c.get), c.read);
  }
  EXPECT_EQ(Set("RepetitionRate,2.5"), 0);
  EXPECT_EQ(Get(*device, "RepetitionRate"), "2.500000");
  m_model->SetVariable(2, 15, 0, 0x4022);
  EXPECT_EQ(Get(*device, "Flags"), "16418");
}

// A code or count the controller cannot hold is refused and nothing is
// sent: three time bases (0 timer, 1 the polarimeter's clock, 2 external;
// 64 for another whole number, as for a synchronization beyond 0 to 5), a
// prescaler of 16 bits (17 above 65535: the USB controller would get its
// low 16 bits). "Get" reads what is held; the limits themselves are taken.
TEST_F(DspDeviceTest, AValueTheControllerCannotHoldIsRefusedAndNotSent) {
  MakeActive();
  ASSERT_EQ(Set("TimeBase,1"), 0);
  ASSERT_EQ(Set("Prescaler,9"), 0);
  ASSERT_EQ(Set("Synchronization,1"), 0);
  const struct {
    const char* set;
    int answer;
    int id;  // variable 4.id.0
    const char* get;
    const char* read;
  } cases[] = {
      {"TimeBase,7", 64, 8, "TimeBase", "1"},        {"TimeBase,3", 64, 8, "TimeBase", "1"},
      {"TimeBase,-1", 64, 8, "TimeBase", "1"},       {"TimeBase,1.5", 17, 8, "TimeBase", "1"},
      {"Prescaler,70000", 17, 11, "Prescaler", "9"}, {"Prescaler,65536", 17, 11, "Prescaler", "9"},
      {"Prescaler,-1", 17, 11, "Prescaler", "9"},    {"Synchronization,6", 64, 7, "Synchronization", "1"},
      {"TimeBase,2", 0, 8, "TimeBase", "2"},         {"Prescaler,65535", 0, 11, "Prescaler", "65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    Forget();
    EXPECT_EQ(Set(c.set), c.answer);
    EXPECT_EQ(IntWrites(4, c.id, 0).empty(), c.answer != 0);
    EXPECT_EQ(Get(*device, c.get), c.read);
  }
}

// The timer's rate by one rule, the one the timing bars write through: a
// rate of 0 or less would never step the sequence and is sent as 1 kHz, told
// where a script reads (status line, customer log); a rate beyond what the
// timer makes at all is refused and nothing is sent. Choosing the timer
// while it holds no rate gives it 1 kHz first, told.
TEST_F(DspDeviceTest, TheTimersRateTakesOneRuleAndANoneRateIsToldAsOneKilohertz) {
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  MakeActive();
  // The status line since `from` texts were shown; empty when nothing was.
  size_t from = 0;
  auto said = [&] {
    const auto texts = status.StatusTexts();
    return texts.size() > from ? texts.back().text : std::string();
  };
  const struct {
    const char* value;
    int answer;
    const char* read;  // what "Get RepetitionRate" reads after
    float sent;        // the last rate written to variable 4.5.0; 0: none
    const char* told;  // the start of the status line; empty: nothing told
  } cases[] = {
      {"2.5", 0, "2.500000", 2.5f, ""},
      {"0", 0, "1.000000", 1.0f, "RepetitionRate has been changed to 1 kHz. Reason: the controller's timer needs"},
      {"-3", 0, "1.000000", 1.0f, "RepetitionRate has been changed to 1 kHz. Reason: the controller's timer needs"},
      // Above what the timing bars offer (200 kHz), within what "Set" takes.
      {"500", 0, "500.000000", 500.0f, ""},
      {"2000000", 17, "500.000000", 0.0f, ""},
      {"fast", 17, "500.000000", 0.0f, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Forget();
    from = status.StatusTexts().size();
    EXPECT_EQ(Set(std::string("RepetitionRate,") + c.value), c.answer);
    EXPECT_EQ(Get(*device, "RepetitionRate"), c.read);
    const auto writes = m_model->WritesOf(4, 5, 0);
    if (c.sent == 0.0f) {
      EXPECT_TRUE(writes.empty());
    } else {
      ASSERT_EQ(writes.size(), 1u) << "one driver call";
      EXPECT_FLOAT_EQ(writes.back().Float(), c.sent);
    }
    if (*c.told == 0)
      EXPECT_EQ(said(), "");
    else
      EXPECT_EQ(said().rfind(c.told, 0), 0u) << said();
  }

  // The timer chosen while it holds no rate: 1 kHz first, then the time
  // base; with a rate, the time base alone.
  dsp->SetRepetitionRate(0.0f);
  Forget();
  from = status.StatusTexts().size();
  EXPECT_EQ(Set("TimeBase,0"), 0);
  EXPECT_EQ(Get(*device, "RepetitionRate"), "1.000000");
  EXPECT_EQ(Get(*device, "TimeBase"), "0");
  EXPECT_EQ(said().rfind("RepetitionRate has been changed to 1 kHz", 0), 0u) << said();
  Forget();
  EXPECT_EQ(Set("TimeBase,0"), 0);
  EXPECT_TRUE(m_model->WritesOf(4, 5, 0).empty());
  EXPECT_EQ(IntWrites(4, 8, 0), std::vector<int32_t>{0});
}

// A bar's write (WriteDeclared) and a script's "Set" of the timing reach
// one accessor: what one writes the other reads. The bar's road carries
// its field's precision (the hold-off to the microsecond, where "Set" takes
// whole milliseconds), is not shown back to the bars that wrote it, and
// leaves telling the 1 kHz of a timer without a rate to the bar; a script's
// Set is told and shown by the device.
TEST_F(DspDeviceTest, ABarsWriteAndAScriptsSetMeetInOneAccessor) {
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  MakeActive();
  ASSERT_EQ(device->ShowBar(0, 1), 0);
  const struct {
    const setting::Declared* setting;
    double written;   // by the bar, in the field's unit
    int id;           // variable 4.id.0
    int32_t sent;     // its last integer write; -1: a float (the rate)
    const char* get;  // what "Get" then reads
    double read;      // what a bar then reads
  } cases[] = {
      {&setting::kHoldOff, 1.5, 12, 1500, "1500", 1.5},
      {&setting::kHoldOff, 0.0005, 12, 0, "0", 0.0},  // the controller counts whole microseconds
      {&setting::kHoldOff, 2147483.647, 12, 2147483647, "2147483647", 2147483.647},
      {&setting::kPrescaler, 7, 11, 7, "7", 7},
      {&setting::kSynchronization, 3, 9, 1, "3", 3},
      {&setting::kTimeBase, 2, 8, 2, "2", 2},
      {&setting::kRepetitionRate, 2.5, 5, -1, "2.500000", 2.5},
      {&setting::kRepetitionRate, 0, 5, -1, "1.000000", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting->name) + " " + std::to_string(c.written));
    Forget();
    const size_t told = status.StatusTexts().size();
    EXPECT_EQ(device->WriteDeclared(*c.setting, c.written), 0);
    if (c.sent >= 0) {
      const auto writes = IntWrites(4, c.id, 0);
      ASSERT_FALSE(writes.empty());
      EXPECT_EQ(writes.back(), c.sent);
    } else {
      EXPECT_EQ(m_model->WritesOf(4, c.id, 0).size(), 1u);
    }
    EXPECT_EQ(Get(*device, std::string(c.setting->name)), c.get);
    double read = -1.0;
    ASSERT_TRUE(device->ReadDeclared(*c.setting, read));
    EXPECT_NEAR(read, c.read, 1e-6);
    // The bar that wrote shows what it wrote and tells it itself.
    EXPECT_TRUE(m_bars.Take().empty());
    EXPECT_EQ(status.StatusTexts().size(), told);
  }

  // The same rate by a script: told and shown by the device.
  Forget();
  EXPECT_EQ(Set("RepetitionRate,0"), 0);
  ASSERT_FALSE(status.StatusTexts().empty());
  EXPECT_EQ(status.StatusTexts().back().text.rfind("RepetitionRate has been changed to 1 kHz", 0), 0u);
  EXPECT_EQ(m_bars.Take(), std::vector<std::string>{std::string(kPolControllerSettingsBarClass) + " ApplySettings"});
  // "Set" keeps its whole milliseconds, a bar's finer value notwithstanding.
  EXPECT_EQ(Set("HoldOff,1"), 0);
  EXPECT_EQ(Set("HoldOff,1.5"), 17);
  EXPECT_EQ(Get(*device, "HoldOff"), "1000");
  // The length belongs to the scramble bar on both roads.
  EXPECT_EQ(device->WriteDeclared(setting::kSeqLength, 8), 64);
  ASSERT_EQ(device->ShowBar(2, 1), 0);
  m_bars.Take();
  EXPECT_EQ(device->WriteDeclared(setting::kSeqLength, 8), 0);
  EXPECT_EQ(Get(*device, "SeqLength"), "8");
  EXPECT_TRUE(m_bars.Take().empty()) << "a bar's length is uploaded by the bar";
}

TEST_F(DspDeviceTest, RefusedPropertyWritesAnswerTheDriversErrorAndStillReachTheBars) {
  Make();
  ASSERT_EQ(device->ShowBar(0, 1), 0);
  m_bars.Take();
  // Not connected: every write is refused by the driver (52).
  for (const char* set :
       {"Synchronization,1", "TimeBase,1", "Prescaler,3", "HoldOff,5", "RepetitionRate,2.5", "DriftComp,1"}) {
    SCOPED_TRACE(set);
    EXPECT_EQ(Set(set), 52);
    EXPECT_EQ(m_bars.Holder(kPolControllerSettingsBarClass).Fake().Updates().back(), "0,4,0");
    EXPECT_EQ(m_bars.Take(), std::vector<std::string>{std::string(kPolControllerSettingsBarClass) + " ApplySettings"});
  }
  EXPECT_EQ(Set("NoSuchProperty,1"), 17);
  // A sequence that does not arrive is neither played nor shown.
  EXPECT_EQ(Set("Sequence," + Table("good.asc", "0 1 2 3 4\n")), 52);
  EXPECT_EQ(m_bars.Take(), std::vector<std::string>{std::string(kPolControllerSettingsBarClass) + " ApplySettings"});
  ASSERT_EQ(device->ShowBar(2, 1), 0);
  EXPECT_EQ(Set("SeqLength,8"), 52);
}

TEST_F(DspDeviceTest, SeqLengthBelongsToTheVisibleScrambleBar) {
  MakeActive();
  EXPECT_EQ(Set("SeqLength,64"), 64);
  EXPECT_TRUE(m_model->Writes().empty());
  ASSERT_EQ(device->ShowBar(2, 1), 0);
  m_bars.Take();
  EXPECT_EQ(Set("SeqLength,64"), 0);
  EXPECT_EQ(IntWrites(4, 13, 0), std::vector<int32_t>{64});
  EXPECT_EQ(Get(*device, "SeqLength"), "64");
  EXPECT_EQ(m_bars.Take(), std::vector<std::string>{std::string(kPolControllerScrambleBarClass) + " ApplyEditValue"});
}

TEST_F(DspDeviceTest, OutOfRangeValuesAreRefusedBeforeAnythingIsSent) {
  MakeActive();
  const std::string wide = Table("wide.asc", "1 2 3 4 5 6 7 8 9 40000\n");
  const std::string nan = Table("nan.asc", "1 2 3 4 5 6 7 8 9 nan\n");
  const struct {
    std::string set;
    int status;
  } cases[] = {
      {"VoltageSequence," + wide, 13},
      {"VoltageSequence," + nan, 13},
      {"HoldOff,3000000", 13},  // its microseconds do not fit
      {"HoldOff,2147484", 13},
      {"HoldOff,3e9", 13},
      // Whole milliseconds from 0: neither a fraction nor a negative time.
      {"HoldOff,-3000000", 17},
      {"HoldOff,-1", 17},
      {"HoldOff,0.31", 17},
      {"HoldOff,2.5", 17},
  };
  for (const auto& [set, status] : cases) {
    SCOPED_TRACE(set);
    EXPECT_EQ(Set(set), status);
    EXPECT_TRUE(m_model->Writes().empty());
    EXPECT_EQ(ControllerRequests(), 0u);
  }
}

TEST_F(DspDeviceTest, SequenceFilesAreCheckedThenUploadedAndPlayed) {
  MakeActive();
  ASSERT_EQ(device->ShowBar(0, 1), 0);
  Forget();
  struct Refused {
    std::string set;
    int status;
  } refused[] = {
      {"Sequence," + Table("four.asc", "1 2 3 4\n"), 13},
      {"Sequence," + FolderFile("missing.asc"), 79},
      {"Sequence," + Table("empty.asc", ""), 79},
      {"VoltageSequence," + Table("five.asc", "1 2 3 4 5\n"), 13},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.set);
    EXPECT_EQ(Set(r.set), r.status);
    EXPECT_EQ(ControllerRequests(), 0u);
    EXPECT_TRUE(m_bars.Take().empty());
  }

  EXPECT_EQ(Set("Sequence," + Table("rows.asc", "0 1 2 3 4\n0.5 0.5 0.5 0.5 0.5\n1 1 1 1 1\n")), 0);
  auto requests = m_model->PolController().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, 3);  // the channel block
  EXPECT_EQ(requests[0].data.size(), 4u + 3 * 5 * 4);
  EXPECT_EQ(m_model->PolController().HardwareModes().back(), 2);  // the sequence plays
  EXPECT_EQ(m_model->PolController().Sequence().size(), 3u);
  const std::string settings = kPolControllerSettingsBarClass;
  EXPECT_EQ(m_bars.Take(), (std::vector<std::string>{settings + " SetSequenceLength 3", settings + " SendToController",
                                                     settings + " ApplySettings"}));

  Forget();
  EXPECT_EQ(Set("VoltageSequence," + Table("drive.asc", "1.9 -1.9 32767.9 -32768.9 0 1 2 3 4 5\n")), 0);
  requests = m_model->PolController().Requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_EQ(requests[0].command, 2);  // the drive-value block
  ASSERT_EQ(requests[0].data.size(), 2u + 10 * 2);
  std::vector<int16_t> sent(10);
  std::memcpy(sent.data(), requests[0].data.data() + 2, 20);
  EXPECT_EQ(sent, (std::vector<int16_t>{1, -1, 32767, -32768, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(m_model->PolController().HardwareModes().back(), 2);
}

TEST_F(DspDeviceTest, RandomizeNeedsAnActiveDeviceAndTheScrambleBar) {
  Make();
  EXPECT_EQ(Command(*device, "Randomize"), 52);
  ASSERT_EQ(device->Activate(), 0);
  m_bars.Take();
  EXPECT_EQ(Command(*device, "randomize"), 0);
  EXPECT_EQ(m_bars.Take(), std::vector<std::string>{std::string(kPolControllerScrambleBarClass) + " ApplyEditValue"});
}

TEST_F(DspDeviceTest, TargetSOPGoesToItsVariablesThenTheTwoFlags) {
  MakeActive();
  m_model->SetVariable(2, 15, 0, 0x4001);
  ASSERT_EQ(device->SetTargetSOP(0.0f, 0.25f, -0.5f, 0.75f), 0);
  std::vector<std::string> writes;
  for (const auto& write : m_model->Writes()) {
    writes.push_back(std::to_string(write.group) + "." + std::to_string(write.id) + "." + std::to_string(write.index) +
                     "=" +
                     (write.group == 2 && write.id == 16 ? std::to_string(write.Float()).substr(0, 5)
                                                         : std::to_string(write.Int())));
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"2.16.0=0.000", "2.16.1=0.250", "2.16.2=-0.50", "2.16.3=0.750",
                                              "2.15.0=16897", "2.15.0=18433"}));
  ASSERT_FALSE(m_events.DeviceEvents().empty());
  const auto event = m_events.DeviceEvents().back();
  EXPECT_EQ(event.mask, 4u);
  EXPECT_EQ(event.argument, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(device)));
}

TEST_F(DspDeviceTest, TheStabilizersReadingsFillTheTraceWithinItsLimit) {
  MakeActive();
  m_model->SetVariableFloat(2, 16, 0, 1.0f);
  m_model->SetVariableFloat(2, 16, 1, 0.6f);
  m_model->SetVariableFloat(2, 16, 2, 0.0f);
  m_model->SetVariableFloat(2, 16, 3, 0.8f);
  // Internal SOP mode: only the newest reading.
  ASSERT_EQ(device->SetStabilize(1), 0);
  EXPECT_EQ(Get(*device, "Stabilize"), "1");
  EXPECT_EQ(device->GetTraceLimit(), 0);
  EXPECT_EQ(m_model->VariableInt(2, 15, 0) & 0x80, 0x80);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(device->UpdateCurrentSOP(), 0);
  EXPECT_EQ(device->GetCurrentSOPRecord().GetRowCount(), 1);
  EXPECT_EQ(Get(*device, "CurrentSOP"), "1,0.6,0,0.8");
  // The reading asks the controller for it (bit 0x100).
  EXPECT_EQ(IntWrites(2, 15, 0).back() & 0x100, 0x100);

  // DOP mode keeps a trace of 40 readings.
  m_model->SetVariable(2, 15, 0, 0x4000);
  ASSERT_EQ(device->SetStabilize(1), 0);
  EXPECT_EQ(device->GetTraceLimit(), 40);
  EXPECT_EQ(m_model->VariableInt(2, 15, 0) & 0x80, 0);
  for (int i = 0; i < 45; ++i) {
    m_model->SetVariableFloat(2, 16, 0, static_cast<float>(i));
    ASSERT_EQ(device->UpdateCurrentSOP(), 0);
  }
  const CMeasurementSOP& trace = device->GetCurrentSOPRecord();
  ASSERT_EQ(trace.GetRowCount(), 40);
  EXPECT_FLOAT_EQ(trace.GetStokes(0).S0, 5.0f);
  EXPECT_FLOAT_EQ(trace.GetStokes(39).S0, 44.0f);
  // The newest reading is the current one.
  EXPECT_EQ(Get(*device, "CurrentSOP"), "44,0.6,0,0.8");

  // The reading of a selected table row goes into the tables.
  device->ResetSOPTableResults();
  device->SetSOPTableIndex(1);
  m_model->SetVariableFloat(2, 16, 0, 2.0f);
  ASSERT_EQ(device->UpdateCurrentSOP(), 0);
  EXPECT_DOUBLE_EQ(device->GetReachedSOPTable().GetCellValue(1, 1), 0.0);
  EXPECT_NEAR(device->GetReachedSOPTable().GetCellValue(1, 2), 0.4, 1e-6);

  ASSERT_EQ(device->SetStabilize(0), 0);
  EXPECT_EQ(Get(*device, "Stabilize"), "0");
}

TEST_F(DspDeviceTest, WithoutTheStabilizerTheBorrowedPolarimeterReads) {
  MakeActive();
  ASSERT_EQ(device->ShowBar(3, 1), 0);
  Forget();
  // Not scrambling: one processed reading.
  m_model->Polarimeter().SetProcessedRows({{1.0f, 0.0f, 1.0f, 0.0f}});
  ASSERT_EQ(device->UpdateCurrentSOP(), 0);
  EXPECT_EQ(Get(*device, "CurrentSOP"), "1,0,1,0");
  bool asked = false;
  for (const sim::SimRequest& request : m_model->Instrument().Requests()) {
    if (request.typeCode != 6 || request.command != 7) continue;
    std::vector<int32_t> arguments(request.data.size() / 4);
    std::memcpy(arguments.data(), request.data.data(), arguments.size() * 4);
    EXPECT_EQ(arguments, (std::vector<int32_t>{1, 4, 1}));
    asked = true;
  }
  EXPECT_TRUE(asked);

  // Scrambling: the polarimeter's record without the rows the controller
  // runs ahead.
  ASSERT_EQ(device->StartController(), 0);
  CMeasurementSOP& acquired = polarimeter->GetPolarimeterDriver()->GetAcquisition();
  ASSERT_EQ(acquired.SetRowCount(5), 0);
  for (int r = 0; r < 5; ++r) acquired.GetStokesRows()[r] = CStokesVector{1.0f, static_cast<float>(r) / 10, 0, 0};
  ASSERT_EQ(device->UpdateCurrentSOP(), 0);
  const CMeasurementSOP& trace = device->GetCurrentSOPRecord();
  ASSERT_EQ(trace.GetRowCount(), 3);
  EXPECT_FLOAT_EQ(trace.GetStokes(0).S1, 0.2f);
  EXPECT_EQ(EventMasks().back(), 2u);
}

TEST_F(DspDeviceTest, TheDOPLogHasOneLinePerReading) {
  MakeActive();
  m_model->SetVariableFloat(2, 16, 0, 2.0f);
  m_model->SetVariableFloat(2, 16, 1, 1.0f);
  ASSERT_EQ(device->SetStabilize(1), 0);
  device->SetLogFilePath(FolderFile("dop.log"));
  ASSERT_EQ(device->OpenLogFile(), 0);
  EXPECT_TRUE(device->IsFileLogging());
  m_clock.Advance(1500);
  CStokesVector sop;
  ASSERT_EQ(device->GetCurrentSOP(&sop), 0);
  EXPECT_FLOAT_EQ(sop.S0, 2.0f);
  device->Deactivate();
  EXPECT_FALSE(device->IsFileLogging());
  // Seconds since the log was opened, "%12.3f", and the DOP; the transport's
  // own short waits on the clock may add a few milliseconds.
  const std::string line = ReadText(FolderFile("dop.log"));
  ASSERT_EQ(line.size(), 19u) << line;
  EXPECT_EQ(line.substr(0, 8), "       1");
  EXPECT_NEAR(std::stod(line.substr(0, 12)), 1.5, 0.05);
  EXPECT_EQ(line.substr(12), " 0.500\n");
  device->SetLogFilePath(FolderFile("no/such/folder.log"));
  EXPECT_EQ(device->OpenLogFile(), 79);
}

TEST_F(DspDeviceTest, InEmulationTheStabilizerNeverRuns) {
  m_settings.WriteSettingInt("Options", "EmulationMode", 1);
  auto* emulated = Listed<CDevicePolControllerDSP>();
  ASSERT_EQ(emulated->Activate(), 0);
  EXPECT_EQ(emulated->SetStabilize(1), 64);
  EXPECT_EQ(emulated->GetStabilize(1), 0);
  EXPECT_EQ(Get(*emulated, "Stabilize"), "0");
  std::string reply;
  EXPECT_EQ(emulated->ExecuteCommand("Set Stabilize,1", nullptr, 0, reply), 64);
  EXPECT_EQ(Get(*emulated, "Stabilize"), "0");
  EXPECT_EQ(emulated->ExecuteCommand("Set Stabilize,0", nullptr, 0, reply), 0);
  EXPECT_EQ(emulated->UpdateCurrentSOP(), 0);
  EXPECT_EQ(emulated->GetCurrentSOPRecord().GetRowCount(), 0);
  emulated->Deactivate();
}

TEST_F(DspDeviceTest, AnEmulatedControllerIsTheModelChosenAtTheWavelengthOfTheEmulation) {
  m_settings.WriteSettingInt("Options", "EmulationMode", 1);
  const struct {
    int choice;
    const char* model;
    const char* stabilizer;
    bool extended;
  } cases[] = {
      {0, "KX-3", "SOP/DOP Stabilize", true}, {1, "KX-8", "SOP Stabilize", true}, {2, "KX-10", "Stabilize", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    m_prompts.PushListChoice({c.choice});
    auto* emulated = DynamicDowncast<CDevicePolControllerDSP>(CDevicePolControllerGeneric::ChooseModelAndCreate());
    ASSERT_NE(emulated, nullptr);
    EXPECT_EQ(emulated->GetBarNames(3), c.stabilizer);
    EXPECT_EQ(emulated->HasExtendedPages(), c.extended);
    // Kept with the device's settings for the next start.
    EXPECT_EQ(m_settings.GetSettingString(emulated->GetSettingsSection(), "ModelCode", ""), c.model);
    ASSERT_EQ(emulated->Activate(), 0);
    double nm = 0.0;
    emulated->GetWavelength(&nm);
    EXPECT_EQ(nm, 1550.0);
    emulated->Deactivate();
  }
}

TEST_F(DspDeviceTest, TriggerModeComesFromTheStatusWord) {
  MakeActive();
  struct Case {
    int32_t word;
    int mode;
  } cases[] = {{0, 0}, {0x2, 1}, {0x4000, 2}, {0x4002, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    m_model->SetVariable(2, 15, 0, c.word);
    dsp->InvalidateSettings();
    int mode = -1;
    std::vector<std::string> names;
    ASSERT_EQ(device->GetTriggerSources(&mode, names), 0);
    EXPECT_EQ(mode, c.mode);
  }
}

TEST_F(DspDeviceTest, ActivationIsLoggedAndDeclaredForTheModel) {
  MakeActive();
  bool logged = false;
  for (const auto& line : m_log.LogLines())
    logged |= line.text.rfind("PolController (C3,4.20,", 0) == 0 &&
              line.text.find("): Activate = 0x0 (") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(device->CheckModel("KX-3"));
  EXPECT_FALSE(device->CheckModel("KX-11"));
  EXPECT_TRUE(device->MatchesDescriptor("USB::C3"));
  EXPECT_EQ(m_counters.GetBusyCount(), 0);
}

TEST_F(DspDeviceTest, SettingsRoundTripThroughTheProfile) {
  Make();
  dsp->SetSerialNumber("SN42");
  ASSERT_EQ(device->SaveSettings(), 0);
  const std::string section = device->GetSettingsSection();
  EXPECT_EQ(m_settings.GetSettingString(section, "ModelCode", ""), "KX-3");
  EXPECT_EQ(m_settings.GetSettingInt(section, "Type", -5), 1);
  dsp->SetModelCode("KX-xy");
  dsp->SetSerialNumber("");
  dsp->SetDescriptor("GPIB0::1::INSTR");
  ASSERT_EQ(device->LoadSettings(), 0);
  EXPECT_EQ(dsp->GetModelCode(), "KX-3");
  EXPECT_EQ(dsp->GetSerialNumber(), "SN42");
  EXPECT_EQ(dsp->GetDescriptor(), "USB::C3");
}

TEST_F(DspDeviceTest, ThePropertySheetCarriesTheControllerPageForExtendedModels) {
  Make();
  EXPECT_EQ(device->ShowPropertiesDialog(), 1);
  dsp->SetModelCode("KX-10");
  EXPECT_EQ(device->ShowControllerProperties(), 1);
  EXPECT_EQ(m_dialogs.Calls(),
            (std::vector<std::string>{"ShowPolControllerPropertySheet Polarization Controller Properties 1 0",
                                      "ShowPolControllerPropertySheet Polarization Controller Properties 0 1"}));
  EXPECT_FALSE(device->IsActive());
  EXPECT_EQ(m_counters.GetBusyCount(), 0);
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

// A firmware file named for the simulated KX-3 in the program's
// "Firmware/Info.ini".
class DspFirmwareTest : public DspDeviceTest {
 protected:
  DspFirmwareTest() : m_home("TRAVO_HOME", m_program.Path().string()) {
    std::filesystem::create_directories(m_program.Path() / "Firmware");
    WriteText((m_program.Path() / "Firmware" / "Info.ini").string(), "KX-3\nPolarimeter\n9.9\nkx3_99.bin\n");
  }
  int Questions() const {
    int count = 0;
    for (const std::string& text : MessageTexts()) count += text.find("older firmware version") != std::string::npos;
    return count;
  }

  TempDir m_program;
  ScopedEnv m_home;
};

TEST_F(DspFirmwareTest, ADeclinedUpdateIsNotAskedAgain) {
  Make();
  m_prompts.PushMessageBoxResult(IDNO);
  ASSERT_EQ(device->Activate(), 0);
  EXPECT_EQ(Questions(), 1);
  EXPECT_NE(MessageTexts().front().find("The instrument KX-3 (S/N:C3)"), std::string::npos);
  device->Deactivate();
  ASSERT_EQ(device->Activate(), 0);
  EXPECT_EQ(Questions(), 1);
  EXPECT_TRUE(m_dialogs.Calls().empty());
  EXPECT_EQ(m_counters.GetBusyCount(), 0);
}

TEST_F(DspFirmwareTest, AnUpdateThatNeedsARestartSkipsActivation) {
  Make();
  m_prompts.PushMessageBoxResult(IDYES);
  m_dialogs.SetFirmwareOutcome(1, 1);
  EXPECT_EQ(device->Activate(), 89);
  EXPECT_EQ(m_dialogs.Calls(), std::vector<std::string>{"RunFirmwareDialog "});
  EXPECT_FALSE(device->IsActive());
  EXPECT_EQ(Questions(), 1);
  EXPECT_EQ(m_counters.GetBusyCount(), 0);
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
  // An update that wrote nothing lets the activation go on.
  m_prompts.PushMessageBoxResult(IDYES);
  m_dialogs.SetFirmwareOutcome(0, 1);
  EXPECT_EQ(device->Activate(), 0);
}

TEST_F(DspDeviceTest, AdjustSequenceRunsTheSearchWithTheBorrowedPolarimeter) {
  MakeActive();
  EXPECT_EQ(device->AdjustSequence(), 66);
  ASSERT_EQ(device->ShowBar(3, 1), 0);
  ASSERT_EQ(polarimeter->GetPolarimeterDriver()->CommonVariableSetInt(3, 6, 0, 4), 0);
  SRand(1);
  Forget();
  const int status = device->AdjustSequence();
  ASSERT_EQ(status, 0);
  const StoredSequence& stored = CDevicePolControllerDSP::GetAdjustedSequences();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].rows, device->GetSOPTableRowCount());
  // The polarimeter stays borrowed, and the progress reached the trace.
  EXPECT_EQ(device->GetBorrowedPolarimeter(), polarimeter);
  EXPECT_TRUE(polarimeter->IsLocked());
  EXPECT_GT(device->GetCurrentSOPRecord().GetRowCount(), 0);
}

TEST_F(DspDeviceTest, AFailedAdjustmentIsShownAndKeepsTheStoredSequence) {
  MakeActive();
  ASSERT_EQ(device->ShowBar(3, 1), 0);
  const StoredSequence before = CDevicePolControllerDSP::GetAdjustedSequences();
  m_model->Polarimeter().QueueReadErrors(std::vector<int>(64, 1545));
  EXPECT_NE(device->AdjustSequence(), 0);
  EXPECT_EQ(CDevicePolControllerDSP::GetAdjustedSequences(), before);
  bool shown = false;
  for (const PromptRecord& record : m_prompts.Requests())
    shown |= record.text.rfind("Could not adjust sequence.\r", 0) == 0;
  EXPECT_TRUE(shown);
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

}  // namespace
}  // namespace travo::test
