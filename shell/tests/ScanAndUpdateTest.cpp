// The scan and the update check as the running program reaches them: the
// start-up hooks, the commands of the Tools menu, and the install request
// that closes the main window.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "CommandIds.h"
#include "GlobalProtocol.h"
#include "Paths.h"
#include "ScanAndUpdate.h"
#include "ShellApp.h"
#include "ShellTestSupport.h"
#include "UpdateCheck.h"
#include "services/AppSettings.h"
#include "wizards/Wizards.h"

namespace shelltest {
namespace {

class ScanAndUpdateTest : public ::testing::Test {
 protected:
  ScanAndUpdateTest() : app(std::make_unique<CTrevanorApp>()) {
    app->InstallServices();
    shell = std::make_unique<travo::ShellApp>(*app, travo::Desktop::Recording());
    shell->SetScreenWidthForTesting(1280);
    travo::InstallScanAndUpdate(*shell);
  }
  ~ScanAndUpdateTest() override {
    shell.reset();
    app.reset();
    g_GlobalProtocol.Close();
  }
  std::vector<travo::PromptRecord> Boxes() const {
    std::vector<travo::PromptRecord> boxes;
    for (const auto& r : prompts.Requests())
      if (r.kind == travo::PromptKind::MessageBox) boxes.push_back(r);
    return boxes;
  }

  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app;
  std::unique_ptr<travo::ShellApp> shell;
};

TEST_F(ScanAndUpdateTest, WithoutAServerOnlyTheManualCheckSpeaks) {
  ASSERT_TRUE(shell->Hooks().checkForUpdates);
  ASSERT_TRUE(shell->Hooks().scanInstruments);
  shell->Hooks().checkForUpdates(true);
  EXPECT_TRUE(prompts.Requests().empty());

  // No connection is announced, and none fails: the user learns that no
  // server is configured.
  ASSERT_TRUE(shell->Commands().Execute(travo::cmd::kCheckForUpdates));
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, travo::kNoUpdateServerMessage);
  EXPECT_NE(boxes[0].text.find("No update server is configured"), std::string::npos);
  EXPECT_EQ(boxes[0].flags & travo::MB_ICONMASK, travo::MB_ICONINFORMATION);
}

TEST_F(ScanAndUpdateTest, TheScanCommandAsksForTheBusAndStopsOnClose) {
  // The program links the control panels' "Scan For Instruments" dialog;
  // closing it scans nothing.
  std::string shown;
  QTimer::singleShot(0, [&shown] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      shown = dialog->metaObject()->className();
      QMetaObject::invokeMethod(dialog, "reject");
    }
  });
  ASSERT_TRUE(shell->Commands().Execute(travo::cmd::kScanForInstruments));
  EXPECT_EQ(shown, "CScanForInstrumentsDialog");
  EXPECT_TRUE(prompts.Requests().empty());
  EXPECT_EQ(app->GetDeviceCount(), 0);
}

TEST_F(ScanAndUpdateTest, InstallOnExitClosesTheFrameWithTheRequestSet) {
  shell->Hooks().scanInstruments = nullptr;  // no bus work in this test
  ASSERT_TRUE(shell->InitInstance({"travo"}));
  CMainFrame* frame = shell->GetMainFrame();
  ASSERT_NE(frame, nullptr);
  QSignalSpy closed(frame, &CMainFrame::Closed);
  app->Updates().ScheduleInstallOnExit("/home/u/Desktop/", "TravoSetup.sh");
  EXPECT_EQ(app->m_strInstallFolder, "/home/u/Desktop/");
  EXPECT_EQ(app->m_strInstallerFile, "TravoSetup.sh");
  EXPECT_TRUE(closed.isEmpty());  // posted, not at once
  EXPECT_TRUE(closed.wait(5000));
  shell->ExitInstance();
}

// The configuration wizard's update steps are the program's update check: the
// offer's checksum goes with the download, so a tampered installer is refused.
TEST_F(ScanAndUpdateTest, TheWizardsUpdateStepsCarryTheOffersChecksum) {
  const std::string host = "updates.example";
  const std::string installer = "#!/bin/sh\necho new\n";
  travo::AppSettings().WriteSettingString("Options", "UpdateServer", host);
  std::string served = "tampered";
  travo::UpdateCheck::Host& updates = app->Updates().GetHost();
  updates.installedVersion = [] { return std::string("3.9 (7)"); };
  updates.desktopFolder = [] { return travo::UserRuntimeFolder() + "/"; };
  updates.download = [&](const std::string& address, std::string& data, int, int) {
    if (address == "http://" + host + "/Download/TravoVersion.txt")
      data += "R<;4.0;" + host + "/Download/TravoSetup.sh;" + travo::Sha256Hex(installer) + "\r\n";
    else
      data += served;
    return std::string("YES");
  };

  const travo::ConfigurationWizardServices services = travo::ProgramWizardServices(*shell);
  std::string status, message, address, file;
  ASSERT_EQ(services.readUpdateInfo(false, status, message, address, file), 1);
  EXPECT_EQ(address, host + "/Download/TravoSetup.sh");
  EXPECT_EQ(file, "TravoSetup.sh");
  EXPECT_EQ(services.downloadUpdate(address, file, status), 0);
  EXPECT_EQ(status, travo::kChecksumMismatch);
  served = installer;
  EXPECT_EQ(services.downloadUpdate(address, file, status), 1);
  EXPECT_EQ(services.updateServerName(), host);
}

}  // namespace
}  // namespace shelltest
