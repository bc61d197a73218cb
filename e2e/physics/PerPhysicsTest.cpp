// A PER measurement through the real chain: the PER/PMF application, the
// PER analyzer device, its driver and the driver library, the analyzer a
// simulated USB instrument. In front of it lies a stretched polarization-
// maintaining fibre of known extinction ratio (sim/PMFibreModel.h); the PER
// the application publishes and shows, in PER Manual and PER Live, and the
// one the saved trace carries, are held against the fibre's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "AlgorithmPoincarePER.h"
#include "DevicePERAnalyzer.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "MeasurementSOP.h"
#include "PERCalculator.h"
#include "PERResult.h"
#include "PMFibreModel.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"

namespace travo::test {
namespace {

constexpr double kTolerance = 0.2;  // dB

class PerPhysicsTest : public PolarimeterDeviceTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    analyzer = ListedAnalyzer<CDevicePERAnalyzer>();
    chooser.AddDevice(analyzer);
    chooser.offers = {analyzer};
    chooser.SetCommonDataFolder(m_folder.Path().string() + "/");
    // The fibre's axis off the sphere's axes, the stretch swinging the state
    // over most of its circle within one acquisition.
    fibre.SetExtinctionDb(GetParam());
    fibre.SetAxisAngle(0.35);
    fibre.SetStretch(2.2, 3001.0, 1e-4);
    fibre.Feed(SimPol());
  }
  void TearDown() override {
    if (app && app->IsActive()) app->Deactivate();
    app.reset();
    if (analyzer->IsActive()) analyzer->Deactivate();
    PolarimeterDeviceTest::TearDown();
  }

  // The application's periodic update until `blocks` more acquisitions
  // were taken.
  bool Acquire(int blocks) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t wanted = DataEvents() + static_cast<size_t>(blocks);
    while (std::chrono::steady_clock::now() < deadline) {
      app->PeriodicUpdate();
      if (DataEvents() >= wanted) return true;
      std::this_thread::yield();
    }
    return false;
  }
  size_t DataEvents() const {
    size_t n = 0;
    for (const auto& event : events.DeviceEvents())
      if (event.mask == 2 && event.argument == reinterpret_cast<std::intptr_t>(app.get())) ++n;
    return n;
  }

  RecordingAppDeviceEvents events;
  ScopedAppDeviceEvents eventsScope{events};
  OfferingAppDevices chooser;
  ScopedAppDevices chooserScope{chooser};
  CDevicePERAnalyzer* analyzer = nullptr;
  sim::PMFibreModel fibre;
  std::unique_ptr<CAlgorithmPoincarePER> app = std::make_unique<CAlgorithmPoincarePER>();
};

TEST_P(PerPhysicsTest, ManualAndLiveShowAndSaveTheFibresPER) {
  const double truth = fibre.ExtinctionDb();
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(Command(*app, "Manual"), 0);
  ASSERT_TRUE(Acquire(3));
  std::printf("[ physics  ] fibre PER %.2f dB: manual %.3f dB\n", truth, app->GetPERCurrent());
  EXPECT_NEAR(app->GetPERCurrent(), truth, kTolerance);
  // What the sphere and the bar show.
  EXPECT_EQ(app->GetDisplayLine(1).rfind(StrFormat("Ref. PER=%.2f dB", app->GetPERCurrent()), 0), 0u)
      << app->GetDisplayLine(1);

  // PER Live: the circle freezes; each new state's PER about its axis.
  ASSERT_EQ(Command(*app, "Live"), 0);
  ASSERT_TRUE(Acquire(3));
  std::printf("[ physics  ] fibre PER %.2f dB: live %.3f dB\n", truth, app->GetPERLive());
  EXPECT_NEAR(app->GetPERLive(), truth, kTolerance);
  EXPECT_EQ(app->GetDisplayLine(2), StrFormat("Live PER=%.2f dB", app->GetPERLive()));
  // The polar display's points lie on the ring of the fibre's PER.
  const CMeasurementSOP& polar = app->GetPolarTrace();
  ASSERT_GT(polar.GetRowCount(), 2);
  for (int row = 0; row < polar.GetRowCount(); row += std::max(1, polar.GetRowCount() / 20)) {
    const CStokesVector s = polar.GetStokes(row);
    const double length = std::sqrt(double{s.S1} * s.S1 + double{s.S2} * s.S2 + double{s.S3} * s.S3);
    EXPECT_NEAR(PERFromCircle(s.S1 / length, std::hypot(s.S2, s.S3) / length), truth, 2 * kTolerance) << row;
  }

  // The saved trace, read back, carries the PER and the fibre's axis.
  auto* trace = DynamicDowncast<CMeasurementSOP>(app->GetCurrentMeasurement(0));
  ASSERT_NE(trace, nullptr);
  const std::string file = FolderFile("per.tvb");
  ASSERT_EQ(trace->SaveBinaryFile(file), 0);
  CMeasurementSOP saved;
  ASSERT_EQ(saved.LoadFile(file), 0);
  namespace per = perresult;
  const CPropertyList& result = saved.GetProperties();
  EXPECT_NEAR(result.GetDouble(per::kPER, -1.0), truth, kTolerance);
  EXPECT_NEAR(result.GetDouble(per::kReferencePER, -1.0), truth, kTolerance);
  const auto axis = fibre.AxisStokes();
  double dot = 0.0;
  for (int i = 0; i < 3; ++i) dot += result.GetDouble(per::kAxis[i], 0.0) * axis[static_cast<size_t>(i)];
  EXPECT_GT(std::fabs(dot), 0.999);
}

// A fibre a good splice gives and one of a poor launch.
INSTANTIATE_TEST_SUITE_P(Fibres, PerPhysicsTest, ::testing::Values(27.5, 14.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return info.param > 20.0 ? std::string("GoodLaunch") : std::string("PoorLaunch");
                         });

}  // namespace
}  // namespace travo::test
