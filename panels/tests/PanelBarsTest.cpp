#include <gtest/gtest.h>

#include <QMainWindow>

#include "FakeBarDevice.h"
#include "PanelBars.h"
#include "TestBars.h"

namespace travo::test {
namespace {

class PanelBarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = std::make_unique<QMainWindow>();
    SetBarFrameLocator([this] { return frame.get(); });
    RegisterDeviceBar<TestBar>("TestBar");
    RegisterDeviceBar<FloatingBar>("FloatingBar", [this](FloatingBar& bar, CObject* object) {
      attached.push_back(object);
      bar.m_calls.push_back("attach");
    });
  }
  void TearDown() override {
    RegisterBarFactory("TestBar", {});
    RegisterBarFactory("FloatingBar", {});
    SetBarFrameLocator({});
  }

  FakeDispatcher dispatcher;
  CommandLog log;
  FakeBarDevice device{log, "Fake", "1"};
  std::unique_ptr<QMainWindow> frame;
  std::vector<CObject*> attached;
};

TEST_F(PanelBarsTest, ARegisteredBarIsMadeByNameDockedAndAttached) {
  auto holder = CreateDeviceBar("TestBar", &device, "Fake Bar", 0xE905);
  ASSERT_NE(holder, nullptr);
  auto* made = static_cast<DeviceBarHolder*>(holder.get());
  ASSERT_NE(made->Holder(), nullptr);
  EXPECT_EQ(made->BarDialog()->GetDevice(), &device);
  EXPECT_EQ(made->Holder()->parentWidget(), frame.get());
  EXPECT_EQ(frame->dockWidgetArea(made->Holder()), Qt::TopDockWidgetArea);
  EXPECT_FALSE(made->Holder()->isFloating());

  IDeviceBar& bar = holder->Bar();
  EXPECT_EQ(bar.GetCaption(), "Fake Bar");
  EXPECT_EQ(bar.GetClassName(), "TestBar");
  EXPECT_EQ(bar.GetDockingSides(), 0xA000u);
  EXPECT_EQ(bar.GetDockBarId(), 0xE81Bu);
  EXPECT_EQ(bar.GetDockingFlag(), 1u);
  EXPECT_EQ(bar.GetCommandTarget(), "Fake1");

  // Hidden until the device shows it.
  EXPECT_FALSE(holder->IsShown());
  frame->show();
  holder->Show(true);
  EXPECT_TRUE(holder->IsShown());
  holder->Show(false);
  EXPECT_FALSE(holder->IsShown());
}

TEST_F(PanelBarsTest, TheDeviceTalksToTheBarThroughTheAdapter) {
  auto holder = CreateDeviceBar("TestBar", &device, "Fake Bar", 0xE906);
  ASSERT_NE(holder, nullptr);
  auto* bar = static_cast<TestBar*>(static_cast<DeviceBarHolder*>(holder.get())->BarDialog());
  holder->Bar().UpdateFromDevice(2, 4, 6);
  holder->Bar().RefreshFromDevice();
  EXPECT_EQ(bar->m_calls, (std::vector<std::string>{"UpdateFromDevice 2,4,6", "RefreshFromDevice"}));

  // A new target name keeps the object that sends.
  holder->Bar().SetCommandTarget("Peer9");
  EXPECT_EQ(holder->Bar().GetCommandTarget(), "Peer9");
  bar->SetPropertyInt("Mode", 1);
  EXPECT_EQ(log.back(), "Fake1: Peer9 Set Mode,1");
}

TEST_F(PanelBarsTest, FloatingBarsAndTheAttachHook) {
  auto holder = CreateDeviceBar("FloatingBar", &device, "Float", 0xE907);
  ASSERT_NE(holder, nullptr);
  auto* made = static_cast<DeviceBarHolder*>(holder.get());
  EXPECT_TRUE(made->Holder()->isFloating());
  EXPECT_EQ(made->Holder()->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  EXPECT_EQ(holder->Bar().GetDockBarId(), 0xE81Fu);
  EXPECT_EQ(holder->Bar().GetDockingFlag(), 0u);
  EXPECT_EQ(attached, std::vector<CObject*>{&device});

  // An object that is no device is handed to the hook but never attached.
  struct Plain : CObject {
  } plain;
  auto other = CreateDeviceBar("FloatingBar", &plain, "Float", 0xE908);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(static_cast<DeviceBarHolder*>(other.get())->BarDialog()->GetDevice(), nullptr);
  EXPECT_EQ(attached.back(), &plain);
}

TEST_F(PanelBarsTest, NoBarWithoutAFrameOrARegisteredClass) {
  EXPECT_EQ(CreateDeviceBar("NoSuchBar", &device, "X", 0xE909), nullptr);
  SetBarFrameLocator([] { return static_cast<QMainWindow*>(nullptr); });
  EXPECT_EQ(CreateDeviceBar("TestBar", &device, "X", 0xE90A), nullptr);
}

TEST_F(PanelBarsTest, HolderAndFrameMayGoInEitherOrder) {
  auto first = CreateDeviceBar("TestBar", &device, "A", 0xE90B);
  auto second = CreateDeviceBar("TestBar", &device, "B", 0xE90C);
  ASSERT_TRUE(first && second);
  QPointer<cdxCDynamicBarTemplateLess> dock = static_cast<DeviceBarHolder*>(first.get())->Holder();
  first.reset();
  EXPECT_TRUE(dock.isNull());

  frame.reset();  // takes the second holder's dock with it
  EXPECT_FALSE(second->IsShown());
  second->Show(true);
  EXPECT_EQ(second->Bar().GetCaption(), "");
  second.reset();
}

}  // namespace
}  // namespace travo::test
