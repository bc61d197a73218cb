// Relay command lines into the global remote device, as a remote TCP
// transport sends them, through the real driver library to a simulated USB
// instrument. Each input line is one command. Whatever the lines say, every
// command ends with a status, nothing reads past a buffer, a payload is
// decoded to (length + 1) / 2 bytes, and a fetched reply is upper-case hex of
// whole bytes.
//
// Descriptors are put behind "USB::", so that every channel a line binds uses
// the USB transport over the simulated controllers: no line can reach a
// serial port, a GPIB board or the network of the machine running the fuzzer.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Clock.h"
#include "DeviceRemoteCatcherGlobal.h"
#include "FuzzScratchFolder.h"
#include "RelayHex.h"
#include "SimEzUsb.h"
#include "StringUtil.h"
#include "VelkChannel.h"
#include "VelkDriverDll.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "usb/UsbLayer.h"

using namespace travo;

namespace {

struct Setup {
  Setup() {
    fuzz::MakeScratchFolder("global-relay-fuzz");
    SetClock(&clock);
    usb::SetUsbLayer(&usb);
    usb.Attach(0, 0x1003, "ABC123").instrument->SetHistoryLimit(1);
    // One open held for the whole run keeps the transport's keep-alive
    // thread from starting and stopping on every input.
    held = VelkAPI_SetDescriptor(-1, "Fuzz", "", "USB::ABC123", 0, 1000);
    if (held >= 0) VelkAPI_Open(held);
  }
  FakeClock clock;
  sim::SimEzUsb usb;
  QuietAppDevices devices;
  QuietAppDeviceEvents events;
  ScopedAppDevices devicesScope{devices};
  ScopedAppDeviceEvents eventsScope{events};
  CDeviceRemoteCatcherGlobal global;
  int held = -1;
};

bool IsUpperHex(const std::string& text) {
  if (text.size() % 2) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Keeps the descriptor of a set-descriptor line on the USB transport.
std::string Confined(const std::string& line) {
  const std::string word = "VelkAPI_SetDescriptor ";
  if (line.size() < word.size() || !EqualNoCase(line.substr(0, word.size()), word)) return line;
  return word + "USB::" + line.substr(word.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the transport's keep-alive thread waits on the clock
  // until the process ends.
  static Setup& setup = *new Setup;
  const std::string input(reinterpret_cast<const char*>(data), size);

  // The decoder alone: byte count and round trip.
  const std::vector<uint8_t> decoded = relay::DecodeHex(input);
  if (decoded.size() != (input.size() + 1) / 2) __builtin_trap();
  if (relay::DecodeHex(relay::EncodeHex(decoded.data(), decoded.size())) != decoded) __builtin_trap();

  size_t start = 0;
  for (int lines = 0; start <= input.size() && lines < 16; ++lines) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = Confined(input.substr(start, end - start));
    start = end + 1;
    // The base vocabulary has a fuzz target of its own; its slow commands
    // are left out here.
    if (line.rfind("TestData", 0) == 0) continue;
    std::string reply;
    const int status = setup.global.ExecuteCommand(line, nullptr, 0, reply);
    if (status == 0 && line.rfind("VelkAPI_SendDatagramGet ", 0) == 0 && !IsUpperHex(reply)) __builtin_trap();
  }
  // No reply stays held into the next input, and the simulator's records of
  // the traffic do not pile up.
  for (int channel = 0; channel < link::Channels().Count(); ++channel) VelkAPI_SendDatagramRelease(channel, 1);
  if (sim::SimUsbDevice* device = setup.usb.Device(0)) {
    std::lock_guard lock(setup.usb.Mutex());
    device->writes.clear();
    device->generalPurpose.clear();
  }
  return 0;
}
