// The firmware window offscreen: the auto-start, the buttons around an
// update, the log's line ends, and the dialogs installed for the devices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTimerEvent>

#include "FirmwareTestSupport.h"
#include "QtTestApplication.h"
#include "ServiceInstrumentDialogs.h"
#include "VelkDriverFirmwareDialog.h"
#include "VelkModelDriver.h"
#include "buttons/XButtonXP.h"
#include "services/AppSettings.h"

TRAVO_QT_TEST_APPLICATION("service_widget_tests", false);

namespace travo::test {
namespace {

using Dialog = CVelkDriverFirmwareDialog;
constexpr int kOthers[] = {Dialog::kIdTestConnection, Dialog::kIdCheckVersions, Dialog::kIdCompare,
                           Dialog::kIdClose,          Dialog::kIdBrowse,        Dialog::kIdCreateDsp};

int Count(const QString& text, const QString& part) { return static_cast<int>(text.count(part)); }

class FirmwareDialogTest : public VelkModelDriverTest {
 protected:
  void SetUp() override {
    VelkModelDriverTest::SetUp();
    Connect();
  }
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  TempDir files;
};

TEST_F(FirmwareDialogTest, AutoStartRunsOnceAndGivesTheButtonsBack) {
  Dialog dialog;
  dialog.SetAutoStart(true);
  dialog.SetDriver(driver);
  dialog.SetPresetPath(files.File("fw.txt"));
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Firmware Update");
  EXPECT_EQ(dialog.PathEdit()->text().toStdString(), files.File("fw.txt"));
  const int timer = dialog.AutoStartTimerId();
  ASSERT_NE(timer, 0);
  EXPECT_TRUE(dialog.Button(Dialog::kIdUpdate)->isEnabled());
  for (int id : kOthers) EXPECT_FALSE(dialog.Button(id)->isEnabled()) << id;

  QTimerEvent tick(timer);
  QCoreApplication::sendEvent(&dialog, &tick);
  EXPECT_EQ(dialog.AutoStartTimerId(), 0);
  QCoreApplication::processEvents();
  QCoreApplication::sendEvent(&dialog, &tick);  // a late tick starts nothing
  QCoreApplication::processEvents();

  const QString text = dialog.MessagesEdit()->toPlainText();
  EXPECT_EQ(Count(text, "Checking connection\n"), 1) << text.toStdString();
  EXPECT_EQ(Count(text, "Loading file ... Could not load file:"), 1);
  EXPECT_EQ(Count(text, "\r"), 0);
  EXPECT_TRUE(dialog.Button(Dialog::kIdUpdate)->isEnabled());
  for (int id : kOthers) EXPECT_TRUE(dialog.Button(id)->isEnabled()) << id;
  EXPECT_FALSE(dialog.FirmwareWritten());
}

TEST_F(FirmwareDialogTest, WithoutAutoStartTheUserDrives) {
  settings.WriteSettingString("Firmware", "FirmwarePath" + driver->GetModelCode(), "/stored/fw.zip");
  Dialog dialog;
  dialog.SetDriver(driver);
  dialog.show();
  EXPECT_EQ(dialog.AutoStartTimerId(), 0);
  EXPECT_EQ(dialog.PathEdit()->text(), "/stored/fw.zip");
  // The path names no file: the window says so before any step.
  EXPECT_EQ(dialog.MessagesEdit()->toPlainText(),
            "The firmware file /stored/fw.zip does not exist. Choose one with \"...\".\n");
  for (int id : kOthers) EXPECT_TRUE(dialog.Button(id)->isEnabled()) << id;

  dialog.Button(Dialog::kIdTestConnection)->click();
  EXPECT_EQ(dialog.MessagesEdit()->toPlainText(),
            "Sending short packets .................... OK.\nSending long packets .................... OK.\n");
  dialog.Button(Dialog::kIdClose)->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(FirmwareDialogTest, InstalledDialogsRunTheWindowModally) {
  ServiceInstrumentDialogs dialogs;
  bool sawAutoStart = false;
  bool closeDisabled = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    sawAutoStart = dialog->AutoStartTimerId() != 0;
    closeDisabled = !dialog->Button(Dialog::kIdClose)->isEnabled();
    dialog->reject();
  });
  int written = -1, restart = -1;
  EXPECT_EQ(dialogs.RunFirmwareDialog(*driver, files.File("fw.zip"), written, restart), IDCANCEL);
  EXPECT_TRUE(sawAutoStart);
  EXPECT_TRUE(closeDisabled);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(restart, 0);
  // The property sheet is a real modal sheet now: closed as the user would.
  QTimer::singleShot(0, [] {
    if (auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget())) sheet->reject();
  });
  EXPECT_EQ(dialogs.ShowDriverPropertySheet("Sheet", *driver, {7}), IDCANCEL);
}

}  // namespace
}  // namespace travo::test
