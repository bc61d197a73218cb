// Any text as an HTML or RTF report template: the placeholder scan over a
// device with properties and plots, and the scan with an expander that
// knows no key (which must give the text back unchanged).
//
// Input: one byte (bit 0: RTF), then the template text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DeviceGeneric.h"
#include "FileUtils.h"
#include "FuzzScratchFolder.h"
#include "MeasurementGeneric.h"
#include "MeasurementSeries.h"
#include "ReportGenerator.h"
#include "ReportHtml.h"

namespace {

const std::filesystem::path& Scratch() {
  static const std::filesystem::path folder = travo::fuzz::MakeScratchFolder("fuzz_report_placeholders");
  return folder;
}

class FuzzDevice : public CDeviceGeneric {
 public:
  FuzzDevice() {
    m_series.GetProperties().SetString("Title", "#Title#");
    m_record.GetProperties().SetDouble("Wavelength", 1550.0);
    m_record.GetProperties().SetString("Operator", "#A##B#");
  }
  std::string GetDeviceName() override { return "Fuzz"; }
  CMeasurementSeries* GetPlotSeries(int plot) override { return plot == 0 ? &m_series : nullptr; }
  CMeasurementGeneric* GetMeasurementObject() override { return &m_record; }
  // A few bytes for every picture, so the RTF road reads and removes a file.
  int CreatePlotView(int, int, const std::string& file, unsigned) override {
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
      std::fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
      std::fclose(f);
    }
    return 0;
  }

  CMeasurementSeries m_series;
  CMeasurementGeneric m_record;
};

// Reaches the text road's state as a report to a file in the scratch folder
// would set it.
class FuzzGenerator : public CReportGenerator {
 public:
  FuzzGenerator(CDeviceGeneric* device, bool rtf) : CReportGenerator(device, 0) {
    m_templateKind = rtf ? "rtf" : "htm";
    m_targetFolder = Scratch().string();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool rtf = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string unchanged = text;
  travo::report::FillPlaceholders(unchanged, [](const std::string&, std::string&) { return false; });
  if (unchanged != text) std::abort();

  static FuzzDevice device;
  FuzzGenerator generator(&device, rtf);
  generator.SetHtmlText(text);
  if (generator.FillPlaceholders() != 0) std::abort();
  // Text without any '#' is never touched.
  if (text.find('#') == std::string::npos && generator.GetHtmlText() != text) std::abort();
  return 0;
}
