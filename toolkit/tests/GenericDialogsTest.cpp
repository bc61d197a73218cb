/*
 * Runs the input form, the single input, the list and the text dialog as real modal dialogs. Each
 * test queues a callback with OnNextModal before it opens the dialog, because the modal call
 * returns only once the dialog is closed. The callback looks up child widgets by name, checks
 * them, acts as the user and closes the dialog. Results are then read from the dialog object, or
 * from the recording settings and environment that the fixture puts in place.
 */
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "GenericDialogs.h"
#include "PromptHost.h"
#include "QtText.h"
#include "WidgetTestSupport.h"
#include "services/AppEnvironment.h"
#include "services/AppSettings.h"

using namespace travo;
using namespace travo::test;

namespace {

// Each recorder stands before the scope that takes it, so it is built first and destroyed last;
// the other order would hand a scope an object not yet built. The fixture is made anew for each
// test, so no stored setting carries over.
class GenericDialogs : public ::testing::Test {
 protected:
  RecordingAppSettings settings;
  ScopedAppSettings settingsScope{settings};
  RecordingAppEnvironment environment;
  ScopedAppEnvironment environmentScope{environment};
};

// Selecting all first makes the typed keys replace the old text instead of adding to it. Key
// events are used rather than setText, so the edit sees the input as typing.
void TypeInto(QWidget* dialog, const char* name, const QString& text) {
  auto* edit = Child<QLineEdit>(dialog, name);
  if (!edit) return;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

}  // namespace

TEST_F(GenericDialogs, InputFormShowsItsRowsAndRemembersWhatWasEntered) {
  // These entries stand for an earlier run. When the form opens, the stored 7.5 wins over the
  // preset 2 of field 0, and combo 0 starts at index 2.
  settings.WriteSettingString("PDLDialog", "FormInput00", "7.5");
  settings.WriteSettingString("PDLDialog", "FormInput01", "remembered comment");
  settings.WriteSettingInt("PDLDialog", "ComboInput00", 2);

  CGenericInputDialog dialog;
  dialog.m_prompt = "Settings of the scan:";
  dialog.m_profileSection = "PDLDialog";
  dialog.m_fieldLabels[0] = "Length (m):";
  dialog.Field(0).SetFormat("%.1f");
  dialog.Field(0).SetDouble(2);
  dialog.m_fieldLabels[1] = "Comment:";
  // Zero cuts this row off from the store both ways: the preset is shown instead of the stored
  // comment, and the new comment does not overwrite it.
  dialog.m_remember[1] = 0;
  dialog.Field(1).SetText("preset");
  dialog.m_comboLabels[0] = "Mode:";
  // Bars separate the items and an empty one between two bars counts, but the bar at the end adds
  // none: "fast", "" and "slow" make 3.
  dialog.m_comboItems[0] = "fast||slow|";

  OnNextModal([](QWidget* d) {
    EXPECT_EQ(Child<QLabel>(d, "prompt")->text(), "Settings of the scan:");
    EXPECT_EQ(Child<QLabel>(d, "label0")->text(), "Length (m):");
    EXPECT_EQ(Child<QLineEdit>(d, "field0")->text(), "7.5");
    EXPECT_EQ(Child<QLineEdit>(d, "field1")->text(), "preset") << "a field not remembered keeps its preset";
    // Rows without a label stay hidden.
    EXPECT_FALSE(Child<QLineEdit>(d, "field2")->isVisible());
    EXPECT_FALSE(Child<QLabel>(d, "label3")->isVisible());
    auto* combo = Child<QComboBox>(d, "combo0");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1), "");
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_FALSE(Child<QComboBox>(d, "combo1")->isVisible());
    EXPECT_FALSE(Child<QWidget>(d, "help")->isVisible());

    TypeInto(d, "field1", "new comment");
    combo->setCurrentIndex(0);
    Click(d, "ok");
  });
  EXPECT_EQ(dialog.exec(), IDOK);

  EXPECT_EQ(dialog.Field(1).GetText(), "new comment");
  EXPECT_EQ(dialog.Field(0).GetDouble(), 7.5);
  // The unused second combo reports -1. The extra parentheses keep the commas from splitting the
  // macro's arguments.
  EXPECT_EQ((std::array<int, 2>{0, -1}), dialog.m_comboSelections);
  EXPECT_EQ(settings.GetSettingString("PDLDialog", "FormInput01", ""), "remembered comment");
  EXPECT_EQ(settings.GetSettingString("PDLDialog", "FormInput00", ""), "7.5");
  // The fallback of 9 tells a stored value from a missing one, so the 0 here and the -1 below were
  // really written.
  EXPECT_EQ(settings.GetSettingInt("PDLDialog", "ComboInput00", 9), 0);
  EXPECT_EQ(settings.GetSettingInt("PDLDialog", "ComboInput01", 9), -1);
}

TEST_F(GenericDialogs, InputFormWithoutSectionUsesThePresetsAndKeepsNothing) {
  CGenericInputDialog dialog;
  dialog.m_fieldLabels[0] = "Name:";
  // Only the second combo gets a label, so a row can be used while the one before it stays hidden.
  dialog.m_comboLabels[1] = "Unit:";
  dialog.m_comboItems[1] = "nm|ps";
  dialog.m_comboSelections[1] = 1;
  // Setting a help id brings up the Help button, which was hidden in the form without one, and the
  // click passes this id to the environment.
  dialog.m_helpId = 42;
  OnNextModal([this](QWidget* d) {
    EXPECT_EQ(Child<QComboBox>(d, "combo1")->currentIndex(), 1);
    EXPECT_FALSE(Child<QComboBox>(d, "combo0")->isVisible());
    Click(d, "help");
    EXPECT_EQ(environment.HelpRequests(), std::vector<int>{42});
    EXPECT_TRUE(d->isVisible()) << "Help keeps the form open";
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_EQ(dialog.exec(), IDCANCEL);
  EXPECT_TRUE(settings.GetSettingNames("").empty());
}

// The string is both preset and result, and cancelling empties it, so a caller that still needs
// the old text must keep a copy. The prompt gets a colon added for the label.
TEST_F(GenericDialogs, InputStringBoxEmptiesTheValueUnlessOk) {
  std::string value = "old";
  OnNextModal([](QWidget* d) {
    EXPECT_EQ(Child<QLabel>(d, "label0")->text(), "Comment:");
    EXPECT_EQ(Child<QLineEdit>(d, "field0")->text(), "old");
    Click(d, "cancel");
  });
  EXPECT_EQ(InputStringBox("Comment", value), IDCANCEL);
  EXPECT_EQ(value, "");

  value = "old";
  OnNextModal([](QWidget* d) {
    TypeInto(d, "field0", "Spool 17, 25 km");
    Click(d, "ok");
  });
  EXPECT_EQ(InputStringBox("Comment", value), IDOK);
  EXPECT_EQ(value, "Spool 17, 25 km");
}

TEST_F(GenericDialogs, SingleInputReadsTheTypedText) {
  CGenericInputSingle dialog;
  dialog.m_label = "Threshold (mW):";
  dialog.Edit().SetText("0.5");
  OnNextModal([](QWidget* d) {
    EXPECT_EQ(Child<QLabel>(d, "label")->text(), "Threshold (mW):");
    EXPECT_EQ(Child<QLineEdit>(d, "field")->text(), "0.5");
    TypeInto(d, "field", "0.75");
    // Return accepts the dialog just as OK does, and the edit can still be read as text or number
    // after it has closed.
    QTest::keyClick(d, Qt::Key_Return);
  });
  EXPECT_EQ(dialog.exec(), IDOK);
  EXPECT_EQ(dialog.Edit().GetText(), "0.75");
  EXPECT_DOUBLE_EQ(dialog.Edit().GetDouble(), 0.75);
}

TEST_F(GenericDialogs, ListDialogClosesOnlyWithARowSelected) {
  QLineEdit owner;
  owner.show();
  owner.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
  owner.setFocus();
  {
    // The inner block destroys the dialog before the focus is checked. That check waits, because
    // activation and focus changes can arrive through later events.
    CGenericListDialog dialog;
    dialog.SetItems({"Polarimeter", "Laser", "Switch"});
    dialog.SetPrompt("Choose Instrument");
    // Valid rows are 0 to 2, so this selects nothing instead of failing.
    dialog.SetSelection(3);  // one past the end
    OnNextModal([&dialog](QWidget* d) {
      EXPECT_EQ(d->windowTitle(), "Choose Instrument");
      auto* list = Child<QTreeWidget>(d, "list");
      EXPECT_EQ(list->topLevelItemCount(), 3);
      EXPECT_EQ(list->headerItem()->text(0), " ");
      EXPECT_EQ(dialog.GetSelectedCount(), 0);
      // Neither OK nor Return closes the dialog while no row is selected.
      Click(d, "ok");
      QTest::keyClick(d, Qt::Key_Return);
      EXPECT_TRUE(d->isVisible());
      // Selected in the order 2, 0, yet the result lists the rows ascending as {0, 2}, and
      // GetSelection gives the first of them, 0.
      list->topLevelItem(2)->setSelected(true);
      list->topLevelItem(0)->setSelected(true);
      EXPECT_EQ(dialog.GetSelectedCount(), 2);
      Click(d, "ok");
    });
    EXPECT_EQ(dialog.exec(), IDOK);
    EXPECT_EQ(dialog.GetSelection(), 0);
    EXPECT_EQ(dialog.m_selectedRows, (std::vector<int>{0, 2}));
  }
  EXPECT_TRUE(WaitUntil([&] { return owner.hasFocus(); })) << "the focus goes back to its owner";

  CGenericListDialog single;
  single.SetItems({"a", "b", "c"});
  single.m_singleSelection = true;
  single.SetSelection(1);
  OnNextModal([](QWidget* d) {
    auto* list = Child<QTreeWidget>(d, "list");
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(list->topLevelItem(1)->isSelected());
    QRect row = list->visualItemRect(list->topLevelItem(2));
    // The events go to the viewport because visualItemRect gives viewport coordinates. The click
    // moves the selection from row 1 to row 2, and the double click then accepts the dialog
    // without OK.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
  });
  EXPECT_EQ(single.exec(), IDOK);
  EXPECT_EQ(single.m_selectedRows, std::vector<int>{2});
}

TEST_F(GenericDialogs, TextDialogShowsTheEndInAFixedFontAndReturnsTheEdit) {
  CGenericTextDialog dialog;
  dialog.m_title = "Driver Log";
  // 200 lines overfill the view. With a shorter text the bar's maximum could be 0, and the check
  // for being at the end would hold without any scrolling.
  for (int i = 0; i < 200; ++i) dialog.m_text += "line " + std::to_string(i) + "\r\n";
  OnNextModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Driver Log");
    auto* edit = Child<QPlainTextEdit>(d, "text");
    EXPECT_TRUE(QFontInfo(edit->font()).fixedPitch());
    QScrollBar* bar = edit->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    edit->moveCursor(QTextCursor::Start);
    QTest::keyClicks(edit, "# ");
    Click(d, "ok");
  });
  EXPECT_EQ(dialog.exec(), IDOK);
  EXPECT_EQ(dialog.m_text.substr(0, 16), "# line 0\r\nline 1");
  EXPECT_EQ(dialog.m_text.substr(dialog.m_text.size() - 10), "line 199\r\n");
}
