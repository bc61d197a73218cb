// A SOP record of 1,000,000 rows written to a .tvb file and read back,
// against raw file I/O of the same number of bytes in the same run:
// - through an archive on a file (the record's stream form, the way series
//   and documents write records) against fwrite/fread of the bytes;
// - through SaveBinaryFile/LoadFile (temporary file, flush to disk, rename)
//   against the same steps done raw.
// The program ends with the ratios of the medians of each pair; save+load
// should stay within 1.2x of the raw atomic write+read. Run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true: on a
// busy machine every millisecond of processor time costs several of real
// time, and interleaving spreads the neighbours' load over both sides.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "File.h"
#include "MeasurementSOP.h"
#include "RatioReporter.h"

namespace {

constexpr int kRows = 1'000'000;

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/travo-bench-" + std::to_string(::getpid()) + "-" + name;
}

CMeasurementSOP& Record() {
  static CMeasurementSOP record;
  static bool filled = [] {
    record.SetRowCount(kRows);
    CStokesVector* rows = record.GetStokesRows();
    for (int i = 0; i < kRows; ++i) rows[i] = {1.0f + i * 1e-6f, 0.5f, -0.25f, 0.75f};
    record.SetWavelengthScale(1500, 0.0001);
    record.GetProperties().SetString("Title", "bench");
    return true;
  }();
  (void)filled;
  return record;
}

// The bytes the record writes, for the raw baselines.
const std::vector<uint8_t>& RecordBytes() {
  static const std::vector<uint8_t> bytes = [] {
    CMemFile memory(1 << 20);
    CArchive ar(&memory, CArchive::store);
    Record().WriteBinary(ar, 1);
    ar.Close();
    return memory.GetBytes();
  }();
  return bytes;
}

void BM_SopRecordThroughArchive(benchmark::State& state) {
  CMeasurementSOP& record = Record();
  const std::string path = TempPath("archive.tvb");
  CMeasurementSOP back;
  back.SetRowCount(kRows);  // the buffer exists already, as the raw baseline's does
  for (auto _ : state) {
    {
      CFile file(path, CFile::modeCreate | CFile::modeWrite);
      CArchive ar(&file, CArchive::store, 4096);
      record.WriteBinary(ar, 1);
      ar.Close();
      file.Close();
    }
    CFile file(path, CFile::modeRead);
    CArchive ar(&file, CArchive::load, 4096);
    if (back.WriteBinary(ar, 1) != 0 || back.GetRowCount() != kRows) state.SkipWithError("read back failed");
  }
  ::unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RecordBytes().size() * 2));
}
BENCHMARK(BM_SopRecordThroughArchive)->Unit(benchmark::kMillisecond);

void BM_RawFwriteFread(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = RecordBytes();
  const std::string path = TempPath("raw.bin");
  std::vector<uint8_t> back(bytes.size());
  for (auto _ : state) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) state.SkipWithError("write failed");
    if (out) std::fclose(out);
    FILE* in = std::fopen(path.c_str(), "rb");
    size_t got = in ? std::fread(back.data(), 1, back.size(), in) : 0;
    if (in) std::fclose(in);
    benchmark::DoNotOptimize(got);
  }
  ::unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size() * 2));
}
BENCHMARK(BM_RawFwriteFread)->Unit(benchmark::kMillisecond);

void BM_SopRecordSaveAndLoadFile(benchmark::State& state) {
  CMeasurementSOP& record = Record();
  const std::string path = TempPath("saved.tvb");
  CMeasurementSOP back;
  // The rows are read into a buffer that exists already, as the raw
  // baseline's is: one load before the timed loop.
  if (record.SaveBinaryFile(path) != 0 || back.LoadFile(path) != 0) state.SkipWithError("save or load failed");
  for (auto _ : state) {
    if (record.SaveBinaryFile(path) != 0 || back.LoadFile(path) != 0) state.SkipWithError("save or load failed");
  }
  ::unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RecordBytes().size() * 2));
}
BENCHMARK(BM_SopRecordSaveAndLoadFile)->Unit(benchmark::kMillisecond);

// The same steps as the atomic save: a temporary file, flushed to disk and
// renamed over the target; then read back.
void BM_RawAtomicWriteAndRead(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = RecordBytes();
  const std::string path = TempPath("raw-saved.bin");
  const std::string temp = path + ".tmp";
  std::vector<uint8_t> back(bytes.size());
  for (auto _ : state) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    bool ok =
        fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    FILE* in = std::fopen(path.c_str(), "rb");
    size_t got = in ? std::fread(back.data(), 1, back.size(), in) : 0;
    if (in) std::fclose(in);
    if (!ok || got != bytes.size()) state.SkipWithError("raw save failed");
  }
  ::unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size() * 2));
}
BENCHMARK(BM_RawAtomicWriteAndRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return travo::bench::RunWithRatios(
      argc, argv,
      {{"BM_SopRecordSaveAndLoadFile", "BM_RawAtomicWriteAndRead", "SaveBinaryFile+LoadFile vs raw atomic write+read"},
       {"BM_SopRecordThroughArchive", "BM_RawFwriteFread", "record through an archive vs fwrite+fread"}});
}
