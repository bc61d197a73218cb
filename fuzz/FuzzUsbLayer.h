// A USB layer for fuzz targets: one unit at "ezusb-0" of the product given,
// writes always whole, and bulk reads that hand out the fuzz input (a read
// gets what is left when less than it asked for remains).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "usb/UsbLayer.h"

namespace travo::fuzz {

class FuzzUsbLayer final : public travo::usb::IUsbLayer {
 public:
  explicit FuzzUsbLayer(uint16_t product = 0) : m_product(product) {}

  // The bytes the next reads return.
  void Feed(const uint8_t* data, size_t size) {
    m_data = data;
    m_size = size;
  }

  int Open(const std::string& file) override { return file == "ezusb-0" ? 1 : -1; }
  void Close(int) override {}
  bool GetDeviceDescriptor(int, uint8_t* descriptor) override {
    std::memset(descriptor, 0, travo::usb::kDescriptorBytes);
    descriptor[10] = static_cast<uint8_t>(m_product);
    descriptor[11] = static_cast<uint8_t>(m_product >> 8);
    return true;
  }
  int BulkWrite(int, int, const uint8_t*, int length) override { return length; }
  int BulkRead(int, int, uint8_t* buffer, int length) override {
    size_t n = length < 0 ? 0 : static_cast<size_t>(length);
    if (n > m_size) n = m_size;
    if (n > 0) std::memcpy(buffer, m_data, n);
    m_data += n;
    m_size -= n;
    return static_cast<int>(n);
  }

 private:
  uint16_t m_product;
  const uint8_t* m_data = nullptr;
  size_t m_size = 0;
};

}  // namespace travo::fuzz
