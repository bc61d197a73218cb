// The window seams: the closed default and the bar factories by class name.
#include "DeviceTestSupport.h"

namespace travo::test {
namespace {

class TestBarHolder : public IBarHolder {
 public:
  TestBarHolder(const std::string& title, unsigned id) : barId(id), m_bar(title, "CTraceBar") {}
  IDeviceBar& Bar() override { return m_bar; }
  void Show(bool shown) override { m_shown = shown; }
  bool IsShown() const override { return m_shown; }
  unsigned barId;

 private:
  RecordingDeviceBar m_bar;
  bool m_shown = false;
};

TEST(DeviceUi, WithoutAHostEveryWindowAnswersLikeAClosedDialog) {
  SetDeviceUi(nullptr);
  IDeviceUi& ui = DeviceUi();
  CPropertyList settings;
  TestInstrument device;
  EXPECT_EQ(ui.GetDocTemplate(1), nullptr);
  EXPECT_EQ(ui.OpenPlotWindow(&device, 0, true), nullptr);
  EXPECT_TRUE(ui.GetOpenViews().empty());
  EXPECT_NE(ui.WriteReport(&device, "/r.htm"), 0);
  EXPECT_EQ(ui.RunDataLogWizard(settings), IDCANCEL);
  EXPECT_EQ(ui.CreateLoggingWindow("Logging started", &device), nullptr);
  EXPECT_EQ(ui.ShowServerPropertiesSheet(&device), IDCANCEL);
  EXPECT_FALSE(ui.IsCtrlKeyDown());

  // A device still logs without its status window.
  device.m_bCanLog = 1;
  EXPECT_EQ(device.StartLogging(0), 87);
  EXPECT_EQ(device.ShowServerPropertiesDialog(), IDCANCEL);
}

TEST(DeviceUi, BarsComeFromTheFactoryOfTheirClass) {
  TestInstrument device;
  EXPECT_EQ(CreateDeviceBar("CTraceBar", &device, "Trace", 0xE900), nullptr);
  CObject* owner = nullptr;
  RegisterBarFactory("CTraceBar", [&](CObject* forDevice, const std::string& title, unsigned barId) {
    owner = forDevice;
    return std::make_unique<TestBarHolder>(title, barId);
  });
  std::unique_ptr<IBarHolder> holder = CreateDeviceBar("CTraceBar", &device, "Trace", 0xE901);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(owner, &device);
  EXPECT_EQ(holder->Bar().GetCaption(), "Trace");
  EXPECT_EQ(static_cast<TestBarHolder&>(*holder).barId, 0xE901u);
  const IDeviceBar& bar = holder->Bar();
  EXPECT_EQ(bar.GetDockingSides(), 0xA000u);
  EXPECT_EQ(bar.GetDockBarId(), 0xE81Bu);
  EXPECT_EQ(bar.GetDockingFlag(), 1u);
  EXPECT_EQ(CreateDeviceBar("COtherBar", &device, "Other", 1), nullptr);
  RegisterBarFactory("CTraceBar", {});
  EXPECT_EQ(CreateDeviceBar("CTraceBar", &device, "Trace", 1), nullptr);
}

}  // namespace
}  // namespace travo::test
