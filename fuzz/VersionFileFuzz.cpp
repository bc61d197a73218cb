// Arbitrary bytes as the update server's version file: the first byte picks
// the kind of check (automatic, manual, manual with Ctrl), the rest is the
// file. Every line is judged; an offer must name a plain file and an
// installer address of the file, and nothing may crash or run without end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  travo::UpdateInfo info;
  travo::ReadVersionFile(text, kind == 0, kind == 2, "3.9 (7)", "host", info);
  if (info.offered) {
    if (!travo::IsPlainFileName(info.fileName)) std::abort();
    if (text.find(info.address) == std::string::npos) std::abort();
  }
  return 0;
}
