// What the USB polarization controller's firmware dialog does, without the
// window: write an image file into the controller's EEPROM and verify it,
// compare the EEPROM with a file, copy a range of it into a file. The dialog
// (PolControllerFirmwareDialog.h) shows the fields and calls these.
//
// Files and ranges are limited to 65536 bytes and to the 16-bit address
// space; a larger file or a range past 0xFFFF is refused before anything is
// sent. A failed read fails a download and writes no file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "EepromTransfer.h"

class CDriverPolControllerCypress;

namespace travo {

// The controller driver's memory commands as EEPROM blocks.
class CypressEepromBlocks final : public IEepromBlocks {
 public:
  explicit CypressEepromBlocks(CDriverPolControllerCypress& driver) : m_driver(driver) {}
  int WriteEepromBlock(uint16_t address, const uint8_t* data, int count) override;
  bool ReadEepromBlock(uint16_t address, uint8_t* buffer, int count) override;

 private:
  CDriverPolControllerCypress& m_driver;
};

class PolControllerFirmwareLogic {
 public:
  // The fields as the dialog shows them.
  std::string imagePath;
  std::string destination = "0000";  // hexadecimal, at most 4 characters
  std::string source = "7000";       // hexadecimal
  std::string length = "1000";       // hexadecimal byte count
  std::string status;                // "Writing", "Comparing", "Downloading", or empty
  std::string percentText = "0%";
  int64_t progressRange = 0;
  int64_t progressPosition = 0;

  // Called before every chunk (the paint-only pump) and after every change
  // of the fields above.
  std::function<void()> pump;
  std::function<void()> refresh;

  explicit PolControllerFirmwareLogic(IEepromBlocks& blocks) : m_blocks(blocks) {}

  // Each gives true when it ran to its success (its message shown, where it
  // has one); false after a message.
  bool Update();
  bool Compare();
  // Reads source/length from the EEPROM into `target`; the image path then
  // names it.
  bool Download(const std::string& target);

 private:
  bool ReadImage(std::vector<uint8_t>& image, uint32_t& address);
  EepromTransferEngine Engine();
  void Refresh() {
    if (refresh) refresh();
  }

  IEepromBlocks& m_blocks;
};

}  // namespace travo
