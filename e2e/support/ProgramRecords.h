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
#include "RemoteProtocol.h"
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

// The PER contrast application over `start`..`stop` nm in `step` nm steps,
// with its instruments in emulation (controller, laser) and the power meter
// that `program` (the shipped program) comes with a description of, as
// "Choose Instrument Type" adds it.
inline void PERContrastInstruments(SettingsFile& settings, const std::string& program, const char* start,
                                   const char* stop, const char* step) {
  const std::filesystem::path meter = std::filesystem::path(program).parent_path() / "Devices" / "ScpiPowerMeter.xml";
  EXPECT_TRUE(std::filesystem::exists(meter)) << meter;
  settings.Int("Options", "EmulationMode", 1);
  settings.Device("CDevicePolControllerDSP", "0");
  settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
  settings.Device("CDeviceScalarMeter", "0").Text(settings.LastDevice(), "CommandFileName", meter.string());
  settings.Device("CAlgorithmPERContrast", "1")
      .Text(settings.LastDevice(), "WavelengthStart", start)
      .Text(settings.LastDevice(), "WavelengthStop", stop)
      .Text(settings.LastDevice(), "WavelengthStep", step);
}

// One document window as the program's test probe reports it ("Views").
struct ShownView {
  std::string kind;  // "chart" or "sphere"
  std::string target;
  int plot = -1;
  std::vector<std::string> tabs;
  int currentTab = -1;
  std::string identity;
  std::string className;
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // a chart's drawn axes
  bool active = false;

  // The label of the tab in front, empty without one.
  std::string CurrentLabel() const {
    return currentTab >= 0 && currentTab < static_cast<int>(tabs.size()) ? tabs[currentTab] : std::string();
  }
};

inline std::vector<std::string> SplitFields(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::stringstream stream(text);
  while (std::getline(stream, field, separator)) fields.push_back(field);
  if (!text.empty() && text.back() == separator) fields.emplace_back();
  return fields;
}

// The program's document windows, oldest first.
inline std::vector<ShownView> Views(const RunningProgram& program) {
  std::vector<ShownView> views;
  const Answer answer = program.Send("TestProbe", "Views");
  EXPECT_EQ(answer.status, 0) << "the program's test probe";
  std::stringstream lines(answer.reply);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<std::string> f = SplitFields(line, ';');
    if (f.size() != 12) {
      ADD_FAILURE() << "view line: " << line;
      continue;
    }
    ShownView view;
    view.kind = f[0];
    view.target = f[1];
    view.plot = std::atoi(f[2].c_str());
    if (!f[3].empty()) view.tabs = SplitFields(f[3], '|');
    view.currentTab = std::atoi(f[4].c_str());
    view.identity = f[5];
    view.className = f[6];
    view.xMin = std::strtod(f[7].c_str(), nullptr);
    view.xMax = std::strtod(f[8].c_str(), nullptr);
    view.yMin = std::strtod(f[9].c_str(), nullptr);
    view.yMax = std::strtod(f[10].c_str(), nullptr);
    view.active = f[11] == "1";
    views.push_back(view);
  }
  return views;
}

// The opened files' windows ("Gallery" targets), oldest first.
inline std::vector<ShownView> Galleries(const RunningProgram& program) {
  std::vector<ShownView> galleries;
  for (const ShownView& view : Views(program))
    if (view.target.rfind("Gallery", 0) == 0) galleries.push_back(view);
  return galleries;
}

// Closes every opened file's window and waits until their documents are
// gone, not only their windows: a closed window is hidden at once, but its
// document goes only with the window's deletion, and the gallery targets are
// then numbered afresh. A file opened before that would have its target
// renamed under the test. False when they did not go within 20 s.
inline bool CloseGalleries(const RunningProgram& program) {
  for (const ShownView& view : Galleries(program))
    EXPECT_EQ(program.Send(view.target, "PlotClose -1").status, 0) << view.target;
  // A target is found by its first letters: "Gallery" answers while any
  // gallery target is left.
  return Eventually([&] { return program.Send("Gallery", "Dir").status == remote::kStatusNotHandled; },
                    std::chrono::seconds(20));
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
