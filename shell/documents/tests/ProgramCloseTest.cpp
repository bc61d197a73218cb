// Closing the program as a user does, through the main frame's close with
// the real document windows: each modified document asks to be saved (Yes
// saves, No discards, Cancel keeps the program running), every document is
// closed before the exit saves the settings, and the instruments and
// applications come back at the next start whatever documents were open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "MainFrame.h"
#include "MeasurementSOP.h"
#include "PromptHost.h"
#include "ShellApp.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "TrevanorApp.h"
#include "documents/ShellDocuments.h"
#include "documents/tests/ResultDevice.h"

namespace {

std::unique_ptr<CMeasurementSOP> MakeSop(int rows) {
  auto sop = std::make_unique<CMeasurementSOP>();
  sop->SetRowCount(rows);
  CStokesVector* stokes = sop->GetStokesRows();
  for (int i = 0; i < rows; ++i) stokes[i] = CStokesVector(2.0f, 1.0f, 1.0f, 0.0f);
  return sop;
}

// A device class the settings can name, made by class name at start-up.
constexpr const char* kDeviceClass = "CDeviceNonKestrelon";

class ProgramCloseTest : public ::testing::Test {
 protected:
  ProgramCloseTest() { Start(); }
  ~ProgramCloseTest() override { Stop(); }

  // The windowed start-up with the real document windows; the steps that
  // reach outside (servers, scans, update check, wizard) do nothing.
  void Start() {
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
    ASSERT_TRUE(shell->InitInstance({"travo"}));
  }
  void Stop() {
    if (shell) shell->ExitInstance();
    documents.reset();
    shell.reset();
    app.reset();
  }

  // A stored document with one record, opened in a window (a gallery entry).
  CStoredDoc* OpenStored(const std::string& name) {
    const std::string path = folder.File(name);
    {
      CStoredDoc document;
      EXPECT_EQ(document.Add(*MakeSop(3)), 0);
      EXPECT_TRUE(document.OnSaveDocument(path));
    }
    EXPECT_TRUE(shell->Hooks().openDocumentFile(path));
    for (CStoredDoc* stored : documents->Manager().GetStoredDocuments())
      if (stored->GetPathName() == path) return stored;
    ADD_FAILURE() << "not open: " << path;
    return nullptr;
  }

  bool CloseMainWindow() {
    CMainFrame* frame = shell->GetMainFrame();
    return frame && frame->close();
  }

  std::vector<std::string> Questions() const {
    std::vector<std::string> texts;
    for (const travo::PromptRecord& record : prompts.Requests())
      if (record.kind == travo::PromptKind::MessageBox && record.text.rfind("Save changes to ", 0) == 0)
        texts.push_back(record.text);
    return texts;
  }

  travo::test::TempDir folder;
  // Each test's settings file of its own: what one test's exit saved (its
  // instruments among them) would otherwise be loaded by the next start.
  travo::test::PrivateSettingsFolder settingsFolder;
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app;
  std::unique_ptr<travo::ShellApp> shell;
  std::unique_ptr<travo::ShellDocuments> documents;
};

// The answers to the close question: Yes saves and closes, No closes
// without saving, Cancel keeps the program running.
struct CloseAnswer {
  const char* name;
  int answer;
  bool closes;
  bool saved;
};
const CloseAnswer kCloseAnswers[] = {
    {"Yes", travo::IDYES, true, true},
    {"No", travo::IDNO, true, false},
    {"Cancel", travo::IDCANCEL, false, false},
};

TEST_F(ProgramCloseTest, AModifiedDocumentAsksAndCancelKeepsTheProgramRunning) {
  for (const CloseAnswer& c : kCloseAnswers) {
    SCOPED_TRACE(c.name);
    Stop();
    Start();
    const size_t asked = Questions().size();
    CStoredDoc* document = OpenStored(std::string(c.name) + ".tvb");
    ASSERT_NE(document, nullptr);
    const std::string path = document->GetPathName();
    const auto sizeBefore = std::filesystem::file_size(path);
    ASSERT_EQ(document->Add(*MakeSop(5)), 0);
    document->SetModifiedFlag(true);
    ASSERT_EQ(app->GetGalleryCount(), 1);

    prompts.PushMessageBoxResult(c.answer);
    EXPECT_EQ(CloseMainWindow(), c.closes);
    ASSERT_EQ(Questions().size(), asked + 1);
    EXPECT_EQ(Questions().back(), "Save changes to " + path + "?");
    EXPECT_EQ(std::filesystem::file_size(path) != sizeBefore, c.saved);
    if (c.closes) {
      // Nothing is left open for the exit to find.
      EXPECT_TRUE(documents->Manager().GetStoredDocuments().empty());
      EXPECT_EQ(app->GetGalleryCount(), 0);
      EXPECT_TRUE(shell->GetMainFrame()->MdiArea()->subWindowList().empty());
    } else {
      EXPECT_EQ(documents->Manager().GetStoredDocuments().size(), 1u);
      EXPECT_EQ(app->GetGalleryCount(), 1);
      EXPECT_TRUE(document->IsModified());
      // Asked again at the next close; No lets it go.
      prompts.PushMessageBoxResult(travo::IDNO);
      EXPECT_TRUE(CloseMainWindow());
      EXPECT_EQ(Questions().size(), asked + 2);
      EXPECT_TRUE(documents->Manager().GetStoredDocuments().empty());
    }
  }
}

TEST_F(ProgramCloseTest, UnmodifiedDocumentsCloseWithoutAQuestion) {
  ASSERT_NE(OpenStored("a.tvb"), nullptr);
  ASSERT_NE(OpenStored("b.tvb"), nullptr);
  EXPECT_TRUE(CloseMainWindow());
  EXPECT_TRUE(Questions().empty());
  EXPECT_TRUE(documents->Manager().GetStoredDocuments().empty());
}

// What an application measured and nobody saved is asked about as a
// modified document is, under the application's name: Yes saves it through
// the file dialog, No lets it go, Cancel keeps the program and the result.
TEST_F(ProgramCloseTest, AnUnsavedResultAsksAndCancelKeepsTheProgramRunning) {
  for (const CloseAnswer& c : kCloseAnswers) {
    SCOPED_TRACE(c.name);
    Stop();
    Start();
    const size_t asked = Questions().size();
    auto* application = new travo::test::ResultDevice(std::string("Sweep ") + c.name);
    app->AddDevice(application);
    application->Deliver(6);
    const std::string path = folder.File(std::string(c.name) + "-result.tvb");
    prompts.PushMessageBoxResult(c.answer);
    if (c.saved) prompts.PushFilePaths({path});

    EXPECT_EQ(CloseMainWindow(), c.closes);
    ASSERT_EQ(Questions().size(), asked + 1);
    EXPECT_EQ(Questions().back(), std::string("Save changes to Sweep ") + c.name + "?");
    EXPECT_EQ(travo::test::StoredRowCounts(path), c.saved ? std::vector<int>{6} : std::vector<int>{});
    if (!c.closes) {
      EXPECT_EQ(application->GetUnsavedResult(), &application->Record());
      // Asked again at the next close; No lets it go.
      prompts.PushMessageBoxResult(travo::IDNO);
      EXPECT_TRUE(CloseMainWindow());
      EXPECT_EQ(Questions().size(), asked + 2);
    }
  }
}

// Results asked about one after the other: each file dialog offers a new
// file named after its own application, in the folder the user saved in
// last, never the file just saved (Enter would overwrite it) nor any other
// file that is there.
TEST_F(ProgramCloseTest, EachUnsavedResultIsOfferedANewNameOfItsOwn) {
  auto* first = new travo::test::ResultDevice("SOP Sweep");
  auto* second = new travo::test::ResultDevice("PER Contrast");
  auto* third = new travo::test::ResultDevice("Jarn/PMD");
  for (auto* device : {first, second, third}) {
    app->AddDevice(device);
    device->Deliver(3);
  }
  const std::string typed = folder.File("typed.tvb");
  { std::ofstream(folder.File("PER Contrast.tvb")) << "another file"; }
  for (int i = 0; i < 3; ++i) prompts.PushMessageBoxResult(travo::IDYES);
  prompts.PushFilePaths({typed});
  prompts.PushFilePaths({folder.File("PER Contrast_2.tvb")});
  prompts.PushFileCancel();
  EXPECT_FALSE(CloseMainWindow());
  std::vector<std::string> offered;
  for (const travo::PromptRecord& record : prompts.Requests())
    if (record.kind == travo::PromptKind::FileDialog) offered.push_back(record.file.defaultName);
  ASSERT_EQ(offered.size(), 3u);
  // The first: the program's document folder, nothing saved yet.
  EXPECT_EQ(offered[0], app->m_Folders.DocPath() + "SOP Sweep.tvb");
  EXPECT_EQ(offered[1], folder.File("PER Contrast_2.tvb"));
  EXPECT_EQ(offered[2], folder.File("Jarn_PMD.tvb"));
  EXPECT_EQ(travo::test::StoredRowCounts(typed), std::vector<int>{3});
}

// A saved result, and a device that never had one, close without a
// question; a run going on is stopped first, and what it delivered is then
// asked about after the modified documents.
TEST_F(ProgramCloseTest, RunsStopBeforeTheQuestionsAndOnlyUnsavedResultsAsk) {
  std::vector<std::string> events;
  auto* saved = new travo::test::ResultDevice("Saved", &events);
  auto* never = new travo::test::ResultDevice("Never", &events);
  auto* running = new travo::test::ResultDevice("Running", &events);
  for (auto* device : {saved, never, running}) app->AddDevice(device);
  saved->Deliver(3);
  saved->MarkResultSaved(&saved->Record());
  running->StartRun(4);
  CStoredDoc* document = OpenStored("open.tvb");
  ASSERT_NE(document, nullptr);
  document->SetModifiedFlag(true);

  prompts.PushMessageBoxResult(travo::IDNO);
  prompts.PushMessageBoxResult(travo::IDCANCEL);
  EXPECT_FALSE(CloseMainWindow());
  EXPECT_EQ(events, std::vector<std::string>{"stop Running"});
  EXPECT_FALSE(running->IsBusy());
  EXPECT_EQ(Questions(),
            (std::vector<std::string>{"Save changes to " + document->GetPathName() + "?", "Save changes to Running?"}));
  EXPECT_EQ(running->GetUnsavedResult(), &running->Record());

  // The next close finds no run to stop.
  prompts.PushMessageBoxResult(travo::IDNO);
  prompts.PushMessageBoxResult(travo::IDNO);
  EXPECT_TRUE(CloseMainWindow());
  EXPECT_EQ(events.size(), 1u);
}

// A gallery document sits in the device list between the instruments and
// the applications added after it; none of them may be lost at the next
// start, neither through a settings save while the document is open nor
// through the exit.
TEST_F(ProgramCloseTest, EveryDeviceComesBackAfterARestartWithAGalleryDocumentOpen) {
  ASSERT_NE(CDeviceGeneric::CreateDevice(kDeviceClass, 0), nullptr) << "class not linked";
  ASSERT_NE(OpenStored("open.tvb"), nullptr);
  ASSERT_EQ(app->GetGalleryCount(), 1);
  CDeviceGeneric* added = CDeviceGeneric::CreateDevice(kDeviceClass, 0);
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(added->SetTargetName("42"), 0);  // the class's name and these digits
  const std::string addedName = added->GetTargetName();
  ASSERT_EQ(app->GetDeviceCount(), 3);

  // A save while the document is open (the options dialog saves too).
  ASSERT_EQ(app->SaveAllSettings(), 0);
  EXPECT_EQ(app->GetSettingInt("Instruments", "nInstruments", 0), 2);
  EXPECT_EQ(added->GetSettingsSection(), "Instruments\\Instruments1");
  EXPECT_EQ(app->GetSettingString("Instruments\\Instruments1", "DeviceIDString", ""), addedName);

  EXPECT_TRUE(CloseMainWindow());
  Stop();

  // The next start.
  app = std::make_unique<CTrevanorApp>();
  app->InstallServices();
  app->LoadSettings();
  app->ActivateDevices();
  ASSERT_EQ(app->GetDeviceCount(), 2);
  auto* second = DynamicDowncast<CDeviceGeneric>(app->GetDevice(1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetTargetName(), addedName);
  app.reset();
}

}  // namespace
