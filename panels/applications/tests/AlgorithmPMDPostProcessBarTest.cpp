// The PMD post-processing bar offscreen on a gallery device that shows a
// stored PMD document. Reprocessing runs a scripted evaluator (a PMD/PDL
// application whose evaluation of a record is replaced), so the record and
// settings it is given and the outcomes it reports are the test's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "AlgorithmPDL.h"
#include "AlgorithmPMDPostProcessBar.h"
#include "AppFrame.h"
#include "DeviceGallery.h"
#include "FormattedEdits.h"
#include "MeasurementPMD.h"
#include "MeasurementTable.h"
#include "NumericEngine.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "TrevanorApp.h"
#include "buttons/XButtonXP.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/GuiDispatcher.h"

namespace travo::test {
namespace {

// What the evaluator was given and what it answers.
struct EvaluatorScript {
  int loadStatus = 0;
  int evaluationStatus = 0;
  int resultRows = 5;
  bool checkRange = false;  // runs the application's range check
  // Seen by the last evaluation.
  int loads = 0;
  int rows = -1;
  std::string note;  // the record's "Note" property
  double resolution = -99.0;
  int useReference = -1;
  int autoResolution = -1;
  int references = -1;         // reference data sets it held
  std::string referenceTitle;  // the title of the last one
};

class ScriptedEvaluator : public CAlgorithmPDL {
 public:
  explicit ScriptedEvaluator(EvaluatorScript& script) : m_script(script) {}
  int EvaluateMeasurement(const CMeasurementPMD& measurement) override {
    ++m_script.loads;
    m_script.rows = measurement.GetRowCount();
    m_script.note = const_cast<CMeasurementPMD&>(measurement).GetProperties().GetStringEx("Note", "");
    m_script.resolution = m_Resolution;
    m_script.useReference = m_bUseReference;
    m_script.autoResolution = m_bAutoResolution;
    m_script.references = GetDataSetCount();
    const DataSet* last = GetDataSetCount() > 0 ? GetDataSet(GetDataSetCount() - 1) : nullptr;
    m_script.referenceTitle = last && last->sop ? last->sop->GetTitle() : std::string();
    if (m_script.loadStatus != 0) return m_script.loadStatus;
    // The range check the evaluation of a taken sweep runs.
    if (m_script.checkRange) ValidateWavelengthRange();
    m_Evaluation.m_nStatus = m_script.evaluationStatus;
    m_MeasurementPMD.SetMeasurementType(CMeasurementPMD::kTypeFull);
    m_MeasurementPMD.SetRowCount(m_script.resultRows);
    // The result records the settings it was evaluated with.
    m_MeasurementPMD.GetProperties().SetDouble("Resolution", m_Resolution);
    m_MeasurementPMD.GetProperties().SetInt("UseRefFlag", m_bUseReference);
    m_MeasurementPMD.GetProperties().SetInt("AutoResolution", m_bAutoResolution);
    auto raw = std::make_unique<CMeasurementSOP>();
    raw->SetTitle("SOPRawData");
    m_MeasurementPMD.AddSubData(std::move(raw));
    return 0;
  }

 private:
  EvaluatorScript& m_script;
};

class TestPostProcessBar : public CAlgorithmPMDPostProcessBar {
 public:
  EvaluatorScript script;
  std::atomic<int> updates{0};
  std::atomic<bool> updatedOffGuiThread{false};

  void UpdateFromDevice(int value1, int hint, int value2) override {
    if (QThread::currentThread() != qApp->thread()) updatedOffGuiThread = true;
    ++updates;
    CAlgorithmPMDPostProcessBar::UpdateFromDevice(value1, hint, value2);
  }

 protected:
  std::unique_ptr<CAlgorithmPDL> CreateEvaluator() override { return std::make_unique<ScriptedEvaluator>(script); }
};

// Takes the engine and records the statements.
class RecordingEngine : public UnavailableNumericEngine {
 public:
  int EnsureOpen() override { return 1; }
  void MarkClosed() override { statements.push_back("<closed>"); }
  int EvalString(const std::string& command) override {
    statements.push_back(command);
    return 1;
  }
  std::vector<std::string> statements;
};

// A full PMD record with two rows and the raw sweep the bar needs.
std::unique_ptr<CMeasurementPMD> PmdRecord(const char* rawTitle = "SOPOutput") {
  auto record = std::make_unique<CMeasurementPMD>();
  record->SetMeasurementType(CMeasurementPMD::kTypeFull);
  record->SetRowCount(2);
  if (rawTitle) {
    std::unique_ptr<CMeasurementGeneric> raw;
    if (std::string(rawTitle) == "SOPOutput")
      raw = std::make_unique<CMeasurementTable>();
    else
      raw = std::make_unique<CMeasurementSOP>();
    raw->SetTitle(rawTitle);
    record->AddSubData(std::move(raw));
  }
  return record;
}

class PostProcessBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    document.SetPathName("/data/run'1.tvb", false);
    ASSERT_EQ(document.Add(*PmdRecord()), 0);
    gallery = std::make_unique<CDeviceGallery>(&document);
    devices.AddDevice(gallery.get());
    documents.SetActiveViewDevice(gallery.get());
    documents.SetPostProcessing(true, false);
    bar.show();  // initialises the bar
  }
  CMeasurementGeneric& Record() { return *document.GetSecondSeries().GetAt(0); }
  void SetRecordKeys(std::initializer_list<std::pair<const char*, double>> keys) {
    for (const auto& [key, value] : keys) Record().GetProperties().SetDouble(key, value);
    bar.UpdateFromDevice(0, 8, 0);
  }
  std::vector<uint32_t> Broadcasts() const {
    std::vector<uint32_t> masks;
    for (const auto& event : events.DeviceEvents()) masks.push_back(event.mask);
    return masks;
  }

  RecordingAppDocuments documents;
  ScopedAppDocuments scopedDocuments{documents};
  RecordingAppDevices devices;
  ScopedAppDevices scopedDevices{devices};
  RecordingAppEnvironment environment;
  ScopedAppEnvironment scopedEnvironment{environment};
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters{counters};
  RecordingAppLog log;
  ScopedAppLog scopedLog{log};
  RecordingAppDeviceEvents events;
  ScopedAppDeviceEvents scopedEvents{events};
  CStoredDoc document;
  std::unique_ptr<CDeviceGallery> gallery;
  TestPostProcessBar bar;
};

TEST_F(PostProcessBarTest, ControlsShowTheRecordsEvaluationSettings) {
  // A record without the keys: "Unknown", the third state, Auto off.
  EXPECT_EQ(bar.GetCurrentMeasurement(), &Record());
  EXPECT_EQ(bar.m_pResolution->currentText().toStdString(), "Unknown");
  EXPECT_EQ(bar.m_pUseReference->checkState(), Qt::PartiallyChecked);
  EXPECT_FALSE(bar.m_pAuto->isChecked());
  EXPECT_TRUE(bar.m_pResolution->isEnabled());
  EXPECT_TRUE(bar.m_pUseReference->isEnabled());
  EXPECT_EQ(bar.m_pResolution->count(), 16);

  SetRecordKeys({{"Resolution", 0.1}, {"UseRefFlag", 1}, {"AutoResolution", 0}});
  EXPECT_EQ(bar.m_pResolution->currentText().toStdString(), "0.100");
  EXPECT_EQ(bar.m_pUseReference->checkState(), Qt::Checked);

  SetRecordKeys({{"Resolution", 0.0}, {"UseRefFlag", 0}, {"AutoResolution", 1}});
  EXPECT_EQ(bar.m_pResolution->currentText().toStdString(), "Highest");
  EXPECT_EQ(bar.m_pUseReference->checkState(), Qt::Unchecked);
  EXPECT_TRUE(bar.m_pAuto->isChecked());
  EXPECT_FALSE(bar.m_pResolution->isEnabled());  // automatic resolution

  // Hints other than 0, 8 and 0x800 leave the bar alone.
  Record().GetProperties().SetDouble("Resolution", 2.0);
  bar.UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(bar.m_pResolution->currentText().toStdString(), "Highest");
}

TEST_F(PostProcessBarTest, UnknownResolutionAndThirdStateReprocessAtHighestWithoutReference) {
  // A change not saved yet counts: the record is evaluated as it is in memory.
  Record().GetProperties().SetString("Note", "edited");
  bar.script.checkRange = true;
  bar.Reprocess();
  EXPECT_EQ(bar.script.loads, 1);
  EXPECT_EQ(bar.script.rows, 2);
  EXPECT_EQ(bar.script.note, "edited");
  EXPECT_EQ(bar.script.resolution, 0.0);
  EXPECT_EQ(bar.script.useReference, 0);
  EXPECT_EQ(bar.script.autoResolution, 0);
  // The result replaced the record; the views were told.
  EXPECT_EQ(Record().GetRowCount(), 5);
  EXPECT_EQ(Broadcasts(), std::vector<uint32_t>{8});
  // The record keeps its raw sweep, so the bar still holds it.
  EXPECT_EQ(bar.GetCurrentMeasurement(), &Record());
  EXPECT_EQ(bar.m_pResolution->currentText().toStdString(), "Highest");
  // Nobody typed a step: nothing says one was changed (the fresh
  // evaluator's missing step was "changed to 0.001 nm"). This record holds
  // no wavelengths, so its range is mended and told.
  for (const auto& box : counters.MessageBoxes()) EXPECT_EQ(box.text.find("step size"), std::string::npos) << box.text;
  for (const auto& line : log.LogLines()) EXPECT_EQ(line.text.find("step size"), std::string::npos) << line.text;
}

// A record without its reference is evaluated with the reference saved
// beside its file; one that carries its own takes no other, and a missing
// companion is no error.
TEST_F(PostProcessBarTest, ReprocessTakesTheReferenceSavedBesideTheDocument) {
  TempDir folder;
  const std::string path = folder.File("span.tvb");
  CMeasurementSOP companion;
  companion.SetRowCount(3);
  companion.SetTitle("patch cord");
  ASSERT_EQ(companion.SaveBinaryFile(path + "Ref.tvb"), 0);
  const struct {
    const char* name;
    std::string path;
    bool carriesOwn;
    int references;
    const char* title;
  } cases[] = {
      {"companion beside the file", path, false, 1, "patch cord"},
      {"reference in the raw record", path, true, 0, ""},
      {"no companion", folder.File("other.tvb"), false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    document.SetPathName(c.path, false);
    Record().DeleteAllSubData();
    auto raw = std::make_unique<CMeasurementSOP>();
    raw->SetTitle("SOPRawData");
    if (c.carriesOwn) {
      auto own = std::make_unique<CMeasurementSOP>();
      own->SetTitle("SOPReference");
      raw->AddSubData(std::move(own));
    }
    Record().AddSubData(std::move(raw));
    bar.Reprocess();
    EXPECT_EQ(bar.script.references, c.references);
    EXPECT_EQ(bar.script.referenceTitle, c.title);
  }
}

TEST_F(PostProcessBarTest, ControlChangesReprocessWithTheirValues) {
  bar.m_pResolution->setCurrentIndex(bar.m_pResolution->findText("0.050"));
  emit bar.m_pResolution->activated(bar.m_pResolution->currentIndex());
  EXPECT_EQ(bar.script.loads, 1);
  EXPECT_DOUBLE_EQ(bar.script.resolution, 0.05);

  // From the third state and from unchecked a click checks; then unchecks.
  for (const int expected : {1, 0, 1}) {
    QTest::mouseClick(bar.m_pUseReference, Qt::LeftButton);
    EXPECT_EQ(bar.script.useReference, expected);
  }
  EXPECT_EQ(bar.script.loads, 4);

  QTest::mouseClick(bar.m_pAuto, Qt::LeftButton);
  EXPECT_EQ(bar.script.loads, 5);
  EXPECT_EQ(bar.script.autoResolution, 1);
}

TEST_F(PostProcessBarTest, FailedReprocessIsReportedAndLeavesTheRecord) {
  const struct {
    const char* name;
    int loadStatus, evaluationStatus, resultRows;
    bool boxes;
  } cases[] = {
      {"load fails, boxes", 79, 0, 5, true},
      {"evaluation fails, log", 0, 104, 5, false},
      {"nothing evaluated, boxes", 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAppCounters caseCounters;
    ScopedAppCounters scopedCaseCounters{caseCounters};
    RecordingAppLog caseLog;
    ScopedAppLog scopedCaseLog{caseLog};
    environment.SetInteractivePrompts(c.boxes);
    bar.script.loadStatus = c.loadStatus;
    bar.script.evaluationStatus = c.evaluationStatus;
    bar.script.resultRows = c.resultRows;
    document.SetModifiedFlag(false);
    bar.Reprocess();
    EXPECT_EQ(Record().GetRowCount(), 2);
    EXPECT_TRUE(Broadcasts().empty());
    EXPECT_FALSE(document.IsModified()) << "nothing changed";
    std::vector<RecordingAppLog::LogLine> customer;
    for (const auto& line : caseLog.LogLines())
      if (line.kind == RecordingAppLog::LogKind::InfoCustomer) customer.push_back(line);
    if (c.boxes) {
      ASSERT_EQ(caseCounters.MessageBoxes().size(), 1u);
      EXPECT_FALSE(caseCounters.MessageBoxes()[0].text.empty());
      EXPECT_TRUE(customer.empty());
    } else {
      EXPECT_TRUE(caseCounters.MessageBoxes().empty());
      ASSERT_EQ(customer.size(), 1u);
      EXPECT_FALSE(customer[0].text.empty());
      EXPECT_EQ(customer[0].sourceFile, "AlgorithmPMDPostprocessBar");
      EXPECT_EQ(customer[0].line, 239);
    }
  }
}

TEST_F(PostProcessBarTest, DocumentsAndRecordsItTakes) {
  CStoredDoc two;
  ASSERT_EQ(two.Add(*PmdRecord()), 0);
  ASSERT_EQ(two.Add(*PmdRecord()), 0);
  EXPECT_FALSE(bar.SetDocument(&two));
  EXPECT_FALSE(bar.SetDocument(nullptr));
  EXPECT_FALSE(bar.SetDocument(gallery.get()));
  CStoredDoc one;
  ASSERT_EQ(one.Add(*PmdRecord("SOPRawData")), 0);
  EXPECT_TRUE(bar.SetDocument(&one));
  EXPECT_EQ(bar.GetCurrentMeasurement(), one.GetSecondSeries().GetAt(0));

  auto basic = PmdRecord();
  basic->SetMeasurementType(CMeasurementPMD::kTypeBasic);
  EXPECT_FALSE(bar.SetMeasurement(basic.get()));
  EXPECT_FALSE(bar.SetMeasurement(PmdRecord(nullptr).get()));
  CMeasurementSOP sop;
  EXPECT_FALSE(bar.SetMeasurement(&sop));
}

TEST_F(PostProcessBarTest, AGalleryDocumentOfSeveralRecordsReprocessesTheShownOne) {
  auto second = PmdRecord("SOPRawData");
  second->SetRowCount(3);
  ASSERT_EQ(document.Add(*second), 0);
  document.GetSecondSeries().SetCurrentIndex(1);
  ASSERT_EQ(gallery->GetCurrentMeasurement(-1), document.GetSecondSeries().GetAt(1));
  bar.UpdateFromDevice(0, 8, 0);
  EXPECT_EQ(bar.GetCurrentMeasurement(), document.GetSecondSeries().GetAt(1));
  EXPECT_TRUE(bar.m_pResolution->isEnabled());
  document.SetModifiedFlag(false);
  bar.Reprocess();
  EXPECT_EQ(bar.script.loads, 1);
  EXPECT_EQ(bar.script.rows, 3);  // the shown record went in
  EXPECT_EQ(document.GetSecondSeries().GetAt(0)->GetRowCount(), 2);
  EXPECT_EQ(document.GetSecondSeries().GetAt(1)->GetRowCount(), 5);
  EXPECT_EQ(Broadcasts(), std::vector<uint32_t>{8});
  // The new result is not in the file: the document asks before it closes.
  EXPECT_TRUE(document.IsModified());
}

TEST_F(PostProcessBarTest, ADocumentNeverSavedIsReprocessed) {
  CStoredDoc unsaved;  // a gallery document without a file
  ASSERT_EQ(unsaved.Add(*PmdRecord()), 0);
  CDeviceGallery view(&unsaved);
  devices.AddDevice(&view);
  documents.SetActiveViewDevice(&view);
  bar.UpdateFromDevice(0, 8, 0);
  ASSERT_EQ(bar.GetCurrentMeasurement(), unsaved.GetSecondSeries().GetAt(0));
  bar.Reprocess();
  EXPECT_EQ(bar.script.loads, 1);
  EXPECT_EQ(unsaved.GetSecondSeries().GetAt(0)->GetRowCount(), 5);
  documents.SetActiveViewDevice(gallery.get());
  devices.RemoveDevice(&view);
}

TEST_F(PostProcessBarTest, ClosedGalleryIsForgotten) {
  ASSERT_EQ(bar.GetGalleryDevice(), gallery.get());
  documents.SetActiveViewDevice(nullptr);
  devices.RemoveDevice(gallery.get());
  gallery.reset();
  bar.UpdateFromDevice(0, 8, 0);
  EXPECT_EQ(bar.GetGalleryDevice(), nullptr);
  EXPECT_EQ(bar.GetCurrentMeasurement(), nullptr);
  EXPECT_TRUE(bar.GetEvaluationPath().empty());
  EXPECT_FALSE(bar.m_pResolution->isEnabled());
  EXPECT_FALSE(bar.m_pUseReference->isEnabled());
  bar.Reprocess();
  EXPECT_EQ(bar.script.loads, 0);
}

// The main frame's sink of application bar 0: the posted event becomes
// the bar's UpdateFromDevice on the GUI thread.
class PostProcessBarFrame : public RecordingAppFrame {
 public:
  explicit PostProcessBarFrame(CAlgorithmPMDPostProcessBar& bar) : m_bar(bar) {}
  void OnBarDeviceEvent(int index, uint32_t event, std::intptr_t argument) override {
    RecordingAppFrame::OnBarDeviceEvent(index, event, argument);
    if (index == IAppFrame::kPostProcessBar)
      m_bar.UpdateFromDevice(0, static_cast<int>(event), static_cast<int>(argument));
  }

 private:
  CAlgorithmPMDPostProcessBar& m_bar;
};

TEST_F(PostProcessBarTest, EventBroadcastFromAWorkerRefreshesOnTheGuiThread) {
  // The application's own road: a worker's broadcast is posted to the GUI
  // thread, which hands it to bar 0.
  ManualGuiDispatcher dispatcher;
  ScopedGuiDispatcher scopedDispatcher{dispatcher};
  PostProcessBarFrame frame{bar};
  CTrevanorApp app;  // this thread is its GUI thread
  app.SetFrame(&frame);

  Record().GetProperties().SetDouble("Resolution", 0.2);
  const int before = bar.updates;
  std::thread worker([&app] { app.BroadcastDeviceEvent(nullptr, 8, 0); });
  worker.join();
  EXPECT_EQ(bar.updates, before);  // nothing before the GUI thread runs it
  dispatcher.RunPending();
  EXPECT_EQ(bar.updates, before + 1);
  EXPECT_FALSE(bar.updatedOffGuiThread);
  EXPECT_EQ(bar.m_pResolution->currentText().toStdString(), "0.200");
  app.SetFrame(nullptr);
}

TEST_F(PostProcessBarTest, DebugSendsTheQuotedDocumentPathAndShowAutomaticallyWritesTheSetting) {
  RecordingEngine engine;
  ScopedNumericEngine scopedEngine(engine);
  bar.m_pDebug->click();  // hidden without the Debug switch, but wired
  EXPECT_EQ(engine.statements,
            (std::vector<std::string>{"global Filename;Filename='/data/run''1.tvb';", "TravoDebugPMD;", "<closed>"}));
  EXPECT_TRUE(bar.m_pDebug->isHidden());  // no Debug switch

  // A line break would end the statement and run the rest as commands: the
  // path is refused and nothing reaches the engine.
  for (const char* path : {"/data/a\n!rm x.tvb", "/data/a\r.tvb"}) {
    SCOPED_TRACE(path);
    engine.statements.clear();
    RecordingAppCounters caseCounters;
    ScopedAppCounters scopedCaseCounters{caseCounters};
    environment.SetInteractivePrompts(true);
    document.SetPathName(path, false);
    bar.UpdateFromDevice(0, 8, 0);
    bar.m_pDebug->click();
    EXPECT_TRUE(engine.statements.empty());
    EXPECT_EQ(caseCounters.MessageBoxes().size(), 1u);
  }

  EXPECT_TRUE(bar.m_pShowAutomatically->isChecked());
  QTest::mouseClick(bar.m_pShowAutomatically, Qt::LeftButton);
  EXPECT_FALSE(documents.GetPostProcessingFlag());
  EXPECT_EQ(documents.AppCalls().back(), "SetPostProcessingFlag 0");
}

}  // namespace
}  // namespace travo::test
