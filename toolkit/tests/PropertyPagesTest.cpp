// Property lists in the GUI, offscreen: the property list control (tips,
// icons, editing and deleting rows with elements hidden before them), the
// "Properties" page with its filter and the "Display Properties" page
// writing the display list. Icon 9003 (test resource) is a green square.
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "PromptHost.h"
#include "PropertyList.h"
#include "WidgetTestSupport.h"
#include "lists/CheckList.h"
#include "lists/PropertyListCtrl.h"
#include "services/AppEnvironment.h"
#include "sheets/DialogPropertyPages.h"
#include "sheets/EvaluationCatalogue.h"
#include "sheets/PropertySheet.h"

using namespace travo;

namespace {

// Elements: "hidden" (flag 2), "name" (string), "locked" (read-only),
// "basic" (flag 4), "tagged" (tag 9003); descriptions for some.
void Fill(CPropertyList& list) {
  list.SetString("hidden", "h")->m_Flags = CPropertyElement::flagNotListed;
  list.SetString("name", "alpha");
  list.SetString("locked", "fixed")->m_Flags = CPropertyElement::flagReadOnly;
  list.SetDouble("basic", 2.5)->m_Flags = CPropertyElement::flagBasic;
  list.SetString("tagged", "t")->SetTag(9003);
  list.SetDescription("hidden", "tip of hidden");
  list.SetDescription("name", "tip of name");
  list.SetDescription("tagged", "tip of tagged");
}

QStringList Names(const QTreeWidget& control) {
  QStringList names;
  for (int row = 0; row < control.topLevelItemCount(); ++row) names << control.topLevelItem(row)->text(0);
  return names;
}

void DoubleClickRow(QTreeWidget& control, int row) {
  const QRect rect = control.visualItemRect(control.topLevelItem(row));
  QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(control.viewport(), Qt::LeftButton, {}, rect.center());
}

class PropertyListCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fill(list);
    control.resize(700, 300);
    control.show();
    control.AddIconTag(7);
    control.AddIconTag(9003);
    control.Attach(&list);
  }
  InputFormAnswer Typed(const std::string& text) {
    InputFormAnswer answer;
    answer.fields[0] = text;
    return answer;
  }

  ScriptedPromptHost prompts;
  ScopedPromptHost scoped{prompts};
  CPropertyList list;
  CPropertyListCtrl control;
};

TEST_F(PropertyListCtrlTest, RowsCarryTheTipAndIconOfTheElementTheyShow) {
  EXPECT_EQ(Names(control), (QStringList{"name", "locked", "basic", "tagged"}));
  EXPECT_EQ(control.headerItem()->text(0), "Name");
  EXPECT_EQ(control.headerItem()->text(1), "Value");
  const int unit = control.viewport()->width() / 7;
  EXPECT_EQ(control.columnWidth(0), 3 * unit);
  EXPECT_EQ(control.columnWidth(1), 4 * unit);
  EXPECT_EQ(control.topLevelItem(2)->text(1), "2.5");
  EXPECT_EQ(control.GetItemToolTipText(0, 0), "tip of name");
  EXPECT_EQ(control.GetItemToolTipText(1, 0), "");
  EXPECT_EQ(control.GetItemToolTipText(3, 0), "tip of tagged");
  EXPECT_FALSE(control.topLevelItem(3)->icon(0).isNull());
  EXPECT_EQ(control.topLevelItem(3)->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8),
            QPixmap(":/icons/9003").toImage().pixelColor(12, 12));
  EXPECT_TRUE(control.topLevelItem(0)->icon(0).isNull());

  control.SetBasicOnly(true);
  control.Refresh();
  EXPECT_EQ(Names(control), (QStringList{"basic"}));
}

TEST_F(PropertyListCtrlTest, DoubleClickEditsTheShownElementUnlessReadOnly) {
  prompts.PushFormAnswer(Typed("beta"));
  DoubleClickRow(control, 0);
  EXPECT_EQ(list.GetStringEx("name"), "beta");
  EXPECT_EQ(list.GetStringEx("hidden"), "h");
  EXPECT_EQ(control.topLevelItem(0)->text(1), "beta");
  ASSERT_EQ(prompts.Requests().size(), 1u);
  EXPECT_EQ(prompts.Requests()[0].form.fields[0].label, "name");

  DoubleClickRow(control, 1);  // read-only: no form
  EXPECT_EQ(prompts.Requests().size(), 1u);
  control.SetEditAllowed(false);
  DoubleClickRow(control, 0);
  EXPECT_EQ(prompts.Requests().size(), 1u);
}

TEST_F(PropertyListCtrlTest, DeleteKeyRemovesTheShownElementAndKeepsASelection) {
  control.setFocus();
  control.setCurrentItem(control.topLevelItem(3));
  QTest::keyClick(&control, Qt::Key_Delete);
  EXPECT_EQ(control.topLevelItemCount(), 4);  // not allowed yet
  control.SetDeleteAllowed(true);
  list.Remove("basic");
  control.Refresh();
  ASSERT_EQ(Names(control), (QStringList{"name", "locked", "tagged"}));
  control.setCurrentItem(control.topLevelItem(2));
  QTest::keyClick(&control, Qt::Key_Delete);
  EXPECT_EQ(Names(control), (QStringList{"name", "locked"}));
  EXPECT_EQ(list.FindIndex("tagged"), -1);
  EXPECT_NE(list.FindIndex("hidden"), -1);
  ASSERT_EQ(control.selectedItems().size(), 1);
  EXPECT_EQ(control.selectedItems()[0]->text(0), "locked");

  control.setCurrentItem(control.topLevelItem(0));
  QTest::keyClick(&control, Qt::Key_Delete);
  EXPECT_EQ(Names(control), (QStringList{"locked"}));
  EXPECT_EQ(control.selectedItems()[0]->text(0), "locked");
  QTest::keyClick(&control, Qt::Key_Delete);
  EXPECT_EQ(control.topLevelItemCount(), 0);
  EXPECT_TRUE(control.selectedItems().isEmpty());
  QTest::keyClick(&control, Qt::Key_Delete);  // nothing left to delete
  EXPECT_EQ(list.GetCount(), 1);              // only the hidden element is left
}

TEST(DialogPropertyPage, FilterTipsEditsAndHelp) {
  ScriptedPromptHost prompts;
  ScopedPromptHost scoped(prompts);
  RecordingAppEnvironment environment;
  ScopedAppEnvironment scopedEnvironment(environment);
  CPropertyList list;
  Fill(list);
  CDialogPropertyPage page;
  page.resize(400, 400);
  page.show();
  page.SetPropertyList(&list);
  CToolTipListCtrl& control = *page.ListCtrl();
  EXPECT_EQ(page.DialogId(), 225);
  EXPECT_EQ(page.Caption(), "Properties");
  EXPECT_FALSE(page.FilterBox()->isChecked());
  EXPECT_EQ(Names(control), (QStringList{"name", "locked", "basic", "tagged"}));
  EXPECT_EQ(control.GetItemToolTipText(0, 0), "tip of name");
  EXPECT_EQ(control.GetItemToolTipText(3, 0), "tip of tagged");

  InputFormAnswer answer;
  answer.fields[0] = "7";
  prompts.PushFormAnswer(answer);
  control.setCurrentItem(control.topLevelItem(2));
  page.OnListDblclk();
  EXPECT_EQ(list.GetDouble("basic"), 7.0);
  control.setCurrentItem(control.topLevelItem(1));
  page.OnListDblclk();  // read-only
  EXPECT_EQ(prompts.Requests().size(), 1u);

  page.FilterBox()->click();
  EXPECT_EQ(Names(control), (QStringList{"basic"}));
  EXPECT_EQ(control.GetItemToolTipText(0, 0), "");
  EXPECT_EQ(control.topLevelItem(0)->text(1), "7");
  page.FilterBox()->click();
  EXPECT_EQ(control.topLevelItemCount(), 4);

  page.m_helpId = 4711;
  QTest::keyClick(&page, Qt::Key_F1);
  page.m_helpId = -1;
  EXPECT_TRUE(page.OnHelpInfo());
  EXPECT_EQ(environment.HelpRequests(), (std::vector<int>{4711}));
}

// Filled before the window appears, as a sheet's page is: the columns take
// the width the list has once shown, not the width of a widget never laid
// out (names cut to a few letters).
TEST(DialogPropertyPage, FilledBeforeItsSheetIsShownItsColumnsFitTheShownList) {
  CPropertyList list;
  list.SetString("FirstWavelengthOfTheSweep", "1550");
  CPropertySheet sheet("Properties");
  auto* page = new CDialogPropertyPage;
  page->SetPropertyList(&list);
  sheet.AddPage(page);
  ASSERT_TRUE(sheet.Create());
  const QTreeWidget& control = *page->ListCtrl();
  const int unit = control.viewport()->width() / 7;
  EXPECT_GE(control.viewport()->width(), 270);
  EXPECT_EQ(control.columnWidth(0), 3 * unit);
  EXPECT_EQ(control.columnWidth(1), 4 * unit);

  // Shown once, the widths are the user's: a new fill keeps them.
  CPropertyListCtrl shown;
  shown.resize(700, 300);
  CPropertyList other;
  shown.Attach(&other);
  shown.show();
  EXPECT_EQ(shown.columnWidth(0), 3 * (shown.viewport()->width() / 7));
  shown.setColumnWidth(0, 50);
  shown.Refresh();
  EXPECT_EQ(shown.columnWidth(0), 50);
}

TEST(DialogPropertyCheckBox, OkStoresTheTickedRowsInRowOrder) {
  FixedEvaluationCatalogue catalogue({"DOP", "PMD", "PDL", "PER"}, {"DOP"}, {3, 1});
  ScopedEvaluationCatalogue scoped(catalogue);
  CPropertyList list;
  list.SetString("Serial", "x");
  list.SetDouble("PMD", 1);
  CPropertySheet sheet("Display");
  auto* page = new CDialogPropertyCheckBox;
  sheet.AddPage(page);
  sheet.Create();
  page->SetPropertyList(&list);
  EXPECT_EQ(page->Caption(), "Display Properties");
  EXPECT_EQ(page->ShownNames(), (std::vector<std::string>{"Serial", "PMD", "PER", "DOP"}));
  CCheckList& checks = *page->CheckList();
  EXPECT_EQ(checks.GetCount(), 4);
  EXPECT_EQ((std::vector<int>{checks.GetCheck(0), checks.GetCheck(1), checks.GetCheck(2), checks.GetCheck(3)}),
            (std::vector<int>{0, 1, 1, 0}));
  // Ticked in another order than the rows.
  checks.SetCheck(3, 1);
  checks.SetCheck(0, 1);
  checks.SetCheck(2, 0);
  page->SetPropertyList(&list);  // filling again keeps one row per name
  EXPECT_EQ(checks.GetCount(), 4);
  checks.SetCheck(3, 1);
  checks.SetCheck(0, 1);
  checks.SetCheck(2, 0);
  sheet.PressButton(CPropertySheet::kIdOk);
  EXPECT_EQ(catalogue.GetDisplayPropertiesList(), (std::vector<int>{1, 0}));
  // The summaries show every ticked row, a property outside the catalogue
  // too, in row order; the page opens with them ticked again.
  EXPECT_EQ(catalogue.GetDisplayedNames(), (std::vector<std::string>{"Serial", "PMD", "DOP"}));
  page->SetPropertyList(&list);
  ASSERT_EQ(page->ShownNames(), (std::vector<std::string>{"Serial", "PMD", "DOP"}));
  EXPECT_EQ((std::vector<int>{checks.GetCheck(0), checks.GetCheck(1), checks.GetCheck(2)}),
            (std::vector<int>{1, 1, 1}));
}

// The displayed names are the display list's catalogue names until names are
// set, and again once the list is set.
TEST(EvaluationCatalogue, DisplayedNamesAndTheDisplayListNeverDisagree) {
  FixedEvaluationCatalogue catalogue({"Date", "PMD", "Loss"}, {}, {2, 0, 7});
  EXPECT_EQ(catalogue.GetDisplayedNames(), (std::vector<std::string>{"Loss", "Date"}));
  catalogue.SetDisplayedNames({"Wavelength", "Date", "Samples", "PMD"});
  EXPECT_EQ(catalogue.GetDisplayedNames(), (std::vector<std::string>{"Wavelength", "Date", "Samples", "PMD"}));
  EXPECT_EQ(catalogue.GetDisplayPropertiesList(), (std::vector<int>{0, 1}));
  catalogue.SetDisplayPropertiesList({1});
  EXPECT_EQ(catalogue.GetDisplayedNames(), (std::vector<std::string>{"PMD"}));
}

// A box the user clicks is what Apply writes at once, the sheet still open;
// without a click Apply has nothing to write.
TEST(DialogPropertyCheckBox, ApplyStoresAClickedTickAtOnce) {
  FixedEvaluationCatalogue catalogue({"DOP", "PMD", "PDL", "PER"}, {"DOP"}, {3, 1});
  ScopedEvaluationCatalogue scoped(catalogue);
  CPropertyList list;
  list.SetDouble("PMD", 1);
  CPropertySheet sheet("Display");
  auto* page = new CDialogPropertyCheckBox;
  sheet.AddPage(page);
  sheet.Create();
  page->SetPropertyList(&list);
  ASSERT_EQ(page->ShownNames(), (std::vector<std::string>{"PMD", "PER", "DOP"}));
  EXPECT_FALSE(sheet.Button(CPropertySheet::kIdApply)->isEnabled());
  sheet.PressButton(CPropertySheet::kIdApply);
  EXPECT_EQ(catalogue.GetDisplayPropertiesList(), (std::vector<int>{3, 1}));

  // The user clicks the box of "DOP" (row 2).
  CCheckList& checks = *page->CheckList();
  CCheckControl* control = checks.Control();
  ASSERT_NE(control, nullptr);
  const QPoint box(
      travo::CheckBoxLeft(1, checks.IndentWidth(), control->HorizontalPosition()) + checks.IndentWidth() / 2,
      travo::kCheckRowTop + (2 - control->FirstVisibleRow()) * checks.ItemHeight() + checks.ItemHeight() / 2);
  QTest::mouseClick(control->viewport(), Qt::LeftButton, Qt::NoModifier, box);
  ASSERT_EQ(checks.GetCheck(2), kCheckChecked);
  EXPECT_TRUE(page->IsModified());
  ASSERT_TRUE(sheet.Button(CPropertySheet::kIdApply)->isEnabled());
  sheet.PressButton(CPropertySheet::kIdApply);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_FALSE(page->IsModified());
  EXPECT_EQ(catalogue.GetDisplayPropertiesList(), (std::vector<int>{1, 3, 0}));
}

}  // namespace
