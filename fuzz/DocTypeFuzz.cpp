// The head of a file a user opens: the document-type identifier behind the
// .tvb tag, and which of the four templates claims the file. The identifier
// must be read exactly when the file holds the tag and four more bytes, -1
// otherwise; every template answers native or foreign, never more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzScratchFolder.h"
#include "TvbDocTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path scratch = travo::fuzz::MakeScratchFolder("travo-fuzz-doc-type");
  static CTvbDocTemplate templates[] = {
      {129, "CStoredDoc", "CChildFrame", "CViewPoincare", 2},
      {130, "CStoredDoc", "CChildFrame", "CViewGraph", 3},
  };
  const std::string path = (scratch / "input.tvb").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto bigEndian = [data](size_t at) {
    return static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
           static_cast<uint32_t>(data[at + 2]) << 8 | static_cast<uint32_t>(data[at + 3]);
  };
  const int32_t expected =
      size >= 8 && bigEndian(0) == CTvbDocTemplate::kTvbTag ? static_cast<int32_t>(bigEndian(4)) : -1;
  if (CTvbDocTemplate::ReadDocumentType(path) != expected) std::abort();
  for (const CTvbDocTemplate& documentTemplate : templates) {
    CObject* document = nullptr;
    const auto confidence = documentTemplate.MatchDocType(path, document);
    const auto wanted = expected == documentTemplate.m_nDocType ? CTvbDocTemplate::yesAttemptNative
                                                                : CTvbDocTemplate::yesAttemptForeign;
    if (confidence != wanted || document) std::abort();
  }
  return 0;
}
