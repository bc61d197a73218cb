// Feeds arbitrary text to the chromatic-dispersion import.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Fiddock.h"
#include "FiddockText.h"

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  travo::fiddock::SetTraceStream(nullptr);
  const char* dir = std::getenv("TMPDIR");
  g_path = std::string(dir != nullptr ? dir : "/tmp") + "/fuzz_fiddock_cd_" + std::to_string(getpid()) + ".cd";
  std::atexit([] { std::remove(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, size, 1, f) != 1) std::abort();
  std::fclose(f);
  CTravoCDFile* file = nullptr;
  const int rc = CDImport(g_path, &file);
  if ((rc == 0) != (file != nullptr)) std::abort();
  if (file != nullptr) {
    if (file->labels.size() != file->values.size() || file->columnTitles.size() != 8) std::abort();
    volatile double sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(file->rowCount) * 8; ++i) sum = sum + file->tableData[i];
  }
  delete file;
  return 0;
}
