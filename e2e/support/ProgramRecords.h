// What the tests of the shipped program read back: the rows of a GetPlot
// reply, a record from MeasurementGet's bytes, and the emulated instruments
// of a user who works without hardware.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "MeasurementGeneric.h"
#include "RunningProgram.h"
#include "StoredDoc.h"

namespace travo::e2e {

// The rows of GetPlot's text: numbers separated by commas, one row a line.
inline std::vector<std::vector<double>> ParseRows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<double> row;
    std::stringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) row.push_back(std::strtod(cell.c_str(), nullptr));
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// A record from MeasurementGet's bytes, read by its own Serialize; false for
// bytes that do not hold a whole record.
inline bool ReadRecord(CMeasurementGeneric& record, int type, const std::string& bytes) {
  record.SetMeasurementType(type);
  try {
    SerializeFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), record);
    return true;
  } catch (...) {
    return false;
  }
}

// Emulation with the server on, an emulated polarimeter, DSP controller and
// laser, and `applicationClass` saved with the number `targetNumber`, as a
// user's settings hold them after "Add Application".
inline void EmulatedInstruments(SettingsFile& settings, const std::string& applicationClass,
                                const std::string& targetNumber) {
  settings.Int("Options", "EmulationMode", 1).Int("Options", "ModeRemoteActivated", 1);
  settings.Device("CDevicePolarimeter", "0");
  settings.Device("CDevicePolControllerDSP", "0");
  settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
  settings.Device(applicationClass, targetNumber);
}

// "Save" of `target`'s live document into the program's folder, opened
// again as a stored document.
inline std::unique_ptr<CStoredDoc> SaveAndOpen(const RunningProgram& program, const std::string& target,
                                               const std::string& name) {
  const std::filesystem::path file = program.Root() / name;
  EXPECT_EQ(program.Send(target, "Save " + file.string()).status, 0);
  auto document = std::make_unique<CStoredDoc>();
  EXPECT_TRUE(document->OnOpenDocument(file.string())) << file;
  return document;
}

}  // namespace travo::e2e
