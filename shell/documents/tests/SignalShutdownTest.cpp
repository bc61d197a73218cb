// A stop signal (SIGTERM, SIGINT, SIGHUP) ends the program without a question and
// loses nothing: each modified document is first kept in a recovery copy
// (its file untouched), the main window closes, a second signal or the time
// limit ends a shutdown that hangs. In process through ShellApp, and with a
// child program that runs the real signal handling.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MainFrame.h"
#include "PromptHost.h"
#include "ShellApp.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "TrevanorApp.h"
#include "documents/DocumentManager.h"
#include "documents/ShellDocuments.h"
#include "documents/tests/ResultDevice.h"
#include "documents/tests/SignalShutdownRecord.h"

namespace {

namespace fs = std::filesystem;
using travo::DocumentManager;
using SteadyClock = std::chrono::steady_clock;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file with one SOP record of `rows` rows.
void WriteStored(const std::string& path, int rows) {
  CStoredDoc document;
  auto sop = travo::test::SignalShutdownRecord();
  sop->SetRowCount(rows);
  ASSERT_EQ(document.Add(*sop), 0);
  ASSERT_TRUE(document.OnSaveDocument(path));
}

using travo::test::StoredRowCounts;

TEST(RecoveryCopyPath, BesideTheFileOrInTheFolderUnderTheTitle) {
  travo::test::TempDir folder;
  const std::string dir = folder.Path().string();
  std::ofstream(folder.File("taken.recovered.tvb")) << "an earlier copy";
  std::ofstream(folder.File("twice.recovered.tvb")) << "an earlier copy";
  std::ofstream(folder.File("twice.recovered-2.tvb")) << "another";
  const struct {
    std::string path;
    std::string title;
    std::string expected;
  } cases[] = {
      {dir + "/sweep.tvb", "", dir + "/sweep.recovered.tvb"},
      {dir + "/table.ASC", "", dir + "/table.recovered.asc"},
      // A result form that is only read is kept as a binary series.
      {dir + "/result.pmr", "", dir + "/result.recovered.tvb"},
      {dir + "/taken.tvb", "", dir + "/taken.recovered-2.tvb"},
      {dir + "/twice.tvb", "", dir + "/twice.recovered-3.tvb"},
      {"", "SOP 3", "/docs/SOP 3.recovered.tvb"},
      {"", "", "/docs/Untitled.recovered.tvb"},
      {"", "a/b", "/docs/a_b.recovered.tvb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " | " + c.title);
    EXPECT_EQ(DocumentManager::RecoveryCopyPath(c.path, c.title, "/docs"), c.expected);
  }
}

// What was asked from request `first` on, one line each, for a failure
// message.
std::string AskedTexts(const travo::ScriptedPromptHost& prompts, size_t first) {
  const std::vector<travo::PromptRecord> requests = prompts.Requests();
  std::string texts;
  for (size_t i = first; i < requests.size(); ++i) texts += requests[i].caption + ": " + requests[i].text + "\n";
  return texts;
}

// The windowed start-up with the real document windows, as the program's
// close test has it.
class SignalShutdownTest : public ::testing::Test {
 protected:
  SignalShutdownTest() {
    app = std::make_unique<CTrevanorApp>();
    app->InstallServices();
    shell = std::make_unique<travo::ShellApp>(*app, travo::Desktop::Recording());
    documents = std::make_unique<travo::ShellDocuments>(*shell);
    travo::ShellHooks& hooks = shell->Hooks();
    hooks.checkForUpdates = [](bool) {};
    hooks.scanInstruments = [](unsigned) { return 0; };
    hooks.runConfigurationWizard = [] {};
    hooks.startRemoteServer = [] {};
    hooks.startTelnet = [] {};
    EXPECT_TRUE(shell->InitInstance({"travo"}));
    app->m_Folders.DocPath() = folder.File("docs") + "/";
    fs::create_directories(folder.File("docs"));
  }
  ~SignalShutdownTest() override {
    shell->ExitInstance();
    documents.reset();
    shell.reset();
    app.reset();
  }

  CStoredDoc* Open(const std::string& path) {
    EXPECT_TRUE(shell->Hooks().openDocumentFile(path));
    for (CStoredDoc* stored : documents->Manager().GetStoredDocuments())
      if (stored->GetPathName() == path) return stored;
    return nullptr;
  }

  travo::test::TempDir folder;
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app;
  std::unique_ptr<travo::ShellApp> shell;
  std::unique_ptr<travo::ShellDocuments> documents;
};

TEST_F(SignalShutdownTest, ModifiedDocumentsAreKeptInRecoveryCopiesAndTheWindowClosesWithoutAQuestion) {
  const std::string changed = folder.File("changed.tvb");
  const std::string untouched = folder.File("untouched.tvb");
  WriteStored(changed, 3);
  WriteStored(untouched, 4);
  CStoredDoc* document = Open(changed);
  ASSERT_NE(document, nullptr);
  ASSERT_NE(Open(untouched), nullptr);
  ASSERT_EQ(document->Add(*travo::test::SignalShutdownRecord()), 0);
  // An untitled document, as a record shown in a new window makes one.
  auto* fresh = dynamic_cast<CStoredDoc*>(
      documents->Manager().ShowMeasurement(travo::test::SignalShutdownRecord().get(), nullptr));
  ASSERT_NE(fresh, nullptr);
  const std::string changedBytes = ReadAll(changed);
  // The start-up's own progress window ("Initializing Instruments ...") is
  // no question about the shutdown.
  const size_t askedBefore = prompts.Requests().size();

  shell->ShutDownOnSignal(SIGTERM);

  // No box went to the person who is not there, and the window closed.
  EXPECT_EQ(AskedTexts(prompts, askedBefore), "");
  EXPECT_TRUE(shell->GetMainFrame()->isHidden());
  EXPECT_TRUE(documents->Manager().GetStoredDocuments().empty());
  // The file is as it was; its copy holds the change.
  EXPECT_EQ(ReadAll(changed), changedBytes);
  EXPECT_EQ(StoredRowCounts(folder.File("changed.recovered.tvb")),
            (std::vector<int>{3, travo::test::kSignalShutdownRows}));
  EXPECT_FALSE(fs::exists(folder.File("untouched.recovered.tvb")));
  // The untitled document went to the documents folder.
  int untitled = 0;
  for (const auto& entry : fs::directory_iterator(folder.File("docs"))) {
    ++untitled;
    EXPECT_NE(entry.path().filename().string().find(".recovered.tvb"), std::string::npos) << entry.path();
    EXPECT_EQ(StoredRowCounts(entry.path().string()), std::vector<int>{travo::test::kSignalShutdownRows});
  }
  EXPECT_EQ(untitled, 1);
  // A second call (the signal's byte read twice) does nothing more.
  shell->ShutDownOnSignal(SIGINT);
  EXPECT_FALSE(fs::exists(folder.File("changed.recovered-2.tvb")));
}

// The applications' unsaved results are kept too, in the documents folder
// under each application's name; a run going on is stopped first so that
// what it delivered is among them. A saved result leaves no copy.
TEST_F(SignalShutdownTest, UnsavedResultsAreKeptInRecoveryCopiesUnderTheApplicationsName) {
  auto* finished = new travo::test::ResultDevice("SOP Sweep");
  auto* running = new travo::test::ResultDevice("PER/PMF");
  auto* saved = new travo::test::ResultDevice("Saved");
  for (auto* device : {finished, running, saved}) app->AddDevice(device);
  finished->Deliver(5);
  running->StartRun(9);
  saved->Deliver(2);
  saved->MarkResultSaved(&saved->Record());
  const size_t askedBefore = prompts.Requests().size();

  shell->ShutDownOnSignal(SIGTERM);

  EXPECT_EQ(AskedTexts(prompts, askedBefore), "");
  EXPECT_FALSE(running->IsBusy());
  EXPECT_EQ(StoredRowCounts(folder.File("docs/SOP Sweep.recovered.tvb")), std::vector<int>{5});
  EXPECT_EQ(StoredRowCounts(folder.File("docs/PER_PMF.recovered.tvb")), std::vector<int>{9});
  int copies = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.File("docs"))) ++copies;
  EXPECT_EQ(copies, 2);
}

// After a stop every box goes to standard error, as a notice of the
// program's: its line begins "Travo: " as the stop's own lines do (a lost
// profile's "Settings not saved in .../profile.ini: ..." came without it),
// once, also where the caption says it already.
TEST_F(SignalShutdownTest, BoxesAfterAStopAreNoticeLinesOnStandardError) {
  shell->ShutDownOnSignal(SIGTERM);
  const struct {
    std::function<void()> show;
    const char* line;
  } cases[] = {
      {[] { travo::PromptHost().MessageBox("Settings not saved in /h/profile.ini: Read-only", "", travo::MB_OK); },
       "Travo: Settings not saved in /h/profile.ini: Read-only\n"},
      {[] { travo::PromptHost().MessageBox("Two notices", "Travo: start-up notices", travo::MB_OK); },
       "Travo: start-up notices: Two notices\n"},
      {[] { travo::PromptHost().MessageBox("The file is gone", "Open", travo::MB_OK); },
       "Travo: Open: The file is gone\n"},
      {[] { travo::PromptHost().ShowWarningPopup("Please reduce TLS power"); }, "Travo: Please reduce TLS power\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    c.show();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
}

// The child program with its standard output and error in files.
class Child {
 public:
  // `hangUpIgnored`: started as nohup starts a program.
  // `mode`: "", "stuck" or "teardown" (SignalShutdownChild.cpp).
  Child(const fs::path& folder, const std::string& file, unsigned limitSeconds, const char* mode,
        bool hangUpIgnored = false)
      : m_folder(folder) {
    const std::string limit = std::to_string(limitSeconds);
    // Emptied here, before the fork: a child started after another in the
    // same folder must not be seen "ready" by the earlier child's output,
    // or be signalled before it has installed its handlers.
    const int out = ::open((folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_pid = ::fork();
    if (m_pid == 0) {
      if (out >= 0) ::dup2(out, STDOUT_FILENO);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // As a terminal starts it, whatever this test's own start ignored.
      ::signal(SIGHUP, hangUpIgnored ? SIG_IGN : SIG_DFL);
      ::execl(TRAVO_SIGNAL_CHILD, TRAVO_SIGNAL_CHILD, file.c_str(), limit.c_str(), *mode ? mode : nullptr,
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (const int fd : {out, err})
      if (fd >= 0) ::close(fd);
  }
  ~Child() {
    if (m_pid > 0 && !m_status) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Signal(int signal) const { ::kill(m_pid, signal); }
  std::string Out() const { return ReadAll(m_folder / "out.txt"); }
  std::string Err() const { return ReadAll(m_folder / "err.txt"); }
  // Waits until `done` holds or the child ended; false after `limit`.
  bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = SteadyClock::now() + limit;
    while (!done()) {
      if (Ended() || SteadyClock::now() > end) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // The exit status (128 + signal for a signal), or nothing within `limit`.
  std::optional<int> Wait(std::chrono::seconds limit) {
    WaitFor([this] { return Ended(); }, limit);
    return m_status;
  }

 private:
  bool Ended() {
    if (m_status) return true;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  fs::path m_folder;
  pid_t m_pid = -1;
  std::optional<int> m_status;
};

class SignalShutdownChildTest : public ::testing::Test {
 protected:
  SignalShutdownChildTest() { WriteStored(file, 3); }
  // Starts the child and waits until its document is changed.
  std::unique_ptr<Child> Start(unsigned limitSeconds, const char* mode = "", bool hangUpIgnored = false) {
    auto child = std::make_unique<Child>(folder.Path(), file, limitSeconds, mode, hangUpIgnored);
    EXPECT_TRUE(child->WaitFor([&] { return child->Out().find("ready") != std::string::npos; })) << child->Err();
    return child;
  }
  // The shutdown has begun and the copy is written.
  bool CopyWritten(const Child& child) const { return child.Err().find("kept in " + copy) != std::string::npos; }

  travo::test::TempDir folder;
  const std::string file = folder.File("measured.tvb");
  const std::string copy = folder.File("measured.recovered.tvb");
};

// Each stop signal, a hang-up too (a closed terminal, a dropped ssh
// session), keeps the change in a recovery copy and ends with 0.
TEST_F(SignalShutdownChildTest, EachStopSignalKeepsTheChangeInARecoveryCopyAndEndsWithZero) {
  const std::string before = ReadAll(file);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    fs::remove(copy);
    std::unique_ptr<Child> child = Start(20);
    child->Signal(signal);
    EXPECT_EQ(child->Wait(std::chrono::seconds(30)), std::optional<int>(0)) << child->Err();
    EXPECT_NE(child->Err().find("kept in " + copy), std::string::npos) << child->Err();
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_EQ(StoredRowCounts(copy), (std::vector<int>{3, travo::test::kSignalShutdownRows}));
  }
}

// Started to outlive its terminal (nohup), the program goes on at a
// hang-up; the SIGTERM after it is the first stop signal it takes.
TEST_F(SignalShutdownChildTest, AnIgnoredHangUpStaysIgnored) {
  std::unique_ptr<Child> child = Start(20, "", true);
  child->Signal(SIGHUP);
  child->Signal(SIGTERM);
  EXPECT_EQ(child->Wait(std::chrono::seconds(30)), std::optional<int>(0)) << child->Err();
  EXPECT_EQ(child->Err().find("Signal 1 "), std::string::npos) << child->Err();
  EXPECT_EQ(StoredRowCounts(copy), (std::vector<int>{3, travo::test::kSignalShutdownRows}));
}

// A shutdown that hangs: a second signal ends it at once, and without one
// the time limit does; the copy was written before either, and either end
// says, after why it ends, what it cut or what was kept before it.
TEST_F(SignalShutdownChildTest, AHangingShutdownEndsAtASecondSignalOrAtTheLimit) {
  const struct {
    const char* name;
    int second;  // 0: none
    int status;
    const char* ending;
  } cases[] = {{"second signal", SIGINT, 128 + SIGINT, "Travo: second stop signal; ending now\nTravo: "},
               {"limit", 0, 1, "Travo: the shutdown did not end in time; ending now\nTravo: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(copy);
    // The limit must leave room for the copy to be written first, also on
    // a loaded machine or in a sanitizer build.
    std::unique_ptr<Child> child = Start(c.second ? 60 : 3, "stuck");
    child->Signal(SIGTERM);
    ASSERT_TRUE(child->WaitFor([&] { return CopyWritten(*child); })) << child->Err();
    if (c.second) child->Signal(c.second);
    EXPECT_EQ(child->Wait(std::chrono::seconds(30)), std::optional<int>(c.status)) << child->Err();
    EXPECT_NE(child->Err().find(c.ending), std::string::npos) << child->Err();
    EXPECT_EQ(StoredRowCounts(copy), (std::vector<int>{3, travo::test::kSignalShutdownRows}));
  }
}

// Once a stop was taken, the handling outlives its object: a second signal
// during the teardown after the exit (objects destroyed, the log closed by
// the last of them) ends the program with its line, not by the signal's
// default action without one.
TEST_F(SignalShutdownChildTest, ASecondSignalDuringTheTeardownEndsWithItsLine) {
  std::unique_ptr<Child> child = Start(60, "teardown");
  child->Signal(SIGTERM);
  ASSERT_TRUE(child->WaitFor([&] { return child->Out().find("torn down") != std::string::npos; })) << child->Err();
  child->Signal(SIGTERM);
  EXPECT_EQ(child->Wait(std::chrono::seconds(30)), std::optional<int>(128 + SIGTERM)) << child->Err();
  EXPECT_NE(child->Err().find("Travo: second stop signal; ending now\n"), std::string::npos) << child->Err();
}

}  // namespace
