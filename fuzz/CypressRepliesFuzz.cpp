// Whatever a USB waveplate controller answers, the driver must end each
// operation with a status and write no further than the caller's buffer.
//
// Input: one byte choosing the operation and its count, then the bytes that
// the unit's bulk reads return (a read gets what is left when less than it
// asked for remains).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Clock.h"
#include "PolControllerCypress.h"
#include "Tamsel.h"
#include "usb/UsbLayer.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;

// One controller (product 0x1007) at ezusb-0.
class FuzzLayer final : public travo::usb::IUsbLayer {
 public:
  int Open(const std::string& file) override { return file == "ezusb-0" ? 1 : -1; }
  void Close(int) override {}
  bool GetDeviceDescriptor(int, uint8_t* descriptor) override {
    std::memset(descriptor, 0, travo::usb::kDescriptorBytes);
    descriptor[10] = 0x07;
    descriptor[11] = 0x10;
    return true;
  }
  int BulkWrite(int, int, const uint8_t*, int length) override { return length; }
  int BulkRead(int, int, uint8_t* buffer, int length) override {
    size_t n = length < 0 ? 0 : static_cast<size_t>(length);
    if (n > g_size) n = g_size;
    if (n > 0) std::memcpy(buffer, g_data, n);
    g_data += n;
    g_size -= n;
    return static_cast<int>(n);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the transport closes its devices through the layer at
  // exit. The fake clock lets the transport's pauses pass at once.
  static CDriverPolControllerCypress* driver = [] {
    travo::SetClock(new travo::FakeClock);
    travo::usb::SetUsbLayer(new FuzzLayer);
    return new CDriverPolControllerCypress(0);
  }();
  if (size < 1) return 0;
  g_data = nullptr;
  g_size = 0;
  // Reopening clears a failure of the last input.
  if (driver->Connect() != 0 || driver->GetState() != CDriverPolControllerCypress::kController) __builtin_trap();
  const uint8_t choice = data[0];
  g_data = data + 1;
  g_size = size - 1;
  const int count = choice >> 3;
  switch (choice & 7) {
    case 0: {
      // Exactly `count` floats, so that writing past them shows.
      std::vector<float> values(static_cast<size_t>(count));
      driver->GetChannelValues(values.data(), count);
      break;
    }
    case 1: {
      std::vector<unsigned char> buffer(static_cast<size_t>(count));
      driver->ReadMemory(0x7000, buffer.data(), count);
      break;
    }
    case 2: driver->SetScramblingMode(count); break;
    case 3: driver->SetChannelValue(count % 3, static_cast<float>(count)); break;
    case 4: driver->SetPrescaler(count); break;
    case 5: {
      const unsigned char bytes[4] = {1, 2, 3, 4};
      driver->WriteMemory(0x7800, bytes, count % 5);
      break;
    }
    case 6: driver->WriteLookupTable(count & 1, count & 2, count, 1.0, 1.0, count); break;
    default: break;
  }
  return 0;
}
