#include "EmulatedBench.h"

#include <array>
#include <cmath>
#include <mutex>

namespace travo::emulated {
namespace {

struct Bench {
  std::mutex lock;
  std::array<double, kControllerChannels> channels{};
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

}  // namespace

void SetControllerChannels(const float* values, int count) {
  if (!values) return;
  Bench& bench = TheBench();
  std::lock_guard guard(bench.lock);
  for (int i = 0; i < count && i < kControllerChannels; ++i) bench.channels[static_cast<size_t>(i)] = values[i];
}

void SetControllerChannel(int channel, float value) {
  if (channel < 0 || channel >= kControllerChannels) return;
  Bench& bench = TheBench();
  std::lock_guard guard(bench.lock);
  bench.channels[static_cast<size_t>(channel)] = value;
}

double MeterPowerDbm() {
  std::array<double, kControllerChannels> channels;
  {
    Bench& bench = TheBench();
    std::lock_guard guard(bench.lock);
    channels = bench.channels;
  }
  double s[3] = {1.0, 0.0, 0.0};
  for (size_t i = 0; i < channels.size(); ++i) {
    // A value that is no number leaves the light as it is.
    const double d = std::isfinite(channels[i]) ? channels[i] : 0.0;
    const double c = std::cos(d), n = std::sin(d);
    if (i % 2 == 0) {  // about S2: S3 and S1 turn
      const double s1 = s[0] * c - s[2] * n, s3 = s[0] * n + s[2] * c;
      s[0] = s1;
      s[2] = s3;
    } else {  // about S1: S2 and S3 turn
      const double s2 = s[1] * c - s[2] * n, s3 = s[1] * n + s[2] * c;
      s[1] = s2;
      s[2] = s3;
    }
  }
  const double cosine = s[0] * kFibreAxis[0] + s[1] * kFibreAxis[1] + s[2] * kFibreAxis[2];
  const double extinction = std::pow(10.0, kFibrePER / 10.0);
  const double relative = (1.0 + cosine) / 2.0 + (1.0 - cosine) / (2.0 * extinction);
  return kSourcePowerDbm + 10.0 * std::log10(relative);
}

void ResetBench() {
  Bench& bench = TheBench();
  std::lock_guard guard(bench.lock);
  bench.channels.fill(0.0);
}

}  // namespace travo::emulated
