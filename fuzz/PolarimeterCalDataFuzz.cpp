// Whatever the instrument answers to the calibration-header request, the
// polarimeter driver must take only the entries the reply holds, never read
// past it, and convert its debug memory with whatever header it got (any
// centre, span or count, not-a-number included) without leaving the entries.
//
// Input: the reply to the calibration-header request.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "FuzzScratchFolder.h"
#include "SimTransport.h"
#include "SimVelkModel.h"
#include "SimVelkPolarimeterCal.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"

using namespace travo;

namespace {

struct Setup {
  Setup() {
    folder = fuzz::MakeScratchFolder("polcal-fuzz");
    SetClock(&clock);
    const int channel = VelkAPI_SetDescriptor(-1, "Fuzz", "VelkSim.dll", "polcal", 0, 1000);
    if (channel < 0) return;
    model = std::make_unique<sim::SimVelkModel>(*sim::SimTransport::Instance().Link("polcal").instrument);
    model->Polarimeter().Enable();
    sim::SetDebugMemory(*model, {{0x110, 0x100, 0x100, 0x100}, {0xFFFF, 0, 0x800, 0x7FF}, {0, 0, 0, 0}});
    driver = std::make_unique<CVelkDriverPolarimeter>(0);
    driver->SetDescriptor("Sim::polcal");
    // The instrument's history is not needed; keep it from growing.
    model->Instrument().SetHistoryLimit(1);
    if (driver->SetLinkHandle(channel) != 0 || driver->Connect() != 0 || driver->LoadDebugMemory() != 0) driver.reset();
  }
  std::filesystem::path folder;
  FakeClock clock;
  std::unique_ptr<sim::SimVelkModel> model;
  std::unique_ptr<CVelkDriverPolarimeter> driver;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (!setup.driver) return 0;
  CVelkDriverPolarimeter& driver = *setup.driver;
  setup.model->Polarimeter().SetCalDataReply(std::vector<uint8_t>(data, data + size));

  CVelkDriverPolarimeter::CalDataHeader header;
  std::vector<CVelkDriverPolarimeter::CalDataEntry> entries;
  const int r = driver.ReadCalDataHeader(header, entries);
  const size_t held = size >= 1876 ? (size - 1876) / 140 : 0;
  if (entries.size() > held) __builtin_trap();
  if (r == 0 && size < 1876) __builtin_trap();

  try {
    driver.ConvertDebugMemory(1540.0, 1560.0);
  } catch (int) {
  }
  CVelkDriverPolarimeter::CalDataEntry entry;
  for (float wavelength : {-1.0f, 1500.0f, 1550.0f, 1e30f})
    if (driver.GetCalEntry(wavelength, entry) != 0 && !driver.GetCalDataEntries().empty() &&
        driver.GetCalDataEntries().size() > 1)
      __builtin_trap();
  return 0;
}
