// The precision SOP/DOP application over the simulated polarimeter and a
// recording controller: activation and the display, the referencing state
// machine driven by a scripted wizard, the per-gain calibration set and its
// file, the controller set-up and the grid branch.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DevicePolControllerDSP.h"
#include "PreciseSOPTestSupport.h"

namespace travo::test {
namespace {

// Notes the referencing state whenever the acquisition is (re)started.
class TracingPreciseSOP : public CAlgorithmPreciseSOP {
 public:
  int StartAcquisition() override {
    starts.push_back(GetReferencingState());
    return CAlgorithmPreciseSOP::StartAcquisition();
  }
  std::vector<int> starts;
};

// A polarimeter whose rows are off by a fixed distortion, so the measured
// DOP of a state changes as the input SOP moves.
CStokesVector Distorted(float s1, float s2, float s3) {
  static const double d[4][4] = {
      {1.0, 0.0, 0.0, 0.0}, {0.02, 1.03, 0.01, 0.0}, {0.0, -0.01, 0.97, 0.02}, {-0.01, 0.0, 0.015, 1.0}};
  const double in[4] = {1.0, s1, s2, s3};
  float out[4];
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<float>(d[i][0] * in[0] + d[i][1] * in[1] + d[i][2] * in[2] + d[i][3] * in[3]);
  return CStokesVector(out[0], out[1], out[2], out[3]);
}

const float kAxes[4][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class AlgorithmPreciseSOPTest : public PreciseSOPTest {
 protected:
  // Activated with a fixed gain; the display run stopped, as before Take
  // Reference.
  void ActivateAtGain(int gain) {
    ASSERT_EQ(app->Activate(), 0);
    app->SetAutoGain(0);
    app->SetGain(gain);
  }
  // One referencing acquisition with the patchcord at axis `axis`, turn
  // `turn`: the 18 scrambled rows (10, 31, ...) hold the sequence's states,
  // the first on the axis, the others moved with the patchcord.
  void AxisAcquisition(int axis, int turn) {
    const float* a = kAxes[axis];
    std::vector<CStokesVector> states;
    states.push_back(Distorted(a[0], a[1], a[2]));
    const double angle = (axis * 40 + turn * 7) * M_PI / 180.0;
    for (int j = 1; j < 18; ++j) {
      const CStokesVector t = Target(j);
      const auto c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
      states.push_back(Distorted(c * t.S1 - s * t.S2, s * t.S1 + c * t.S2, t.S3));
    }
    SetAcquisition(CAlgorithmPreciseSOP::kSamples, [&](int k) {
      const int offset = k - CAlgorithmPreciseSOP::kFirstTestedRow;
      if (offset >= 0 && offset % CAlgorithmPreciseSOP::kTestedRowStep == 0 &&
          offset / CAlgorithmPreciseSOP::kTestedRowStep < 18)
        return states[static_cast<size_t>(offset / CAlgorithmPreciseSOP::kTestedRowStep)];
      return states[0];
    });
  }
  // Take Reference with the display stopped, then the power check and the
  // scrambled SOPs; the run is left collecting axis references.
  void ReferenceUpToAxes() {
    app->StopAcquisition();
    ASSERT_EQ(app->StartCalibration(), 0);
    ASSERT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kCheckingPower);
    SteadyAcquisition(CStokesVector(1, 1, 0, 0));
    Evaluate();
    ASSERT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kCollectingScrambled);
    ScrambledAcquisition(18);
    Evaluate();
    ASSERT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kCollectingAxes);
  }
  void CollectAllAxes() {
    for (int axis = 0; axis < 4; ++axis)
      for (int turn = 0; turn < 10; ++turn) {
        AxisAcquisition(axis, turn);
        Evaluate();
      }
  }
  std::string StateText() {
    std::string text;
    app->GetCalibrationStateText(text);
    return text;
  }
  // The entry marked computed with a recognisable matrix.
  void MarkComputed(int gain, double diagonal) {
    app->InitCalibrationSet(1);
    CCalibrationMatrix& entry = app->GetCalibrationSet().GetEntry(gain);
    for (int i = 0; i < 4; ++i) entry.m_Matrix[i][i] = diagonal;
    entry.m_Value = 1.0;
    app->NoteCalibrationSetChanged();
  }
  // Whether a warning naming `text` was logged.
  bool Logged(const std::string& text) const {
    for (const auto& line : m_log.LogLines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
  // The grid branch's target samples: every slot filled with its target at
  // DOP `dop`, every target met.
  void FillTargetSamples(float dop) {
    app->BuildCalibrationTargets();
    CMeasurementSOP& samples = app->GetTargetSamples();
    ASSERT_EQ(samples.SetRowCount(18 * CAlgorithmPreciseSOP::kSamplesPerTarget), 0);
    for (int i = 0; i < samples.GetRowCount(); ++i) {
      const CStokesVector t = Target(i / CAlgorithmPreciseSOP::kSamplesPerTarget);
      samples.GetStokesRows()[i] = CStokesVector(1.0f, dop * t.S1, dop * t.S2, dop * t.S3);
    }
    for (int t = 0; t < 18; ++t) CAlgorithmPoincareBase::MarkMet(app->GetSphereOptions()->Markers[t]);
  }
};

TEST_F(AlgorithmPreciseSOPTest, IdentityPlotsAndDefaults) {
  EXPECT_EQ(app->GetType(), 10);
  EXPECT_EQ(app->GetDeviceName(), "PrecisionSOP");
  EXPECT_EQ(app->GetDriverIcon(), "Kestrelon.ico");
  ASSERT_EQ(app->GetPlotCount(), 1);
  EXPECT_EQ(app->GetPlotName(0), "Poincare");
  EXPECT_EQ(app->GetSamples(), 2000);
  EXPECT_EQ(app->GetTargets().GetRowCount(), 0);
  EXPECT_EQ(app->GetSphereOptions()->Markers.GetSize(), 0);
  ASSERT_EQ(app->GetCalibrationSet().GetCount(), 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(app->GetCalibrationSet().GetEntry(i).m_Value, 0.0);
  std::string reply;
  EXPECT_EQ(app->ExecuteCommand("StartMeasurement", nullptr, 0, reply), CDeviceGeneric::kNotActive);

  m_environment.SetServiceMode(true);
  CAlgorithmPreciseSOP service;
  EXPECT_EQ(service.GetPlotCount(), 4);
}

TEST_F(AlgorithmPreciseSOPTest, ActivationStartsTheDisplayWithoutScrambling) {
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->GetRunState(), 1);
  EXPECT_EQ(app->GetScrambling(), 0);
  EXPECT_EQ(app->GetWizardOptions().GetInt(kWizardKeepKey, -1), 1);
  // No stored controller sequence is asked for: the display runs at once.
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
  EXPECT_EQ(controller->recorder->calls, std::vector<std::string>{"Stop=0"});
  // The acquisition and evaluation command are not this application's.
  std::string reply;
  EXPECT_EQ(app->ExecuteCommand("StartMeasurement", nullptr, 0, reply), CDeviceGeneric::kNotHandled);

  // In state 0 an acquisition becomes one row: its fitted SOP, with the DOP
  // text on the sphere and no targets text. The evaluation's pump holds the
  // tick and remote commands back.
  SteadyAcquisition(CStokesVector(1, 0, 0.6f, 0.8f), 0.5);
  status.boxCounts.clear();
  Evaluate();
  EXPECT_EQ(status.boxCounts, std::vector<int>{1});
  ASSERT_EQ(app->GetCurrentSet().GetRowCount(), 1);
  const CStokesVector shown = app->GetCurrentSet().GetStokes(0);
  EXPECT_NEAR(shown.S0, 0.5, 1e-5);
  EXPECT_NEAR(shown.S3, 0.4, 1e-5);
  EXPECT_EQ(app->GetLabel(2), "DOP=100.00%\n\ns1=0.0000\ns2=0.6000\ns3=0.8000\n\n");
  EXPECT_EQ(app->GetLabel(1), "");
  EXPECT_EQ(app->GetSphereOptions()->InfoSuffix, app->GetLabel(2));
  EXPECT_NEAR(app->GetPowerReference(), 0.5, 1e-6);

  app->Deactivate();
  EXPECT_EQ(driver->IsUserCalActive(), 0);
}

TEST_F(AlgorithmPreciseSOPTest, TheControllerIsRecognisedByItsInstrumentsName) {
  // Every controller device has the same device name; the model is in its
  // instrument's name, as a whole model name.
  ASSERT_EQ(controller->GetDeviceName(), "PolCon");
  const struct {
    const char* name;
    int type;
  } cases[] = {{"KX-3", 0}, {"KX-3 (USB::C3)", 0}, {"KX-30", 1}, {"XKX-3", 1}, {"KX-8", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller->recorder->displayName = c.name;
    ASSERT_EQ(app->Activate(), 0);
    EXPECT_EQ(app->GetControllerType(), c.type);
    const int local = c.type == 0 && app->GetPolarimeterType() == 5;
    EXPECT_EQ(app->GetRemoteController(), local ? 0 : 1);
    app->Deactivate();
  }
}

TEST_F(AlgorithmPreciseSOPTest, DevicesDestroyedBeforeTheApplicationAreLeftAlone) {
  // The program's end destroys the devices in list order, the instruments
  // before the applications that hold them.
  ASSERT_EQ(app->Activate(), 0);
  devices.RemoveDevice(controller);
  delete controller;
  controller = nullptr;
  devices.RemoveDevice(device);
  m_app.RemoveDevice(device);
  delete device;
  device = nullptr;
  app.reset();
}

TEST_F(AlgorithmPreciseSOPTest, DevicesDeletedWhileActiveAreForgottenByEveryEntryPoint) {
  // The user deletes the bound polarimeter and controller in the browse
  // tree while the display runs.
  ActivateAtGain(3);
  MarkComputed(3, 2.0);
  devices.RemoveDevice(controller);
  delete controller;
  controller = nullptr;
  devices.RemoveDevice(device);
  m_app.RemoveDevice(device);
  delete device;
  device = nullptr;

  app->PeriodicUpdate();
  EXPECT_EQ(app->GetPolarimeter(), nullptr);
  EXPECT_EQ(app->GetPolarimeterDriver(), nullptr);
  EXPECT_EQ(app->GetPolController(), nullptr);
  std::string reply;
  app->ExecuteCommand("Get CurrentGain", nullptr, 0, reply);
  app->ExecuteCommand("Set CurrentGain 4", nullptr, 0, reply);
  app->ExecuteCommand("Get Laser", nullptr, 0, reply);
  EXPECT_FALSE(app->HasPropertiesDialog());
  EXPECT_EQ(app->UpdateState(), 0);
  // What the bar calls.
  app->ApplyGainCalibration();
  app->StopAcquisition();
  EXPECT_EQ(app->StartAcquisition(), CAlgorithmPoincareBase::kNoPolarimeter);
  EXPECT_EQ(app->StartCalibration(), CAlgorithmPoincareBase::kNoPolarimeter);
  app->PeriodicUpdate();
  EXPECT_EQ(app->Deactivate(), 0);
  app.reset();
}

TEST_F(AlgorithmPreciseSOPTest, ReferencingRunsThroughEveryStateAndStoresThePresentGain) {
  auto* traced = new TracingPreciseSOP;
  app.reset(traced);
  devices.AddDevice(traced);
  app->LoadSettings();
  const std::string file = app->GetCalibrationFileName();
  EXPECT_EQ(file, FolderFile("Instruments_Instruments2CalData.tvb"));
  wizard.probe = [this] { return app->GetReferencingState(); };
  ActivateAtGain(5);
  MarkComputed(9, 2.0);  // kept: the user keeps the other gains' data

  ReferenceUpToAxes();
  EXPECT_EQ(app->GetScrambledIndices().size(), 18u);
  EXPECT_EQ(app->GetSphereOptions()->Markers.GetSize(), 6);
  EXPECT_EQ(StateText(), "Referencing");
  EXPECT_TRUE(app->IsCalibrationLocked());

  for (int axis = 0; axis < 4; ++axis)
    for (int turn = 0; turn < 10; ++turn) {
      AxisAcquisition(axis, turn);
      Evaluate();
      if (axis < 3 || turn < 9) {
        EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kCollectingAxes);
        EXPECT_EQ(app->GetCurrentSet().GetRowCount(), 1);  // the input SOP only
      }
    }
  EXPECT_EQ(app->GetLabel(1), "");  // back in state 0

  EXPECT_EQ(wizard.Pages(), (std::vector<int>{kWizardPageStart, kWizardPageMovePatchcord, kWizardPageResult}));
  // The start page is asked before anything changes; the result page in
  // state 4.
  EXPECT_EQ(wizard.states, (std::vector<int>{0, 1, 4}));
  const PreciseSOPWizardRun& result = wizard.runs.back();
  EXPECT_LT(result.dopErrorAfter, result.dopErrorBefore);
  EXPECT_GT(result.dopErrorBefore, 0.1);
  // Started by the activation (0), Take Reference's stop, and the restart
  // after the result was taken (5).
  EXPECT_EQ(traced->starts, (std::vector<int>{0, 5}));
  EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kIdle);
  EXPECT_EQ(app->GetScrambling(), 0);
  // One sound per finished axis point, then 2 when the 40 sets are there.
  EXPECT_EQ(status.Sounds(), (std::vector<int>{1, 1, 1, 1, 2}));

  // Gain 5 is referenced and in the polarimeter; the kept entry stays.
  EXPECT_EQ(StateText(), "Referenced");
  const CCalibrationSet& set = app->GetCalibrationSet();
  EXPECT_EQ(set.GetEntry(5).m_Value, 1.0);
  EXPECT_EQ(set.GetEntry(9).m_Value, 1.0);
  EXPECT_EQ(driver->IsUserCalActive(), 1);
  ASSERT_EQ(driver->GetUserCal().GetCount(), 1);
  EXPECT_EQ(driver->GetUserCal().GetEntry(0).m_Matrix[1][1], set.GetEntry(5).m_Matrix[1][1]);
  app->SetGain(4);
  EXPECT_EQ(StateText(), "Default");

  // Saved as the run ended.
  CCalibrationSet stored;
  ASSERT_EQ(stored.LoadFromFile(file), 0);
  ASSERT_EQ(stored.GetCount(), 32);
  EXPECT_EQ(stored.GetEntry(5).m_Matrix[2][3], set.GetEntry(5).m_Matrix[2][3]);
  devices.RemoveDevice(traced);
}

TEST_F(AlgorithmPreciseSOPTest, ClearingThePreviousDataResetsEveryOtherGain) {
  ActivateAtGain(5);
  MarkComputed(3, 2.0);
  MarkComputed(7, 3.0);
  wizard.onStart = [](CPropertyList& options) { options.SetInt(kWizardKeepKey, 0); };
  ReferenceUpToAxes();
  CollectAllAxes();
  const CCalibrationSet& set = app->GetCalibrationSet();
  ASSERT_EQ(set.GetCount(), 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(set.GetEntry(i).m_Value, i == 5 ? 1.0 : 0.0) << i;
  EXPECT_EQ(set.GetEntry(7).m_Matrix[1][1], 1.0);
}

// The display acquires for as long as the application is active: its gain
// and laser are taken while it goes. A referencing run stores its result for
// the gain it runs at: until it ends the two are refused with 85.
TEST_F(AlgorithmPreciseSOPTest, GainAndLaserAreTakenWhileAcquiringButNotWhileReferencing) {
  ActivateAtGain(2);
  ASSERT_EQ(app->GetRunState(), 1);
  std::string reply;
  auto run = [&](const std::string& command) { return app->ExecuteCommand(command, nullptr, 0, reply); };
  EXPECT_EQ(run("Set CurrentGain,3"), 0);
  EXPECT_EQ(run("Get CurrentGain"), 0);
  EXPECT_EQ(reply, "3");
  EXPECT_NE(run("Set Laser,1"), CDeviceGeneric::kBusy);

  app->StopAcquisition();
  ASSERT_EQ(app->StartCalibration(), 0);
  ASSERT_NE(app->GetReferencingState(), CAlgorithmPreciseSOP::kIdle);
  for (const char* set : {"Set CurrentGain,4", "Set Laser,1"}) EXPECT_EQ(run(set), CDeviceGeneric::kBusy) << set;
  EXPECT_EQ(run("Get CurrentGain"), 0);
  EXPECT_EQ(reply, "3");
}

TEST_F(AlgorithmPreciseSOPTest, PowerBelowTheFloorKeepsAskingUntilItRises) {
  ActivateAtGain(0);
  app->StopAcquisition();
  ASSERT_EQ(app->StartCalibration(), 0);
  SteadyAcquisition(CStokesVector(1, 0, 1, 0), std::pow(10.0, -3.5));  // -35 dBm mean
  Evaluate();
  EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kCheckingPower);
  ASSERT_EQ(wizard.runs.size(), 2u);
  EXPECT_EQ(wizard.runs[1].page, kWizardPagePower);
  EXPECT_NEAR(wizard.runs[1].currentPowerDbm, -35.0, 1e-3);
  EXPECT_EQ(wizard.runs[1].minimumPowerDbm, -30.0);
  EXPECT_EQ(app->GetLabel(1), "0/4 SOPs found");
  EXPECT_EQ(app->GetSphereOptions()->Title, "0/4 SOPs found");

  SteadyAcquisition(CStokesVector(1, 0, 1, 0), 0.002);
  Evaluate();
  EXPECT_EQ(wizard.runs.back().page, kWizardPageMovePatchcord);
  EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kCollectingScrambled);
}

TEST_F(AlgorithmPreciseSOPTest, WizardAnswersCancelRestartOrDecline) {
  ActivateAtGain(2);
  app->StopAcquisition();
  // Cancel on the start page: nothing starts and nothing changes.
  wizard.answers = {kWizardCancel};
  EXPECT_EQ(app->StartCalibration(), CAlgorithmPreciseSOP::kDeclined);
  EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kIdle);
  EXPECT_EQ(app->GetRunState(), 0);
  EXPECT_EQ(app->GetScrambling(), 0);

  // Previous on the patchcord page starts over at the start page.
  wizard.runs.clear();
  wizard.answers = {kWizardNext, kWizardPrevious};
  ASSERT_EQ(app->StartCalibration(), 0);
  SteadyAcquisition(CStokesVector(1, 1, 0, 0));
  Evaluate();
  EXPECT_EQ(wizard.Pages(), (std::vector<int>{kWizardPageStart, kWizardPageMovePatchcord, kWizardPageStart}));
  EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kCheckingPower);

  // Cancel on the result page stops the run and stores nothing.
  wizard.answers = {kWizardNext};
  Evaluate();
  ScrambledAcquisition(18);
  Evaluate();
  wizard.answers = {kWizardCancel};
  CollectAllAxes();
  EXPECT_EQ(wizard.runs.back().page, kWizardPageResult);
  EXPECT_EQ(app->GetRunState(), 0);
  EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kIdle);
  EXPECT_EQ(app->GetCalibrationSet().GetEntry(2).m_Value, 0.0);
  EXPECT_EQ(StateText(), "Default");
}

TEST_F(AlgorithmPreciseSOPTest, TooFewScrambledSOPsAreRefused) {
  for (const int met : {11, 12}) {
    SCOPED_TRACE(met);
    ActivateAtGain(1);
    app->StopAcquisition();
    ASSERT_EQ(app->StartCalibration(), 0);
    SteadyAcquisition(CStokesVector(1, 1, 0, 0));
    Evaluate();
    const size_t boxes = MessageTexts().size();
    ScrambledAcquisition(met);
    Evaluate();
    const bool refused = met < 12;
    EXPECT_EQ(app->GetScrambledIndices().size(), static_cast<size_t>(met));
    EXPECT_EQ(MessageTexts().size(), boxes + (refused ? 1u : 0u));
    if (refused) {
      EXPECT_EQ(MessageTexts().back(), CAlgorithmPreciseSOP::kScrambledRefused);
      EXPECT_EQ(app->GetRunState(), 0);
      EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kIdle);
      EXPECT_EQ(app->GetCalibrationSet().GetEntry(1).m_Value, 0.0);
    } else {
      EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kCollectingAxes);
    }
    app->Deactivate();
  }
}

TEST_F(AlgorithmPreciseSOPTest, ScramblingProgramsTheControllerSequence) {
  ActivateAtGain(0);
  controller->recorder->calls.clear();
  app->StopAcquisition();
  ASSERT_EQ(app->StartCalibration(), 0);
  const std::vector<std::string>& calls = controller->recorder->calls;
  auto has = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
  // 2000 samples give a sequence of 100 states.
  EXPECT_TRUE(has("SeqLength=100"));
  EXPECT_TRUE(has("Prescaler=20"));
  EXPECT_TRUE(has("Sync=5"));
  EXPECT_TRUE(has("SyncParam=10"));
  EXPECT_FALSE(has("TimeBase=1"));  // the time base is the sequence rate's
  EXPECT_TRUE(has("Mode=10"));
  EXPECT_EQ(calls.front(), "Stop=0");
  // Bits 0x40 and 0x10 cleared one at a time, each written once.
  EXPECT_TRUE(has("Config=31"));
  EXPECT_TRUE(has("Config=15"));
  EXPECT_EQ(controller->recorder->config, 0x0F);
  EXPECT_EQ(app->GetSamplingRate(), 50.0f);
}

TEST_F(AlgorithmPreciseSOPTest, GainChangesLoadThatGainsEntry) {
  ActivateAtGain(5);
  MarkComputed(5, 2.0);
  SteadyAcquisition(CStokesVector(1, 1, 0, 0));
  Evaluate();
  EXPECT_EQ(driver->IsUserCalActive(), 1);
  EXPECT_EQ(driver->GetUserCal().GetEntry(0).m_Matrix[0][0], 2.0);
  EXPECT_EQ(StateText(), "Referenced");

  app->SetGain(6);
  SteadyAcquisition(CStokesVector(1, 1, 0, 0));
  Evaluate();
  EXPECT_EQ(driver->IsUserCalActive(), 0);
  EXPECT_EQ(StateText(), "Default");

  // A computed entry that is the identity is no reference.
  MarkComputed(6, 1.0);
  EXPECT_EQ(StateText(), "Default");
  app->SetGain(40);
  EXPECT_EQ(StateText(), "");
}

TEST_F(AlgorithmPreciseSOPTest, CalibrationSetKeepsOnlyWhole32EntrySets) {
  CCalibrationSet& set = app->GetCalibrationSet();
  MarkComputed(4, 2.0);
  app->InitCalibrationSet(1);
  EXPECT_EQ(set.GetEntry(4).m_Value, 1.0);
  set.RemoveAll(false);
  set.Add(CCalibrationMatrix());
  app->InitCalibrationSet(1);
  ASSERT_EQ(set.GetCount(), 32);
  EXPECT_EQ(set.GetEntry(0).m_Matrix[3][3], 1.0);
  MarkComputed(4, 2.0);
  app->InitCalibrationSet(0);
  EXPECT_EQ(set.GetEntry(4).m_Value, 0.0);
}

TEST_F(AlgorithmPreciseSOPTest, CalibrationFileRoundTripsThroughTheSettings) {
  devices.AddDevice(app.get());
  app->LoadSettings();
  MarkComputed(5, 1.5);
  app->GetCalibrationSet().GetEntry(5).m_Matrix[1][2] = -0.125;
  app->GetCalibrationSet().m_Wavelength = 1310.0;
  app->SaveSettings();
  devices.RemoveDevice(app.get());

  auto reloaded = std::make_unique<CAlgorithmPreciseSOP>();
  devices.AddDevice(reloaded.get());
  reloaded->LoadSettings();
  const CCalibrationSet& set = reloaded->GetCalibrationSet();
  ASSERT_EQ(set.GetCount(), 32);
  EXPECT_EQ(set.m_Wavelength, 1310.0);
  EXPECT_EQ(set.GetEntry(5).m_Value, 1.0);
  EXPECT_EQ(set.GetEntry(5).m_Matrix[1][2], -0.125);
  EXPECT_EQ(set.GetEntry(5).m_Matrix[0][0], 1.5);
  EXPECT_EQ(set.GetEntry(6).m_Value, 0.0);
  devices.RemoveDevice(reloaded.get());

  // A broken file leaves the default set and is named in the log.
  WriteText(FolderFile("Instruments_Instruments2CalData.tvb"), "broken");
  auto broken = std::make_unique<CAlgorithmPreciseSOP>();
  devices.AddDevice(broken.get());
  broken->LoadSettings();
  EXPECT_EQ(broken->GetCalibrationSet().GetCount(), 32);
  EXPECT_EQ(broken->GetCalibrationSet().GetEntry(5).m_Value, 0.0);
  devices.RemoveDevice(broken.get());
}

TEST_F(AlgorithmPreciseSOPTest, GridBranchFillsEveryEmptySlotThenCompletesOnTheNextMatch) {
  app->BuildCalibrationTargets();
  app->GetTargetSamples().SetRowCount(CAlgorithmPreciseSOP::kSamplesPerTarget * 18);
  for (int i = 0; i < 18 * 10; ++i) app->GetTargetSamples().GetStokesRows()[i].Clear();
  const CStokesVector target = Target(3);
  // One acquisition whose tested rows meet target 3 `matches` times.
  auto acquisition = [&](int matches, float power) {
    SetAcquisition(CAlgorithmPreciseSOP::kFirstTestedRow + (matches - 1) * CAlgorithmPreciseSOP::kTestedRowStep + 1,
                   [&](int) { return CStokesVector(power, power * target.S1, power * target.S2, power * target.S3); });
  };
  // The first match fills all ten slots; the target is not met yet.
  acquisition(1, 0.5f);
  app->CollectTargetSamples();
  EXPECT_EQ(app->GetMetTargets(), 0);
  const CStokesVector* slots = app->GetTargetSamples().GetStokesRows() + 30;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(slots[i].S0, 0.5f) << i;
  EXPECT_EQ(slots[10].S0, 0.0f);  // the next target's slots stay empty
  EXPECT_EQ(app->GetSphereOptions()->Markers[3].Color, CAlgorithmPoincareBase::kColorOpen);
  // The next match finds no empty slot and completes it, keeping the slots.
  acquisition(1, 0.7f);
  app->CollectTargetSamples();
  EXPECT_EQ(app->GetMetTargets(), 1);
  EXPECT_EQ(slots[9].S0, 0.5f);
  EXPECT_EQ(app->GetSphereOptions()->Markers[3].Color, CAlgorithmPoincareBase::kColorMet);
  EXPECT_EQ(status.Sounds(), std::vector<int>{1});
  // Two matches in one acquisition complete the next target at once.
  const CStokesVector other = Target(4);
  SetAcquisition(CAlgorithmPreciseSOP::kFirstTestedRow + CAlgorithmPreciseSOP::kTestedRowStep + 1,
                 [&](int) { return other; });
  app->CollectTargetSamples();
  EXPECT_EQ(app->GetMetTargets(), 2);
}

TEST_F(AlgorithmPreciseSOPTest, GridBranchSendsTheControllerAFreshSequenceDuringARun) {
  ActivateAtGain(0);
  app->SetEvaluationMode(0);
  app->StopAcquisition();
  ASSERT_EQ(app->StartCalibration(), 0);
  controller->recorder->calls.clear();
  SteadyAcquisition(CStokesVector(1, 1, 0, 0));
  Evaluate();
  const std::vector<std::string>& calls = controller->recorder->calls;
  // The programmed sequence length (2000 samples / 20), then played.
  const std::vector<std::string> expected{"RandomSequence=100", "Mode=32"};
  EXPECT_EQ(calls, expected);
}

TEST_F(AlgorithmPreciseSOPTest, AGainWithoutAnEntryAbandonsTheRunBeforeAnythingIsStored) {
  // Referencing: no result page, nothing stored, the run over.
  ActivateAtGain(40);
  ReferenceUpToAxes();
  CollectAllAxes();
  EXPECT_EQ(wizard.Pages(), (std::vector<int>{kWizardPageStart, kWizardPageMovePatchcord}));
  EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kIdle);
  EXPECT_EQ(app->GetRunState(), 0);
  EXPECT_TRUE(Logged("gain 40 has no calibration entry"));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(app->GetCalibrationSet().GetEntry(i).m_Value, 0.0) << i;

  // The grid branch: refused before its result, the run over as well.
  const size_t boxes = MessageTexts().size();
  for (const int gain : {-1, 32}) {
    SCOPED_TRACE(gain);
    app->SetGain(gain);
    FillTargetSamples(0.97f);
    EXPECT_EQ(app->ComputeCalibration(), CAlgorithmPoincareBase::kRefused);
    EXPECT_EQ(MessageTexts().size(), boxes);
    EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kIdle);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(app->GetCalibrationSet().GetEntry(i).m_Value, 0.0) << i;
  }
}

TEST_F(AlgorithmPreciseSOPTest, TheDOPErrorBeforeIsThatOfTheRowsAsMeasured) {
  // The grid branch: every sample at DOP 0.97 is 3 % off before, and one
  // matrix makes them all fully polarised.
  ActivateAtGain(5);
  FillTargetSamples(0.97f);
  ASSERT_EQ(app->ComputeCalibration(), 0);
  ASSERT_FALSE(MessageTexts().empty());
  EXPECT_EQ(MessageTexts().back(), "DOP-Error optimized from 3.00% => 0.00%.");
  EXPECT_EQ(app->GetCalibrationSet().GetEntry(5).m_Value, 1.0);

  // Referencing: every state alternates between DOP 1 and 0.8 from one set
  // to the next, 10 % off its mean of 0.9 each time.
  app->StopAcquisition();
  ReferenceUpToAxes();
  for (int axis = 0; axis < 4; ++axis)
    for (int turn = 0; turn < 10; ++turn) {
      const float dop = turn % 2 ? 0.8f : 1.0f;
      const float* a = kAxes[axis];
      SetAcquisition(CAlgorithmPreciseSOP::kSamples, [&](int k) {
        const int offset = k - CAlgorithmPreciseSOP::kFirstTestedRow;
        const int state = offset >= 0 && offset % CAlgorithmPreciseSOP::kTestedRowStep == 0
                              ? offset / CAlgorithmPreciseSOP::kTestedRowStep
                              : 0;
        const CStokesVector t = state == 0 || state >= 18 ? CStokesVector(1, a[0], a[1], a[2]) : Target(state);
        return CStokesVector(1.0f, dop * t.S1, dop * t.S2, dop * t.S3);
      });
      Evaluate();
    }
  ASSERT_EQ(wizard.runs.back().page, kWizardPageResult);
  EXPECT_NEAR(wizard.runs.back().dopErrorBefore, 10.0, 1e-4);
}

TEST_F(AlgorithmPreciseSOPTest, ACalibrationFileOfTheWrongSizeIsKeptUntilAnEntryIsStored) {
  // A cut file: 31 entries, one of them computed.
  const std::string file = FolderFile("Instruments_Instruments2CalData.tvb");
  {
    CCalibrationSet cut;
    CCalibrationMatrix entry;
    for (int i = 0; i < 4; ++i) entry.m_Matrix[i][i] = 1.0;
    for (int i = 0; i < 31; ++i) cut.Add(entry);
    cut.GetEntry(3).m_Matrix[0][0] = 2.0;
    cut.GetEntry(3).m_Value = 1.0;
    ASSERT_EQ(cut.SaveToFile(file), 0);
  }
  const std::string bytes = ReadText(file);
  devices.AddDevice(app.get());
  app->LoadSettings();
  EXPECT_TRUE(Logged("holds 31 entries instead of 32"));
  ASSERT_EQ(app->GetCalibrationSet().GetCount(), 32);
  EXPECT_FALSE(app->IsCalibrationSetChanged());

  // Run and Take Reference save the settings: the file stays as it was.
  app->SaveSettings();
  EXPECT_TRUE(ReadText(file) == bytes);

  // A stored entry writes the set.
  ActivateAtGain(5);
  FillTargetSamples(0.97f);
  ASSERT_EQ(app->ComputeCalibration(), 0);
  EXPECT_TRUE(app->IsCalibrationSetChanged());
  app->SaveSettings();
  EXPECT_FALSE(app->IsCalibrationSetChanged());
  CCalibrationSet stored;
  ASSERT_EQ(stored.LoadFromFile(file), 0);
  ASSERT_EQ(stored.GetCount(), 32);
  EXPECT_EQ(stored.GetEntry(5).m_Value, 1.0);
  devices.RemoveDevice(app.get());
}

// The application on the emulated polarimeter and DSP controller, updated
// as the program does; the reader runs on its own thread, so each update
// waits (bounded, in real time) until the reader handed out its pass.
class PreciseSOPEmulationTest : public InstrumentTest {
 protected:
  PreciseSOPEmulationTest() {
    m_settings.WriteSettingInt("Options", "EmulationMode", 1);
    polarimeter = std::make_unique<CDevicePolarimeter>();
    controller = std::make_unique<CDevicePolControllerDSP>();
    devices.SetCommonDataFolder(m_folder.Path().string() + "/");
    devices.offers = {polarimeter.get(), controller.get()};
    devices.AddDevice(polarimeter.get());
    devices.AddDevice(controller.get());
    devices.AddDevice(app.get());
  }
  ~PreciseSOPEmulationTest() override {
    app->Deactivate();
    while (devices.GetDeviceCount() > 0) devices.RemoveDevice(devices.GetDevice(0));
  }
  void Tick() {
    app->PeriodicUpdate();
    CVelkDriverPolarimeter* driver = polarimeter->GetPolarimeterDriver();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (driver->GetLastResult() == -1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }

  std::unique_ptr<CDevicePolarimeter> polarimeter;
  std::unique_ptr<CDevicePolControllerDSP> controller;
  OfferingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  ScriptedWizard wizard;
  ScopedPreciseSOPWizard wizardScope{wizard};
  std::unique_ptr<CAlgorithmPreciseSOP> app = std::make_unique<CAlgorithmPreciseSOP>();
};

TEST_F(PreciseSOPEmulationTest, ReferencingEndsReferencedForThePresentGain) {
  app->LoadSettings();
  ASSERT_EQ(app->Activate(), 0) << m_log.LogLines().back().text;
  for (int i = 0; i < 3; ++i) Tick();  // the display runs
  app->StopAcquisition();
  ASSERT_EQ(app->StartCalibration(), 0);
  // About eighty acquisitions of three updates each: the axis points come
  // round as the spiral's latitude turns.
  for (int ticks = 0; ticks < 1000 && app->GetReferencingState() != CAlgorithmPreciseSOP::kIdle; ++ticks) Tick();
  EXPECT_EQ(wizard.Pages(), (std::vector<int>{kWizardPageStart, kWizardPageMovePatchcord, kWizardPageResult}));
  EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kIdle);
  EXPECT_EQ(app->GetRunState(), 1);
  std::string text;
  app->GetCalibrationStateText(text);
  EXPECT_EQ(text, "Referenced") << "gain " << app->GetGain();
  EXPECT_TRUE(std::filesystem::exists(app->GetCalibrationFileName()));
}

}  // namespace
}  // namespace travo::test
