#include "Crc16.h"

namespace {

thread_local uint16_t t_crc = 0;

}  // namespace

uint16_t UpdateCRC16(int mode, const uint8_t* data, size_t length) {
  if (mode == 0) t_crc = 0x0000;
  if (mode == 2) t_crc = 0xFFFF;
  uint16_t crc = t_crc;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  t_crc = crc;
  return crc;
}
