// The document windows as the program wires them: the command rows of the
// active document (a device's live plot saves, exports and quick-saves its
// owner's current SOP or PMD measurement and is disabled without one), New
// disabled, the devices' and views' hosts, and Clear Measurement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AppFrame.h"
#include "DeviceGeneric.h"
#include "DriverGeneric.h"
#include "ExcelExport.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "Object.h"
#include "PolarimeterTickDriver.h"
#include "PromptHost.h"
#include "ShellApp.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "TrevanorApp.h"
#include "TrevanorDoc.h"
#include "chart/DialogComment.h"
#include "documents/ShellDocuments.h"
#include "sheets/DialogPropertyPages.h"
#include "sheets/PropertySheet.h"

namespace {

using Docs = travo::ShellDocuments;

// Each row gets the same Stokes values, so the tests tell records apart by row count alone. The
// count is set before the rows are fetched because the loop writes through that pointer up to
// index rows - 1.
std::unique_ptr<CMeasurementSOP> MakeSop(int rows) {
  auto sop = std::make_unique<CMeasurementSOP>();
  sop->SetRowCount(rows);
  CStokesVector* stokes = sop->GetStokesRows();
  for (int i = 0; i < rows; ++i) stokes[i] = CStokesVector(2.0f, 1.0f, 1.0f, 0.0f);
  return sop;
}

// A device whose measurement a test swaps by assigning `current`. It starts as null, the state in
// which the document commands are disabled, and the settings calls just answer 0, so the device
// stores nothing of its own.
class LiveDevice : public CDeviceGeneric {
 public:
  LiveDevice() {
    AddPlot("Poincare", 1, 3, 2, 0, nullptr);
    AddPlot("Stokes", 2, 3, 3, 0, nullptr);
  }
  // The argument is ignored: whichever plot asks, the answer is the same record.
  CMeasurementGeneric* GetCurrentMeasurement(int) override { return current; }
  std::string GetName() override { return "Live"; }
  int SaveSettings() override { return 0; }
  int LoadSettings() override { return 0; }
  // Borrowed, not owned. The fixture's `records` keeps the object alive for longer than the
  // device.
  CMeasurementGeneric* current = nullptr;
};

// A missing folder counts as empty, since directory_iterator would throw on it. The names come in
// no particular order, so a caller that compares them as a list has to sort first.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// Binary mode keeps line ends untranslated, which a byte comparison needs. A file that cannot be
// opened reads as an empty string, so the caller has to establish separately that the file exists.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the application, the shell and the document windows around one MDI area, without the full
// start-up. Each test gets its own set, and the commands run through the shell's command table as
// a menu would run them.
class ShellDocumentsTest : public ::testing::Test {
 protected:
  ShellDocumentsTest() {
    app->InstallServices();
    area.resize(800, 600);
    area.show();
    shell = std::make_unique<travo::ShellApp>(*app, travo::Desktop::Recording());
    // The area is handed over as a function, so it is looked up when a window needs it.
    documents = std::make_unique<Docs>(*shell, [this] { return &area; });
    // This fixture does not run InitInstance, so it calls the hook itself, once `documents`
    // exists.
    shell->Hooks().createDocTemplates();
  }
  ~ShellDocumentsTest() override {
    // The reverse of construction: the documents were built on the shell and the shell on the
    // application. A test may already have reset `documents`; resetting an empty pointer again
    // does nothing.
    documents.reset();
    shell.reset();
    app.reset();
  }

  travo::CommandState State(unsigned id) { return shell->Commands().Query(id); }
  bool Enabled(unsigned id) { return State(id).enabled; }
  // The program's document and history folders, in the test's folder.
  void UseDocumentFolders() {
    // The folder accessors return references, so assigning to them redirects this application
    // object alone. A test calls this before it quick-saves, so that the files land in the
    // temporary folder, where they can be counted.
    std::filesystem::create_directories(DocFolder());
    std::filesystem::create_directories(HistoryFolder());
    app->m_Folders.DocPath() = DocFolder().string() + "/";
    app->m_Folders.HistoryPath() = HistoryFolder().string() + "/";
  }
  std::filesystem::path DocFolder() const { return folder.Path() / "docs"; }
  std::filesystem::path HistoryFolder() const { return folder.Path() / "history"; }

  // Opens the device's chart window through the devices' window host.
  LiveDevice* OpenLiveWindow() {
    // The application's device list takes ownership, so no test deletes the device.
    auto* device = new LiveDevice;
    app->AddDevice(device);
    // The check is on growth by one, not on a total, because a test may already have another
    // window open.
    const auto before = area.subWindowList().size();
    device->OpenPlot(1, 0);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a pointer does not allow.
    EXPECT_NE(dynamic_cast<CTrevanorDoc*>(device->GetPlotData()), nullptr);
    EXPECT_EQ(area.subWindowList().size(), before + 1);
    return device;
  }

  // Records the devices show outlive their windows.
  template <class T>
  T* Keep(std::unique_ptr<T> record) {
    // The pointer is taken before the move, which leaves `record` empty. Returning T* lets the
    // caller go on using the derived type, while the list holds the base type.
    T* kept = record.get();
    records.push_back(std::move(record));
    return kept;
  }

  // Members are destroyed in reverse order of declaration, so the records, declared first, go
  // last, after the devices that point at them.
  std::vector<std::unique_ptr<CMeasurementGeneric>> records;
  travo::test::TempDir folder;
  travo::ScriptedPromptHost prompts;
  // Declared before `app`, so the scripted host is in place while the application is constructed
  // and stays until after it is gone.
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app = std::make_unique<CTrevanorApp>();
  QMdiArea area;
  std::unique_ptr<travo::ShellApp> shell;
  std::unique_ptr<Docs> documents;
};

TEST_F(ShellDocumentsTest, NewIsDisabledAndDocumentCommandsNeedAnActiveDocument) {
  EXPECT_TRUE(shell->Commands().Has(travo::cmd::kFileNew));
  EXPECT_FALSE(Enabled(travo::cmd::kFileNew));
  EXPECT_TRUE(Enabled(travo::cmd::kFileOpen));
  EXPECT_TRUE(Enabled(travo::cmd::kNextView));
  EXPECT_TRUE(Enabled(travo::cmd::kClearMeasurement));
  EXPECT_TRUE(Enabled(travo::cmd::kRestoreGallery));
  // No window has been opened yet, so there is no document for these commands to act on.
  for (unsigned id :
       {travo::cmd::kFileSave, travo::cmd::kFileSaveAs, travo::cmd::kFileExport, travo::cmd::kFileSaveQuick})
    EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_EQ(shell->Commands().GetText(travo::cmd::kFileSaveQuick), "Save &Quick\tCtrl+Shift+S");
  EXPECT_EQ(shell->Commands().GetText(travo::cmd::kFileExport), "&Export\tCtrl+E");
  // The devices' window host and the document manager must give the same template object, not two
  // equal ones.
  EXPECT_EQ(travo::DeviceUi().GetDocTemplate(3), documents->Manager().GetDocTemplate(3));
}

TEST_F(ShellDocumentsTest, LivePlotCommandsNeedASopOrPmdMeasurement) {
  LiveDevice* device = OpenLiveWindow();
  CMeasurementSOP* sop = Keep(MakeSop(3));
  CMeasurementPMD* pmd = Keep(std::make_unique<CMeasurementPMD>());
  CMeasurementTable* table = Keep(std::make_unique<CMeasurementTable>());
  struct Case {
    CMeasurementGeneric* current;
    bool enabled;
  };
  // The table is a measurement too, yet leaves the commands disabled: the kind of record decides,
  // not merely that there is one. Changing `current` is enough, as the state is worked out anew at
  // each query.
  const Case cases[] = {{nullptr, false}, {table, false}, {sop, true}, {pmd, true}};
  for (const Case& c : cases) {
    device->current = c.current;
    for (unsigned id :
         {travo::cmd::kFileSave, travo::cmd::kFileSaveAs, travo::cmd::kFileExport, travo::cmd::kFileSaveQuick})
      EXPECT_EQ(Enabled(id), c.enabled) << id;
  }
  // Run while disabled, they do nothing: no dialog, no document.
  device->current = table;
  for (unsigned id : {travo::cmd::kFileSave, travo::cmd::kFileExport, travo::cmd::kFileSaveQuick})
    shell->Commands().Execute(id);
  EXPECT_TRUE(prompts.Requests().empty());
  EXPECT_TRUE(documents->Manager().GetStoredDocuments().empty());
}

// File > Save writes the live result as every save of a result does (the
// remote "Save" and Quick Save call the same writer): the record's own
// stream, which both readers take. No document or window is made for it.
TEST_F(ShellDocumentsTest, SaveWritesTheResultAsEveryResultSaveDoes) {
  LiveDevice* device = OpenLiveWindow();
  CMeasurementSOP* sop = Keep(MakeSop(4));
  device->current = sop;
  // A new window opens at a usable size, with the program's icon.
  QMdiSubWindow* live = area.subWindowList().front();
  EXPECT_GE(live->width(), 480);
  EXPECT_GE(live->height(), 360);
  EXPECT_FALSE(live->windowIcon().availableSizes().isEmpty());
  // Maximized beforehand, so that the check after the save can tell whether saving disturbed the
  // window's state.
  live->showMaximized();

  const std::string path = folder.File("live.tvb");
  // The answer is queued before the command runs, because the file dialog is answered from the
  // script while Execute is still going on.
  prompts.PushFilePaths({path});
  shell->Commands().Execute(travo::cmd::kFileSave);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(documents->Manager().GetStoredDocuments().empty());
  EXPECT_EQ(area.subWindowList().size(), 1);
  EXPECT_EQ(app->GetGalleryCount(), 0);
  EXPECT_TRUE(live->isMaximized());
  const std::string reference = folder.File("reference.tvb");
  // The reference comes from the same record through its own writer, so equal bytes show that the
  // command adds nothing around the stream.
  ASSERT_EQ(sop->SaveBinaryFile(reference), 0);
  EXPECT_EQ(ReadBytes(path), ReadBytes(reference));
  // Removed so that the folder listing at the end holds only what the commands wrote.
  std::filesystem::remove(reference);

  CStoredDoc reread;
  ASSERT_TRUE(reread.OnOpenDocument(path));
  ASSERT_NE(reread.GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(reread.GetCurrentMeasurement()->GetRowCount(), 4);
  // The second reader: the record loads the file directly, without a document.
  CMeasurementSOP loaded;
  ASSERT_EQ(loaded.LoadFile(path), 0);
  EXPECT_EQ(loaded.GetRowCount(), 4);

  // Save As to an ASCII name: the text rows, the shown record left as it was.
  const int axis = sop->GetXAxisKind();
  prompts.PushFilePaths({folder.File("live.asc")});
  shell->Commands().Execute(travo::cmd::kFileSaveAs);
  CStoredDoc text;
  ASSERT_TRUE(text.OnOpenDocument(folder.File("live.asc")));
  EXPECT_EQ(text.GetKind(), 1);
  EXPECT_EQ(text.GetCurrentMeasurement()->GetRowCount(), 4);
  EXPECT_EQ(sop->GetXAxisKind(), axis);

  // Save As cancelled: nothing written.
  prompts.PushFileCancel();
  shell->Commands().Execute(travo::cmd::kFileSaveAs);
  std::vector<std::string> written = FilesIn(folder.Path());
  // Sorted because the folder is listed in no fixed order; "live.asc" then comes before
  // "live.tvb".
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"live.asc", "live.tvb"}));
  EXPECT_TRUE(documents->Manager().GetStoredDocuments().empty());
  EXPECT_EQ(area.subWindowList().size(), 1);
}

TEST_F(ShellDocumentsTest, QuickSaveWritesTheQuickSaveAndTheHistoryFile) {
  LiveDevice* device = OpenLiveWindow();
  CMeasurementSOP* sop = Keep(MakeSop(2));
  device->current = sop;
  UseDocumentFolders();

  // No file name is queued: a quick save picks its names itself and writes one file to each
  // folder.
  shell->Commands().Execute(travo::cmd::kFileSaveQuick);
  EXPECT_EQ(FilesIn(DocFolder()).size(), 1u);
  EXPECT_EQ(FilesIn(HistoryFolder()).size(), 1u);
  EXPECT_TRUE(documents->Manager().GetStoredDocuments().empty());
}

// A stored document saves itself, and exports and quick-saves its record
// as a live window does.
TEST_F(ShellDocumentsTest, AStoredDocumentSavesExportsAndQuickSavesItself) {
  CMeasurementSOP* sop = Keep(MakeSop(3));
  travo::ViewHost().ShowMeasurement(sop);
  ASSERT_EQ(documents->Manager().GetStoredDocuments().size(), 1u);
  CStoredDoc* stored = documents->Manager().GetStoredDocuments().front();
  EXPECT_TRUE(documents->Manager().GetDocTemplate(0)->HasDocument(stored));
  // The element type is spelled out so that each id is converted to unsigned, instead of one
  // common type being deduced from all of them.
  for (unsigned id :
       std::initializer_list<unsigned>{travo::cmd::kFileSave, travo::cmd::kFileSaveAs, travo::cmd::kFileExport,
                                       travo::cmd::kFileSaveQuick, travo::cmd::kExportExcel})
    EXPECT_TRUE(Enabled(id)) << id;

  // The tool bar's Excel button hands the shown record to the spreadsheet.
  SpreadsheetRecord sheet;
  // The factory captures `sheet` by reference, so the record of calls is declared before the link
  // and outlives it.
  CExcelExport link([&] { return std::make_unique<RecordingSpreadsheet>("16.0", true, sheet); });
  SetExcelExport(&link);
  shell->Commands().Execute(travo::cmd::kExportExcel);
  // The link is a local object, so the global pointer to it is cleared before the test ends.
  SetExcelExport(nullptr);
  EXPECT_NE(std::find(sheet.calls.begin(), sheet.calls.end(), "Show"), sheet.calls.end());

  UseDocumentFolders();
  shell->Commands().Execute(travo::cmd::kFileSaveQuick);
  EXPECT_EQ(FilesIn(DocFolder()).size(), 1u);
  const std::string exported = folder.File("stored.asc");
  prompts.PushFilePaths({exported});
  prompts.PushListChoice({0});
  shell->Commands().Execute(travo::cmd::kFileExport);
  EXPECT_TRUE(std::filesystem::exists(exported));

  const std::string path = folder.File("gallery.tvb");
  prompts.PushFilePaths({path});
  shell->Commands().Execute(travo::cmd::kFileSave);
  EXPECT_TRUE(std::filesystem::exists(path));
  // Unlike a live window's save, this one belongs to the document: it takes the chosen path as its
  // own and no longer counts as modified.
  EXPECT_EQ(stored->GetPathName(), path);
  EXPECT_FALSE(stored->IsModified());
}

TEST_F(ShellDocumentsTest, AStoredDocumentsMeasurementPropertiesShowTheirSheet) {
  // The request holds plain pointers to these lists, so they have to live until the sheet has
  // closed. The edited title is read back from `comment` afterwards.
  CPropertyList comment, checks, properties;
  comment.SetString("Title", "before");
  checks.SetInt("ShowPMD", 1);
  properties.SetDouble("Wavelength", 1550.0);
  travo::MeasurementPropertiesSheet request;
  request.comment = &comment;
  request.checkBoxes = &checks;
  request.properties = &properties;
  // Queued before the sheet opens, because the call that shows it blocks in its own event loop.
  // The timer fires inside that loop, finds the sheet as the active modal window, edits it and
  // presses OK to let the call return.
  QTimer::singleShot(0, [] {
    auto* sheet = qobject_cast<CPropertySheet*>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Measurement Properties");
    ASSERT_EQ(sheet->GetPageCount(), 3);
    auto* page = qobject_cast<CDialogComment*>(sheet->GetPage(0));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(qobject_cast<CDialogPropertyCheckBox*>(sheet->GetPage(1)), nullptr);
    EXPECT_NE(qobject_cast<CDialogPropertyPage*>(sheet->GetPage(2)), nullptr);
    page->TitleEdit()->SetText("Fibre 7");
    sheet->PressButton(CPropertySheet::kIdOk);
  });
  // 1 is the answer for OK, and the title typed in the sheet has replaced "before" in the caller's
  // list.
  EXPECT_EQ(travo::DeviceUi().ShowMeasurementProperties(request), 1);
  EXPECT_EQ(comment.GetStringEx("Title"), "Fibre 7");
  // Nothing to show is answered as cancelled, without a window.
  travo::MeasurementPropertiesSheet empty;
  EXPECT_EQ(travo::DeviceUi().ShowMeasurementProperties(empty), 2);
}

// A main frame that passes the application's device events on to the views,
// as the real one does through the hook.
class ForwardingFrame : public travo::RecordingAppFrame {
 public:
  explicit ForwardingFrame(travo::ShellApp& shell) : m_shell(shell) {}
  void UpdateAllViews(CObject* source, uint32_t event, std::intptr_t argument) override {
    // Counted before the hook is looked at, so an event counts even when nobody receives it. The
    // hook is tested first because calling an empty std::function throws, and it is empty once the
    // documents are gone.
    ++forwarded;
    if (m_shell.Hooks().updateAllViews) m_shell.Hooks().updateAllViews(source, event, argument);
  }
  int forwarded = 0;

 private:
  travo::ShellApp& m_shell;
};

TEST_F(ShellDocumentsTest, ClosingTheDocumentsAtExitReachesNothingGone) {
  ForwardingFrame frame(*shell);
  app->SetFrame(&frame);
  const std::string path = folder.File("open.tvb");
  {
    // Lives in its own block, so it is gone before the program opens the file and the counts below
    // concern the opened document alone.
    CStoredDoc document;
    ASSERT_EQ(document.Add(*MakeSop(3)), 0);
    ASSERT_TRUE(document.OnSaveDocument(path));
  }
  ASSERT_TRUE(shell->Hooks().openDocumentFile(path));
  EXPECT_EQ(documents->Manager().GetStoredDocuments().size(), 1u);
  EXPECT_EQ(app->GetGalleryCount(), 1);
  OpenLiveWindow();
  // Still 1: the live window shows a device's plot and adds nothing to the gallery.
  ASSERT_EQ(app->GetGalleryCount(), 1);

  // The main frame's close: nothing modified asks nothing; closing the
  // documents broadcasts while the windows go.
  ASSERT_TRUE(shell->Hooks().saveAllModified);
  EXPECT_TRUE(shell->Hooks().saveAllModified());
  EXPECT_TRUE(prompts.Requests().empty());
  // Opening the windows may have sent events already; from zero, the count shows what the closing
  // itself broadcasts.
  frame.forwarded = 0;
  shell->Hooks().closeAllDocuments();
  EXPECT_GT(frame.forwarded, 0);
  EXPECT_EQ(app->GetGalleryCount(), 0);
  EXPECT_TRUE(documents->Manager().GetStoredDocuments().empty());
  EXPECT_TRUE(area.subWindowList().empty());

  // The program's end takes the rest down.
  documents.reset();
  // The hooks must be emptied along with the object behind them, because the shell lives on and
  // could otherwise call into it.
  EXPECT_FALSE(shell->Hooks().updateAllViews);
  EXPECT_FALSE(shell->Hooks().saveAllModified);
  EXPECT_FALSE(shell->Hooks().closeAllDocuments);
  EXPECT_FALSE(shell->Commands().Has(travo::cmd::kFileOpen));
  // The frame is local to this test, while the application is destroyed later, in the fixture's
  // destructor, and must not reach it then.
  app->SetFrame(nullptr);
}

TEST_F(ShellDocumentsTest, ClearMeasurementResetsEveryPolarimetersTrace) {
  // The class is looked up by name at run time, so the test builds without the polarimeter and is
  // skipped where it is absent. An object of another type is deleted here, as no device list owns
  // it yet.
  CObject* object = CRuntimeClass::CreateObject("CDevicePolarimeter");
  auto* polarimeter = DynamicDowncast<CDeviceGeneric>(object);
  if (!polarimeter) {
    delete object;
    GTEST_SKIP() << "no polarimeter class linked";
  }
  app->AddDevice(polarimeter);
  auto* driver = dynamic_cast<travo::IPolarimeterTickDriver*>(polarimeter->GetDriver());
  ASSERT_NE(driver, nullptr);
  // Five rows give the clearing something to remove.
  driver->GetCurrentMeasurement()->SetRowCount(5);
  auto* other = new LiveDevice;
  app->AddDevice(other);

  // The result counts the polarimeters cleared: 1 of the two devices, as the LiveDevice is not one
  // and has no measurement.
  EXPECT_EQ(app->ClearPolarimeterMeasurements(), 1);
  EXPECT_EQ(driver->GetCurrentMeasurement()->GetRowCount(), 0);
  shell->Commands().Execute(travo::cmd::kClearMeasurement);
  EXPECT_EQ(driver->GetCurrentMeasurement()->GetRowCount(), 0);
}

}  // namespace
