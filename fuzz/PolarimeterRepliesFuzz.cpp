// Whatever a polarimeter answers to a sample read or a processed-SOP read, the
// driver must end with a result, never write past the buffer it sized, never
// read past the reply and never allocate more than the instrument's own
// sample limit allows.
//
// Input: byte 0 picks the acquisition mode (1, 2, 5 or none), byte 1 is the
// reply header's command byte (the words per sample), the rest is the reply
// to every sample read and every processed-SOP read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Clock.h"
#include "FuzzScratchFolder.h"
#include "SimTransport.h"
#include "SimVelkModel.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"

using namespace travo;

namespace {

struct Setup {
  Setup() {
    folder = fuzz::MakeScratchFolder("pol-fuzz");
    SetClock(&clock);
    const int channel = VelkAPI_SetDescriptor(-1, "Fuzz", "VelkSim.dll", "polfuzz", 0, 1000);
    if (channel < 0) return;
    model = new sim::SimVelkModel(*sim::SimTransport::Instance().Link("polfuzz").instrument);
    model->SetIdentityKey("MDL", "KX-10");
    model->Polarimeter().Enable();
    driver = new CVelkDriverPolarimeter(0);
    driver->SetDescriptor("Sim::polfuzz");
    driver->SetLinkHandle(channel);
    driver->SetMeasurementMode(1);
    if (driver->Connect() != 0) driver = nullptr;
    model->Instrument().SetHistoryLimit(1);
  }
  std::filesystem::path folder;
  FakeClock clock;
  // Kept for the whole run (the transport module stays loaded with them).
  sim::SimVelkModel* model = nullptr;
  CVelkDriverPolarimeter* driver = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (!setup.driver || size < 2) return 0;
  static const int kModes[] = {1, 2, 5, 0};
  const int mode = kModes[data[0] & 3];
  const uint8_t words = data[1];
  const std::vector<uint8_t> bytes(data + 2, data + size);

  sim::SimInstrument& instrument = setup.model->Instrument();
  auto answer = [&bytes, words](const sim::SimRequest&) {
    sim::SimReply reply = sim::SimReply::Data(bytes);
    reply.command = words;
    return reply;
  };
  instrument.SetHandler(6, 45, 13, answer);
  instrument.SetHandler(6, 7, 10, answer);

  CVelkDriverPolarimeter& driver = *setup.driver;
  driver.SetMeasurementMode(mode);
  int done = 0;
  driver.ReadMeasurement(&done, -2, 0x7FFFFFFF);
  for (int first : {0, 512, 1024}) driver.ReadMeasurement(&done, first, 512);
  driver.ReadMeasurement(&done, -1, 0x7FFFFFFF);
  float rows[4 * 4];
  driver.ReadProcessedSOP(1, 4, 1, rows, 1);
  driver.ReadProcessedSOP(1, 4, 1, rows, 4);
  // The continuous buffer keeps growing otherwise.
  driver.GetResult().Reset(1);
  return 0;
}
