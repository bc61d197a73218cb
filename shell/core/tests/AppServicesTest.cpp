// Small services of the application object: sounds, the locale through the
// desktop, the PMD display question and the USB-GPIB interface choice.
#include "AppDesktop.h"
#include "AppTestSupport.h"

namespace apptest {
namespace {

// The desktop is a member here, so it is destroyed before the base fixture; the destructor
// detaches it from the application while it still exists.
class AppServicesTest : public AppTest {
 protected:
  AppServicesTest() { app->SetDesktop(&desktop); }
  ~AppServicesTest() override { app->SetDesktop(nullptr); }

  // Clears the recorded calls first, so the result holds only what this one kind caused; an empty
  // list means silence.
  std::vector<std::string> SoundsOf(int kind) {
    desktop.ClearCalls();
    app->PlayAppSound(kind);
    return desktop.Calls();
  }

  travo::RecordingAppDesktop desktop;
};

using Calls = std::vector<std::string>;

// Play-sounds is on as well, which shows that embedded mode takes precedence over it.
TEST_F(AppServicesTest, EmbeddedModeBeepsAndNeverPlaysWaves) {
  app->m_bEmbedded = 1;
  app->m_bPlaySounds = 1;
  EXPECT_EQ(SoundsOf(1), Calls{"Beep 1000 100"});
  EXPECT_EQ(SoundsOf(5), Calls{"Beep 1000 100"});
  EXPECT_EQ(SoundsOf(2), Calls{"Beep 600 200"});
  EXPECT_EQ(SoundsOf(3), Calls{"Beep 600 130"});
  EXPECT_EQ(SoundsOf(4), Calls{"Beep 600 130"});
  EXPECT_EQ(SoundsOf(0), Calls{});
  EXPECT_EQ(SoundsOf(6), Calls{});
}

TEST_F(AppServicesTest, WavesOnlyWithPlaySounds) {
  app->m_bEmbedded = 0;
  app->m_bPlaySounds = 1;
  EXPECT_EQ(SoundsOf(1), Calls{"Wave 250"});
  EXPECT_EQ(SoundsOf(5), Calls{"Wave 250"});
  EXPECT_EQ(SoundsOf(2), Calls{"Wave 249"});
  EXPECT_EQ(SoundsOf(4), Calls{"Wave 249"});
  EXPECT_EQ(SoundsOf(7), Calls{});
  // The same application object falls silent at once, so the flag is read at each call.
  app->m_bPlaySounds = 0;
  EXPECT_EQ(SoundsOf(1), Calls{});
  EXPECT_EQ(SoundsOf(3), Calls{});
}

TEST_F(AppServicesTest, SeparatorsAndPumpsGoThroughTheDesktop) {
  desktop.SetDecimalSeparator(',');
  EXPECT_EQ(app->GetDecimalSeparator(), ',');
  // The list separator follows from the decimal one: a decimal comma gives a semicolon, a decimal
  // point gives a comma.
  EXPECT_EQ(app->GetListSeparator(), ';');
  desktop.SetDecimalSeparator('.');
  EXPECT_EQ(app->GetListSeparator(), ',');
  EXPECT_FALSE(app->IsEscapePressed());
  desktop.PressEscape();
  EXPECT_TRUE(app->IsEscapePressed());
  // Reading the key consumes the press, so one press is reported once.
  EXPECT_FALSE(app->IsEscapePressed());
  desktop.ClearCalls();
  app->ProcessMessages();
  app->ProcessRemoteCommandMessages();
  EXPECT_EQ(desktop.Calls(), (Calls{"Messages", "Remote"}));
}

TEST_F(AppServicesTest, PmdResultsDisplayed) {
  EXPECT_FALSE(app->IsAnyPmdResultDisplayed());
  // Entry 0 is the date, so 11 is what makes this list count as showing a PMD result.
  app->SetDisplayPropertiesList({0, 11});
  EXPECT_TRUE(app->IsAnyPmdResultDisplayed());
  app->SetDisplayPropertiesList({7, 12});
  EXPECT_FALSE(app->IsAnyPmdResultDisplayed());
}

// Link double that records each call; only a successful open raises the user count, from which the
// open state is derived.
class FakeGpibLink : public travo::IGpibMasterLink {
 public:
  int Open(const std::string& serial) override {
    calls.push_back("Open " + serial);
    if (openResult == 0) ++users;
    return openResult;
  }
  int Close(int) override {
    calls.push_back("Close");
    if (users > 0) --users;
    return 0;
  }
  bool IsOpen() override { return users > 0; }

  int openResult = 0;
  int users = 0;
  std::vector<std::string> calls;
};

class UsbGpibTest : public AppTest {
 protected:
  UsbGpibTest() {
    app->SetGpibMasterLink(&link);
    device = Add<TestDevice>("d");
    device->Activate();
  }
  // Detaches the link before this fixture's members, the link among them, are destroyed.
  ~UsbGpibTest() override { app->SetGpibMasterLink(nullptr); }

  FakeGpibLink link;
  TestDevice* device = nullptr;
};

TEST_F(UsbGpibTest, FailureShowsTheMessageAndKeepsTheDevices) {
  link.openResult = 63;
  // The answer is queued beforehand because the message box is raised inside the call below.
  prompts.PushMessageBoxResult(travo::IDOK);
  EXPECT_EQ(app->SetUsbGpibInterface("GP1234"), 63);
  ASSERT_EQ(prompts.Requests().size(), 1u);
  EXPECT_EQ(prompts.Requests()[0].text, "Could not open remote GPIB interface.");
  EXPECT_TRUE(device->active);
  // The serial number is stored even though the open failed.
  EXPECT_EQ(app->GetSettingString("Options", "USBGPIBInterfaceSN", ""), "GP1234");
}

TEST_F(UsbGpibTest, SuccessClosesTheProbeAndDeactivatesAllDevices) {
  // Resets the flag after the fixture's setup, so a set flag below comes from this call.
  app->ClearDeviceStateChanged();
  EXPECT_EQ(app->SetUsbGpibInterface("GP1234"), 0);
  EXPECT_EQ(link.calls, (std::vector<std::string>{"Open GP1234", "Close"}));
  EXPECT_FALSE(device->active);
  EXPECT_TRUE(app->GetDeviceStateChanged());
  EXPECT_TRUE(prompts.Requests().empty());
}

TEST_F(UsbGpibTest, EmptyNumberClosesAnOpenLinkOnly) {
  EXPECT_EQ(app->SetUsbGpibInterface(""), 0);
  EXPECT_TRUE(link.calls.empty());
  EXPECT_TRUE(device->active);
  // Marks the link open directly, without a recorded Open, so the call list below holds the Close
  // alone.
  link.users = 1;
  EXPECT_EQ(app->SetUsbGpibInterface(""), 0);
  EXPECT_EQ(link.calls, (std::vector<std::string>{"Close"}));
  EXPECT_FALSE(device->active);
  // A missing key would return the default x, so this also proves the key was written.
  EXPECT_EQ(app->GetSettingString("Options", "USBGPIBInterfaceSN", "x"), "");
}

}  // namespace
}  // namespace apptest
