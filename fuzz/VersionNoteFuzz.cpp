// Module files into the version-note reader: the input is the file, read
// through the same bounds checks as a file on disk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "VersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const travo::FileBytes read = [&](uint64_t offset, std::size_t count, std::string& out) {
    if (offset > size || count > size - offset) return false;
    out.assign(reinterpret_cast<const char*>(data) + offset, count);
    return true;
  };
  CVFXVersionRes record;
  travo::ReadVersionNote(read, record);
  return 0;
}
