// A device for the HTML/RTF and batch tests: a name, a plot series and a
// measurement record with property lists, and plots that are written as a
// fixed PNG picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "MeasurementGeneric.h"
#include "MeasurementSeries.h"
#include "TestSupport.h"

namespace travo::test {

// A 4 x 3 RGB PNG of 81 bytes.
inline const std::vector<uint8_t>& FixedPng() {
  static const std::vector<uint8_t> png = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x3b, 0x96, 0x39, 0x91, 0x00,
      0x00, 0x00, 0x18, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x60, 0xf8, 0x8f, 0x40, 0x1a, 0x0c,
      0xd7, 0xe1, 0x88, 0x21, 0x80, 0x61, 0x3d, 0x1c, 0x01, 0x00, 0xe1, 0x09, 0x0b, 0xf5, 0xec, 0xb4, 0xf5,
      0x7c, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return png;
}

class HtmlReportDevice : public CDeviceGeneric {
 public:
  explicit HtmlReportDevice(std::string name = "FakeMeter") : m_name(std::move(name)) {}

  std::string GetDeviceName() override { return m_name; }
  std::string GetName() override { return m_name; }
  CMeasurementSeries* GetPlotSeries(int plot) override {
    m_seriesAsked.push_back(plot);
    return m_hasSeries ? &m_series : nullptr;
  }
  CMeasurementGeneric* GetMeasurementObject() override { return m_hasRecord ? &m_record : nullptr; }
  CMeasurementGeneric* GetCurrentMeasurement(int) override { return GetMeasurementObject(); }
  // Every request is noted as "<plot> <size> <file> <options>"; the picture
  // is written unless writing is switched off.
  int CreatePlotView(int plot, int size, const std::string& file, unsigned options) override {
    m_plotCalls.push_back(std::to_string(plot) + " " + std::to_string(size) + " " + file + " " +
                          std::to_string(options));
    if (m_writePlots) WriteBytes(file, FixedPng());
    return 0;
  }
  CObject* GetPlotData() override { return m_document; }
  int OpenPlotByName(const std::string&, int size, const std::string& file, unsigned options) override {
    return CreatePlotView(0, size, file, options);
  }

  std::string m_name;
  bool m_hasSeries = true;
  bool m_hasRecord = true;
  bool m_writePlots = true;
  CMeasurementSeries m_series;
  CMeasurementGeneric m_record;
  // The stored document the device shows; null: none.
  CObject* m_document = nullptr;
  std::vector<int> m_seriesAsked;
  std::vector<std::string> m_plotCalls;
};

}  // namespace travo::test
