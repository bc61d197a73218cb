// The data-logging wizard on a device's settings list: what it shows, what
// it writes, Cancel, Enter, and the modal run through the device windows.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "DeviceGeneric.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "ShellTestSupport.h"
#include "UnattendedPromptHost.h"
#include "wizards/DataLogWizardLogic.h"
#include "wizards/WizardDataLog.h"
#include "wizards/Wizards.h"

namespace {

using travo::DataLogWizardLogic;

class DataLogWizardTest : public ::testing::Test {
 protected:
  CWizardDataLog& Window() {
    if (!window) window = std::make_unique<CWizardDataLog>(settings);
    return *window;
  }
  template <class T>
  T* Find(const char* name) {
    return Window().findChild<T*>(QString::fromUtf8(name));
  }
  void Click(const char* name) { Find<QPushButton>(name)->click(); }
  // Reopens the wizard, as the next start of logging does.
  void Reopen() { window.reset(); }

  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  CPropertyList settings;
  std::unique_ptr<CWizardDataLog> window;
};

TEST_F(DataLogWizardTest, EmptyListShowsTheDefaults) {
  Window().show();
  EXPECT_EQ(Window().windowTitle(), "Data Logging");
  EXPECT_TRUE(Find<QRadioButton>("RadioGroup1")->isChecked());
  EXPECT_FALSE(Find<QWidget>("ButtonPrevious")->isVisible());
  Click("ButtonNext");
  EXPECT_EQ(Find<QLineEdit>("LoggingInterval")->text(), "1.0");
  EXPECT_EQ(Find<QLineEdit>("LoggingMax")->text(), "0");
  EXPECT_EQ(Find<QLineEdit>("FilenameBody")->text(), "Log");
  EXPECT_EQ(Find<QPushButton>("ButtonNext")->text(), "Finish");
  shelltest::SaveScreenshot(Window(), "data-log-wizard");
}

TEST_F(DataLogWizardTest, FinishWritesTheFieldsAsTheyParse) {
  struct Case {
    const char* interval;
    const char* maximum;
    double storedInterval;
    int storedMaximum;
    const char* shownInterval;  // the next time the wizard opens
  };
  const Case cases[] = {
      {"-2", "-1", 0.0, 0, "0.0"},
      {"abc", "abc", 0.0, 0, "0.0"},
      {"2.56", "12", 2.56, 12, "2.6"},
      {" 3.5 s", "7 logs", 3.5, 7, "3.5"},
      {"nan", "99999999999", 0.0, 2147483647, "0.0"},
      {"1e400", "", 0.0, 0, "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    Reopen();
    Click("ButtonNext");
    Find<QLineEdit>("LoggingInterval")->setText(c.interval);
    Find<QLineEdit>("LoggingMax")->setText(c.maximum);
    Find<QLineEdit>("FilenameBody")->setText("Run 7");
    Click("ButtonNext");
    EXPECT_EQ(Window().result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(settings.GetDouble("DataLogInterval", -1), c.storedInterval);
    EXPECT_EQ(settings.GetInt("DataLogMax", -1), c.storedMaximum);
    EXPECT_EQ(settings.GetStringEx("DataLogFilenameBody"), "Run 7");
    Reopen();
    Click("ButtonNext");
    EXPECT_EQ(Find<QLineEdit>("LoggingInterval")->text(), c.shownInterval);
  }
}

TEST_F(DataLogWizardTest, StoredValuesAreShown) {
  settings.SetInt("DataLogMultipleDocs", 0);
  settings.SetDouble("DataLogInterval", 0.25);
  settings.SetInt("DataLogMax", 40);
  settings.SetString("DataLogFilenameBody", "Drift");
  EXPECT_TRUE(Find<QRadioButton>("RadioGroup0")->isChecked());
  Click("ButtonNext");
  EXPECT_EQ(Find<QLineEdit>("LoggingInterval")->text(), "0.2");
  EXPECT_EQ(Find<QLineEdit>("LoggingMax")->text(), "40");
  EXPECT_EQ(Find<QLineEdit>("FilenameBody")->text(), "Drift");
}

TEST_F(DataLogWizardTest, CancelAfterTheFirstNextKeepsTheMode) {
  Window().show();
  Find<QRadioButton>("RadioGroup0")->click();
  Click("ButtonNext");
  Find<QLineEdit>("LoggingInterval")->setText("5");
  Click("ButtonCancel");
  EXPECT_EQ(Window().result(), QDialog::Rejected);
  EXPECT_EQ(settings.GetInt("DataLogMultipleDocs", -1), 0);
  EXPECT_EQ(settings.Find("DataLogInterval"), nullptr);
  EXPECT_EQ(settings.Find("DataLogMax"), nullptr);
  EXPECT_EQ(settings.Find("DataLogFilenameBody"), nullptr);
}

TEST_F(DataLogWizardTest, PreviousReturnsToTheModePageAndEnterActsAsNext) {
  Window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  QTest::keyClick(&Window(), Qt::Key_Return);
  ASSERT_EQ(Window().Logic().State(), 1);
  Click("ButtonPrevious");
  EXPECT_EQ(Window().Logic().State(), 0);
  EXPECT_TRUE(Find<QWidget>("RadioGroup0")->isVisible());
  QTest::keyClick(&Window(), Qt::Key_Return);
  Find<QLineEdit>("LoggingInterval")->setFocus();
  Find<QLineEdit>("LoggingInterval")->setText("4");
  QTest::keyClick(Find<QLineEdit>("LoggingInterval"), Qt::Key_Return);
  EXPECT_EQ(Window().result(), QDialog::Accepted);
  EXPECT_DOUBLE_EQ(settings.GetDouble("DataLogInterval", -1), 4.0);
}

TEST_F(DataLogWizardTest, DeviceWindowsRunTheWizardModally) {
  travo::WizardDeviceUi ui;
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CWizardDataLog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog->findChild<QPushButton*>("ButtonNext")->click();
    dialog->findChild<QLineEdit*>("LoggingMax")->setText("3");
    dialog->findChild<QPushButton*>("ButtonNext")->click();
  });
  EXPECT_EQ(ui.RunDataLogWizard(settings), travo::IDOK);
  EXPECT_EQ(settings.GetInt("DataLogMax", -1), 3);

  travo::UnattendedPromptHost unattended;
  travo::ScopedPromptHost scoped(unattended);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ui.RunDataLogWizard(settings), travo::IDCANCEL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Data Logging: not shown"), std::string::npos);
}

TEST_F(DataLogWizardTest, DevicesThatStartLoggingGetTheStatusWindow) {
  travo::WizardDeviceUi ui;
  CDeviceGeneric device;
  auto window = ui.CreateLoggingWindow("Logging started", &device);
  ASSERT_NE(window, nullptr);
  auto* widget = dynamic_cast<QWidget*>(window.get());
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->windowTitle(), "Logging started");
  window->UpdateStatus();
}

TEST(DataLogWizardLogicTest, ShownIntervalIgnoresTheLocale) {
  EXPECT_EQ(DataLogWizardLogic::FormatInterval(2.56), "2.6");
  EXPECT_EQ(DataLogWizardLogic::FormatInterval(1e300).substr(0, 4), "1000");
}

}  // namespace
