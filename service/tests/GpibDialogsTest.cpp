// The GPIB address dialog and the remote-GPIB wait dialog offscreen; the
// wait dialog's session is a fake and its ticks are driven by the test.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include "Clock.h"
#include "GpibDialogs.h"
#include "PromptHost.h"
#include "SheetTestSupport.h"
#include "services/AppCounters.h"

namespace travo::test {
namespace {

class GpibDialogsTest : public ::testing::Test {
 protected:
  // A session whose opens fail until the `answerAt`-th (1-based; 0: never).
  CDialogWaitForRemoteGPIB::MasterSession Session(int answerAt) {
    return {[this, answerAt](const std::string& serial) {
              opens.push_back(serial);
              return answerAt > 0 && static_cast<int>(opens.size()) >= answerAt ? 0 : 63;
            },
            [this](int force) {
              closes.push_back(force);
              return 0;
            }};
  }

  FakeClock clock;
  ScopedClock scopedClock{clock};
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters{counters};
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  std::vector<std::string> opens;
  std::vector<int> closes;
};

TEST_F(GpibDialogsTest, AddressDialogTakesTenToThirtyOnly) {
  struct Case {
    const char* text;
    bool accepted;
    const char* message;
  } cases[] = {{"10", true, nullptr},
               {"30", true, nullptr},
               {"9", false, "Please enter an integer between 10 and 30."},
               {"31", false, "Please enter an integer between 10 and 30."},
               {"abc", false, "Please enter an integer."}};
  for (const Case& c : cases) {
    RecordingAppCounters boxes;
    ScopedAppCounters scopedBoxes{boxes};
    CGPIBChangeDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Change Device GPIB Address");
    dialog.SetAddress(22);
    EXPECT_EQ(dialog.AddressEdit()->text(), "22");
    dialog.show();
    dialog.AddressEdit()->setText(c.text);
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.isVisible(), !c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(dialog.GetAddress(), std::stoi(c.text));
      EXPECT_TRUE(boxes.MessageBoxes().empty());
    } else {
      EXPECT_EQ(dialog.GetAddress(), 22) << c.text;
      ASSERT_EQ(boxes.MessageBoxes().size(), 1u) << c.text;
      EXPECT_EQ(boxes.MessageBoxes()[0].text, c.message);
      dialog.reject();
    }
  }
}

TEST_F(GpibDialogsTest, AvailabilityOpensAndClosesTheSessionOnlyOnAnAnswer) {
  CDialogWaitForRemoteGPIB failing("04400123", nullptr, Session(0));
  EXPECT_FALSE(failing.IsInstrumentAvailable());
  EXPECT_TRUE(closes.empty());
  CDialogWaitForRemoteGPIB answering("04400123", nullptr, Session(2));
  EXPECT_TRUE(answering.IsInstrumentAvailable());
  EXPECT_EQ(opens, (std::vector<std::string>{"04400123", "04400123"}));
  EXPECT_EQ(closes, (std::vector<int>{0}));
}

TEST_F(GpibDialogsTest, AnInstrumentAnsweringAtTheFirstTickEndsTheWait) {
  CDialogWaitForRemoteGPIB dialog("04400123", nullptr, Session(1));
  bool running = false;
  int interval = 0;
  size_t opensBefore = 99;
  OnNextModal<CDialogWaitForRemoteGPIB>([&](CDialogWaitForRemoteGPIB* shown) {
    ASSERT_EQ(shown, &dialog);
    running = dialog.Timer()->isActive();
    interval = dialog.Timer()->interval();
    opensBefore = opens.size();
    dialog.OnTimerTick();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(running);
  EXPECT_EQ(interval, 1000);
  EXPECT_EQ(opensBefore, 0u);  // nothing is tried before the first tick
  EXPECT_EQ(dialog.GetPosition(), 10);
  EXPECT_EQ(closes, (std::vector<int>{0}));
  EXPECT_FALSE(dialog.Timer()->isActive());
  EXPECT_EQ(dialog.windowTitle(), "Waiting for Remote GPIB Instrument");
  EXPECT_EQ(dialog.GetMessage(),
            "Waiting for the following instrument:\r\rS/N: 04400123\r\rPlease turn the instrument on or press "
            "CANCEL to skip.");
  EXPECT_TRUE(dialog.MessageLabel()->text().contains("S/N: 04400123"));
}

TEST_F(GpibDialogsTest, BarCyclesUntilTheInstrumentAnswers) {
  CDialogWaitForRemoteGPIB dialog("SN1", nullptr, Session(12));
  std::vector<int> bar;
  OnNextModal<CDialogWaitForRemoteGPIB>([&](CDialogWaitForRemoteGPIB*) {
    for (int tick = 0; tick < 12 && dialog.isVisible(); ++tick) {
      dialog.OnTimerTick();
      bar.push_back(dialog.ProgressBar()->value());
    }
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(bar, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 10, 20}));
  EXPECT_EQ(opens.size(), 12u);
  EXPECT_EQ(closes, (std::vector<int>{0}));
}

TEST_F(GpibDialogsTest, CancelSkipsTheWait) {
  CDialogWaitForRemoteGPIB dialog("SN1", nullptr, Session(0));
  OnNextModal<CDialogWaitForRemoteGPIB>([&](CDialogWaitForRemoteGPIB*) {
    dialog.OnTimerTick();
    dialog.OnTimerTick();
    dialog.CancelButton()->click();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(opens.size(), 2u);
  EXPECT_TRUE(closes.empty());
  EXPECT_FALSE(dialog.Timer()->isActive());
}

}  // namespace
}  // namespace travo::test
