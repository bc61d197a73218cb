// The light of the emulated bench as an emulated power meter reads it: it
// follows the controller's channels, from the full source power along the
// fibre's axis down by the fibre's extinction ratio across it, and stays a
// finite number of dBm whatever the channels hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "EmulatedBench.h"

namespace travo::test {
namespace {

using namespace travo::emulated;

TEST(EmulatedBench, TheMeterReadsTheLightTheControllerSendsThroughTheFibre) {
  constexpr float kPi = std::numbers::pi_v<float>;
  struct Case {
    const char* name;
    float channels[kControllerChannels];
    double dBm;
  };
  const Case cases[] = {
      // S1 meets the axis (0.5, 0.866, 0) at cos = 0.5.
      {"untouched", {0, 0, 0, 0, 0}, 10.0 * std::log10(0.75 + 0.25 / 100.0)},
      {"along the axis", {kPi / 3, -kPi / 2, 0, 0, 0}, kSourcePowerDbm},
      {"across the axis", {2 * kPi / 3, kPi / 2, 0, 0, 0}, kSourcePowerDbm - kFibrePER},
      // Whole turns of the later retarders change nothing.
      {"across, later channels a whole turn",
       {2 * kPi / 3, kPi / 2, 2 * kPi, 2 * kPi, 2 * kPi},
       kSourcePowerDbm - kFibrePER},
  };
  ResetBench();
  for (const Case& c : cases) {
    SetControllerChannels(c.channels, kControllerChannels);
    EXPECT_NEAR(MeterPowerDbm(), c.dBm, 1e-3) << c.name;
  }
  // One channel at a time, as a controller's single-channel setter does.
  SetControllerChannel(0, kPi / 3);
  SetControllerChannel(1, -kPi / 2);
  for (int other = 2; other < kControllerChannels; ++other) SetControllerChannel(other, 0.0f);
  SetControllerChannel(kControllerChannels, 1.0f);  // no such channel
  SetControllerChannel(-1, 1.0f);
  EXPECT_NEAR(MeterPowerDbm(), kSourcePowerDbm, 1e-3);
}

TEST(EmulatedBench, EveryReadingIsAFinitePowerWithinTheFibresRange) {
  const float odd[][kControllerChannels] = {
      {std::numeric_limits<float>::quiet_NaN(), 1, 2, 3, 4},
      {std::numeric_limits<float>::infinity(), -1e30f, 1e30f, 0, 0},
      {1.5f, 1.5f, 1.5f, 1.5f, 1.5f},
  };
  ResetBench();
  for (const auto& channels : odd) {
    SetControllerChannels(channels, kControllerChannels);
    const double dBm = MeterPowerDbm();
    EXPECT_TRUE(std::isfinite(dBm));
    EXPECT_GE(dBm, kSourcePowerDbm - kFibrePER - 1e-9);
    EXPECT_LE(dBm, kSourcePowerDbm + 1e-9);
  }
  SetControllerChannels(nullptr, kControllerChannels);
  EXPECT_TRUE(std::isfinite(MeterPowerDbm()));
}

}  // namespace
}  // namespace travo::test
