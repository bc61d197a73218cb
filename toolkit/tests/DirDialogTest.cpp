// The folder chooser on a real dialog, offscreen: what a typed folder leads
// to, creating folders, completion and navigation while typing. Message
// boxes are answered from a queue as they come up.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <filesystem>

#include "GraphicsHelpers.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "dialogs/DirDialog.h"
#include "layout/ControlId.h"

#ifndef TRAVO_TEST_ARTIFACTS
#error "TRAVO_TEST_ARTIFACTS names the folder for the pictures"
#endif

using namespace travo;
using travo::test::TempDir;
namespace fs = std::filesystem;
using Answer = QMessageBox::StandardButton;

namespace {

// Answers every message box that comes up with the next answer (OK when
// none is left) and keeps its text.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::vector<Answer> answers = {}) : m_answers(std::move(answers)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box == m_last) return;
      m_last = box;
      texts.push_back(box->text().toStdString());
      const Answer answer = m_next < m_answers.size() ? m_answers[m_next++] : QMessageBox::Ok;
      if (QAbstractButton* button = box->button(answer))
        button->click();
      else
        box->reject();
    });
    m_timer.start(5);
  }

  std::vector<std::string> texts;

 private:
  std::vector<Answer> m_answers;
  size_t m_next = 0;
  QTimer m_timer;
  QPointer<QMessageBox> m_last;
};

// The machine's file system, except that making folders fails and every
// folder lies on the given medium.
class FailingMaker : public IFolderSystem {
 public:
  explicit FailingMaker(FolderMedium medium) : m_medium(medium) {}
  Kind KindOf(const std::string& path) override { return m_real.KindOf(path); }
  FolderMedium MediumOf(const std::string&) override { return m_medium; }
  int MakeFolders(const std::string&) override { return EACCES; }
  std::vector<FolderEntry> List(const std::string& folder) override { return m_real.List(folder); }

 private:
  PosixFolderSystem m_real;
  FolderMedium m_medium;
};

class DirDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.Path() / "data" / "sub");
    fs::create_directories(dir.Path() / "alpha");
    fs::create_directories(dir.Path() / "beta1");
    fs::create_directories(dir.Path() / "beta2");
    travo::test::WriteText(dir.File("notes.txt"), "x");
  }
  std::string Base() const { return dir.Path().string(); }

  // Shows the dialog, types `typed` into the folder edit and presses Open.
  std::vector<std::string> Open(CDirDialog& dialog, const std::string& typed, std::vector<Answer> answers = {}) {
    dialog.show();
    dialog.FolderEdit()->setText(QString::fromStdString(typed));
    BoxAnswerer answerer(std::move(answers));
    QTest::mouseClick(dialog.OpenButton(), Qt::LeftButton);
    return answerer.texts;
  }

  TempDir dir;
};

const std::string kAsk = "\nThis folder does not exist.\n\nDo you want to create it?";

}  // namespace

TEST_F(DirDialogTest, LooksLikeAFolderChooser) {
  CDirDialog dialog(Base());
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Select Folder");
  EXPECT_EQ(test::Child<QLabel>(&dialog, "fileNameLabel")->text(), "Folder:");
  EXPECT_EQ(dialog.OpenButton()->text(), "Open");
  EXPECT_TRUE(dialog.OpenButton()->isDefault());
  EXPECT_EQ(ControlId(dialog.FolderEdit()), 181);
  EXPECT_EQ(ControlId(dialog.OpenButton()), 182);
  EXPECT_TRUE(dialog.FolderEdit()->isVisible());
  EXPECT_FALSE(test::Child<QLineEdit>(&dialog, "fileNameEdit")->isVisible()) << "replaced by the folder edit";
  EXPECT_EQ(test::ButtonWithText(&dialog, "Open"), dialog.OpenButton()) << "the only Open button shown";
  EXPECT_EQ(dialog.nameFilters(), QStringList({"All Files (*)", "Show Folders Only (.)"}));
  EXPECT_EQ(dialog.FolderEdit()->text().toStdString(), Base() + "/") << "shows the folder it opened in";
  EXPECT_EQ(dialog.GetPath(), Base() + "/");

  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  EXPECT_EQ(SaveBitmapFile(dialog.grab().toImage(), std::string(TRAVO_TEST_ARTIFACTS) + "/dir-dialog.png"), 0);

  dialog.reject();
  EXPECT_EQ(dialog.result(), 2) << "Cancel";
}

TEST_F(DirDialogTest, TypedFoldersAndAnswersLeadToAMessageOrThePathTaken) {
  struct Case {
    std::string typed;
    std::vector<Answer> answers;
    std::vector<std::string> messages;
    std::string path;  // taken (relative to the base unless it starts with "/"); empty: the dialog stays
  };
  const Case cases[] = {
      {"", {}, {}, "."},
      {"/", {}, {}, "/"},
      {"data", {}, {}, "data/"},
      {"data/sub/", {}, {}, "data/sub/"},
      {Base() + "/data/sub", {}, {}, "data/sub/"},
      {"notes.txt", {}, {"notes.txt\nThis is a file not a directory."}, ""},
      {"new", {QMessageBox::No}, {"new" + kAsk}, ""},
      {"new/deeper/x/", {QMessageBox::Yes}, {"new/deeper/x" + kAsk}, "new/deeper/x/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CDirDialog dialog(Base());
    EXPECT_EQ(Open(dialog, c.typed, c.answers), c.messages);
    if (c.path.empty()) {
      EXPECT_TRUE(dialog.isVisible()) << "stays open";
      EXPECT_TRUE(dialog.FolderEdit()->hasFocus() || !dialog.isActiveWindow());
      continue;
    }
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 1);
    const std::string expected = c.path == "." ? Base() + "/" : c.path.front() == '/' ? c.path : Base() + "/" + c.path;
    EXPECT_EQ(dialog.GetPath(), expected);
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "new" / "x")) << "No creates nothing";
  EXPECT_TRUE(fs::is_directory(dir.Path() / "new" / "deeper" / "x")) << "Yes creates the missing parents";
}

TEST_F(DirDialogTest, AFailedCreationShowsItsReasonAndTheDialogStays) {
  struct Case {
    FolderMedium medium;
    std::string message;
  };
  for (const Case& c :
       {Case{FolderMedium::Other, "You do not have permission\nto create this folder."},
        Case{FolderMedium::Network, "You do not have permission to create\nthis folder on the network."},
        Case{FolderMedium::Optical, "You cannot create this folder\nas the CD ROM medium is read-only."},
        Case{FolderMedium::Removable, "You cannot create this folder.\nThe medium may be write-protected."}}) {
    SCOPED_TRACE(static_cast<int>(c.medium));
    FailingMaker maker(c.medium);
    CDirDialog dialog(Base());
    dialog.SetFolderSystem(&maker);
    EXPECT_EQ(Open(dialog, "blocked/inner", {QMessageBox::Yes}),
              (std::vector<std::string>{"blocked/inner" + kAsk, c.message}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.FolderEdit()->text(), "blocked/inner") << "what was typed stays";
  }
}

TEST_F(DirDialogTest, AReadOnlyParentGivesThePermissionMessage) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: a read-only folder does not stop root";
  fs::create_directory(dir.Path() / "locked");
  ::chmod((dir.Path() / "locked").c_str(), 0555);
  CDirDialog dialog(Base());
  EXPECT_EQ(Open(dialog, "locked/a/b", {QMessageBox::Yes}),
            (std::vector<std::string>{"locked/a/b" + kAsk, "You do not have permission\nto create this folder."}));
  EXPECT_TRUE(dialog.isVisible());
  ::chmod((dir.Path() / "locked").c_str(), 0755);
}

TEST_F(DirDialogTest, EnterInTheFolderEditEntersTheFolderInsteadOfClosing) {
  CDirDialog dialog(Base());
  dialog.show();
  CDirEdit* edit = dialog.FolderEdit();
  {
    edit->setText("fresh/one");
    BoxAnswerer answerer({QMessageBox::Yes});
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(answerer.texts, std::vector<std::string>{"fresh/one" + kAsk});
  }
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.CurrentFolder(), Base() + "/fresh/one");
  EXPECT_EQ(edit->text().toStdString(), Base() + "/fresh/one/");
  EXPECT_EQ(edit->cursorPosition(), edit->text().size());

  FailingMaker maker(FolderMedium::Other);
  dialog.SetFolderSystem(&maker);
  {
    edit->setText("full");
    BoxAnswerer answerer({QMessageBox::Yes});
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(answerer.texts,
              (std::vector<std::string>{"full" + kAsk,
                                        "You do not have permission or\notherwise cannot create this folder."}));
  }
  dialog.SetFolderSystem(nullptr);
  {
    edit->setText(QString::fromStdString(Base() + "/notes.txt"));
    BoxAnswerer answerer;
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(answerer.texts, std::vector<std::string>{Base() + "/notes.txt\nThis is a file not a directory."});
  }
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DirDialogTest, TypingCompletesAOneFolderMatchAndMovesIntoFolders) {
  CDirDialog dialog(Base());
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  CDirEdit* edit = dialog.FolderEdit();
  ASSERT_EQ(edit->text().toStdString(), Base() + "/");

  QTest::keyClicks(edit, "a");
  EXPECT_EQ(edit->text().toStdString(), Base() + "/alpha") << "one folder begins with a";
  EXPECT_EQ(edit->selectedText(), "lpha") << "the rest is selected";
  QTest::keyClicks(edit, "l");
  EXPECT_EQ(edit->text().toStdString(), Base() + "/alpha") << "the next character replaces the selection";
  EXPECT_EQ(edit->selectedText(), "pha");

  edit->setText(QString::fromStdString(Base() + "/"));
  QTest::keyClicks(edit, "be");
  EXPECT_EQ(edit->text().toStdString(), Base() + "/be") << "two folders match: nothing";
  EXPECT_FALSE(edit->hasSelectedText());
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text().toStdString(), Base() + "/b") << "no completion after a backspace";

  edit->setText(QString::fromStdString(Base() + "/data"));
  QTest::keyClick(edit, '/');
  EXPECT_EQ(dialog.CurrentFolder(), Base() + "/data") << "a folder with its slash is entered at once";
  EXPECT_EQ(edit->text().toStdString(), Base() + "/data/");
  EXPECT_EQ(dialog.GetPath(), Base() + "/data/");

  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_TRUE(dialog.OpenButton()->hasFocus()) << "Tab goes to Open";
}
