// The USB controller's configuration EEPROM: a block interface (16-bit
// addresses, at most 60 bytes a block) and the one transfer engine that
// every EEPROM update, compare and download uses.
//
// The engine works in chunks of 60 bytes (the last one shorter), pumps the
// caller's paint messages before every chunk and reports progress as a
// position in a range, so that the percentage is position x 100 / range:
// - WriteAndVerify: range 2 x L; writing reaches L (50 %), reading back 2 x L;
// - Compare: range L;
// - Read: range N.
// Refusals and mismatches show their message box (exclamation icon) and end
// the operation; the EEPROM keeps what was written so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace travo {

class IEepromBlocks {
 public:
  virtual ~IEepromBlocks() = default;
  // Writes `count` (1 to 60) bytes at `address`: 0 written, anything else refused.
  virtual int WriteEepromBlock(uint16_t address, const uint8_t* data, int count) = 0;
  // Reads `count` (1 to 60) bytes at `address` into `buffer`: true when all
  // of them arrived.
  virtual bool ReadEepromBlock(uint16_t address, uint8_t* buffer, int count) = 0;
};

// The blocks of an instrument's USB controller through the transport's
// generic command on pipe 0: write 0x70 (address low, high, data; reply 1
// byte, 0 = written), read 0x71 (address low, high, count; reply the bytes).
class UsbEepromBlocks final : public IEepromBlocks {
 public:
  explicit UsbEepromBlocks(std::string deviceName) : m_deviceName(std::move(deviceName)) {}
  int WriteEepromBlock(uint16_t address, const uint8_t* data, int count) override;
  bool ReadEepromBlock(uint16_t address, uint8_t* buffer, int count) override;
  const std::string& DeviceName() const { return m_deviceName; }

 private:
  std::string m_deviceName;
};

inline constexpr int kUsbControllerAbsent = 63;
inline constexpr int kUsbControllerFirmwareClass = 0x72;

// The identity check before EEPROM work: `deviceName` becomes "1008_%04d"
// of the USB device number; 0 when that device answers with firmware class
// 0x72, else 63 after a message ("Could not open USB Device" through the
// driver library's error box with code 63, or "Quenby.b6 not detected.").
int CheckUsbController(int usbDeviceNumber, std::string& deviceName);

inline constexpr int kEepromBlockBytes = 60;
inline constexpr size_t kEepromMaxTransfer = 65536;  // bytes of one image or download
inline constexpr uint32_t kEepromAddressSpace = 0x10000;

inline constexpr const char* kEepromWriteFailed = "failed to write to EEPROM!";
inline constexpr const char* kEepromCompareFailed =
    "EEPROM compare failed ! Do _not_ turn off the device now! Try again to update until it succeeds...";
inline constexpr const char* kEepromReadFailed = "failed to read from EEPROM!";
inline constexpr const char* kEepromTooLarge = "The data does not fit: at most 65536 bytes.";
inline constexpr const char* kEepromOutOfRange = "The data does not fit: the EEPROM ends at address 0xFFFF.";

enum class EepromResult {
  kOk = 0,
  kWriteRefused,   // kEepromWriteFailed was shown
  kCompareFailed,  // kEepromCompareFailed was shown (a failed read back counts as a mismatch)
  kReadFailed,     // Read only: kEepromReadFailed was shown
  kTooLarge,       // more than 65536 bytes: kEepromTooLarge was shown, nothing sent
  kOutOfRange,     // address + length above 0x10000: kEepromOutOfRange was shown, nothing sent
};

enum class EepromPhase { kWriting, kComparing, kDownloading };

struct EepromCallbacks {
  std::function<void()> beforeChunk;                              // e.g. PumpPaintMessages
  std::function<void(EepromPhase)> phase;                         // before every chunk of a phase
  std::function<void(int64_t position, int64_t range)> progress;  // after every chunk
};

// percent = position x 100 / range, integer division (0 for an empty range).
int EepromPercent(int64_t position, int64_t range);

class EepromTransferEngine {
 public:
  explicit EepromTransferEngine(IEepromBlocks& blocks, EepromCallbacks callbacks = {});

  // Writes `image` from `address` on, then reads it back and compares. An
  // empty image sends nothing and succeeds.
  EepromResult WriteAndVerify(uint32_t address, std::span<const uint8_t> image);
  // Reads back and compares only.
  EepromResult Compare(uint32_t address, std::span<const uint8_t> image);
  // Reads `length` bytes from `address` on into `out` (resized to `length`);
  // any failed block read fails the whole read.
  EepromResult Read(uint32_t address, size_t length, std::vector<uint8_t>& out);

  // Block calls made so far (writes and reads), for diagnostics and tests.
  int Writes() const { return m_writes; }
  int Reads() const { return m_reads; }

 private:
  EepromResult CheckSize(uint32_t address, size_t length);
  EepromResult ComparePhase(uint32_t address, std::span<const uint8_t> image, int64_t base, int64_t range);

  IEepromBlocks& m_blocks;
  EepromCallbacks m_callbacks;
  int m_writes = 0;
  int m_reads = 0;
};

// An address or length field read as "%X": leading blanks, an optional
// "0x", hex digits, the rest ignored. False when no digit is read or the value
// is above 0xFFFFFFFF.
bool ParseHexField(const std::string& text, uint32_t& value);

}  // namespace travo
