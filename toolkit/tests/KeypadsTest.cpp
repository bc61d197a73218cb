// The on-screen keypads: keys post typed characters to the edit, the
// keyboard's arrows move and step the digit cursor, the text keypad's case.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "Keypads.h"
#include "PromptHost.h"
#include "WidgetTestSupport.h"
#include "layout/ControlId.h"

#ifndef TRAVO_TEST_ARTIFACTS
#error "TRAVO_TEST_ARTIFACTS names the folder for the pictures"
#endif

namespace {

void Press(QWidget* target, int key) { QTest::keyClick(target, static_cast<Qt::Key>(key)); }

void SavePicture(QWidget& dialog, const char* name) {
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  dialog.grab().save(QString::fromStdString(std::string(TRAVO_TEST_ARTIFACTS) + "/" + name + ".png"));
}

TEST(Keypads, NumberKeysTypeIntoTheEdit) {
  CDialogNumEdit keypad;
  keypad.SetFormat("%.2f");
  keypad.m_strLabel = "Power:";
  keypad.show();
  for (unsigned id : {1115u, 1117u, 1126u, 1125u, 1124u, 1128u, 1118u}) keypad.Key(id)->click();  // 1 2 . 0 9 BSPC 3
  QCoreApplication::processEvents();
  EXPECT_EQ(keypad.Edit().GetText(), "12.03");
  EXPECT_EQ(qobject_cast<QLabel*>(travo::FindControl(&keypad, CKeypadDialog::kIdLabel))->text(), "Power:");
  SavePicture(keypad, "number-keypad");
  keypad.Key(CDialogNumEdit::kIdClear)->click();
  EXPECT_EQ(keypad.Edit().GetText(), "");
  keypad.Key(CDialogNumEdit::kIdSign)->click();
  EXPECT_EQ(keypad.Edit().GetText(), "-");
  keypad.Key(CDialogNumEdit::kIdSign)->click();
  EXPECT_EQ(keypad.Edit().GetText(), "+");
  // A digit typed while a key has the focus lands in the edit.
  keypad.Edit().SetText("");
  Press(keypad.Key(1120), Qt::Key_5);
  EXPECT_EQ(keypad.Edit().GetText(), "5");
  keypad.Key(travo::IDOK)->click();
  EXPECT_EQ(keypad.result(), travo::IDOK);
}

TEST(Keypads, ArrowsMoveAndStepTheDigit) {
  CDialogNumEdit keypad;
  keypad.SetFormat("%.3f");
  keypad.Edit().SetText("12.345");
  keypad.show();
  QWidget* edit = &keypad.Edit();
  Press(edit, Qt::Key_Left);
  EXPECT_EQ(keypad.GetDigitCursor(), 1);
  EXPECT_EQ(keypad.Edit().selectedText(), "1");
  Press(edit, Qt::Key_Left);
  EXPECT_EQ(keypad.GetDigitCursor(), 1);
  keypad.SetDigitCursor(0);
  for (int expected : {-1, -2, -3, -3}) {
    Press(edit, Qt::Key_Right);
    EXPECT_EQ(keypad.GetDigitCursor(), expected);
  }
  EXPECT_EQ(keypad.Edit().selectedText(), "5");

  keypad.SetFormat("%.2f");
  keypad.Edit().SetText("9.99");
  keypad.SetDigitCursor(-2);
  Press(edit, Qt::Key_Up);
  EXPECT_EQ(keypad.Edit().GetText(), "10.00");
  Press(edit, Qt::Key_Down);
  EXPECT_EQ(keypad.Edit().GetText(), "9.99");
  keypad.Edit().SetMax(10.0);
  keypad.SetDigitCursor(0);
  Press(keypad.Key(1115), Qt::Key_Up);
  EXPECT_EQ(keypad.Edit().GetText(), "10.00");
  // Enter is OK from any control.
  Press(keypad.Key(1115), Qt::Key_Return);
  EXPECT_EQ(keypad.result(), travo::IDOK);
}

TEST(Keypads, TextKeypadStartsInLowerCase) {
  CDialogTextEdit keypad;
  keypad.SetFormat("%s");
  keypad.show();
  QString lower, upper;
  for (int n = 0; n < 26; ++n) lower += keypad.Key(CDialogTextEdit::LetterId(n))->text();
  EXPECT_EQ(lower, "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(keypad.Key(1149), nullptr);  // the edit's id is no key
  keypad.Key(CDialogTextEdit::LetterId(7))->click();
  keypad.Key(CDialogTextEdit::kIdCaps)->click();
  for (int n = 0; n < 26; ++n) upper += keypad.Key(CDialogTextEdit::LetterId(n))->text();
  EXPECT_EQ(upper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  keypad.Key(CDialogTextEdit::LetterId(8))->click();
  keypad.Key(CDialogTextEdit::kIdAt)->click();
  keypad.Key(1125)->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(keypad.Edit().GetText(), "hI@0");
  SavePicture(keypad, "text-keypad");
  keypad.Key(1129)->click();
  EXPECT_EQ(keypad.Edit().GetText(), "");
  keypad.Key(travo::IDCANCEL)->click();
  EXPECT_EQ(keypad.result(), travo::IDCANCEL);
}

TEST(Keypads, ModalRunGivesTheTextBack) {
  CDialogNumEdit keypad;
  keypad.SetFormat("%d");
  keypad.Edit().SetText("4");
  travo::test::OnNextModal([](QWidget* dialog) {
    auto* pad = qobject_cast<CDialogNumEdit*>(dialog);
    ASSERT_NE(pad, nullptr);
    pad->Key(1118)->click();
    QCoreApplication::processEvents();
    pad->Key(travo::IDOK)->click();
  });
  EXPECT_EQ(keypad.exec(), travo::IDOK);
  EXPECT_EQ(keypad.Edit().GetText(), "43");
}

}  // namespace
