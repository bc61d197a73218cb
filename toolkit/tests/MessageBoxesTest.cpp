#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "MessageBoxes.h"
#include "Profile.h"
#include "PromptHost.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "services/AppCounters.h"
#include "services/AppEnvironment.h"
#include "services/AppSettings.h"

using namespace travo;
using namespace travo::test;

namespace {

class MessageBoxes : public ::testing::Test {
 protected:
  RecordingAppSettings settings;
  ScopedAppSettings settingsScope{settings};
  RecordingAppCounters counters;
  ScopedAppCounters countersScope{counters};
  RecordingAppEnvironment environment;
  ScopedAppEnvironment environmentScope{environment};
};

// A settings store kept in a file, so a test can stop it and start it again.
class FileSettings : public QuietAppSettings {
 public:
  explicit FileSettings(const std::string& path) : m_store(path) {}
  int GetSettingInt(const std::string& section, const std::string& key, int defaultValue) override {
    return m_store.GetProfileInt(section, key, defaultValue);
  }
  int WriteSettingInt(const std::string& section, const std::string& key, int value) override {
    return m_store.WriteProfileInt(section, key, value) ? 1 : 0;
  }

 private:
  ProfileStore m_store;
};

// What the box shows: the visible buttons, left to right, and the default one.
struct Shown {
  QStringList buttons;
  QString defaultButton;
  bool checkBoxVisible = false;
};

Shown ReadBox(QWidget* box) {
  Shown shown;
  for (const char* name : {"button1", "button2", "button3"}) {
    auto* b = Child<QPushButton>(box, name);
    if (!b || !b->isVisible()) continue;
    shown.buttons << b->text();
    if (b->isDefault()) shown.defaultButton = b->text();
  }
  shown.checkBoxVisible = Child<QCheckBox>(box, "neverAgain")->isVisible();
  return shown;
}

}  // namespace

TEST_F(MessageBoxes, ATickedAnswerIsReturnedLaterWithoutTheBox) {
  OnNextModal([this](QWidget* box) {
    Shown shown = ReadBox(box);
    EXPECT_EQ(shown.buttons, (QStringList{"Yes", "No"}));
    EXPECT_EQ(shown.defaultButton, "No");
    EXPECT_TRUE(shown.checkBoxVisible);
    EXPECT_EQ(Child<QLabel>(box, "text")->text(), "Overwrite the reference?");
    EXPECT_EQ(box->windowTitle(), "");
    EXPECT_EQ(counters.GetMessageBoxCount(), 1) << "an open box holds periodic work back";
    Child<QCheckBox>(box, "neverAgain")->setChecked(true);
    Click(box, "button3");
  });
  EXPECT_EQ(ShowMessageBox("OverwriteRef", "Overwrite the reference?", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxAnswerRemembered, 0);
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
  EXPECT_EQ(settings.GetSettingInt("DontAskAgain", "OverwriteRefKey", 0), IDNO);
  EXPECT_EQ(settings.GetSettingInt("DontAskAgain", "OverwriteRefFlag", 0), 1);

  EXPECT_EQ(ShowMessageBox("OverwriteRef", "Overwrite the reference?", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxAnswerRemembered, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MessageBoxes, RememberedAnswersSurviveARestartOfTheSettingsStore) {
  TempDir dir;
  {
    FileSettings stored(dir.File("settings.ini"));
    ScopedAppSettings use(stored);
    OnNextModal([](QWidget* box) {
      Child<QCheckBox>(box, "neverAgain")->setChecked(true);
      Click(box, "button2");  // OK
    });
    EXPECT_EQ(ShowMessageBox("DeleteAll", "Delete all measurements?", MB_OKCANCEL), IDOK);
  }
  FileSettings restarted(dir.File("settings.ini"));
  ScopedAppSettings use(restarted);
  EXPECT_EQ(ShowMessageBox("DeleteAll", "Delete all measurements?", MB_OKCANCEL), IDOK);
  EXPECT_EQ(MessageBoxAnswerRemembered, 1);
}

TEST_F(MessageBoxes, AKeylessBoxIsAlwaysAskedAndKeepsNothing) {
  for (int round = 0; round < 2; ++round) {
    OnNextModal([](QWidget* box) {
      EXPECT_FALSE(ReadBox(box).checkBoxVisible);
      Click(box, "button3");
    });
    EXPECT_EQ(ShowMessageBox("", "Continue?", MB_OKCANCEL), IDCANCEL) << round;
    EXPECT_EQ(MessageBoxAnswerRemembered, 0);
  }
  EXPECT_TRUE(settings.GetSettingNames("DontAskAgain").empty());
}

TEST_F(MessageBoxes, HelpSitsOnTheRightAndNeverClosesTheBox) {
  OnNextModal([this](QWidget* box) {
    Shown shown = ReadBox(box);
    EXPECT_EQ(shown.buttons, (QStringList{"OK", "Help"}));
    EXPECT_EQ(shown.defaultButton, "OK");
    Click(box, "button3");
    EXPECT_EQ(environment.HelpRequests(), std::vector<int>{196608 + 77});
    EXPECT_TRUE(box->isVisible());
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(ShowMessageBox("Calibrate", "Calibration done.", MB_OK, 77), IDOK);
}

TEST_F(MessageBoxes, TheHelpStyleReachesATopicBelowTheHelpBase) {
  // Without the style bit such an id gives no Help button at all.
  OnNextModal([](QWidget* box) {
    EXPECT_EQ(ReadBox(box).buttons, (QStringList{"OK"}));
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(ShowMessageBox("", "Cable?", MB_OK, 131238 - 196608), IDOK);

  OnNextModal([this](QWidget* box) {
    EXPECT_EQ(ReadBox(box).buttons, (QStringList{"OK", "Help"}));
    Click(box, "button3");
    EXPECT_EQ(environment.HelpRequests(), std::vector<int>{131238});
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(ShowMessageBox("", "Cable?", MB_OK | MB_HELP, 131238 - 196608), IDOK);
}

TEST_F(MessageBoxes, EscapeAnswersCancelAndRemembersNoAnswer) {
  settings.WriteSettingInt("DontAskAgain", "SaveKey", IDYES);
  OnNextModal([](QWidget* box) {
    Child<QCheckBox>(box, "neverAgain")->setChecked(true);
    QTest::keyClick(box, Qt::Key_Escape);
  });
  EXPECT_EQ(ShowMessageBox("Save", "Save changes?", MB_YESNO), IDCANCEL);
  EXPECT_EQ(settings.GetSettingInt("DontAskAgain", "SaveFlag", 9), 0);
  EXPECT_EQ(settings.GetSettingInt("DontAskAgain", "SaveKey", 0), IDYES);
}

TEST_F(MessageBoxes, ARememberedQuestionWithoutAnswerGivesTheDefaultButton) {
  settings.WriteSettingInt("DontAskAgain", "ExportFlag", 1);
  EXPECT_EQ(ShowMessageBox("Export", "Export?", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(ShowMessageBox("Export", "Export?", MB_YESNO), IDYES);
}

TEST_F(MessageBoxes, ResetAsksEveryQuestionAgain) {
  settings.WriteSettingInt("DontAskAgain", "AFlag", 1);
  settings.WriteSettingInt("DontAskAgain", "AKey", IDNO);
  settings.WriteSettingInt("DontAskAgain", "BFlag", 1);
  settings.WriteSettingInt("Options", "Keep", 5);
  ResetDontAskAgainAnswers();
  for (const std::string& name : settings.GetSettingNames("DontAskAgain"))
    EXPECT_EQ(settings.GetSettingInt("DontAskAgain", name, 9), 0) << name;
  EXPECT_EQ(settings.GetSettingInt("Options", "Keep", 0), 5);

  OnNextModal([](QWidget* box) { Click(box, "button2"); });
  EXPECT_EQ(ShowMessageBox("A", "Again?", MB_YESNO), IDYES);
}

TEST_F(MessageBoxes, ChooseActionAnswersOneOfItsThreeButtons) {
  struct Case {
    const char* button;
    int result;
  };
  for (const Case& c : {Case{"ok", IDOK}, Case{"yesAll", 11}, Case{"cancel", IDCANCEL}}) {
    CMessageboxDialog dialog;
    dialog.m_text = "File exists. Overwrite?";
    OnNextModal([&c](QWidget* d) {
      EXPECT_EQ(d->windowTitle(), "Choose Action");
      EXPECT_EQ(Child<QLabel>(d, "text")->text(), "File exists. Overwrite?");
      Click(d, c.button);
    });
    EXPECT_EQ(dialog.exec(), c.result) << c.button;
  }
}
