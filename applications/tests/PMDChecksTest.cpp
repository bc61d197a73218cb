// The PMD application's sweep set-up checks, automatic gain, preview power
// scale, internal-reference comparison and reference files: a simulated
// polarimeter ("USB::P9"), a laser with scripted limits and a controller
// that keeps the sequence it is given. The run's own operations (paths,
// stop, repeat) are stand-ins that note their calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlgorithmPMDAdvanced.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "MeasurementPMD.h"
#include "services/GuiDispatcher.h"

namespace {

using travo::RecordingAppLog;
using travo::StrFormat;

// A laser with scripted wavelength and power limits that notes what it is
// told.
class LimitsLaserDriver : public travo::test::ScriptedLaserDriver {
 public:
  // The speed argument is ignored, so the limits are the same at every sweep rate. A test moves
  // them by writing minNm and maxNm before the call it checks.
  double GetSweepMinWavelength(float) override { return minNm; }
  double GetSweepMaxWavelength(float) override { return maxNm; }
  int GetPowerMinMax(double& min, double& max) override {
    min = minW;
    max = maxW;
    return 0;
  }
  // The power goes out in watts, as SetPower takes it, while the application's run power is in
  // milliwatts: the default 5e-3 here is the 5 mW of the sweep power test. The noted range is what
  // the caller asked about, so a test can see whether lead-in and laser limits were applied first.
  int GetSweepMaxPower(double& power, double start, double stop) override {
    calls.push_back(StrFormat("SweepMaxPower %.2f..%.2f", start, stop));
    power = sweepMaxW;
    return 0;
  }
  int SetPower(double watts, int, int) override {
    calls.push_back(StrFormat("SetPower %g W", watts));
    return 0;
  }
  int SetStepped(double start, double stop, double step) override {
    calls.push_back(StrFormat("SetStepped %.2f..%.2f by %.3f", start, stop, step));
    return 0;
  }
  int SetSweepSpeed(double speed) override {
    calls.push_back(StrFormat("SetSweepSpeed %g", speed));
    return 0;
  }
  // The requested settings are written down before the base class runs, so the note shows what the
  // device class had filled in at the moment of activation. The %.2f fields round: 4 mW appears as
  // 6.02 dBm.
  int ActivateSweep(int activate, int markDirty) override {
    const CDriverTLSSweepSettings& s = m_RequestedSweep;
    calls.push_back(StrFormat("ActivateSweep %d,%d %.2f..%.2f nm %g nm/s %.2f dBm log %d on %d", activate, markDirty,
                              s.SweepStart, s.SweepStop, s.SweepSpeed, s.PowerdBm, s.UseLLog, s.OutputState));
    return ScriptedLaserDriver::ActivateSweep(activate, markDirty);
  }
  int WaitForAccess() override {
    calls.push_back("WaitForAccess");
    return 0;
  }
  // While pending is set the laser reports itself busy on every poll, and nothing here clears the
  // flag by itself. Code that waits for the laser therefore has to end by its own time limit.
  int IsAbortSignalled() override { return pending ? 1 : 0; }

  double minNm = 1460.0, maxNm = 1640.0;
  // Both limits are in watts. Their dBm values are round, -10 and 10, which is what the refusal
  // messages of the stepped test print.
  double minW = 1e-4, maxW = 1e-2;  // 0.1 .. 10 mW
  double sweepMaxW = 5e-3;
  bool pending = false;
  std::vector<std::string> calls;
};

// The laser device as the application sees it, running on the scripted driver. The device owns the
// driver; a test changes limits and reads calls through the plain pointer.
class LimitsLaser : public CDeviceTLS {
 public:
  LimitsLaser() {
    auto owned = std::make_unique<LimitsLaserDriver>();
    // The plain pointer has to be taken before the move, as the unique_ptr is empty afterwards. It
    // stays valid only as long as m_pDriver holds this driver.
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  LimitsLaserDriver* driver;
};

// A controller driver that keeps the last sequence it was given.
class SequenceControllerDriver : public travo::test::ScriptedControllerDriver {
 public:
  // Copies rows x columns floats from each table, so the caller may free its arrays on return. The
  // counts are kept next to the data because LoadSequence hands them back separately.
  int SaveSequence(int rows, int columns, const float* orientation, const float* retardation) override {
    size = rows;
    cols = columns;
    a.assign(orientation, orientation + rows * columns);
    b.assign(retardation, retardation + rows * columns);
    return 1;
  }
  // The two arrays are allocated with new[] and handed to the caller; no pointer to them is kept
  // here. With nothing stored, the counts are still written, both pointers are null and the result
  // is 0.
  int LoadSequence(int* rows, int* columns, float** orientation, float** retardation) override {
    *rows = size;
    *columns = cols;
    *orientation = *retardation = nullptr;
    if (size <= 0 || cols <= 0) return 0;
    *orientation = new float[a.size()];
    *retardation = new float[b.size()];
    // The copied length comes from the stored vectors, not from size x cols. The two agree because
    // SaveSequence sets them together, so a test that changes size or cols by hand must change a
    // and b as well.
    std::memcpy(*orientation, a.data(), a.size() * sizeof(float));
    std::memcpy(*retardation, b.data(), b.size() * sizeof(float));
    return 1;
  }
  int SetSynchronization(int mode) override {
    calls.push_back(StrFormat("Synchronization %d", mode));
    return 0;
  }
  int SetHoldOff(int microseconds) override {
    calls.push_back(StrFormat("HoldOff %d", microseconds));
    return 0;
  }
  int size = 0, cols = 0;
  std::vector<float> a, b;
  std::vector<std::string> calls;
};

// The controller device on top of the sequence driver. The operations overridden here note
// themselves in the driver's own call list, so device calls and driver calls stand in one list in
// their true order.
class SequenceController : public CDevicePolControllerGeneric {
 public:
  SequenceController() {
    auto owned = std::make_unique<SequenceControllerDriver>();
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  int StopScrambling() override {
    driver->calls.push_back("StopController");
    return 0;
  }
  // The time base is noted beside the rate because it tells the two controller kinds apart: the
  // adjustment passes 1 for a local controller and 0 for a remote one.
  int SetSequenceRate(double rateKHz, int timeBase) override {
    driver->calls.push_back(StrFormat("SequenceRate %g,%d", rateKHz, timeBase));
    return 0;
  }
  int SearchSequence(CDeviceGeneric*) override {
    driver->calls.push_back("SearchSequence");
    return 0;
  }
  SequenceControllerDriver* driver;
};

// The application, active without an activation, with the run's operations
// noted instead of run.
class CheckPMD : public CAlgorithmPMDAdvanced {
 public:
  ~CheckPMD() override { active = false; }
  bool IsActive() override { return active; }
  void ReportMessage(const std::string& text) override { messages.push_back(text); }
  // The path flag is set to internal even when internalResult reports a failure. A test of a
  // failing switch should go by the returned code and not by m_bOpticalPathInternal.
  int SwitchToInternalPath() override {
    calls.push_back("internal");
    m_bOpticalPathInternal = 1;
    return internalResult;
  }
  // Clears the path flag as a real switch back would, so code that picks a gain by path sees the
  // external input afterwards.
  int SwitchToExternalPath() override {
    calls.push_back("external");
    m_bOpticalPathInternal = 0;
    return 0;
  }
  int OnButtonMeasurementRepeat() override {
    calls.push_back("repeat");
    return 0;
  }
  int MeasurementStop(int clearPlan) override {
    calls.push_back(StrFormat("stop %d", clearPlan));
    return 0;
  }
  // With adjustResult empty the real adjustment runs. With a value, the call is noted and that
  // value returned, and nothing else happens: in particular m_bAdjustmentPending keeps its state,
  // which the precondition test uses to play an adjustment that reports success without having
  // adjusted.
  int SetTLSPower() override {
    if (!adjustResult) return CAlgorithmPMDAdvanced::SetTLSPower();
    calls.push_back("SetTLSPower");
    return *adjustResult;
  }
  // The driver pointer is taken from the polarimeter in the same step, so the two cannot get out
  // of line. Null is accepted for each argument, and a test may bind again in mid-course to take a
  // device away.
  void Bind(CDevicePolarimeter* polarimeter, CDeviceTLS* laser, CDevicePolControllerGeneric* controller) {
    m_pPolarimeter = polarimeter;
    m_pPolarimeterDriver = polarimeter ? polarimeter->GetPolarimeterDriver() : nullptr;
    m_pTLS = laser;
    m_pPolController = controller;
  }
  // Sets the desired range and the rate, not the rate of the run: the power checks read
  // m_RunSweepRate, which those tests set themselves. A rate of 0 stands for an acquisition
  // without a continuous sweep.
  void Range(double start, double stop, double rate) {
    m_SweepRate = rate;
    SetWavelengthStartDesired(start);
    SetWavelengthStopDesired(stop);
  }

  using CAlgorithmPMDAdvanced::AutoGainStep;
  using CAlgorithmPMDAdvanced::m_bAdjustmentPending;
  using CAlgorithmPMDAdvanced::m_bAutoGain;
  using CAlgorithmPMDAdvanced::m_bGainSettled;
  using CAlgorithmPMDAdvanced::m_bInternalRefActive;
  using CAlgorithmPMDAdvanced::m_bLacksReference;
  using CAlgorithmPMDAdvanced::m_bOpticalPathInternal;
  using CAlgorithmPMDAdvanced::m_bRemotePolController;
  using CAlgorithmPMDAdvanced::m_bSeriesMode;
  using CAlgorithmPMDAdvanced::m_bUseReference;
  using CAlgorithmPMDAdvanced::m_DataSets;
  using CAlgorithmPMDAdvanced::m_InternalSOPRecord;
  using CAlgorithmPMDAdvanced::m_LaserMaxWavelength;
  using CAlgorithmPMDAdvanced::m_LaserMinWavelength;
  using CAlgorithmPMDAdvanced::m_MeasurementSOP;
  using CAlgorithmPMDAdvanced::m_nAcquisitionMemory;
  using CAlgorithmPMDAdvanced::m_nControllerRunMode;
  using CAlgorithmPMDAdvanced::m_nCurrentDataSet;
  using CAlgorithmPMDAdvanced::m_nCurrentGain;
  using CAlgorithmPMDAdvanced::m_nGainPredictionCount;
  using CAlgorithmPMDAdvanced::m_nRunPlan;
  using CAlgorithmPMDAdvanced::m_nRunState;
  using CAlgorithmPMDAdvanced::m_nSamples;
  using CAlgorithmPMDAdvanced::m_nStateGain;
  using CAlgorithmPMDAdvanced::m_nStitchCount;
  using CAlgorithmPMDAdvanced::m_nStoredGains;
  using CAlgorithmPMDAdvanced::m_PowerMain;
  using CAlgorithmPMDAdvanced::m_PowerScale;
  using CAlgorithmPMDAdvanced::m_PreviewPeakPower;
  using CAlgorithmPMDAdvanced::m_PreviewRecord;
  using CAlgorithmPMDAdvanced::m_RunPower;
  using CAlgorithmPMDAdvanced::m_RunSweepRate;
  using CAlgorithmPMDAdvanced::m_SamplingPeriod;
  using CAlgorithmPMDAdvanced::m_SavedPowerMain;
  using CAlgorithmPMDAdvanced::m_WavelengthStartDesired;
  using CAlgorithmPMDAdvanced::m_WavelengthStep;
  using CAlgorithmPMDAdvanced::m_WavelengthStopDesired;
  using CAlgorithmPMDAdvanced::RawSampleLimit;
  using CAlgorithmPMDAdvanced::SetGainForPath;

  bool active = true;
  int internalResult = 0;
  // Empty by default, so SetTLSPower is the real one unless a test gives it a result.
  std::optional<int> adjustResult;
  std::vector<std::string> messages;
  std::vector<std::string> calls;
};

// Lets a test decide whether the patchcord question is put to the user. The answer itself comes
// from the queue of message box results.
class PatchcordEnvironment : public travo::RecordingAppEnvironment {
 public:
  bool AskForPatchcord() override { return ask; }
  bool ask = false;
};

class PMDChecksTest : public travo::test::PolarimeterDeviceTest {
 protected:
  // The polarimeter must be active before the application is bound to it. ASSERT_EQ leaves SetUp
  // on failure, and GoogleTest then skips the test body, so no test runs with laser and controller
  // still null.
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    ASSERT_EQ(Activate(), 0);
    laser = Listed<LimitsLaser>();
    controller = Listed<SequenceController>();
    app->Bind(device, laser, controller);
  }
  // The application goes first because it holds plain pointers to the polarimeter, laser and
  // controller, which the base class may take down with the rest of the bench.
  void TearDown() override {
    app.reset();
    PolarimeterDeviceTest::TearDown();
  }

  // Returns the texts of one kind from m_logMark on, in the order logged. A test with several
  // cases moves the mark to the current end of the log before each case, so lines of an earlier
  // case cannot satisfy a later one.
  std::vector<std::string> LogTexts(RecordingAppLog::LogKind kind) const {
    std::vector<std::string> texts;
    const auto lines = m_log.LogLines();
    for (size_t i = m_logMark; i < lines.size(); ++i)
      if (lines[i].kind == kind) texts.push_back(lines[i].text);
    return texts;
  }
  std::vector<std::string> ApplicationLog() const { return LogTexts(RecordingAppLog::LogKind::Application); }
  // Per-gain calibration values (any common factor: only ratios count).
  void GiveGainCalibration(const std::vector<float>& values) {
    // Four bytes per gain, the floats as they lie in memory. An empty list writes an empty file,
    // which is how a test gets an instrument without usable calibration.
    std::vector<uint8_t> bytes(values.size() * 4);
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    m_model->Files().PutFile("DSPFLASH", "PowerCal00.bin", bytes);
    m_model->SetVariableFloat(3, 42, 0, 1.0f);
    // ASSERT_EQ leaves only this helper. The calling test goes on after a failed load, though it
    // is marked as failed.
    ASSERT_EQ(driver->LoadGainCalibration(), 0);
  }
  // "group.id=value" of every write, in order (ints, or floats with %g).
  std::vector<std::string> WriteList(const std::vector<std::pair<int, int>>& floats) const {
    // The recorded writes are raw values, so the caller has to name the variables that hold
    // floats. One left out of the list would show up as the integer with the same bits.
    std::vector<std::string> out;
    for (const auto& w : m_model->Writes()) {
      bool isFloat = false;
      // Only group and id are compared; the index of a write plays no part and does not appear in
      // the text either.
      for (const auto& f : floats) isFloat = isFloat || (f.first == w.group && f.second == w.id);
      out.push_back(isFloat ? StrFormat("%d.%d=%g", w.group, w.id, w.Float())
                            : StrFormat("%d.%d=%d", w.group, w.id, w.Int()));
    }
    return out;
  }

  size_t m_logMark = 0;  // log lines before it are not looked at
  LimitsLaser* laser = nullptr;
  SequenceController* controller = nullptr;
  std::unique_ptr<CheckPMD> app = std::make_unique<CheckPMD>();
};

// ---- Wavelength range.

TEST(PMDRawSampleLimit, ByMemoryAndControllerKind) {
  // A memory of 0 still gives a usable limit, so 0 does not mean that no samples fit. With a
  // remote controller the limit is lower in both pairs, and a memory of 7 is so small that the
  // limit becomes 0.
  const struct {
    int memory, remote, limit;
  } cases[] = {{0, 0, 203125}, {0, 1, 180555}, {1000000, 0, 250000}, {1000000, 1, 150000}, {7, 1, 0}};
  for (const auto& c : cases) {
    CheckPMD app;
    app.m_nAcquisitionMemory = c.memory;
    app.m_bRemotePolController = c.remote;
    EXPECT_EQ(app.RawSampleLimit(), c.limit) << c.memory << " " << c.remote;
  }
}

TEST_F(PMDChecksTest, RangeCorrectionsWithTheirMessages) {
  // Each row gives the range asked for, the range expected after the checks and the messages
  // shown. The lead-in is 0.15 x rate: 0.3 nm at 2 nm/s turns the laser minimum of 1460 into an
  // earliest start of 1460.3. At the upper end the start stays 2 nm and the stop 0.5 nm below the
  // maximum, hence 1638 and 1639.5 for a laser that ends at 1640.
  const struct {
    const char* what;
    double start, stop, rate, step;
    double wantStart, wantStop, wantStep;
    std::vector<std::string> messages;
  } cases[] = {
      {"in range", 1530.0, 1560.0, 2.0, 0.05, 1530.0, 1560.0, 0.05, {}},
      {"below the laser, lead-in 0.3 nm",
       1000.0,
       1500.0,
       2.0,
       0.05,
       1460.3,
       1500.0,
       0.05,
       {"The start wavelength has been changed to 1460.30 nm.\r\nReason: The minimum allowed wavelength of the TLS "
        "is 1460.00 nm"}},
      {"start too high",
       1639.0,
       1650.0,
       2.0,
       0.05,
       1638.0,
       1639.5,
       0.05,
       {"The start wavelength has been changed to 1638.00 nm.\r\nReason: The maximum allowed wavelength of the TLS "
        "is 1640.00 nm",
        "The stop wavelength has been changed to 1639.50 nm.\r\nReason: The stop wavelength was greater than the "
        "maximum allowed wavelength of 1639.50 nm."}},
      {"span at 0.2 nm/s is 0.01 nm",
       1550.0,
       1549.975,
       0.2,
       0.05,
       1550.0,
       1550.01,
       0.05,
       {"The stop wavelength has been changed to 1550.01 nm.\r\nReason: The stop wavelength has to be greater by at "
        "least 0.01 nm than the start wavelength.\r\nYou can reduce the sweep rate to measure smaller bandwidths."}},
      {"span at 40 nm/s is 0.8 nm",
       1550.0,
       1530.0,
       40.0,
       0.05,
       1550.0,
       1550.8,
       0.05,
       {"The stop wavelength has been changed to 1550.80 nm.\r\nReason: The stop wavelength has to be greater by at "
        "least 0.80 nm than the start wavelength.\r\nYou can reduce the sweep rate to measure smaller bandwidths."}},
      {"step below 0.001 nm",
       1530.0,
       1560.0,
       2.0,
       0.0005,
       1530.0,
       1560.0,
       0.001,
       {"The wavelength step size has been changed to 0.001 nm.\r\nReason: The minimum value is 0.001 nm"}},
      // 1530 - 1.5 nm lead-in = 1528.5; 203125 samples at 5 kHz and 10 nm/s
      // are 406.25 nm.
      {"the sample limit moves the stop", 1530.0, 2000.0, 10.0, 0.05, 1530.0, 1528.5 + 406.25, 0.05, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app->Range(c.start, c.stop, c.rate);
    app->m_WavelengthStep = c.step;
    // A power unlike any default, so that the comparison with m_SavedPowerMain at the end of the
    // loop shows that the check has put the main power aside.
    app->m_PowerMain = 2.5;
    app->messages.clear();
    // The row at 10 nm/s asks for a stop at 2000 nm. With the usual maximum of 1640 the laser
    // limit would cut the stop first and the sample limit would never act, so this row alone gets
    // a wider laser.
    laser->driver->maxNm = c.rate == 10.0 ? 2100.0 : 1640.0;
    // A corrected range still counts as success. The caller learns of the change from the messages
    // and the changed fields, not from the result.
    EXPECT_EQ(app->ValidateWavelengthRange(), 0);
    EXPECT_NEAR(app->m_WavelengthStartDesired, c.wantStart, 1e-9);
    EXPECT_NEAR(app->m_WavelengthStopDesired, c.wantStop, 1e-9);
    EXPECT_EQ(app->m_WavelengthStep, c.wantStep);
    // The expected text of this row is compared here, since its messages entry in the table is
    // empty. 1528.5 + 406.25 gives the 1934.75 nm in it.
    if (c.rate == 10.0) {
      ASSERT_EQ(app->messages.size(), 1u);
      EXPECT_EQ(app->messages[0],
                "The stop wavelength has been changed to 1934.75 nm.\r\nReason: The maximum number "
                "of sampled raw data points has been exceeded.");
      // The samples are cut to exactly the limit; the shorter stop wavelength follows from them.
      EXPECT_EQ(app->m_nSamples, app->RawSampleLimit());
    } else {
      EXPECT_EQ(app->messages, c.messages);
    }
    // The laser begins ahead of the first wanted wavelength: at 2 nm/s a start of 1530 nm means a
    // sweep from 1529.7 nm. The value is compared exactly, so the application has to form it the
    // same way.
    EXPECT_EQ(app->GetSweepStart(), app->m_WavelengthStartDesired - 0.15 * c.rate);
    EXPECT_EQ(app->m_SavedPowerMain, 2.5);
  }
}

TEST_F(PMDChecksTest, StopBeyondTheLaserIsQuietWhenTheStartLiesBelowIt) {
  // A laser range narrower than the lead-in: the start lowered to 2 nm below
  // the maximum begins its sweep below the minimum; the stop is cut without
  // a word.
  laser->driver->minNm = 1500.0;
  // Worked through: the start 1510 is above the laser and becomes 1503 - 2 = 1501. At 20 nm/s the
  // lead-in is 3 nm, so the sweep would begin at 1498, below 1500. The stop 1600 becomes 1503 -
  // 0.5 = 1502.5, and only the start is reported.
  laser->driver->maxNm = 1503.0;
  app->Range(1510.0, 1600.0, 20.0);
  app->m_WavelengthStep = 0.05;
  app->ValidateWavelengthRange();
  EXPECT_NEAR(app->m_WavelengthStartDesired, 1501.0, 1e-9);
  EXPECT_NEAR(app->m_WavelengthStopDesired, 1502.5, 1e-9);
  EXPECT_EQ(app->messages, std::vector<std::string>{"The start wavelength has been changed to 1501.00 nm.\r\nReason: "
                                                    "The maximum allowed wavelength of the TLS is 1503.00 nm"});

  // Without a laser the default limits hold; a timed acquisition takes its
  // samples from the sampling period.
  app->Bind(device, nullptr, nullptr);
  // With no laser to ask, the limits already in the application count. They are set wide here so
  // that neither end of 1530 to 1560 nm is touched.
  app->m_LaserMinWavelength = 300.0;
  app->m_LaserMaxWavelength = 1700.0;
  app->m_SamplingPeriod = 10.0;
  app->Range(1530.0, 1560.0, 0.0);
  app->ValidateWavelengthRange();
  // The count follows the sampling period of 10. The range has no part in it: 30 nm in steps of
  // 0.05 nm would make 600 intervals.
  EXPECT_EQ(app->m_nSamples, 50);
}

// ---- Laser power.

TEST_F(PMDChecksTest, SweepPowerIsKeptBelowTheLasersSweepMaximum) {
  // At 20 nm/s the lead-in is 3 nm and the laser runs 0.5 nm past the stop, which gives the
  // 1527.00 to 1560.50 nm seen in the calls below.
  app->Range(1530.0, 1560.0, 20.0);
  app->m_RunSweepRate = 20.0;
  // 10 mW lies above the 5 mW that the laser can hold over this sweep, so the run gets 0.8 x 5 = 4
  // mW. A sweep is corrected and goes on, where a stepped run with too much power is refused.
  app->m_RunPower = 10.0;
  EXPECT_EQ(app->CheckTLSPowerRange(1), 0);
  EXPECT_DOUBLE_EQ(app->m_RunPower, 4.0);
  // The order is part of the check: the speed is set before the maximum power is asked for, the
  // sweep is activated only with the power already reduced, and the wait for the laser comes last.
  EXPECT_EQ(laser->driver->calls, (std::vector<std::string>{
                                      "SetSweepSpeed 20",
                                      "SweepMaxPower 1527.00..1560.50",
                                      "ActivateSweep 1,0 1527.00..1560.50 nm 20 nm/s 6.02 dBm log 1 on 1",
                                      "WaitForAccess",
                                  }));
  // The argument 1 reaches the laser as its wavelength logging; the second call passes 0 and finds
  // it switched off.
  EXPECT_EQ(laser->GetUseLambdaLog(), 1);
  const auto log = ApplicationLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Setting TLS Power to 4 mW"), log.end());
  // The note names the sweep: the range asked for, the laser's own run with
  // its lead-in, and the rate, in plain numbers.
  const std::string reason = "Reason: The laser's maximum power over ";
  const std::string tail =
      " is 6.99 dBm (5 mW), its minimum 0.1 mW; a sweep above the maximum runs at 0.8 x the maximum.";
  // Reads the log afresh at each call and counts from the start of the test. That is why the
  // second power change is found at index 1 and the size grows from 1 to 2.
  auto told = [&] { return LogTexts(RecordingAppLog::LogKind::InfoCustomer); };
  ASSERT_EQ(told().size(), 1u);
  EXPECT_EQ(told()[0], "The TLS power has been changed to 4 mW for this sweep. " + reason +
                           "1530.00 to 1560.00 nm (the laser sweeps 1527.00 to 1560.50 nm with its lead-in) at 20 "
                           "nm/s" +
                           tail);

  // Below the laser's minimum it is raised; the laser's limits bound the
  // range, which the note then names as the laser runs it.
  laser->driver->calls.clear();
  // A minimum of 1540 nm lies above both the start of 1530 and its lead-in, so the laser is asked
  // about 1540.00 to 1560.50 nm and the note gives that range without a separate lead-in part.
  laser->driver->minNm = 1540.0;
  // 0.01 mW is below the laser's least power of 0.1 mW, so the run power goes up to that minimum.
  // The factor 0.8 does not apply in this direction.
  app->m_RunPower = 0.01;
  EXPECT_EQ(app->CheckTLSPowerRange(0), 0);
  EXPECT_DOUBLE_EQ(app->m_RunPower, 0.1);
  // Index 1, because the sweep speed is again set first.
  EXPECT_EQ(laser->driver->calls[1], "SweepMaxPower 1540.00..1560.50");
  EXPECT_EQ(laser->GetUseLambdaLog(), 0);
  ASSERT_EQ(told().size(), 2u);
  EXPECT_EQ(told()[1], "The TLS power has been changed to 0.1 mW for this sweep. " + reason +
                           "1540.00 to 1560.50 nm at 20 nm/s" + tail);
}

TEST_F(PMDChecksTest, SteppedPowerOutsideTheLasersRangeIsRefused) {
  app->Range(1530.0, 1560.0, 0.0);
  app->m_WavelengthStep = 0.5;
  app->m_RunSweepRate = 0.0;
  // A stepped run is measured against the laser's general limits, not its sweep maximum. 20 mW
  // exceeds 10 mW (10 dBm), 0.05 mW falls short of 0.1 mW (-10 dBm); both end with 17 and a
  // message. 1 mW passes.
  const struct {
    double power;
    int result;
    std::vector<std::string> messages;
  } cases[] = {
      {20.0, 17, {"Please reduce TLS power. The maximum power is 10.00 dBm."}},
      {0.05, 17, {"Please increase TLS power. The minimum power is -10.00 dBm."}},
      {1.0, 0, {}},
  };
  for (const auto& c : cases) {
    laser->driver->calls.clear();
    app->messages.clear();
    app->m_RunPower = c.power;
    EXPECT_EQ(app->CheckTLSPowerRange(1), c.result) << c.power;
    EXPECT_EQ(app->messages, c.messages);
  }
  // The calls are cleared at the start of each case, so this list belongs to the last one: 1 mW
  // arrives at the laser as 0.001 W, and the power is set before the steps.
  EXPECT_EQ(laser->driver->calls,
            (std::vector<std::string>{"SetPower 0.001 W", "SetStepped 1530.00..1560.00 by 0.500"}));
  EXPECT_EQ(laser->GetUseLambdaLog(), 0);

  // No laser, or a negative rate: nothing to check.
  app->m_RunSweepRate = -1.0;
  // 20 mW was refused above at rate 0. Getting 0 for it now shows that the check was left out and
  // not passed.
  app->m_RunPower = 20.0;
  EXPECT_EQ(app->CheckTLSPowerRange(1), 0);
  app->Bind(device, nullptr, controller);
  app->m_RunSweepRate = 0.0;
  EXPECT_EQ(app->CheckTLSPowerRange(1), 0);
}

TEST_F(PMDChecksTest, PowerAdjustmentAtThePreviewsStrongestWavelength) {
  GiveGainCalibration({3.0f, 1.0f});
  app->Range(1530.0, 1560.0, 20.0);
  // The preview's strongest finite row lies at 1547 nm.
  app->m_PreviewRecord.CopyFrom(CMeasurementPMD(), 0);
  app->m_PreviewRecord.SetRowCount(3);
  // The last row holds NaN. It must neither win the search nor spoil the comparison, so that the
  // strongest row is still the one with 0.9 at 1547 nm.
  const float rows[3][2] = {{1541.0f, 0.2f}, {1547.0f, 0.9f}, {1549.0f, NAN}};
  for (int i = 0; i < 3; ++i) {
    // GetRowSize counts bytes, so the row is found in the byte data first and then read as floats.
    // Float 0 is the wavelength and float 4 the power, the same layout that the preview test
    // checks.
    float* row = reinterpret_cast<float*>(app->m_PreviewRecord.GetData() + i * app->m_PreviewRecord.GetRowSize());
    row[0] = rows[i][0];
    row[4] = rows[i][1];
  }
  // Any gain but 0 will do: the adjustment has to bring the instrument back to gain 0, and the
  // check further down could not tell if it stood there already.
  driver->SetGain(0, 5);
  m_model->ClearWrites();
  // Read back from the driver instead of using the 3.0 given above, because only the ratios of the
  // calibration values are defined and the driver may scale them.
  const double calibration = driver->GetGainCalibrationValue(0);
  EXPECT_EQ(app->SetTLSPower(), 0);

  EXPECT_EQ(app->calls, std::vector<std::string>{"external"});
  EXPECT_EQ(laser->driver->wavelengths, std::vector<double>{1547.0});
  EXPECT_EQ(laser->driver->deactivations, 1);
  ASSERT_EQ(laser->driver->calls.size(), 1u);
  // The adjustment power in milliwatts equals the calibration value of gain 0; the factor 0.001
  // turns it into the watts the laser takes.
  EXPECT_EQ(laser->driver->calls[0], StrFormat("SetPower %g W", calibration * 0.001));
  EXPECT_EQ(controller->driver->calls,
            (std::vector<std::string>{"StopController", "SequenceRate 5,1", "SearchSequence"}));
  EXPECT_EQ(SimPol().Gain(0), 0);
  // The set-up block, then the reference acquisition's own writes.
  const auto writes = WriteList({{3, 1}, {3, 2}, {3, 52}});
  const std::vector<std::string> head = {"3.3=0", "3.1=1547", "3.2=0", "3.6=4", "3.52=1e-14"};
  // std::search wants the five writes next to each other and in this order. A write slipped in
  // between makes it return the end, which the assertion below catches before the position is
  // used.
  auto at = std::search(writes.begin(), writes.end(), head.begin(), head.end());
  ASSERT_NE(at, writes.end());
  const std::vector<std::string> tail = {"3.44=0", "3.45=1", "3.43=0"};
  // The search starts at the block just found, so these writes must come later. Other writes may
  // lie between the two blocks, but none inside either.
  EXPECT_NE(std::search(at, writes.end(), tail.begin(), tail.end()), writes.end());
  EXPECT_EQ(app->m_bAdjustmentPending, 0);
  EXPECT_EQ(app->m_bUseReference, 0);

  // Within a measurement the reference chosen for it stays in use (one that
  // names no controller sequence lets the adjustment run); the adjustment
  // of a reference run or on its own leaves none.
  for (const auto& [plan, kept] : {std::pair{3, 1}, std::pair{2, 0}, std::pair{0, 0}}) {
    SCOPED_TRACE(plan);
    app->m_nRunPlan = plan;
    app->m_bUseReference = 1;
    // The adjustment before has cleared this flag, so each round sets it again to start from the
    // same state.
    app->m_bAdjustmentPending = 1;
    EXPECT_EQ(app->SetTLSPower(), 0);
    EXPECT_EQ(app->m_bUseReference, kept);
  }
  app->m_nRunPlan = 0;

  // Not active, or a phase running: refused.
  app->m_bAdjustmentPending = 1;
  // Run state and activity are tested one at a time: the state goes back to 0 before active is
  // cleared, so the second refusal can only come from the missing activation.
  app->m_nRunState = 1;
  EXPECT_EQ(app->SetTLSPower(), 17);
  app->m_nRunState = 0;
  app->active = false;
  EXPECT_EQ(app->SetTLSPower(), 17);
  // A refused adjustment must leave the flag set; otherwise the next sweep would start as if the
  // controller had been adjusted.
  EXPECT_EQ(app->m_bAdjustmentPending, 1);
}

// A remote controller is given the run's mode and a hold-off, 1 before the
// power adjustment's sequence rate and 0 when a measurement is prepared; a
// local one gets neither.
TEST_F(PMDChecksTest, ARemoteControllerGetsTheRunsModeAndAHoldOff) {
  app->Range(1530.0, 1560.0, 20.0);
  // The local row carries a run mode too, to show that it is not sent. In the remote rows the mode
  // is passed on unchanged, 2 or 5, and the time base of the sequence rate is 0 instead of 1.
  const struct {
    int remote, runMode;
    std::vector<std::string> adjust, prepare;
  } cases[] = {
      {0, 2, {"StopController", "SequenceRate 5,1", "SearchSequence"}, {}},
      {1,
       2,
       {"StopController", "Synchronization 2", "HoldOff 1", "SequenceRate 5,0", "SearchSequence"},
       {"Synchronization 2", "HoldOff 0"}},
      {1,
       5,
       {"StopController", "Synchronization 5", "HoldOff 1", "SequenceRate 5,0", "SearchSequence"},
       {"Synchronization 5", "HoldOff 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StrFormat("remote %d, mode %d", c.remote, c.runMode));
    app->m_bRemotePolController = c.remote;
    app->m_nControllerRunMode = c.runMode;
    controller->driver->calls.clear();
    EXPECT_EQ(app->SetTLSPower(), 0);
    EXPECT_EQ(controller->driver->calls, c.adjust);
    // Cleared between the two operations, so the calls of the adjustment are not counted as calls
    // of the preparation.
    controller->driver->calls.clear();
    EXPECT_EQ(app->PrepareMeasurement(), 0);
    EXPECT_EQ(controller->driver->calls, c.prepare);
  }
}

TEST_F(PMDChecksTest, ALaserThatStaysBusyEndsTheAdjustmentAfterSixteenSeconds) {
  app->Range(1530.0, 1560.0, 20.0);
  // With the internal reference in use and the path on the external input, the adjustment has to
  // switch over first. This makes the way back after the failure visible in the call list.
  app->m_bInternalRefActive = 1;
  app->m_bOpticalPathInternal = 0;
  laser->driver->pending = true;
  const uint64_t start = m_clock.GetTickCount64();
  EXPECT_EQ(app->SetTLSPower(), 17);
  // The wait ends at 16000 ms of the test's clock, and the upper bound allows less than 100 ms
  // more. A changed poll interval is fine as long as the wait stops within that margin.
  EXPECT_GE(m_clock.GetTickCount64() - start, 16000u);
  EXPECT_LT(m_clock.GetTickCount64() - start, 16100u);
  // No reference was taken; the switch went back and the acquisition stopped.
  EXPECT_TRUE(m_model->WritesOf(3, 45, 0).empty());
  // The path is switched back on the failing way out too. If it were not, the next measurement
  // would run on the internal input.
  EXPECT_EQ(app->calls, (std::vector<std::string>{"internal", "external"}));
  EXPECT_EQ(app->m_bAdjustmentPending, 1);

  // A switch that fails ends the adjustment before anything is touched.
  app->calls.clear();
  // The switch's own code is returned as it is and not turned into the general 17.
  app->internalResult = 107;
  // The first adjustment may have moved the laser already, so its list is emptied before checking
  // that this one leaves the laser alone.
  laser->driver->wavelengths.clear();
  EXPECT_EQ(app->SetTLSPower(), 107);
  EXPECT_TRUE(laser->driver->wavelengths.empty());
}

// The adjustment waits for the laser: once it is free, the settling time
// and on without a word; a laser that stays busy past the bound is told as a
// start that could not begin.
TEST_F(PMDChecksTest, TheAdjustmentGoesOnOnceTheLaserSettlesAndSaysWhenItNeverDoes) {
  app->Range(1530.0, 1560.0, 20.0);
  // The free laser comes first, then the busy one. Both go through the same adjustment, and only
  // the busy case may leave a message.
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy);
    laser->driver->pending = busy;
    app->messages.clear();
    const uint64_t start = m_clock.GetTickCount64();
    EXPECT_EQ(app->SetTLSPower(), busy ? 17 : 0);
    const uint64_t took = m_clock.GetTickCount64() - start;
    if (busy) {
      EXPECT_GE(took, 16000u);
      // Through the application's notices, which show once the start has
      // answered; never a box inside the start.
      EXPECT_EQ(app->messages, std::vector<std::string>{"Could not start measurement."});
    } else {
      // Even a laser that is free at once gets the settling time of 500 ms. This is a lower bound
      // only; what the rest of the adjustment takes is not limited here.
      EXPECT_GE(took, 500u);
      EXPECT_TRUE(app->messages.empty());
    }
    EXPECT_TRUE(m_counters.MessageBoxes().empty());
  }
  laser->driver->pending = false;
}

TEST_F(PMDChecksTest, PreconditionsOfASweep) {
  // Underrange while adjusting: the box, then the code.
  app->adjustResult = 1546;
  // The pending flag is what makes the precondition check call the adjustment. Its code 1546 is
  // both turned into the underrange text and returned unchanged.
  app->m_bAdjustmentPending = 1;
  EXPECT_EQ(app->CheckSweepPreconditions(), 1546);
  EXPECT_EQ(app->messages, std::vector<std::string>{
                               "Measurement failed: Underrange\r\nPlease recheck configuration and connections."});

  // An adjustment that leaves the flag set: the user must adjust.
  app->messages.clear();
  // The adjustment now reports success but leaves the flag as it was. The check must look at the
  // flag again after the call, or the sweep would start with an unadjusted controller.
  app->adjustResult = 0;
  EXPECT_EQ(app->CheckSweepPreconditions(), 17);
  EXPECT_EQ(app->messages, std::vector<std::string>{"Please adjust polarization controller first."});

  // A measurement with an applied reference takes the reference's sequence
  // and needs no adjustment.
  CMeasurementSOP record;
  CPropertyList& properties = record.GetProperties();
  // Two rows by one column make two floats for each table, 8 bytes, which matches the size and
  // column properties below. Tables that are too short would not be loaded.
  const float values[2] = {0.25f, 0.5f};
  properties.SetDouble("PolConSeqSize", 2);
  properties.SetDouble("PolConSeqCols", 1);
  properties.SetBytes("PolConSeq", values, sizeof values);
  properties.SetBytes("PolConSeqRetard", values, sizeof values);
  app->NewSOPDataSet(record);
  app->m_bUseReference = 1;
  // Plan 3 is a measurement, which may borrow the sequence of its reference. Plan 2, further down,
  // takes a reference and so has none to borrow.
  app->m_nRunPlan = 3;
  app->calls.clear();
  app->messages.clear();
  EXPECT_EQ(app->CheckSweepPreconditions(), 0);
  EXPECT_EQ(controller->driver->a, (std::vector<float>{0.25f, 0.5f}));
  // Loading the sequence counts as the adjustment. adjustResult still holds 0, so a call of
  // SetTLSPower would have shown up in the list that is checked next.
  EXPECT_EQ(app->m_bAdjustmentPending, 0);
  EXPECT_TRUE(app->calls.empty());

  // A reference plan always adjusts through the external input.
  app->m_nRunPlan = 2;
  // The flag is already 0 at this point, yet the adjustment is called: for a reference plan it
  // does not depend on the flag. The result is 0 because the flag is still clear afterwards.
  EXPECT_EQ(app->CheckSweepPreconditions(), 0);
  EXPECT_EQ(app->calls, std::vector<std::string>{"SetTLSPower"});
  // Without a controller there is nothing to adjust.
  app->Bind(device, laser, nullptr);
  app->calls.clear();
  // The flag is set on purpose. Without a controller it must be ignored, or such a set-up could
  // never start a sweep.
  app->m_bAdjustmentPending = 1;
  EXPECT_EQ(app->CheckSweepPreconditions(), 0);
  EXPECT_TRUE(app->calls.empty());
}

// ---- Preview.

TEST_F(PMDChecksTest, PreviewBecomesSweepRowsAndAPowerScale) {
  // The scale lifts a weak preview: with a peak of 1.0 and a strongest row of 0.5 it is 1.0 / 0.5
  // x 0.73 = 1.46. From 0.7 the same formula would give about 1.04, but the scale stays at 1.
  // Powers of zero or NaN must also leave it at 1, as a division by them would make it infinite or
  // NaN.
  const struct {
    const char* what;
    std::vector<float> powers;
    float peak;
    double scale;
  } cases[] = {
      {"weak preview", {0.1f, 0.5f, 0.3f}, 1.0f, 1.0 / 0.5 * 0.73},
      {"strong enough", {0.1f, 0.7f}, 1.0f, 1.0},
      {"no power at all", {0.0f, 0.0f}, 1.0f, 1.0},
      {"not a number", {NAN, NAN}, 1.0f, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A reference into the driver, so clearing and filling it changes the table that
    // ApplyPreviewResult reads. The rows lie 1 nm apart from 1530 nm.
    auto& table = driver->GetPreviewTable();
    table.clear();
    for (size_t i = 0; i < c.powers.size(); ++i) table.push_back({1, c.powers[i], 1530.0f + static_cast<float>(i)});
    // Scale, peak and reference flag are set back for every case. A scale left over from the weak
    // preview would otherwise look like a result of the next case.
    app->m_PowerScale = 1.0;
    app->m_PreviewPeakPower = c.peak;
    app->m_bLacksReference = 0;
    EXPECT_EQ(app->ApplyPreviewResult(), 0);
    EXPECT_NEAR(app->m_PowerScale, c.scale, 1e-6);
    EXPECT_EQ(app->m_bLacksReference, 1);
    // Both records get the same rows, so the shown measurement and the kept preview can be checked
    // by one loop. Later steps look for the strongest wavelength in the kept one.
    for (CMeasurementSOP* record : {&app->m_MeasurementSOP, &app->m_PreviewRecord}) {
      ASSERT_EQ(record->GetRowCount(), static_cast<int>(c.powers.size()));
      // 64 bytes are 16 floats. The loop below uses this size for its own row steps, so it is
      // asserted before any row is read.
      ASSERT_EQ(record->GetRowSize(), 64);
      EXPECT_EQ(record->GetMeasurementType(), CMeasurementSOP().GetMeasurementType());
      for (int i = 0; i < record->GetRowCount(); ++i) {
        const float* row = reinterpret_cast<const float*>(record->GetData() + i * 64);
        EXPECT_EQ(row[0], 1530.0f + static_cast<float>(i));
        EXPECT_EQ(row[1], 0.0f);
        EXPECT_EQ(row[3], 0.0f);
        // NaN never equals itself, so an equality check would fail on a row that was copied
        // correctly.
        if (std::isnan(c.powers[static_cast<size_t>(i)]))
          EXPECT_TRUE(std::isnan(row[4]));
        else
          EXPECT_EQ(row[4], c.powers[static_cast<size_t>(i)]);
      }
    }
  }
}

// ---- Gain.

TEST_F(PMDChecksTest, AutomaticGainSteps) {
  // Each step doubles the sensitivity: the predicted range doubles per gain.
  GiveGainCalibration({1.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f, 0.0078125f, 0.00390625f});
  // A range up to 1 fits. From 0.0625 at gain 2 the prediction runs 0.125, 0.25, 0.5 and stops at
  // gain 5, since the next doubling would reach 1.0; from 0.3 it stops at 0.6, as 1.2 would be too
  // much. Going down, 1.02 costs one gain and 1.3 six, or one if a prediction came before, and
  // gain 4 less six ends at 0.
  const struct {
    const char* what;
    int gain, predictions;
    float range;
    int result, nextGain, storedGain, settled;
    const char* line;
  } cases[] = {
      {"window", 5, 0, 0.7f, 0, 5, 5, 1, "Gain OK"},
      {"gain 0 overrange", 0, 0, 1.5f, 1545, 0, 0, 0, "Overrange"},
      {"1.02 after a prediction", 8, 1, 1.02f, 0, 7, 7, 0, "Reduce by 1: 8,7"},
      {"1.02 without", 8, 0, 1.02f, 0, 7, 7, 0, "Reduce by 1: 8,7"},
      {"1.3 without a prediction", 8, 0, 1.3f, 0, 2, 2, 0, "Reduce by 6: 8,2"},
      {"1.3 after a prediction", 8, 1, 1.3f, 0, 7, 7, 0, "Reduce by 1: 8,7"},
      {"1.3 at gain 4 stops at 0", 4, 0, 1.3f, 0, 0, 0, 0, "Reduce by 6: 4,0"},
      {"prediction 0.0625: three steps", 2, 0, 0.0625f, 0, 5, 5, 0, "Prediction Result 5,0.500"},
      {"nothing above the top gain", 13, 0, 0.2f, 0, 13, -7, 0, "Auto Gain"},
      {"one step", 2, 0, 0.3f, 0, 3, 3, 0, "Prediction Result 3,0.600"},
      {"third pass keeps the gain", 2, 2, 0.2f, 0, 2, 2, 1, "Keeping Gain 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Moves the mark to the end of the log, so that log[0] below is the first line of this case.
    m_logMark = m_log.LogLines().size();
    app->m_nStateGain = c.gain;
    app->m_nGainPredictionCount = c.predictions;
    app->m_bGainSettled = 0;
    app->m_nStitchCount = 1;
    // -7 is no real gain and marks a slot that has not been written. It remains after an overrange
    // and where no higher gain exists.
    app->m_nStoredGains[0] = -7;
    m_model->SetVariableFloat(3, 28, 0, c.range);
    // Variable 3.28 feeds the peak range and 3.29 the peak power, as the first log line of each
    // step shows. The power is the same in all cases; the gain is decided by the range.
    m_model->SetVariableFloat(3, 29, 0, 0.5f);
    EXPECT_EQ(app->AutoGainStep(), c.result);
    EXPECT_EQ(app->m_nStateGain, c.nextGain);
    // For a failed step the storedGain column does not count: the slot has to keep its marker
    // whatever the table says.
    EXPECT_EQ(app->m_nStoredGains[0], c.result == 0 ? c.storedGain : -7);
    EXPECT_EQ(app->m_bGainSettled, c.settled);
    const auto log = ApplicationLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], StrFormat("PeakRange: %f PeakPower=%f", c.range, 0.5f));
    EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end());
  }
}

TEST_F(PMDChecksTest, GainPredictionWithoutUsableCalibration) {
  // With a factor of four per gain, 0.3 would become 1.2 at the next gain, so the step fails with
  // 1545 and the gain stays at 1. In the second row 0.1 becomes 0.2 at gain 1, and the 0 for gain
  // 2 ends the prediction there.
  const struct {
    const char* what;
    std::vector<float> calibration;
    int gain;
    float range;
    int result, nextGain;
    std::vector<std::string> warnings;
  } cases[] = {
      // Four times per gain: the first step already overranges.
      {"prediction above 1", {1.0f, 0.25f, 0.0625f, 0.015625f}, 1, 0.3f, 1545, 1, {"RangePrediction too high"}},
      // A gain calibration of 0 ends the prediction at the gain reached
      // instead of predicting an infinite range.
      {"calibration 0", {1.0f, 0.5f, 0.0f, 0.125f}, 0, 0.1f, 0, 1, {}},
      {"calibration 0 at the first step", {1.0f, 0.5f, 0.0f, 0.125f}, 1, 0.1f, 0, 1, {}},
      {"no calibration", {}, 1, 0.1f, 0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_logMark = m_log.LogLines().size();
    GiveGainCalibration(c.calibration);
    app->m_nStateGain = c.gain;
    app->m_nGainPredictionCount = 0;
    app->m_bGainSettled = 0;
    app->m_nStitchCount = 1;
    m_model->SetVariableFloat(3, 28, 0, c.range);
    EXPECT_EQ(app->AutoGainStep(), c.result);
    EXPECT_EQ(app->m_nStateGain, c.nextGain);
    EXPECT_EQ(LogTexts(RecordingAppLog::LogKind::Warning), c.warnings);
    // The application line with the predicted value is written only on failure, 4 x 0.3 = 1.200
    // against 1.000, and goes to another log kind than the warning.
    if (c.result != 0) {
      const auto log = ApplicationLog();
      EXPECT_NE(std::find(log.begin(), log.end(), "Warning: RangePrediction=1.200>1.000"), log.end());
    }
  }
}

TEST_F(PMDChecksTest, StitchingAndManualGain) {
  // Settled: each stitch takes two gains up while stitches remain.
  app->m_nStateGain = 4;
  app->m_bGainSettled = 1;
  app->m_nStitchCount = 6;
  // A range of 0.2 would call for a higher gain by prediction. As the gain is settled, the step of
  // two shows that stitching decides here.
  m_model->SetVariableFloat(3, 28, 0, 0.2f);
  EXPECT_EQ(app->AutoGainStep(), 0);
  EXPECT_EQ(app->m_nStateGain, 6);
  EXPECT_EQ(app->m_nStitchCount, 4);
  // Two gains up from 12 would be 14; the step stops at the top gain 13. It still costs its full
  // share of stitches, so the count falls from 4 to 2.
  app->m_nStateGain = 12;
  EXPECT_EQ(app->AutoGainStep(), 0);
  EXPECT_EQ(app->m_nStateGain, 13);
  EXPECT_EQ(app->AutoGainStep(), 0);  // no stitches left
  EXPECT_EQ(app->m_nStateGain, 13);
  EXPECT_EQ(app->m_nStitchCount, 2);

  // Manual gain in a measurement sweep: within range it is complete,
  // above it overranges.
  app->m_bAutoGain = 0;
  // State 1 is the measurement sweep. With manual gain the step may only accept or reject the
  // sweep; it never changes the gain.
  app->m_nRunState = 1;
  app->m_nStitchCount = 1;
  const struct {
    float range;
    int result, settled;
  } manual[] = {{1.0f, 0, 1}, {1.2f, 1545, 0}};
  // Exactly 1.0 still counts as within range, so the comparison must not reject equality. The gain
  // of 3 stays in both cases, also after the overrange.
  for (const auto& c : manual) {
    app->m_bGainSettled = 0;
    app->m_nStateGain = 3;
    m_model->SetVariableFloat(3, 28, 0, c.range);
    EXPECT_EQ(app->AutoGainStep(), c.result);
    EXPECT_EQ(app->m_bGainSettled, c.settled);
    EXPECT_EQ(app->m_nStateGain, 3);
  }
}

TEST_F(PMDChecksTest, TheFourStoredGainsByPlanAndPath) {
  // The slots by plan and path: 0 and 1 are the measurement on the external and internal input, 2
  // and 3 the reference on the same two. Four different values show which slot was read.
  app->m_nStoredGains[0] = 1;
  app->m_nStoredGains[1] = 2;
  app->m_nStoredGains[2] = 3;
  app->m_nStoredGains[3] = 4;
  // The last two rows have manual gain: in run state 1 the chosen gain 9 is used, while in state 0
  // the stored gain of the path is taken all the same.
  const struct {
    int plan, internal, state, autoGain, gain;
  } cases[] = {{3, 0, 1, 1, 1}, {3, 1, 10, 1, 2}, {2, 0, 7, 1, 3}, {2, 1, 10, 1, 4}, {3, 0, 1, 0, 9}, {3, 0, 0, 0, 1}};
  app->m_nCurrentGain = 9;
  for (const auto& c : cases) {
    m_model->ClearWrites();
    app->m_nRunPlan = c.plan;
    app->m_bOpticalPathInternal = c.internal;
    app->m_bAutoGain = c.autoGain;
    // Settled flag and prediction count are given non-zero values first, so the zeros below prove
    // that a new path starts its gain search afresh.
    app->m_bGainSettled = 1;
    app->m_nGainPredictionCount = 2;
    app->SetGainForPath(c.state);
    EXPECT_EQ(app->m_nStateGain, c.gain) << c.plan << c.internal << c.state << c.autoGain;
    // The gain must also have reached the instrument; the application's own field alone would not
    // change what is measured.
    EXPECT_EQ(SimPol().Gain(0), c.gain);
    EXPECT_EQ(app->m_bGainSettled, 0);
    EXPECT_EQ(app->m_nGainPredictionCount, 0);
  }
  // The gain a step finds is stored for the path it ran on.
  GiveGainCalibration({1.0f});
  app->m_bAutoGain = 1;
  app->m_nRunPlan = 2;
  app->m_bOpticalPathInternal = 1;
  app->m_nStateGain = 7;
  m_model->SetVariableFloat(3, 28, 0, 0.5f);
  app->AutoGainStep();
  EXPECT_EQ(app->m_nStoredGains[3], 7);
  // Plan 2 on the internal path writes slot 3. Slot 0 must be untouched, because a measurement on
  // the external input relies on the gain it found itself.
  EXPECT_EQ(app->m_nStoredGains[0], 1);
}

// ---- Internal reference (expected D from pmd_internal_reference.py).

namespace {
// The fixture of pmd_internal_reference.py: six-step sequence, 40 periods of
// measurement from 1530 nm by 0.125 nm, a reference from 31 rows earlier.
void FillMeasurement(CMeasurementSOP& m) {
  // 240 rows are 40 full periods of six states. The state turns the second and third component,
  // and small terms in r add noise that differs from row to row.
  m.SetRowCount(240);
  m.SetWavelengthScale(1530.0, 0.125);
  m.GetProperties().SetDouble("SeqLength", 6);
  CStokesVector* rows = m.GetStokesRows();
  for (int r = 0; r < 240; ++r) {
    const int s = r % 6;
    // The total power runs between 1.25 and 1.75 and multiplies all components. The comparison has
    // to divide it out; without that, two records of equal polarization but different power would
    // look different.
    const double s0 = 1.5 + 0.25 * std::cos(r);
    rows[r] =
        CStokesVector(static_cast<float>(s0), static_cast<float>((0.5 * std::cos(s) + 0.05 * std::sin(0.7 * r)) * s0),
                      static_cast<float>((0.5 * std::sin(s) + 0.05 * std::cos(0.3 * r)) * s0),
                      static_cast<float>((0.3 + 0.02 * s + 0.03 * std::sin(1.1 * r)) * s0));
  }
}
void FillReference(CMeasurementSOP& m, double delta) {
  m.SetRowCount(300);
  // The first row lies at 1526.125 nm, so row 31 falls on the measurement's 1530 nm. Both records
  // use the same step, so from there they run row by row.
  m.SetWavelengthScale(1530.0 - 31 * 0.125, 0.125);
  CStokesVector* rows = m.GetStokesRows();
  for (int q = 0; q < 300; ++q) {
    // The state is counted from row 31 so that equal wavelengths have equal states. Adding 6 keeps
    // it positive, as the remainder of a negative number is negative in C++: for q = 0, -31 % 6 is
    // -1, which becomes state 5.
    const int s = ((q - 31) % 6 + 6) % 6;
    const double s0 = 0.8 + 0.1 * std::sin(q);
    rows[q] =
        CStokesVector(static_cast<float>(s0), static_cast<float>((0.5 * std::cos(s) + 0.05 * std::sin(0.9 * q)) * s0),
                      static_cast<float>((0.5 * std::sin(s) + 0.05 * std::cos(0.5 * q) + (s == 2 ? delta : 0.0)) * s0),
                      static_cast<float>((0.3 + 0.02 * s + 0.03 * std::sin(1.3 * q)) * s0));
  }
  // Stamped with the present time, so the reference is fresh and its age does not decide the
  // result.
  m.GetProperties().SetDouble("TimeCount", static_cast<double>(std::time(nullptr)));
}
}  // namespace

TEST(PMDInternalReference, AgainstTheNumpyModel) {
  // pmd_internal_reference.py: delta 0 gives D 0.004518, 0.1902 gives
  // 0.189537, 0.1922 gives 0.191537; a reference compared from its first row
  // instead of the measurement's first wavelength gives 0.48.
  const struct {
    double delta;
    int valid;
  } cases[] = {{0.0, 1}, {0.1902, 1}, {0.1922, 0}};
  CheckPMD app;
  CMeasurementSOP measurement;
  FillMeasurement(measurement);
  // A new reference for each delta against the same measurement. The last two deltas differ by
  // 0.002 and enclose the limit: 0.189537 passes, 0.191537 does not.
  for (const auto& c : cases) {
    CMeasurementSOP reference;
    FillReference(reference, c.delta);
    EXPECT_EQ(app.IsInternalReferenceValid(&measurement, &reference), c.valid) << c.delta;
  }
}

TEST_F(PMDChecksTest, InternalReferenceTooShortOrTooOld) {
  CMeasurementSOP measurement, reference;
  FillMeasurement(measurement);
  FillReference(reference, 0.0);
  // Fewer rows than one sequence in either record.
  CMeasurementSOP shortRecord;
  // Five rows against a sequence of six: not one complete period. The record is tried in both
  // places, as measurement and as reference.
  shortRecord.SetRowCount(5);
  shortRecord.GetProperties().SetDouble("SeqLength", 6);
  EXPECT_EQ(app->IsInternalReferenceValid(&shortRecord, &reference), 0);
  EXPECT_EQ(app->IsInternalReferenceValid(&measurement, &shortRecord), 0);
  EXPECT_EQ(app->IsInternalReferenceValid(nullptr, &reference), 0);

  // Ten minutes old against a validity of five.
  app->GetSettings()->SetDouble("InternalRefValidMinutes", 5.0);
  // Asked again with the new setting and a fresh reference. Only this makes sure that the refusal
  // below comes from the age and not from the records.
  EXPECT_EQ(app->IsInternalReferenceValid(&measurement, &reference), 1);
  // 600 seconds are the ten minutes that the warning prints as 10.0.
  reference.GetProperties().SetDouble("TimeCount", static_cast<double>(std::time(nullptr) - 600));
  EXPECT_EQ(app->IsInternalReferenceValid(&measurement, &reference), 0);
  const auto warnings = LogTexts(RecordingAppLog::LogKind::Warning);
  // One warning in all: neither the short records nor the missing one are reported, only the age.
  ASSERT_EQ(warnings.size(), 1u);
  // rfind with position 0 tests the beginning of the text. The end is compared separately, so the
  // digits between, which depend on the moment of the run, do not matter.
  EXPECT_EQ(warnings[0].rfind("Int.Ref.Age: 10.0", 0), 0u);
  EXPECT_EQ(warnings[0].substr(warnings[0].size() - 5), ">5.00");
}

// ---- Internal SOP.

TEST_F(PMDChecksTest, InternalSOPAcquisition) {
  // Slot 1 holds the gain for the internal path of a measurement. It is expected at the instrument
  // below, after the acquisition has chosen its path.
  app->m_nStoredGains[1] = 6;
  app->Range(1540.0, 1560.0, 0.0);
  m_model->ClearWrites();
  // Two answers of 1540 before the real one: the code means that the data are not ready yet, and
  // the acquisition has to ask again instead of giving up.
  SimPol().QueueReadErrors({1540, 1540});
  EXPECT_EQ(app->MeasureInternalSOP(), 0);
  EXPECT_EQ(app->calls, std::vector<std::string>{"internal"});
  EXPECT_EQ(SimPol().Gain(0), 6);
  const auto writes = WriteList({{3, 1}, {3, 2}, {3, 52}});
  const std::vector<std::string> block = {"3.12=1", "3.16=512", "3.14=0", "3.45=6", "3.43=0"};
  EXPECT_NE(std::search(writes.begin(), writes.end(), block.begin(), block.end()), writes.end());
  // The wavelength of the range's start, written before the acquisition. That it equals the number
  // of the error code above is chance.
  EXPECT_EQ(m_model->WritesOf(3, 1, 0).front().Float(), 1540.0f);
  // The time stamp is what the age check of the internal reference reads later, so an acquisition
  // without it could not be judged.
  EXPECT_GT(app->m_InternalSOPRecord.GetProperties().GetDouble("TimeCount", 0.0), 0.0);

  // An acquisition that never completes: 1540 after ten seconds.
  app->m_InternalSOPRecord.Reset(0);
  // More refusals than the acquisition waits for, so the time limit ends it and not a late
  // success.
  SimPol().QueueReadErrors(std::vector<int>(1001, 1540));
  const uint64_t start = m_clock.GetTickCount64();
  EXPECT_EQ(app->MeasureInternalSOP(), 1540);
  EXPECT_GE(m_clock.GetTickCount64() - start, 10000u);
  EXPECT_LT(m_clock.GetTickCount64() - start, 10100u);
  // The record was reset before, so a zero here means that the failed acquisition did not stamp
  // it. A stamp would make missing data pass as a fresh reference.
  EXPECT_EQ(app->m_InternalSOPRecord.GetProperties().GetDouble("TimeCount", 0.0), 0.0);

  app->active = false;
  EXPECT_EQ(app->MeasureInternalSOP(), 17);
}

// ---- Reference checks.

TEST_F(PMDChecksTest, InternalReferenceFlagAndThePatchcordQuestion) {
  PatchcordEnvironment environment;
  travo::ScopedAppEnvironment scope{environment};
  // The KX-10 here has no optical switch.
  EXPECT_EQ(app->CheckInternalReference(), 0);
  EXPECT_EQ(app->m_bInternalRefActive, 0);

  // One with the switch (bit 0x1000 of system variable 0.5).
  device->Deactivate();
  // The variable is set between deactivation and activation, so the new activation finds the
  // changed option.
  m_model->SetVariable(0, 5, 0, 0x1000);
  ASSERT_EQ(Activate(), 0);
  ASSERT_TRUE(driver->HasOpticalSwitch());
  EXPECT_EQ(app->CheckInternalReference(), 0);
  EXPECT_EQ(app->m_bInternalRefActive, 1);
  // The user's choice overrides the hardware: the switch is present, but choice 0, No, clears the
  // flag when the patchcord check runs.
  app->GetSettings()->SetChoice("UseInternalRef", 0, "No|Yes");
  EXPECT_EQ(app->CheckPatchcordForReference(), 0);
  EXPECT_EQ(app->m_bInternalRefActive, 0);
  EXPECT_TRUE(m_counters.MessageBoxes().empty());

  environment.ask = true;
  // The answers are queued before the call that opens the box. Cancel ends the check with 17 and
  // OK lets it go on.
  m_prompts.PushMessageBoxResult(travo::IDCANCEL);
  EXPECT_EQ(app->CheckPatchcordForReference(), 17);
  m_prompts.PushMessageBoxResult(travo::IDOK);
  EXPECT_EQ(app->CheckPatchcordForReference(), 0);
  const auto texts = MessageTexts();
  // Two boxes for two calls: a former OK is not remembered, and the question is put each time.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Please connect patchcord as DUT. Press OK when ready.");
}

// ---- Controller sequence.

TEST_F(PMDChecksTest, ControllerSequenceThroughAPropertyList) {
  // The temporary vectors live until the end of this statement, which is enough because the driver
  // copies both tables.
  controller->driver->SaveSequence(3, 2, std::vector<float>{1, 2, 3, 4, 5, 6}.data(),
                                   std::vector<float>{6, 5, 4, 3, 2, 1}.data());
  CPropertyList list;
  EXPECT_EQ(app->SetPolConSequence(list), 1);
  EXPECT_EQ(list.GetDouble("PolConSeqSize", 0), 3.0);
  EXPECT_EQ(list.GetDouble("PolConSeqCols", 0), 2.0);
  // Replaces the stored sequence by another one, so the six values found later can only have come
  // from the property list.
  controller->driver->SaveSequence(1, 1, std::vector<float>{0}.data(), std::vector<float>{0}.data());

  app->m_bAdjustmentPending = 1;
  EXPECT_EQ(app->GetPolConSequence(list), 1);
  EXPECT_EQ(controller->driver->a, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(controller->driver->b, (std::vector<float>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(app->m_bAdjustmentPending, 0);

  // Tables shorter than size x columns floats, or sizes that are no sizes,
  // load nothing.
  app->m_bAdjustmentPending = 1;
  const struct {
    const char* what;
    double size, cols;
    size_t bytes;
  } bad[] = {{"truncated", 3, 2, 20}, {"no size", 0, 2, 24}, {"negative", -3, 2, 24}, {"huge", 1e12, 1e12, 24}};
  for (const auto& c : bad) {
    CPropertyList truncated;
    const std::vector<float> floats(6, 7.0f);
    truncated.SetDouble("PolConSeqSize", c.size);
    truncated.SetDouble("PolConSeqCols", c.cols);
    truncated.SetBytes("PolConSeq", floats.data(), c.bytes);
    // The second table is always complete, so the refusal of the truncated case rests on the first
    // table alone.
    truncated.SetBytes("PolConSeqRetard", floats.data(), 24);
    EXPECT_EQ(app->GetPolConSequence(truncated), 0) << c.what;
  }
  // A refused list must not disturb what the controller holds, and the adjustment stays pending.
  EXPECT_EQ(controller->driver->a, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(app->m_bAdjustmentPending, 1);

  // Without a controller: nothing either way.
  app->Bind(device, laser, nullptr);
  EXPECT_EQ(app->GetPolConSequence(list), 0);
  CPropertyList empty;
  EXPECT_EQ(app->SetPolConSequence(empty), 0);
  // Without a controller the list gets no entries at all. A size without its tables would look
  // like a stored sequence to a later reader.
  EXPECT_FALSE(empty.Find("PolConSeqSize"));
}

// ---- Reference files.

namespace {
// Builds a record that can be told apart by title and row count. The tests pass it on as a
// temporary and read the title later, so the data sets rely on copies and not on this object.
std::unique_ptr<CMeasurementSOP> TitledRecord(const std::string& title, int rows) {
  auto record = std::make_unique<CMeasurementSOP>();
  record->SetRowCount(rows);
  for (int i = 0; i < rows; ++i) record->GetStokesRows()[i] = CStokesVector(1.0f, 0.5f, 0.25f, 0.125f);
  record->GetProperties().SetString("Title", title);
  return record;
}
}  // namespace

TEST_F(PMDChecksTest, ReferencesAreSavedNumberedAndLoadedUntilTheFirstGap) {
  const std::string prefix = FolderFile("CAlgorithmPMDAdvancedRef");
  app->NewSOPDataSet(*TitledRecord("first", 3));
  app->NewSOPDataSet(*TitledRecord("second", 4));
  ASSERT_EQ(app->SaveAllReferences(), 0);
  EXPECT_TRUE(std::filesystem::exists(prefix + "0000.tvb"));
  EXPECT_TRUE(std::filesystem::exists(prefix + "0001.tvb"));

  // One left: its file is written and the next number deleted.
  app->RemoveDataSet(1);
  ASSERT_EQ(app->SaveAllReferences(), 0);
  // Saving removes the file behind the last one written. If it stayed, the next start would load a
  // reference that had been deleted.
  EXPECT_FALSE(std::filesystem::exists(prefix + "0001.tvb"));

  // 0000 and 0002: only 0000 loads.
  std::filesystem::copy_file(prefix + "0000.tvb", prefix + "0002.tvb");
  // Loading replaces the list instead of adding to it, so this entry must be gone afterwards.
  app->NewSOPDataSet(*TitledRecord("stale", 1));
  EXPECT_EQ(app->LoadAllReferences(), 0);
  ASSERT_EQ(app->GetDataSetCount(), 1);
  std::string title;
  app->GetMeasurementTitle(title, 0);
  EXPECT_EQ(title, "first");
  EXPECT_EQ(app->GetDataSet(0)->sop->GetRowCount(), 3);
  EXPECT_EQ(app->m_bSeriesMode, 0);

  // A damaged file ends the loading quietly.
  std::ofstream(prefix + "0000.tvb", std::ios::binary | std::ios::trunc) << "garbage";
  // The result is 0 as for a good load, so a caller sees the damaged file only by the number of
  // data sets. The old list is dropped all the same.
  EXPECT_EQ(app->LoadAllReferences(), 0);
  EXPECT_EQ(app->GetDataSetCount(), 0);
}

TEST_F(PMDChecksTest, EachFileIsReadByWhatItHolds) {
  // A series reference and a single SOP reference: both come back after a
  // restart, whatever series mode says, and the single record leaves series
  // mode off.
  CMeasurementSeries series;
  series.Add(*TitledRecord("in series", 2));
  series.GetProperties().SetString("Title", "series");
  app->NewSeriesDataSet(series);
  app->NewSOPDataSet(*TitledRecord("single", 2));
  ASSERT_EQ(app->SaveAllReferences(), 0);

  // A second application without any device bound. Loading needs neither polarimeter nor laser,
  // only the files in the folder.
  auto restarted = std::make_unique<CheckPMD>();
  restarted->m_bSeriesMode = 0;
  EXPECT_EQ(restarted->LoadAllReferences(), 0);
  ASSERT_EQ(restarted->GetDataSetCount(), 2);
  // The order of the files is kept: the series comes back at 0 and the single record at 1, each in
  // its own member of the data set.
  ASSERT_TRUE(restarted->GetDataSet(0)->series);
  EXPECT_EQ(restarted->GetDataSet(0)->series->GetCount(), 1);
  ASSERT_TRUE(restarted->GetDataSet(1)->sop);
  EXPECT_EQ(restarted->m_bSeriesMode, 0);
  std::string title;
  restarted->GetMeasurementTitle(title, 1);
  EXPECT_EQ(title, "single");

  // The writers' default files, read back by the loader of the same kind.
  auto single = TitledRecord("default", 5);
  // An empty file name picks the default. SaveReferenceSeries is the one that takes the single
  // record here, and SaveReference the series; their default files differ, so neither overwrites
  // the other.
  ASSERT_EQ(app->SaveReferenceSeries(single.get(), ""), 0);
  EXPECT_TRUE(std::filesystem::exists(FolderFile("AppPMDRefDataSeries.tvb")));
  ASSERT_EQ(app->SaveReference(&series, ""), 0);
  EXPECT_TRUE(std::filesystem::exists(FolderFile("AppPMDRefData.tvb")));
  CMeasurementSOP loaded;
  EXPECT_EQ(app->LoadReference(&loaded, ""), 0);
  // Five rows identify the record titled default, which was saved through SaveReferenceSeries.
  EXPECT_EQ(loaded.GetRowCount(), 5);
  CMeasurementSeries loadedSeries;
  EXPECT_EQ(app->LoadReferenceSeries(&loadedSeries, ""), 0);
  EXPECT_EQ(loadedSeries.GetCount(), 1);
}

TEST_F(PMDChecksTest, ClearReferenceRemovesTheCurrentDataSet) {
  app->NewSOPDataSet(*TitledRecord("a", 1));
  app->NewSOPDataSet(*TitledRecord("b", 1));
  app->m_nCurrentDataSet = 0;
  m_model->ClearWrites();
  // Events may have been sent before, so the count is taken here and the clearing must add exactly
  // one.
  const size_t events = EventMasks().size();
  EXPECT_EQ(app->ClearReference(), 0);
  ASSERT_EQ(app->GetDataSetCount(), 1);
  std::string title;
  app->GetMeasurementTitle(title, 0);
  EXPECT_EQ(title, "b");
  // The instrument is told once, by a 0 in variable 1.18, that no reference applies any more.
  ASSERT_EQ(m_model->WritesOf(1, 18, 0).size(), 1u);
  EXPECT_EQ(m_model->WritesOf(1, 18, 0)[0].Int(), 0);
  ASSERT_EQ(EventMasks().size(), events + 1);
  EXPECT_EQ(EventMasks().back(), 4u);

  // No current data set: only the instrument is told.
  app->m_nCurrentDataSet = -1;
  EXPECT_EQ(app->ClearReference(), 0);
  // The list is unchanged: an index of -1 must not be used to remove anything.
  EXPECT_EQ(app->GetDataSetCount(), 1);
  app->Bind(nullptr, nullptr, nullptr);
  // Without a polarimeter the method answers with its own code, which lets a caller tell this from
  // an empty list.
  EXPECT_EQ(app->ClearReference(), CAlgorithmPMDAdvanced::kNoPolarimeter);
}

TEST_F(PMDChecksTest, StateAndLoggingHooks) {
  // The gain is set at the instrument and not in the application, so finding 9 in m_nStateGain
  // shows that UpdateState reads it back.
  driver->SetGain(0, 9);
  m_model->SetVariable(1, 18, 0, 1);
  EXPECT_EQ(app->UpdateState(), 0);
  EXPECT_EQ(app->m_nStateGain, 9);
  const auto log = ApplicationLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Current Gain=9"), log.end());

  // Stopping a logging that never started stops no run.
  app->StopLogging();
  // A stopped run would have left a stop entry in the list.
  EXPECT_TRUE(app->calls.empty());
}

}  // namespace
