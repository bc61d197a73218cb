// The PMD/PDL/Loss application's capture of a sweep, its evaluation against
// the fibre simulator, the measurement files with their companions, the
// internal reference's age and the numeric-engine debug hand-over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPDL.h"
#include "FibreSimulator.h"
#include "InstrumentTestSupport.h"
#include "MeasurementTable.h"
#include "NumericEngine.h"
#include "RecordExport.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The application with the hooks the tests need: activity, the data-set
// mode, the sweep settings and the desired range seen by the preprocessing
// hook (which runs before the range is validated).
class Pdl : public CAlgorithmPDL {
 public:
  ~Pdl() override {
    m_pPolarimeter = nullptr;
    m_pPolarimeterDriver = nullptr;
    m_bActive = 0;
  }
  void SetActive(bool active) { m_bActive = active ? 1 : 0; }
  void BindPolarimeter(CDevicePolarimeter* device) {
    m_pPolarimeter = device;
    m_pPolarimeterDriver = device->GetPolarimeterDriver();
  }
  void SetSeriesMode(int on) { m_bSeriesMode = on; }
  void SetUseLambdaLog(int on) { m_bUseLambdaLog = on; }
  void SetResolution(double nm, int automatic) {
    m_Resolution = nm;
    m_bAutoResolution = automatic;
  }
  void SetSweep(double start, double stop, double rate) {
    m_SweepRate = rate;
    SetWavelengthStartDesired(start);
    SetWavelengthStopDesired(stop);
  }
  void SetGainMask(int mask) { m_nGainMask = mask; }
  void SetRunState(int state) { m_nRunState = state; }
  using CAlgorithmPDL::PollBackgroundEvaluation;
  using CAlgorithmPDL::StartBackgroundEvaluation;
  double SweepRate() const { return m_SweepRate; }
  double Power() const { return m_PowerMain; }
  int CurrentDataSet() const { return m_nCurrentDataSet; }
  CLambdaLog& AppLambdaLog() { return m_LambdaLog; }
  void PreprocessSweepData() override {
    ++preprocessed;
    startSeen = GetWavelengthStartDesired();
    stopSeen = GetWavelengthStopDesired();
  }
  int preprocessed = 0;
  double startSeen = 0.0;
  double stopSeen = 0.0;
};

// A record of `rows` Stokes rows whose S0 is `power`.
std::unique_ptr<CMeasurementSOP> SOPRecord(int rows, float power) {
  auto record = std::make_unique<CMeasurementSOP>();
  record->SetRowCount(rows);
  record->SetWavelengthScale(1550.0, 0.1);
  for (int r = 0; r < rows; ++r) record->GetStokesRows()[r] = CStokesVector(power, 0.5f * power, 0.0f, 0.0f);
  return record;
}

// A table of wavelength and S0..S3 columns, `rows` rows from 1540 nm in
// 0.5 nm steps.
std::unique_ptr<CMeasurementTable> StokesTable(const char* title, int rows) {
  auto table = std::make_unique<CMeasurementTable>();
  table->SetCellTypeFloat();
  table->SetSize(rows, 5);
  for (int r = 0; r < rows; ++r) {
    *table->GetFloatCell(r, 0) = 1540.0f + 0.5f * static_cast<float>(r);
    for (int c = 1; c < 5; ++c) *table->GetFloatCell(r, c) = static_cast<float>(r + c);
  }
  table->SetTitle(title);
  return table;
}

class PdlCaptureTest : public travo::test::InstrumentTest {
 protected:
  PdlCaptureTest() {
    pdl = Listed<Pdl>();
    pdl->SetActive(true);
  }
  // A fresh application in the list, as a second session that opens files.
  Pdl* Reopener() {
    Pdl* other = Listed<Pdl>();
    other->SetActive(true);
    return other;
  }
  static bool Exists(const std::string& path) { return fs::exists(path); }
  // A first-order fibre of 2 ps.
  static fibresim::Fibre FirstOrderFibre() {
    fibresim::Fibre fibre;
    fibre.sections = {{2.0, fibresim::Normalized({0.3, -0.4, 0.87})}};
    return fibre;
  }
  // `fibre` recorded over `sweep` by a polarimeter the application is bound
  // to, and the application set to that sweep at 0.3 nm resolution.
  void RecordSweep(const fibresim::Fibre& fibre, const fibresim::Sweep& sweep) {
    auto* device = Listed<CDevicePolarimeter>();
    pdl->BindPolarimeter(device);
    fibresim::Record(fibre, sweep, device->GetPolarimeterDriver()->GetResult());
    pdl->SetResolution(0.3, 0);
    pdl->SetSweep(sweep.startNm, sweep.startNm + sweep.rows * sweep.stepNm, 10.0);
  }

  Pdl* pdl;
};

// ---- Capture.

TEST_F(PdlCaptureTest, CaptureWritesTheSweepKeysInOrderAndMergesThemIntoTheSettings) {
  auto reference = SOPRecord(4, 1.0f);
  reference->GetProperties().SetString("Title", "Cord A");
  pdl->NewSOPDataSet(*reference);
  pdl->SetSweep(1530.0, 1560.0, 10.0);
  pdl->SetGainMask(0x20);
  // A key the record carried already moves behind the driver's own keys.
  pdl->GetSweepData().GetProperties().SetDouble("TLSPower", 99.0);
  pdl->GetSweepData().GetProperties().SetString("Date", "then");

  pdl->CaptureSweepData();

  const std::vector<std::string> expected = {"SeqLength",
                                             "TLSPower",
                                             "Resolution",
                                             "PowerResolution",
                                             "WavelengthStart",
                                             "WavelengthStop",
                                             "WavelengthStartDesired",
                                             "WavelengthStopDesired",
                                             "SweepRateMain",
                                             "UseRefFlag",
                                             "ReferenceName",
                                             "PowerDynamic",
                                             "PolConType",
                                             "PolarimeterType",
                                             "MainSamplingRate",
                                             "LambdaLogAccuracy",
                                             "UseLambdaLogging",
                                             "SNPolarimeter",
                                             "TLSType",
                                             "SNPolController",
                                             "GainMask",
                                             "LastGainMaxPower",
                                             "TravoVersion",
                                             "FWPolarimeter",
                                             "ClockSkew",
                                             "RemotePolController"};
  std::vector<std::string> names;
  pdl->GetSweepData().GetProperties().GetNames(names);
  std::vector<std::string> keys;
  for (const std::string& name : names)
    if (std::find(expected.begin(), expected.end(), name) != expected.end()) keys.push_back(name);
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(names.front(), "Date");

  const CPropertyList& p = pdl->GetSweepData().GetProperties();
  EXPECT_EQ(p.GetInt("SeqLength"), 6);
  EXPECT_EQ(p.GetDouble("TLSPower"), 1.0);
  EXPECT_EQ(p.GetDouble("SweepRateMain"), 10.0);
  EXPECT_EQ(p.GetDouble("WavelengthStartDesired"), 1530.0);
  EXPECT_EQ(p.GetDouble("WavelengthStart"), 1530.0 - 1.5);
  EXPECT_EQ(p.GetInt("UseRefFlag"), 1);
  EXPECT_EQ(p.GetStringEx("ReferenceName"), "Cord A");
  EXPECT_EQ(p.GetInt("GainMask"), 0x20);
  // The settings carry the values of the last sweep.
  EXPECT_EQ(pdl->GetSettings()->GetDouble("SweepRateMain"), 10.0);
}

TEST_F(PdlCaptureTest, CaptureWithoutReferenceOrLoggingWritesNoNameAndEmptiesTheLog) {
  pdl->AppLambdaLog().SetSize(3);
  pdl->SetUseLambdaLog(0);
  pdl->CaptureSweepData();
  const CPropertyList& p = pdl->GetSweepData().GetProperties();
  EXPECT_EQ(p.GetInt("UseRefFlag", -1), 0);
  EXPECT_LT(p.FindIndex("ReferenceName"), 0);
  EXPECT_FALSE(pdl->AppLambdaLog().HasData());
}

// ---- Evaluation on the fibre simulator.

class PdlEvaluationTest : public PdlCaptureTest, public ::testing::WithParamInterface<bool> {};

// A first-order fibre of 2 ps behind a patch cord, recorded by the
// polarimeter; the evaluation documents 0.2 % for a noiseless first-order
// DGD at rows more than half a nanometre inside the sweep.
TEST_P(PdlEvaluationTest, SweepEvaluatesToTheDGDAlsoReopened) {
  const bool withReference = GetParam();
  constexpr double kTolerance = 2e-3;
  const fibresim::Fibre fibre = FirstOrderFibre();
  const fibresim::Sweep sweep;
  RecordSweep(fibre, sweep);
  if (withReference) {
    CMeasurementSOP cord;
    fibresim::Fibre patch;
    patch.sections = {{0.0, fibresim::Normalized({0.3, 0.5, 0.8})}};
    fibresim::Record(patch, sweep, cord);
    cord.GetProperties().SetString("Title", "Cord");
    pdl->NewSOPDataSet(cord);
  }

  pdl->CaptureSweepData();
  pdl->PrepareResultDataSets();
  ASSERT_EQ(pdl->GetEvaluation().GetStatus(), 0);
  ASSERT_EQ(Get(*pdl, "LastEvalError"), "0");
  EXPECT_EQ(pdl->GetSweepData().FindSubData("SOPReference") != nullptr, withReference);
  ASSERT_NE(pdl->GetSweepData().FindSubData("SOPDebugRaw"), nullptr);

  auto checkDgd = [&](CMeasurementPMD& result) {
    int checked = 0;
    for (int i = 0; i < result.GetRowCount(); ++i) {
      const double nm = result.GetRowFloat(i, 0);
      const double dgd = result.GetRowFloat(i, 1);
      if (!std::isfinite(dgd) || nm < sweep.startNm + 0.5 || nm > sweep.startNm + sweep.rows * sweep.stepNm - 0.5)
        continue;
      ASSERT_NEAR(dgd, fibre.Dgd(nm), kTolerance * fibre.Dgd(nm)) << "row " << i;
      ++checked;
    }
    EXPECT_GT(checked, 50);
  };
  checkDgd(pdl->GetResultMeasurement());

  // The result document keeps the raw sweep: opened again, it is evaluated
  // the same way.
  const std::string file = FolderFile("result.tvb");
  ASSERT_EQ(pdl->GetResultMeasurement().SaveBinaryFile(file), 0);
  Pdl* other = Reopener();
  other->SetResolution(0.3, 0);
  ASSERT_EQ(other->LoadMeasurementFile(file, 0), 0);
  EXPECT_EQ(other->GetDataSetCount(), withReference ? 1 : 0);
  EXPECT_EQ(other->GetSweepData().GetRowCount(), sweep.rows);
  ASSERT_EQ(other->GetEvaluation().GetStatus(), 0);
  checkDgd(other->GetResultMeasurement());
}

// A run's evaluation on the worker thread works on copies of its own: the
// record the views show keeps the previous result while it runs, and the
// tick takes the new one, the same as the evaluation on the GUI thread
// gives, and ends the run. A Stop meanwhile ends the run at once and keeps
// the previous result.
TEST_F(PdlCaptureTest, ARunsEvaluationOnTheWorkerLeavesTheShownRecordUntilItsResultIsTaken) {
  RecordSweep(FirstOrderFibre(), fibresim::Sweep());
  pdl->CaptureSweepData();
  pdl->PrepareResultDataSets();
  ASSERT_EQ(pdl->GetEvaluation().GetStatus(), 0);
  CMeasurementPMD expected;
  expected.CopyFrom(pdl->GetResultMeasurement(), 0);
  ASSERT_GT(expected.GetRowCount(), 50);

  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "taken");
    // The result's history copy is written once the result is taken.
    const std::string history = FolderFile(stop ? "stopped.tvb" : "taken.tvb");
    m_environment.SetHistorySaveName(history);
    CMeasurementPMD& shown = pdl->GetResultMeasurement();
    shown.ResetData();
    pdl->SetRunState(1);
    pdl->StartBackgroundEvaluation();
    ASSERT_TRUE(pdl->IsEvaluating());
    EXPECT_TRUE(pdl->IsBusy());
    EXPECT_EQ(shown.GetRowCount(), 0);
    if (stop) {
      pdl->StopRun();
      EXPECT_FALSE(pdl->IsEvaluating());
      EXPECT_FALSE(pdl->IsBusy());
      EXPECT_EQ(shown.GetRowCount(), 0);
      EXPECT_FALSE(Exists(history));
      continue;
    }
    ASSERT_TRUE(pdl->WaitForEvaluation(60000));
    EXPECT_EQ(shown.GetRowCount(), 0) << "taken before the tick";
    pdl->PollBackgroundEvaluation();
    EXPECT_FALSE(pdl->IsEvaluating());
    EXPECT_FALSE(pdl->IsBusy());
    EXPECT_EQ(pdl->GetEvaluation().GetStatus(), 0);
    EXPECT_EQ(pdl->GetUnsavedResult(), &shown);
    ASSERT_TRUE(pdl->WaitForHistoryCopies(travo::kInfinite));
    CMeasurementPMD kept;
    kept.SetMeasurementType(CMeasurementPMD::kTypeFull);
    ASSERT_EQ(kept.LoadFile(history), 0);
    EXPECT_EQ(kept.GetRowCount(), expected.GetRowCount());
    ASSERT_EQ(shown.GetRowCount(), expected.GetRowCount());
    for (int row = 0; row < shown.GetRowCount(); ++row)
      for (int column : {0, 1, 4}) {
        const float a = shown.GetRowFloat(row, column), b = expected.GetRowFloat(row, column);
        ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << "row " << row << " column " << column;
      }
  }

  // The worker copies the sweep itself; the sweep changed at once after the
  // start (a load, a new capture) leaves the evaluation with the sweep as it
  // was when it started.
  m_environment.SetHistorySaveName(FolderFile("changed.tvb"));
  pdl->GetResultMeasurement().ResetData();
  pdl->SetRunState(1);
  pdl->StartBackgroundEvaluation();
  pdl->GetSweepData().Reset(0);
  ASSERT_TRUE(pdl->WaitForEvaluation(60000));
  pdl->PollBackgroundEvaluation();
  EXPECT_EQ(pdl->GetEvaluation().GetStatus(), 0);
  EXPECT_EQ(pdl->GetResultMeasurement().GetRowCount(), expected.GetRowCount());
}

// A sweep whose wavelengths never rise gives the automatic resolution
// nothing to estimate from: the run says so in words and keeps the history
// clean.
TEST_F(PdlCaptureTest, AnEvaluationThatFailsSaysWhyAndWritesNoHistoryFile) {
  const std::string history = FolderFile("history.tvb");
  m_environment.SetHistorySaveName(history);
  m_environment.SetInteractivePrompts(true);
  auto* device = Listed<CDevicePolarimeter>();
  pdl->BindPolarimeter(device);
  CMeasurementSOP& record = device->GetPolarimeterDriver()->GetResult();
  ASSERT_EQ(record.SetRowCount(600), 0);
  record.SetWavelengthScale(1530.0, 0.0);
  for (int r = 0; r < 600; ++r)
    record.GetStokesRows()[r] = CStokesVector(1.0f, std::cos(r * 0.1f), std::sin(r * 0.1f), 0.0f);
  pdl->SetSweep(1530.0, 1536.0, 10.0);
  pdl->SetResolution(0.0, 1);

  pdl->CaptureSweepData();
  pdl->PrepareResultDataSets();
  EXPECT_EQ(pdl->GetEvaluation().GetStatus(), 17);
  EXPECT_EQ(pdl->GetResultMeasurement().GetRowCount(), 0);
  ASSERT_TRUE(pdl->WaitForHistoryCopies(travo::kInfinite));
  EXPECT_FALSE(Exists(history));
  const std::vector<std::string> texts = MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("The measurement could not be evaluated. The resolution could not be estimated", 0), 0u)
      << texts[0];

  // A run that evaluates does keep its history file.
  fibresim::Fibre fibre;
  fibre.sections = {{2.0, fibresim::Normalized({0.3, -0.4, 0.87})}};
  fibresim::Sweep sweep;
  fibresim::Record(fibre, sweep, record);
  pdl->SetSweep(sweep.startNm, sweep.startNm + sweep.rows * sweep.stepNm, 10.0);
  pdl->SetResolution(0.3, 0);
  pdl->CaptureSweepData();
  pdl->PrepareResultDataSets();
  ASSERT_EQ(pdl->GetEvaluation().GetStatus(), 0);
  ASSERT_TRUE(pdl->WaitForHistoryCopies(travo::kInfinite));
  EXPECT_TRUE(Exists(history));
}

INSTANTIATE_TEST_SUITE_P(Reference, PdlEvaluationTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithReference" : "WithoutReference"; });

// ---- Files.

TEST_F(PdlCaptureTest, SaveWritesTheCompanionsBesideTheFileAndLoadTakesThemBack) {
  auto reference = SOPRecord(6, 2.0f);
  reference->GetProperties().SetString("Title", "Cord");
  pdl->NewSOPDataSet(*reference);
  pdl->GetInternalReferenceData().CopyFrom(*SOPRecord(6, 3.0f), 0);
  pdl->GetRawDebugData().CopyFrom(*SOPRecord(2, 4.0f), 0);
  pdl->GetSweepData().CopyFrom(*SOPRecord(12, 5.0f), 0);
  pdl->GetSweepData().GetProperties().SetDouble("SweepRateMain", 10.0);
  pdl->GetSweepData().GetProperties().SetDouble("WavelengthStart", 1551.0);

  const std::string file = FolderFile("M.tvb");
  const std::string name = file;
  pdl->SaveRawData(&name);
  for (const char* suffix : {"", "Ref.tvb", "RefInternal.tvb", "Raw.tvb"}) EXPECT_TRUE(Exists(file + suffix)) << suffix;
  EXPECT_EQ(m_documents.GetLastSavePath(), file);

  Pdl* other = Reopener();
  ASSERT_EQ(other->LoadMeasurementFile(file, 1), 0);
  EXPECT_EQ(other->GetSweepData().GetRowCount(), 12);
  EXPECT_EQ(other->GetInternalReferenceData().GetStokes(0).S0, 3.0f);
  ASSERT_EQ(other->GetDataSetCount(), 1);
  std::string title;
  other->GetMeasurementTitle(title, 0);
  EXPECT_EQ(title, "Cord");
  EXPECT_EQ(other->SweepRate(), 10.0);
  EXPECT_EQ(other->GetWavelengthStartDesired(), 1551.0 + 1.5);
  EXPECT_EQ(other->preprocessed, 1);
  EXPECT_EQ(EventMasks().back(), 4u);
}

TEST_F(PdlCaptureTest, SeriesModeWritesNoReferenceCompanion) {
  pdl->NewSOPDataSet(*SOPRecord(6, 2.0f));
  pdl->SetSeriesMode(1);
  pdl->GetSweepData().CopyFrom(*SOPRecord(12, 5.0f), 0);
  const std::string file = FolderFile("S.tvb");
  pdl->SaveRawData(&file);
  EXPECT_TRUE(Exists(file));
  for (const char* suffix : {"Ref.tvb", "RefInternal.tvb", "Raw.tvb"}) EXPECT_FALSE(Exists(file + suffix)) << suffix;
}

TEST_F(PdlCaptureTest, SavingOverAnOlderMeasurementRemovesItsStaleCompanions) {
  pdl->NewSOPDataSet(*SOPRecord(6, 2.0f));
  pdl->GetInternalReferenceData().CopyFrom(*SOPRecord(6, 3.0f), 0);
  pdl->GetRawDebugData().CopyFrom(*SOPRecord(2, 4.0f), 0);
  pdl->GetSweepData().CopyFrom(*SOPRecord(12, 5.0f), 0);
  const std::string file = FolderFile("M.tvb");
  pdl->SaveRawData(&file);

  // The same name again, from a session with no reference of any kind.
  Pdl* plain = Reopener();
  plain->GetSweepData().CopyFrom(*SOPRecord(10, 6.0f), 0);
  plain->SaveRawData(&file);
  for (const char* suffix : {"Ref.tvb", "RefInternal.tvb", "Raw.tvb"}) EXPECT_FALSE(Exists(file + suffix)) << suffix;

  Pdl* other = Reopener();
  ASSERT_EQ(other->LoadMeasurementFile(file, 1), 0);
  EXPECT_EQ(other->GetSweepData().GetRowCount(), 10);
  EXPECT_EQ(other->GetInternalReferenceData().GetRowCount(), 0);
  EXPECT_EQ(other->GetDataSetCount(), 0);
}

TEST_F(PdlCaptureTest, ACompanionThatCannotBeWrittenIsReported) {
  pdl->GetInternalReferenceData().CopyFrom(*SOPRecord(6, 3.0f), 0);
  pdl->GetSweepData().CopyFrom(*SOPRecord(12, 5.0f), 0);
  const std::string file = FolderFile("M.tvb");
  // A folder in the companion's place: nothing can replace it.
  fs::create_directories(file + "RefInternal.tvb/held");
  pdl->SaveRawData(&file);
  EXPECT_TRUE(Exists(file));
  bool warned = false;
  for (const auto& line : m_log.LogLines()) warned |= line.text == "Measurement not saved: " + file + "RefInternal.tvb";
  EXPECT_TRUE(warned);
  EXPECT_EQ(MessageTexts().size(), 1u);
}

TEST_F(PdlCaptureTest, SaveAsksForANameAndACancelWritesNothing) {
  pdl->GetSweepData().CopyFrom(*SOPRecord(12, 5.0f), 0);
  m_prompts.PushFileCancel();
  pdl->SaveRawData(nullptr);
  EXPECT_TRUE(fs::is_empty(m_folder.Path()));

  m_prompts.PushFilePaths({FolderFile("chosen")});
  ASSERT_EQ(Command(*pdl, "SaveRaw"), 0);
  EXPECT_TRUE(Exists(FolderFile("chosen.tvb")));
  const auto requests = m_prompts.Requests();
  EXPECT_FALSE(requests.back().file.open);
  EXPECT_EQ(requests.back().file.filter, "Trevanor Binary (*.tvb)|*.tvb|All Files (*.*)|*.*||");
}

TEST_F(PdlCaptureTest, TheAlternateInternalReferenceIsTakenOnlyWhenTheUserAgrees) {
  const std::string file = FolderFile("A.tvb");
  ASSERT_EQ(SOPRecord(12, 5.0f)->SaveBinaryFile(file), 0);
  ASSERT_EQ(SOPRecord(6, 3.0f)->SaveBinaryFile(file + "RefInternal.tvb"), 0);
  ASSERT_EQ(SOPRecord(6, 7.0f)->SaveBinaryFile(file + "AltRefInternal.tvb"), 0);
  ASSERT_EQ(SOPRecord(18, 8.0f)->SaveBinaryFile(file + "Alt.tvb"), 0);

  struct Case {
    int answer;
    float internalPower;
    int sweepRows;
  };
  for (const Case& c : {Case{travo::IDCANCEL, 3.0f, 12}, Case{travo::IDOK, 7.0f, 18}}) {
    m_prompts.PushMessageBoxResult(c.answer);
    const size_t before = m_counters.MessageBoxes().size();
    Pdl* other = Reopener();
    ASSERT_EQ(other->LoadMeasurementFile(file, 1), 0);
    EXPECT_EQ(m_counters.MessageBoxes().at(before).text, "Load alternate internal reference?");
    EXPECT_EQ(other->GetInternalReferenceData().GetStokes(0).S0, c.internalPower) << c.answer;
    EXPECT_EQ(other->GetSweepData().GetRowCount(), c.sweepRows) << c.answer;
  }
}

// The range and rate a file sets before the validation: the rate the record
// was swept at ("SweepRate") first, the capture's "SweepRateMain" without
// it, 40 nm/s without either; 300 .. 1700 nm without a range.
TEST_F(PdlCaptureTest, LoadTakesTheFilesSettingsWithTheirDefaults) {
  struct Case {
    const char* name;
    double sweepRateMain;  // < 0: absent
    double sweepRate;      // < 0: absent
    double expectedRate;
  };
  const Case cases[] = {
      {"both", 10.0, 25.0, 25.0},      {"swept", -1.0, 25.0, 25.0},   {"stepped", 10.0, 0.0, 0.0},
      {"main only", 10.0, -1.0, 10.0}, {"neither", -1.0, -1.0, 40.0},
  };
  for (const Case& c : cases) {
    auto record = SOPRecord(12, 5.0f);
    if (c.sweepRateMain >= 0) record->GetProperties().SetDouble("SweepRateMain", c.sweepRateMain);
    if (c.sweepRate >= 0) record->GetProperties().SetDouble("SweepRate", c.sweepRate);
    const std::string file = FolderFile(std::string(c.name) + ".tvb");
    ASSERT_EQ(record->SaveBinaryFile(file), 0);
    // Without companions the measurement still loads.
    Pdl* other = Reopener();
    ASSERT_EQ(other->LoadMeasurementFile(file, 1), 0) << c.name;
    EXPECT_EQ(other->SweepRate(), c.expectedRate) << c.name;
    EXPECT_EQ(other->startSeen, 300.0 + 0.15 * c.expectedRate) << c.name;
    EXPECT_EQ(other->stopSeen, 1700.0) << c.name;
    EXPECT_EQ(other->Power(), 0.0) << c.name;
  }
}

TEST_F(PdlCaptureTest, TablesOfStatesAreConvertedIntoTheSweepAndTheReference) {
  struct Case {
    const char* name;
    int outputRows;
    int inputRows;  // 0: no "SOPInput"
    int status;
    int sweepRows;
    int dataSets;
  };
  const Case cases[] = {
      {"OutputOnly", 3, 0, 0, 3, 0},
      {"OutputAndInput", 3, 4, 0, 3, 1},
      {"OneRowOutput", 1, 0, CMeasurementGeneric::kBadFile, 12, 0},
  };
  for (const Case& c : cases) {
    CMeasurementPMD document;
    document.SetMeasurementType(CMeasurementPMD::kTypeFull);
    document.AddSubData(StokesTable("SOPOutput", c.outputRows));
    if (c.inputRows > 0) document.AddSubData(StokesTable("SOPInput", c.inputRows));
    document.GetProperties().SetDouble("SweepRate", 12.0);
    const std::string file = FolderFile(std::string(c.name) + ".tvb");
    ASSERT_EQ(document.SaveBinaryFile(file), 0);

    Pdl* other = Reopener();
    other->GetSweepData().CopyFrom(*SOPRecord(12, 5.0f), 0);
    EXPECT_EQ(other->LoadMeasurementFile(file, 1), c.status) << c.name;
    CMeasurementSOP& sweep = other->GetSweepData();
    ASSERT_EQ(sweep.GetRowCount(), c.sweepRows) << c.name;
    EXPECT_EQ(other->GetDataSetCount(), c.dataSets) << c.name;
    if (c.status != 0) continue;
    EXPECT_EQ(sweep.GetWavelengthStart(), 1540.0) << c.name;
    EXPECT_EQ(sweep.GetWavelengthStep(), 0.5) << c.name;
    EXPECT_EQ(sweep.GetStokes(2).S3, 6.0f) << c.name;
    EXPECT_EQ(sweep.GetProperties().GetDouble("SweepRate"), 12.0) << c.name;
    EXPECT_EQ(other->SweepRate(), 12.0) << c.name;
    EXPECT_EQ(Get(*other, "UseLambdaLog"), "0") << c.name;
    if (c.dataSets == 1) {
      std::string title;
      other->GetMeasurementTitle(title, 0);
      EXPECT_EQ(title, "Default");
      EXPECT_EQ(other->GetDataSet(0)->sop->GetRowCount(), c.inputRows);
      EXPECT_EQ(other->CurrentDataSet(), 0);
    } else {
      EXPECT_EQ(other->CurrentDataSet(), -1);
    }
  }
}

TEST_F(PdlCaptureTest, AFileThatCannotBeReadLeavesTheDataAsTheyWere) {
  const std::string garbage = FolderFile("garbage.tvb");
  WriteText(garbage, "not a measurement at all");
  struct Case {
    std::string file;
    int status;
  };
  for (const Case& c : {Case{FolderFile("missing.tvb"), CMeasurementGeneric::kCannotOpen},
                        Case{garbage, CMeasurementGeneric::kBadFile}}) {
    pdl->GetSweepData().CopyFrom(*SOPRecord(12, 5.0f), 0);
    EXPECT_EQ(pdl->LoadMeasurementFile(c.file, 1), c.status) << c.file;
    EXPECT_EQ(pdl->GetSweepData().GetRowCount(), 12) << c.file;
    EXPECT_EQ(pdl->preprocessed, 0);
  }
  // From the dialog the error is shown, and the views are told either way.
  m_prompts.PushFilePaths({garbage});
  ASSERT_EQ(Command(*pdl, "LoadRaw"), 0);
  EXPECT_EQ(EventMasks().back(), 2u);
  const auto requests = m_prompts.Requests();
  EXPECT_EQ(requests.back().kind, travo::PromptKind::MessageBox);
}

// ---- Range clipping and the internal reference.

TEST_F(PdlCaptureTest, TheReferenceClipsTheRequestedRange) {
  auto reference = SOPRecord(6, 1.0f);
  reference->GetProperties().SetDouble("WavelengthStart", 1530.0);
  reference->GetProperties().SetDouble("WavelengthStop", 1560.0);
  pdl->NewSOPDataSet(*reference);
  pdl->SetSweep(1520.0, 1570.0, 10.0);
  EXPECT_EQ(pdl->ValidateWavelengthRange(), 0);
  EXPECT_EQ(pdl->GetWavelengthStartDesired(), 1531.5);
  EXPECT_EQ(pdl->GetWavelengthStopDesired(), 1560.0);

  // A range inside the reference's stays.
  pdl->SetSweep(1540.0, 1550.0, 10.0);
  EXPECT_EQ(pdl->ValidateWavelengthRange(), 0);
  EXPECT_EQ(pdl->GetWavelengthStartDesired(), 1540.0);
  EXPECT_EQ(pdl->GetWavelengthStopDesired(), 1550.0);
}

TEST_F(PdlCaptureTest, AnInternalReferenceOlderThanItsValidityNeedsRenewal) {
  struct Case {
    double validMinutes;
    int expected;
  };
  // Taken ten minutes ago.
  for (const Case& c : {Case{5.0, 1}, Case{20.0, 0}, Case{0.0, 0}, Case{-1.0, 0}}) {
    pdl->GetSettings()->SetDouble("InternalRefValidMinutes", c.validMinutes);
    pdl->GetInternalReferenceData().GetProperties().SetDouble("TimeCount",
                                                              static_cast<double>(std::time(nullptr)) - 600.0);
    EXPECT_EQ(pdl->CheckInternalReferenceAge(), c.expected) << c.validMinutes;
  }
  bool logged = false;
  for (const auto& line : m_log.LogLines()) logged = logged || line.text.rfind("Int.Ref.Age: 10.0", 0) == 0;
  EXPECT_TRUE(logged);
}

TEST_F(PdlCaptureTest, AnInternalReferenceOfOtherSweepSettingsNeedsRenewalWithoutATest) {
  pdl->SetSweep(1530.0, 1560.0, 10.0);
  CPropertyList& p = pdl->GetInternalReferenceData().GetProperties();
  p.SetDouble("WavelengthStart", 1528.5);
  p.SetDouble("WavelengthStop", 1560.0);
  p.SetDouble("TLSPower", 1.0);
  p.SetDouble("SweepRateMain", 20.0);
  EXPECT_EQ(pdl->InternalReferenceNeedsUpdate(), 1);
  auto tested = [this] {
    for (const auto& line : m_log.LogLines())
      if (line.text == "Testing SOP-System") return true;
    return false;
  };
  EXPECT_FALSE(tested());
  p.SetDouble("SweepRateMain", 10.0);
  pdl->InternalReferenceNeedsUpdate();
  EXPECT_TRUE(tested());
}

// ---- Numeric-engine debugging.

class RecordingEngine : public travo::UnavailableNumericEngine {
 public:
  int EnsureOpen() override { return available ? 1 : 0; }
  void MarkClosed() override { ++closed; }
  int EvalString(const std::string& command) override {
    statements.push_back(command);
    return 1;
  }
  bool available = true;
  int closed = 0;
  std::vector<std::string> statements;
};

TEST_F(PdlCaptureTest, DebugHandsTheSavedMeasurementToTheEngineWithItsPathQuoted) {
  // A runtime folder whose name holds a quote.
  const fs::path runtime = m_folder.Path() / "a'b";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  travo::test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
  RecordingEngine engine;
  travo::ScopedNumericEngine engineScope(engine);

  engine.available = false;
  pdl->OnButtonDebug();
  EXPECT_TRUE(engine.statements.empty());
  EXPECT_EQ(engine.closed, 0);

  engine.available = true;
  const std::string folder = runtime.string() + "/travo/PMDDebug/";
  fs::create_directories(folder);
  WriteText(folder + "DebugMeasurement_raw.tvbRef.tvb", "old");
  ASSERT_EQ(Command(*pdl, "OnButtonDebug"), 0);
  const std::string file = folder + "DebugMeasurement.tvb";
  EXPECT_TRUE(Exists(file));
  EXPECT_FALSE(Exists(folder + "DebugMeasurement_raw.tvbRef.tvb"));
  const std::string quoted = m_folder.Path().string() + "/a''b/travo/PMDDebug/DebugMeasurement.tvb";
  EXPECT_EQ(engine.statements,
            (std::vector<std::string>{"global Filename;Filename='" + quoted + "';", "TravoDebugPMD;"}));
  EXPECT_EQ(engine.closed, 1);
}

}  // namespace
