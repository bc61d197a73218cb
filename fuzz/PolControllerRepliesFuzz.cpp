// Whatever a DSP polarization controller answers, its driver must end every
// request with a result, never read past a reply and never write past the
// caller's arrays: settings reads, the scrambling-mode query, channel values,
// the state dump, the one-sample polarimeter read and the sequence upload.
//
// Input: the bytes are every request's reply (the reply header's command
// byte, which the acquisition read takes as its column count, from the first
// byte).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Clock.h"
#include "FuzzScratchFolder.h"
#include "PolControllerDSP.h"
#include "SimTransport.h"
#include "VelkDriverDll.h"
#include "services/AppSettings.h"

using namespace travo;

namespace {

// A driver that takes itself as connected without the connect sequence.
class FuzzDsp : public CDriverPolControllerDSP {
 public:
  FuzzDsp() : CDriverPolControllerDSP(0) {}
  void MarkConnected() { m_bConnected = 1; }
};

struct Setup {
  Setup() {
    fuzz::MakeScratchFolder("polcontroller-fuzz");
    SetClock(&clock);
    SetAppSettings(&settings);
    // A stored sequence, so that the sequence modes upload one.
    const float orientation[] = {0.5f, 1.0f, 1.5f, 2.0f};
    FuzzDsp().SaveSequence(2, 2, orientation, nullptr);
    channel = VelkAPI_SetDescriptor(-1, "Fuzz", "VelkSim.dll", "fuzz", 0, 1000);
    // One open held for the whole run keeps the transport module loaded.
    if (channel >= 0 && VelkAPI_Open(channel) != 0) channel = -1;
  }
  FakeClock clock;
  RecordingAppSettings settings;
  int channel = -1;
};

const struct {
  uint16_t typeCode;
  uint8_t command;
  uint8_t module;
} kAddresses[] = {
    {0, 0, 0}, {0, 15, 13}, {0, 16, 13}, {4, 2, 9},   {4, 3, 16},  {4, 5, 16},
    {4, 7, 6}, {4, 9, 13},  {4, 11, 16}, {6, 41, 13}, {6, 44, 13}, {6, 45, 13},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (setup.channel < 0) return 0;
  const std::vector<uint8_t> bytes(data, data + size);
  sim::SimInstrument& instrument = *sim::SimTransport::Instance().Link("fuzz").instrument;
  for (const auto& a : kAddresses) {
    instrument.SetHandler(a.typeCode, a.command, a.module, [&bytes](const sim::SimRequest&) {
      sim::SimReply reply = sim::SimReply::Data(bytes);
      if (!bytes.empty()) reply.command = bytes[0];
      return reply;
    });
  }
  instrument.SetHistoryLimit(1);

  FuzzDsp dsp;
  dsp.SetLinkHandle(setup.channel);
  dsp.MarkConnected();
  int value = 0;
  float values[CDriverPolControllerDSP::kMaxChannels] = {};
  std::vector<std::string> lines;
  dsp.ReadSettings();
  dsp.QueryScramblingMode(&value);
  dsp.GetStatusWord(&value);
  dsp.ReadChannelValues(values);
  dsp.SetChannelValue(0, 1.0f);
  dsp.DumpState(lines);
  dsp.MeasureWithPolarimeter(&value, size > 0 ? data[0] % 8 - 1 : 0);
  dsp.SetScramblingMode(7);
  dsp.UploadRandomSequence(3);
  dsp.AdjustPolarization(nullptr);
  return 0;
}
