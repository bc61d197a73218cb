// Whatever the master instrument answers to a GPIB status request, a read
// request or a serial poll, the GPIB master link must end with a result,
// never read past a reply and never keep asking without end.
//
// Input: the first byte is the length of the status reply (cut to what
// follows), then the status reply's bytes; the rest is every read reply. The
// whole input is also the serial-poll reply. The second status request of a
// read is answered "message complete", so every read ends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "SimEzUsb.h"
#include "SimVelkModel.h"
#include "VelkGpibMaster.h"
#include "usb/UsbLayer.h"

using namespace travo;

namespace {

struct Setup {
  Setup() {
    SetClock(&clock);
    usb::SetUsbLayer(&usb);
    device = &usb.Attach(0, 0x1008, "FUZZ01");
    model = std::make_unique<sim::SimVelkModel>(*device->instrument);
    // One open held for the whole run.
    open = master.Open("FUZZ01") == 0;
  }
  FakeClock clock;
  sim::SimEzUsb usb;
  sim::SimUsbDevice* device = nullptr;
  std::unique_ptr<sim::SimVelkModel> model;
  CVelkGpibMaster master;
  bool open = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (!setup.open) return 0;
  const size_t statusLength = size > 0 ? std::min<size_t>(data[0], size - 1) : 0;
  const std::vector<uint8_t> status(data + (size > 0 ? 1 : 0), data + (size > 0 ? 1 : 0) + statusLength);
  const std::vector<uint8_t> readReply(data + (size > 0 ? 1 : 0) + statusLength, data + size);
  const std::vector<uint8_t> whole(data, data + size);

  sim::SimInstrument& instrument = *setup.device->instrument;
  auto statusCalls = std::make_shared<int>(0);
  instrument.SetHandler(0, 25, 0, [status, statusCalls](const sim::SimRequest&) {
    if ((*statusCalls)++ % 2 == 0) return sim::SimReply::Data(status);
    return sim::SimReply::Data({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x80, 0, 0, 0});
  });
  instrument.SetHandler(0, 23, 13, [readReply](const sim::SimRequest&) { return sim::SimReply::Data(readReply); });
  instrument.SetHandler(0, 26, 13, [whole](const sim::SimRequest&) { return sim::SimReply::Data(whole); });

  int flag = 0;
  setup.master.IsMasterActive(flag);
  setup.master.IsMessageComplete(flag);
  std::string text;
  setup.master.Read(7, text);
  uint16_t statusByte = 0;
  setup.master.ReadStatusByte(7, statusByte);
  return 0;
}
