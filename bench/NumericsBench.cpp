// Times the toolkit's 4 x 4 decompositions against Eigen3 in the same run.
// Eigen is the baseline here only; the product never links it.
//
//   build/bin/travo_bench_numerics
// The program ends with each Travo line over the Eigen line of the same
// operation (medians of the repetitions with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include "NumMatrix.h"
#include "RatioReporter.h"

namespace {

// A Mueller-like 4 x 4 matrix: well conditioned, with a complex eigenvalue pair.
constexpr double kMatrix[16] = {1.0,   0.12, -0.05, 0.03,  0.10, 0.81,  -0.42, 0.21,
                                -0.04, 0.45, 0.79,  -0.30, 0.02, -0.14, 0.36,  0.88};

Eigen::Matrix4d EigenMatrix() {
  Eigen::Matrix4d m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m(i, j) = kMatrix[i * 4 + j];
  return m;
}

void TravoSvd(benchmark::State& state) {
  CNumMatrix a, u, v;
  CNumVector w;
  CNumMatrix::Resize(&a, 4, 4);
  CNumMatrix::FromArray(&a, kMatrix);
  CNumMatrix::Resize(&u, 4, 4);
  CNumMatrix::Resize(&v, 4, 4);
  for (auto _ : state) {
    CNumMatrix::SVD(&a, &u, &v, &w);
    benchmark::DoNotOptimize(w.GetData());
    benchmark::ClobberMemory();
  }
}

void EigenSvd(benchmark::State& state) {
  const Eigen::Matrix4d a = EigenMatrix();
  for (auto _ : state) {
    Eigen::JacobiSVD<Eigen::Matrix4d> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    benchmark::DoNotOptimize(svd.singularValues().data());
    benchmark::ClobberMemory();
  }
}

void TravoPseudoInverse(benchmark::State& state) {
  CNumMatrix a, b;
  CNumMatrix::Resize(&a, 4, 4);
  CNumMatrix::FromArray(&a, kMatrix);
  for (auto _ : state) {
    CNumMatrix::PseudoInverse(&a, &b);
    benchmark::DoNotOptimize(b[0]);
    benchmark::ClobberMemory();
  }
}

void EigenPseudoInverse(benchmark::State& state) {
  const Eigen::Matrix4d a = EigenMatrix();
  for (auto _ : state) {
    // The same route as the toolkit: SVD, invert the singular values above
    // the same tolerance, multiply back.
    Eigen::JacobiSVD<Eigen::Matrix4d> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Vector4d s = svd.singularValues();
    double tolerance = 4 * Eigen::NumTraits<double>::epsilon() * s(0);
    for (int i = 0; i < 4; ++i) s(i) = s(i) > tolerance ? 1.0 / s(i) : 0.0;
    Eigen::Matrix4d b = svd.matrixV() * s.asDiagonal() * svd.matrixU().transpose();
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}

void TravoEigen(benchmark::State& state) {
  CNumMatrix a, vectors;
  travo::NumComplexVector values;
  CNumMatrix::Resize(&a, 4, 4);
  CNumMatrix::FromArray(&a, kMatrix);
  for (auto _ : state) {
    CNumMatrix::Eigen(&a, &vectors, &values);
    benchmark::DoNotOptimize(values.re.GetData());
    benchmark::ClobberMemory();
  }
}

void EigenEigen(benchmark::State& state) {
  const Eigen::Matrix4d a = EigenMatrix();
  for (auto _ : state) {
    Eigen::EigenSolver<Eigen::Matrix4d> solver(a, true);
    benchmark::DoNotOptimize(solver.eigenvalues().data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(TravoSvd);
BENCHMARK(EigenSvd);
BENCHMARK(TravoPseudoInverse);
BENCHMARK(EigenPseudoInverse);
BENCHMARK(TravoEigen);
BENCHMARK(EigenEigen);

int main(int argc, char** argv) {
  return travo::bench::RunWithRatios(argc, argv,
                                     {{"TravoEigen", "EigenEigen", "4 x 4 eigen decomposition vs Eigen"},
                                      {"TravoSvd", "EigenSvd", "SVD vs Eigen"},
                                      {"TravoPseudoInverse", "EigenPseudoInverse", "pseudo-inverse vs Eigen"}});
}
