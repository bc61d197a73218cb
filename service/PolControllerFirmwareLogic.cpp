#include "PolControllerFirmwareLogic.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

#include "AtomicFile.h"
#include "PolControllerCypress.h"
#include "PromptHost.h"
#include "services/AppCounters.h"

namespace travo {

namespace {

int Box(const std::string& text, unsigned flags) { return AppCounters().AppMessageBox(text, flags); }

}  // namespace

int CypressEepromBlocks::WriteEepromBlock(uint16_t address, const uint8_t* data, int count) {
  return m_driver.WriteMemory(address, data, count) == 1 ? 0 : 1;
}

bool CypressEepromBlocks::ReadEepromBlock(uint16_t address, uint8_t* buffer, int count) {
  return m_driver.ReadMemory(address, buffer, count) == 0;
}

EepromTransferEngine PolControllerFirmwareLogic::Engine() {
  EepromCallbacks callbacks;
  callbacks.beforeChunk = [this] {
    if (pump) pump();
  };
  callbacks.phase = [this](EepromPhase phase) {
    status = phase == EepromPhase::kWriting     ? "Writing"
             : phase == EepromPhase::kComparing ? "Comparing"
                                                : "Downloading";
    Refresh();
  };
  callbacks.progress = [this](int64_t position, int64_t range) {
    progressRange = range;
    progressPosition = position;
    char text[16];
    std::snprintf(text, sizeof text, "%3d%%", EepromPercent(position, range));
    percentText = text;
    Refresh();
  };
  return EepromTransferEngine(m_blocks, std::move(callbacks));
}

bool PolControllerFirmwareLogic::ReadImage(std::vector<uint8_t>& image, uint32_t& address) {
  std::ifstream file(imagePath, std::ios::binary);
  if (!file) {
    Box("Cannot open the file " + imagePath + ".", MB_ICONEXCLAMATION);
    return false;
  }
  image.assign(kEepromMaxTransfer + 1, 0);
  file.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  image.resize(static_cast<size_t>(file.gcount()));
  if (image.size() > kEepromMaxTransfer) {
    Box(kEepromTooLarge, MB_ICONEXCLAMATION);
    return false;
  }
  if (!ParseHexField(destination, address)) {
    Box("Invalid destination address.", MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

bool PolControllerFirmwareLogic::Update() {
  std::vector<uint8_t> image;
  uint32_t address = 0;
  if (!ReadImage(image, address)) return false;
  progressRange = 2 * static_cast<int64_t>(image.size());
  if (Engine().WriteAndVerify(address, image) != EepromResult::kOk) return false;
  Box("Update was successful!", MB_ICONINFORMATION);
  status.clear();
  Refresh();
  return true;
}

bool PolControllerFirmwareLogic::Compare() {
  std::vector<uint8_t> image;
  uint32_t address = 0;
  if (!ReadImage(image, address)) return false;
  progressRange = static_cast<int64_t>(image.size());
  if (Engine().Compare(address, image) != EepromResult::kOk) return false;
  Box("EEPROM matches buffer!", MB_ICONINFORMATION);
  return true;
}

bool PolControllerFirmwareLogic::Download(const std::string& target) {
  uint32_t address = 0, count = 0;
  if (!ParseHexField(source, address) || !ParseHexField(length, count)) {
    Box("Invalid source address or length.", MB_ICONEXCLAMATION);
    return false;
  }
  imagePath = target;
  Refresh();
  std::vector<uint8_t> data;
  progressRange = count;
  if (Engine().Read(address, count, data) != EepromResult::kOk) return false;
  if (!WriteFileAtomically(target, std::string(data.begin(), data.end()))) {
    Box("Cannot write the file " + target + ".", MB_ICONEXCLAMATION);
    return false;
  }
  Refresh();
  return true;
}

}  // namespace travo
