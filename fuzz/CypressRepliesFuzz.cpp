// Whatever a USB waveplate controller answers, the driver must end each
// operation with a status and write no further than the caller's buffer.
//
// Input: one byte choosing the operation and its count, then the bytes that
// the unit's bulk reads return (a read gets what is left when less than it
// asked for remains).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Clock.h"
#include "FuzzUsbLayer.h"
#include "PolControllerCypress.h"
#include "Tamsel.h"

namespace {

// One controller (product 0x1007) at ezusb-0. Never destroyed: the transport
// closes its devices through it at exit.
travo::fuzz::FuzzUsbLayer& Layer() {
  static auto* layer = new travo::fuzz::FuzzUsbLayer(0x1007);
  return *layer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The fake clock lets the transport's pauses pass at once.
  static CDriverPolControllerCypress* driver = [] {
    travo::SetClock(new travo::FakeClock);
    travo::usb::SetUsbLayer(&Layer());
    return new CDriverPolControllerCypress(0);
  }();
  if (size < 1) return 0;
  Layer().Feed(nullptr, 0);
  // Reopening clears a failure of the last input.
  if (driver->Connect() != 0 || driver->GetState() != CDriverPolControllerCypress::kController) __builtin_trap();
  const uint8_t choice = data[0];
  Layer().Feed(data + 1, size - 1);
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
    case 2:
      driver->SetScramblingMode(count);
      break;
    case 3:
      driver->SetChannelValue(count % 3, static_cast<float>(count));
      break;
    case 4:
      driver->SetPrescaler(count);
      break;
    case 5: {
      const unsigned char bytes[4] = {1, 2, 3, 4};
      driver->WriteMemory(0x7800, bytes, count % 5);
      break;
    }
    case 6:
      driver->WriteLookupTable(count & 1, count & 2, count, 1.0, 1.0, count);
      break;
    default:
      break;
  }
  return 0;
}
