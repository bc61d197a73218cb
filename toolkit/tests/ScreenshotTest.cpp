// Pictures of every dialog for a reviewer, written to the build tree's
// test-artifacts folder.
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "DialogLogic.h"
#include "GenericDialogs.h"
#include "GraphicsHelpers.h"
#include "MessageBoxes.h"
#include "ProgressDialogs.h"
#include "PromptHost.h"
#include "QtPromptHost.h"
#include "QtText.h"
#include "WidgetTestSupport.h"
#include "services/AppSettings.h"

#ifndef TRAVO_TEST_ARTIFACTS
#error "TRAVO_TEST_ARTIFACTS names the folder for the pictures"
#endif

using namespace travo;
using namespace travo::test;

namespace {

void Grab(QWidget& widget, const std::string& name) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget)) << name;
  QCoreApplication::processEvents();
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  const std::string path = std::string(TRAVO_TEST_ARTIFACTS) + "/" + name + ".png";
  QImage image = widget.grab().toImage();
  ASSERT_EQ(SaveBitmapFile(image, path), 0) << path;
  QImage back(ToQString(path));
  EXPECT_EQ(back.size(), image.size()) << path;
  EXPECT_GT(back.width(), 50) << path;
}

void Picture(QWidget& widget, const std::string& name) {
  widget.show();
  Grab(widget, name);
  widget.hide();
}

}  // namespace

TEST(Screenshots, EveryDialogIsPictured) {
  RecordingAppSettings app;
  ScopedAppSettings scope(app);

  CGenericInputDialog input;
  input.m_prompt = "Please enter the following values:";
  input.m_fieldLabels = {"Server Name:", "Server Address:", "Port:", ""};
  input.Field(0).SetText("bench 2");
  input.Field(1).SetText("192.168.0.17");
  input.Field(2).SetInt(20248);
  input.m_comboLabels[0] = "Protocol:";
  input.m_comboItems[0] = "TCP|Telnet";
  input.m_helpId = 5;
  Picture(input, "generic-input");

  CGenericInputSingle single;
  single.m_label = "Threshold (mW):";
  single.Edit().SetText("0.500");
  Picture(single, "generic-input-single");

  CGenericListDialog list;
  list.SetPrompt("Choose Instrument Type");
  list.SetItems({"Polarimeter", "Polarization Controller", "Tunable Laser", "Optical Switch"});
  list.SetSelection(1);
  Picture(list, "generic-list");

  CGenericTextDialog text;
  text.m_title = "Info";
  text.m_text = "Travo 0.1.0\r\nDriver library 4.2\r\n\r\nNo instrument connected.\r\n";
  Picture(text, "generic-text");

  CMessageBoxNeverAgainYesNo never;
  NeverAgainButtons buttons = NeverAgainButtonsForStyle(MB_YESNO, 12);
  never.m_key = "Screenshot";
  never.m_text = "The reference measurement will be overwritten. Continue?";
  never.m_buttonIds = buttons.ids;
  never.m_buttonTexts = buttons.texts;
  never.m_defaultButton = buttons.defaultButton;
  never.m_helpId = buttons.helpId;
  Picture(never, "message-box-never-again");

  CMessageboxDialog action;
  action.m_text = "The file run-0042.tvb exists. Overwrite it?";
  Picture(action, "choose-action");

  CProgress progress;
  progress.SetText("Exporting to MATLAB ...");
  progress.SetPercentDouble(42.7);
  Picture(progress, "progress");

  auto* warning = new CDialogWarning;
  warning->Create(nullptr, "WARNING\r\nDriverPolarimeter.cpp Line 812\r\nNo reply from the instrument.");
  Picture(*warning, "warning");
  CDialogWarning::CloseAll();

  // The message box the prompt host shows for non-GUI callers.
  QtPromptHost host;
  OnNextModal([](QWidget* box) {
    Grab(*box, "prompt-message-box");
    QTest::keyClick(box, Qt::Key_Escape);
  });
  EXPECT_EQ(host.MessageBox("The instrument does not answer.\r\nTry again?", "Travo", MB_RETRYCANCEL | MB_ICONWARNING),
            IDCANCEL);
}
