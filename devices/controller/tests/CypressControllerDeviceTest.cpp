// The USB controller device on simulated EZ-USB units (the controller, or a
// unit in its bootstrap firmware), with recording bars, services and dialogs.
#include <fstream>

#include "ControllerTestSupport.h"
#include "DevicePolControllerCypress.h"
#include "PolControllerCypress.h"
#include "Tamsel.h"

namespace travo::test {
namespace {

// The driver the device is given in place of its own: it notes the modes and
// prescalers it is sent.
class NotingCypressDriver : public CDriverPolControllerCypress {
 public:
  NotingCypressDriver() : CDriverPolControllerCypress(1) {}
  // Answers 0 without calling the base class, so the test sees what the device asked for and no
  // unit has to be attached.
  int SetScramblingMode(int mode) override {
    sent.push_back("mode " + std::to_string(mode));
    return 0;
  }
  int SetPrescaler(int value) override {
    sent.push_back("prescaler " + std::to_string(value));
    return 0;
  }
  // Both overrides append here, so the order of calls across modes and prescalers is kept.
  std::vector<std::string> sent;
};

// The device's m_pDriver owns the noting driver; `driver` is a plain pointer to the same object
// and is valid only as long as the device keeps it.
class NotingCypressDevice : public CDevicePolControllerCypress {
 public:
  NotingCypressDevice() {
    auto noting = std::make_unique<NotingCypressDriver>();
    // Taken before the move, which leaves `noting` empty.
    driver = noting.get();
    m_pDriver = std::move(noting);
  }
  NotingCypressDriver* driver;
};

class CypressDeviceTest : public ControllerDeviceTest {
 protected:
  void SetUp() override { usb::SetUsbLayer(&m_usb); }
  // The order matters: the device is deactivated and the drivers are closed while the simulated
  // USB layer is still installed. The layer is unhooked last, before m_usb is destroyed with the
  // fixture.
  void TearDown() override {
    if (device && device->IsActive()) device->Deactivate();
    // Both names are closed whichever product a test attached; the bootload test starts as 1005
    // and ends as 1007.
    for (const char* name : {"1005_0000", "1007_0000"}) API_CloseDriver(name);
    usb::SetUsbLayer(nullptr);
  }
  // A listed device with its bars, active on a unit of `product`.
  void MakeActive(uint16_t product) {
    m_usb.Attach(0, product).firmwareClass = 0x71;
    device = Listed<CDevicePolControllerCypress>();
    // A failed ASSERT returns from this helper only; the calling test would still run on.
    ASSERT_EQ(device->CreateBars(nullptr), 0);
    ASSERT_EQ(device->Activate(), 0);
    // Drops what creation and activation logged, so a test's next Take holds only the calls it
    // caused itself.
    m_bars.Take();
  }
  std::string StoredPath() { return m_settings.GetSettingString("Firmware", "FirmwarePathCypress", "<none>"); }

  sim::SimEzUsb m_usb;
  // Stays null until a test lists a device, hence the check in TearDown.
  CDevicePolControllerCypress* device = nullptr;
};

TEST_F(CypressDeviceTest, ThreeBarsByIndex) {
  device = Listed<CDevicePolControllerCypress>();
  EXPECT_EQ(device->GetType(), 0);
  EXPECT_EQ(device->CreateBars(nullptr), 0);
  EXPECT_EQ(m_bars.titles, (std::vector<std::string>{"Controller", "Controller", "Controller"}));
  EXPECT_EQ(device->GetBarCount(), 3);
  // Index 3 is one past the last bar: its name reads "Error", while GetBar answers null for it and
  // for -1.
  const std::vector<std::string> names = {device->GetBarNames(0), device->GetBarNames(1), device->GetBarNames(2),
                                          device->GetBarNames(3)};
  EXPECT_EQ(names, (std::vector<std::string>{"Settings", "Control", "Debug", "Error"}));
  EXPECT_EQ(device->GetBar(0), &m_bars.Holder(kPolControllerSettingsBarClass).Bar());
  EXPECT_EQ(device->GetBar(2), &m_bars.Holder(kPolControllerDebugBarClass).Bar());
  EXPECT_EQ(device->GetBar(3), nullptr);
  EXPECT_EQ(device->GetBar(-1), nullptr);
  // A fresh device is listed for this check because the first one already has its bars.
  m_app.SetHasMainFrame(false);
  EXPECT_EQ(Listed<CDevicePolControllerCypress>()->CreateBars(nullptr), -1);
}

TEST_F(CypressDeviceTest, ShowingAllBarsOrOnlyTheSettings) {
  MakeActive(0x1007);
  EXPECT_EQ(device->ShowBar(-1, 1), 0);
  EXPECT_EQ(m_bars.Shown(), (std::vector<std::string>{kPolControllerSettingsBarClass, kPolControllerSliderBarClass,
                                                      kPolControllerDebugBarClass}));
  // The whole log is compared, so showing all three bars must cause this one slider update and no
  // other logged call.
  EXPECT_EQ(m_bars.Take(), std::vector<std::string>{std::string(kPolControllerSliderBarClass) + " UpdateSliders"});
  EXPECT_EQ(device->ShowBar(-1, 0), 0);
  EXPECT_TRUE(m_bars.Shown().empty());
  // Starts from no bar shown, which proves that -2 brings up the settings bar by itself.
  EXPECT_EQ(device->ShowBar(-2, 1), 0);
  EXPECT_EQ(m_bars.Shown(), std::vector<std::string>{kPolControllerSettingsBarClass});
  // Showing a single bar leaves the others as they are: the settings bar from the call before
  // stays visible.
  EXPECT_EQ(device->ShowBar(1, 1), 0);
  EXPECT_EQ(m_bars.Shown(), (std::vector<std::string>{kPolControllerSettingsBarClass, kPolControllerSliderBarClass}));
  // Two of the calls above showed the slider bar, ShowBar(-1, 1) and ShowBar(1, 1).
  EXPECT_EQ(m_bars.Holder(kPolControllerSliderBarClass).Fake().RefreshCount(), 2);
  // No file dialog for a controller in its own firmware.
  EXPECT_TRUE(m_prompts.Requests().empty());
}

TEST_F(CypressDeviceTest, InTheBootstrapFirmwareEveryShowBarAsksForAnImage) {
  MakeActive(0x1005);
  ASSERT_EQ(device->GetCypressDriver()->GetState(), CDriverPolControllerCypress::kBootstrap);
  // Cancelled: no bar, the stored path as it was.
  for (int bar : {0, -1, 2, 7}) {
    // One cancel is queued for each call. Index 7 has no bar behind it and still asks, so the
    // firmware state is looked at before the index matters.
    m_prompts.PushFileCancel();
    EXPECT_EQ(device->ShowBar(bar, 1), 0);
  }
  EXPECT_TRUE(m_bars.Shown().empty());
  EXPECT_EQ(StoredPath(), "<none>");
  const auto requests = m_prompts.Requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::string home = std::getenv("HOME");
  // With no path stored the dialog starts in the home folder; a slash is added only when HOME does
  // not already end in one.
  EXPECT_EQ(requests[0].file.defaultName, home + (home.back() == '/' ? "" : "/") + "*.b6");
  EXPECT_EQ(requests[0].file.filter, ".b6-Files (*.b6)|*.b6");
  EXPECT_TRUE(requests[0].file.open);
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

TEST_F(CypressDeviceTest, TheBootloadReportsItsOutcomeAndKeepsThePath) {
  MakeActive(0x1005);
  const std::string image = m_folder.File("fw.b6");
  std::ofstream(image, std::ios::binary) << std::string(100, 'x');
  // After the boot the simulated unit comes back as product 0x1007, which the device must then
  // recognise as a controller.
  m_usb.Device(0)->productAfterBoot = 0x1007;
  const int changes = m_events.DeviceStateChangedCount();
  // The failing case has to come first: it leaves the unit in its bootstrap firmware, so the
  // second ShowBar asks for a file again. After a successful boot it would show the bar instead.
  struct Case {
    std::string path;
    const char* box;
  } cases[] = {
      {m_folder.File("missing.b6"), "An error occurred while bootloading: 0x4F"},
      {image, "Bootstrap successful"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    m_prompts.PushFilePaths({c.path});
    EXPECT_EQ(device->ShowBar(0, 1), 0);
    ASSERT_FALSE(MessageTexts().empty());
    EXPECT_EQ(MessageTexts().back(), c.box);
    // The path is stored even when the bootload failed.
    EXPECT_EQ(StoredPath(), c.path);
  }
  // Two attempts add two notifications, so the failed one is announced as well.
  EXPECT_EQ(m_events.DeviceStateChangedCount(), changes + 2);
  // The stored path is where the next dialog starts.
  EXPECT_EQ(m_prompts.Requests()[2].file.defaultName, m_folder.File("missing.b6"));
  // Back in its own firmware the controller shows its bars again.
  EXPECT_EQ(device->GetCypressDriver()->GetState(), CDriverPolControllerCypress::kController);
  // No file answer is queued for this call, as the bar should now appear without a dialog.
  EXPECT_EQ(device->ShowBar(0, 1), 0);
  EXPECT_EQ(m_bars.Shown(), std::vector<std::string>{kPolControllerSettingsBarClass});
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

TEST_F(CypressDeviceTest, TheFirmwareDialogNeedsAnActiveDevice) {
  device = Listed<CDevicePolControllerCypress>();
  int updated = 0, restart = 0;
  // The refusal still sets `restart` to 1, so a caller has to look at the returned -1 to know that
  // nothing ran.
  EXPECT_EQ(device->UpdateFirmware(0, &updated, &restart, nullptr), -1);
  EXPECT_EQ(restart, 1);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Please activate device!"});
  EXPECT_TRUE(m_dialogs.Calls().empty());
}

TEST_F(CypressDeviceTest, AnActiveDeviceOpensTheControllersFirmwareDialog) {
  MakeActive(0x1007);
  // The 5 is the dialog's result, which UpdateFirmware must hand back unchanged.
  m_dialogs.SetFirmwareOutcome(0, 0, 5);
  int updated = 0, restart = 0;
  EXPECT_EQ(device->UpdateFirmware(0, &updated, &restart, nullptr), 5);
  EXPECT_EQ(restart, 1);
  EXPECT_EQ(m_dialogs.Calls(), std::vector<std::string>{"RunPolControllerFirmwareDialog"});
  EXPECT_TRUE(device->CanResetToFactory());
}

TEST_F(CypressDeviceTest, ScramblingAndPrescalerGoToTheDriver) {
  // Kept out of the fixture's `device` and never activated, so TearDown has nothing to deactivate
  // for it.
  auto* noting = Listed<NotingCypressDevice>();
  EXPECT_EQ(noting->StartScrambling(), 0);
  EXPECT_EQ(noting->StopScrambling(), 0);
  // The applications' names for the same operations.
  EXPECT_EQ(noting->StartController(), 0);
  EXPECT_EQ(noting->StopController(), 0);
  EXPECT_EQ(noting->SetPrescaler(12), 0);
  // Starting sends mode 7 and stopping mode 0 under either pair of names; five calls leave exactly
  // five entries.
  EXPECT_EQ(noting->driver->sent, (std::vector<std::string>{"mode 7", "mode 0", "mode 7", "mode 0", "prescaler 12"}));
}

TEST_F(CypressDeviceTest, SavingWritesTheType) {
  device = Listed<CDevicePolControllerCypress>();
  ASSERT_EQ(device->SaveSettings(), 0);
  // The default of -5 differs from the expected 0, so a type that was not written would fail here.
  EXPECT_EQ(m_settings.GetSettingInt(device->GetSettingsSection(), "Type", -5), 0);
  EXPECT_EQ(device->LoadSettings(), 0);
}

}  // namespace
}  // namespace travo::test
