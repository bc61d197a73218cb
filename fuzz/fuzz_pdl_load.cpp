// Any bytes as a PMD/PDL/Loss measurement file and its companions, through
// the application's loader (with the companions, as the open dialog loads),
// which then evaluates whatever it took.
//
// Input: up to five parts separated by "\n#PART#\n": the
// main file N, N + "RefInternal.tvb", N + "Ref.tvb", N + "AltRefInternal.tvb"
// and N + "Alt.tvb", and a last byte of flags; a part left out is a missing
// file. Flags bit 0 loads the companions, bit 1 answers the
// alternate-reference question with OK.
// The files lie in the scratch folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "AlgorithmPDL.h"
#include "FuzzScratchFolder.h"
#include "PromptHost.h"

namespace {

class AnsweringHost : public travo::DefaultPromptHost {
 public:
  int MessageBox(const std::string&, const std::string&, unsigned) override { return answer; }
  int answer = travo::IDCANCEL;
};

class ActivePDL : public CAlgorithmPDL {
 public:
  ActivePDL() { m_bActive = 1; }
  ~ActivePDL() override { m_bActive = 0; }
};

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = travo::fuzz::MakeScratchFolder("fuzz_pdl_load");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string base = (Folder() / "M.tvb").string();
  static const char* const kSuffixes[] = {"", "RefInternal.tvb", "Ref.tvb", "AltRefInternal.tvb", "Alt.tvb"};
  static AnsweringHost host;
  static travo::ScopedPromptHost hostScope(host);

  const int flags = data[size - 1];
  host.answer = (flags & 2) ? travo::IDOK : travo::IDCANCEL;
  std::string_view rest(reinterpret_cast<const char*>(data), size - 1);
  constexpr std::string_view kSeparator = "\n#PART#\n";
  for (const char* suffix : kSuffixes) {
    const std::string path = base + suffix;
    std::filesystem::remove(path);
    if (rest.data() == nullptr) continue;
    const size_t end = rest.find(kSeparator);
    std::ofstream(path, std::ios::binary).write(rest.data(), static_cast<std::streamsize>(rest.substr(0, end).size()));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kSeparator.size());
  }

  ActivePDL application;
  application.LoadMeasurementFile(base, flags & 1);
  return 0;
}
