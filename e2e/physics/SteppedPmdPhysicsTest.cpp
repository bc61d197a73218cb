// The stepped PMD/PDL/Loss application with a reference, through the real
// chain on the fibre bench (FibreBench.h): the laser steps, the polarimeter
// takes one acquisition per wavelength. The light reaches the device under
// test through a lead of its own birefringence; the reference is taken with
// the lead alone (the patchcord), the measurement with the lead and the
// device. Applied at the right wavelengths the reference takes the lead out,
// and the DGD is the device's own, which the fibre's Jones matrices give
// here on their own; a reference matched to the wrong wavelengths (or none)
// leaves the lead's turning in the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPMDStepped.h"
#include "DriverTLSGeneric.h"
#include "FibreBench.h"
#include "FibreModel.h"
#include "MeasurementPMD.h"
#include "MeasurementSeries.h"
#include "PropertyList.h"

namespace {

using travo::sim::FibreModel;
using travo::test::ModelDgd;

constexpr double kStartNm = 1523.0;
constexpr double kStopNm = 1550.0;
constexpr double kStepNm = 0.5;

class SteppedPmdPhysicsTest : public travo::test::FibreBenchTest {
 protected:
  void SetUp() override {
    FibreBenchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ConnectSweptLaser();
    ASSERT_FALSE(HasFatalFailure());
    // A stepped run waits for the laser before it arms the next step's
    // acquisition: a read of none armed must not hand out samples.
    SimPol().SetArmedReadsOnly(true);

    // The device: about 1 ps; the lead before it about as much, so that the
    // DGD of both together differs clearly from the device's.
    device = FibreModel::RandomSections(20261214, 16, 0.25);
    device.SetPdl(0.3, {0.2, 0.6, -0.5});
    device.SetLossDb(1.0);
    lead = FibreModel::RandomSections(4711, 6, 0.35);
    withLead = device;
    std::vector<FibreModel::Section> sections = lead.Sections();
    sections.insert(sections.end(), device.Sections().begin(), device.Sections().end());
    withLead.SetSections(sections);
  }
  void TearDown() override {
    if (app && app->IsActive()) WithClock([&] { return app->Deactivate(); });
    if (app) m_chooser.RemoveDevice(app.get());
    ReleaseApplication(app);
    FibreBenchTest::TearDown();
  }

  // The polarimeter sees `model` at the laser's wavelength of the moment: a
  // stepped laser stands still while the polarimeter acquires.
  void Cable(const FibreModel& model) {
    model.Feed(
        SimPol(), [this](int k) { return m_controllerModel->PolController().Output(k); },
        [this](int) { return m_laserSim.GetSlot(0).wavelength * 1e9; });
  }

  int Command(const std::string& command) {
    std::string reply;
    return WithClock([&] { return app->ExecuteCommand(command, nullptr, 0, reply); });
  }

  // The command's run to its end, tick by tick, 100 ms of the program
  // clock apart; the ticks it took, or -1 when the command was refused.
  int RunToEnd(const std::string& command) {
    return WithClock([&] {
      std::string reply;
      if (app->ExecuteCommand(command, nullptr, 0, reply) != 0) return -1;
      int tick = 0;
      for (; tick < 40000 && app->IsBusy(); ++tick) {
        app->PeriodicUpdate();
        // The laser simulator answers on a thread of its own, which the
        // program clock does not wait for: a query on the laser's line
        // returns once every command written before it was carried out,
        // so that the laser's settling time starts with its move.
        double nm = 0.0;
        laserDriver->GetWavelength(nm);
        m_clock.Advance(100);
      }
      return tick;
    });
  }

  const CMeasurementPMD* Plotted(const char* name) {
    for (int plot = 0; plot < app->GetPlotCount(); ++plot)
      if (app->GetPlotName(plot) == name) return dynamic_cast<const CMeasurementPMD*>(app->GetCurrentMeasurement(plot));
    return nullptr;
  }

  void Activate() {
    app = std::make_unique<CAlgorithmPMDStepped>();
    m_chooser.AddDevice(app.get());
    ASSERT_EQ(WithClock([&] { return app->Activate(); }), 0);
    // 30 ms at each step: 300 samples, 50 periods of the controller.
    ASSERT_EQ(Command("Set SamplingPeriod,30"), 0);
  }

  // The reference over the laser's range at 2 nm, through the lead alone.
  // (2 nm: the lead turns the states by about a radian from one reference
  // step to the next, which the evaluation bridges between them.)
  void TakeReference() {
    Cable(lead);
    ASSERT_NE(app->GetSettings(), nullptr);
    app->GetSettings()->SetDouble(CAlgorithmPMDStepped::kReferenceStepSizeKey, 0.5);
    const int ticks = RunToEnd("TakeReference");
    ASSERT_GE(ticks, 0);
    ASSERT_FALSE(app->IsBusy()) << ticks << " ticks";
    ASSERT_GT(app->GetDataSetCount(), 0);
  }

  // The grid the user typed, measured through the lead and the device.
  void Measure() {
    Cable(withLead);
    for (const std::string command :
         {"Set WavelengthStep,0.5", "Set WavelengthStart,1523", "Set WavelengthStop,1550", "Set NRUseReference,1"})
      ASSERT_EQ(Command(command), 0) << command;
    const int ticks = RunToEnd("SingleMeasurement");
    ASSERT_GE(ticks, 0);
    ASSERT_FALSE(app->IsBusy()) << ticks << " ticks";
  }

  std::unique_ptr<CAlgorithmPMDStepped> app;
  FibreModel device, lead, withLead;
};

struct Rows {
  int count = 0, zeros = 0;
  double firstNm = 0, lastNm = 0;
  double dgd = 0, device = 0, withLead = 0;  // means: the record's, the device's, lead and device's
  double worst = 0;                          // largest |record - device| of a row (ps)
};

// The states of a stepped run are not smoothed from step to step: a step
// lies a whole grid step from the next, and smoothing the reference over
// six of them (3 nm here) left half the lead's turning in the result
// (0.63 ps for the device's 0.73 ps).
TEST_F(SteppedPmdPhysicsTest, ReferenceTakesTheLeadOutOfTheDevicesDgd) {
  Activate();
  ASSERT_FALSE(HasFatalFailure());
  TakeReference();
  ASSERT_FALSE(HasFatalFailure());
  Measure();
  ASSERT_FALSE(HasFatalFailure());

  // The run leaves the stop on its grid, half a step beyond its last point;
  // the reference before it gave the typed range back.
  EXPECT_DOUBLE_EQ(app->GetWavelengthStopDesired(), kStopNm + kStepNm / 2);
  EXPECT_EQ(app->GetLastEvalError(), 0);
  EXPECT_EQ(app->GetEvaluation().GetStatus(), 0) << app->GetEvaluation().GetFailureText();

  const CMeasurementPMD* plot = Plotted("DGD");
  ASSERT_NE(plot, nullptr);
  auto& properties = const_cast<CMeasurementPMD*>(plot)->GetProperties();
  EXPECT_EQ(properties.GetInt("UseRefFlagInt", 0) + properties.GetInt("UseRefFlag", 0) > 0, true)
      << "the result says no reference was applied";

  Rows r;
  for (int row = 0; row < plot->GetRowCount(); ++row) {
    const double nm = plot->GetRowFloat(row, 0);
    const double dgd = plot->GetRowFloat(row, 1);
    if (!std::isfinite(nm) || !std::isfinite(dgd)) continue;
    if (r.count == 0) r.firstNm = nm;
    r.lastNm = nm;
    ++r.count;
    if (dgd == 0.0) ++r.zeros;
    const double truth = ModelDgd(device, nm);
    r.dgd += dgd;
    r.device += truth;
    r.withLead += ModelDgd(withLead, nm);
    r.worst = std::max(r.worst, std::abs(dgd - truth));
  }
  ASSERT_GT(r.count, 20);
  r.dgd /= r.count;
  r.device /= r.count;
  r.withLead /= r.count;
  std::printf(
      "[ physics  ] stepped with reference: %d rows %.2f..%.2f nm: mean DGD %.4f ps (device %.4f ps, with "
      "the lead %.4f ps), worst row %.4f ps, %d rows of 0 ps\n",
      r.count, r.firstNm, r.lastNm, r.dgd, r.device, r.withLead, r.worst, r.zeros);

  // The run's first two rows are dropped: the first stands three steps
  // above the step below the start.
  EXPECT_NEAR(r.firstNm, kStartNm, 3 * kStepNm);
  EXPECT_NEAR(r.lastNm, kStopNm, 3 * kStepNm);
  EXPECT_EQ(r.zeros, 0);
  // The lead makes a difference the bounds below tell apart.
  ASSERT_GT(std::abs(r.withLead - r.device), 0.15 * r.device);
  EXPECT_NEAR(r.dgd, r.device, 0.05 * r.device);
  EXPECT_LT(r.worst, 0.3 * r.device);
}

}  // namespace

namespace {

// Without a reference the record is the DGD of lead and device together.
// Each step's acquisition is armed only once the laser stands at the step:
// a step read while the laser still moved repeated the step before (DGD
// 0 ps over stretches, with spikes where the laser caught up).
TEST_F(SteppedPmdPhysicsTest, WithoutReferenceTheDgdIsThatOfLeadAndDevice) {
  Activate();
  ASSERT_FALSE(HasFatalFailure());
  Cable(withLead);
  for (const std::string command :
       {"Set WavelengthStep,0.5", "Set WavelengthStart,1523", "Set WavelengthStop,1550", "Set NRUseReference,0"})
    ASSERT_EQ(Command(command), 0) << command;
  const int ticks = RunToEnd("SingleMeasurement");
  ASSERT_GE(ticks, 0);
  ASSERT_FALSE(app->IsBusy()) << ticks << " ticks";
  EXPECT_EQ(app->GetEvaluation().GetStatus(), 0) << app->GetEvaluation().GetFailureText();

  // Every stored step was measured at its own wavelength: no two steps
  // alike.
  CMeasurementSeries& steps = app->GetDeviceSeries();
  ASSERT_GT(steps.GetCount(), 50);
  int repeated = 0;
  std::string where;
  for (int i = 1; i < steps.GetCount(); ++i) {
    auto* a = dynamic_cast<CMeasurementSOP*>(steps.GetAt(i - 1));
    auto* b = dynamic_cast<CMeasurementSOP*>(steps.GetAt(i));
    ASSERT_TRUE(a && b && a->GetRowCount() > 100 && b->GetRowCount() > 100);
    const CStokesVector &x = a->GetStokesRows()[100], &y = b->GetStokesRows()[100];
    if (x.S1 == y.S1 && x.S2 == y.S2 && x.S3 == y.S3) {
      ++repeated;
      where += " " + std::to_string(b->GetProperties().GetDouble("Wavelength", 0.0));
    }
  }
  EXPECT_EQ(repeated, 0) << "steps measured before the laser had moved:" << where;

  const CMeasurementPMD* plot = Plotted("DGD");
  ASSERT_NE(plot, nullptr);
  int rows = 0, zeros = 0;
  double dgd = 0, truth = 0;
  for (int row = 0; row < plot->GetRowCount(); ++row) {
    const double nm = plot->GetRowFloat(row, 0), value = plot->GetRowFloat(row, 1);
    if (!std::isfinite(nm) || !std::isfinite(value)) continue;
    ++rows;
    if (value == 0.0) ++zeros;
    dgd += value;
    truth += ModelDgd(withLead, nm);
  }
  ASSERT_GT(rows, 40);
  dgd /= rows;
  truth /= rows;
  std::printf("[ physics  ] stepped without reference: %d rows, mean DGD %.4f ps (lead and device %.4f ps)\n", rows,
              dgd, truth);
  EXPECT_EQ(zeros, 0);
  EXPECT_NEAR(dgd, truth, 0.1 * truth);
}

}  // namespace
