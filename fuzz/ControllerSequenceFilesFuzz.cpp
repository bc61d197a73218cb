// Sequence table files ("Sequence" and "VoltageSequence") into the DSP
// controller's readers and, through its named properties, into an emulated
// DSP controller device.
//
// The first byte chooses: bits 0-3 the element count less one, bit 4 the
// drive-value table (else the element-value table), bit 5 the device path
// (else the reader alone). The rest is the file. A refused file must leave
// the reader's outputs alone; an accepted one has at least one row of the
// right width, and every drive value fits 16 bits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Clock.h"
#include "DevicePolControllerDSP.h"
#include "FuzzScratchFolder.h"
#include "SequenceFiles.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppSettings.h"

namespace {

struct Setup {
  std::filesystem::path folder = travo::fuzz::MakeScratchFolder("fuzz-controller-sequences");
  travo::FakeClock clock;
  travo::ScopedClock installedClock{clock};
  travo::RecordingAppDevices devices;
  travo::ScopedAppDevices installedDevices{devices};
  travo::QuietAppDeviceEvents events;
  travo::ScopedAppDeviceEvents installedEvents{events};
  travo::RecordingAppSettings settings;
  travo::ScopedAppSettings installedSettings{settings};
  CDevicePolControllerDSP* device = nullptr;

  Setup() {
    devices.SetCommonDataFolder(folder.string() + "/");
    settings.WriteSettingInt("Options", "EmulationMode", 1);
    device = new CDevicePolControllerDSP;
    if (device->Activate() != 0) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  static const std::string file = (setup.folder / "sequence.asc").string();
  if (size == 0) return 0;
  const int channels = 1 + (data[0] & 15);
  const bool drive = (data[0] & 16) != 0;
  const bool throughDevice = (data[0] & 32) != 0;
  if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, out);
    std::fclose(out);
  }

  if (throughDevice) {
    std::string reply;
    const int status = setup.device->ExecuteCommand(
        std::string("Set ") + (drive ? "VoltageSequence," : "Sequence,") + file, nullptr, 0, reply);
    if (status != 0 && status != travo::kSequenceFileBadShape && status != travo::kSequenceFileNotLoaded) std::abort();
    return 0;
  }

  int rows = -7;
  if (drive) {
    std::vector<int16_t> cells(1, 99);
    const int status = travo::ReadDriveSequenceFile(file, channels, cells, rows);
    if (status == 0) {
      if (rows < 1 || cells.size() != static_cast<size_t>(rows) * 2 * channels) std::abort();
    } else if (rows != -7 || cells.size() != 1 || cells[0] != 99) {
      std::abort();
    }
  } else {
    std::vector<float> cells(1, 99.0f);
    int columns = -7;
    const int status = travo::ReadChannelSequenceFile(file, channels, cells, rows, &columns);
    if (status == 0) {
      if (rows < 1 || cells.size() != static_cast<size_t>(rows) * channels || columns != channels) std::abort();
    } else if (rows != -7 || cells.size() != 1 || cells[0] != 99.0f) {
      std::abort();
    } else if (status == travo::kSequenceFileNotLoaded ? columns != -7 : (columns < 0 || columns == channels)) {
      // The column count is told exactly when the file loaded with the wrong one.
      std::abort();
    }
  }
  return 0;
}
