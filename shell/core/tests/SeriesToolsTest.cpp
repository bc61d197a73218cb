// Series import, the merge behind it and the recalculation of stored PMD
// files, over real files in a private folder, a document manager that opens
// them as stored documents, and a scripted user.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EvaluationPMD.h"
#include "FibreSimulator.h"
#include "Format.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "PromptHost.h"
#include "SeriesTools.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppResultDisplay.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

namespace {

namespace fs = std::filesystem;
using travo::test::ReadBytes;
using travo::test::TempDir;

// Opens files as stored documents and keeps them, as the document manager
// of the windows does.
class DocumentManager : public travo::RecordingAppDevices {
 public:
  // The base call runs first, so a path that then fails to load has still passed through it. A
  // file that cannot be read gives null and is not kept. The returned pointer does not own the
  // document; `documents` does.
  CObject* OpenDocumentFile(const std::string& path) override {
    RecordingAppDevices::OpenDocumentFile(path);
    auto document = std::make_unique<CStoredDoc>();
    if (!document->OnOpenDocument(path)) return nullptr;
    documents.push_back(std::move(document));
    return documents.back().get();
  }
  // The vector may reallocate while tests hold raw pointers, but only the unique_ptrs move, so a
  // returned document stays valid until the manager is destroyed with the fixture.
  std::vector<std::unique_ptr<CStoredDoc>> documents;
};

// A SOP record of `rows` rows, with one sub-record.
void WriteSop(const std::string& path, int rows) {
  // The row count is set before the rows are written, so that GetStokesRows has `rows` entries to
  // fill.
  CMeasurementSOP sop;
  sop.SetRowCount(rows);
  for (int r = 0; r < rows; ++r) sop.GetStokesRows()[r] = CStokesVector(1.0f, 0.0f, 1.0f, 0.0f);
  // The sub-record is there to be dropped: MergeTest expects GetSubDataCount() to be 0 for each
  // merged record.
  auto sub = std::make_unique<CMeasurementSOP>();
  sub->SetTitle("SOPReference");
  sop.AddSubData(std::move(sub));
  // A fatal gtest assertion leaves only the function it stands in, so after a failed save the
  // calling test still goes on.
  ASSERT_EQ(sop.SaveBinaryFile(path), 0);
}

// A PMD record of `rows` rows of the given type, every value written and
// none zero: a table of zeros over its columns reads as a damaged file.
void WritePmd(const std::string& path, int rows, int type = CMeasurementPMD::kTypeBasic) {
  CMeasurementPMD pmd;
  pmd.SetMeasurementType(type);
  pmd.SetRowCount(rows);
  for (int r = 0; r < rows; ++r) {
    pmd.ClearBuffer(r);
    // Row 2, column 3 holds 1500 + 5 = 1505; the smallest value is 1500 at row 0, column 0.
    for (int k = 0; k < CMeasurementPMD::kRowFloats; ++k) pmd.SetRowFloat(r, k, 1500.0f + static_cast<float>(r + k));
  }
  ASSERT_EQ(pmd.SaveBinaryFile(path), 0);
}

// Gives a file that exists but cannot be opened as a measurement, unlike the "missing.tvb" of the
// recalculation tests, which is never written.
void WriteBroken(const std::string& path) { travo::test::WriteText(path, "not a measurement"); }

// A stored PMD series file of one record evaluated from a simulated sweep
// with resolution 0.3 nm; with `keepRaw` it keeps the sweep.
void WriteEvaluatedPmd(const std::string& path, bool keepRaw) {
  // The fibre yields the sweep, the evaluation turns the sweep into a PMD record, and a series
  // wraps that record for saving. The tests that recalculate use this helper because WritePmd
  // writes plain numbers with no sweep behind them.
  fibresim::Fibre fibre;
  fibre.sections = {{0.5, fibresim::Normalized({0.6, -0.3, 0.74})}};
  CMeasurementSOP sweep;
  fibresim::Record(fibre, fibresim::Sweep{}, sweep);
  CMeasurementPMD pmd;
  CEvaluationPMD evaluation;
  // The evaluation works through raw pointers to two locals. Both are declared before it and so
  // outlive it.
  evaluation.m_pSource = &sweep;
  evaluation.m_pResult = &pmd;
  evaluation.m_nAutoResolution = 0;
  // 0.3 differs from the resolutions the tests later ask for, so a result that reports 1.0 shows
  // that the value from the form was used.
  evaluation.m_dResolution = 0.3;
  evaluation.m_nKeepRawCopies = keepRaw ? 1 : 0;
  evaluation.Evaluate();
  ASSERT_EQ(evaluation.GetStatus(), 0);
  // The two titles differ on purpose. After a recalculation the test expects "Sweep A" on the
  // record and "Spool 7" in the properties of the series, so both are set before the record is
  // added.
  pmd.SetTitle("Sweep A");
  pmd.GetProperties().SetString("Title", "Spool 7");
  CMeasurementSeries series;
  ASSERT_EQ(series.Add(pmd), 0);
  ASSERT_EQ(series.SaveFile(path), 0);
}

class SeriesToolsTest : public ::testing::Test {
 protected:
  SeriesToolsTest()
      : m_log(log),
        m_events(events),
        m_devices(manager),
        m_counters(counters),
        m_settings(settings),
        m_status(status),
        m_display(display),
        m_host(host) {
    // Folder strings end in a slash throughout the fixture, because the tests build paths by
    // appending the file name directly.
    documentFolder = (temp.Path() / "docs").string() + "/";
    fs::create_directories(documentFolder);
  }

  // A folder under the test's own.
  std::string MakeFolder(const std::string& name) {
    // create_directories accepts a folder that exists already, so a test may call this again with
    // the same name, either in a second pass or just to get the path.
    std::string folder = (temp.Path() / name).string() + "/";
    fs::create_directories(folder);
    return folder;
  }

  // The callbacks capture the fixture and read its members when they are called, so a test may
  // change `chosenFolder` after making the tools. The returned object must not outlive the
  // fixture.
  travo::SeriesTools Tools() {
    travo::SeriesTools::Host toolsHost;
    toolsHost.chooseFolder = [this](std::string& folder, const std::string& filter) {
      // On entry `folder` is where the chooser would open, so it is recorded before the choice
      // overwrites it.
      chooserOpenedAt.push_back(folder);
      chooserFilter = filter;
      // Taken while the chooser is open: the import test expects 1 here and 0 after the import, so
      // the count has to be raised around the dialog and lowered again.
      boxCountWhileChoosing = counters.GetMessageBoxCount();
      if (chosenFolder.empty()) return false;
      folder = chosenFolder;
      return true;
    };
    toolsHost.documentFolder = [this] { return documentFolder; };
    return travo::SeriesTools(toolsHost);
  }

  // Looks for `part` anywhere in a line, whatever the kind of the line; MergeTest filters by kind
  // itself.
  bool Logged(const std::string& part) const {
    for (const auto& line : log.LogLines())
      if (line.text.find(part) != std::string::npos) return true;
    return false;
  }
  // The masks keep the order in which the events were sent, which lets tests check the last one.
  std::vector<uint32_t> EventMasks() const {
    std::vector<uint32_t> masks;
    for (const auto& e : events.DeviceEvents()) masks.push_back(e.mask);
    return masks;
  }
  // The list grows over the whole test, so tests with several passes look at its end, not at its
  // start.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : counters.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    // rfind with position 0 can match only at the start, which makes it a prefix test. An entry
    // reads "SetDocumentTitle", the title, a space and the path, so it ends in a space when the
    // document has no path.
    for (const std::string& call : manager.AppCalls())
      if (call.rfind("SetDocumentTitle", 0) == 0) titles.push_back(call);
    return titles;
  }

  // Declared first, so it exists before the constructor body builds on it and is destroyed after
  // the documents and recorders.
  TempDir temp;
  std::string documentFolder;
  // Empty means that the user cancels the folder chooser.
  std::string chosenFolder;
  std::vector<std::string> chooserOpenedAt;
  std::string chooserFilter;
  // Stays -1 if the chooser never ran, which no real count can be mistaken for.
  int boxCountWhileChoosing = -1;

  // The recorders must be declared before the scoped members below, which are constructed from
  // them.
  travo::RecordingAppLog log;
  travo::RecordingAppDeviceEvents events;
  DocumentManager manager;
  travo::RecordingAppCounters counters;
  travo::RecordingAppSettings settings;
  travo::RecordingAppStatus status;
  travo::RecordingAppResultDisplay display;
  travo::ScriptedPromptHost host;

 private:
  // Members are destroyed in reverse order, so these scopes end while the recorders they refer to
  // still exist.
  travo::ScopedAppLog m_log;
  travo::ScopedAppDeviceEvents m_events;
  travo::ScopedAppDevices m_devices;
  travo::ScopedAppCounters m_counters;
  travo::ScopedAppSettings m_settings;
  travo::ScopedAppStatus m_status;
  travo::ScopedAppResultDisplay m_display;
  travo::ScopedPromptHost m_host;
};

// --- Merge -----------------------------------------------------------------------

struct MergeCase {
  const char* name;
  // Written in this order: 's' SOP, 'p' PMD type 2, 'P' PMD type 3, 'x'
  // broken; file i is named "f<9-i>.tvb", so sorting reverses the order.
  const char* files;
  // 1 for SOP, 2 for PMD type 2 and 3 for PMD type 3, as the cases below show.
  int kind;     // of the document
  int records;  // in its series
  const char* className;
  int skipped;  // files logged as skipped
};

// gtest finds this function by argument-dependent lookup and prints the name of a failing case
// with it, in place of the raw bytes of the struct.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeTest : public SeriesToolsTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTest, RecordsOfTheDocumentsKindJoinAndTheRestIsSkippedAndLogged) {
  const MergeCase& c = GetParam();
  const std::string folder = MakeFolder("run");
  std::vector<std::string> files;
  const std::string kinds = c.files;
  for (size_t i = 0; i < kinds.size(); ++i) {
    // The sorted order is the reverse of the written one; rows tell the
    // files apart: the file sorted k-th has k + 3 rows.
    const std::string path = folder + "f" + std::to_string(9 - i) + ".tvb";
    // For "sss" the first file written is f9.tvb with 5 rows and the last is f7.tvb with 3, so
    // sorted by name the row counts rise 3, 4, 5.
    const int rows = static_cast<int>(kinds.size() - 1 - i) + 3;
    switch (kinds[i]) {
      case 's':
        WriteSop(path, rows);
        break;
      case 'p':
        WritePmd(path, rows);
        break;
      case 'P':
        WritePmd(path, rows, CMeasurementPMD::kTypeFull);
        break;
      default:
        WriteBroken(path);
        break;
    }
    files.push_back(path);
  }
  CStoredDoc* document = travo::MergeSeriesFiles(files);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->GetKind(), c.kind);
  CMeasurementSeries* series = document->GetSeries();
  ASSERT_EQ(series->GetCount(), c.records);
  // Each file has at least 3 rows, so 0 lets the first record pass; after that a strict rise
  // proves the sorted order and rules out a record taken twice.
  int previousRows = 0;
  for (int i = 0; i < series->GetCount(); ++i) {
    CMeasurementGeneric* record = series->GetAt(i);
    EXPECT_TRUE(record->IsKindOfName(c.className)) << i;
    EXPECT_EQ(record->GetSubDataCount(), 0) << i;
    EXPECT_GT(record->GetRowCount(), previousRows) << "records follow the sorted names";
    previousRows = record->GetRowCount();
  }
  int skipped = 0;
  for (const auto& line : log.LogLines())
    if (line.kind == travo::RecordingAppLog::LogKind::Warning && line.text.find("skipped") != std::string::npos)
      ++skipped;
  EXPECT_EQ(skipped, c.skipped);
  // A lower bound only: the test needs the change to be announced, not a fixed number of
  // announcements.
  EXPECT_GE(events.DeviceStateChangedCount(), 1);
  // The merge itself asks nothing.
  EXPECT_TRUE(counters.MessageBoxes().empty())
      << (counters.MessageBoxes().empty() ? std::string() : counters.MessageBoxes().front().text);
}

// In "sxpPp" the sorted order is f5 'p', f6 'P', f7 'p', f8 broken, f9 's'. The first file sets
// kind 2, f7 joins it, and f6, f8 and f9 are skipped: 2 records, 3 skipped. The PMD type 3 file
// counts as another kind although its class is the same.
INSTANTIATE_TEST_SUITE_P(Kinds, MergeTest,
                         ::testing::Values(MergeCase{"sop", "sss", 1, 3, "CMeasurementSOP", 0},
                                           MergeCase{"pmd", "ppp", 2, 3, "CMeasurementPMD", 0},
                                           MergeCase{"pmdFull", "PPP", 3, 3, "CMeasurementPMD", 0},
                                           MergeCase{"brokenAndOtherKindsSkipped", "sxpPp", 2, 2, "CMeasurementPMD", 3},
                                           MergeCase{"singleFile", "s", 1, 1, "CMeasurementSOP", 0}),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// m0 opens as the document, m1 joins, and the poll for m2 reports Cancel, so two records remain
// and the merge still returns its document.
TEST_F(SeriesToolsTest, MergeShowsProgressAndCancelKeepsThePartialSeries) {
  const std::string folder = MakeFolder("run");
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) {
    files.push_back(folder + "m" + std::to_string(i) + ".tvb");
    WriteSop(files.back(), 4);
  }
  // The first further file is polled without Cancel, the second with it.
  host.PushProgressCancelAfter(1);
  CStoredDoc* document = travo::MergeSeriesFiles(files);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->GetSeries()->GetCount(), 2);
  const auto requests = host.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const travo::ProgressLog& progress = *requests[0].progress;
  EXPECT_TRUE(progress.closed);
  // The percentages are the files done out of five: 1/5 is 20 and 2/5 is 40. The text already
  // names m2 when Cancel is noticed.
  EXPECT_EQ(progress.percents, (std::vector<int>{20, 40}));
  ASSERT_GE(progress.texts.size(), 3u);
  EXPECT_EQ(progress.texts.back(), "Importing m2.tvb");
}

TEST_F(SeriesToolsTest, MergeTitlesCountUpAndTheSeriesNeverTakesTheFirstFilesPath) {
  const std::string folder = MakeFolder("run");
  WriteSop(folder + "a.tvb", 3);
  WriteSop(folder + "b.tvb", 3);
  CStoredDoc* first = travo::MergeSeriesFiles({folder + "a.tvb", folder + "b.tvb"});
  CStoredDoc* second = travo::MergeSeriesFiles({folder + "b.tvb"});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The document began as a.tvb but must not keep that path, or the merged series would pass for
  // the source file.
  EXPECT_EQ(first->GetPathName(), "");
  const auto titles = Titles();
  ASSERT_EQ(titles.size(), 2u);
  // The number is read from the first title instead of being fixed, so earlier merges in the same
  // process do not matter. If the first title says 0007, the second must say 0008.
  const int n = std::stoi(titles[0].substr(std::string("SetDocumentTitle Series").size(), 4));
  EXPECT_EQ(titles[0], "SetDocumentTitle Series" + travo::StrFormat("%04d", n) + " ");
  EXPECT_EQ(titles[1], "SetDocumentTitle Series" + travo::StrFormat("%04d", n + 1) + " ");
}

TEST_F(SeriesToolsTest, MergeWithoutAFirstDocumentGivesNothing) {
  const std::string folder = MakeFolder("run");
  WriteBroken(folder + "a.tvb");
  WriteSop(folder + "b.tvb", 3);
  // b.tvb is listed first and is good, but a.tvb sorts before it and is broken. The merge gives up
  // instead of starting from the next file.
  EXPECT_EQ(travo::MergeSeriesFiles({folder + "b.tvb", folder + "a.tvb"}), nullptr);
  EXPECT_EQ(travo::MergeSeriesFiles({}), nullptr);
  EXPECT_TRUE(Titles().empty());
  EXPECT_TRUE(Logged("a.tvb could not be opened"));
  // Whether a progress window appears here is left open; if one does, it must not stay on the
  // screen after the failure.
  for (const auto& request : host.Requests()) {
    if (request.kind == travo::PromptKind::Progress) {
      EXPECT_TRUE(request.progress->closed);
    }
  }
}

// --- Import Series -----------------------------------------------------------------

TEST_F(SeriesToolsTest, ImportOfOneFileStoresAOneMeasurementSeriesUnderTheFoldersName) {
  // The folder's last name part, blank included, becomes both the file name and the title of the
  // stored series.
  chosenFolder = MakeFolder("Spool 12");
  WriteSop(chosenFolder + "only.tvb", 5);
  travo::SeriesTools tools = Tools();
  CStoredDoc* document = tools.OnImportSeries();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(chooserOpenedAt, (std::vector<std::string>{documentFolder}));
  EXPECT_EQ(chooserFilter, "Trevanor Files (*.tvb)|*.tvb|All Files (*.*)|*.*|Show Folders Only|.||");
  EXPECT_EQ(boxCountWhileChoosing, 1);
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);

  const std::string stored = documentFolder + "Spool 12.tvb";
  EXPECT_EQ(document->GetPathName(), stored);
  EXPECT_EQ(Titles().back(), "SetDocumentTitle Spool 12 " + stored);
  // Read back from disk, not from the open document, so the check covers what was really saved.
  // The second argument of LoadFile follows the numbers of MergeCase::kind, here 1 for SOP.
  CMeasurementSeries reread;
  ASSERT_EQ(reread.LoadFile(stored, 1), 0);
  EXPECT_EQ(reread.GetCount(), 1);
  EXPECT_EQ(reread.GetAt(0)->GetRowCount(), 5);

  const auto masks = EventMasks();
  ASSERT_FALSE(masks.empty());
  // Mask 8 has to occur somewhere and mask 2 has to come last. A cancelled import or an empty
  // folder sends 2 alone, as a later test checks.
  EXPECT_NE(std::find(masks.begin(), masks.end(), 8u), masks.end());
  EXPECT_EQ(masks.back(), 2u);

  // The next import opens where this one was taken from.
  chosenFolder.clear();
  EXPECT_EQ(tools.OnImportSeries(), nullptr);
  EXPECT_EQ(chooserOpenedAt.back(), tools.LastImportFolder());
  // The cancelled second import must leave the remembered folder unchanged.
  EXPECT_EQ(tools.LastImportFolder(), MakeFolder("Spool 12"));
}

TEST_F(SeriesToolsTest, ImportCancelledMidwayStoresThePartialSeries) {
  chosenFolder = MakeFolder("long run");
  // The files have 3, 4, 5 and 6 rows. Cancel at the third leaves p0 and p1, so the second stored
  // record has 4 rows.
  for (int i = 0; i < 4; ++i) WritePmd(chosenFolder + "p" + std::to_string(i) + ".tvb", 3 + i);
  host.PushProgressCancelAfter(1);
  // The tools are a temporary, but the document belongs to the manager and outlives them.
  ASSERT_NE(Tools().OnImportSeries(), nullptr);
  CMeasurementSeries reread;
  ASSERT_EQ(reread.LoadFile(documentFolder + "long run.tvb", 2), 0);
  ASSERT_EQ(reread.GetCount(), 2);
  EXPECT_TRUE(reread.GetAt(1)->IsKindOfName("CMeasurementPMD"));
  EXPECT_EQ(reread.GetAt(1)->GetRowCount(), 4);
}

TEST_F(SeriesToolsTest, ImportAsksBeforeReplacingAStoredSeries) {
  for (int answer : {travo::IDNO, travo::IDYES}) {
    SCOPED_TRACE(answer);
    chosenFolder = MakeFolder("batch");
    WriteSop(chosenFolder + "a.tvb", 3);
    WriteSop(chosenFolder + "b.tvb", 4);
    const std::string stored = documentFolder + "batch.tvb";
    // Written anew in each pass, so the question comes up both times. The text is no valid series,
    // so finding it again proves that nothing was saved over it.
    travo::test::WriteText(stored, "the last good series");
    host.PushMessageBoxResult(answer);
    CStoredDoc* document = Tools().OnImportSeries();
    ASSERT_NE(document, nullptr);
    const auto boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "batch.tvb already exists. Overwrite ?");
    if (answer == travo::IDNO) {
      EXPECT_EQ(travo::test::ReadText(stored), "the last good series");
      // After No the merged series stays open under the folder's title but without a path, so it
      // is not tied to the stored file.
      EXPECT_EQ(document->GetPathName(), "");
      EXPECT_EQ(Titles().back(), "SetDocumentTitle batch ");
    } else {
      CMeasurementSeries reread;
      ASSERT_EQ(reread.LoadFile(stored, 1), 0);
      EXPECT_EQ(reread.GetCount(), 2);
    }
  }
}

TEST_F(SeriesToolsTest, ImportCancelledOrOfAnEmptyFolderStoresNothing) {
  travo::SeriesTools tools = Tools();
  // `chosenFolder` is still empty here, so the first call is the cancelled one; the second gets a
  // folder without files. Each sends a single event with mask 2.
  EXPECT_EQ(tools.OnImportSeries(), nullptr);
  chosenFolder = MakeFolder("empty");
  EXPECT_EQ(tools.OnImportSeries(), nullptr);
  EXPECT_EQ(EventMasks(), (std::vector<uint32_t>{2u, 2u}));
  EXPECT_TRUE(fs::is_empty(documentFolder));
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
}

// --- Recalculation -----------------------------------------------------------------

class RecalculateTest : public SeriesToolsTest {
 protected:
  // The user picks `files`, and OKs the form with the resolution, the
  // prefix (unchanged when empty) and the raw-data choice.
  void Answer(std::vector<std::string> files, const std::string& resolution, int keepRaw,
              const std::string& prefix = {}) {
    // Answers are queued in the order the dialogs appear: files first, then the form. A test that
    // expects the overwrite question queues that answer after this call.
    host.PushFilePaths(std::move(files));
    travo::InputFormAnswer form;
    form.fields[0] = resolution;
    if (!prefix.empty()) form.fields[1] = prefix;
    // The index counts within "No|Yes", so 1 keeps the raw data and 0 drops it.
    form.choices[0] = keepRaw;
    host.PushFormAnswer(form);
  }
};

TEST_F(RecalculateTest, ResultsGoBesideTheFilesWithTheNewResolution) {
  const std::string folder = MakeFolder("pmd");
  WriteEvaluatedPmd(folder + "a.tvb", true);
  WriteEvaluatedPmd(folder + "b.tvb", true);
  // The pass with raw data comes first because the form checked below is the one from that pass.
  // The second pass uses another prefix, so its results do not meet the first ones and no
  // overwrite question comes up.
  for (int keepRaw : {1, 0}) {
    SCOPED_TRACE(keepRaw);
    const std::string prefix = keepRaw ? "" : "NoRaw_";
    Answer({folder + "a.tvb", folder + "b.tvb"}, "1.000", keepRaw, prefix);
    EXPECT_EQ(Tools().OnRecalculateTvbFiles(), 0);
    EXPECT_EQ(Boxes().back(), "Conversion successfully finished.");
    EXPECT_EQ(settings.GetSettingInt("Options", "KeepRawData", -1), keepRaw);
    for (const char* name : {"a.tvb", "b.tvb"}) {
      CMeasurementSeries result;
      ASSERT_EQ(result.LoadFile(folder + (keepRaw ? "Recalc_" : "NoRaw_") + name, 3), 0) << name;
      ASSERT_EQ(result.GetCount(), 1);
      CMeasurementGeneric* record = result.GetAt(0);
      EXPECT_DOUBLE_EQ(record->GetProperties().GetDouble("Resolution", 0.0), 1.0);
      EXPECT_GT(record->GetRowCount(), 3);
      EXPECT_EQ(record->FindSubData("SOPRawData") != nullptr, keepRaw == 1);
      EXPECT_EQ(record->GetTitle(), "Sweep A");
      EXPECT_EQ(result.GetProperties().GetStringEx("Title", ""), "Spool 7");
    }
  }
  // The form as the user saw it the first time.
  const auto requests = host.Requests();
  // find_if stops at the first form, shown before this test had stored a KeepRawData setting; its
  // selection of 1 is therefore the default, Yes.
  auto form = std::find_if(requests.begin(), requests.end(),
                           [](const auto& r) { return r.kind == travo::PromptKind::InputForm; });
  ASSERT_NE(form, requests.end());
  EXPECT_EQ(form->form.fields[0].label, "Resolution (nm):");
  EXPECT_EQ(form->form.fields[1].label, "Filename Suffix:");
  EXPECT_EQ(form->form.fields[1].text, "Recalc_");
  EXPECT_EQ(form->form.choices[0].items, "No|Yes");
  EXPECT_EQ(form->form.choices[0].selection, 1);
  auto files = std::find_if(requests.begin(), requests.end(),
                            [](const auto& r) { return r.kind == travo::PromptKind::FileDialog; });
  ASSERT_NE(files, requests.end());
  EXPECT_TRUE(files->file.multiSelect);
  EXPECT_EQ(files->file.filter, "Trevanor Files (*.tvb)|*.tvb|All Files (*.*)|*.*||");
}

TEST_F(RecalculateTest, FilesThatCannotBeConvertedAreNamedAtTheEnd) {
  const std::string folder = MakeFolder("mixed");
  WriteEvaluatedPmd(folder + "good.tvb", true);
  WriteEvaluatedPmd(folder + "noraw.tvb", false);
  WriteSop(folder + "sop.tvb", 10);
  WriteBroken(folder + "broken.tvb");
  // The good file stands between the failing ones, so its result shows that a failure does not end
  // the run. The five cases are no raw data, wrong kind, good, unreadable and absent.
  Answer({folder + "noraw.tvb", folder + "sop.tvb", folder + "good.tvb", folder + "broken.tvb", folder + "missing.tvb"},
         "1.0", 1);
  EXPECT_EQ(Tools().OnRecalculateTvbFiles(), 69);
  const std::string text = Boxes().back();
  EXPECT_EQ(text.find("successfully"), std::string::npos) << text;
  // The leading line break and the trailing colon tie the match to a whole entry of the list, so a
  // name inside another text does not count.
  for (const char* name : {"noraw.tvb", "sop.tvb", "broken.tvb", "missing.tvb"})
    EXPECT_NE(text.find(std::string("\n") + name + ": "), std::string::npos) << name << " in " << text;
  EXPECT_EQ(text.find("good.tvb"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(folder + "Recalc_good.tvb"));
  for (const char* name : {"noraw.tvb", "sop.tvb", "broken.tvb", "missing.tvb"})
    EXPECT_FALSE(fs::exists(folder + "Recalc_" + name)) << name;
}

TEST_F(RecalculateTest, AnExistingResultIsReplacedOnlyAfterYes) {
  const std::string folder = MakeFolder("again");
  WriteEvaluatedPmd(folder + "a.tvb", true);
  const std::string target = folder + "Recalc_a.tvb";
  for (int answer : {travo::IDNO, travo::IDYES}) {
    SCOPED_TRACE(answer);
    travo::test::WriteText(target, "earlier result");
    Answer({folder + "a.tvb"}, "0.5", 1);
    host.PushMessageBoxResult(answer);
    // No is not an error: the run returns 0 although the file was left alone.
    EXPECT_EQ(Tools().OnRecalculateTvbFiles(), 0);
    const auto boxes = Boxes();
    ASSERT_GE(boxes.size(), 2u);
    // The last box is the closing message, so the question is the one before it; counting from the
    // end also works in the second pass, when the boxes of the first are still listed.
    EXPECT_EQ(boxes[boxes.size() - 2], "Recalc_a.tvb already exists. Overwrite ?");
    // Compares two truth values: the old text must survive after No and must be gone after Yes.
    EXPECT_EQ(travo::test::ReadText(target) == "earlier result", answer == travo::IDNO);
  }
}

TEST_F(RecalculateTest, CancelStopsBeforeTheNextFile) {
  const std::string folder = MakeFolder("stop");
  WriteEvaluatedPmd(folder + "a.tvb", true);
  WriteEvaluatedPmd(folder + "b.tvb", true);
  Answer({folder + "a.tvb", folder + "b.tvb"}, "1.0", 1);
  // The poll for a.tvb passes and the one for b.tvb reports Cancel, so the finished result of
  // a.tvb stays on disk.
  host.PushProgressCancelAfter(1);
  EXPECT_EQ(Tools().OnRecalculateTvbFiles(), 87);
  EXPECT_EQ(Boxes().back(), "Conversion aborted");
  EXPECT_TRUE(fs::exists(folder + "Recalc_a.tvb"));
  EXPECT_FALSE(fs::exists(folder + "Recalc_b.tvb"));

  // Cancelled dialogs convert nothing and say nothing.
  host.PushFileCancel();
  EXPECT_EQ(Tools().OnRecalculateTvbFiles(), 87);
  host.PushFilePaths({folder + "b.tvb"});
  // The files are picked but the form is cancelled, which must end the run with the same 87 as a
  // cancelled file dialog.
  host.PushFormAnswer(travo::InputFormAnswer{travo::IDCANCEL, {}, {}});
  EXPECT_EQ(Tools().OnRecalculateTvbFiles(), 87);
  EXPECT_FALSE(fs::exists(folder + "Recalc_b.tvb"));
  // The single box is "Conversion aborted" from the first run; the two cancelled dialogs added
  // none.
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
}

TEST(RecalculatedFileNameTest, ThePrefixGoesBeforeTheNameInTheSameFolder) {
  // The blank in the folder name shows that only the last slash matters for where the prefix goes.
  EXPECT_EQ(travo::RecalculatedFileName("/data/run 1/x.tvb", "Recalc_"), "/data/run 1/Recalc_x.tvb");
  EXPECT_EQ(travo::RecalculatedFileName("x.tvb", "Recalc_"), "Recalc_x.tvb");
  // An empty prefix gives back the source path itself, and the slash of the root folder is kept.
  EXPECT_EQ(travo::RecalculatedFileName("/x.tvb", ""), "/x.tvb");
}

}  // namespace
