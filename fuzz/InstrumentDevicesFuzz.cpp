// Outside input into the instrument devices: SOP table files into the
// controller's table loader, and "Get"/"Set" command lines (as remote clients
// send them) into the controller and polarimeter properties.
//
// The first byte chooses: even, the rest is a table file; odd, the rest is up
// to 16 command lines, each sent to both devices with "Get " or "Set " put in
// front. A table that is refused must leave the table as it was; an accepted
// one has three columns, at least one row and finite values only. Devices are not activated, so
// nothing talks to an instrument and nothing is written outside the scratch
// folder.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Clock.h"
#include "DevicePolControllerGeneric.h"
#include "DevicePolarimeter.h"
#include "FuzzScratchFolder.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path folder = travo::fuzz::MakeScratchFolder("fuzz-instruments");
  static travo::FakeClock clock;
  static travo::ScopedClock installedClock(clock);
  static travo::RecordingAppDevices devices;
  static travo::ScopedAppDevices installedDevices(devices);
  static travo::QuietAppDeviceEvents events;
  static travo::ScopedAppDeviceEvents installedEvents(events);
  static CDevicePolControllerGeneric controller;
  static CDevicePolarimeter polarimeter;
  static const std::string tableFile = (folder / "table.asc").string();

  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    const std::string before = controller.FormatSOPTable();
    if (std::FILE* file = std::fopen(tableFile.c_str(), "wb")) {
      std::fwrite(rest.data(), 1, rest.size(), file);
      std::fclose(file);
    }
    const int status = controller.LoadSOPTable(tableFile);
    if (status == 0) {
      if (controller.GetSOPTable().GetColumnCount() != 3 || controller.GetSOPTableRowCount() < 1) std::abort();
      if (controller.GetSphereOptions().Markers.GetSize() != 2 * controller.GetSOPTableRowCount()) std::abort();
      // Only finite decimal numbers become targets.
      const CMeasurementTable& table = controller.GetSOPTable();
      for (int r = 0; r < table.GetRowCount(); ++r)
        for (int c = 0; c < 3; ++c)
          if (!std::isfinite(table.GetCellValue(r, c))) std::abort();
    } else if (controller.FormatSOPTable() != before) {
      std::abort();
    }
    return 0;
  }
  size_t start = 0;
  for (int line = 0; line < 16 && start <= rest.size(); ++line) {
    size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    const std::string text = rest.substr(start, end - start);
    start = end + 1;
    const std::string before = controller.FormatSOPTable();
    for (const char* verb : {"Get ", "Set "}) {
      std::string reply;
      controller.ExecuteCommand(verb + text, nullptr, 0, reply);
      polarimeter.ExecuteCommand(verb + text, nullptr, 0, reply);
    }
    if (controller.FormatSOPTable() != before) std::abort();
  }
  return 0;
}
