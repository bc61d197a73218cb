// The continuous-scrambling application on the DSP controller device of a
// simulated instrument: what reaches the controller and in which order, the
// trajectory against an independent float32 model
// (cont_scrambling_trajectory.py), the scan-rate rules, the speed estimate
// and status text, refusals and activation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmContScrambling.h"
#include "DevicePolControllerDSP.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "PolControllerDSP.h"
#include "SettingDeclarations.h"
#include "VelkDriverDll.h"

namespace travo::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

class ContScramblingTest : public InstrumentTest {
 protected:
  void SetUp() override {
    ConnectDevices(devices);
    usb::SetUsbLayer(&m_usb);
  }
  void TearDown() override {
    app.reset();
    if (controller) {
      controller->Deactivate();
      devices.SetRemoveHook({});
      devices.RemoveDevice(controller);
      delete controller;
    }
    for (int channel = 0; channel < link::Channels().Count(); ++channel) VelkAPI_Close(channel);
    usb::SetUsbLayer(nullptr);
  }

  // A DSP controller (hardware type 2: five channels) on a simulated
  // instrument, listed and offered by the chooser; the application listed.
  void Make(int hardwareType = 2) {
    sim::SimUsbDevice& instrument = m_usb.Attach(0, 0x1008, "C3", "KX-3");
    model = std::make_unique<sim::SimVelkModel>(*instrument.instrument);
    model->SetIdentityKey("MDL", "KX-3");
    model->SetIdentityKey("SWREV", "4.20");
    model->PolController().Enable(hardwareType);
    controller = new CDevicePolControllerDSP;
    controller->GetDSPDriver()->SetDescriptor("USB::C3");
    controller->GetDSPDriver()->SetModelCode("KX-3");
    devices.AddDevice(controller);
    devices.AddDevice(app.get());
    devices.offers = {controller};
    devices.rememberAs = "PolController00001";
  }
  void MakeActive(int hardwareType = 2) {
    Make(hardwareType);
    ASSERT_EQ(app->Activate(), 0);
    Forget();
  }
  void Forget() {
    model->ClearWrites();
    model->Instrument().ClearReceived();
    model->PolController().ClearRequests();
  }
  int Set(const std::string& nameAndValue) { return Command(*app, "Set " + nameAndValue); }
  std::string Read(const std::string& name) { return Get(*app, name); }

  // What reached the instrument since the last Forget, reads (variables,
  // identity) left out:
  // variable writes as "g.i.x=value", the scrambling mode as "mode <hw>",
  // the channel block as "block <channels>x<rows>".
  std::vector<std::string> Trace() const {
    std::vector<std::string> trace;
    const auto writes = model->Writes();
    size_t write = 0;
    for (const auto& request : model->Instrument().Requests()) {
      const int cls = request.typeCode, cmd = request.command, mod = request.module;
      if (cls == 0 && cmd == 15 && mod == 13) {
        if (write >= writes.size()) continue;
        const auto& w = writes[write++];
        trace.push_back(StrFormat("%d.%d.%d=", w.group, w.id, w.index) + (w.type == sim::SimVelkModel::kTypeFloat
                                                                              ? StrFormat("%g", w.Float())
                                                                              : StrFormat("%d", w.Int())));
      } else if (cls == 4 && cmd == 9 && mod == 13 && request.data.size() >= 4) {
        int32_t mode = 0;
        std::memcpy(&mode, request.data.data(), 4);
        trace.push_back(StrFormat("mode %d", mode));
      } else if (cls == 4 && cmd == 3 && mod == 16 && request.data.size() >= 4) {
        int32_t channels = 0;
        std::memcpy(&channels, request.data.data(), 4);
        const size_t rows = channels > 0 ? (request.data.size() - 4) / 4 / static_cast<size_t>(channels) : 0;
        trace.push_back(StrFormat("block %dx%zu", channels, rows));
      } else if (cls != 0 || (cmd != 16 && cmd != 0)) {
        trace.push_back(StrFormat("%d/%d/%d", cls, cmd, mod));
      }
    }
    return trace;
  }
  // The float payload of the last channel block.
  std::vector<uint8_t> LastBlockCells() const {
    std::vector<uint8_t> cells;
    for (const auto& request : model->PolController().Requests())
      if (request.typeCode == 4 && request.command == 3 && request.module == 16)
        cells.assign(request.data.begin() + 4, request.data.end());
    return cells;
  }
  // The hardware modes sent since the last Forget.
  std::vector<int32_t> Modes() const {
    std::vector<int32_t> modes;
    for (const auto& request : model->PolController().Requests())
      if (request.typeCode == 4 && request.command == 9 && request.module == 13 && request.data.size() == 4) {
        int32_t mode = 0;
        std::memcpy(&mode, request.data.data(), 4);
        modes.push_back(mode);
      }
    return modes;
  }
  std::vector<float> RateWrites() const {
    std::vector<float> rates;
    for (const auto& w : model->WritesOf(4, 5, 0)) rates.push_back(w.Float());
    return rates;
  }
  std::string LastWarning() const {
    std::string text;
    for (const auto& line : m_log.LogLines())
      if (line.kind == RecordingAppLog::LogKind::Warning) text = line.text;
    return text;
  }
  std::string LastGenericLine() const {
    std::string text;
    for (const auto& line : m_log.LogLines())
      if (line.kind == RecordingAppLog::LogKind::Generic) text = line.text;
    return text;
  }

  OfferingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  sim::SimEzUsb m_usb;
  std::unique_ptr<sim::SimVelkModel> model;
  CDevicePolControllerDSP* controller = nullptr;
  std::unique_ptr<CAlgorithmContScrambling> app = std::make_unique<CAlgorithmContScrambling>();
};

TEST_F(ContScramblingTest, IdentityAndInactiveAnswers) {
  EXPECT_EQ(app->GetType(), 15);
  EXPECT_EQ(app->GetName(), "Continuous Scrambling");
  EXPECT_EQ(app->GetDeviceName(), "ContScrambling");
  EXPECT_EQ(app->GetPlotCount(), 0);
  std::string reply;
  EXPECT_EQ(Command(*app, "Get Scanrate", &reply), CDeviceGeneric::kNotActive);
  EXPECT_EQ(Set("Enable,1"), CDeviceGeneric::kNotActive);

  // Nothing to choose: 75, inactive, logged.
  EXPECT_EQ(app->Activate(), 75);
  EXPECT_FALSE(app->IsActive());
  EXPECT_EQ(LastGenericLine().rfind("CAlgorithmContScrambling (Continuous Scrambling): Activate = 0x4B (", 0), 0u)
      << LastGenericLine();
}

TEST_F(ContScramblingTest, ActivationBindsAnIdleControllerAndDeactivationReleasesIt) {
  Make();
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_TRUE(app->IsActive());
  EXPECT_TRUE(controller->IsActive());
  EXPECT_TRUE(controller->IsLocked());
  EXPECT_EQ(app->GetPolConID(), "PolController00001");
  // The controller starts idle: the last mode sent is off.
  ASSERT_FALSE(Modes().empty());
  EXPECT_EQ(Modes().back(), 0);
  EXPECT_EQ(LastGenericLine().rfind("CAlgorithmContScrambling (Continuous Scrambling): Activate = 0x0 (", 0), 0u);
  EXPECT_EQ(Read("IsScrambling"), "0");
  EXPECT_EQ(Read("MaxSpeed"), "n/a");

  EXPECT_EQ(app->Deactivate(), 0);
  EXPECT_FALSE(app->IsActive());
  EXPECT_FALSE(controller->IsActive());
  EXPECT_FALSE(controller->IsLocked());
}

TEST_F(ContScramblingTest, EnableProgramsTheControllerInOrderAndPlaysTheTrajectory) {
  MakeActive();
  // Drift compensation and automatic oversampling on, plus one other bit,
  // so that clearing them shows.
  model->SetVariable(4, 10, 0, 0x51);
  EXPECT_EQ(Set("Enable,1"), 0);
  EXPECT_EQ(Trace(),
            (std::vector<std::string>{"mode 0", "4.8.0=0", "4.5.0=0.05", "4.7.0=1", "4.9.0=0", "4.10.0=17", "4.10.0=1",
                                      "4.12.0=0", "4.11.0=0", "4.7.0=0", "4.9.0=0", "block 5x16000", "mode 2"}));
  EXPECT_EQ(Read("IsScrambling"), "1");
  EXPECT_FLOAT_EQ(app->GetSamplingRateKHz(), 0.05f);
  EXPECT_FALSE(app->IsTrajectoryOutdated());

  // The rows equal the float32 model, bit for bit.
  const std::vector<uint8_t> cells = LastBlockCells();
  ASSERT_EQ(cells.size(), 16000u * 5u * 4u);
  EXPECT_EQ(Crc32(cells.data(), cells.size()), 0xB1EFAE51u);
  const struct {
    int row;
    std::array<uint32_t, 5> bits;
  } rows[] = {
      {0, {0x00000000, 0x3E99999A, 0x3F000000, 0x3F333333, 0x3F666666}},
      {1, {0x3B3426C9, 0x3E9A3404, 0x3F014E91, 0x3F334CEF, 0x3F66E714}},
      {4000, {0x412FEDE0, 0x40A0657E, 0x41A75CE2, 0x401154BA, 0x410C104F}},
      {15999, {0x422FEB0F, 0x41992FE0, 0x42A45A45, 0x40DF7309, 0x4201417F}},
  };
  for (const auto& row : rows) {
    std::array<uint32_t, 5> bits{};
    std::memcpy(bits.data(), cells.data() + static_cast<size_t>(row.row) * 20, 20);
    EXPECT_EQ(bits, row.bits) << "row " << row.row;
  }

  // Stop, then start again: the trajectory is reused, not sent again.
  Forget();
  EXPECT_EQ(Set("Enable,0"), 0);
  EXPECT_EQ(Read("IsScrambling"), "0");
  EXPECT_EQ(Modes(), (std::vector<int32_t>{0}));
  EXPECT_EQ(Set("Enable,1"), 0);
  EXPECT_TRUE(LastBlockCells().empty());
  EXPECT_EQ(Modes().back(), 2);
  // Every start and stop tells the bars and views.
  int refreshes = 0;
  for (const auto& event : m_events.DeviceEvents()) refreshes += event.mask == 4 ? 1 : 0;
  EXPECT_GE(refreshes, 3);
}

TEST_F(ContScramblingTest, ScanRateIsTruncatedAndClampedAtStart) {
  MakeActive();
  const struct {
    const char* written;
    const char* stored;
    const char* afterStart;
    float kHz;
  } cases[] = {
      {"0.5", "0", "1", 0.05f},
      {"5000", "5000", "1000", 50.0f},
      {"12.7", "12", "12", 0.6f},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Set("Enable,0"), 0);
    EXPECT_EQ(Set(std::string("Scanrate,") + c.written), 0) << c.written;
    EXPECT_EQ(Read("Scanrate"), c.stored) << c.written;
    Forget();
    ASSERT_EQ(Set("Enable,1"), 0);
    EXPECT_EQ(Read("Scanrate"), c.afterStart) << c.written;
    EXPECT_EQ(RateWrites(), (std::vector<float>{c.kHz})) << c.written;
  }

  // While scrambling a new rate restarts the controller at once.
  Forget();
  EXPECT_EQ(Set("Scanrate,12.7"), 0);
  EXPECT_EQ(RateWrites(), (std::vector<float>{0.6f}));
  EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 2}));

  // Something that is no number is refused and the rate kept.
  for (const char* bad : {"fast", "nan", "inf"}) {
    EXPECT_EQ(Set(std::string("Scanrate,") + bad), CDeviceGeneric::kUnknown) << bad;
    EXPECT_EQ(Read("Scanrate"), "12");
  }
}

TEST_F(ContScramblingTest, SpeedEstimateAndStatusText) {
  MakeActive();
  EXPECT_EQ(app->GetStatusText(), "State\t: off\r\nEst. SOP-Speed (Max)\t: n/a");
  ASSERT_EQ(Set("Enable,1"), 0);
  // 0.05 kHz, 16000 rows: a period of 320 s.
  const double radPerS = 1.5 * 2 * kPi * 42 / 320;
  EXPECT_NEAR(std::stod(Read("MaxSpeed")), radPerS, 1e-7);
  const struct {
    int unit;
    double factor;
    const char* word;
  } units[] = {{0, 180 / kPi, "deg/s"}, {1, 180 / kPi / 1000, "deg/ms"}, {2, 1, "rad/s"}, {3, 0.001, "rad/ms"}};
  for (const auto& u : units) {
    app->SetSpeedUnit(u.unit);
    EXPECT_EQ(app->GetStatusText(),
              StrFormat("State\t: Scrambling\r\nEst. SOP-Speed (Max)\t: %.3f %s", radPerS * u.factor, u.word));
  }
}

// The speed unit is the bar's alone: no "Get" or "Set" names it and the
// property list leaves it out, while the bar's road reaches it by its
// accessor, whose rule keeps it one of the four units the status text
// knows (a refused value changes nothing).
TEST_F(ContScramblingTest, TheSpeedUnitIsReachedByItsBarAloneAndKeptToItsUnits) {
  MakeActive();
  std::string reply;
  EXPECT_EQ(Command(*app, "Get SpeedUnit", &reply), CDeviceGeneric::kUnknown);
  EXPECT_EQ(Set("SpeedUnit,2"), CDeviceGeneric::kUnknown);
  const std::vector<std::string> names = app->GetPropertyNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "SpeedUnit"), 0);
  EXPECT_EQ(app->GetSpeedUnit(), CAlgorithmContScrambling::kDegPerS);

  const struct {
    double written;
    int answer;
    int held;
  } cases[] = {{2, 0, 2},
               {3, 0, 3},
               {4, CDeviceGeneric::kUnknown, 3},
               {-1, CDeviceGeneric::kUnknown, 3},
               {1.5, CDeviceGeneric::kUnknown, 3},
               {0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(StrFormat("unit %g", c.written));
    EXPECT_EQ(app->WriteDeclared(travo::setting::kSpeedUnit, c.written), c.answer);
    EXPECT_EQ(app->GetSpeedUnit(), c.held);
    double read = -1.0;
    ASSERT_TRUE(app->ReadDeclared(travo::setting::kSpeedUnit, read));
    EXPECT_EQ(read, c.held);
  }
}

TEST_F(ContScramblingTest, ControllersItCannotServeAreRefusedAndTheFailureLogged) {
  // Hardware type 1: four channels. Nothing is sent, "Enable" still
  // answers 0, the failure shows as "IsScrambling" 0 and in the log.
  MakeActive(1);
  EXPECT_EQ(Set("Enable,1"), 0);
  EXPECT_EQ(Read("IsScrambling"), "0");
  EXPECT_TRUE(model->Instrument().Requests().empty());
  EXPECT_EQ(LastWarning().rfind("CAlgorithmContScrambling (Continuous Scrambling): StartScrambling = 0x40 (", 0), 0u)
      << LastWarning();
  EXPECT_EQ(app->StartScrambling(), CAlgorithmContScrambling::kTooFewChannels);

  // A controller that left the device list is forgotten: no driver, 75.
  devices.SetRemoveHook({});
  devices.RemoveDevice(controller);
  EXPECT_EQ(app->StartScrambling(), CAlgorithmContScrambling::kNoController);
  EXPECT_EQ(app->Controller(), nullptr);
  EXPECT_FALSE(app->IsScrambling());
  controller->Deactivate();
  delete controller;
  controller = nullptr;
}

TEST_F(ContScramblingTest, AFailedUploadLeavesTheTrajectoryOutdatedAndTheScramblerOff) {
  MakeActive();
  // The instrument refuses the upload.
  model->Instrument().SetHandler(4, 3, 16, [](const sim::SimRequest&) { return sim::SimReply::Error(0x5A5); });
  EXPECT_EQ(Set("Enable,1"), 0);
  EXPECT_EQ(Read("IsScrambling"), "0");
  EXPECT_TRUE(app->IsTrajectoryOutdated());
  EXPECT_EQ(LastWarning().rfind("CAlgorithmContScrambling (Continuous Scrambling): StartScrambling = 0x5A5 (", 0), 0u)
      << LastWarning();
  // Nothing is played.
  EXPECT_EQ(Modes(), (std::vector<int32_t>{0}));
}

TEST_F(ContScramblingTest, AFailedRestartLeavesTheScramblerOff) {
  // A new rate while scrambling restarts the controller: it is stopped
  // first, so a later step that fails leaves it idle, and so says the flag.
  MakeActive();
  ASSERT_EQ(Set("Enable,1"), 0);
  ASSERT_EQ(Read("IsScrambling"), "1");
  Forget();
  // The drift-compensation step reads its word after the stop.
  model->FailRead(4, 10, 0, 0x5A5);
  EXPECT_EQ(Set("Scanrate,5"), 0);
  EXPECT_EQ(Modes(), (std::vector<int32_t>{0}));
  EXPECT_EQ(Read("IsScrambling"), "0");
  EXPECT_FALSE(app->IsScrambling());

  // The same when the controller left the device list meanwhile.
  model->FailRead(4, 10, 0, 0);
  ASSERT_EQ(Set("Enable,1"), 0);
  ASSERT_EQ(Read("IsScrambling"), "1");
  devices.SetRemoveHook({});
  devices.RemoveDevice(controller);
  EXPECT_EQ(Set("Scanrate,7"), 0);
  EXPECT_FALSE(app->IsScrambling());
  controller->Deactivate();
  delete controller;
  controller = nullptr;
}

}  // namespace
}  // namespace travo::test
