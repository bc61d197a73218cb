// Times the PMD evaluation of a 20,000-point simulated sweep against a plain
// loop of the same Mueller and eigen steps written with Eigen3 (the
// baseline here only; the product never links Eigen).
//
//   build/bin/travo_bench_evaluation
// Each line reports "ms_per_1000_points"; the Travo line also reports
// "ratio_to_eigen", its time over the Eigen loop's time of the same run.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <chrono>
#include <cmath>

#include "EvaluationPMD.h"
#include "FibreSimulator.h"

namespace {

constexpr int kRows = 20000;
constexpr int kN = 6;
constexpr double kResolution = 0.3;

fibresim::Fibre BenchFibre() {
  fibresim::Fibre f;
  f.sections = {{1.0, {1, 0, 0}}, {1.0, {0, 0, 1}}};
  f.pdlDb = 0.5;
  return f;
}

const CMeasurementSOP& Sweep() {
  static CMeasurementSOP sop;
  if (sop.GetRowCount() == 0) {
    fibresim::Sweep s;
    s.rows = kRows;
    s.stepNm = 0.002;
    fibresim::Record(BenchFibre(), s, sop);
  }
  return sop;
}

double g_eigenSeconds = 0.0;

Eigen::Matrix<double, 4, kN> Normalised(const CStokesVector* s) {
  Eigen::Matrix<double, 4, kN> m;
  for (int j = 0; j < kN; ++j) {
    const double k = s[j].S0 / std::sqrt(double(s[j].S1) * s[j].S1 + double(s[j].S2) * s[j].S2 +
                                         double(s[j].S3) * s[j].S3);
    m.col(j) << s[j].S0, s[j].S1 * k, s[j].S2 * k, s[j].S3 * k;
  }
  return m;
}

Eigen::Matrix<double, kN, 4> Pinv(const Eigen::Matrix<double, 4, kN>& a) {
  return a.completeOrthogonalDecomposition().pseudoInverse();
}

// Per evaluated wavelength: the PDL fit of one block and the rotation
// between two blocks a resolution apart (pseudo-inverse, product, eigen
// decomposition, PSP cross product) -- the evaluation's core steps.
void EigenReferenceLoop(benchmark::State& state) {
  const CMeasurementSOP& sop = Sweep();
  const CStokesVector* s = const_cast<CMeasurementSOP&>(sop).GetStokesRows();
  const int span = 2 * static_cast<int>(kResolution / 2 / (kN * 0.002)) * kN;
  const int step = static_cast<int>(std::ceil(0.2 * kResolution / (kN * 0.002))) * kN;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double sum = 0.0;
    for (int first = 0; first + span + kN <= kRows; first += step) {
      const auto a = Normalised(s + first);
      const auto b = Normalised(s + first + span);
      const Eigen::Matrix<double, 1, 4> m = Eigen::Matrix<double, 1, kN>::Ones() * Pinv(a);
      const Eigen::Matrix4d t = b * Pinv(a);
      Eigen::EigenSolver<Eigen::Matrix4d> solver(t);
      int chosen = 0;
      for (int k = 1; k < 4; ++k)
        if (std::fabs(solver.eigenvalues()[k].imag()) >= std::fabs(solver.eigenvalues()[chosen].imag())) chosen = k;
      const Eigen::Vector4d e = solver.eigenvectors().col(chosen).imag();
      const Eigen::Vector4d w = t * e;
      const Eigen::Vector3d psp = e.tail<3>().cross(w.tail<3>()).normalized();
      sum += std::abs(std::arg(solver.eigenvalues()[chosen])) + psp[0] + m[0];
    }
    benchmark::DoNotOptimize(sum);
    g_eigenSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ms_per_1000_points"] = g_eigenSeconds * 1e3 / (kRows / 1000.0);
}

void TravoEvaluate(benchmark::State& state) {
  const CMeasurementSOP& sop = Sweep();
  double seconds = 0.0;
  for (auto _ : state) {
    CMeasurementSOP source;
    source.CopyFrom(sop, 0);
    CMeasurementPMD result;
    CEvaluationPMD eval;
    eval.m_pSource = &source;
    eval.m_pResult = &result;
    eval.m_nAutoResolution = 0;
    eval.m_dResolution = kResolution;
    const auto start = std::chrono::steady_clock::now();
    eval.Evaluate();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (eval.GetStatus() != 0) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(result.GetData());
  }
  state.counters["ms_per_1000_points"] = seconds * 1e3 / (kRows / 1000.0);
  if (g_eigenSeconds > 0) state.counters["ratio_to_eigen"] = seconds / g_eigenSeconds;
}

}  // namespace

BENCHMARK(EigenReferenceLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(TravoEvaluate)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
