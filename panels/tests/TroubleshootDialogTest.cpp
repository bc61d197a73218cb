// The troubleshooting dialog and its analog-output panel offscreen; the
// panel drives a driver on the simulated instrument.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <array>
#include <vector>

#include "CommandIds.h"
#include "DeviceSelectDialog.h"
#include "TroubleshootDialog.h"
#include "VelkTestSupport.h"
#include "services/AppDevices.h"

namespace travo::test {
namespace {

class TroubleshootWindow : public VelkTest {};

TEST_F(TroubleshootWindow, ShowsItsButtonsAndRunsTheLogCommandsItWasGiven) {
  int copies = 0;
  int shows = 0;
  CTroubleshootDialog::LogCommands log;
  log.copyToDesktop = [&] { ++copies; };
  log.show = [&] { ++shows; };
  CTroubleshootDialog dialog(log);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Troubleshooting"));
  struct Row {
    int id;
    const char* text;
    bool enabled;
  };
  for (const Row& row : {Row{1115, "Communication with Kestrelon Instrument", true},
                         Row{1116, "Trigger Loopback", true}, Row{1118, "Analog Output Ports", true},
                         Row{1162, "Copy Logfile to Desktop", true}, Row{1117, "View Logfile", true},
                         Row{1163, "Send Logfile by eMail", false}, Row{1164, "Send Logfile to Kestrelon", false}}) {
    QPushButton* button = dialog.Button(row.id);
    ASSERT_NE(button, nullptr) << row.id;
    EXPECT_EQ(button->text().toStdString(), row.text);
    EXPECT_EQ(button->isEnabled(), row.enabled) << row.id;
  }
  dialog.Button(1162)->click();
  dialog.Button(1117)->click();
  dialog.Button(1117)->click();
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(shows, 2);
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(TroubleshootWindow, EachDiagnosticAsksWithTheDeviceSelectionAndCancelLeavesTheDialogOpen) {
  RecordingAppDevices devices;
  ScopedAppDevices scopedDevices(devices);
  CTroubleshootDialog dialog({});
  dialog.show();
  std::vector<int> listed;
  for (int id : {1115, 1116, 1118}) {
    // The selection dialog runs modally: it is answered once it is up.
    QTimer::singleShot(0, [&listed] {
      auto* select = qobject_cast<CDeviceSelectDialog*>(QApplication::activeModalWidget());
      listed.push_back(select ? static_cast<int>(select->m_DeviceNames.size()) : -1);
      if (select) select->reject();
    });
    dialog.Button(id)->click();
  }
  EXPECT_EQ(listed, (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(m_prompts.Requests().empty());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

TEST_F(TroubleshootWindow, AnalogPanelSendsAllFourLevelsOnEachMove) {
  TestVelkDriver& driver = ConnectedSimDriver();
  CTroubleshootDialogAnalog panel;
  EXPECT_EQ(panel.windowTitle(), QStringLiteral("Diagnostics Analog Output Ports"));
  // Without a driver a move sends nothing.
  panel.Slider(0)->setValue(10);
  EXPECT_TRUE(Model().Outputs().OutputHistory().empty());
  panel.m_pDriver = &driver;
  panel.Slider(2)->setValue(75);
  EXPECT_EQ(Model().Outputs().Outputs(), (std::array<float, 4>{-0.8f, -1.0f, 0.5f, -1.0f}));
  panel.Slider(3)->setValue(100);
  EXPECT_EQ(Model().Outputs().Outputs(), (std::array<float, 4>{-0.8f, -1.0f, 0.5f, 1.0f}));
  EXPECT_EQ(Model().Outputs().OutputHistory().size(), 2u);
  for (int port = 0; port < 4; ++port) {
    EXPECT_EQ(panel.Slider(port)->minimum(), 0);
    EXPECT_EQ(panel.Slider(port)->maximum(), 100);
  }
}

}  // namespace
}  // namespace travo::test

// ---- In the program.

#include <QApplication>
#include <QTimer>

#include "CommandTable.h"
#include "PanelDialogs.h"
#include "ShellApp.h"
#include "TrevanorApp.h"

namespace travo::test {
namespace {

TEST(TroubleshootCommand, OpensTheDialogWithTheApplicationsLogCommands) {
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts(prompts);
  auto app = std::make_unique<CTrevanorApp>();
  app->InstallServices();
  {
    ShellApp shell(*app, Desktop::Recording());
    InstallPanelDialogs(shell);
    ASSERT_TRUE(shell.Commands().Has(travo::cmd::kTroubleshooting));
    std::vector<bool> enabled;
    QString title;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<CTroubleshootDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      title = dialog->windowTitle();
      for (int id : {1162, 1117, 1163, 1164}) enabled.push_back(dialog->Button(id)->isEnabled());
      dialog->reject();
    });
    EXPECT_TRUE(shell.Commands().Execute(travo::cmd::kTroubleshooting));
    EXPECT_EQ(title, QStringLiteral("Troubleshooting"));
    // Mail and upload wait for the application's commands that do them.
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, false}));

    // Once the application has a mail command, the button runs it.
    int mails = 0;
    shell.Commands().Register(309, [&] { ++mails; });
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<CTroubleshootDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      dialog->Button(1163)->click();
      dialog->reject();
    });
    shell.Commands().Execute(travo::cmd::kTroubleshooting);
    EXPECT_EQ(mails, 1);
  }
  app.reset();
}

}  // namespace
}  // namespace travo::test
