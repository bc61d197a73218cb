// Dynamic dialogs and the bars that host them, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <filesystem>
#include <string>
#include <vector>

#include "BarTestSupport.h"
#include "GraphicsHelpers.h"
#include "StringResources.h"
#include "WidgetTestSupport.h"
#include "bars/DynamicBar.h"
#include "layout/ControlId.h"

#ifndef TRAVO_TEST_ARTIFACTS
#error "TRAVO_TEST_ARTIFACTS names the folder for the pictures"
#endif

using namespace travo;
using namespace travo::test;

namespace {

template <class T>
T* Make(QWidget* parent, QRect geometry, int id) {
  auto* child = new T(parent);
  child->setGeometry(geometry);
  SetControlId(child, id);
  return child;
}

// A control bar as the program writes one: controls made in the
// constructor at the template's size, registered in OnInitDialog.
class PanelDlg : public cdxCDynamicBarDlg {
 public:
  explicit PanelDlg(QWidget* parent = nullptr) : cdxCDynamicBarDlg(166, parent) {
    resize(220, 120);
    edit = Make<QLineEdit>(this, {10, 10, 200, 22}, 1001);
    combo = Make<QComboBox>(this, {10, 40, 120, 22}, 1002);
    combo->addItems({"one", "two"});
    check = Make<QCheckBox>(this, {140, 40, 70, 22}, 1003);
    check->setText("Check");
    apply = Make<QPushButton>(this, {10, 88, 60, 24}, 1307);
    apply->setText("Apply");
    label = Make<QLabel>(this, {80, 88, 60, 24}, -1);
    label->setText("Label");
    exit = Make<QPushButton>(this, {150, 88, 60, 24}, 1305);
    exit->setText("Exit");
  }
  bool OnInitDialog() override {
    cdxCDynamicBarDlg::OnInitDialog();
    AddControlByMode(edit, ModeStretch, ModeFixed);
    AddControlByMode(exit, ModeMoveFar, ModeMoveFar);
    ++inits;
    return true;
  }
  void OnOK() override {
    ++oks;
    cdxCDynamicBarDlg::OnOK();
  }
  void OnCancel() override {
    ++cancels;
    cdxCDynamicBarDlg::OnCancel();
  }
  std::optional<std::string> GetToolTipText(int id) const override {
    if (id == 1001) return "Own tip of the edit";
    return std::nullopt;
  }
  using CCmdTarget::MapCommand;
  using CCmdTarget::MapNotification;
  using CCmdTarget::MapUpdateCommandUI;

  QLineEdit* edit;
  QComboBox* combo;
  QCheckBox* check;
  QPushButton* apply;
  QLabel* label;
  QPushButton* exit;
  int inits = 0, oks = 0, cancels = 0;
};

// The frame's command routing as the bars see it.
class FrameTarget : public CCmdTarget {
 public:
  using CCmdTarget::MapCommand;
  using CCmdTarget::MapUpdateCommandUI;
};

void Picture(QWidget& widget, const std::string& name) {
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  const std::string path = std::string(TRAVO_TEST_ARTIFACTS) + "/" + name + ".png";
  EXPECT_EQ(SaveBitmapFile(widget.grab().toImage(), path), 0) << path;
}

// Sends a tool-tip request at `point` of `dialog` to the widget there, as
// the application does; true when a tip was shown.
bool AskTip(QWidget& dialog, QPoint point) {
  const QPoint global = dialog.mapToGlobal(point);
  QWidget* under = QApplication::widgetAt(global);
  if (!under) return false;
  QHelpEvent help(QEvent::ToolTip, under->mapFromGlobal(global), global);
  QApplication::sendEvent(under, &help);
  return help.isAccepted();
}

}  // namespace

TEST(DynamicBar, ABarDialogIgnoresEnterEscapeAndClose) {
  BarFrame f;
  cdxCDynamicBarT<PanelDlg> bar;
  PanelDlg& dlg = bar.GetBarDialog();
  ASSERT_TRUE(bar.CreateBar("Panel", &f.frame, 59500, CSizingControlBar::kWsVisible));
  f.frame.addDockWidget(Qt::RightDockWidgetArea, &bar);
  ASSERT_TRUE(f.Show());
  Settle();
  int exits = 0;
  dlg.MapCommand(1305, [&] { ++exits; });

  dlg.edit->setFocus();
  QTest::keyClick(dlg.edit, Qt::Key_Return);
  QTest::keyClick(dlg.edit, Qt::Key_Escape);
  EXPECT_FALSE(dlg.close()) << "the close request is refused";
  Settle();
  EXPECT_EQ(dlg.cancels, 2) << "Escape and close reach the empty Cancel";
  EXPECT_EQ(exits, 0) << "Enter pressed no button";
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(bar.isVisible());
  EXPECT_EQ(dlg.result(), 0);
  // Routed as commands, OK and Cancel do nothing either.
  EXPECT_TRUE(dlg.OnCommand(CCmdTarget::kIdOk));
  EXPECT_TRUE(dlg.OnCommand(CCmdTarget::kIdCancel));
  EXPECT_EQ(dlg.oks, 1);
  EXPECT_TRUE(dlg.isVisible());

  // A resizable dialog of its own closes on Escape as usual.
  cdxCDynamicDialog plain(130);
  plain.resize(200, 100);
  auto* field = Make<QLineEdit>(&plain, {10, 10, 100, 22}, 1001);
  plain.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
  EXPECT_TRUE(plain.IsInitialised());
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(plain.isVisible());
  EXPECT_EQ(plain.result(), QDialog::Rejected);
}

TEST(DynamicBar, ABarNeverGetsSmallerThanItsDialogPlusTheBordersOfItsSide) {
  BarFrame f({700, 500});
  cdxCDynamicBarT<PanelDlg> bar;
  PanelDlg& dlg = bar.GetBarDialog();
  ASSERT_TRUE(bar.CreateBar("Panel", &f.frame, 59501));
  EXPECT_EQ(dlg.inits, 1);
  ASSERT_NE(bar.Scroller(), nullptr);
  EXPECT_EQ(bar.widget(), bar.Scroller());
  EXPECT_EQ(bar.Scroller()->widget(), &dlg);
  EXPECT_TRUE(bar.IsDialogUp());
  EXPECT_TRUE(dlg.GetOptions() & cdxCDynamicWnd::OptKeepPixels);
  EXPECT_TRUE(dlg.GetProfileName().empty()) << "a bar dialog stores no placement";
  EXPECT_EQ(dlg.GetMinimumClientSize(), QSize(220, 120));

  // The caption strip (14 px) lies left of the contents at the top and
  // bottom, above them at the left and right.
  const SizingBarSizes& s = bar.Sizes();
  EXPECT_EQ(s.minHorz, (BarSize{234, 120}));
  EXPECT_EQ(s.minVert, (BarSize{220, 134}));
  EXPECT_EQ(s.horz, s.minHorz);
  EXPECT_EQ(s.vert, s.minVert);

  f.frame.addDockWidget(Qt::LeftDockWidgetArea, &bar);
  bar.show();
  ASSERT_TRUE(f.Show());
  Settle();
  EXPECT_EQ(bar.size() - dlg.size(), bar.BorderFor(kDockBarLeft)) << "the measured border is the reserved one";
  Picture(bar, "dynamic-bar-docked");

  // Dragging the row's inner edge far into the bar stops at its minimum.
  const QRect g = bar.geometry();
  const QPoint from(g.right() + 1 + f.Separator() / 2, g.center().y());
  QTest::mousePress(&f.frame, Qt::LeftButton, {}, from);
  QTest::mouseMove(&f.frame, from - QPoint(100, 0));
  QTest::mouseMove(&f.frame, from - QPoint(200, 0));
  QTest::mouseRelease(&f.frame, Qt::LeftButton, {}, from - QPoint(200, 0));
  Settle();
  EXPECT_EQ(bar.width(), 220);
  EXPECT_EQ(dlg.width(), 220);

  // Dragging it out again: the dialog's controls follow.
  const QRect g2 = bar.geometry();
  const QPoint from2(g2.right() + 1 + f.Separator() / 2, g2.center().y());
  QTest::mousePress(&f.frame, Qt::LeftButton, {}, from2);
  QTest::mouseMove(&f.frame, from2 + QPoint(60, 0));
  QTest::mouseRelease(&f.frame, Qt::LeftButton, {}, from2 + QPoint(60, 0));
  Settle();
  EXPECT_EQ(dlg.width(), 280);
  EXPECT_EQ(dlg.edit->width(), 260);
  EXPECT_EQ(dlg.exit->x(), 210);

  // Floating, the window's own title and frame are measured and added.
  bar.setFloating(true);
  ASSERT_TRUE(WaitUntil([&] { return bar.isFloating() && bar.isVisible(); }));
  Settle();
  bar.resize(10, 10);
  Settle();
  const QSize border = bar.BorderFor(kDockBarFloat);
  EXPECT_EQ(bar.size() - dlg.size(), border);
  EXPECT_EQ(bar.Sizes().minFloat, (BarSize{220 + border.width(), 120 + border.height()}));
  EXPECT_GE(dlg.width(), 220);
  EXPECT_GE(dlg.height(), 120);
  Picture(bar, "dynamic-bar-floating");
}

TEST(DynamicBar, DockedInAFrameShorterThanItsDialogTheBarScrollsToTheRest) {
  // The frame is narrower than the dialog and its caption strip together.
  BarFrame f({180, 400});
  cdxCDynamicBarT<PanelDlg> bar;
  PanelDlg& dlg = bar.GetBarDialog();
  ASSERT_TRUE(bar.CreateBar("Panel", &f.frame, 59502));
  f.frame.addDockWidget(Qt::TopDockWidgetArea, &bar);
  bar.show();
  ASSERT_TRUE(f.Show());
  Settle();
  ASSERT_LT(bar.width(), 234);
  QScrollArea* scroller = bar.Scroller();
  ASSERT_NE(scroller, nullptr);
  EXPECT_EQ(dlg.size(), QSize(220, 120)) << "the dialog is never squeezed";
  EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 220 - scroller->viewport()->width());
  EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0) << "the scroll bar has a strip of its own";
  const int strip = scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller);
  EXPECT_EQ(bar.Sizes().minHorz.cy, 120 + strip);

  // Scrolled to its end, the control at the far edge is in view.
  scroller->horizontalScrollBar()->setValue(scroller->horizontalScrollBar()->maximum());
  Settle();
  const QRect exit(dlg.exit->mapTo(scroller->viewport(), QPoint(0, 0)), dlg.exit->size());
  EXPECT_TRUE(scroller->viewport()->rect().contains(exit)) << exit.x() << "," << exit.y();
  Picture(bar, "dynamic-bar-scrolled");

  // Room enough again: no scroll bar, and its strip goes.
  f.frame.resize(600, 400);
  Settle();
  EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(bar.Sizes().minHorz.cy, 120);
}

TEST(DynamicBar, ATipFallsBackToTheStringWithTheControlsId) {
  ClearStringResources();
  SetStringResource(1307, "Apply the settings");
  BarFrame f;
  cdxCDynamicBarT<PanelDlg> bar;
  PanelDlg& dlg = bar.GetBarDialog();
  ASSERT_TRUE(bar.CreateBar("Panel", &f.frame, 59502, CSizingControlBar::kWsVisible));
  f.frame.addDockWidget(Qt::RightDockWidgetArea, &bar);
  ASSERT_TRUE(f.Show());
  Settle();
  const QPoint overEdit = dlg.edit->geometry().center();
  const QPoint overApply = dlg.apply->geometry().center();
  const QPoint overExit = dlg.exit->geometry().center();

  EXPECT_FALSE(AskTip(dlg, overApply)) << "tips are off until enabled";
  dlg.EnableToolTips();

  cdxToolInfo info;
  ASSERT_EQ(dlg.OnToolHitTest(overEdit, &info), 1);
  EXPECT_EQ(info.tool, dlg.edit);
  EXPECT_EQ(info.owner, &dlg);
  EXPECT_TRUE(info.idIsHandle && info.textCallback);
  EXPECT_TRUE(info.centreTip) << "an edit's tip is centred below it";
  ASSERT_EQ(dlg.OnToolHitTest(overApply, &info), 1);
  EXPECT_FALSE(info.centreTip) << "a button's tip follows the mouse";

  EXPECT_EQ(dlg.ToolTipTextFor(dlg.edit), "Own tip of the edit");
  EXPECT_EQ(dlg.ToolTipTextFor(dlg.apply), "Apply the settings");
  EXPECT_EQ(dlg.ToolTipTextFor(dlg.exit), std::nullopt);
  EXPECT_EQ(dlg.ToolTipTextFor(dlg.label), std::nullopt) << "a static text has no string";

  ASSERT_TRUE(AskTip(dlg, overApply));
  EXPECT_EQ(QToolTip::text(), "Apply the settings");
  ASSERT_TRUE(AskTip(dlg, overEdit));
  EXPECT_EQ(QToolTip::text(), "Own tip of the edit");
  EXPECT_FALSE(AskTip(dlg, overExit)) << "no text, no tip";

  // Points over windows that are not the dialog's children.
  EXPECT_EQ(dlg.OnToolHitTest(QPoint(2, 2), &info), -1) << "the dialog itself";
  EXPECT_EQ(dlg.OnToolHitTest(QPoint(-30, -30), &info), -1) << "outside the dialog";
  QWidget cover;
  cover.setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
  cover.setGeometry(QRect(dlg.mapToGlobal(dlg.apply->geometry().topLeft()), QSize(40, 20)));
  cover.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
  if (QApplication::widgetAt(dlg.mapToGlobal(overApply)) == &cover) {
    EXPECT_EQ(dlg.OnToolHitTest(overApply, &info), -1) << "another window lies over the button";
  } else {
    ADD_FAILURE() << "the covering window is not found at the point";
  }
  ClearStringResources();
}

TEST(DynamicBar, ACommandReachesTheHostedDialogBeforeTheBar) {
  BarFrame f;
  cdxCDynamicBarT<PanelDlg> bar;
  PanelDlg& dlg = bar.GetBarDialog();
  std::vector<std::string> ran;
  struct BarWithTable : cdxCDynamicBar {
    using cdxCDynamicBar::MapCommand;
  };
  auto& table = static_cast<BarWithTable&>(static_cast<cdxCDynamicBar&>(bar));
  table.MapCommand(777, [&] { ran.push_back("bar 777"); });
  table.MapCommand(778, [&] { ran.push_back("bar 778"); });
  dlg.MapCommand(777, [&] { ran.push_back("dialog 777"); });

  EXPECT_TRUE(bar.OnCommand(777)) << "before the dialog is up, the bar answers";
  ASSERT_TRUE(bar.CreateBar("Panel", &f.frame, 59503, CSizingControlBar::kWsVisible));
  f.frame.addDockWidget(Qt::BottomDockWidgetArea, &bar);
  ASSERT_TRUE(f.Show());
  Settle();
  EXPECT_TRUE(bar.OnCommand(777));
  EXPECT_TRUE(bar.OnCommand(778));
  EXPECT_FALSE(bar.OnCommand(779));
  EXPECT_TRUE(bar.OnCmdMsg(777, CCmdTarget::kCommand, nullptr, true));
  EXPECT_EQ(ran, (std::vector<std::string>{"bar 777", "dialog 777", "bar 778"}));

  // The controls' own events arrive as commands and notifications.
  ran.clear();
  dlg.MapCommand(1307, [&] { ran.push_back("apply clicked"); });
  dlg.MapNotification(1002, CCmdTarget::kSelChange, [&] { ran.push_back("combo chose"); });
  dlg.MapNotification(1001, CCmdTarget::kEditKillFocus, [&] { ran.push_back("edit left"); });
  QTest::mouseClick(dlg.apply, Qt::LeftButton);
  dlg.combo->setFocus();
  QTest::keyClick(dlg.combo, Qt::Key_Down);
  dlg.combo->setCurrentIndex(0);  // set by the program: no notification
  dlg.edit->setFocus();
  dlg.check->setFocus();
  Settle();
  EXPECT_EQ(ran, (std::vector<std::string>{"apply clicked", "combo chose", "edit left"}));
  // A button made after the dialog is up, with its id given later.
  auto* late = new QPushButton("Late", &dlg);
  late->setGeometry(80, 60, 50, 20);
  late->show();
  SetControlId(late, 1310);
  dlg.MapCommand(1310, [&] { ran.push_back("late clicked"); });
  QTest::mouseClick(late, Qt::LeftButton);
  EXPECT_EQ(ran.back(), "late clicked");
}

TEST(DynamicBar, TheIdlePassUpdatesTheDialogsControlsLikeMenuItems) {
  BarFrame f;
  cdxCDynamicBarT<PanelDlg> bar;
  PanelDlg& dlg = bar.GetBarDialog();
  ASSERT_TRUE(bar.CreateBar("Panel", &f.frame, 59504, CSizingControlBar::kWsVisible));
  f.frame.addDockWidget(Qt::TopDockWidgetArea, &bar);
  ASSERT_TRUE(f.Show());
  Settle();
  FrameTarget frame;
  int asked = 0;
  dlg.MapUpdateCommandUI(1305, [&](CCmdUI* ui) {
    ++asked;
    ui->SetText("Leave");
  });
  frame.MapUpdateCommandUI(1003, [](CCmdUI* ui) { ui->SetCheck(1); });

  cdxCDynamicBar::IdleUpdateBars(&f.frame, &frame);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(dlg.exit->isEnabled()) << "its own handler did not disable it";
  EXPECT_EQ(dlg.exit->text(), "Leave");
  EXPECT_FALSE(dlg.apply->isEnabled()) << "nobody handles Apply";
  EXPECT_TRUE(dlg.check->isEnabled()) << "check boxes are never disabled for want of a handler";
  EXPECT_TRUE(dlg.edit->isEnabled() && dlg.combo->isEnabled());

  // Once the frame runs the command, the button is enabled again.
  frame.MapCommand(1307, [] {});
  cdxCDynamicBar::IdleUpdateBars(&f.frame, &frame);
  EXPECT_TRUE(dlg.apply->isEnabled());

  // A hidden bar is left alone.
  frame.MapCommand(1307, nullptr);
  bar.hide();
  cdxCDynamicBar::IdleUpdateBars(&f.frame, &frame);
  EXPECT_TRUE(dlg.apply->isEnabled());
  EXPECT_EQ(asked, 2);
}

namespace {

class NamedBarDlg : public PanelDlg {
  DECLARE_DYNCREATE(NamedBarDlg)
};
IMPLEMENT_DYNCREATE(NamedBarDlg, cdxCDynamicBarDlg)

class NotABarDlg : public CObject {
  DECLARE_DYNCREATE(NotABarDlg)
};
IMPLEMENT_DYNCREATE(NotABarDlg, CObject)

class FailingDlg : public PanelDlg {
 public:
  bool CreateInBar(QWidget*) override { return false; }
};

}  // namespace

TEST(DynamicBar, HoldersOwnTheirDialogsAndFailWithThem) {
  EXPECT_EQ(cdxCDynamicBarTemplateLess::NewBarDialog("NoSuchClass"), nullptr);
  EXPECT_EQ(cdxCDynamicBarTemplateLess::NewBarDialog("NotABarDlg"), nullptr);
  EXPECT_EQ(cdxCDynamicBarTemplateLess::NewBarDialog("cdxCDynamicBarDlg"), nullptr) << "not creatable by name";

  BarFrame f;
  {
    auto dialog = cdxCDynamicBarTemplateLess::NewBarDialog("NamedBarDlg");
    ASSERT_NE(dialog, nullptr);
    QPointer<cdxCDynamicBarDlg> watch = dialog.get();
    auto bar = std::make_unique<cdxCDynamicBarTemplateLess>(std::move(dialog));
    EXPECT_FALSE(bar->SetBarDialog(cdxCDynamicBarTemplateLess::NewBarDialog("NamedBarDlg")));
    ASSERT_TRUE(bar->CreateBar("By name", &f.frame, 59505, CSizingControlBar::kWsVisible));
    f.frame.addDockWidget(Qt::RightDockWidgetArea, bar.get());
    ASSERT_TRUE(f.Show());
    Settle();
    EXPECT_TRUE(bar->IsKindOf(RUNTIME_CLASS(cdxCDynamicBar)));
    EXPECT_TRUE(bar->GetDialog()->IsKindOf(RUNTIME_CLASS(cdxCDynamicBarDlg)));
    bar.reset();
    EXPECT_TRUE(watch.isNull()) << "the holder deletes its dialog";
  }
  {
    // Destroyed while docked and shown: the member dialog goes first.
    auto bar = std::make_unique<cdxCDynamicBarT<PanelDlg>>();
    ASSERT_TRUE(bar->CreateBar("Member", &f.frame, 59506, CSizingControlBar::kWsVisible));
    f.frame.addDockWidget(Qt::LeftDockWidgetArea, bar.get());
    Settle();
    bar.reset();
    Settle();
  }
  cdxCDynamicBarT<FailingDlg> failing;
  EXPECT_FALSE(failing.CreateBar("Failing", &f.frame, 59507));
  EXPECT_EQ(failing.parent(), nullptr) << "a failed creation leaves no bar in the frame";
  cdxCDynamicBar empty(nullptr);
  EXPECT_FALSE(empty.CreateBar("Empty", &f.frame, 59508));
  EXPECT_FALSE(empty.OnCommand(1));
}
