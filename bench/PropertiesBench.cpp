// Property lists of many values read back: a settings file with
// CPropertyList::LoadXml and a binary property stream with SerializeStream,
// each of 80,000 values against 10,000 of the same kind, every name twice
// (the second value replaces the first, as a hand-merged file has them). A
// load that searched its list by name for each value would take 64 times as
// long for eight times the values; a linear one about 8.
//
//   build/bin/travo_bench_properties --benchmark_repetitions=5
// The program ends with the median time of each large load over that of its
// small one (the baseline), measured in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "File.h"
#include "PropertyList.h"
#include "RatioReporter.h"
#include "StreamPrimitives.h"

namespace {

constexpr int kSmall = 10'000;
constexpr int kLarge = 8 * kSmall;

// The file of `count` names, each given twice, once per process and size.
std::string FileOf(int count) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("travo-bench-properties-" + std::to_string(count) + ".cfg");
  std::string xml = "<Properties>\n";
  for (int i = 0; i < 2 * count; ++i)
    xml += "<Value Name=\"N" + std::to_string(i % count) + "\" Type=\"double\">" + std::to_string(i) + "</Value>\n";
  std::ofstream(path, std::ios::binary) << xml << "</Properties>\n";
  return path.string();
}

void BM_LoadXml(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string path = FileOf(count);
  for (auto _ : state) {
    CPropertyList list;
    if (list.LoadXml(path) != 0 || list.GetCount() != count) {
      state.SkipWithError("the file did not load whole");
      break;
    }
    benchmark::DoNotOptimize(list.GetDouble("N7"));
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * 2 * count);
}
BENCHMARK(BM_LoadXml)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

// The stream of `count` names, each given twice, as SerializeStream writes
// a list of doubles.
std::vector<uint8_t> StreamOf(int count) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store, 4096);
    WriteUInt32BE(ar, 0);
    WriteUInt32BE(ar, static_cast<uint32_t>(2 * count));
    for (int i = 0; i < 2 * count; ++i) {
      WriteUInt32BE(ar, CPropertyElement::typeDouble);
      WriteUInt32BE(ar, 0);
      WriteDoubleBE(ar, i);
      for (const std::string& text : {"N" + std::to_string(i % count), std::string(), std::string("%lg")}) {
        WriteUInt32BE(ar, static_cast<uint32_t>(text.size()));
        WriteStringBytes(ar, text);
      }
    }
    ar.Close();
  }
  return file.GetBytes();
}

void BM_LoadStream(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<uint8_t> bytes = StreamOf(count);
  for (auto _ : state) {
    CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
    CArchive ar(&file, CArchive::load, 4096);
    CPropertyList list;
    if (list.SerializeStream(ar) != 0 || list.GetCount() != count) {
      state.SkipWithError("the stream did not load whole");
      break;
    }
    benchmark::DoNotOptimize(list.GetDouble("N7"));
  }
  state.SetItemsProcessed(state.iterations() * 2 * count);
}
BENCHMARK(BM_LoadStream)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return travo::bench::RunWithRatios(argc, argv,
                                     {{"BM_LoadXml/" + std::to_string(kLarge), "BM_LoadXml/" + std::to_string(kSmall),
                                       "8 times the values: about 8 when linear, 64 when each value searched the list"},
                                      {"BM_LoadStream/" + std::to_string(kLarge),
                                       "BM_LoadStream/" + std::to_string(kSmall), "the same for the binary stream"}});
}
