// The document windows on an MDI area: files opened through the templates,
// plot windows of a device, Ctrl+Tab, showing a record, the gallery and
// File Open; the live-plot document's commands through the program's
// command rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppFrame.h"
#include "DeviceGallery.h"
#include "DeviceGeneric.h"
#include "Format.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "PromptHost.h"
#include "QtTestApplication.h"
#include "RecordKinds.h"
#include "SeriesTools.h"
#include "ShellApp.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "TrevanorApp.h"
#include "TrevanorDoc.h"
#include "chart/ViewGraph.h"
#include "documents/DocumentManager.h"
#include "documents/ShellDocuments.h"
#include "poincare/StokesWnd.h"
#include "poincare/ViewPoincare.h"
#include "services/AppCounters.h"
#include "services/AppDocuments.h"

namespace {

TRAVO_QT_TEST_APPLICATION("shell_documents_tests", false);

std::unique_ptr<CMeasurementSOP> MakeSop(int rows) {
  auto sop = std::make_unique<CMeasurementSOP>();
  sop->SetRowCount(rows);
  CStokesVector* stokes = sop->GetStokesRows();
  for (int i = 0; i < rows; ++i) stokes[i] = CStokesVector(1.0f, 0.6f, 0.0f, 0.8f * static_cast<float>(i % 2));
  return sop;
}

// A device with a sphere plot (template 2) and two chart plots (template 3)
// and a current measurement that the test sets.
class PlotDevice : public CDeviceGeneric {
 public:
  explicit PlotDevice(std::string name) : m_name(std::move(name)) {
    AddPlot("Poincare", 1, 3, 2, 0, nullptr);
    AddPlot("Stokes", 2, 3, 3, 0, nullptr);
    AddPlot("DOP", 6, 1, 3, 0, nullptr);
  }
  CMeasurementGeneric* GetCurrentMeasurement(int) override { return current; }
  std::string GetName() override { return m_name; }
  int SaveSettings() override { return 0; }
  int LoadSettings() override { return 0; }
  void OnDeviceEvent(CObject* source, uint32_t event, std::intptr_t argument) override {
    events.push_back(travo::StrFormat("%d %s", event, argument ? "arg" : "0"));
    (void)source;
  }

  CMeasurementGeneric* current = nullptr;
  std::vector<std::string> events;

 private:
  std::string m_name;
};

// The devices reach the manager's templates and plot windows.
class ManagerDeviceUi : public travo::ClosedDeviceUi {
 public:
  explicit ManagerDeviceUi(travo::DocumentManager& manager) : m_manager(manager) {}
  travo::IDocumentTemplate* GetDocTemplate(unsigned viewId) override {
    return m_manager.GetDocTemplate(static_cast<int>(viewId));
  }

 private:
  travo::DocumentManager& m_manager;
};

// A scripted user whose file dialog lets the test look around first.
class SpyingPromptHost : public travo::ScriptedPromptHost {
 public:
  bool FileDialog(travo::FileDialogRequest& request) override {
    if (onFileDialog) onFileDialog(request);
    return ScriptedPromptHost::FileDialog(request);
  }
  std::function<void(const travo::FileDialogRequest&)> onFileDialog;
};

class DocumentManagerTest : public ::testing::Test {
 protected:
  DocumentManagerTest() {
    app->InstallServices();
    area.resize(900, 600);
    area.show();
    manager = std::make_unique<travo::DocumentManager>(*app, [this] { return &area; });
    manager->CreateDocTemplates();
    app->SetDocumentWindows(manager.get());
    deviceUi = std::make_unique<ManagerDeviceUi>(*manager);
    scopedUi.emplace(*deviceUi);
  }
  ~DocumentManagerTest() override {
    app->SetDocumentWindows(nullptr);
    manager.reset();
    scopedUi.reset();
    app.reset();
  }

  PlotDevice* AddDevice(const std::string& name) {
    auto* device = new PlotDevice(name);
    app->AddDevice(device);
    return device;
  }

  // A stored SOP document written by our own code.
  std::string WriteSopFile(const std::string& name, int rows = 3) {
    CStoredDoc document;
    auto sop = MakeSop(rows);
    EXPECT_EQ(document.Add(*sop), 0);
    const std::string path = folder.File(name);
    EXPECT_TRUE(document.OnSaveDocument(path));
    return path;
  }

  std::string ClassOf(CViewBase* view) { return view ? view->GetRuntimeClass()->m_lpszClassName : "none"; }

  travo::test::TempDir folder;
  SpyingPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app = std::make_unique<CTrevanorApp>();
  QMdiArea area;
  std::unique_ptr<travo::DocumentManager> manager;
  std::unique_ptr<ManagerDeviceUi> deviceUi;
  std::optional<travo::ScopedDeviceUi> scopedUi;
};

TEST_F(DocumentManagerTest, OpensFilesInTheirTemplatesWindowsAndGallery) {
  const std::string tvb = WriteSopFile("run.tvb");
  const std::string asc = WriteSopFile("run.asc");

  CObject* sphereDocument = manager->OpenDocumentFile(tvb);
  ASSERT_NE(sphereDocument, nullptr);
  CObject* chartDocument = manager->OpenDocumentFile(asc);
  ASSERT_NE(chartDocument, nullptr);
  EXPECT_EQ(app->GetLastStatus(), "File opened: " + asc);
  EXPECT_EQ(manager->GetDocTemplate(0)->GetDocuments(), std::vector<CObject*>{sphereDocument});
  EXPECT_EQ(manager->GetDocTemplate(1)->GetDocuments(), std::vector<CObject*>{chartDocument});
  ASSERT_EQ(manager->GetViews(sphereDocument).size(), 1u);
  EXPECT_EQ(ClassOf(manager->GetViews(sphereDocument).front()), "CViewPoincare");
  EXPECT_EQ(ClassOf(manager->GetViews(chartDocument).front()), "CViewGraph");
  EXPECT_EQ(area.subWindowList().size(), 2);
  EXPECT_EQ(manager->GetActiveDocument(), chartDocument);

  // One gallery device per stored document, in template order.
  ASSERT_EQ(app->GetGalleryCount(), 2);
  EXPECT_EQ(static_cast<CDeviceGallery*>(app->GetGallery(0))->GetMeasurement(), sphereDocument);
  EXPECT_EQ(static_cast<CDeviceGallery*>(app->GetGallery(1))->GetMeasurement(), chartDocument);

  // The same file again only brings its window forward.
  EXPECT_EQ(manager->OpenDocumentFile(tvb), sphereDocument);
  EXPECT_EQ(area.subWindowList().size(), 2);
  EXPECT_EQ(manager->GetActiveDocument(), sphereDocument);

  // A file that cannot be read opens nothing and leaves no document behind;
  // the status bar says so instead of what went before.
  app->SetStatusMessage("Reference Stored");
  prompts.PushMessageBoxResult(travo::IDOK);
  EXPECT_EQ(manager->OpenDocumentFile(folder.File("missing.tvb")), nullptr);
  EXPECT_EQ(manager->GetStoredDocuments().size(), 2u);
  EXPECT_EQ(area.subWindowList().size(), 2);
  EXPECT_EQ(app->GetLastStatus(), "File not opened: " + folder.File("missing.tvb"));
  // The next open that succeeds tells itself in its turn: the refusal does
  // not stand beside the document that is open now.
  EXPECT_EQ(manager->OpenDocumentFile(tvb), sphereDocument);
  EXPECT_EQ(app->GetLastStatus(), "File opened: " + tvb);

  // Closing the last window closes the document; the gallery follows.
  delete manager->GetViews(sphereDocument).front()->GetParentFrame();
  EXPECT_EQ(manager->GetStoredDocuments(), std::vector<CStoredDoc*>{static_cast<CStoredDoc*>(chartDocument)});
  app->SaveGalleryList();
  EXPECT_EQ(app->GetProfileInt("Gallery", "nGallery", -1), 1);
  EXPECT_EQ(app->GetProfileString("Gallery", "Gallery0", ""), asc);
}

// A file whose bytes the system cannot read (a failing disk; here a link to
// this process's memory file, whose first read gives EIO), on every road that
// opens one: told with the system's cause, not opened, and the document
// already open stays with its rows.
TEST_F(DocumentManagerTest, AFileThatCannotBeReadIsToldOnEveryRoadAndNothingIsLost) {
  const std::string kept = WriteSopFile("kept.tvb", 5);
  // Import Series opens the first file by name: this one comes after.
  const std::string other = WriteSopFile("z-other.tvb", 4);
  CObject* open = manager->OpenDocumentFile(kept);
  ASSERT_NE(open, nullptr);
  const struct {
    const char* road;
    std::function<void(const std::string& path)> open;
  } roads[] = {
      {"open", [&](const std::string& path) { EXPECT_EQ(manager->OpenDocumentFile(path), nullptr); }},
      {"File Open",
       [&](const std::string& path) {
         prompts.PushFilePaths({path});
         manager->OnFileOpen();
       }},
      {"gallery restore",
       [&](const std::string& path) {
         app->SaveGalleryList();
         app->WriteProfileInt("Gallery", "nGallery", 2);
         app->WriteProfileString("Gallery", "Gallery1", path);
         EXPECT_EQ(app->RestoreGallery(), 0);
       }},
      {"Import Series",
       [&](const std::string& path) {
         EXPECT_EQ(travo::MergeSeriesFiles({path, other}), nullptr);
       }},
  };
  // The memory file is 0 bytes long: a reader that reads no further than
  // the length (ASCII text, result files) finds it empty, so the roads are
  // taken with the binary form, which reads its head whatever the length.
  for (const char* name : {"unread.tvb"}) {
    const std::string path = folder.File(name);
    std::filesystem::create_symlink("/proc/self/mem", path);
    for (const auto& road : roads) {
      SCOPED_TRACE(std::string(name) + " by " + road.road);
      const size_t asked = prompts.Requests().size();
      prompts.PushMessageBoxResult(travo::IDOK);
      road.open(path);
      std::vector<std::string> boxes;
      for (size_t i = asked; i < prompts.Requests().size(); ++i)
        if (prompts.Requests()[i].kind == travo::PromptKind::MessageBox) boxes.push_back(prompts.Requests()[i].text);
      EXPECT_EQ(boxes, std::vector<std::string>{"Could Not Open File: " + path +
                                                " could not be read (Input/output error). It was not opened."});
      EXPECT_EQ(app->GetLastStatus(), "File not opened: " + path);
      ASSERT_EQ(manager->GetStoredDocuments(), std::vector<CStoredDoc*>{static_cast<CStoredDoc*>(open)});
      EXPECT_EQ(static_cast<CStoredDoc*>(open)->GetFirstSeries().GetAt(0)->GetRowCount(), 5);
    }
  }
  // Import Series with the unread file behind a readable one: the series
  // holds the records that could be read.
  CStoredDoc* series = travo::MergeSeriesFiles({WriteSopFile("a-first.tvb", 4), folder.File("unread.tvb")});
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(series->GetFirstSeries().GetCount(), 1);
  EXPECT_EQ(series->GetFirstSeries().GetAt(0)->GetRowCount(), 4);
}

// A reopened file starts on its main plot: a result on its DGD curve, a SOP
// record on the sphere; every tab names the plot it opens, and a sphere
// shows a SOP record (a result's raw record), never a result's rows.
TEST_F(DocumentManagerTest, AReopenedFileStartsOnItsMainPlotAndItsSphereShowsTheRawRecord) {
  auto result = [](bool withRaw) {
    auto pmd = std::make_unique<CMeasurementPMD>();
    pmd->SetMeasurementType(CMeasurementPMD::kTypeFull);
    pmd->SetRowCount(4);
    for (int r = 0; r < 4; ++r) {
      // Every value written: a new row holds what its memory held.
      for (int k = 0; k < CMeasurementPMD::kRowFloats; ++k) pmd->SetRowFloat(r, k, 0.0f);
      pmd->SetRowFloat(r, 0, 1550.0f + static_cast<float>(r));
      pmd->SetRowFloat(r, 1, 2.0f);
    }
    if (withRaw) {
      std::unique_ptr<CMeasurementSOP> raw = MakeSop(24);
      raw->SetTitle("SOPRawData");
      pmd->AddSubData(std::move(raw));
    }
    return pmd;
  };
  auto write = [&](const std::string& name, const CMeasurementGeneric* pmd, const CMeasurementGeneric* sop) {
    CStoredDoc document;
    EXPECT_EQ(pmd ? document.Add(*pmd) : document.Add(*sop), 0);
    const std::string path = folder.File(name);
    EXPECT_TRUE(document.OnSaveDocument(path));
    return path;
  };
  const std::unique_ptr<CMeasurementPMD> withRaw = result(true), withoutRaw = result(false);
  const std::unique_ptr<CMeasurementSOP> sweep = MakeSop(5);
  // The result cut inside its raw record's table (its S0 read for 10 of 24
  // rows): the raw record's title, stored behind its table, is lost.
  auto cutInRaw = [&] {
    const std::string whole = write("whole.tvb", withRaw.get(), nullptr);
    std::vector<uint8_t> bytes = travo::test::ReadBytes(whole);
    // The result's header, then its raw record's.
    const uint8_t header[4] = {0x19, 0x73, 0x08, 0x06};
    auto raw = std::search(bytes.begin(), bytes.end(), std::begin(header), std::end(header));
    EXPECT_NE(raw, bytes.end());
    raw = std::search(raw + 4, bytes.end(), std::begin(header), std::end(header));
    EXPECT_NE(raw, bytes.end());
    bytes.resize(static_cast<size_t>(raw - bytes.begin()) + 36 + 10 * 4);
    travo::test::WriteBytes(folder.File("raw-cut.tvb"), bytes);
    return folder.File("raw-cut.tvb");
  };
  const struct {
    const char* name;
    std::string path;
    const char* firstView;
    const char* firstPlot;
    bool rawPlot;  // a "Poincare" tab for the raw record
  } cases[] = {
      {"result with its raw record", write("result.tvb", withRaw.get(), nullptr), "CViewGraph", "DGD", true},
      {"result alone", write("bare.tvb", withoutRaw.get(), nullptr), "CViewGraph", "DGD", false},
      {"SOP sweep", write("sweep.tvb", nullptr, sweep.get()), "CViewPoincare", "Poincare", false},
      {"result cut inside its raw record", cutInRaw(), "CViewGraph", "DGD", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* document = dynamic_cast<CStoredDoc*>(manager->OpenDocumentFile(c.path));
    ASSERT_NE(document, nullptr);
    const std::vector<CViewBase*> views = manager->GetViews(document);
    ASSERT_EQ(views.size(), 1u);
    CViewBase* first = views.front();
    EXPECT_EQ(ClassOf(first), c.firstView);
    auto* gallery = dynamic_cast<CDeviceGallery*>(first->GetDevice());
    ASSERT_NE(gallery, nullptr);
    const int plot = travo::DocumentManager::GetDataSetIndex(first);
    ASSERT_GE(plot, 0);
    EXPECT_EQ(gallery->GetPlotName(plot), c.firstPlot);
    // The tabs are the gallery's plots, the first view's own marked.
    QTabBar* tabs = nullptr;
    if (auto* chart = dynamic_cast<CViewGraph*>(first)) {
      tabs = chart->GetTabs();
      EXPECT_EQ(chart->GetRecord(), document->GetCurrentMeasurement());
    } else if (auto* sphere = dynamic_cast<CViewPoincare*>(first)) {
      tabs = sphere->GetTabs();
      ASSERT_NE(sphere->GetStokesWnd(), nullptr);
      EXPECT_EQ(sphere->GetStokesWnd()->GetMeasurement(), document->GetCurrentMeasurement());
    }
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), gallery->GetPlotCount());
    for (int i = 0; i < tabs->count(); ++i) EXPECT_EQ(tabs->tabText(i).toStdString(), gallery->GetPlotName(i)) << i;
    EXPECT_EQ(tabs->currentIndex(), plot);

    // A result's sphere: the raw record it carries, or nothing at all.
    if (std::string(c.firstView) == "CViewGraph") {
      int raw = -1;
      for (int i = 0; i < gallery->GetPlotCount(); ++i)
        if (gallery->GetPlotName(i) == "Poincare") raw = i;
      EXPECT_EQ(raw >= 0, c.rawPlot);
      CMeasurementGeneric* result = document->GetCurrentMeasurement();
      CMeasurementGeneric* rawRecord = result->FindSubData("SOPRawData");
      if (!result->GetDamage().empty()) {
        // Read in part, untitled: the rows its S0 reached.
        ASSERT_EQ(result->GetSubDataCount(), 1);
        rawRecord = result->GetSubDataAt(0);
        EXPECT_EQ(rawRecord->GetTitle(), "");
        EXPECT_EQ(rawRecord->GetRowCount(), 10);
      }
      EXPECT_EQ(CDeviceGallery::SphereRecord(result), rawRecord);
      if (raw >= 0) {
        EXPECT_EQ(gallery->GetCurrentMeasurement(raw), rawRecord);
        // The tab's click opens the plot in its own view.
        CViewBase* shown = manager->OpenPlotWindow(gallery, raw, false);
        auto* sphere = dynamic_cast<CViewPoincare*>(shown);
        ASSERT_NE(sphere, nullptr) << ClassOf(shown);
        EXPECT_EQ(sphere->GetStokesWnd()->GetMeasurement(), rawRecord);
        EXPECT_EQ(sphere->GetTabs()->currentIndex(), raw);
      }
    }
    manager->CloseDocument(document);
  }
}

TEST_F(DocumentManagerTest, APlotOpensOnceUnlessForcedAndAFurtherWindowSharesTheDocument) {
  PlotDevice* device = AddDevice("Pol");
  auto sop = MakeSop(4);
  device->current = sop.get();

  CViewBase* chart = manager->OpenPlotWindow(device, 1, false);
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(ClassOf(chart), "CViewGraph");
  EXPECT_EQ(travo::DocumentManager::GetDataSetIndex(chart), 1);
  auto* live = dynamic_cast<CTrevanorDoc*>(device->GetPlotData());
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->m_pOwnerDevice, device);
  EXPECT_EQ(chart->GetDevice(), device);

  // The same plot again: the same window, activated.
  CViewBase* sphere = manager->OpenPlotWindow(device, 0, false);
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(ClassOf(sphere), "CViewPoincare");
  EXPECT_EQ(manager->GetViewDocument(sphere), live);
  EXPECT_EQ(manager->OpenPlotWindow(device, 1, false), chart);
  EXPECT_EQ(manager->GetActiveView(), chart);
  EXPECT_EQ(area.subWindowList().size(), 2);

  int plot = -2;
  EXPECT_EQ(manager->GetActivePlotDevice(plot), device);
  EXPECT_EQ(plot, 1);

  // Forced: a second window on the same document.
  CViewBase* second = manager->OpenPlotWindow(device, 1, true);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, chart);
  EXPECT_EQ(manager->GetViewDocument(second), live);
  EXPECT_EQ(manager->GetViews(live).size(), 3u);

  // The devices see the windows as plot views.
  std::vector<travo::IPlotView*> views = manager->GetOpenPlotViews();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[1]->GetKind(), travo::IPlotView::Kind::Sphere);
  EXPECT_EQ(views[1]->GetDevice(), device);
  EXPECT_EQ(views[1]->GetTemplate(), manager->GetDocTemplate(2));

  // The last window closing lets the device go of its plot data.
  for (CViewBase* view : manager->GetViews(live)) delete view->GetParentFrame();
  EXPECT_EQ(device->GetPlotData(), nullptr);
  EXPECT_TRUE(manager->CollectViews().empty());
}

TEST_F(DocumentManagerTest, NextViewCyclesChartsThenSpheres) {
  PlotDevice* first = AddDevice("A");
  PlotDevice* second = AddDevice("B");
  CViewBase* g1 = manager->OpenPlotWindow(first, 1, false);
  CViewBase* g2 = manager->OpenPlotWindow(second, 2, false);
  CViewBase* p1 = manager->OpenPlotWindow(first, 0, false);
  ASSERT_TRUE(g1 && g2 && p1);
  EXPECT_EQ(manager->CollectViews("CViewGraph"), (std::vector<CViewBase*>{g1, g2}));
  EXPECT_EQ(manager->CollectViews("CViewPoincare"), std::vector<CViewBase*>{p1});
  EXPECT_EQ(manager->CollectViews("CViewBase").size(), 3u);
  EXPECT_TRUE(manager->CollectViews("NoSuchClass").empty());

  manager->OpenPlotWindow(first, 1, false);  // G1 active
  std::vector<CViewBase*> seen;
  for (int i = 0; i < 3; ++i) {
    manager->OnNextView();
    seen.push_back(manager->GetActiveView());
  }
  EXPECT_EQ(seen, (std::vector<CViewBase*>{g2, p1, g1}));
  EXPECT_EQ(app->GetCurrentDevice(), first);
}

TEST_F(DocumentManagerTest, NextViewWithOneChartReactivatesItAndStillBroadcasts) {
  PlotDevice* device = AddDevice("A");
  CViewBase* only = manager->OpenPlotWindow(device, 2, false);
  ASSERT_NE(only, nullptr);
  device->events.clear();
  manager->OnNextView();
  EXPECT_EQ(manager->GetActiveView(), only);
  EXPECT_EQ(app->GetCurrentDevice(), device);
  EXPECT_EQ(device->events, (std::vector<std::string>{"32 0", "1 0"}));
}

TEST_F(DocumentManagerTest, ShowMeasurementPicksTheTemplateByRecordKind) {
  auto sop = MakeSop(5);
  CObject* sopDocument = manager->ShowMeasurement(sop.get(), nullptr);
  ASSERT_NE(sopDocument, nullptr);
  EXPECT_TRUE(manager->GetDocTemplate(0)->HasDocument(sopDocument));
  auto* stored = static_cast<CStoredDoc*>(sopDocument);
  EXPECT_EQ(stored->GetKind(), 1);
  ASSERT_NE(stored->GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(stored->GetCurrentMeasurement()->GetRowCount(), 5);
  EXPECT_NE(stored->GetCurrentMeasurement(), sop.get());  // a copy
  EXPECT_EQ(ClassOf(manager->GetViews(sopDocument).front()), "CViewPoincare");
  // "Move to Gallery": the new document is in the gallery.
  ASSERT_EQ(app->GetGalleryCount(), 1);
  EXPECT_NE(app->FindGalleryDevice(sopDocument), nullptr);

  CMeasurementPMD pmd;
  CObject* pmdDocument = manager->ShowMeasurement(&pmd, nullptr);
  ASSERT_NE(pmdDocument, nullptr);
  EXPECT_TRUE(manager->GetDocTemplate(1)->HasDocument(pmdDocument));
  EXPECT_EQ(ClassOf(manager->GetViews(pmdDocument).front()), "CViewGraph");
  EXPECT_EQ(app->GetGalleryCount(), 2);

  // A second SOP record into the given document.
  auto more = MakeSop(2);
  EXPECT_EQ(manager->ShowMeasurement(more.get(), sopDocument), sopDocument);
  EXPECT_EQ(stored->GetFirstSeries().GetCount(), 2);

  // A table record: nothing attached, nothing opened, the document back.
  CMeasurementTable table;
  const int windows = static_cast<int>(area.subWindowList().size());
  EXPECT_EQ(manager->ShowMeasurement(&table, sopDocument), sopDocument);
  EXPECT_EQ(manager->ShowMeasurement(&table, nullptr), nullptr);
  EXPECT_EQ(static_cast<int>(area.subWindowList().size()), windows);
  EXPECT_EQ(stored->GetFirstSeries().GetCount(), 2);
  EXPECT_EQ(manager->GetStoredDocuments().size(), 2u);
}

// Every kind of the table shown as a live record is: a measured kind in a
// new stored document of its kind, in the sphere's template for Stokes
// records and the chart's for the others, in the gallery with the
// document's series; an imported kind nowhere.
TEST_F(DocumentManagerTest, ShowMeasurementTakesEveryMeasuredKindOfTheTable) {
  size_t documents = 0;
  for (const travo::records::RecordKind& kind : travo::records::Kinds()) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<CMeasurementGeneric> record = travo::records::NewRecord(kind);
    if (kind.measured) record->SetRowCount(4);
    CObject* document = manager->ShowMeasurement(record.get(), nullptr);
    if (!kind.measured) {
      EXPECT_EQ(document, nullptr);
      EXPECT_EQ(manager->GetStoredDocuments().size(), documents);
      continue;
    }
    ASSERT_NE(document, nullptr);
    ++documents;
    const bool sphere = kind.content == travo::records::Content::kStokes;
    EXPECT_TRUE(manager->GetDocTemplate(sphere ? 0 : 1)->HasDocument(document));
    EXPECT_EQ(ClassOf(manager->GetViews(document).front()), sphere ? "CViewPoincare" : "CViewGraph");
    auto* stored = static_cast<CStoredDoc*>(document);
    EXPECT_EQ(stored->GetKind(), kind.type);
    ASSERT_NE(stored->GetSeries(), nullptr);
    EXPECT_EQ(stored->GetSeries()->GetCount(), 1);
    EXPECT_EQ(stored->GetCurrentMeasurement()->GetRowCount(), 4);
    auto* gallery = dynamic_cast<CDeviceGallery*>(app->FindGalleryDevice(stored));
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(gallery->GetPlotSeries(0), stored->GetSeries());
    EXPECT_GT(gallery->GetPlotCount(), 0);
  }
  EXPECT_EQ(manager->GetStoredDocuments().size(), documents);
}

TEST_F(DocumentManagerTest, RestoreGalleryOpensTheListedFilesAndRewritesTheList) {
  const std::string a = WriteSopFile("a.tvb");
  const std::string c = WriteSopFile("c.asc");
  app->WriteProfileInt("Gallery", "nGallery", 3);
  app->WriteProfileString("Gallery", "Gallery0", a);
  app->WriteProfileString("Gallery", "Gallery1", "");
  app->WriteProfileString("Gallery", "Gallery2", c);
  // The list says none while the files open, so a crash does not repeat.
  std::vector<int> countWhileOpening;
  manager->GetDocTemplate(0);
  app->SetDocumentWindows(nullptr);
  class Spy : public travo::IDocumentWindows {
   public:
    Spy(travo::DocumentManager& m, CTrevanorApp& app, std::vector<int>& seen) : m_m(m), m_app(app), m_seen(seen) {}
    std::vector<CStoredDoc*> GetStoredDocuments() override { return m_m.GetStoredDocuments(); }
    CObject* OpenDocumentFile(const std::string& path) override {
      m_seen.push_back(m_app.GetProfileInt("Gallery", "nGallery", -1));
      opened.push_back(path);
      return m_m.OpenDocumentFile(path);
    }
    CObject* ShowMeasurement(CMeasurementGeneric* r, CObject* d) override { return m_m.ShowMeasurement(r, d); }
    bool SaveDocument(CObject* d) override { return m_m.SaveDocument(d); }
    void CloseDocument(CObject* d) override { m_m.CloseDocument(d); }
    std::vector<std::string> opened;

   private:
    travo::DocumentManager& m_m;
    CTrevanorApp& m_app;
    std::vector<int>& m_seen;
  } spy(*manager, *app, countWhileOpening);
  app->SetDocumentWindows(&spy);

  EXPECT_EQ(app->RestoreGallery(), 0);
  EXPECT_EQ(spy.opened, (std::vector<std::string>{a, c}));
  EXPECT_EQ(countWhileOpening, (std::vector<int>{0, 0}));
  EXPECT_EQ(app->GetProfileInt("Gallery", "nGallery", -1), 2);
  EXPECT_EQ(app->GetProfileString("Gallery", "Gallery0", ""), a);
  EXPECT_EQ(app->GetProfileString("Gallery", "Gallery1", ""), c);
  app->SetDocumentWindows(manager.get());
}

TEST_F(DocumentManagerTest, FileOpenOpensTheChosenFilesInAscendingOrderWithTheTickHeld) {
  const std::string a = WriteSopFile("a.tvb");
  const std::string b = WriteSopFile("b.tvb");
  prompts.PushFilePaths({b, a});
  app->m_strLastOpenFolder = folder.File("start") + "/";
  int tickLockDuringDialog = -1;
  prompts.onFileDialog = [&](const travo::FileDialogRequest& request) {
    tickLockDuringDialog = app->GetTickLock();
    EXPECT_TRUE(request.open);
    EXPECT_TRUE(request.multiSelect);
    EXPECT_EQ(request.filter, travo::DocumentManager::kOpenFilter);
    EXPECT_EQ(request.defaultName, folder.File("start") + "/*.tvb;*.asc;*.pmr;*.cd");
  };
  manager->OnFileOpen();
  prompts.onFileDialog = nullptr;
  EXPECT_EQ(tickLockDuringDialog, 1);
  EXPECT_EQ(app->GetTickLock(), 0);
  std::vector<CStoredDoc*> documents = manager->GetStoredDocuments();
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0]->GetPathName(), a);
  EXPECT_EQ(documents[1]->GetPathName(), b);
  EXPECT_EQ(app->m_strLastOpenFolder, folder.Path().string() + "/");
  EXPECT_EQ(app->GetProfileInt("Gallery", "nGallery", -1), 2);

  // Cancel opens nothing, yet the gallery list is written again.
  app->WriteProfileInt("Gallery", "nGallery", 7);
  prompts.PushFileCancel();
  manager->OnFileOpen();
  EXPECT_EQ(manager->GetStoredDocuments().size(), 2u);
  EXPECT_EQ(app->GetProfileInt("Gallery", "nGallery", -1), 2);
  EXPECT_EQ(app->GetTickLock(), 0);
}

TEST_F(DocumentManagerTest, ADeviceThatGoesTakesItsPlotWindowsWithIt) {
  PlotDevice* device = AddDevice("Pol");
  ASSERT_NE(manager->OpenPlotWindow(device, 1, false), nullptr);
  ASSERT_NE(manager->OpenPlotWindow(device, 0, false), nullptr);
  const std::string file = WriteSopFile("kept.tvb");
  ASSERT_NE(manager->OpenDocumentFile(file), nullptr);

  app->DeleteDevice(device);
  EXPECT_EQ(manager->CollectViews().size(), 1u);
  EXPECT_EQ(area.subWindowList().size(), 1);
  EXPECT_EQ(manager->GetStoredDocuments().size(), 1u);
}

TEST_F(DocumentManagerTest, AModifiedDocumentAsksBeforeItsLastWindowCloses) {
  auto sop = MakeSop(2);
  auto* document = static_cast<CStoredDoc*>(manager->ShowMeasurement(sop.get(), nullptr));
  ASSERT_NE(document, nullptr);
  ASSERT_TRUE(document->IsModified());
  QMdiSubWindow* frame = area.subWindowList().front();
  prompts.PushMessageBoxResult(travo::IDCANCEL);
  frame->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(manager->GetStoredDocuments().size(), 1u);

  prompts.PushMessageBoxResult(travo::IDNO);
  frame->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(manager->GetStoredDocuments().empty());
  EXPECT_TRUE(area.subWindowList().empty());
}

// Save As of a stored document: the document windows ask for the file
// (cancel writes nothing), a name typed without extension gets ".tvb", the
// folder and the file are remembered, and the next Save As offers the
// document's own file; a Save of a named document asks nothing.
TEST_F(DocumentManagerTest, SaveAsAsksForTheFileAndRemembersIt) {
  CStoredDoc doc;
  auto sop = MakeSop(2);
  ASSERT_EQ(doc.Add(*sop), 0);
  travo::IAppDocuments& documents = travo::AppDocuments();
  documents.SetDocumentFolder(folder.Path().string() + "/");

  prompts.PushFileCancel();
  EXPECT_FALSE(manager->SaveStoredDocument(doc, true));
  prompts.PushFilePaths({folder.File("named")});
  ASSERT_TRUE(manager->SaveStoredDocument(doc, true));
  auto requests = prompts.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].file.defaultName, folder.Path().string() + "/*.tvb");
  EXPECT_EQ(requests[0].file.filter,
            "Trevanor Binary (*.tvb)|*.tvb|Trevanor ASCII (*.asc)|*.asc|All Files (*.*)|*.*||");
  EXPECT_FALSE(requests[0].file.open);
  EXPECT_TRUE(std::filesystem::exists(folder.File("named.tvb")));
  EXPECT_EQ(doc.GetPathName(), folder.File("named.tvb"));
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(documents.GetLastSavePath(), folder.File("named.tvb"));
  EXPECT_EQ(documents.GetDocumentFolder(), folder.Path().string() + "/");

  doc.SetModifiedFlag(true);
  EXPECT_TRUE(manager->SaveStoredDocument(doc, false));
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(prompts.Requests().size(), 2u);
  prompts.PushFileCancel();
  EXPECT_FALSE(manager->SaveStoredDocument(doc, true));
  EXPECT_EQ(prompts.Requests().back().file.defaultName, folder.File("named.tvb"));
  EXPECT_EQ(travo::AppCounters().GetSaveInProgress(), 0);
}

// A frame that takes documents into its post-processing bar.
class PostProcessingFrame : public travo::IAppFrame {
 public:
  void SetStatusText(const std::string&, bool) override {}
  void SetStatusProgress(double) override {}
  void ProcessPaintMessages() override {}
  bool HasApplicationBar(int) override { return true; }
  void ShowApplicationBar(int index, bool shown) override { shownBars.push_back(shown ? index : -1 - index); }
  bool OfferDocumentToBar(int, CObject* document) override {
    offered.push_back(document);
    return takes;
  }
  void OnBarDeviceEvent(int, uint32_t, std::intptr_t) override {}
  void OnFrameDeviceEvent(uint32_t, std::intptr_t) override {}
  void UpdateAllViews(CObject*, uint32_t, std::intptr_t) override {}

  bool takes = true;
  std::vector<CObject*> offered;
  std::vector<int> shownBars;
};

// With the option set, a file the user opens goes to the post-processing
// bar, and the bar is shown when it takes the document; without the option
// nothing is offered.
TEST_F(DocumentManagerTest, AnOpenedFileGoesToThePostProcessingBarWhenTheOptionIsSet) {
  PostProcessingFrame frame;
  app->SetFrame(&frame);
  const struct {
    const char* name;
    bool option;
    bool takes;
    size_t offered;
    std::vector<int> shown;
  } cases[] = {
      {"off.tvb", false, true, 0, {}},
      {"declined.tvb", true, false, 1, {}},
      {"taken.tvb", true, true, 1, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame.offered.clear();
    frame.shownBars.clear();
    frame.takes = c.takes;
    app->SetPostProcessingFlag(c.option);
    CObject* document = manager->OpenDocumentFile(WriteSopFile(c.name));
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(frame.offered.size(), c.offered);
    if (c.offered) {
      EXPECT_EQ(frame.offered[0], document);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.shownBars, c.shown);
  }
  app->SetFrame(nullptr);
}

}  // namespace
