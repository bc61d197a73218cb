// The measurement step of the PMD/PDL/Loss application: a simulated
// polarimeter ("USB::P9") whose statuses the test queues, a scripted laser
// with a wavelength log (and mode hops, or a trigger-time log), the fake
// clock, and an application whose collaborators of the capture and the run
// are scripted where a case needs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPDL.h"
#include "DeviceUi.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "PMDFamilyTestSupport.h"
#include "ReportSettings.h"
#include "SerialMeasurementPanel.h"
#include "SimVelkPolarimeterCal.h"
#include "VelkDriverDll.h"
#include "services/AppStatus.h"

namespace {

namespace fs = std::filesystem;
using travo::RecordingAppLog;
using LogKind = RecordingAppLog::LogKind;

// A laser whose log is set by the test; a time-log laser when asked.
class StepLaserDriver : public travo::test::ScriptedLaserDriver {
 public:
  int CanTriggerLog() override { return timeLog; }
  // The grid a trigger-time log is converted onto.
  void Grid(double start, double stop, double speed, double step) {
    SetLogGrid(start, stop, speed);
    m_LogStep = step;
  }
  int timeLog = 0;
};

class StepLaser : public CDeviceTLS {
 public:
  StepLaser() {
    auto owned = std::make_unique<StepLaserDriver>();
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  StepLaserDriver* driver;
};

// The serial bar as the step reads it.
class SerialPanel : public travo::IDeviceBar, public travo::IBarHolder, public travo::ISerialMeasurementPanel {
 public:
  std::string GetReportChoice() override { return choice; }
  bool GetOpenReports() override { return false; }
  void SelectSerialNumberField() override { ++selections; }
  void SetCommandTarget(const std::string&) override {}
  std::string GetCommandTarget() const override { return {}; }
  void UpdateFromDevice(int, int, int) override {}
  void RefreshFromDevice() override {}
  std::string GetCaption() const override { return "SerialNo"; }
  std::string GetClassName() const override { return "CAlgorithmSerialMeasurementBar"; }
  unsigned GetDockingSides() const override { return 0; }
  unsigned GetDockBarId() const override { return 0; }
  unsigned GetDockingFlag() const override { return 0; }
  IDeviceBar& Bar() override { return *this; }
  void Show(bool) override {}
  bool IsShown() const override { return true; }
  std::string choice = "None";
  int selections = 0;
};

// The status bar; a queued command can be run where messages are pumped.
class StepStatus : public travo::RecordingAppStatus {
 public:
  void ProcessMessages() override {
    if (queued) {
      auto command = std::move(queued);
      queued = nullptr;
      command();
    }
  }
  std::function<void()> queued;
};

// The application with its devices bound and the capture and run
// collaborators scripted.
class StepPDL : public travo::test::BoundApp<CAlgorithmPDL> {
 public:
  void CaptureSweepData() override {
    m_SweepData.CopyFrom(*GetPolarimeterDriver()->GetCurrentMeasurement(), 0);
    if (CDriverTLSGeneric* laser = TLSDriver()) m_LambdaLog = laser->GetDriverLambdaLog();
  }
  void PrepareResultDataSets() override { ++evaluations; }
  // The step is under test, not the evaluation: it counts here.
  bool EvaluatesOnWorker() override { return false; }
  int CheckInternalReferenceAge() override { return referenceAged; }
  int MeasurementStop(int) override {
    ++stops;
    m_nRunState = 0;
    return 0;
  }
  int AdjustStitchGain() override { return gainStep; }
  int SaveAllReferences() override {
    ++referenceSaves;
    return 0;
  }

  using CAlgorithmPDL::m_bDUTConfirmed;
  using CAlgorithmPDL::m_bRecordComplete;
  using CAlgorithmPDL::m_bRepeatMode;
  using CAlgorithmPDL::m_bSerialMode;
  using CAlgorithmPDL::m_bUseLambdaLog;
  using CAlgorithmPDL::m_LastUpdateTick;
  using CAlgorithmPDL::m_nOverrangeCount;
  using CAlgorithmPDL::m_nProgress;
  using CAlgorithmPDL::m_nRunState;
  using CAlgorithmPDL::m_pSerialBar;
  using CAlgorithmPDL::m_RunSweepRate;
  using CAlgorithmPDL::m_SweepStart;
  using CAlgorithmPDL::m_SweepStop;
  using CAlgorithmPDL::s_nSweepProgress;

  int evaluations = 0;
  int referenceAged = 0;
  int stops = 0;
  int gainStep = 0;
  int referenceSaves = 0;
};

// A wavelength log (m) starting at `startNm`, 0.01 nm apart; with a jump of
// 0.5 nm after point 50 when asked.
CLambdaLog MakeLog(double startNm, bool modeHop = false) {
  CLambdaLog log;
  log.SetSize(100);
  for (int i = 0; i < 100; ++i) log.GetWavelengths()[i] = (startNm + 0.01 * i + (modeHop && i > 50 ? 0.5 : 0.0)) * 1e-9;
  log.m_dStart = startNm;
  log.m_dStop = startNm + 0.99;
  log.m_dSpeed = 10.0;
  log.m_dStep = 0.01;
  return log;
}

class PDLStepTest : public travo::test::PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    ASSERT_EQ(Activate(), 0);
    driver->SetMeasurementMode(1);
    SimPol().SetTotalSamples(24);
    laser = Listed<StepLaser>();
    ASSERT_EQ(laser->driver->Connect(), 0);
    app = std::make_unique<StepPDL>();
    app->Bind(device, laser);
    app->m_nRunState = 1;
    app->m_RunSweepRate = 10.0;
    app->m_SweepStart = 1540.0;
    app->m_SweepStop = 1560.0;
    app->m_LastUpdateTick = 1000;
  }
  void TearDown() override {
    app.reset();
    PolarimeterDeviceTest::TearDown();
  }
  // The polarimeter answers the next reads with these statuses.
  void Statuses(const std::vector<int>& codes) { SimPol().QueueReadErrors(codes); }
  void Step() { app->PollAcquisition(); }
  // Runs the step until the record is complete, then processes it.
  void CompleteAndProcess() {
    Step();
    ASSERT_EQ(app->IsRecordComplete(), 1);
    Step();
  }
  std::string LastStatus() const {
    auto texts = m_status.StatusTexts();
    return texts.empty() ? std::string() : texts.back().text;
  }
  bool StatusShown(const std::string& text) const {
    for (const auto& shown : m_status.StatusTexts())
      if (shown.text == text) return true;
    return false;
  }
  bool Logged(LogKind kind, const std::string& text) const {
    for (const auto& line : m_log.LogLines())
      if (line.kind == kind && line.text == text) return true;
    return false;
  }
  int ArmRequests() {
    int n = 0;
    for (int mode : SimPol().ActiveModes()) n += mode != 0;
    return n;
  }
  std::vector<std::string> FolderEntries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
  }

  StepStatus m_status;
  travo::ScopedAppStatus m_statusScope{m_status};
  StepLaser* laser = nullptr;
  std::unique_ptr<StepPDL> app;
};

// --- Polling ----------------------------------------------------------------

TEST_F(PDLStepTest, WithoutALaserTheArmedPolarimeterIsNeverStarted) {
  app->Bind(device, nullptr);
  struct Case {
    int lambdaLogging;
    std::string status;
  };
  for (const Case& c : {Case{0, "Waiting for TLS"}, Case{1, VelkErrorConvertString(0x605, 0)}}) {
    app->m_bUseLambdaLog = c.lambdaLogging;
    Statuses({0x605});
    Step();
    EXPECT_EQ(LastStatus(), c.status) << c.lambdaLogging;
  }
  EXPECT_EQ(ArmRequests(), 0);
  EXPECT_EQ(app->IsRecordComplete(), 0);
}

TEST_F(PDLStepTest, AStoppedOrReplacedAcquisitionLeavesNoRecordForTheNextRun) {
  Step();
  ASSERT_EQ(app->IsRecordComplete(), 1);
  // A sweep refused while one runs leaves the record to the step.
  EXPECT_EQ(app->CAlgorithmPDL::MeasurementStartSub(1, 5), 17);
  EXPECT_EQ(app->IsRecordComplete(), 1);
  // A stop with the record unprocessed forgets it.
  app->CAlgorithmPDL::MeasurementStop(1);
  EXPECT_EQ(app->IsRecordComplete(), 0);
  EXPECT_EQ(app->m_nRunState, 0);
  // So does the start of the next sweep; its first tick polls the new
  // acquisition instead of processing the old record.
  app->m_bRecordComplete = 1;
  app->CAlgorithmPDL::MeasurementStartSub(1, 5);
  EXPECT_EQ(app->IsRecordComplete(), 0);
  app->m_nRunState = 1;
  Statuses({1540});
  Step();
  EXPECT_EQ(app->evaluations, 0);
  EXPECT_EQ(app->IsRecordComplete(), 0);
}

TEST_F(PDLStepTest, StartGatesOfSerialAndReferenceRuns) {
  struct Case {
    int serial, confirmed, action;
    const char* status;
    int armed;
  };
  const Case cases[] = {
      {0, 0, 1, "Starting Measurement", 1},  {1, 0, 1, "Waiting for new DUT S/N", 0},
      {1, 1, 1, "Starting Measurement", 1},  {1, 0, 7, "Starting Measurement", 1},
      {1, 0, 10, "Starting Measurement", 1},
  };
  for (const Case& c : cases) {
    const int before = ArmRequests();
    app->m_bSerialMode = c.serial;
    app->m_bDUTConfirmed = c.confirmed;
    app->m_nRunState = c.action;
    app->m_nProgress = 4;
    m_clock.Advance(600);  // past the serial throttle
    Statuses({0x605});
    Step();
    EXPECT_TRUE(StatusShown(c.status)) << c.serial << c.confirmed << c.action;
    EXPECT_EQ(ArmRequests() - before, c.armed) << c.serial << c.confirmed << c.action;
    // A started sweep makes the step counter odd.
    EXPECT_EQ(app->m_nProgress, c.armed ? 5 : 4);
  }
  EXPECT_TRUE(Logged(LogKind::Application, "Polarimeter measurement started"));
}

TEST_F(PDLStepTest, InProgressTriggersTheIdleLaserAndWrapsTheProgress) {
  app->s_nSweepProgress = 100;
  Statuses({0x604, 0x604});
  Step();
  EXPECT_EQ(laser->driver->triggers, 1);
  EXPECT_EQ(LastStatus(), "Measurement in Progress");
  Step();
  EXPECT_EQ(m_status.StatusProgress(), (std::vector<double>{0.0, 1.0}));
}

TEST_F(PDLStepTest, StitchGainIsAdjustedAndReadAgainOrStopsTheRun) {
  Statuses({0x624, 0x604});
  Step();
  EXPECT_TRUE(Logged(LogKind::Application, "AdjustStitchGain returned 0x0"));
  EXPECT_EQ(LastStatus(), "Measurement in Progress");
  EXPECT_EQ(app->stops, 0);

  app->gainStep = 1545;
  Statuses({0x624});
  Step();
  EXPECT_TRUE(Logged(LogKind::Application, "Emergency Stop"));
  EXPECT_EQ(app->stops, 1);
  EXPECT_EQ(app->m_nOverrangeCount, 1);

  // A polarimeter that keeps asking does not hold the tick.
  app->gainStep = 0;
  app->m_nRunState = 1;
  Statuses(std::vector<int>(40, 0x624));
  Step();
  EXPECT_EQ(SimPol().Reads().size(), 2u + 1u + CAlgorithmPDL::kMaxStitchAdjustments);
}

TEST_F(PDLStepTest, QueuedCommandsRunBeforeTheTicksWork) {
  // A stop that arrived meanwhile: nothing is read any more.
  m_status.queued = [&] { app->m_nRunState = 0; };
  Statuses({0x605});
  Step();
  EXPECT_TRUE(SimPol().Reads().empty());
  // A command that runs the step from inside does not nest it.
  app->m_nRunState = 1;
  m_status.queued = [&] { app->PollAcquisition(); };
  Statuses({0x604, 0x604});
  Step();
  EXPECT_EQ(SimPol().Reads().size(), 1u);
}

TEST_F(PDLStepTest, StateUpdatesAtMostEveryHalfSecond) {
  m_clock.Advance(501);
  Statuses({0x604, 0x604});
  Step();
  Step();
  int updates = 0;
  for (const auto& line : m_log.LogLines()) updates += line.text == "Timer Getting State";
  EXPECT_EQ(updates, 1);
  // Serial runs step at that pace too.
  app->m_bSerialMode = 1;
  Statuses({0x604});
  Step();
  EXPECT_EQ(SimPol().Reads().size(), 2u);
}

// --- Wavelength logs -------------------------------------------------------

TEST_F(PDLStepTest, ARecordWithoutLogIsRetriedUntilTheLogArrives) {
  Step();  // the record is complete
  ASSERT_EQ(app->IsRecordComplete(), 1);
  for (int tick = 0; tick < 2; ++tick) {
    Step();
    EXPECT_EQ(app->IsRecordComplete(), 1);
  }
  EXPECT_TRUE(Logged(LogKind::Application, "Polarimeter waits for LLog"));
  EXPECT_TRUE(Logged(LogKind::Application, "Error Catched: 0x52"));
  EXPECT_EQ(app->evaluations, 0);

  // The sweep ends only now: the waiting record fetches the log itself.
  laser->driver->nextLog = MakeLog(1540.0, true);
  Step();
  EXPECT_EQ(app->IsRecordComplete(), 0);
  EXPECT_EQ(app->evaluations, 1);
  EXPECT_EQ(laser->IsLambdaLogLoaded(), 1);
  // Evaluated before the record took the laser's mode hops.
  CFloatArray hops;
  ASSERT_TRUE(app->GetSweepData().GetProperties().GetFloatArray("ModehopList", hops));
  EXPECT_EQ(hops.GetSize(), 1);
  EXPECT_EQ(app->stops, 1);  // a single measurement ends
  bool newData = false;
  for (const auto& event : m_events.DeviceEvents()) newData |= event.mask == 2 && event.source == app.get();
  EXPECT_TRUE(newData);
}

// A timed acquisition (no sweep rate) never triggers the laser, so no log of
// its own ever comes: its record is processed at once, without a log.
TEST_F(PDLStepTest, ATimedRecordIsProcessedWithoutWaitingForALog) {
  app->m_RunSweepRate = 0.0;
  CompleteAndProcess();
  EXPECT_FALSE(Logged(LogKind::Application, "Polarimeter waits for LLog"));
  EXPECT_EQ(app->IsRecordComplete(), 0);
  EXPECT_EQ(app->evaluations, 1);
  EXPECT_EQ(app->stops, 1);
}

TEST_F(PDLStepTest, ModeHopsOfTheLoggedSweepGoIntoTheRecord) {
  laser->driver->nextLog = MakeLog(1540.0, true);
  Statuses({0x604});
  Step();  // the sweep ends and its log arrives
  EXPECT_TRUE(Logged(LogKind::Application, "LLog loaded"));
  EXPECT_EQ(laser->IsLambdaLogLoaded(), 1);
  ASSERT_EQ(laser->GetModeHops().GetSize(), 1);
  CompleteAndProcess();
  CPropertyList& properties = app->GetSweepData().GetProperties();
  CFloatArray hops;
  ASSERT_TRUE(properties.GetFloatArray("ModehopList", hops));
  EXPECT_EQ(hops.GetSize(), 1);
  EXPECT_DOUBLE_EQ(properties.GetDouble("ModehopTol"), 0.06);
}

TEST_F(PDLStepTest, LambdaTriggerErrorOnlyAboveOnePointFiveNanometres) {
  struct Case {
    double offset;
    bool warned;
  };
  for (const Case& c : {Case{1.5, false}, Case{-1.5, false}, Case{1.6, true}}) {
    app->m_nRunState = 1;
    laser->driver->DriverLambdaLog() = MakeLog(1540.0 + c.offset);
    CompleteAndProcess();
    const std::string warning = travo::StrFormat("Lambda trigger error: %.3lf nm", c.offset);
    EXPECT_EQ(Logged(LogKind::Warning, warning), c.warned) << c.offset;
  }
  EXPECT_TRUE(Logged(LogKind::Warning, "Lambda trigger error: 1.600 nm"));
}

TEST_F(PDLStepTest, TimeLogIsReadFromThePolarimeterAndConverted) {
  laser->driver->timeLog = 1;
  laser->driver->Grid(1540.0, 1541.0, 10.0, 0.01);
  // Trigger counters 1 ms apart at 10 kHz sampling: 80 ticks each.
  std::vector<uint8_t> ticks;
  for (uint32_t i = 0; i < 200; ++i)
    for (int b = 0; b < 4; ++b) ticks.push_back(static_cast<uint8_t>((i * 80 + 1) >> (8 * b)));
  Model().Outputs().SetSystemBlock(27, ticks);
  Statuses({0x52});
  Step();
  EXPECT_TRUE(Logged(LogKind::Application, "TLog"));
  EXPECT_TRUE(Logged(LogKind::Application, "TLog loaded and converted"));
  EXPECT_EQ(laser->IsLambdaLogLoaded(), 1);
  EXPECT_GT(laser->GetLambdaLog().GetCount(), 1);
  EXPECT_TRUE(laser->driver->GetDriverLambdaLog().HasData());

  // A laser with a wavelength log leaves the status as it is.
  const size_t lines = m_log.LogLines().size();
  laser->driver->timeLog = 0;
  Statuses({0x52});
  Step();
  for (size_t i = lines; i < m_log.LogLines().size(); ++i) EXPECT_NE(m_log.LogLines()[i].text, "TLog");
  EXPECT_EQ(LastStatus(), VelkErrorConvertString(0x52, 0));
}

// --- The debug branch ------------------------------------------------------

TEST_F(PDLStepTest, DebugFilesReadTheStatusBlockFirst) {
  m_settings.WriteSettingInt("", "GenerateDebugFiles", 1);
  // Waiting: the block's own code, no record read.
  SimPol().SetStatusBlock(0, 1, 0x604);
  Step();
  EXPECT_EQ(LastStatus(), "Measurement in Progress");
  EXPECT_TRUE(SimPol().Reads().empty());

  // A finished record: its raw form is kept beside it.
  travo::sim::SetCalData(Model(), travo::sim::SimCalHeader{25.0f, 1550.0f, 40.0f, -1}, {travo::sim::SimCalEntry{}});
  travo::sim::SetDebugMemory(Model(), std::vector<std::array<uint16_t, 4>>(8, {0x110, 0x100, 0x100, 0x100}));
  SimPol().SetStatusBlock(24, 3, 0);
  Step();
  EXPECT_EQ(app->IsRecordComplete(), 1);
  EXPECT_EQ(SimPol().Reads().size(), 1u);
  EXPECT_EQ(app->GetRawDebugData().GetRowCount(), 8);
}

TEST_F(PDLStepTest, AStatusBlockThatCannotBeReadIsNoCompleteRecord) {
  m_settings.WriteSettingInt("", "GenerateDebugFiles", 1);
  Model().Instrument().SetHandler(6, 46, 0,
                                  [](const travo::sim::SimRequest&) { return travo::sim::SimReply::Error(0x1F); });
  Step();
  EXPECT_EQ(app->IsRecordComplete(), 0);
}

// --- Processing ------------------------------------------------------------

TEST_F(PDLStepTest, AReferenceInSerialModeIsStoredWithoutFiles) {
  app->m_bSerialMode = 1;
  app->m_nRunState = 7;
  app->m_bUseLambdaLog = 0;
  app->SetFileFolder(m_folder.Path().string());
  const auto before = FolderEntries(m_folder.Path());
  m_clock.Advance(600);
  Step();
  m_clock.Advance(600);
  Step();
  EXPECT_EQ(app->GetDataSetCount(), 1);
  EXPECT_EQ(app->referenceSaves, 1);
  EXPECT_TRUE(StatusShown("Reference Stored"));
  EXPECT_EQ(FolderEntries(m_folder.Path()), before);
  EXPECT_EQ(app->evaluations, 0);
  EXPECT_EQ(app->stops, 1);
}

TEST_F(PDLStepTest, ANonFiniteRowInAReferenceIsRepaired) {
  SimPol().SetSampleSource([](int k) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return k == 9 ? std::array<float, 4>{nan, nan, nan, nan} : std::array<float, 4>{1.0f, 1.0f, 0.0f, 0.0f};
  });
  app->m_nRunState = 7;
  app->m_bUseLambdaLog = 0;
  CompleteAndProcess();
  EXPECT_TRUE(Logged(LogKind::Warning, "NaN during referencing"));
  CAlgorithmPMDAdvanced::DataSet* stored = app->GetDataSet(-1);
  ASSERT_TRUE(stored && stored->sop);
  ASSERT_EQ(stored->sop->GetRowCount(), 24);
  for (int i = 0; i < 24; ++i) EXPECT_TRUE(stored->sop->GetStokes(i).IsFinite()) << i;
}

TEST_F(PDLStepTest, RepeatedMeasurementsAskForANewInternalReferenceWhenItAged) {
  app->m_bUseLambdaLog = 0;
  app->m_bRepeatMode = 1;
  struct Case {
    int aged;
    int nextAction;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}}) {
    app->m_nRunState = 1;
    app->referenceAged = c.aged;
    CompleteAndProcess();
    EXPECT_EQ(app->m_nRunState, c.nextAction) << c.aged;
    EXPECT_EQ(app->stops, 0);
  }
}

// --- Serial DUTs ------------------------------------------------------------

TEST_F(PDLStepTest, SerialFileBaseIsOneFileNameComponent) {
  struct Case {
    const char *product, *serial, *base;
  };
  for (const Case& c : {Case{"P1", "../x", "P1#.._x"}, Case{"A\\B", "1\t2\n", "A_B#1_2_"}, Case{"", "", "#"}})
    EXPECT_EQ(CAlgorithmPDL::SerialFileBase(c.product, c.serial), c.base) << c.base;
}

TEST_F(PDLStepTest, SerialDUTIsSavedInTheFileFolderWithItsReport) {
  // The report template, in a program folder of the test's own; it draws
  // the DUT's values, which the report reads from the report settings.
  travo::test::ScopedEnv home("TRAVO_HOME", m_folder.Path().string());
  fs::create_directories(m_folder.Path() / "ReportTemplates");
  WriteText(FolderFile(std::string("ReportTemplates/") + CAlgorithmPDL::kSerialReportTemplate),
            "<ReportTemplate><Info/><PageBreak Paper=\"a4\"/><MoveTo x=\"50\" y=\"70\"/>"
            "<t>DUT: </t><DocParam Name=\"DUT\"/><p></p><DocParam Name=\"ProductSN\"/></ReportTemplate>");
  g_ReportSettings().RemoveAll();
  const fs::path folder = m_folder.Path() / "serial";
  fs::create_directories(folder);
  auto panel = std::make_unique<SerialPanel>();
  panel->choice = "PDF";
  SerialPanel* bar = panel.get();
  app->m_pSerialBar.reset(panel.release());
  app->SetFileFolder(folder.string());
  app->SetProductNumber("P1");
  app->SetSerialNumber("../x");
  app->m_bSerialMode = 1;
  app->m_bDUTConfirmed = 1;
  app->m_bUseLambdaLog = 0;
  m_clock.Advance(600);
  Step();
  m_clock.Advance(600);
  Step();

  const fs::path tvb = folder / "P1#.._x.tvb";
  const fs::path pdf = folder / "P1#.._x.pdf";
  EXPECT_TRUE(fs::exists(tvb));
  EXPECT_FALSE(fs::exists(m_folder.Path() / "x.tvb"));
  EXPECT_EQ(app->m_bDUTConfirmed, 0);
  EXPECT_EQ(bar->selections, 1);
  CMeasurementPMD saved;
  ASSERT_EQ(saved.LoadFile(tvb.string()), 0);
  EXPECT_EQ(saved.GetProperties().GetStringEx("ProductSN"), "S/N: ../x");
  EXPECT_EQ(saved.GetProperties().GetStringEx("DUT"), "P1#../x");
  EXPECT_EQ(saved.GetProperties().GetStringEx("ProductNumber"), "P1");
  // The DUT's identity went into its own report and stays out of the
  // program-wide report settings, which every later report reads.
  for (const char* key : {"DUT", "ProductSN", "ProductNumber"}) EXPECT_EQ(g_ReportSettings().Find(key), nullptr) << key;
  g_ReportSettings().RemoveAll();
  ASSERT_TRUE(fs::exists(pdf));
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  const fs::path text = m_folder.Path() / "serial.txt";
  const std::string command = "pdftotext '" + pdf.string() + "' '" + text.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string shown = travo::test::ReadText(text.string());
  EXPECT_NE(shown.find("DUT: P1#../x"), std::string::npos) << shown;
  EXPECT_NE(shown.find("S/N: ../x"), std::string::npos) << shown;
}

TEST_F(PDLStepTest, ASerialDUTThatCannotBeSavedIsReported) {
  app->SetFileFolder((m_folder.Path() / "missing").string());
  app->SetProductNumber("P1");
  app->SetSerialNumber("7");
  app->m_bSerialMode = 1;
  app->m_bDUTConfirmed = 1;
  app->m_bUseLambdaLog = 0;
  m_clock.Advance(600);
  Step();
  m_clock.Advance(600);
  Step();
  EXPECT_EQ(app->IsRecordComplete(), 0);
  EXPECT_EQ(MessageTexts().size(), 1u);
  EXPECT_FALSE(fs::exists(m_folder.Path() / "missing"));
}

}  // namespace
