// PER WL Scan through the real chain on the fibre bench (FibreBench.h): the
// PER/PMF application, the polarimeter device, its driver and the driver
// library, the simulated polarimeter behind a polarization-maintaining fibre
// of known extinction ratio (sim/PMFibreModel.h) whose state turns about its
// axis as the SCPI-simulated laser sweeps the scan window, the laser's
// trigger cabled to the polarimeter. The PER each scan shows, and the one
// the trace carries, are held against the fibre's, for a fibre a good
// launch gives and one of a poor launch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPoincarePER.h"
#include "FibreBench.h"
#include "MeasurementSOP.h"
#include "PERResult.h"
#include "PMFibreModel.h"

namespace {

constexpr double kTolerance = 0.5;  // dB

class PerScanPhysicsTest : public travo::test::FibreBenchTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    FibreBenchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // The laser is the SCPI simulator on its loopback socket.
    ASSERT_EQ(laser->CreateDriver(), 0);
    ASSERT_NE(laser->GetTLSDriver(), nullptr);
    laser->GetTLSDriver()->SetVisaDescriptor(m_server.Resource());
    // Not stretched: the scan alone turns the state, once every 5 nm (twice
    // a scan; slow beside the smoothing of the evaluation).
    pmFibre.SetExtinctionDb(GetParam());
    pmFibre.SetAxisAngle(0.35);
    pmFibre.SetStretch(0.0, 1000.0);
    pmFibre.SetBeatPeriod(5.0);
    pmFibre.Feed(SimPol(), travo::sim::FibreModel::SweptWavelength(m_laserSim, 0, *m_model));
  }
  void TearDown() override {
    ReleaseApplication(app);
    FibreBenchTest::TearDown();
  }

  // Periodic updates, 100 ms of the program clock each, until `scans` more
  // scans were evaluated.
  bool Scan(int scans) {
    const uint32_t wanted = app->GetProgress() + 2u * static_cast<uint32_t>(scans);
    return WithClock([&] {
      for (int tick = 0; tick < 600; ++tick) {
        app->PeriodicUpdate();
        if (static_cast<uint32_t>(app->GetProgress()) >= wanted) return true;
        // The laser simulator answers on a thread of its own, which the
        // program clock does not wait for: a query on the laser's line
        // returns once every command written before it was carried out, so
        // the time moved next passes after the laser took the tick's
        // commands, however long the machine took for them.
        double nm = 0.0;
        laser->GetTLSDriver()->GetWavelength(nm);
        m_clock.Advance(100);
      }
      return false;
    });
  }

  travo::sim::PMFibreModel pmFibre;
  std::unique_ptr<CAlgorithmPoincarePER> app = std::make_unique<CAlgorithmPoincarePER>();
};

TEST_P(PerScanPhysicsTest, EachScanShowsTheFibresPER) {
  const double truth = pmFibre.ExtinctionDb();
  // The settings of a user who never changed the scan, as the program loads them.
  ASSERT_EQ(app->LoadSettings(), 0);
  ASSERT_EQ(WithClock([&] { return app->Activate(); }), 0);
  ASSERT_EQ(WithClock([&] {
              std::string reply;
              return app->ExecuteCommand("WavelengthScan", nullptr, 0, reply);
            }),
            0);
  ASSERT_TRUE(app->IsWavelengthScanMode());
  ASSERT_TRUE(Scan(1));
  for (int scan = 0; scan < 4; ++scan) {
    SCOPED_TRACE(scan);
    ASSERT_TRUE(Scan(1));
    std::printf("[ physics  ] fibre PER %.2f dB: scan %.3f dB\n", truth, app->GetPERCurrent());
    EXPECT_NEAR(app->GetPERCurrent(), truth, kTolerance);
  }
  // The trace the scan leaves carries the PER and the fibre's axis.
  auto* trace = DynamicDowncast<CMeasurementSOP>(app->GetCurrentMeasurement(0));
  ASSERT_NE(trace, nullptr);
  ASSERT_GT(trace->GetRowCount(), 2);
  namespace per = travo::perresult;
  const CPropertyList& result = trace->GetProperties();
  EXPECT_NEAR(result.GetDouble(per::kReferencePER, -1.0), truth, kTolerance);
  const auto axis = pmFibre.AxisStokes();
  double dot = 0.0;
  for (int i = 0; i < 3; ++i) dot += result.GetDouble(per::kAxis[i], 0.0) * axis[static_cast<size_t>(i)];
  EXPECT_GT(std::fabs(dot), 0.999);
}

INSTANTIATE_TEST_SUITE_P(Fibres, PerScanPhysicsTest, ::testing::Values(27.5, 14.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return info.param > 20.0 ? std::string("GoodLaunch") : std::string("PoorLaunch");
                         });

}  // namespace
