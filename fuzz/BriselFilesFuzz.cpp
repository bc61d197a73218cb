// Arbitrary bytes as a demo-data text and as an EEPROM image file: the
// parser gives 16 bytes a line or nothing, the image reader never reads past
// the image and puts back a serial number it can read.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BriselLogic.h"

using namespace travo::brisel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> demo;
  if (ParseDemoData(text, demo)) {
    if (demo.size() != SplitDemoLines(text).size() * kDemoBytesPerLine) abort();
  } else if (!demo.empty()) {
    abort();
  }

  std::vector<uint8_t> image(data, data + size);
  ImageInfo info;
  if (ReadImageInfo(image, info) == ImageStatus::kOk) {
    if (info.serial.size() > static_cast<size_t>(kMaxSerialLengthByte)) abort();
    if (info.serial.size() <= static_cast<size_t>(kMaxSerialChars)) {
      if (!PutSerialNumber(image, info.serial)) abort();
      ImageInfo again;
      if (ReadImageInfo(image, again) != ImageStatus::kOk || again.serial != info.serial) abort();
    }
  }
  uint32_t value = 0;
  ParseHexField(text, value);
  return 0;
}
