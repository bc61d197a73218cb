// Arbitrary bytes as a binary settings file, read as the program reads its
// settings: keeping what a damaged file still holds. What it keeps streams
// out and back in unchanged; a file it reads whole the plain reader loads
// too, to the same list; a damaged one always says what was found.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzScratchFolder.h"
#include "PropertyList.h"

namespace {

std::vector<uint8_t> Stream(CPropertyList& list) {
  CMemFile file;
  CArchive ar(&file, CArchive::store, 4096);
  list.SerializeStream(ar);
  ar.Close();
  return file.GetBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (travo::fuzz::MakeScratchFolder("travo-fuzz-settings-file") / "travo_settings.cfg").string();
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  CPropertyList kept;
  std::string damage;
  const int status = kept.LoadBinaryKeepingWhatReads(path, damage);
  if (status != 0 && status != CPropertyList::kStreamError) __builtin_trap();
  if ((status == 0) != damage.empty()) __builtin_trap();

  const std::vector<uint8_t> bytes = Stream(kept);
  if (bytes.size() != kept.GetStreamSize()) __builtin_trap();
  CPropertyList again;
  {
    std::vector<uint8_t> copy = bytes;
    CMemFile file(copy.data(), static_cast<unsigned>(copy.size()));
    CArchive ar(&file, CArchive::load, 4096);
    if (again.SerializeStream(ar) != 0) __builtin_trap();
  }
  if (Stream(again) != bytes) __builtin_trap();

  if (status == 0) {
    CPropertyList plain;
    if (plain.LoadBinary(path) != 0 || Stream(plain) != bytes) __builtin_trap();
  }
  return 0;
}
