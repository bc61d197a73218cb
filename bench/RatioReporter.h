// The console report of a benchmark program followed by the ratios it is
// read for: each line divides one benchmark's median real time per
// iteration by its baseline's, the same statistic on both sides. With
// --benchmark_repetitions the medians are those of the repetitions (the
// "_median" aggregate); with one run, the times of that run.
//
//   int main(int argc, char** argv) {
//     return travo::bench::RunWithRatios(argc, argv, {{"Ours", "Baseline", "what the ratio means"}});
//   }
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace travo::bench {

struct Ratio {
  std::string numerator;    // benchmark name as listed, without "_median"
  std::string denominator;  // its baseline
  std::string what;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios)
      : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None), m_ratios(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") m_medians[name] = seconds;
      } else {
        m_times[name].push_back(seconds);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    bool header = false;
    for (const Ratio& r : m_ratios) {
      const double a = Median(r.numerator), b = Median(r.denominator);
      if (a <= 0 || b <= 0) continue;
      if (!header) std::printf("\nRatios of median real times:\n");
      header = true;
      std::printf("  %-40s / %-34s = %6.3f  %s\n", r.numerator.c_str(), r.denominator.c_str(), a / b, r.what.c_str());
    }
  }

 private:
  double Median(const std::string& name) const {
    if (auto it = m_medians.find(name); it != m_medians.end()) return it->second;
    auto it = m_times.find(name);
    if (it == m_times.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  std::vector<Ratio> m_ratios;
  std::map<std::string, double> m_medians;
  std::map<std::string, std::vector<double>> m_times;
};

inline int RunWithRatios(int argc, char** argv, std::vector<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace travo::bench
