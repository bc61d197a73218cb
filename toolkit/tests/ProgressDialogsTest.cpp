#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "ProgressDialogs.h"
#include "WidgetTestSupport.h"
#include "services/AppCounters.h"

using namespace travo;
using namespace travo::test;

namespace {

class ProgressAndWarnings : public ::testing::Test {
 protected:
  void TearDown() override { CDialogWarning::CloseAll(); }
  RecordingAppCounters app;
  ScopedAppCounters scope{app};
};

CDialogWarning* OpenWarning(const std::string& text, int displayTime = 5000) {
  auto* warning = new CDialogWarning;
  warning->m_displayTime = displayTime;
  warning->Create(nullptr, text);
  return warning;
}

}  // namespace

TEST_F(ProgressAndWarnings, ProgressOpensOnFirstUseAndShowsTruncatedPercent) {
  CProgress progress;
  EXPECT_FALSE(progress.isVisible());
  progress.SetPercentDouble(99.9);
  EXPECT_TRUE(progress.isVisible());
  EXPECT_EQ(progress.windowTitle(), "Please Wait");
  EXPECT_EQ(Child<QLabel>(&progress, "percent")->text(), "99%");
  EXPECT_EQ(Child<QProgressBar>(&progress, "bar")->value(), 99);
  EXPECT_EQ(Child<QGroupBox>(&progress, "group")->title(), "Working...");
  progress.SetText("Exporting to MATLAB ...");
  EXPECT_EQ(Child<QGroupBox>(&progress, "group")->title(), "Exporting to MATLAB ...");
  progress.SetPercent(140);
  EXPECT_EQ(Child<QLabel>(&progress, "percent")->text(), "140%");
  EXPECT_EQ(Child<QProgressBar>(&progress, "bar")->value(), 100);
  progress.SetButtonText("Stop");
  EXPECT_EQ(Child<QPushButton>(&progress, "cancel")->text(), "Stop");
}

TEST_F(ProgressAndWarnings, CancelSetsTheFlagAndLeavesTheWindowOpen) {
  CProgress progress;
  progress.Create(nullptr);
  EXPECT_FALSE(progress.IsCancelled());
  QTest::keyClick(&progress, Qt::Key_Escape);
  progress.close();
  EXPECT_TRUE(progress.isVisible());
  EXPECT_TRUE(progress.IsCancelled());

  CProgress clicked;
  clicked.Create(nullptr);
  Click(&clicked, "cancel");
  EXPECT_TRUE(clicked.IsCancelled());
  EXPECT_TRUE(clicked.IsCancelled()) << "it stays cancelled";
  EXPECT_TRUE(clicked.isVisible());
}

TEST_F(ProgressAndWarnings, PumpingHoldsPeriodicWorkBack) {
  CProgress progress;
  progress.Create(nullptr);
  int countInside = -1;
  QTimer::singleShot(0, [&] { countInside = app.GetMessageBoxCount(); });
  ASSERT_TRUE(WaitUntil([&] {
    progress.PumpMessages();
    return countInside >= 0;
  }));
  EXPECT_EQ(countInside, 1);
  EXPECT_EQ(app.GetMessageBoxCount(), 0);
}

TEST_F(ProgressAndWarnings, WarningsStackUpFromTheLowerRightCorner) {
  QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  CDialogWarning* first = OpenWarning("one");
  CDialogWarning* second = OpenWarning("two");
  CDialogWarning* third = OpenWarning("three");
  EXPECT_EQ(Child<QLabel>(third, "text")->text(), "three");
  int index = 1;
  for (CDialogWarning* w : {first, second, third}) {
    EXPECT_EQ(w->GetStackIndex(), index);
    EXPECT_EQ(w->x() + w->width(), area.x() + area.width());
    EXPECT_EQ(w->y(), area.y() + area.height() - index * w->height() - 25);
    ++index;
  }
  EXPECT_EQ(first->m_displayTime, 5000);

  first->OnTimer();
  second->OnTimer();
  EXPECT_EQ(CDialogWarning::OpenWarnings(), std::vector<CDialogWarning*>{third});
  EXPECT_EQ(OpenWarning("four")->GetStackIndex(), 4);
  CDialogWarning::CloseAll();
  EXPECT_TRUE(CDialogWarning::OpenWarnings().empty());
  EXPECT_EQ(OpenWarning("alone")->GetStackIndex(), 1);
}

TEST_F(ProgressAndWarnings, AWarningWaitsForOpenMessageBoxesToClose) {
  app.RaiseMessageBoxCount();
  CDialogWarning* warning = OpenWarning("Lamp temperature out of range", 20);
  QTest::qWait(150);  // several ticks
  ASSERT_EQ(CDialogWarning::OpenWarnings().size(), 1u);
  EXPECT_TRUE(warning->isVisible());

  app.LowerMessageBoxCount();
  EXPECT_TRUE(WaitUntil([] { return CDialogWarning::OpenWarnings().empty(); }, 1000));
}
