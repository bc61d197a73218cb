// Arbitrary bytes as a firmware package: the archive opened, "Info.ini"
// read and walked, the chosen entry loaded from memory. Also the bytes as an
// "Info.ini" text on their own.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "File.h"
#include "FirmwareFiles.h"
#include "FuzzScratchFolder.h"
#include "IntelHexImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path folder = travo::fuzz::MakeScratchFolder("fuzz_firmware_package");
  static const std::string path = (folder / "input.zip").string();
  {
    CFile file(path, CFile::modeCreate | CFile::modeWrite);
    file.Write(data, static_cast<unsigned>(size));
  }
  std::vector<uint8_t> image;
  std::string chosen;
  uint32_t first = 0;
  const int status = LoadFirmwareFile("JarnD6711", "KX-1", image, path, chosen, first);
  if (status == 0 && image.size() > CIntelHexImage::kMaxImageSize) abort();
  // Nothing but the input may appear in the scratch folder.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path() != path) abort();

  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)ChooseFirmwareEntry(text, "JarnD6711", "KX-1");
  return 0;
}
