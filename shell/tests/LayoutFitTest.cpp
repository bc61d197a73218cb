// Every bar, dialog, wizard page and property page of the program, opened at
// its default size and in a small main window (1066 x 666), must show each of
// its texts whole on this desktop's fonts, lists filled as a device fills
// them. A failure lists the controls by class, text and place, so a bar
// added later is checked without a line here (bars come from the bar
// factories, pages from their sheets).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ApplicationXMLBar.h"
#include "Applications.h"
#include "DeviceBarBase.h"
#include "DeviceUi.h"
#include "Format.h"
#include "MainFrame.h"
#include "Object.h"
#include "PanelBars.h"
#include "QtText.h"
#include "applications/AlgorithmPMDAdvancedBar.h"
#include "applications/ApplicationBars.h"
#include "buttons/XButtonXP.h"
#include "devices/DeviceBars.h"
#include "layout/ControlId.h"
#include "layout/TextFit.h"
#include "testing/TestSupport.h"
#include "tests/ShellTestSupport.h"

namespace shelltest {
namespace {

class LayoutFitTest : public ShellTest {
 protected:
  LayoutFitTest() {
    travo::SetBarFrameLocator([this]() -> QMainWindow* { return frame.get(); });
    travo::RegisterPanelBars();
    travo::RegisterDeviceBars();
    travo::RegisterApplications();
    travo::RegisterApplicationBars();
  }
  ~LayoutFitTest() override { travo::SetBarFrameLocator({}); }

  // Records what of `window` does not fit under `label`.
  void Check(const QWidget& window, const std::string& label) {
    QCoreApplication::processEvents();
    const std::vector<travo::ClippedText> clipped = travo::FindClippedTexts(window);
    if (!clipped.empty()) offenders += label + ":\n" + travo::FromQString(travo::DescribeClippedTexts(clipped));
  }

  void SizeFrame(QSize size) {
    frame->resize(size);
    QCoreApplication::processEvents();
  }

  std::string offenders;
};

TEST_F(LayoutFitTest, TheMainWindowFitsLargeAndSmall) {
  MakeFrame();
  for (const QSize size : {kLargeFrame, kSmallFrame}) {
    SizeFrame(size);
    const std::string at = travo::StrFormat(" at %dx%d", size.width(), size.height());
    EXPECT_LE(frame->width(), size.width()) << "the main window cannot be made" << at;
    Check(*frame, "main window" + at);
    for (QDockWidget* dock : frame->findChildren<QDockWidget*>())
      if (dock->isVisible() && dock->isFloating()) Check(*dock, travo::FromQString(dock->windowTitle()) + at);
  }
  EXPECT_EQ(offenders, "");
}

// The browse tree shows its group names whole as it opens (the tree
// scrolls sideways when the user narrows the bar).
TEST_F(LayoutFitTest, TheBrowseTreeShowsItsGroupNamesWhole) {
  MakeFrame();
  QDockWidget* bar = frame->BrowseTreeBar();
  ASSERT_NE(bar, nullptr);
  bar->show();
  for (const QSize size : {kLargeFrame, kSmallFrame}) {
    SizeFrame(size);
    auto* tree = bar->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    ASSERT_GT(tree->topLevelItemCount(), 3);
    Check(*bar, travo::StrFormat("browse tree in %dx%d", size.width(), size.height()));
  }
  EXPECT_EQ(offenders, "");
}

// Each bar alone, and beside the Post Process bar docked at its side of the
// window (it opens over a swept PMD result while an application's bar is up).
TEST_F(LayoutFitTest, EveryBarFitsDockedInALargeAndASmallMainWindow) {
  MakeFrame();
  travo::CreateApplicationXMLBars(*app, *frame);
  QDockWidget* postProcess = frame->ApplicationXmlBar(travo::IAppFrame::kPostProcessBar);
  ASSERT_NE(postProcess, nullptr);
  // Every class made by name that has a bar factory: a bar added later is
  // checked as soon as it is registered.
  std::vector<std::string> classes;
  for (const std::string& name : CRuntimeClass::RegisteredNames())
    if (travo::IsBarFactoryRegistered(name)) classes.push_back(name);
  ASSERT_GE(classes.size(), 20u);
  // Bars left out at one size, alone or beside the Post Process bar, each
  // with the reason written beside it.
  const std::vector<std::tuple<std::string, QSize, bool>> leftOut = {
      // Docks at the side as the Post Process bar does: the two share the
      // side's width, which a small window does not have for both (470 and
      // 330 pixels); the user closes one or floats it.
      {"CPolControllerSOPTableBar", kSmallFrame, true},
  };
  // Lists a bar fills only once its device is there, with the longest texts
  // the device puts in them: the highest resolution and a reference, which
  // is named after the time it was taken.
  const struct {
    std::string barClass;
    int id;
    std::vector<const char*> items;
  } deviceLists[] = {
      {"CAlgorithmPMDAdvancedBar", int(CAlgorithmPMDAdvancedBar::kIdResolution), {"Highest", "0.001", "2.000"}},
      {"CAlgorithmPMDAdvancedBar", int(CAlgorithmPMDAdvancedBar::kIdPowerResolution), {"Default", "0.001", "1.000"}},
      {"CAlgorithmPMDAdvancedBar", int(CAlgorithmPMDAdvancedBar::kIdReference), {"None", "2026/12/14 03:08:13"}},
  };
  unsigned barId = 0xE900;
  const std::pair<bool, QSize> passes[] = {
      {false, kLargeFrame}, {false, kSmallFrame}, {true, kLargeFrame}, {true, kSmallFrame}};
  for (const auto& [besidePostProcess, size] : passes) {
    postProcess->setVisible(besidePostProcess);
    SizeFrame(size);
    ASSERT_FALSE(postProcess->isFloating());
    for (const std::string& barClass : classes) {
      if (std::find(leftOut.begin(), leftOut.end(), std::make_tuple(barClass, size, besidePostProcess)) !=
          leftOut.end())
        continue;
      std::unique_ptr<travo::IBarHolder> holder = travo::CreateDeviceBar(barClass, nullptr, barClass, ++barId);
      ASSERT_NE(holder, nullptr) << barClass;
      holder->Show(true);
      auto* bar = dynamic_cast<travo::DeviceBarHolder*>(holder.get());
      ASSERT_NE(bar, nullptr) << barClass;
      QCoreApplication::processEvents();
      // The logging button as a logging device shows it.
      if (auto* dataLog = qobject_cast<CXButtonXP*>(travo::FindControl(bar->Holder(), CDeviceBarBase::kIdDataLog))) {
        dataLog->setText(QStringLiteral("Stop Logging"));
        dataLog->SetIcon(CDeviceBarBase::kIconStopLogging, travo::kIconLeft, 0, 0);
      }
      for (const auto& list : deviceLists) {
        if (list.barClass != barClass) continue;
        QComboBox* combo = nullptr;
        for (QComboBox* each : bar->Holder()->findChildren<QComboBox*>())
          if (travo::ControlId(each) == list.id) combo = each;
        ASSERT_NE(combo, nullptr) << barClass << " list " << list.id;
        combo->clear();
        for (const char* item : list.items) combo->addItem(QString::fromLatin1(item));
      }
      const std::string at = travo::StrFormat("%s in %dx%d%s", barClass.c_str(), size.width(), size.height(),
                                              besidePostProcess ? " beside the Post Process bar" : "");
      Check(*bar->Holder(), at);
      if (besidePostProcess) Check(*postProcess, "the Post Process bar beside " + at);
      // A bar docked across the window shows all of it side by side: one
      // that scrolls sideways hides whatever lies beyond the edge.
      if (const QScrollArea* scroller = bar->Holder()->Scroller()) {
        const int hidden = scroller->horizontalScrollBar()->maximum();
        if (hidden > 0) offenders += travo::StrFormat("%s: %d pixels beyond the edge\n", at.c_str(), hidden);
      }
    }
  }
  EXPECT_EQ(offenders, "");
}

// Beside the browse tree a small window (1066 x 666) is narrower than the
// widest bars: such a bar scrolls, and each of its controls must still be
// reached through a scroll bar the user sees. A control beyond the edge with
// no scroll bar to it (a PMD bar cut at "Stop Measurement", its Exit gone)
// is lost to a laptop's user.
TEST_F(LayoutFitTest, EveryControlOfABarIsReachableBesideTheBrowseTree) {
  MakeFrame();
  QDockWidget* tree = frame->BrowseTreeBar();
  ASSERT_NE(tree, nullptr);
  tree->show();
  SizeFrame(kSmallFrame);
  std::vector<std::string> classes;
  for (const std::string& name : CRuntimeClass::RegisteredNames())
    if (travo::IsBarFactoryRegistered(name)) classes.push_back(name);
  ASSERT_GE(classes.size(), 20u);
  unsigned barId = 0xEA00;
  int scrolled = 0;
  for (const std::string& barClass : classes) {
    std::unique_ptr<travo::IBarHolder> holder = travo::CreateDeviceBar(barClass, nullptr, barClass, ++barId);
    ASSERT_NE(holder, nullptr) << barClass;
    holder->Show(true);
    auto* bar = dynamic_cast<travo::DeviceBarHolder*>(holder.get());
    ASSERT_NE(bar, nullptr) << barClass;
    // The dock takes its place beside the tree over a few passes of events.
    for (int pass = 0; pass < 5; ++pass) QTest::qWait(20);
    auto* content = bar->Holder();
    const QScrollArea* scroller = content->Scroller();
    // What the user can bring into view: the scroller's viewport widened by
    // each scroll bar that shows, or the bar itself when it does not scroll.
    QWidget* inner = scroller && scroller->widget() ? scroller->widget() : content;
    QRect reach = inner->rect();
    if (scroller) {
      const QScrollBar* across = scroller->horizontalScrollBar();
      const QScrollBar* down = scroller->verticalScrollBar();
      const bool acrossShown = across->isVisibleTo(content) && across->maximum() > 0;
      const bool downShown = down->isVisibleTo(content) && down->maximum() > 0;
      scrolled += acrossShown || downShown;
      reach = QRect(0, 0, scroller->viewport()->width() + (acrossShown ? across->maximum() : 0),
                    scroller->viewport()->height() + (downShown ? down->maximum() : 0));
    }
    std::string lost;
    for (QWidget* control : inner->findChildren<QWidget*>()) {
      if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QComboBox*>(control) &&
          !qobject_cast<QLineEdit*>(control))
        continue;
      if (!control->isVisibleTo(inner)) continue;
      const QRect place(control->mapTo(inner, QPoint(0, 0)), control->size());
      if (!reach.contains(place))
        lost += travo::StrFormat(" \"%s\" at %d,%d-%d,%d;",
                                 travo::FromQString(control->property("text").toString()).c_str(), place.left(),
                                 place.top(), place.right(), place.bottom());
    }
    if (!lost.empty())
      offenders +=
          travo::StrFormat("%s beside the browse tree in %dx%d, beyond reach of %dx%d:%s\n", barClass.c_str(),
                           kSmallFrame.width(), kSmallFrame.height(), reach.width(), reach.height(), lost.c_str());
  }
  EXPECT_EQ(offenders, "");
  // The case this guards: some bars are wider than the room beside the tree.
  EXPECT_GT(scrolled, 0) << "no bar scrolls beside the browse tree: the check reached nothing";
}

// The button bars of the shipped bar files, each loaded into the bar of its
// number as an active device loads it, docked where the file puts it.
TEST_F(LayoutFitTest, EveryShippedButtonBarFitsDocked) {
  travo::test::TempDir home;
  travo::test::ScopedEnv homeEnv{"TRAVO_HOME", home.Path().string()};
  std::filesystem::copy(TRAVO_APPLICATION_BARS, home.Path() / "ApplicationBars");
  MakeFrame();
  travo::CreateApplicationXMLBars(*app, *frame);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(home.Path() / "ApplicationBars"))
    if (entry.path().extension() == ".xml") files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 10u);
  for (const QSize size : {kLargeFrame, kSmallFrame}) {
    SizeFrame(size);
    for (const std::string& file : files) {
      // "...Sub1.xml" and "Default2.xml" are second bars.
      const int number = file.find("Sub") != std::string::npos || file == "Default2.xml" ? travo::IAppFrame::kXmlBar2
                                                                                         : travo::IAppFrame::kXmlBar1;
      CApplicationXMLBar* bar = travo::ApplicationXmlBarDialog(*frame, number);
      ASSERT_NE(bar, nullptr);
      ASSERT_EQ(bar->Load(file), 0) << file;
      bar->BuildButtons();
      QDockWidget* dock = frame->ApplicationXmlBar(number);
      dock->show();
      // The dock takes the new buttons' width over a few passes of events.
      WaitUntil([&] { return travo::FindClippedTexts(*dock).empty(); }, 1000);
      Check(*dock, travo::StrFormat("%s in %dx%d", file.c_str(), size.width(), size.height()));
      dock->hide();
    }
  }
  EXPECT_EQ(offenders, "");
}

// The Post Process bar is made by the frame's start-up, not by a bar
// factory: checked as the program docks it.
TEST_F(LayoutFitTest, ThePostProcessBarFitsDocked) {
  MakeFrame();
  travo::CreateApplicationXMLBars(*app, *frame);
  QDockWidget* dock = frame->ApplicationXmlBar(travo::IAppFrame::kPostProcessBar);
  ASSERT_NE(dock, nullptr);
  dock->show();
  for (const QSize size : {kLargeFrame, kSmallFrame}) {
    SizeFrame(size);
    ASSERT_FALSE(dock->isFloating());
    auto* resolution = dock->findChild<QComboBox*>();
    ASSERT_NE(resolution, nullptr);
    ASSERT_GE(resolution->findText(QStringLiteral("Highest")), 0);
    Check(*dock, travo::StrFormat("Post Process bar in %dx%d", size.width(), size.height()));
  }
  EXPECT_EQ(offenders, "");
}

}  // namespace
}  // namespace shelltest
