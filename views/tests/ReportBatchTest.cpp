#include <gtest/gtest.h>

#include <QRadioButton>
#include <map>
#include <memory>

#include "Clock.h"
#include "FileUtils.h"
#include "HtmlReportDevice.h"
#include "PromptHost.h"
#include "ReportBatch.h"
#include "ReportUiTestSupport.h"
#include "StoredDoc.h"

namespace {

const std::string kNothingWritten = "No report has been written; the log tells why each document was left out.";

using travo::CReportBatch;
using travo::test::Click;
using travo::test::HtmlReportDevice;

// Records every call; each report takes ten seconds of the fake clock.
class FakeEngine : public travo::IReportEngine {
 public:
  explicit FakeEngine(travo::FakeClock& clock) : m_clock(clock) {}
  int ListTemplates(CDeviceGeneric*, std::vector<std::string>& files, std::vector<std::string>& names) override {
    files = m_templates;
    names = m_templates;
    return 0;
  }
  int ReadTemplateInfo(const std::string& path, CPropertyList& info) override {
    m_calls.push_back("Info " + path);
    if (m_infoFails) return 1;
    if (!m_extension.empty()) info.SetString("Extension", m_extension);
    return 0;
  }
  int GeneratePdf(const std::string& tmpl, CDeviceGeneric* device, const std::string& target) override {
    NoteDrawing();
    return Report("GeneratePdf " + tmpl + " " + Name(device) + " " + target);
  }
  int GeneratePdfFromFile(const std::string& tmpl, const std::string& path, const std::string& target) override {
    NoteDrawing();
    return Report("GeneratePdfFromFile " + tmpl + " " + path + " " + target);
  }
  int BeginDocument(const std::string& target) override {
    NoteDrawing();
    m_calls.push_back("Begin " + target);
    return m_beginResult;
  }
  int RenderTemplate(const std::string& tmpl, CDeviceGeneric* device) override {
    NoteDrawing();
    return Report("Render " + tmpl + " " + Name(device));
  }
  int RenderStoredDocument(const std::string& tmpl, const std::string& path) override {
    NoteDrawing();
    return Report("RenderStored " + tmpl + " " + path);
  }
  int EndDocument() override {
    NoteDrawing();
    m_calls.push_back("End");
    return m_endResult;
  }
  void DiscardDocument() override { m_calls.push_back("Discard"); }
  void SetPlotSeriesIndex(int index) override { m_seriesIndex.push_back(index); }
  std::string LastFailure() override { return m_failure; }

  std::vector<std::string> m_templates = {"t.xml"};
  std::string m_extension;
  bool m_infoFails = false;
  int m_beginResult = 0;
  int m_endResult = 0;
  // Results by call number (0 when not given).
  std::map<int, int> m_results;
  std::vector<std::string> m_calls;
  std::vector<int> m_seriesIndex;
  // What a failed report says about itself.
  std::string m_failure;
  // The tick lock as each drawing call found it (from `m_tickLock`).
  const int* m_tickLock = nullptr;
  std::vector<int> m_drawingLocks;

 private:
  void NoteDrawing() {
    if (m_tickLock) m_drawingLocks.push_back(*m_tickLock);
  }
  static std::string Name(CDeviceGeneric* device) { return device ? device->GetDeviceName() : "none"; }
  int Report(const std::string& call) {
    m_calls.push_back(call);
    m_clock.Advance(10000);
    auto it = m_results.find(m_reports++);
    return it == m_results.end() ? 0 : it->second;
  }
  travo::FakeClock& m_clock;
  int m_reports = 0;
};

class ReportBatchTest : public travo::test::ReportUiFixture {
 protected:
  ReportBatchTest() {
    CReportBatch::RememberedPaths() = {};
    m_host.tickLock = [this](int delta) { m_tickLock += delta; };
    m_engine.m_tickLock = &m_tickLock;
    m_host.processMessages = [this] { ++m_pumps; };
    m_host.getLastDocumentFolder = [this] { return m_lastFolder; };
    m_host.setLastDocumentFolder = [this](const std::string& folder) { m_lastFolder = folder; };
    m_host.chooseFolder = [this](std::string& folder, const std::string& filter) {
      m_folderRequests.push_back(folder + " | " + filter);
      m_folderLocks.push_back(m_tickLock);
      if (m_folderAnswers.empty()) return false;
      folder = m_folderAnswers.front();
      m_folderAnswers.erase(m_folderAnswers.begin());
      return true;
    };
    m_host.openPath = [this](const std::string& path, const std::string&) { m_opened.push_back(path); };
  }

  // The wizard's way: documents 0/1/2, then for several documents single
  // (0) or multiple (1) PDFs and the target choice.
  void Choose(int documents, int multiple = 0, int target = 0) {
    m_host.runWizard = travo::test::Script([=](CWizardReport& w) {
      const char* radios[] = {"RadioCurrent", "RadioGallery", "RadioFolder"};
      Click(w, radios[documents], 0);
      Click(w, "ButtonNext");
      if (documents > 0) {
        Click(w, multiple ? "RadioGallery" : "RadioSingleDoc", 1);
        Click(w, "ButtonNext");
        if (multiple) {
          Click(w, target ? "RadioAskForDir" : "RadioSameDir", 2);
          Click(w, "ButtonNext");
        }
      }
      Click(w, "ButtonNext");
    });
  }

  // A gallery device showing a document stored at `path` (empty: never
  // stored).
  HtmlReportDevice& AddGalleryDevice(const std::string& name, const std::string& path) {
    auto device = std::make_unique<HtmlReportDevice>(name);
    auto document = std::make_unique<CStoredDoc>();
    if (!path.empty()) document->SetPathName(path, false);
    device->m_document = document.get();
    m_gallery.AddGallery(device.get(), document.get());
    m_documents.push_back(std::move(document));
    m_devices.push_back(std::move(device));
    return *m_devices.back();
  }

  int Run(CDeviceGeneric* device) {
    CReportBatch batch(m_engine, m_host);
    const int result = batch.Run(device);
    EXPECT_EQ(m_tickLock, 0) << "the tick lock is lowered on every way out";
    return result;
  }

  const travo::ProgressLog& Progress() const {
    for (const auto& request : m_prompts.Requests())
      if (request.kind == travo::PromptKind::Progress) return *request.progress;
    static const travo::ProgressLog none;
    ADD_FAILURE() << "no progress window";
    return none;
  }

  travo::FakeClock m_clock{5000};
  travo::ScopedClock m_scopedClock{m_clock};
  travo::ScriptedPromptHost m_prompts;
  travo::ScopedPromptHost m_scopedPrompts{m_prompts};
  FakeEngine m_engine{m_clock};
  travo::ReportBatchHost m_host;
  int m_tickLock = 0;
  int m_pumps = 0;
  std::string m_lastFolder = "/docs/";
  std::vector<std::string> m_folderAnswers;
  std::vector<std::string> m_folderRequests;
  // The tick lock as each folder chooser found it.
  std::vector<int> m_folderLocks;
  std::vector<std::string> m_opened;
  std::vector<std::unique_ptr<CStoredDoc>> m_documents;
  std::vector<std::unique_ptr<HtmlReportDevice>> m_devices;
};

TEST_F(ReportBatchTest, NoSuitableTemplateShowsNoWizard) {
  m_engine.m_templates.clear();
  bool wizardRan = false;
  m_host.runWizard = [&](CWizardReport&) {
    wizardRan = true;
    return 1;
  };
  EXPECT_EQ(Run(nullptr), 1);
  EXPECT_FALSE(wizardRan);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"No suitable templates found for this document type."});
}

TEST_F(ReportBatchTest, CancelledWizardEndsQuietly) {
  m_host.runWizard = [](CWizardReport&) { return 2; };
  EXPECT_EQ(Run(nullptr), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(m_engine.m_calls.empty());
}

TEST_F(ReportBatchTest, CurrentDocumentProposesItsPdfAndOpensIt) {
  HtmlReportDevice device("Meter");
  CStoredDoc document;
  document.SetPathName("/data/run.1/sweep.tvb", false);
  device.m_document = &document;
  Choose(0);
  m_prompts.PushFilePaths({"/out/sweep.pdf"});
  EXPECT_EQ(Run(&device), 0);
  const auto requests = m_prompts.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].file.folder, "/data/run.1");
  EXPECT_EQ(requests[0].file.defaultName, "sweep.pdf");
  EXPECT_EQ(requests[0].file.filter, "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*||");
  EXPECT_EQ(requests[0].file.defaultExtension, "pdf");
  EXPECT_EQ(m_engine.m_calls, std::vector<std::string>{"GeneratePdf t.xml Meter /out/sweep.pdf"});
  EXPECT_EQ(m_opened, std::vector<std::string>{"/out/sweep.pdf"});
  EXPECT_TRUE(Boxes().empty());  // no summary

  // A failed report is not opened; its code is the batch's.
  m_engine.m_results[1] = 1;
  m_prompts.PushFilePaths({"/out/sweep.pdf"});
  EXPECT_EQ(Run(&device), 1);
  EXPECT_EQ(m_opened.size(), 1u);
}

TEST_F(ReportBatchTest, CurrentDocumentRefusals) {
  Choose(0);
  // The wizard refuses "current" without a device, so the batch is given one
  // that the user then cancels the save dialog for.
  HtmlReportDevice device;
  m_prompts.PushFileCancel();
  EXPECT_EQ(Run(&device), 1);
  EXPECT_TRUE(m_engine.m_calls.empty());
}

TEST_F(ReportBatchTest, TargetFileRemembersTheLastChoice) {
  struct Case {
    const char* remembered;
    const char* proposal;
    const char* folder;
    const char* name;
  } cases[] = {
      {"", "/a/run.pdf", "/a", "run.pdf"},
      {"/last/old.pdf", "/a/run.pdf", "/last", "run.pdf"},
      {"", "", "/docs", "*.pdf"},
      {"/last/old.pdf", "", "/last", "old.pdf"},
  };
  for (const Case& c : cases) {
    CReportBatch::RememberedPaths().targetFile = c.remembered;
    CReportBatch batch(m_engine, m_host);
    std::string target = c.proposal;
    m_prompts.PushFileCancel();
    EXPECT_EQ(batch.AskTargetFile(target), 2);
    EXPECT_EQ(target, c.proposal) << "written only on OK";
    const auto request = m_prompts.Requests().back().file;
    EXPECT_EQ(request.folder, c.folder) << c.remembered << " + " << c.proposal;
    EXPECT_EQ(request.defaultName, c.name) << c.remembered << " + " << c.proposal;
  }
  CReportBatch batch(m_engine, m_host);
  std::string target;
  m_prompts.PushFilePaths({"/chosen/x.pdf"});
  EXPECT_EQ(batch.AskTargetFile(target), 1);
  EXPECT_EQ(target, "/chosen/x.pdf");
  EXPECT_EQ(CReportBatch::RememberedPaths().targetFile, "/chosen/x.pdf");
}

TEST_F(ReportBatchTest, FolderChoosersStartAtTheLastFolderAndKeepTheChoice) {
  CReportBatch batch(m_engine, m_host);
  std::string folder = "unchanged";
  EXPECT_EQ(batch.AskSourceFolder(folder, "tvb"), 2);
  EXPECT_EQ(folder, "unchanged");
  m_folderAnswers = {"/src/", "/pdf/"};
  EXPECT_EQ(batch.AskSourceFolder(folder, "tvb"), 1);
  EXPECT_EQ(folder, "/src/");
  EXPECT_EQ(m_lastFolder, "/src/");
  EXPECT_EQ(batch.AskTargetFolder(folder), 1);
  EXPECT_EQ(batch.AskSourceFolder(folder, "asc"), 2);
  EXPECT_EQ(m_folderRequests,
            (std::vector<std::string>{
                "/docs/ | tvb Files (*.tvb)|*.tvb|All Files (*.*)|*.*|Show Folders Only|.||",
                "/docs/ | tvb Files (*.tvb)|*.tvb|All Files (*.*)|*.*|Show Folders Only|.||",
                "/src/ | PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*|Show Folders Only|.||",     // last document folder
                "/src/ | asc Files (*.asc)|*.asc|All Files (*.*)|*.*|Show Folders Only|.||"}));  // remembered
}

TEST_F(ReportBatchTest, GalleryIntoOnePdf) {
  AddGalleryDevice("A", "/d/a.tvb");
  AddGalleryDevice("B", "/d/b.tvb");
  AddGalleryDevice("C", "/d/c.tvb");
  Choose(1, 0);
  m_prompts.PushFilePaths({"/out/report.pdf"});
  EXPECT_EQ(Run(nullptr), 0);
  EXPECT_EQ(m_engine.m_calls, (std::vector<std::string>{"Begin /out/report.pdf", "Render t.xml A", "Render t.xml B",
                                                        "Render t.xml C", "End"}));
  EXPECT_EQ(m_engine.m_seriesIndex, (std::vector<int>{0, 0, 0}));
  const travo::ProgressLog& progress = Progress();
  EXPECT_EQ(progress.texts,
            (std::vector<std::string>{"", "0/3 -> report.pdf", "1/3 -> report.pdf", "2/3 -> report.pdf"}));
  EXPECT_EQ(progress.percents, (std::vector<int>{0, 50, 100}));
  EXPECT_TRUE(progress.closed);
  EXPECT_EQ(m_pumps, 3);
  EXPECT_EQ(m_opened, std::vector<std::string>{"/out/report.pdf"});
  EXPECT_EQ(Boxes(), std::vector<std::string>{"3 documents successfully processed in 0.5 minutes."});
}

// The last document failed and spoilt the shared PDF, which is therefore
// not written: nothing counts as done, and the target (missing, or an older
// report) is not opened.
TEST_F(ReportBatchTest, OnePdfThatCannotBeWrittenReportsNothingDoneAndOpensNothing) {
  AddGalleryDevice("A", "/d/a.tvb");
  AddGalleryDevice("B", "/d/b.tvb");
  m_engine.m_results[1] = 1;
  m_engine.m_endResult = 1;
  Choose(1, 0);
  m_prompts.PushFilePaths({"/out/report.pdf"});
  EXPECT_EQ(Run(nullptr), 0);
  EXPECT_EQ(m_engine.m_calls.back(), "End");
  EXPECT_TRUE(m_opened.empty());

  // The same for the documents of a folder.
  const std::string folder = m_dir.File("src");
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.tvb", "b.tvb"}) travo::test::WriteText(folder + "/" + name, "x");
  m_engine.m_results[3] = 1;
  Choose(2, 0);
  m_folderAnswers = {folder};
  m_prompts.PushFilePaths({"/out/report.pdf"});
  EXPECT_EQ(Run(nullptr), 0);
  EXPECT_EQ(m_engine.m_calls.back(), "End");
  EXPECT_TRUE(m_opened.empty());
  const std::string none = "0 documents successfully processed in 0.3 minutes.\nLeft out:\n";
  EXPECT_EQ(Boxes(), (std::vector<std::string>{none + "B\n" + kNothingWritten, none + "b.tvb\n" + kNothingWritten}));
}

// Every document refused (an unsuitable template, a failing render): the
// shared PDF would hold no page, so it is not written and not opened, and
// the summary says that nothing was.
TEST_F(ReportBatchTest, NoDocumentReportedWritesNoPdf) {
  AddGalleryDevice("A", "/d/a.tvb");
  AddGalleryDevice("B", "/d/b.tvb");
  m_engine.m_results = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
  Choose(1, 0);
  m_prompts.PushFilePaths({"/out/report.pdf"});
  EXPECT_EQ(Run(nullptr), 0);
  EXPECT_EQ(m_engine.m_calls,
            (std::vector<std::string>{"Begin /out/report.pdf", "Render t.xml A", "Render t.xml B", "Discard"}));

  const std::string folder = m_dir.File("src");
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.tvb", "b.tvb"}) travo::test::WriteText(folder + "/" + name, "x");
  Choose(2, 0);
  m_folderAnswers = {folder};
  m_prompts.PushFilePaths({"/out/report.pdf"});
  EXPECT_EQ(Run(nullptr), 0);
  EXPECT_EQ(m_engine.m_calls.back(), "Discard");
  EXPECT_TRUE(m_opened.empty());
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const std::string& box : boxes) {
    EXPECT_EQ(box.rfind("0 documents successfully processed in ", 0), 0u) << box;
    EXPECT_NE(box.find(kNothingWritten), std::string::npos) << box;
  }
}

TEST_F(ReportBatchTest, OneDocumentStaysAtZeroPercent) {
  AddGalleryDevice("A", "/d/a.tvb");
  Choose(1, 0);
  m_prompts.PushFilePaths({"/out/report.pdf"});
  EXPECT_EQ(Run(nullptr), 0);
  EXPECT_EQ(Progress().percents, std::vector<int>{0});
}

TEST_F(ReportBatchTest, CancelStillClosesOpensAndSummarises) {
  AddGalleryDevice("A", "/d/a.tvb");
  AddGalleryDevice("B", "/d/b.tvb");
  AddGalleryDevice("C", "/d/c.tvb");
  Choose(1, 0);
  m_prompts.PushFilePaths({"/out/report.pdf"});
  m_prompts.PushProgressCancelAfter(1);
  EXPECT_EQ(Run(nullptr), 0);
  EXPECT_EQ(m_engine.m_calls, (std::vector<std::string>{"Begin /out/report.pdf", "Render t.xml A", "End"}));
  EXPECT_EQ(m_opened, std::vector<std::string>{"/out/report.pdf"});
  EXPECT_EQ(Boxes(), std::vector<std::string>{"1 documents successfully processed in 0.2 minutes."});
}

TEST_F(ReportBatchTest, GalleryOnePdfEachIntoAChosenFolder) {
  AddGalleryDevice("A", "/d/a.tvb");
  AddGalleryDevice("Unsaved", "");
  AddGalleryDevice("C", "/e/c.asc");
  Choose(1, 1, 1);
  m_folderAnswers = {"/pdf/"};
  EXPECT_EQ(Run(nullptr), 0);
  // The never-stored document gets no report and is not counted.
  EXPECT_EQ(m_engine.m_calls,
            (std::vector<std::string>{"GeneratePdf t.xml A /pdf/a.pdf", "GeneratePdf t.xml C /pdf/c.pdf"}));
  EXPECT_EQ(Progress().texts, (std::vector<std::string>{"", "a.pdf", "", "c.pdf"}));
  EXPECT_TRUE(m_opened.empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"2 documents successfully processed in 0.3 minutes.\nLeft out:\n"
                                              "Unsaved: never saved, so it has no folder for its report"});
}

TEST_F(ReportBatchTest, GalleryRefusals) {
  // The only gallery document closes while the wizard is open.
  HtmlReportDevice& closing = AddGalleryDevice("A", "/d/a.tvb");
  m_host.runWizard = travo::test::Script([&](CWizardReport& w) {
    Click(w, "RadioGallery", 0);
    Click(w, "ButtonNext");
    Click(w, "ButtonNext");
    m_gallery.CloseDocument(closing.m_document);
    Click(w, "ButtonNext");
  });
  EXPECT_EQ(Run(nullptr), 1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"No document specified."});

  AddGalleryDevice("B", "/d/b.tvb");
  Choose(1, 0);
  m_prompts.PushFileCancel();
  EXPECT_EQ(Run(nullptr), 1);
  m_prompts.PushFilePaths({"/out/r.pdf"});
  m_engine.m_beginResult = 7;
  EXPECT_EQ(Run(nullptr), 7);
  EXPECT_EQ(m_engine.m_calls, std::vector<std::string>{"Begin /out/r.pdf"});
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(ReportBatchTest, FolderListsEveryExtensionInTurn) {
  const std::string folder = m_dir.File("src");
  std::filesystem::create_directories(folder);
  for (const char* name : {"b.tvb", "a.asc", "c.txt"}) travo::test::WriteText(folder + "/" + name, "x");
  m_engine.m_extension = "tvb;asc";
  Choose(2, 0);
  m_folderAnswers = {folder + "/"};
  m_prompts.PushFilePaths({"/out/all.pdf"});
  EXPECT_EQ(Run(nullptr), 0);
  EXPECT_EQ(m_engine.m_calls, (std::vector<std::string>{"Info " + m_dir.File("ReportTemplates/t.xml"),
                                                        "Begin /out/all.pdf", "RenderStored t.xml " + folder + "/b.tvb",
                                                        "RenderStored t.xml " + folder + "/a.asc", "End"}));
  EXPECT_EQ(Progress().texts, (std::vector<std::string>{"", "b.tvb->all.pdf", "a.asc->all.pdf"}));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"2 documents successfully processed in 0.3 minutes."});
}

// The documents of a folder go by name, whatever order the disk lists
// them in; the summary names each document left out with the engine's
// reason, in a folder run as in a gallery run.
TEST_F(ReportBatchTest, DocumentsGoByNameAndTheLeftOutAreNamed) {
  const std::string folder = m_dir.File("src");
  std::filesystem::create_directories(folder);
  for (const char* name : {"c.tvb", "sop.tvb", "A.tvb", "b.tvb"}) travo::test::WriteText(folder + "/" + name, "x");
  m_engine.m_results = {{3, 1}};
  m_engine.m_failure = "Unsuitable template";
  Choose(2, 0);
  m_folderAnswers = {folder};
  m_prompts.PushFilePaths({"/out/all.pdf"});
  EXPECT_EQ(Run(nullptr), 0);
  std::vector<std::string> rendered;
  for (const std::string& call : m_engine.m_calls)
    if (call.rfind("RenderStored", 0) == 0) rendered.push_back(GetFileNameOfPath(call));
  EXPECT_EQ(rendered, (std::vector<std::string>{"A.tvb", "b.tvb", "c.tvb", "sop.tvb"}));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"3 documents successfully processed in 0.7 minutes.\nLeft out:\n"
                                              "sop.tvb: Unsuitable template"});

  // One PDF per document: the same names and reasons.
  m_engine.m_results = {{4, 1}, {5, 2}};
  m_engine.m_failure.clear();
  Choose(2, 1, 0);
  m_folderAnswers = {folder};
  EXPECT_EQ(Run(nullptr), 0);
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].find("\nLeft out:\nA.tvb\nb.tvb"), std::string::npos) << boxes[1];

  // The gallery: the document's name, and why a never-saved one has none.
  AddGalleryDevice("Stored", "/d/a.tvb");
  AddGalleryDevice("Unsaved", "");
  m_engine.m_results = {{8, 1}};
  m_engine.m_failure = "Errorcode=3";
  Choose(1, 1, 1);
  m_folderAnswers = {"/pdf/"};
  EXPECT_EQ(Run(nullptr), 0);
  EXPECT_EQ(Boxes().back(),
            "0 documents successfully processed in 0.2 minutes.\nLeft out:\nStored: Errorcode=3\n"
            "Unsaved: never saved, so it has no folder for its report\n" +
                kNothingWritten);
}

TEST_F(ReportBatchTest, FolderOnePdfEachBesideItsSource) {
  const std::string folder = m_dir.File("src");
  std::filesystem::create_directories(folder);
  for (const char* name : {"b.tvb", "a.asc"}) travo::test::WriteText(folder + "/" + name, "x");
  Choose(2, 1, 0);  // no Extension: ".tvb" only; same folder as the source
  m_folderAnswers = {folder};
  EXPECT_EQ(Run(nullptr), 0);
  EXPECT_EQ(m_engine.m_calls.back(), "GeneratePdfFromFile t.xml " + folder + "/b.tvb " + folder + "/b.pdf");
  EXPECT_EQ(m_engine.m_calls.size(), 2u);
  EXPECT_EQ(m_folderRequests.size(), 1u);  // no target folder asked for
}

// The device tick runs while the batch waits for the user, so that an
// acquisition goes on while the wizard or a chooser is open (it stopped for
// as long as the wizard stayed open), and it stays out while reports are
// drawn, on every road of the batch.
TEST_F(ReportBatchTest, TheTickRunsWhileTheUserChoosesAndStaysOutWhileReportsAreDrawn) {
  const std::string folder = m_dir.File("src");
  std::filesystem::create_directories(folder);
  travo::test::WriteText(folder + "/a.tvb", "x");
  HtmlReportDevice& device = AddGalleryDevice("A", "/d/a.tvb");
  const struct {
    const char* road;
    int documents, multiple, target;
    bool targetFile;
    std::vector<std::string> folders;
  } roads[] = {
      {"current document", 0, 0, 0, true, {}},
      {"gallery into one PDF", 1, 0, 0, true, {}},
      {"gallery, a PDF each into a folder", 1, 1, 1, false, {"/pdf/"}},
      {"folder into one PDF", 2, 0, 0, true, {folder}},
      {"folder, a PDF each into a folder", 2, 1, 1, false, {folder, "/pdf/"}},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    Choose(road.documents, road.multiple, road.target);
    const CWizardReport::Runner chosen = m_host.runWizard;
    std::vector<int> wizardLocks;
    m_host.runWizard = [&, chosen](CWizardReport& wizard) {
      wizardLocks.push_back(m_tickLock);
      return chosen(wizard);
    };
    m_folderAnswers = road.folders;
    m_folderLocks.clear();
    m_engine.m_drawingLocks.clear();
    if (road.targetFile) m_prompts.PushFilePaths({"/out/r.pdf"});
    EXPECT_EQ(Run(&device), 0);
    EXPECT_EQ(wizardLocks, std::vector<int>{0});
    EXPECT_EQ(m_folderLocks, std::vector<int>(road.folders.size(), 0));
    ASSERT_FALSE(m_engine.m_drawingLocks.empty());
    EXPECT_EQ(m_engine.m_drawingLocks, std::vector<int>(m_engine.m_drawingLocks.size(), 1));
  }
}

TEST_F(ReportBatchTest, FolderRefusals) {
  const std::string empty = m_dir.File("empty");
  std::filesystem::create_directories(empty);
  Choose(2, 0);
  m_engine.m_infoFails = true;
  EXPECT_EQ(Run(nullptr), 1);
  m_engine.m_infoFails = false;
  Choose(2, 0);
  EXPECT_EQ(Run(nullptr), 1);  // source folder cancelled
  Choose(2, 0);
  m_folderAnswers = {empty};
  EXPECT_EQ(Run(nullptr), 1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"No files found."});
}

TEST(ReportBatchText, SummaryAndTargets) {
  EXPECT_EQ(CReportBatch::SummaryText(3, 30000), "3 documents successfully processed in 0.5 minutes.");
  EXPECT_EQ(CReportBatch::SummaryText(3, 90000), "3 documents successfully processed in 2 minutes.");
  EXPECT_EQ(CReportBatch::SummaryText(0, 0), "0 documents successfully processed in 0 minutes.");
  struct Case {
    const char* document;
    const char* target;
  } cases[] = {
      {"/d/run.tvb", "/d/run.pdf"},
      {"C:\\d\\run.tvb", "C:\\d\\run.pdf"},
      {"/d/run.1.tvb", "/d/run.1.pdf"},
      {"/d.1/run", "/d.1/run.pdf"},  // a dot of a folder is no extension
      {"run.tvb", ""},               // never stored in a folder
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(travo::ReportTargetForDocument(c.document), c.target) << c.document;
}

}  // namespace
