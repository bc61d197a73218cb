// Whatever bytes a USB controller answers with, the transport's chunk
// unpacking must end with a result and stay inside the caller's buffer.
//
// Input: one byte choosing the call and the receive capacity, then the bytes
// that the device's bulk reads return (a read gets what is left when less
// than it asked for remains).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzUsbLayer.h"
#include "Tamsel.h"

namespace {

// Never destroyed: the transport closes its devices through it at exit.
travo::fuzz::FuzzUsbLayer& Layer() {
  static auto* layer = new travo::fuzz::FuzzUsbLayer;
  return *layer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    travo::usb::SetUsbLayer(&Layer());
    return API_OpenDriver("ezusb-0", 0) == 1;
  }();
  if (!installed || size < 1) return 0;
  const uint8_t choice = data[0];
  Layer().Feed(data + 1, size - 1);
  // Capacities around the packet size, exact so that overruns show.
  const int capacity = (choice >> 2) * 16;
  std::vector<uint8_t> rx(static_cast<size_t>(capacity));
  const uint8_t tx[16] = {0x8A, '4', 16, 0, 0, 0, 0, 0x80, 8, 0, 0, 0, 0, 0, 0, 0};
  int r = 0;
  switch (choice & 3) {
    case 0:
      r = API_PutGetBurstVelkPacket("ezusb-0", 0, tx, 16, rx.data(), capacity);
      break;
    case 1:
      r = API_PutGetBurst("ezusb-0", 0, tx, 16, rx.data(), capacity);
      break;
    case 2:
      r = API_GetRxBuffer("ezusb-0", 0, rx.data(), capacity);
      break;
    case 3:
      r = API_GetRxBufferN("ezusb-0", 0, rx.data(), capacity, 4);
      break;
  }
  if (r > capacity) __builtin_trap();
  return 0;
}
