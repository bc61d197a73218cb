// The Jarn PMD application through the real chain over the fibre bench
// (FibreBench.h): the application, the polarimeter device and driver, the
// driver library and the simulated polarimeter, which in its PMD mode
// evaluates the states it measures behind the fibre over the laser's sweep,
// the controller playing its sequence as the transmitter in front. The
// record the plots show is held against the fibre's own DGD, PDL and power.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "AlgorithmPMDJarn.h"
#include "FibreBench.h"
#include "MeasurementPMD.h"
#include "SimVelkPmdMode.h"

namespace {

constexpr double kStartNm = 1540.0;
constexpr double kStopNm = 1560.0;
constexpr double kRateNmPerS = 40.0;

class JarnPmdPhysicsTest : public travo::test::FibreBenchTest {
 protected:
  void SetUp() override {
    FibreBenchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // The transmitter: the controller plays its sequence, one state per
    // sample, and the polarimeter knows the state of every sample.
    travo::sim::SimRequest play;
    play.typeCode = 4;
    play.command = 9;
    play.module = 13;
    play.data = {2, 0, 0, 0};
    ASSERT_EQ(m_controllerModel->PolController().Answer(play).error, 0);
    SimPol().SetPmdTransmitter(m_sequenceStates, [this](int k) {
      const auto s = m_controllerModel->PolController().Output(k);
      return std::array<double, 3>{s[1], s[2], s[3]};
    });
    // The laser sweeps the range, set on the laser itself as the bar's
    // sweep says.
    for (const std::string line : {"SOUR:WAV:SWE:STAR 1540", "SOUR:WAV:SWE:STOP 1560", "SOUR:WAV:SWE:SPE 40"}) {
      std::optional<std::string> answer;
      ASSERT_TRUE(m_laserSim.Handle(line, answer)) << line;
    }
    // The acquisition lasts a poll after its arming.
    SimPol().SetBusyPolls(1);
  }
  void TearDown() override {
    ReleaseApplication(app);
    FibreBenchTest::TearDown();
  }

  std::unique_ptr<CAlgorithmPMDJarn> app = std::make_unique<CAlgorithmPMDJarn>();
};

TEST_F(JarnPmdPhysicsTest, AnAcquisitionGivesTheFibresMeanDgdPdlAndPower) {
  ASSERT_EQ(WithClock([&] { return app->Activate(); }), 0);
  app->SetResolution(0.1);
  const int started = WithClock([&] {
    std::string reply;
    return app->ExecuteCommand("StartAcquisition 1540,1560,40", nullptr, 0, reply);
  });
  ASSERT_EQ(started, 0);
  // The bar's polls, each 100 ms of the program clock, until a result; the
  // read a poll starts is over by the next one.
  const int ticks = WithClock([&] {
    int tick = 0;
    for (; tick < 40 && app->GetRecord().GetRowCount() == 0; ++tick) {
      app->PeriodicUpdate();
      EXPECT_TRUE(app->WaitForRead(10000));
      m_clock.Advance(100);
    }
    return tick;
  });
  ASSERT_GT(app->GetRecord().GetRowCount(), 0) << ticks << " ticks";

  // Every plot shows the one record.
  for (int plot = 0; plot < app->GetPlotCount(); ++plot)
    EXPECT_EQ(app->GetCurrentMeasurement(plot), &app->GetRecord()) << app->GetPlotName(plot);
  CMeasurementPMD& record = app->GetRecord();

  // Row by row: in the swept range, of the right sign, finite.
  const int rows = record.GetRowCount();
  EXPECT_GT(rows, 150);  // one per 0.1 nm of the 20 nm sweep
  double truthSum = 0, pdlTruthSum = 0, powerTruthSum = 0, weights = 0;
  const double q = std::pow(10.0, -fibre.LossDb() / 10.0);
  const double meanTransmission = q * (1 + std::pow(10.0, -fibre.PdlDb() / 10.0)) / 2 * fibre.InputPower();
  for (int row = 0; row < rows; ++row) {
    SCOPED_TRACE(row);
    const double nm = record.GetRowFloat(row, 0);
    ASSERT_GE(nm, kStartNm);
    ASSERT_LE(nm, kStopNm);
    ASSERT_TRUE(std::isfinite(record.GetRowFloat(row, 1)));
    EXPECT_GE(record.GetRowFloat(row, 1), 0.0f);
    EXPECT_GE(record.GetRowFloat(row, 3), 0.0f);
    EXPECT_GE(record.GetRowFloat(row, 13), 0.0f);
    if (row == 0) continue;
    // The record's means weigh each row by its step; so does the truth.
    const double step = nm - record.GetRowFloat(row - 1, 0);
    truthSum += travo::test::ModelDgd(fibre, nm) * step;
    pdlTruthSum += std::pow(10.0, travo::test::ModelPdl(fibre, nm) / 10.0) * step;
    powerTruthSum += meanTransmission * step;
    weights += step;
  }
  ASSERT_GT(weights, 0.0);
  EXPECT_GT(record.GetRowFloat(rows - 1, 0) - record.GetRowFloat(0, 0), 0.9 * (kStopNm - kStartNm));

  // The summary a user reads: the averages against the fibre's.
  CPropertyList& results = record.GetProperties();
  const double dgd = results.GetDouble("PMD", -1), truth = truthSum / weights;
  const double pdl = results.GetDouble("AvrgPDL", -1), pdlTruth = 10 * std::log10(pdlTruthSum / weights);
  const double power = results.GetDouble("Power", -1), powerTruth = powerTruthSum / weights;
  std::printf(
      "[ physics  ] Jarn PMD: %d rows %.2f..%.2f nm: mean DGD %.4f ps (fibre %.4f ps, %+.2f %%), "
      "mean PDL %.4f dB (fibre %.4f dB), mean power %.4f mW (fibre %.4f mW)\n",
      rows, record.GetRowFloat(0, 0), record.GetRowFloat(rows - 1, 0), dgd, truth, 100 * (dgd - truth) / truth, pdl,
      pdlTruth, power, powerTruth);
  EXPECT_NEAR(dgd, truth, 0.05 * truth);
  EXPECT_NEAR(pdl, pdlTruth, 0.05);
  EXPECT_NEAR(power, powerTruth, 0.02 * powerTruth);
}

// The instrument's evaluation on its own, over fibres whose answer is
// plain: one section has a DGD of its own, a principal state along its axis
// and no second order at any wavelength; the polarizer behind it its PDL
// and, with the loss, the power.
TEST(SimPmdMode, OneSectionGivesItsDgdAxisPdlAndPower) {
  const struct { double dgdPs, pdlDb, lossDb; } cases[] = {{0.3, 0.0, 0.0}, {1.0, 0.5, 1.0}, {2.5, 1.5, 3.0}};
  // Six states over the sphere, one per sample.
  const std::array<std::array<double, 3>, 6> states = {
      {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6, 0.8, 0}, {0, -0.6, 0.8}}};
  const travo::sim::SimSentFn sent = [&](int k) { return states[static_cast<size_t>(k % 6)]; };
  travo::sim::SimPmdSweep sweep;
  sweep.samples = 50400;  // 20 nm at 40 nm/s and 100.8 kHz
  sweep.startNm = kStartNm;
  sweep.nmPerS = kRateNmPerS;
  sweep.rateKHz = 100.8;
  sweep.resolutionNm = 0.5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dgdPs);
    travo::sim::FibreModel one;
    one.SetSections({{c.dgdPs, {0.6, 0.8, 0}}});
    one.SetPdl(c.pdlDb, {0, 0, 1});
    one.SetLossDb(c.lossDb);
    const auto records = travo::sim::EvaluatePmdSweep(
        sweep, 6,
        [&](int k) {
          const auto s = sent(k);
          const auto out = one.Propagate({1, s[0], s[1], s[2]}, kStartNm + kRateNmPerS * k / 100800.0);
          return std::array<float, 4>{float(out[0]), float(out[1]), float(out[2]), float(out[3])};
        },
        sent);
    ASSERT_EQ(records.size(), 39u);  // one per 0.5 nm, between the first and the last cycle
    const double power = std::pow(10.0, -c.lossDb / 10.0) * (1 + std::pow(10.0, -c.pdlDb / 10.0)) / 2;
    for (const auto& r : records) {
      EXPECT_NEAR(r[1], c.dgdPs, 1e-3 * c.dgdPs);
      EXPECT_NEAR(r[3], c.pdlDb, 1e-3);
      EXPECT_NEAR(r[4], 10 * std::log10(power), 1e-3);
      // Seen through a polarizer behind it, the rotation's axis is bent.
      if (c.pdlDb == 0) {
        EXPECT_NEAR(std::abs(r[8] * 0.6 + r[9] * 0.8), 1.0, 1e-3) << "the PSP is the section's axis";
      }
      EXPECT_NEAR(r[13], 0.0, 1e-2);
    }
    EXPECT_NEAR(records.front()[0], kStartNm + 0.25, 0.01);
  }
}

}  // namespace
