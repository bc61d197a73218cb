// The PMD evaluation of a 20,000-point simulated sweep, in two comparisons
// (the baseline is Eigen3, here only; the product never links Eigen):
//
// - TravoDecompositionCore against EigenReferenceLoop: the same steps on the
//   same data both sides. Both read the evaluation's own smoothed working
//   copy of the sweep and, per evaluated wavelength, fit the PDL of one block
//   (a pseudo-inverse) and walk the adaptive DGD over the same block pairs;
//   Travo's side calls the evaluation's own EvaluateStep and DGDAdaptive, the
//   Eigen loop does the same with Eigen: a pair's first block is normalised
//   and pseudo-inverted once for all the pairs that start there; the pairs
//   that only decide the frequency step get their eigenvalues only
//   (EigenSolver without eigenvectors), and the pair whose result stands is
//   decomposed again with its eigenvectors for the PSP.
// - TravoEvaluate, the whole evaluation (Evaluate() only: the copy of the
//   sweep it starts from is made outside the timed part), reported alone with
//   its breakdown: its ratio to the decomposition core above; the rest is the
//   SOP smoothing and block interpolation, the result smoothing, second order
//   and the result record, which no Eigen loop does.
//
//   build/bin/travo_bench_evaluation --benchmark_repetitions=5
// The program ends with both ratios of the medians. The Eigen line also
// reports per evaluated wavelength the pseudo-inverses of DGD start blocks,
// the eigenvalue-only and the full decompositions. For instruction counts run
// each side alone (--benchmark_filter=Eigen or Core,
// --benchmark_min_time=0.001) under valgrind --tool=callgrind
// --toggle-collect='*EigenPass*' or --toggle-collect='*TravoCorePass*'.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "EvaluationPMD.h"
#include "FibreSimulator.h"
#include "RatioReporter.h"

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

// An evaluation of a copy of the sweep with the benchmark's settings.
void Configure(CMeasurementSOP& source, CMeasurementPMD& result, CEvaluationPMD& eval) {
  source.CopyFrom(Sweep(), 0);
  eval.m_pSource = &source;
  eval.m_pResult = &result;
  eval.m_nAutoResolution = 0;
  eval.m_dResolution = kResolution;
}

// What the loop works on, taken from one evaluation: the smoothed working
// copy of the states, the evaluated rows and the block pairs' half span.
struct Workload {
  std::vector<CStokesVector> states;
  int step = kN;
  int half = 1;
  int wavelengths = 0;
};

const Workload& Work() {
  static Workload w;
  if (w.states.empty()) {
    CMeasurementSOP source;
    CMeasurementPMD result;
    CEvaluationPMD eval;
    Configure(source, result, eval);
    eval.Evaluate();
    CMeasurementSOP& work = eval.m_WorkSOP;
    work.SetXAxisKind(CMeasurementGeneric::axisWavelength);
    w.states.assign(work.GetStokesRows(), work.GetStokesRows() + work.GetRowCount());
    w.step = eval.m_nStep;
    const double blockSpan = work.GetXValue(kN) - work.GetXValue(0);
    w.half = std::clamp(static_cast<int>(kResolution / 2.0 / blockSpan), 1, work.GetRowCount() / kN);
    w.wavelengths = result.GetRowCount();
  }
  return w;
}

using Block = Eigen::Matrix<double, 4, kN>;
using BlockPinv = Eigen::Matrix<double, kN, 4>;

// The states of a block scaled to full polarization, one per column.
Block Normalised(const CStokesVector* s) {
  Block m;
  for (int j = 0; j < kN; ++j) {
    const double k =
        s[j].S0 / std::sqrt(double(s[j].S1) * s[j].S1 + double(s[j].S2) * s[j].S2 + double(s[j].S3) * s[j].S3);
    m.col(j) << s[j].S0, s[j].S1 * k, s[j].S2 * k, s[j].S3 * k;
  }
  return m;
}

struct Counts {
  long pinvs = 0;        // pseudo-inverses of DGD start blocks
  long eigenvalues = 0;  // decompositions without eigenvectors
  long full = 0;         // decompositions with eigenvectors
};
Counts g_counts;

BlockPinv Prepare(const CStokesVector* a) {
  ++g_counts.pinvs;
  return Normalised(a).completeOrthogonalDecomposition().pseudoInverse();
}

// The eigenvalue of the largest imaginary part (the last of equals), as the
// evaluation chooses it.
template <class Values>
int Chosen(const Values& values) {
  int chosen = 0;
  for (int k = 1; k < 4; ++k)
    if (std::fabs(values[k].imag()) >= std::fabs(values[chosen].imag())) chosen = k;
  return chosen;
}

// The rotation angle from the prepared start block to block b.
double Angle(const BlockPinv& start, const CStokesVector* b) {
  ++g_counts.eigenvalues;
  const Eigen::Matrix4d t = Normalised(b) * start;
  const Eigen::EigenSolver<Eigen::Matrix4d> solver(t, false);
  return std::abs(std::arg(solver.eigenvalues()[Chosen(solver.eigenvalues())]));
}

// The same with the eigenvector of the chosen value, for the PSP.
double AngleAndPSP(const BlockPinv& start, const CStokesVector* b, Eigen::Vector3d& psp) {
  ++g_counts.full;
  const Eigen::Matrix4d t = Normalised(b) * start;
  const Eigen::EigenSolver<Eigen::Matrix4d> solver(t, true);
  const int chosen = Chosen(solver.eigenvalues());
  const Eigen::Vector4d e = solver.eigenvectors().col(chosen).imag();
  const Eigen::Vector4d w = t * e;
  psp = e.tail<3>().cross(w.tail<3>()).normalized();
  return std::abs(std::arg(solver.eigenvalues()[chosen]));
}

// The evaluation's adaptive frequency step over blocks 0 .. K: pairs (0, k)
// for k = 1, 2, 4 ... until one turns by more than 0.15 π; the whole pair
// (0, K) when the doubling steps over K and it stays within that limit;
// the standing pair again with its PSP; and when the first pair turned that
// far before K, spans of at most k blocks, each shortened while it turns by
// more than a quarter turn, each with its own start block.
double AdaptiveAngle(const CStokesVector* blocks, int K, Eigen::Vector3d& psp) {
  constexpr double kCoarseLimit = 0.47123889803846897;
  auto block = [&](int k) { return blocks + k * kN; };
  BlockPinv start = Prepare(block(0));
  double angle = 0.0;
  int k = 1;
  int lastK = 0;
  while (k <= K) {
    angle = Angle(start, block(k));
    lastK = k;
    if (angle > kCoarseLimit) break;
    k *= 2;
  }
  int standing = lastK;
  if (k > K && lastK < K && !(Angle(start, block(K)) > kCoarseLimit)) standing = K;
  angle = AngleAndPSP(start, block(standing), psp);
  if (!(standing < K && k < K)) return angle;
  double sum = angle;
  Eigen::Vector3d pspSum = psp;
  int count = 1;
  for (int s = k, e = 2 * k;;) {
    s = std::min(s, K);
    e = std::min(e, K);
    if (s == e) break;
    int span = e - s;
    start = Prepare(block(s));
    double a = Angle(start, block(e));
    while (a > 0.7853981633974483 && span >= 2) {
      --span;
      e = s + span;
      a = Angle(start, block(e));
    }
    sum += AngleAndPSP(start, block(e), psp);
    pspSum += psp;
    ++count;
    s += span;
    e += span;
  }
  psp = pspSum / count;
  return sum;
}

// One pass over the sweep: per evaluated wavelength the PDL fit of its
// block and the adaptive DGD between the blocks half a resolution before
// and after it.
double EigenPass(const Workload& w) {
  const CStokesVector* s = w.states.data();
  const int rows = static_cast<int>(w.states.size());
  double sum = 0.0;
  for (int i = 0; i < w.wavelengths; ++i) {
    const BlockPinv pinv = Normalised(s + i * w.step).completeOrthogonalDecomposition().pseudoInverse();
    const Eigen::Matrix<double, 1, 4> m = Eigen::Matrix<double, 1, kN>::Ones() * pinv;
    sum += m[0];
    const int first = i * w.step - w.half * kN;
    const int last = i * w.step + w.half * kN;
    if (first < 0 || last - 1 + kN >= rows) continue;
    Eigen::Vector3d psp;
    sum += AdaptiveAngle(s + first, (last - first) / kN, psp) + psp[0];
  }
  return sum;
}

void EigenReferenceLoop(benchmark::State& state) {
  const Workload& w = Work();
  Counts counts;
  for (auto _ : state) {
    g_counts = Counts{};
    benchmark::DoNotOptimize(EigenPass(w));
    counts = g_counts;
  }
  const double per = w.wavelengths > 0 ? 1.0 / w.wavelengths : 0.0;
  state.counters["start_pinvs_per_wavelength"] = static_cast<double>(counts.pinvs) * per;
  state.counters["eigenvalues_per_wavelength"] = static_cast<double>(counts.eigenvalues) * per;
  state.counters["full_eigen_per_wavelength"] = static_cast<double>(counts.full) * per;
}

// The same pass through the evaluation's own steps.
double TravoCorePass(CEvaluationPMD& eval, const Workload& w) {
  const CStokesVector* s = w.states.data();
  const int rows = static_cast<int>(w.states.size());
  double sum = 0.0;
  for (int i = 0; i < w.wavelengths; ++i) {
    double pdl = 0, axis[4] = {}, p1 = 0, p2 = 0;
    eval.EvaluateStep(s + i * w.step, nullptr, kN, pdl, axis, p1, p2);
    sum += pdl;
    const int first = i * w.step - w.half * kN;
    const int last = i * w.step + w.half * kN;
    if (first < 0 || last - 1 + kN >= rows) continue;
    double dgd = 0, angleSum = 0, psp[3] = {};
    eval.DGDAdaptive(s + first, nullptr, (last - first) / kN, kN, 1.0, dgd, angleSum, psp);
    sum += angleSum + psp[0];
  }
  return sum;
}

void TravoDecompositionCore(benchmark::State& state) {
  const Workload& w = Work();
  CEvaluationPMD eval;
  for (auto _ : state) benchmark::DoNotOptimize(TravoCorePass(eval, w));
}

void TravoEvaluate(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    CMeasurementSOP source;
    CMeasurementPMD result;
    CEvaluationPMD eval;
    Configure(source, result, eval);
    state.ResumeTiming();
    eval.Evaluate();
    if (eval.GetStatus() != 0) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(result.GetData());
  }
}

}  // namespace

BENCHMARK(EigenReferenceLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(TravoDecompositionCore)->Unit(benchmark::kMillisecond);
BENCHMARK(TravoEvaluate)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return travo::bench::RunWithRatios(
      argc, argv,
      {{"TravoDecompositionCore", "EigenReferenceLoop", "decomposition core vs Eigen, the same steps"},
       {"TravoEvaluate", "TravoDecompositionCore", "whole evaluation over its decomposition core (breakdown)"}});
}
