// Arbitrary bytes as a firmware image: the identification block and its
// "ALLOW=" text are searched and read without reading past the image.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FirmwareFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the image is caught.
  std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(image.get(), data, size);
  FirmwareFileInfo info;
  (void)ReadFirmwareFileInfo(image.get(), size, info);
  return 0;
}
