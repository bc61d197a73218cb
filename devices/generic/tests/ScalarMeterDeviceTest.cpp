// The scalar power meter: its driver, its bar and the periodic reading.
#include "DeviceScalarMeter.h"
#include "DriverScalarGeneric.h"
#include "GenericTestSupport.h"
#include "ScalarMeterBar.h"
#include "SettingDeclarations.h"

namespace travo::test {
namespace {

// A recording bar that also counts the readings it is asked to show.
class ScalarBarHolder : public IBarHolder {
 public:
  class Bar : public RecordingDeviceBar, public IScalarSettingsBar {
   public:
    Bar(const std::string& title) : RecordingDeviceBar(title, kScalarSettingsBarClass) {}
    void ShowReading() override { ++readings; }
    int readings = 0;
  };
  explicit ScalarBarHolder(const std::string& title) : m_bar(title) {}
  Bar& Recorded() { return m_bar; }
  IDeviceBar& Bar() override { return m_bar; }
  void Show(bool shown) override { m_shown = shown; }
  bool IsShown() const override { return m_shown; }

 private:
  class Bar m_bar;
  bool m_shown = false;
};

class ScalarMeterDeviceTest : public GenericDeviceTest {
 protected:
  ScalarMeterDeviceTest() {
    RegisterBarFactory(kScalarSettingsBarClass, [this](CObject* device, const std::string& title, unsigned) {
      barDevice = device;
      auto holder = std::make_unique<ScalarBarHolder>(title);
      scalarBar = holder.get();
      return std::unique_ptr<IBarHolder>(std::move(holder));
    });
  }
  ~ScalarMeterDeviceTest() override { RegisterBarFactory(kScalarSettingsBarClass, {}); }

  ScalarBarHolder* scalarBar = nullptr;
  CObject* barDevice = nullptr;
};

TEST_F(ScalarMeterDeviceTest, IdentityAndCreationByName) {
  std::unique_ptr<CObject> made(CRuntimeClass::CreateObject("CDeviceScalarMeter"));
  auto* meter = DynamicDowncast<CDeviceScalarMeter>(made.get());
  ASSERT_NE(meter, nullptr);
  EXPECT_NE(DynamicDowncast<CDeviceGenericEasy>(made.get()), nullptr);
  EXPECT_EQ(meter->GetDeviceIDString(), "SCALAR");
  EXPECT_EQ(meter->GetDeviceName(), "SCALAR");
  EXPECT_EQ(meter->GetTargetName(), "SCALAR00000");
  EXPECT_EQ(meter->GetCommandFileName(), "");
  EXPECT_EQ(meter->GetBarCount(), 1);
}

TEST_F(ScalarMeterDeviceTest, TheDriverIsAlwaysThePowerMeterDriverOnTheCommandFile) {
  struct Case {
    std::string commandFile;
    bool driver;
  };
  const Case cases[] = {
      {"Meter.xml", true},
      {"Scalar.xml", true},
      // The file's own driver class does not count: a power meter is driven
      // by the power-meter driver.
      {"Splicer.xml", true},
      // Named by its whole path, as a hand-made profile names it.
      {std::string(TRAVO_GENERIC_TEST_HOME) + "/Devices/Meter.xml", true},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandFile);
    CDeviceScalarMeter meter(0, "Meter.xml");
    ASSERT_EQ(meter.CreateDriver(), 0);
    meter.SetCommandFileName(c.commandFile);
    EXPECT_EQ(meter.CreateDriver(), c.driver ? 0 : -1);
    if (!c.driver) {
      EXPECT_EQ(meter.GetDriver(), nullptr);
      EXPECT_EQ(meter.GetScalarDriver(), nullptr);
      // Nothing to tick without a driver.
      meter.PeriodicUpdate();
      continue;
    }
    CDriverScalarGeneric* driver = meter.GetScalarDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(static_cast<CDriverGeneric*>(driver), meter.GetDriver());
    EXPECT_EQ(driver->GetCommandFileName(), c.commandFile);
    EXPECT_NE(driver->GetCommandList(), nullptr);
  }
}

TEST_F(ScalarMeterDeviceTest, TheBarIsMadeForTheDeviceAndShownForItsIndexes) {
  auto* meter = Listed<CDeviceScalarMeter>();
  EXPECT_EQ(meter->CreateBars(nullptr), -1);
  EXPECT_EQ(meter->ShowBar(0, 1), -1);
  EXPECT_EQ(scalarBar, nullptr);

  m_app.SetHasMainFrame(true);
  // No bar window yet.
  EXPECT_EQ(meter->ShowBar(0, 1), -1);
  ASSERT_EQ(meter->CreateBars(nullptr), 0);
  ASSERT_NE(scalarBar, nullptr);
  EXPECT_EQ(barDevice, meter);
  EXPECT_EQ(scalarBar->Bar().GetCaption(), "SCALAR");
  EXPECT_EQ(scalarBar->Bar().GetClassName(), "CScalarSettingsBar");
  EXPECT_EQ(scalarBar->Bar().GetCommandTarget(), meter->GetTargetName());
  EXPECT_FALSE(scalarBar->IsShown());
  EXPECT_EQ(meter->GetBar(0), &scalarBar->Bar());

  EXPECT_EQ(meter->ShowBar(1, 1), 0);
  EXPECT_FALSE(scalarBar->IsShown());
  for (int index : {0, -1, -2}) {
    SCOPED_TRACE(index);
    const int refreshes = scalarBar->Recorded().RefreshCount();
    EXPECT_EQ(meter->ShowBar(index, 1), 0);
    EXPECT_TRUE(scalarBar->IsShown());
    EXPECT_EQ(scalarBar->Recorded().RefreshCount(), refreshes + 1);
    EXPECT_EQ(meter->ShowBar(index, 0), 0);
    EXPECT_FALSE(scalarBar->IsShown());
  }
}

TEST_F(ScalarMeterDeviceTest, EachTickReadsSettingsWhenStaleTellsTheBarOnceAndShowsTheReading) {
  m_app.SetHasMainFrame(true);
  auto* meter = Listed<CDeviceScalarMeter>();
  meter->SetCommandFileName("Meter.xml");
  ASSERT_EQ(meter->CreateDriver(), 0);
  ASSERT_EQ(meter->CreateBars(nullptr), 0);
  ASSERT_EQ(meter->ShowBar(0, 1), 0);
  CDriverScalarGeneric& driver = *meter->GetScalarDriver();
  auto& bar = scalarBar->Recorded();
  ASSERT_EQ(driver.AreSettingsValid(), 0);

  meter->PeriodicUpdate();
  EXPECT_EQ(driver.AreSettingsValid(), 1);
  EXPECT_EQ(driver.GetRefreshCount(), 1);
  EXPECT_DOUBLE_EQ(driver.Range(), -20.0);  // read by the driver's script
  EXPECT_EQ(bar.Updates(), (std::vector<std::string>{"0,4,0"}));
  EXPECT_EQ(bar.readings, 1);

  // Valid settings are not read again, and the bar is not told again.
  meter->PeriodicUpdate();
  EXPECT_EQ(driver.GetRefreshCount(), 1);
  EXPECT_EQ(bar.Updates().size(), 1u);
  EXPECT_EQ(bar.readings, 2);

  // A setting written through the driver makes the next tick read them anew.
  driver.SetWavelength(1310.0);
  meter->PeriodicUpdate();
  EXPECT_EQ(driver.GetRefreshCount(), 2);
  EXPECT_EQ(bar.Updates(), (std::vector<std::string>{"0,4,0", "0,4,0"}));
  EXPECT_EQ(bar.readings, 3);

  // A new driver starts its count anew; the bar still hears of its settings.
  ASSERT_EQ(meter->CreateDriver(), 0);
  meter->PeriodicUpdate();
  EXPECT_EQ(meter->GetScalarDriver()->GetRefreshCount(), 1);
  EXPECT_EQ(bar.Updates().size(), 3u);
}

// What the bar sets the meter to is what the meter holds after its next
// ticks, also in emulation, where no meter answers the read of its settings
// that follows a write (before, the averaging read 0 after it); a value
// beyond what the meter takes is refused and changes nothing. No script
// names these settings.
TEST_F(ScalarMeterDeviceTest, TheEmulatedMeterKeepsWhatItsBarSetsThroughItsTicks) {
  m_settings.WriteSettingInt("Options", "EmulationMode", 1);
  auto* meter = Listed<CDeviceScalarMeter>();
  meter->SetCommandFileName("QueryMeter.xml");
  ASSERT_EQ(meter->CreateDriver(), 0);
  ASSERT_EQ(meter->Activate(), 0);
  const struct {
    const setting::Declared* setting;
    double value;
    int answer;
  } writes[] = {
      {&setting::kAveraging, 250.0, 0},    {&setting::kWavelength, 1310.0, 0}, {&setting::kAveraging, 20000.0, 17},
      {&setting::kWavelength, 5000.0, 17}, {&setting::kAveraging, -1.0, 17},
  };
  for (const auto& write : writes)
    EXPECT_EQ(meter->WriteDeclared(*write.setting, write.value), write.answer)
        << write.setting->name << " " << write.value;
  for (int tick = 0; tick < 3; ++tick) {
    SCOPED_TRACE(tick);
    meter->PeriodicUpdate();
    double value = 0.0;
    ASSERT_TRUE(meter->ReadDeclared(setting::kAveraging, value));
    EXPECT_DOUBLE_EQ(value, 250.0);
    ASSERT_TRUE(meter->ReadDeclared(setting::kWavelength, value));
    EXPECT_DOUBLE_EQ(value, 1310.0);
  }
  EXPECT_GE(meter->GetScalarDriver()->GetRefreshCount(), 1);
  std::string reply;
  for (const char* unknown : {"Get Averaging", "Set Averaging,5", "Get Wavelength", "Set Wavelength,1550"})
    EXPECT_EQ(meter->ExecuteCommand(unknown, nullptr, 0, reply), 17) << unknown;
}

TEST_F(ScalarMeterDeviceTest, ABarWithoutTheReadingInterfaceIsSkipped) {
  m_app.SetHasMainFrame(true);
  RegisterBarFactory(kScalarSettingsBarClass, [this](CObject*, const std::string& title, unsigned) {
    auto holder = std::make_unique<RecordingBarHolder>(title, kScalarSettingsBarClass);
    lastBar = holder.get();
    return std::unique_ptr<IBarHolder>(std::move(holder));
  });
  auto* meter = Listed<CDeviceScalarMeter>();
  meter->SetCommandFileName("Meter.xml");
  ASSERT_EQ(meter->CreateDriver(), 0);
  ASSERT_EQ(meter->CreateBars(nullptr), 0);
  meter->ShowBar(0, 1);
  meter->PeriodicUpdate();
  EXPECT_EQ(lastBar->Recorded().Updates(), (std::vector<std::string>{"0,4,0"}));
}

}  // namespace
}  // namespace travo::test
