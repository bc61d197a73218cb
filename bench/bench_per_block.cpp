// Times the PER application's processing of one 10000-sample block against
// the bare circle fit of the block's points.
//
// The processing is what the application does with every block in fixed-
// wavelength mode: the block is smoothed (Savitzky-Golay, window 101, order
// 2, each Stokes component), spaced to 0.05 of its spread, thinned to 10000
// and then to 3000 points, fitted, and the reference circle's radius taken
// from the fit. The baseline fits the circle to all 10000 raw points, the
// work the processing would do if it handed the block to the calculator as
// it came. The block is a simulated stretched PM fibre: launched 8 degrees
// off its axes, the retardance turning through three circles, with 1 %
// detector noise.
//
//   build/bin/travo_bench_per_block
// Each line reports "ms" of its fastest iteration and the points fitted; the
// processing line also "ratio_to_bare_fit", its fastest time over the bare
// fit's fastest time in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "PERGeometry.h"

namespace {

constexpr int kSamples = 10000;

const CMeasurementSOP& Block() {
  static CMeasurementSOP block;
  if (block.GetRowCount() == 0) {
    block.SetRowCount(kSamples);
    CStokesVector* rows = block.GetStokesRows();
    std::mt19937 random(54);
    std::normal_distribution<double> noise(0.0, 0.01);
    const double launch = 8.0 * std::numbers::pi / 180.0;
    for (int i = 0; i < kSamples; ++i) {
      const double phi = 3.0 * 2.0 * std::numbers::pi * i / kSamples;
      rows[i] = CStokesVector(static_cast<float>(1.0 + noise(random)),
                              static_cast<float>(std::cos(2 * launch) + noise(random)),
                              static_cast<float>(std::sin(2 * launch) * std::cos(phi) + noise(random)),
                              static_cast<float>(std::sin(2 * launch) * std::sin(phi) + noise(random)));
    }
  }
  return block;
}

std::vector<CStokesVector> Points(const CMeasurementSOP& record) {
  std::vector<CStokesVector> points(static_cast<size_t>(record.GetRowCount()));
  for (size_t i = 0; i < points.size(); ++i) points[i] = record.GetStokes(static_cast<int>(i));
  return points;
}

double g_bareSeconds = 0.0;

double Fastest(double best, std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return best > 0 && best < seconds ? best : seconds;
}

void BM_BareCircleFit(benchmark::State& state) {
  const std::vector<CStokesVector> points = Points(Block());
  double best = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    MF_PERCalculator calculator;
    travo::per::FitCircle(calculator, points);
    benchmark::DoNotOptimize(calculator.m_PER);
    best = Fastest(best, start);
  }
  g_bareSeconds = best;
  state.counters["ms"] = best * 1e3;
  state.counters["points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_BareCircleFit)->Unit(benchmark::kMillisecond);

void BM_BlockProcessing(benchmark::State& state) {
  const CMeasurementSOP empty;
  double best = 0.0;
  size_t fitted = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<CStokesVector> points = travo::per::BuildTracePoints(empty, Block(), kSamples);
    travo::per::ThinPoints(points, 3000);
    MF_PERCalculator calculator;
    travo::per::FitCircle(calculator, points);
    benchmark::DoNotOptimize(travo::per::CircleRadiusFromPER(calculator.m_PER));
    best = Fastest(best, start);
    fitted = points.size();
  }
  state.counters["ms"] = best * 1e3;
  state.counters["points"] = static_cast<double>(fitted);
  if (g_bareSeconds > 0) state.counters["ratio_to_bare_fit"] = best / g_bareSeconds;
}
BENCHMARK(BM_BlockProcessing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
