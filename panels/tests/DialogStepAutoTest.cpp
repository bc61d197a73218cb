#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "DialogStepAuto.h"
#include "FormattedEdits.h"
#include "services/AppCounters.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

class DialogStepAutoTest : public ::testing::Test {
 protected:
  void Open() {
    dialog.m_dStartWavelength = 1520;
    dialog.m_dStopWavelength = 1580;
    dialog.show();
  }
  void TypeCount(const char* text) {
    dialog.CountEdit()->selectAll();
    dialog.CountEdit()->insert(text);
  }
  int ListLines() { return dialog.ListEdit()->toPlainText().count('\n'); }
  std::string Stored(const char* key) { return profile.GetProfileString("CDialogStepAuto", key, "-"); }

  RecordingAppProfile profile;
  ScopedAppProfile scopedProfile{profile};
  CDialogStepAuto dialog;
};

TEST_F(DialogStepAutoTest, AutoModeSpreadsTheStoredCountOverTheRange) {
  Open();
  EXPECT_EQ(dialog.CountEdit()->text(), "4");
  EXPECT_TRUE(dialog.AutoRadio()->isChecked());
  EXPECT_TRUE(dialog.CountEdit()->isEnabled());
  EXPECT_FALSE(dialog.ListEdit()->isEnabled());
  EXPECT_EQ(dialog.GetListText(), "1520.000\r\n1540.000\r\n1560.000\r\n1580.000\r\n");

  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetResult(), "1520.000;1540.000;1560.000;1580.000;");
  EXPECT_EQ(Stored("NoWavelengths"), "4");
  EXPECT_EQ(Stored("WavelengthAuto"), "0");
  EXPECT_EQ(Stored("Wavelengths"), "1520.000\r\n1540.000\r\n1560.000\r\n1580.000\r\n");
}

TEST_F(DialogStepAutoTest, TheCountFollowsTypingWithinItsLimits) {
  Open();
  TypeCount("1");
  EXPECT_EQ(dialog.GetListText(), "1550.000\r\n");
  TypeCount("25");
  EXPECT_EQ(ListLines(), 10);
  // Zero or no number leaves the list as it was.
  TypeCount("0");
  EXPECT_EQ(ListLines(), 10);
  TypeCount("x");
  EXPECT_EQ(ListLines(), 10);

  TypeCount("25");
  dialog.accept();
  EXPECT_EQ(dialog.GetResult(),
            "1520.000;1526.667;1533.333;1540.000;1546.667;1553.333;1560.000;1566.667;1573.333;1580.000;");
  EXPECT_EQ(Stored("NoWavelengths"), "10");
}

TEST_F(DialogStepAutoTest, ManualModeKeepsTheTypedList) {
  profile.WriteProfileInt("CDialogStepAuto", "WavelengthAuto", 1);
  profile.WriteProfileString("CDialogStepAuto", "Wavelengths", "1550, 1560");
  Open();
  EXPECT_TRUE(dialog.ManualRadio()->isChecked());
  EXPECT_FALSE(dialog.CountEdit()->isEnabled());
  EXPECT_TRUE(dialog.ListEdit()->isEnabled());
  EXPECT_EQ(dialog.GetListText(), "1550, 1560");

  dialog.accept();
  EXPECT_EQ(dialog.GetResult(), "1550.000;1560.000;");
  EXPECT_EQ(Stored("WavelengthAuto"), "1");
  EXPECT_EQ(Stored("Wavelengths"), "1550, 1560");
}

TEST_F(DialogStepAutoTest, SwitchingModesSwapsTheEditableField) {
  Open();
  QTest::mouseClick(dialog.ManualRadio(), Qt::LeftButton);
  EXPECT_EQ(dialog.m_nMode, 1);
  EXPECT_FALSE(dialog.CountEdit()->isEnabled());
  EXPECT_TRUE(dialog.ListEdit()->isEnabled());
  dialog.ListEdit()->setPlainText("1530\n1570");
  dialog.accept();
  EXPECT_EQ(dialog.GetResult(), "1530.000;1570.000;");
  EXPECT_EQ(Stored("Wavelengths"), "1530\r\n1570");
}

TEST_F(DialogStepAutoTest, CancelLeavesProfileAndResultAlone) {
  Open();
  TypeCount("7");
  dialog.reject();
  EXPECT_EQ(dialog.GetResult(), "");
  EXPECT_EQ(Stored("NoWavelengths"), "-");
  EXPECT_EQ(Stored("Wavelengths"), "-");
}

TEST_F(DialogStepAutoTest, RunningModallyRaisesTheMessageBoxCount) {
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters(counters);
  dialog.m_dStartWavelength = 1520;
  dialog.m_dStopWavelength = 1580;
  int countWhileOpen = -1;
  QTimer::singleShot(0, &dialog, [&] {
    countWhileOpen = counters.GetMessageBoxCount();
    dialog.accept();
  });
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_EQ(countWhileOpen, 1);
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
  EXPECT_EQ(dialog.GetResult(), "1520.000;1540.000;1560.000;1580.000;");
}

}  // namespace
}  // namespace travo::test
