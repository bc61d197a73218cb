// Times the PMD evaluation of a 20,000-point simulated sweep against a plain
// loop of the same Mueller and eigen steps written with Eigen3 (the
// baseline here only; the product never links Eigen): per evaluated
// wavelength one PDL fit and the evaluation's adaptive DGD with its doubling
// of the block span, so both rotate the same block pairs. The loop is the
// plain form of the steps: every pair gets its pseudo-inverse and a full
// eigen decomposition. The evaluation shares the preparation of a pair's
// first block between the pairs that start there and takes eigenvectors
// only for the pairs whose result stands.
//
//   build/bin/travo_bench_evaluation
// Each line reports "ms_per_1000_points" of its fastest iteration; the Eigen
// line also reports the rotations (block pairs) per evaluated wavelength,
// the Travo line "ratio_to_eigen", its fastest time over the Eigen loop's
// fastest time in the same run.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <algorithm>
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

// The fastest iteration of each benchmark: on a shared machine the other
// iterations measure the neighbours as well.
double g_eigenSeconds = 0.0;

double Fastest(double best, std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return best > 0 && best < seconds ? best : seconds;
}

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

double Wavelength(const CMeasurementSOP& sop, int row) {
  return const_cast<CMeasurementSOP&>(sop).GetXValue(row, CMeasurementGeneric::axisWavelength);
}

// The rotation between two blocks: pseudo-inverse, product, eigen
// decomposition, PSP cross product.
double Rotation(const CStokesVector* a, const CStokesVector* b, Eigen::Vector3d& psp) {
  const Eigen::Matrix4d t = Normalised(b) * Pinv(Normalised(a));
  Eigen::EigenSolver<Eigen::Matrix4d> solver(t);
  int chosen = 0;
  for (int k = 1; k < 4; ++k)
    if (std::fabs(solver.eigenvalues()[k].imag()) >= std::fabs(solver.eigenvalues()[chosen].imag())) chosen = k;
  const Eigen::Vector4d e = solver.eigenvectors().col(chosen).imag();
  const Eigen::Vector4d w = t * e;
  psp = e.tail<3>().cross(w.tail<3>()).normalized();
  return std::abs(std::arg(solver.eigenvalues()[chosen]));
}

// The evaluation's adaptive frequency step over blocks 0 .. K: pairs (0, k)
// for k = 1, 2, 4 ... until one turns by more than 0.15 π, the pair (0, K)
// when the doubling steps over K, and spans of at most k blocks, each kept
// below a quarter turn, when the first pair turned that far before K.
int g_rotations = 0;
double AdaptiveAngle(const CStokesVector* blocks, int K, Eigen::Vector3d& psp) {
  auto block = [&](int k) { return blocks + k * kN; };
  double angle = 0.0;
  int k = 1;
  int lastK = 0;
  while (k <= K) {
    angle = Rotation(block(0), block(k), psp);
    ++g_rotations;
    lastK = k;
    if (angle > 0.47123889803846897) break;
    k *= 2;
  }
  if (k > K && lastK < K) {
    Eigen::Vector3d whole;
    const double wholeAngle = Rotation(block(0), block(K), whole);
    ++g_rotations;
    if (wholeAngle <= 0.47123889803846897) {
      angle = wholeAngle;
      psp = whole;
    }
  }
  if (lastK >= K || k >= K) return angle;
  double sum = angle;
  Eigen::Vector3d pspSum = psp;
  int count = 1;
  for (int s = k, e = 2 * k;;) {
    s = std::min(s, K);
    e = std::min(e, K);
    if (s == e) break;
    int span = e - s;
    double a = Rotation(block(s), block(e), psp);
    ++g_rotations;
    while (a > 0.7853981633974483 && span >= 2) {
      --span;
      e = s + span;
      a = Rotation(block(s), block(e), psp);
      ++g_rotations;
    }
    sum += a;
    pspSum += psp;
    ++count;
    s += span;
    e += span;
  }
  psp = pspSum / count;
  return sum;
}

// Per evaluated wavelength the evaluation's Mueller and eigen steps: the PDL
// fit of one block (a pseudo-inverse) and the adaptive DGD between the
// blocks half a resolution before and after it, over the same rows.
void EigenReferenceLoop(benchmark::State& state) {
  const CMeasurementSOP& sop = Sweep();
  const CStokesVector* s = const_cast<CMeasurementSOP&>(sop).GetStokesRows();
  int step = kN;
  while (kRows > step + kN && Wavelength(sop, step) - Wavelength(sop, 0) < 0.2 * kResolution) step += kN;
  const int half = std::max(1, static_cast<int>(kResolution / 2.0 / (Wavelength(sop, kN) - Wavelength(sop, 0))));
  const int M = (kRows - 2 * kN - 1) / step;
  int evaluated = 0;
  g_eigenSeconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double sum = 0.0;
    g_rotations = 0;
    evaluated = 0;
    for (int i = 0; i < M; ++i) {
      const Eigen::Matrix<double, 1, 4> m = Eigen::Matrix<double, 1, kN>::Ones() * Pinv(Normalised(s + i * step));
      sum += m[0];
      const int first = i * step - half * kN;
      const int last = i * step + half * kN;
      if (first < 0 || last - 1 + kN >= kRows) continue;
      Eigen::Vector3d psp;
      sum += AdaptiveAngle(s + first, (last - first) / kN, psp) + psp[0];
      ++evaluated;
    }
    benchmark::DoNotOptimize(sum);
    g_eigenSeconds = Fastest(g_eigenSeconds, start);
  }
  state.counters["ms_per_1000_points"] = g_eigenSeconds * 1e3 / (kRows / 1000.0);
  state.counters["rotations_per_wavelength"] = evaluated > 0 ? static_cast<double>(g_rotations) / evaluated : 0.0;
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
    seconds = Fastest(seconds, start);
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
