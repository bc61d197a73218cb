// Big-endian stream throughput: 10^7 doubles written and read back through a
// memory file and an archive, against writing the raw doubles to a file and
// reading them back (no byte order conversion, no archive).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "File.h"
#include "StreamPrimitives.h"

namespace {

constexpr size_t kCount = 10'000'000;

const std::vector<double>& Values() {
  static const std::vector<double> values = [] {
    std::vector<double> v(kCount);
    for (size_t i = 0; i < kCount; ++i) v[i] = static_cast<double>(i) * 0.001 - 17.5;
    return v;
  }();
  return values;
}

void BM_ArchiveBigEndianDoubles(benchmark::State& state) {
  const std::vector<double>& values = Values();
  // The memory file is sized once, as the baseline's buffers are, so that
  // both sides measure the streaming and not the first touch of fresh pages.
  CMemFile file(1 << 20);
  file.SetLength(kCount * sizeof(double));
  double sum = 0;
  for (auto _ : state) {
    file.SeekToBegin();
    {
      CArchive ar(&file, CArchive::store, 4096);
      for (double v : values) WriteDoubleBE(ar, v);
      ar.Close();
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load, 4096);
    for (size_t i = 0; i < kCount; ++i) {
      double v;
      ReadDoubleBE(ar, v);
      sum += v;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCount * sizeof(double) * 2));
}
BENCHMARK(BM_ArchiveBigEndianDoubles)->Unit(benchmark::kMillisecond);

void BM_BaselineMemcpyFwrite(benchmark::State& state) {
  const std::vector<double>& values = Values();
  std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/travo-bench-XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    return;
  }
  ::close(fd);
  std::vector<unsigned char> buffer(kCount * sizeof(double));
  std::vector<double> back(kCount);
  double sum = 0;
  for (auto _ : state) {
    std::memcpy(buffer.data(), values.data(), buffer.size());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size()) {
      if (out) std::fclose(out);
      state.SkipWithError("cannot write the temporary file");
      break;
    }
    std::fclose(out);
    FILE* in = std::fopen(path.c_str(), "rb");
    size_t got = in ? std::fread(buffer.data(), 1, buffer.size(), in) : 0;
    if (in) std::fclose(in);
    std::memcpy(back.data(), buffer.data(), got);
    for (double v : back) sum += v;
  }
  ::unlink(path.c_str());
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCount * sizeof(double) * 2));
}
BENCHMARK(BM_BaselineMemcpyFwrite)->Unit(benchmark::kMillisecond);

}  // namespace
