// The scan-for-instruments dialog offscreen: serial ports mapped through the
// profile ("SerialPorts") to missing files or to pseudo-terminals, VISA and
// the GPIB master as the test sets them, the user's choices scripted.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QPushButton>
#include <memory>
#include <string>

#include "PromptHost.h"
#include "ScanForInstrumentsDialog.h"
#include "TestSupport.h"
#include "Visa.h"
#include "buttons/XButtonXP.h"
#include "services/AppEnvironment.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

// A pseudo-terminal whose slave side stands for a serial port.
struct Pty {
  Pty() {
    char name[256] = {};
    EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    path = name;
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

class ScanDialog : public ::testing::Test {
 protected:
  ScanDialog() {
    // No port exists until a test maps one to a terminal, COM33 included.
    for (int port = 1; port <= 33; ++port)
      m_profile.WriteProfileString("SerialPorts", "COM" + std::to_string(port),
                                   (m_temp.Path() / ("missing" + std::to_string(port))).string());
  }
  void MapPort(int port, const Pty& pty) {
    m_profile.WriteProfileString("SerialPorts", "COM" + std::to_string(port), pty.path);
  }
  const PromptRecord* LastList() const {
    m_requests = m_prompts.Requests();
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it)
      if (it->kind == PromptKind::ListChoice) return &*it;
    return nullptr;
  }

  TempDir m_temp;
  RecordingAppProfile m_profile;
  ScopedAppProfile m_scopedProfile{m_profile};
  RecordingAppEnvironment m_environment;
  ScopedAppEnvironment m_scopedEnvironment{m_environment};
  ScriptedPromptHost m_prompts;
  ScopedPromptHost m_scopedPrompts{m_prompts};
  mutable std::vector<PromptRecord> m_requests;
};

TEST_F(ScanDialog, NoSerialPortGivesAnEmptyChooserAndTheDialogStays) {
  CScanForInstrumentsDialog dialog;
  dialog.show();
  m_prompts.PushListChoice({0});
  dialog.ComButton()->click();
  const PromptRecord* list = LastList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->text, "Choose COM Port");
  EXPECT_TRUE(list->items.empty());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.GetScanChoice(), 0u);
}

TEST_F(ScanDialog, TerminalConfiguredAsComPortIsOfferedAndChosen) {
  Pty com5;
  Pty com33;
  MapPort(5, com5);
  MapPort(33, com33);
  CScanForInstrumentsDialog dialog;
  dialog.show();
  m_prompts.PushListChoice({0});
  dialog.ComButton()->click();
  const PromptRecord* list = LastList();
  ASSERT_NE(list, nullptr);
  // COM33 is past the ports looked at.
  EXPECT_EQ(list->items, std::vector<std::string>{"COM5"});
  EXPECT_EQ(dialog.GetScanChoice(), 0x4005u);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ScanDialog, CancelledChooserLeavesTheDialogOpenWithoutChoice) {
  Pty com2;
  MapPort(2, com2);
  CScanForInstrumentsDialog dialog;
  dialog.show();
  m_prompts.PushListCancel();
  dialog.ComButton()->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.GetScanChoice(), 0u);
}

TEST_F(ScanDialog, UsbAndGpibButtonsChooseAndClose) {
  m_environment.SetGPIBMasterDescriptor("MASTER1");
  struct Case {
    CXButtonXP* (CScanForInstrumentsDialog::*button)() const;
    unsigned choice;
  };
  for (const Case& c :
       {Case{&CScanForInstrumentsDialog::UsbButton, 0x1000u}, Case{&CScanForInstrumentsDialog::GpibButton, 0x2000u}}) {
    CScanForInstrumentsDialog dialog;
    dialog.show();
    (dialog.*c.button)()->click();
    EXPECT_EQ(dialog.GetScanChoice(), c.choice);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  CScanForInstrumentsDialog closed;
  closed.show();
  closed.CloseButton()->click();
  EXPECT_EQ(closed.GetScanChoice(), 0u);
  EXPECT_EQ(closed.result(), QDialog::Rejected);
}

TEST_F(ScanDialog, GpibNeedsVisaOrAGpibMaster) {
  {
    CScanForInstrumentsDialog dialog;
    EXPECT_FALSE(dialog.GpibButton()->isEnabled());
  }
  {
    m_environment.SetGPIBMasterDescriptor("MASTER1");
    CScanForInstrumentsDialog dialog;
    EXPECT_TRUE(dialog.GpibButton()->isEnabled());
    m_environment.SetGPIBMasterDescriptor("");
  }
  {
    RecordingVisa visa;
    SetVisa(&visa);
    CScanForInstrumentsDialog dialog;
    SetVisa(nullptr);
    EXPECT_TRUE(dialog.GpibButton()->isEnabled());
  }
  // No box about the missing library was shown.
  EXPECT_TRUE(m_prompts.Requests().empty());
}

TEST_F(ScanDialog, TheScanMakesItByName) {
  std::unique_ptr<CObject> object(CRuntimeClass::CreateObject("CScanForInstrumentsDialog"));
  auto* dialog = dynamic_cast<IScanForInstrumentsDialog*>(object.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetScanChoice(), 0u);
  auto* window = dynamic_cast<QDialog*>(object.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Scan For Instruments"));
}

}  // namespace
}  // namespace travo::test
