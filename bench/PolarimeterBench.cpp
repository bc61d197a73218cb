// The calibration the polarimeter driver applies to every row it reads: a
// reply of 1,000,000 rows copied into the acquisition buffer and corrected
// there (ApplyCalibration with a user calibration and a reference-SOP
// correction in use), against a plain memcpy of the same bytes in the same
// run. Compare the bytes/s of the two; the copy with its correction is the
// whole per-row cost of a read on the computer's side.
//
// The driver is emulated, so it has no power calibration table: the noise
// floor step, a comparison per row that rarely replaces anything, is left
// out.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "VelkDriverPolarimeter.h"

namespace {

constexpr int kRows = 1'000'000;

const std::vector<float>& Reply() {
  static const std::vector<float> rows = [] {
    std::vector<float> r(4 * static_cast<size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
      r[4 * i] = 1.0f + i * 1e-6f;
      r[4 * i + 1] = 0.5f;
      r[4 * i + 2] = -0.25f;
      r[4 * i + 3] = 0.75f;
    }
    return r;
  }();
  return rows;
}

void BM_CopyAndApplyCalibration(benchmark::State& state) {
  CVelkDriverPolarimeter driver(1);
  CCalibrationSet user;
  CCalibrationMatrix m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.m_Matrix[i][j] = i == j ? 0.98 : 0.01 * (i - j);
  user.Add(m);
  driver.SetUserCalibration(user, 0);
  driver.GetRefSOPSet().Add(m);
  driver.SetRefSOPUse(1);
  const std::vector<float>& reply = Reply();
  std::vector<float> buffer(reply.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), reply.data(), reply.size() * sizeof(float));
    driver.ApplyCalibration(buffer.data(), kRows);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size() * sizeof(float)));
}
BENCHMARK(BM_CopyAndApplyCalibration)->Unit(benchmark::kMillisecond);

void BM_MemcpyBaseline(benchmark::State& state) {
  const std::vector<float>& reply = Reply();
  std::vector<float> buffer(reply.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), reply.data(), reply.size() * sizeof(float));
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size() * sizeof(float)));
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
