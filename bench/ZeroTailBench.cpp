// A SOP file of 1,000,000 rows cut at 30 % of its table, opened as it is and
// with a sparse hole of 4 GiB behind it (the unwritten tail a crash or a
// sparse copy leaves, which reads as zeros), in the same run. The program
// ends with the ratio of the two medians: a zero tail should cost nothing,
// so the ratio stays near 1 (it grew with the tail's size while the tail
// was read). Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true on a busy machine.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "File.h"
#include "MeasurementSOP.h"
#include "RatioReporter.h"

namespace {

constexpr int kRows = 1'000'000;
constexpr uint64_t kTail = uint64_t{4} << 30;

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/travo-bench-" + std::to_string(::getpid()) + "-" + name;
}

// The cut file, and the same bytes with the hole behind, written once.
const std::string& CutFile(bool holed) {
  static const std::vector<std::string> paths = [] {
    CMeasurementSOP record;
    record.SetRowCount(kRows);
    CStokesVector* rows = record.GetStokesRows();
    for (int i = 0; i < kRows; ++i) rows[i] = {1.0f + i * 1e-6f, 0.5f, -0.25f, 0.75f};
    record.SetWavelengthScale(1500, 0.0001);
    CMemFile memory(1 << 20);
    {
      CArchive ar(&memory, CArchive::store);
      record.WriteBinary(ar, 1);
      ar.Close();
    }
    // 36 bytes of header before the cells, then 30 % of the 4 x kRows cells.
    const size_t cut = 36 + size_t{4} * kRows * 4 * 3 / 10;
    std::vector<std::string> written;
    for (const char* name : {"cut.tvb", "holed.tvb"}) {
      const std::string path = TempPath(name);
      CFile file(path, CFile::modeCreate | CFile::modeReadWrite);
      file.Write(memory.GetData(), static_cast<unsigned>(cut));
      if (written.size() == 1) file.SetLength(cut + kTail);
      file.Close();
      written.push_back(path);
    }
    return written;
  }();
  return paths[holed ? 1 : 0];
}

void Open(benchmark::State& state, bool holed) {
  const std::string& path = CutFile(holed);
  CMeasurementSOP back;
  for (auto _ : state) {
    if (back.LoadFile(path) != 0 || back.GetRowCount() != kRows) state.SkipWithError("the cut file did not open");
  }
}

void BM_OpenCutFileWithZeroTail(benchmark::State& state) { Open(state, true); }
BENCHMARK(BM_OpenCutFileWithZeroTail)->Unit(benchmark::kMillisecond);

void BM_OpenCutFile(benchmark::State& state) { Open(state, false); }
BENCHMARK(BM_OpenCutFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int status = travo::bench::RunWithRatios(
      argc, argv, {{"BM_OpenCutFileWithZeroTail", "BM_OpenCutFile", "cut file with a 4 GiB zero tail vs without"}});
  for (bool holed : {false, true}) ::unlink(CutFile(holed).c_str());
  return status;
}
