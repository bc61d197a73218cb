#include "EepromTransfer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "PromptHost.h"
#include "Tamsel.h"
#include "VelkDriverDll.h"
#include "services/AppCounters.h"

namespace travo {

namespace {

constexpr int kWriteCommand = 0x70;
constexpr int kReadCommand = 0x71;
constexpr int kPipe = 0;

EepromResult Refuse(EepromResult result, const char* text) {
  AppCounters().AppMessageBox(text, MB_ICONEXCLAMATION);
  return result;
}

}  // namespace

int UsbEepromBlocks::WriteEepromBlock(uint16_t address, const uint8_t* data, int count) {
  if (count < 1 || count > kEepromBlockBytes) return 1;
  uint8_t payload[2 + kEepromBlockBytes];
  payload[0] = static_cast<uint8_t>(address & 0xFF);
  payload[1] = static_cast<uint8_t>(address >> 8);
  std::memcpy(payload + 2, data, static_cast<size_t>(count));
  uint8_t reply = 0xFF;
  if (USBAPI_SendGenericCommand(m_deviceName.c_str(), kPipe, kWriteCommand, payload, count + 2, &reply, 1) != 1)
    return 1;
  return reply == 0 ? 0 : 1;
}

bool UsbEepromBlocks::ReadEepromBlock(uint16_t address, uint8_t* buffer, int count) {
  if (count < 1 || count > kEepromBlockBytes) return false;
  const uint8_t payload[3] = {static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(count)};
  return USBAPI_SendGenericCommand(m_deviceName.c_str(), kPipe, kReadCommand, payload, 3, buffer, count) == count;
}

int CheckUsbController(int usbDeviceNumber, std::string& deviceName) {
  char name[32];
  std::snprintf(name, sizeof name, "1008_%04d", usbDeviceNumber);
  deviceName = name;
  if (!USBAPI_CheckAvail(name)) {
    VelkErrorMessageBox("Could not open USB Device", kUsbControllerAbsent);  // counts as an open box
    return kUsbControllerAbsent;
  }
  int second = 0;
  if (USBAPI_CheckFirmwareClass(name, kPipe, &second) != kUsbControllerFirmwareClass) {
    AppCounters().AppMessageBox("Quenby.b6 not detected.", MB_OK);
    return kUsbControllerAbsent;
  }
  return 0;
}

int EepromPercent(int64_t position, int64_t range) { return range > 0 ? static_cast<int>(position * 100 / range) : 0; }

EepromTransferEngine::EepromTransferEngine(IEepromBlocks& blocks, EepromCallbacks callbacks)
    : m_blocks(blocks), m_callbacks(std::move(callbacks)) {}

EepromResult EepromTransferEngine::CheckSize(uint32_t address, size_t length) {
  if (length > kEepromMaxTransfer) return Refuse(EepromResult::kTooLarge, kEepromTooLarge);
  // No wrap at 0xFFFF: the last byte must still have an address.
  if (length > 0 && static_cast<uint64_t>(address) + length > kEepromAddressSpace)
    return Refuse(EepromResult::kOutOfRange, kEepromOutOfRange);
  return EepromResult::kOk;
}

EepromResult EepromTransferEngine::WriteAndVerify(uint32_t address, std::span<const uint8_t> image) {
  if (EepromResult size = CheckSize(address, image.size()); size != EepromResult::kOk) return size;
  const int64_t length = static_cast<int64_t>(image.size());
  int64_t remaining = length;
  size_t offset = 0;
  uint32_t at = address;
  while (remaining > 0) {
    if (m_callbacks.beforeChunk) m_callbacks.beforeChunk();
    if (m_callbacks.phase) m_callbacks.phase(EepromPhase::kWriting);
    const int chunk = static_cast<int>(std::min<int64_t>(kEepromBlockBytes, remaining));
    ++m_writes;
    if (m_blocks.WriteEepromBlock(static_cast<uint16_t>(at), image.data() + offset, chunk) != 0)
      return Refuse(EepromResult::kWriteRefused, kEepromWriteFailed);
    remaining -= chunk;
    offset += static_cast<size_t>(chunk);
    at += static_cast<uint32_t>(chunk);
    if (m_callbacks.progress) m_callbacks.progress(length - remaining, 2 * length);
  }
  return ComparePhase(address, image, length, 2 * length);
}

EepromResult EepromTransferEngine::Compare(uint32_t address, std::span<const uint8_t> image) {
  if (EepromResult size = CheckSize(address, image.size()); size != EepromResult::kOk) return size;
  return ComparePhase(address, image, 0, static_cast<int64_t>(image.size()));
}

EepromResult EepromTransferEngine::ComparePhase(uint32_t address, std::span<const uint8_t> image, int64_t base,
                                                int64_t range) {
  const int64_t length = static_cast<int64_t>(image.size());
  int64_t remaining = length;
  size_t offset = 0;
  uint32_t at = address;
  uint8_t readBack[64];
  while (remaining > 0) {
    if (m_callbacks.beforeChunk) m_callbacks.beforeChunk();
    if (m_callbacks.phase) m_callbacks.phase(EepromPhase::kComparing);
    const int chunk = static_cast<int>(std::min<int64_t>(kEepromBlockBytes, remaining));
    std::memset(readBack, 0, sizeof readBack);
    ++m_reads;
    const bool read = m_blocks.ReadEepromBlock(static_cast<uint16_t>(at), readBack, chunk);
    remaining -= chunk;
    if (!read || std::memcmp(readBack, image.data() + offset, static_cast<size_t>(chunk)) != 0)
      return Refuse(EepromResult::kCompareFailed, kEepromCompareFailed);
    offset += static_cast<size_t>(chunk);
    at += static_cast<uint32_t>(chunk);
    if (m_callbacks.progress) m_callbacks.progress(base + length - remaining, range);
  }
  return EepromResult::kOk;
}

EepromResult EepromTransferEngine::Read(uint32_t address, size_t length, std::vector<uint8_t>& out) {
  if (EepromResult size = CheckSize(address, length); size != EepromResult::kOk) return size;
  out.assign(length, 0);
  const int64_t total = static_cast<int64_t>(length);
  int64_t remaining = total;
  size_t offset = 0;
  uint32_t at = address;
  while (remaining > 0) {
    if (m_callbacks.beforeChunk) m_callbacks.beforeChunk();
    if (m_callbacks.phase) m_callbacks.phase(EepromPhase::kDownloading);
    const int chunk = static_cast<int>(std::min<int64_t>(kEepromBlockBytes, remaining));
    ++m_reads;
    if (!m_blocks.ReadEepromBlock(static_cast<uint16_t>(at), out.data() + offset, chunk))
      return Refuse(EepromResult::kReadFailed, kEepromReadFailed);
    remaining -= chunk;
    offset += static_cast<size_t>(chunk);
    at += static_cast<uint32_t>(chunk);
    if (m_callbacks.progress) m_callbacks.progress(total - remaining, total);
  }
  return EepromResult::kOk;
}

bool ParseHexField(const std::string& text, uint32_t& value) {
  size_t pos = 0;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
      pos + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos + 2])))
    pos += 2;
  uint64_t parsed = 0;
  size_t digits = 0;
  while (pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos]))) {
    const char c = text[pos++];
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    parsed = parsed * 16 + static_cast<uint64_t>(digit);
    if (parsed > 0xFFFFFFFFULL) return false;
    ++digits;
  }
  if (digits == 0) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace travo
