#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "Clock.h"
#include "DialogLogging.h"
#include "FakeBarDevice.h"
#include "buttons/XButtonXP.h"

namespace travo::test {
namespace {

class DialogLoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { CDialogLogging::ResetStoredPosition(); }
  void StartLogging(int count, int max, double interval, uint32_t dueInMs) {
    CPropertyList& settings = *device.GetSettings();
    settings.SetInt("IsLogging", 1);
    settings.SetInt("DataLogCount", count);
    settings.SetInt("DataLogMax", max);
    settings.SetDouble("DataLogInterval", interval);
    device.SetNextLogTick(clock.GetTickCount() + dueInMs);
  }

  FakeClock clock{100000};
  ScopedClock scopedClock{clock};
  FakeDispatcher dispatcher;
  CommandLog log;
  FakeBarDevice device{log, "Fake", "1"};
};

TEST_F(DialogLoggingTest, AnIdleDeviceShowsTheLongestCountdownAndNoProgress) {
  CDialogLogging window;
  window.Create(nullptr, 0, &device);
  window.UpdateStatus();
  EXPECT_EQ(window.GetStatusText(), "Next log in:\t2147483.65s\rLogs so far:\t0\rTotal logs:\tinfinite");
  EXPECT_DOUBLE_EQ(window.ClockButton()->Clock(), 0.0);
}

TEST_F(DialogLoggingTest, CountdownCountersAndProgressOfALoggingDevice) {
  StartLogging(3, 20, 10.0, 4000);
  CDialogLogging window;
  window.Create(nullptr, 0, &device);
  window.UpdateStatus();
  EXPECT_EQ(window.GetStatusText(), "Next log in:\t4.00s\rLogs so far:\t3\rTotal logs:\t20");
  EXPECT_DOUBLE_EQ(window.ClockButton()->Clock(), 60.0);
  const QString shown = window.findChild<QLabel*>()->text();
  EXPECT_TRUE(shown.contains("Logs so far:\t3\n"));
}

TEST_F(DialogLoggingTest, UpdatesWithin100MsChangeNothing) {
  StartLogging(3, 0, 10.0, 4000);
  CDialogLogging window;
  window.Create(nullptr, 0, &device);
  window.UpdateStatus();
  const std::string first = window.GetStatusText();
  device.GetSettings()->SetInt("DataLogCount", 4);
  clock.Advance(100);
  window.UpdateStatus();
  EXPECT_EQ(window.GetStatusText(), first);
  clock.Advance(1);
  window.UpdateStatus();
  EXPECT_EQ(window.GetStatusText(), "Next log in:\t3.90s\rLogs so far:\t4\rTotal logs:\tinfinite");
}

TEST_F(DialogLoggingTest, TheClockButtonTakesTheNextSampleNow) {
  StartLogging(0, 0, 10.0, 9000);
  CDialogLogging window;
  window.Create(nullptr, 1, &device);
  EXPECT_EQ(device.GetTimeToNextLog(), 9000);
  QTest::mouseClick(window.ClockButton(), Qt::LeftButton);
  EXPECT_EQ(device.GetTimeToNextLog(), 0);

  CDialogLogging unattached;
  unattached.UpdateStatus();
  unattached.TakeNextSampleNow();
  EXPECT_EQ(unattached.GetStatusText(), "");
}

TEST_F(DialogLoggingTest, ANewWindowOpensWhereTheLastWasDragged) {
  CDialogLogging first;
  first.Create(nullptr, 1, &device);
  EXPECT_EQ(first.pos().x(), 40);
  const QPoint start = first.pos();

  auto move = [&](QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(QEvent::MouseMove, at, first.mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&first, &event);
  };
  move({10, 10}, Qt::LeftButton);  // the anchor
  move({25, 40}, Qt::LeftButton);  // 15 right, 30 down
  EXPECT_EQ(first.pos(), start + QPoint(15, 30));
  move({30, 30}, Qt::NoButton);  // released: the next press anchors again

  CDialogLogging second;
  second.Create(nullptr, 1, &device);
  EXPECT_EQ(second.pos(), start + QPoint(15, 30));
}

TEST_F(DialogLoggingTest, OnlyDevicesGetAWindow) {
  struct Plain : CObject {
  } plain;
  EXPECT_EQ(CreateLoggingWindow("Logging started", &plain), nullptr);
  EXPECT_EQ(CreateLoggingWindow("Logging started", nullptr), nullptr);
  auto window = CreateLoggingWindow("Logging started", &device);
  ASSERT_NE(window, nullptr);
  auto* dialog = dynamic_cast<CDialogLogging*>(window.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetDevice(), &device);
  EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
}  // namespace travo::test
