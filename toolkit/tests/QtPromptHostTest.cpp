#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <filesystem>
#include <latch>
#include <thread>

#include "GenericDialogs.h"
#include "ProgressDialogs.h"
#include "PromptHost.h"
#include "QtPromptHost.h"
#include "QtText.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "services/AppCounters.h"
#include "services/AppSettings.h"

using namespace travo;
using namespace travo::test;

namespace {

class QtHost : public ::testing::Test {
 protected:
  void TearDown() override {
    if (m_worker.joinable()) m_worker.join();
    CDialogWarning::CloseAll();
  }

  // Runs `body` on a worker thread, as non-GUI code would, and keeps the
  // GUI thread's event loop going until it is done.
  void OnWorker(std::function<void()> body) {
    std::atomic<bool> done{false};
    m_worker = std::thread([&] {
      body();
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 10000));
    m_worker.join();
  }

  RecordingAppCounters app;
  ScopedAppCounters appScope{app};
  std::unique_ptr<QtPromptHost> host = std::make_unique<QtPromptHost>();
  ScopedPromptHost hostScope{*host};
  std::thread m_worker;
};

template <class T>
T* OpenWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

}  // namespace

TEST_F(QtHost, AWorkersMessageBoxIsARealBoxOnTheGuiThread) {
  std::thread::id guiThread = std::this_thread::get_id();
  OnNextModal([&](QWidget* w) {
    EXPECT_EQ(std::this_thread::get_id(), guiThread);
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Save");
    EXPECT_EQ(box->text(), "Save the measurement?\nIt was changed.");
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    QStringList texts;
    for (QAbstractButton* b : box->buttons()) texts << b->text();
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"Cancel", "No", "Yes"}));
    EXPECT_EQ(box->defaultButton()->text(), "No");
    EXPECT_EQ(app.GetMessageBoxCount(), 1);
    QTest::mouseClick(ButtonWithText(box, "Yes"), Qt::LeftButton);
  });
  int answer = 0;
  OnWorker([&] {
    answer = PromptHost().MessageBox("Save the measurement?\r\nIt was changed.", "Save",
                                     MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
  });
  EXPECT_EQ(answer, IDYES);
  EXPECT_EQ(app.GetMessageBoxCount(), 0);
}

TEST_F(QtHost, AWorkersNeverAgainBoxIsTheToolkitsBoxUnderItsKey) {
  RecordingAppSettings settings;
  ScopedAppSettings settingsScope{settings};
  OnNextModal([&](QWidget* box) {
    EXPECT_EQ(Child<QLabel>(box, "text")->text(), "Calibration expired.");
    EXPECT_EQ(box->windowTitle(), "");
    QStringList visible;
    for (const char* name : {"button1", "button2", "button3"})
      if (auto* b = Child<QPushButton>(box, name); b && b->isVisible()) visible << b->text();
    EXPECT_TRUE(visible.contains("OK"));
    EXPECT_TRUE(visible.contains("Help"));
    EXPECT_EQ(app.GetMessageBoxCount(), 1);
    Child<QCheckBox>(box, "neverAgain")->setChecked(true);
    QTest::mouseClick(ButtonWithText(box, "OK"), Qt::LeftButton);
  });
  int answer = 0;
  OnWorker([&] { answer = PromptHost().NeverAgainMessageBox("CalDueX", "Calibration expired.", MB_OK, 402); });
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(app.GetMessageBoxCount(), 0);
  EXPECT_EQ(settings.GetSettingInt("DontAskAgain", "CalDueXFlag", 0), 1);
  // Ticked: answered without a box.
  EXPECT_EQ(PromptHost().NeverAgainMessageBox("CalDueX", "Calibration expired.", MB_OK, 402), IDOK);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QtHost, ClosingABoxGivesItsOwnWayOut) {
  struct Case {
    unsigned flags;
    int answer;
  };
  for (const Case& c : {Case{MB_YESNO, IDNO}, Case{MB_OKCANCEL, IDCANCEL}, Case{MB_ABORTRETRYIGNORE, IDABORT}}) {
    OnNextModal([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(PromptHost().MessageBox("Go on?", "", c.flags), c.answer) << c.flags;
  }
  OnNextModal([](QWidget* box) { QTest::mouseClick(ButtonWithText(box, "Try Again"), Qt::LeftButton); });
  EXPECT_EQ(PromptHost().MessageBox("Link lost.", "", MB_CANCELTRYCONTINUE), IDTRYAGAIN);
}

TEST_F(QtHost, AWorkersFormIsFilledInAndCopiedBack) {
  OnNextModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Enter Server Address");
    EXPECT_EQ(Child<QLabel>(d, "label0")->text(), "Server Name:");
    auto* name = Child<QLineEdit>(d, "field0");
    EXPECT_EQ(name->text(), "lab");
    name->selectAll();
    QTest::keyClicks(name, "bench 2");
    auto* port = Child<QLineEdit>(d, "field1");
    port->selectAll();
    QTest::keyClicks(port, "99999");
    Child<QComboBox>(d, "combo0")->setCurrentIndex(1);
    Click(d, "ok");
  });
  InputFormRequest form;
  form.title = "Enter Server Address";
  form.fields[0].label = "Server Name:";
  form.fields[0].text = "lab";
  form.fields[1].label = "Port:";
  form.fields[1].maximum = 65535;
  form.fields[1].text = "20248";
  form.choices[0].label = "Protocol:";
  form.choices[0].items = "TCP|Telnet";
  int result = 0;
  OnWorker([&] { result = PromptHost().InputForm(form); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(form.fields[0].text, "bench 2");
  EXPECT_EQ(form.fields[1].text, "99999");
  EXPECT_EQ(form.fields[1].GetDouble(), 65535);
  EXPECT_EQ(form.choices[0].selection, 1);
  EXPECT_EQ(form.choices[1].selection, -1);
}

TEST_F(QtHost, AWorkersListChoiceAndCancelledFormLeaveTheRequestRight) {
  OnNextModal([](QWidget* d) {
    auto* list = Child<QTreeWidget>(d, "list");
    list->topLevelItem(1)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    Click(d, "ok");
  });
  ListChoiceRequest list;
  list.prompt = "Choose Remote Application";
  list.items = {"PMD", "PDL", "PER"};
  int result = 0;
  OnWorker([&] { result = PromptHost().ChooseFromList(list); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(list.selection, 1);
  EXPECT_EQ(list.selectedRows, (std::vector<int>{1, 2}));

  OnNextModal([](QWidget* d) { Click(d, "cancel"); });
  InputFormRequest form;
  form.fields[0].label = "Value:";
  form.fields[0].text = "3";
  OnWorker([&] { result = PromptHost().InputForm(form); });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(form.fields[0].text, "3");
}

TEST_F(QtHost, AWorkersFileDialogReturnsTheChosenPath) {
  TempDir dir;
  WriteText(dir.File("run1.tvb"), "x");
  WriteText(dir.File("notes.txt"), "x");
  OnNextModal([&](QWidget* d) {
    auto* dialog = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"Measurements (*.tvb)", "All Files (*)"}));
    dialog->selectFile(ToQString(dir.File("run1.tvb")));
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
  FileDialogRequest request;
  request.title = "Open Measurement";
  request.filter = "Measurements|*.tvb|All Files|*.*||";
  request.folder = dir.Path().string();
  bool chosen = false;
  OnWorker([&] { chosen = PromptHost().FileDialog(request); });
  EXPECT_TRUE(chosen);
  ASSERT_EQ(request.paths.size(), 1u);
  EXPECT_EQ(std::filesystem::path(request.paths[0]), dir.Path() / "run1.tvb");
}

TEST_F(QtHost, ASaveDialogAddsTheDefaultExtensionToATypedNameWithoutOne) {
  TempDir dir;
  struct Case {
    const char* typed;
    const char* chosen;
  };
  for (const Case& c : {Case{"all", "all.csv"}, Case{"all.mat", "all.mat"}}) {
    OnNextModal([&](QWidget* d) {
      auto* dialog = qobject_cast<QFileDialog*>(d);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
      dialog->selectFile(ToQString(dir.File(c.typed)));
      QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    FileDialogRequest request;
    request.open = false;
    request.filter = "Comma Separated Values (*.csv)|*.csv|MAT-File (*.mat)|*.mat||";
    request.folder = dir.Path().string();
    request.defaultExtension = "csv";
    bool chosen = false;
    OnWorker([&] { chosen = PromptHost().FileDialog(request); });
    EXPECT_TRUE(chosen) << c.typed;
    ASSERT_EQ(request.paths.size(), 1u);
    EXPECT_EQ(std::filesystem::path(request.paths[0]), dir.Path() / c.chosen);
  }
}

TEST_F(QtHost, AWorkersProgressWindowShowsItsStateAndTellsOfCancel) {
  std::unique_ptr<IProgressWindow> progress;
  OnWorker([&] {
    progress = PromptHost().OpenProgress("Initializing application: ");
    progress->SetPercentDouble(99.9);
  });
  CProgress* shown = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    shown = OpenWindow<CProgress>();
    return shown && Child<QLabel>(shown, "percent")->text() == "99%";
  }));
  EXPECT_EQ(Child<QGroupBox>(shown, "group")->title(), "Initializing application: ");

  bool before = true;
  OnWorker([&] { before = progress->IsCancelled(); });
  EXPECT_FALSE(before);
  Click(shown, "cancel");
  bool after = false;
  OnWorker([&] {
    after = progress->IsCancelled();
    progress->Close();
  });
  EXPECT_TRUE(after);
  EXPECT_TRUE(WaitUntil([] { return OpenWindow<CProgress>() == nullptr; }));
  progress.reset();
}

TEST_F(QtHost, AWorkersWarningPopsUpWithoutWaiting) {
  OnWorker([] { PromptHost().ShowWarningPopup("WARNING\r\nDriver.cpp Line 12\r\nNo reply"); });
  ASSERT_TRUE(WaitUntil([] { return CDialogWarning::OpenWarnings().size() == 1; }));
  EXPECT_EQ(Child<QLabel>(CDialogWarning::OpenWarnings()[0], "text")->text(), "WARNING\nDriver.cpp Line 12\nNo reply");
}

// A worker waiting for an answer when the host goes away is released with a
// closed dialog's answer. It must not touch the host after that: the hooks
// hold it until the host's destructor has finished, so a closed answer that
// still lived in the host would be read from freed memory (the address
// sanitizer stops the test there).
TEST_F(QtHost, AWaitingWorkerIsReleasedWhenTheHostGoesAway) {
  struct Case {
    const char* kind;
    std::function<int(IPromptHost&)> ask;
    int answer;
  };
  ListChoiceRequest list;
  list.items = {"PMD", "PDL"};
  list.selection = 1;
  InputFormRequest form;
  form.fields[0].label = "Value:";
  form.fields[0].text = "3";
  FileDialogRequest file;
  file.paths = {"/left/over.tvb"};
  const Case cases[] = {
      {"message box", [](IPromptHost& h) { return h.MessageBox("Still there?", "", MB_YESNO); }, IDNO},
      {"list", [&](IPromptHost& h) { return h.ChooseFromList(list); }, IDCANCEL},
      {"form", [&](IPromptHost& h) { return h.InputForm(form); }, IDCANCEL},
      {"file", [&](IPromptHost& h) { return h.FileDialog(file) ? 1 : 0; }, 0},
  };
  for (const Case& c : cases) {
    auto dying = std::make_unique<QtPromptHost>();
    std::atomic<bool> waiting{false};
    std::latch hostGone(1);
    dying->SetWaitHooksForTesting({[&] { waiting = true; }, [&] { hostGone.wait(); }});
    std::atomic<int> answer{-1};
    std::thread worker([&, host = dying.get()] { answer = c.ask(*host); });
    // The prompt is queued, not shown: this thread runs no events here.
    while (!waiting) std::this_thread::yield();
    dying.reset();
    hostGone.count_down();
    worker.join();
    EXPECT_EQ(answer.load(), c.answer) << c.kind;
  }
  EXPECT_EQ(list.selection, 1);
  EXPECT_EQ(form.fields[0].text, "3");
  EXPECT_TRUE(file.paths.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
