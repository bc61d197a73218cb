// A device for report tests: it shows the measurement record and document
// the test hands it, and its plots are a fixed 40 x 30 pixel PNG (or, when
// asked, a file that is no PNG at all).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "MeasurementGeneric.h"

namespace travo::test {

inline const std::vector<uint8_t>& FixedPlotPng() {
  static const std::vector<uint8_t> png = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x1e, 0x08, 0x02, 0x00, 0x00, 0x00, 0xd1, 0xbf, 0xcb, 0x8a, 0x00,
      0x00, 0x00, 0x2b, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xed, 0xcd, 0x31, 0x0d, 0x00, 0x00, 0x08, 0x03,
      0xb0, 0x69, 0x9a, 0x7f, 0x01, 0xc8, 0x42, 0x06, 0x1c, 0x4d, 0xfa, 0x37, 0xd3, 0x9e, 0x88, 0x58, 0x2c,
      0x16, 0x8b, 0xc5, 0x62, 0xb1, 0x58, 0x2c, 0x16, 0x8b, 0xff, 0xc6, 0x0b, 0x2d, 0x87, 0x7e, 0x8c, 0xa7,
      0x99, 0x4b, 0x96, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return png;
}

class FakeReportDevice : public CDeviceGeneric {
 public:
  struct PlotCall {
    std::string name;
    int size = 0;
    std::string file;
    unsigned options = 0;
  };

  CMeasurementGeneric* GetMeasurementObject() override { return record; }
  CObject* GetPlotData() override { return document; }
  int OpenPlotByName(const std::string& name, int size, const std::string& file, unsigned options) override {
    plotCalls.push_back({name, size, file, options});
    if (plotResult != 0) return plotResult;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (writeNonPng) {
      out << "GIF89a not a png";
    } else {
      const auto& png = FixedPlotPng();
      out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    return out ? 0 : 1;
  }

  CMeasurementGeneric* record = nullptr;
  CObject* document = nullptr;
  int plotResult = 0;
  bool writeNonPng = false;
  std::vector<PlotCall> plotCalls;
};

}  // namespace travo::test
