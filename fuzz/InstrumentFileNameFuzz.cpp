// Any bytes as a file name the instrument lists, and as a zero-separated
// file list copied to the PC: an accepted name stays directly inside the
// folder, and a download hands the PC side only accepted names.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FlashTransfer.h"

namespace {

class ListedVolume : public travo::IInstrumentFileSystem {
 public:
  bool IsConnected() override { return true; }
  int ListVolumes(std::vector<std::string>& names) override {
    names = {"DSPFLASH"};
    return 0;
  }
  int ListFiles(const std::string&, std::vector<std::string>& names) override {
    names.clear();
    return 0;
  }
  int GetVolumeInfo(const std::string&, std::array<int, 4>& info) override {
    info = {};
    return 0;
  }
  int ReadFile(const std::string&, const std::string& name, std::vector<uint8_t>& data) override {
    data.assign(name.begin(), name.end());
    return name.size() % 3 == 0 ? 514 : 0;
  }
  int WriteFile(const std::string&, const std::string&, const std::vector<uint8_t>&) override { return 0; }
  int DeleteFile(const std::string&, const std::string&) override { return 0; }
  int GetFileSize(const std::string&, const std::string&, int& size) override { return size = 0; }
  int GetFileChecksum(const std::string&, const std::string&, uint16_t& checksum) override { return checksum = 0; }
  int FormatVolume(const std::string&) override { return 0; }
  int Reboot() override { return 0; }
};

class CheckingFolder : public travo::IPcFolder {
 public:
  std::vector<std::string> List() override { return {}; }
  bool Exists(const std::string& name) override { return name.size() % 2 == 0; }
  bool Read(const std::string&, std::vector<uint8_t>&, std::string&) override { return false; }
  bool Write(const std::string& name, const std::vector<uint8_t>&, std::string&) override {
    if (!travo::IsSafePcFileName(name)) abort();
    return true;
  }
};

class QuietView : public travo::IFlashView {
 public:
  int Confirm(const std::string&) override { return ++m_asked % 2 ? 1 : 11; }
  bool AskYesNo(const std::string&) override { return false; }
  void Warning(const std::string&) override {}
  void Information(const std::string&) override {}
  void DriverError(const std::string&, int) override {}
  void ProgressOpen() override {}
  void ProgressText(const std::string&) override {}
  void ProgressPercent(int percent) override {
    if (percent < 0 || percent > 100) abort();
  }
  void ProgressClose() override {}

 private:
  int m_asked = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (travo::IsSafePcFileName(text)) {
    const std::filesystem::path folder("/scratch/folder");
    const std::filesystem::path joined = (folder / text).lexically_normal();
    if (joined.parent_path() != folder || joined.filename() != text) abort();
    for (unsigned char c : text)
      if (c < 0x20 || c == 0x7F) abort();
  }

  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size() && names.size() < 64) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  ListedVolume volume;
  CheckingFolder folder;
  QuietView view;
  travo::FlashTransfer transfer(volume, folder, view);
  transfer.SetVolume("DSPFLASH");
  transfer.Download(names);
  transfer.Compare({}, names);
  return 0;
}
