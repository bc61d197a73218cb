// Any file may be asked for its version block: the ELF section walk and the
// block reader must end with an answer, never read outside the image and
// never allocate by a size taken from it.
//
// Input: the whole image. The block reader also gets the raw input, so it is
// exercised without an ELF wrapper too.
#include <cstddef>
#include <cstdint>

#include "VersionBlock.h"
#include "VersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  travo::MemoryByteSource image(data, size);
  uint64_t offset = 0;
  uint64_t length = 0;
  if (travo::FindElfSection(image, travo::version_block::kSectionName, offset, length)) {
    if (offset > size || length > size - offset) __builtin_trap();
    CVFXVersionRes record;
    travo::ParseVersionBlock(data + offset, static_cast<size_t>(length), record);
  }
  CVFXVersionRes record;
  if (travo::ParseVersionBlock(data, size, record, 16)) {
    if (record.m_CompanyName.size() > 16) __builtin_trap();
  }
  char out[32];
  CVFXVersionInfo().QueryString(data, size, "CompanyName", out, sizeof out);
  if (out[sizeof out - 1] != '\0') __builtin_trap();
  return 0;
}
