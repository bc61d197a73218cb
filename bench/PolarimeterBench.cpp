// The calibration the polarimeter driver applies to every row it reads: a
// reply of 1,000,000 rows copied into the acquisition buffer and corrected
// there (ApplyCalibration with a user calibration and a reference-SOP
// correction in use), against a baseline doing the same passes by hand in
// the same run: the copy, then per matrix one pass that multiplies every row
// by it with the same arithmetic (float products summed in double). Their
// ratio is the driver's own share; the copy with its correction is the whole
// per-row cost of a read on the computer's side.
//
// The driver is emulated, so it has no power calibration table: the noise
// floor step, a comparison per row that rarely replaces anything, is left
// out.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RatioReporter.h"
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

CCalibrationMatrix Matrix() {
  CCalibrationMatrix m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.m_Matrix[i][j] = i == j ? 0.98 : 0.01 * (i - j);
  return m;
}

void BM_CopyAndApplyCalibration(benchmark::State& state) {
  CVelkDriverPolarimeter driver(1);
  CCalibrationSet user;
  const CCalibrationMatrix m = Matrix();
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

// One matrix pass over the rows, as a plain loop.
void MultiplyRows(const CCalibrationMatrix& entry, float* rows, int n) {
  float m[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[4 * i + j] = static_cast<float>(entry.m_Matrix[i][j]);
  for (int r = 0; r < n; ++r) {
    float* row = rows + 4 * static_cast<size_t>(r);
    const float a = row[0], b = row[1], c = row[2], d = row[3];
    double out[4];
    for (int i = 0; i < 4; ++i)
      out[i] = 0.0 + static_cast<double>(m[4 * i] * a) + static_cast<double>(m[4 * i + 1] * b) +
               static_cast<double>(m[4 * i + 2] * c) + static_cast<double>(m[4 * i + 3] * d);
    for (int i = 0; i < 4; ++i) row[i] = static_cast<float>(out[i]);
  }
}

void BM_BaselineCopyAndTwoPasses(benchmark::State& state) {
  const CCalibrationMatrix m = Matrix();
  const std::vector<float>& reply = Reply();
  std::vector<float> buffer(reply.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), reply.data(), reply.size() * sizeof(float));
    MultiplyRows(m, buffer.data(), kRows);
    MultiplyRows(m, buffer.data(), kRows);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size() * sizeof(float)));
}
BENCHMARK(BM_BaselineCopyAndTwoPasses)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return travo::bench::RunWithRatios(argc, argv,
                                     {{"BM_CopyAndApplyCalibration", "BM_BaselineCopyAndTwoPasses",
                                       "driver's calibration vs the same passes by hand"}});
}
