// The splicer key bar against a splicer played on the master side of a
// pseudo-terminal whose slave side is COM7, and the generic instrument bar.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QMainWindow>

#include "DeviceFujikuraSplicer.h"
#include "DeviceTestSupport.h"
#include "InstrumentDialogs.h"
#include "PanelBars.h"
#include "PtyTestSupport.h"
#include "SerialLine.h"
#include "TestSupport.h"
#include "Waiting.h"
#include "devices/DeviceBars.h"
#include "devices/GenericEasyBar.h"
#include "devices/SplicerBar.h"
#include "layout/ControlId.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

// The application's Deactivate command: the current device is deactivated.
class DeactivatingAppDevices : public RecordingAppDevices {
 public:
  void OnDeactivate() override {
    RecordingAppDevices::OnDeactivate();
    if (auto* device = DynamicDowncast<CDeviceGeneric>(GetCurrentDevice())) device->Deactivate();
  }
};

class SplicerBarTest : public ::testing::Test {
 protected:
  SplicerBarTest() {
    ConnectDevices(m_app);
    m_app.SetCommonDataFolder(m_folder.Path().string() + "/");
    m_app.SetHasMainFrame(true);
    SetBarFrameLocator([this] { return &m_frame; });
    RegisterPanelBars();
    RegisterDeviceBars();
    char name[256] = {};
    EXPECT_EQ(openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
    m_profile.WriteProfileString("SerialPorts", "COM7", name);
    m_profile.WriteProfileString("SerialPorts", "COM1", std::string(name) + "-missing");
  }
  ~SplicerBarTest() override {
    for (CDeviceGeneric* device : m_devices) {
      device->Deactivate();
      m_app.SetRemoveHook({});
      m_app.RemoveDevice(device);
      delete device;
    }
    SetBarFrameLocator({});
    ::close(m_master);
    ::close(m_slave);
  }

  template <class T>
  T* Listed(const char* commandFile) {
    auto* device = new T;
    m_devices.push_back(device);
    m_app.AddDevice(device);
    device->SetCommandFileName(commandFile);
    EXPECT_EQ(device->CreateDriver(), 0);
    return device;
  }
  // An active splicer on Splicer.xml (port 7) with its bar made by class name.
  void ActivateSplicer() {
    splicer = Listed<CDeviceFujikuraSplicer>("Splicer.xml");
    EXPECT_EQ(splicer->GetName(), "FSM (COM7)");  // reads the port number
    ASSERT_EQ(splicer->Activate(), 0);
    ASSERT_EQ(splicer->CreateBars(nullptr), 0);
    bar = m_frame.findChild<CDeviceFujikuraSplicerBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetSplicer(), splicer);
  }

  // What the splicer has been sent, waiting until `count` bytes came.
  std::string Received(size_t count) { return ReadPty(m_master, count); }
  bool NothingSent() { return PtyIdle(m_master); }
  static QAbstractButton* Button(QWidget* bar, unsigned id) {
    return qobject_cast<QAbstractButton*>(FindControl(bar, static_cast<int>(id)));
  }
  size_t Deactivations() const {
    const auto calls = m_app.AppCalls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), "OnDeactivate"));
  }

  TempDir m_folder;
  ScopedEnv m_home{"TRAVO_HOME", TRAVO_GENERIC_TEST_HOME};
  DeactivatingAppDevices m_app;
  ScopedAppDevices m_appScope{m_app};
  RecordingAppSettings m_settings;
  ScopedAppSettings m_settingsScope{m_settings};
  RecordingAppDeviceEvents m_events;
  ScopedAppDeviceEvents m_eventsScope{m_events};
  RecordingAppLog m_log;
  ScopedAppLog m_logScope{m_log};
  RecordingAppProfile m_profile;
  ScopedAppProfile m_profileScope{m_profile};
  RecordingModemLines m_lines;
  ScopedModemLines m_linesScope{m_lines};
  RecordingInstrumentDialogs m_dialogs;
  ScopedInstrumentDialogs m_dialogsScope{m_dialogs};
  ScriptedPromptHost m_prompts;
  ScopedPromptHost m_promptScope{m_prompts};
  FakeClock m_clock{1000};
  ScopedClock m_clockScope{m_clock};
  QMainWindow m_frame;
  std::vector<CDeviceGeneric*> m_devices;
  int m_master = -1;
  int m_slave = -1;
  CDeviceFujikuraSplicer* splicer = nullptr;
  CDeviceFujikuraSplicerBar* bar = nullptr;
};

TEST_F(SplicerBarTest, EachKeyWritesItsCommandAndLeavesTheSplicerActive) {
  ActivateSplicer();
  struct Case {
    unsigned id;
    const char* caption;
    const char* bytes;
  };
  const Case cases[] = {
      {1364, "Menu", "$MENU\r\n"},   {1368, "Up", "$UP\r\n"},       {1366, "Left", "$LEFT\r\n"},
      {1367, "Right", "$RIGHT\r\n"}, {1369, "Down", "$DOWN\r\n"},   {1365, "Exit", "$EXIT\r\n"},
      {1370, "Enter", "$ENT\r\n"},   {1039, "Help", "$HELP\r\n"},   {1372, "Arc", "$ARC\r\n"},
      {1373, "X/Y", "$XY\r\n"},      {1374, "Reset", "$RESET\r\n"}, {1375, "Heat", "$HEAT\r\n"},
      {1376, "Set", "$SET\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    QAbstractButton* key = Button(bar, c.id);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->text().toStdString(), c.caption);
    key->click();
    EXPECT_EQ(Received(std::string(c.bytes).size()), c.bytes);
  }
  // The splicer's own Exit key is not the bar's Exit.
  EXPECT_TRUE(splicer->IsActive());
  EXPECT_EQ(Deactivations(), 0u);
  EXPECT_TRUE(NothingSent());
}

TEST_F(SplicerBarTest, TheBarsExitDeactivatesTheSplicer) {
  ActivateSplicer();
  Button(bar, CDeviceBarBase::kIdExit)->click();
  EXPECT_EQ(m_app.GetCurrentDevice(), splicer);
  EXPECT_EQ(Deactivations(), 1u);
  EXPECT_FALSE(splicer->IsActive());
  EXPECT_TRUE(NothingSent());
}

TEST_F(SplicerBarTest, KeysAndExitWithoutAnAttachedSplicerDoNothing) {
  ActivateSplicer();  // a real splicer on the line, which must hear nothing
  CDeviceFujikuraSplicerBar lone;
  lone.CreateInBar(&m_frame);
  for (const auto& key : CDeviceFujikuraSplicerBar::kKeys) Button(&lone, key.id)->click();
  Button(&lone, CDeviceBarBase::kIdExit)->click();
  EXPECT_EQ(Deactivations(), 0u);
  EXPECT_TRUE(splicer->IsActive());
  EXPECT_TRUE(NothingSent());
  // Every key and Apply stay enabled whatever the device's state.
  lone.UpdateControlsFromTarget(nullptr, true);
  for (const auto& key : CDeviceFujikuraSplicerBar::kKeys) EXPECT_TRUE(Button(&lone, key.id)->isEnabled());
  EXPECT_TRUE(Button(&lone, CDeviceBarBase::kIdApply)->isEnabled());
}

TEST_F(SplicerBarTest, TheGenericInstrumentBarShowsAnEmptyListAndExitDeactivates) {
  auto* instrument = Listed<CDeviceGenericEasy>("Scalar.xml");
  ASSERT_EQ(instrument->CreateBars(nullptr), 0);
  auto* generic = m_frame.findChild<CDeviceGenericEasyBar*>();
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->GetInstrument(), instrument);
  instrument->ShowBar(0, 1);
  auto* list = qobject_cast<QListWidget*>(FindControl(generic, CDeviceGenericEasyBar::kIdList));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 0);
  generic->UpdateControlsFromTarget(nullptr, true);
  EXPECT_TRUE(Button(generic, CDeviceBarBase::kIdApply)->isEnabled());

  CDeviceGenericEasyBar lone;
  lone.CreateInBar(&m_frame);
  Button(&lone, CDeviceBarBase::kIdExit)->click();
  EXPECT_EQ(Deactivations(), 0u);

  Button(generic, CDeviceBarBase::kIdExit)->click();
  EXPECT_EQ(m_app.GetCurrentDevice(), instrument);
  EXPECT_EQ(Deactivations(), 1u);
}

}  // namespace
}  // namespace travo::test
