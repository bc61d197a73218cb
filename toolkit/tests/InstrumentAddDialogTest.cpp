// The icon list chooser: rows with icons from the program's "Devices"
// folder, the details of the current row, the selection on OK and a double
// click, the column widths, and the prompt host's use of it.
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <string>

#include "InstrumentAddDialog.h"
#include "PromptHost.h"
#include "QtPromptHost.h"
#include "QtText.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XHTMLStatic.h"
#include "services/AppCounters.h"

#ifndef TRAVO_TEST_ARTIFACTS
#error "TRAVO_TEST_ARTIFACTS names the folder for the pictures"
#endif

using namespace travo;
using namespace travo::test;

namespace {

QRgb Shown(const QIcon& icon) { return icon.pixmap(16, 16).toImage().pixel(8, 8); }
QRgb Shown(const QLabel* picture) { return picture->pixmap().toImage().pixel(16, 16); }

class Chooser : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m_dir.Path() / "Devices");
    // Listed by name: active (image 0), inactive, kestrelon, zazarav.
    Icon("kestrelon.ico", kRed);
    Icon("Active.ico", kGreen);
    Icon("Inactive.ico", kGrey);
    Icon("Zazarav.ico", kBlue);
  }

  void Icon(const std::string& name, QRgb colour) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(ToQString(m_dir.File("Devices/" + name)), "ICO")) << name;
  }

  static constexpr QRgb kRed = 0xffff0000, kGreen = 0xff00ff00, kGrey = 0xff808080, kBlue = 0xff0000ff;

  TempDir m_dir;
  ScopedEnv m_home{"TRAVO_HOME", m_dir.Path().string()};
};

QTreeWidget* ListOf(QWidget* dialog) { return Child<QTreeWidget>(dialog, "list"); }

TEST_F(Chooser, RowsShowTheirIconsAndTheCurrentRowsDetails) {
  CInstrumentAddDialog dialog;
  dialog.SetTitle("Choose Application");
  dialog.LoadIcons({"PMD", "Legacy", "Jarn"}, {"KESTRELON.ICO", "Missing.ico", "zazarav.ico"},
                   {"<b>Swept</b> PMD", "obsolete"});
  EXPECT_EQ(dialog.GetIconFolder(), m_dir.Path().string() + "/Devices/");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Choose Application");

  QTreeWidget* list = ListOf(&dialog);
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->headerItem()->text(0), "Driver");
  EXPECT_EQ(Shown(list->topLevelItem(0)->icon(0)), kRed) << "capitals find the lower-case file";
  EXPECT_EQ(Shown(list->topLevelItem(1)->icon(0)), kGreen) << "a missing file gets image 0";
  EXPECT_EQ(Shown(list->topLevelItem(2)->icon(0)), kBlue);
  EXPECT_TRUE(list->selectedItems().isEmpty()) << "no row is selected at the start";

  auto* name = Child<QLabel>(&dialog, "name");
  auto* description = Child<CXHTMLStatic>(&dialog, "description");
  auto* picture = Child<QLabel>(&dialog, "icon");
  EXPECT_EQ(name->text(), "PMD");
  EXPECT_EQ(description->GetWindowText(), "<b>Swept</b> PMD");
  EXPECT_EQ(Shown(picture), kRed);

  list->setCurrentItem(list->topLevelItem(2));
  EXPECT_EQ(name->text(), "Jarn");
  EXPECT_EQ(description->GetWindowText(), "") << "a row without description shows none";
  EXPECT_EQ(Shown(picture), kBlue);
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_EQ(name->text(), "Legacy");
  EXPECT_EQ(description->GetWindowText(), "obsolete");
  EXPECT_EQ(Shown(picture), kBlue) << "a missing icon file leaves the picture";
  dialog.reject();
}

TEST_F(Chooser, OkNeedsASelectionAndGivesEverySelectedRowInListOrder) {
  CInstrumentAddDialog dialog;
  dialog.LoadIcons({"a", "b", "c", "d"}, {}, {});
  OnNextModal([](QWidget* d) {
    // The first row's description shows, but no row is chosen: OK is grey.
    auto* ok = Child<QPushButton>(d, "ok");
    EXPECT_FALSE(ok->isEnabled());
    Click(d, "ok");
    EXPECT_TRUE(d->isVisible()) << "OK without a selection keeps the dialog open";
    QTreeWidget* list = ListOf(d);
    list->topLevelItem(3)->setSelected(true);
    EXPECT_TRUE(ok->isEnabled());
    list->topLevelItem(3)->setSelected(false);
    EXPECT_FALSE(ok->isEnabled()) << "a choice taken back greys it again";
    list->topLevelItem(3)->setSelected(true);
    list->topLevelItem(1)->setSelected(true);
    Click(d, "ok");
  });
  EXPECT_EQ(dialog.exec(), IDOK);
  EXPECT_EQ(dialog.GetFirstSelected(), 1);
  EXPECT_EQ(dialog.GetSelectedCount(), 2);
  std::vector<unsigned> selection{9};
  dialog.GetSelection(selection);
  EXPECT_EQ(selection, (std::vector<unsigned>{1, 3}));

  // A row selected for the user at the opening is taken by OK at once.
  dialog.SetPreselection(2);
  OnNextModal([](QWidget* d) {
    EXPECT_TRUE(Child<QPushButton>(d, "ok")->isEnabled());
    Click(d, "ok");
  });
  EXPECT_EQ(dialog.exec(), IDOK);
  dialog.GetSelection(selection);
  EXPECT_EQ(selection, (std::vector<unsigned>{2}));
}

TEST_F(Chooser, DoubleClickOnARowConfirmsItAndCancelLeavesTheSelection) {
  CInstrumentAddDialog dialog;
  dialog.LoadIcons({"a", "b", "c"}, {}, {});
  OnNextModal([](QWidget* d) {
    QTreeWidget* list = ListOf(d);
    const QPoint at = list->visualItemRect(list->topLevelItem(2)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  });
  EXPECT_EQ(dialog.exec(), IDOK);
  std::vector<unsigned> selection;
  dialog.GetSelection(selection);
  EXPECT_EQ(selection, (std::vector<unsigned>{2}));

  OnNextModal([](QWidget* d) {
    ListOf(d)->topLevelItem(0)->setSelected(true);
    Click(d, "cancel");
  });
  EXPECT_EQ(dialog.exec(), IDCANCEL);
  dialog.GetSelection(selection);
  EXPECT_EQ(selection, (std::vector<unsigned>{2}));
}

TEST_F(Chooser, ColumnsShareTheListWidthWithAndWithoutASecondColumn) {
  for (bool second : {false, true}) {
    CInstrumentAddDialog dialog;
    dialog.LoadIcons({"PMD", "PDL"}, {"Kestrelon.ico", "Kestrelon.ico"}, {});
    if (second) {
      dialog.SetFirstColumnTitle("Application");
      dialog.SetSecondColumn("State", {"active", "inactive"}, {"Active.ico", "Inactive.ico"});
    }
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* list = ListOf(&dialog);
    const int width = list->viewport()->width();
    ASSERT_GT(width, 100);
    if (!second) {
      EXPECT_EQ(list->columnCount(), 1);
      EXPECT_EQ(list->columnWidth(0), static_cast<int>(width * 0.9));
    } else {
      ASSERT_EQ(list->columnCount(), 2);
      EXPECT_EQ(list->headerItem()->text(0), "Application");
      EXPECT_EQ(list->headerItem()->text(1), "State");
      EXPECT_EQ(list->columnWidth(0), static_cast<int>(width * 0.7));
      EXPECT_EQ(list->columnWidth(1), static_cast<int>(width * 0.2));
      EXPECT_EQ(list->topLevelItem(0)->text(1), "active");
      EXPECT_EQ(Shown(list->topLevelItem(0)->icon(1)), kGreen);
      EXPECT_EQ(list->topLevelItem(1)->text(1), "inactive");
      EXPECT_EQ(Shown(list->topLevelItem(1)->icon(1)), kGrey);
    }
    dialog.reject();
  }
}

TEST_F(Chooser, DevicesAreListedWithTheirSlotAndTheDefaultIcon) {
  CInstrumentAddDialog dialog;
  dialog.AddDevices({{"Power Meter", "", "<i>meter</i>", true}, {"Laser", "Zazarav.ico", "", false}}, 2);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTreeWidget* list = ListOf(&dialog);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Power Meter (Slot 2)");
  EXPECT_EQ(Shown(list->topLevelItem(0)->icon(0)), kRed);
  EXPECT_EQ(list->topLevelItem(1)->text(0), "Laser");
  EXPECT_EQ(Shown(list->topLevelItem(1)->icon(0)), kBlue);
  dialog.reject();
}

TEST_F(Chooser, ThePromptHostShowsTheChooserForAListWithIcons) {
  RecordingAppCounters app;
  ScopedAppCounters appScope{app};
  QtPromptHost host;
  ScopedPromptHost hostScope{host};

  ListChoiceRequest request;
  request.prompt = "Choose Remote Application";
  request.columnTitle = "Application";
  for (const char* name : {"PMD", "PDL", "PER", "SOP"}) request.AddRow(name, "kestrelon.ico", name);
  request.secondColumnTitle = "State";
  request.secondColumnTexts = {"active", "inactive", "active", "inactive"};
  request.secondColumnIcons = {"Active.ico", "Inactive.ico", "Active.ico", "Inactive.ico"};
  bool chooser = false;
  OnNextModal([&](QWidget* d) {
    chooser = dynamic_cast<CInstrumentAddDialog*>(d) != nullptr;
    EXPECT_EQ(d->windowTitle(), "Choose Remote Application");
    QTreeWidget* list = ListOf(d);
    EXPECT_EQ(list->headerItem()->text(1), "State");
    list->topLevelItem(3)->setSelected(true);
    list->topLevelItem(1)->setSelected(true);
    Click(d, "ok");
  });
  EXPECT_EQ(PromptHost().ChooseFromList(request), IDOK);
  EXPECT_TRUE(chooser);
  EXPECT_EQ(request.selection, 1);
  EXPECT_EQ(request.selectedRows, (std::vector<int>{1, 3}));

  // A single-choice list lets only one row be chosen; Cancel changes nothing.
  request.singleSelection = true;
  OnNextModal([](QWidget* d) {
    EXPECT_EQ(ListOf(d)->selectionMode(), QAbstractItemView::SingleSelection);
    Click(d, "cancel");
  });
  EXPECT_EQ(PromptHost().ChooseFromList(request), IDCANCEL);
  EXPECT_EQ(request.selectedRows, (std::vector<int>{1, 3}));
}

TEST_F(Chooser, PictureForAReviewer) {
  CInstrumentAddDialog dialog;
  dialog.SetTitle("Choose Application");
  dialog.LoadIcons({"Swept PMD/PDL/Loss Test", "Jarn-PMD Measurement", "Polarizer PER Test"},
                   {"Kestrelon.ico", "Zazarav.ico", "Kestrelon.ico"},
                   {"Measures <b>PMD</b>, <b>PDL</b> and loss over a wavelength sweep.<br>"
                    "Needs a <font color=\"blue\">tunable laser</font> and a polarimeter.",
                    "Jones-matrix PMD.", "Do not use this application!"});
  dialog.SetSecondColumn("State", {"active", "inactive", "inactive"}, {"Active.ico", "Inactive.ico", "Inactive.ico"});
  dialog.SetPreselection(0);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QCoreApplication::processEvents();
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  const std::string path = std::string(TRAVO_TEST_ARTIFACTS) + "/InstrumentAddDialog.png";
  // Other runs of this test may write the picture at the same time: this
  // run reads back a file of its own and then moves it into place whole.
  const std::string own = path + "." + std::to_string(QCoreApplication::applicationPid()) + ".png";
  ASSERT_TRUE(dialog.grab().save(ToQString(own)));
  EXPECT_GT(QImage(ToQString(own)).width(), 300);
  std::filesystem::rename(own, path);
  dialog.reject();
}

}  // namespace
