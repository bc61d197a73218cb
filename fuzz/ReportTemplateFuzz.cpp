// Any bytes as a PDF report template, rendered for a device that shows a
// small table record and whose plots are a fixed PNG. The report must end
// (success or failure) without a crash, and a failed one writes nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FakeReportDevice.h"
#include "FuzzScratchFolder.h"
#include "MeasurementTable.h"
#include "PropertyList.h"
#include "ReportGenerator.h"
#include "ReportSettings.h"

namespace {

// Keeps each input quick: nested loops end at the budget, not at a time-out.
class FuzzGenerator : public CReportGenerator {
 public:
  FuzzGenerator() { m_commandLimit = 20000; }
};

struct Scene {
  Scene() {
    folder = travo::fuzz::MakeScratchFolder("fuzz-report-template");
    std::filesystem::create_directories(folder / "ReportTemplates");
    const auto& png = travo::test::FixedPlotPng();
    std::ofstream(folder / "ReportTemplates" / "logo.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    table.SetCellTypeDouble();
    table.SetSize(3, 2);
    table.GetColumnNames() = {"Index", "*Power"};
    for (int r = 0; r < 3; ++r) *table.GetDoubleCell(r, 0) = r;
    table.GetProperties().SetString("DUT", "fibre (7)");
    table.GetProperties().SetDouble("Loss", 0.25);
    device.record = &table;
  }
  std::filesystem::path folder;
  CMeasurementTable table;
  travo::test::FakeReportDevice device;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scene scene;
  const std::filesystem::path file = scene.folder / "ReportTemplates" / "fuzz.xml";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const std::string target = (scene.folder / "out.pdf").string();
  std::filesystem::remove(target);
  scene.device.plotCalls.clear();
  FuzzGenerator generator;
  if (generator.GeneratePdf("fuzz.xml", &scene.device, target) != 0 && std::filesystem::exists(target))
    __builtin_trap();
  g_ReportSettings().RemoveAll();
  return 0;
}
