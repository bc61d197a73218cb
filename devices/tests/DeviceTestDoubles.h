// Stand-ins shared by the device base tests: a driver whose answers the test
// sets and that notes what it is asked, a device that uses it and shows the
// measurements and bars the test hands it, and a record with one data set.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "DriverGeneric.h"
#include "MeasurementGeneric.h"

namespace travo::test {

class FakeDriver : public CDriverGeneric {
 public:
  explicit FakeDriver(std::vector<std::string>* log = nullptr) : m_log(log) {}
  ~FakeDriver() override { Note("~Driver"); }

  int Connect() override {
    Note("Connect");
    m_connected = connectResult == 0;
    return connectResult;
  }
  int Disconnect() override {
    Note("Disconnect");
    m_connected = false;
    return 0;
  }
  int IsConnected() override { return m_connected ? 1 : 0; }
  int Lock() override { return lockGranted; }
  std::string GetDisplayName() override { return "Fake"; }
  int DumpState(std::vector<std::string>& lines) override {
    lines.push_back("A : 1\r\n");
    lines.push_back("B : 2\r\n");
    return 0;
  }

  int connectResult = 0;
  int lockGranted = 1;

 private:
  void Note(const char* call) {
    if (m_log) m_log->push_back(call);
  }
  std::vector<std::string>* m_log;
  bool m_connected = false;
};

class TestDevice : public CDeviceGeneric {
 public:
  bool UsesDriver() override { return usesDriver; }
  // plot -1 is the main measurement.
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override {
    if (plot < 0) return mainMeasurement;
    return plot < static_cast<int>(plotMeasurements.size()) ? plotMeasurements[plot] : nullptr;
  }
  int GetBarCount() override { return static_cast<int>(bars.size()); }
  travo::IDeviceBar* GetBar(int bar) override { return bar >= 0 && bar < GetBarCount() ? bars[bar] : nullptr; }
  int ShowBar(int bar, int show) override {
    shownBars.push_back(std::to_string(bar) + "," + std::to_string(show));
    return 0;
  }

  void SetDriver(std::unique_ptr<CDriverGeneric> driver) { m_pDriver = std::move(driver); }
  void ForceTargetName(const std::string& name) { m_TargetName = name; }
  int& CanLogFlag() { return m_bCanLog; }

  bool usesDriver = false;
  CMeasurementGeneric* mainMeasurement = nullptr;
  std::vector<CMeasurementGeneric*> plotMeasurements;
  std::vector<travo::IDeviceBar*> bars;
  std::vector<std::string> shownBars;
};

// A record offering one 2 x 3 data set "M" with a NaN and an infinity in it,
// and "Empty" of three columns and no rows yet.
class MatrixRecord : public CMeasurementGeneric {
 public:
  int GetDataSetNames(const std::string& name, int& rows, int& columns, std::vector<double>& values,
                      std::vector<std::string>& titles) override {
    if (name == "Empty") {
      rows = 0;
      columns = 3;
      values.clear();
      titles = {"a", "b", "c"};
      return 0;
    }
    if (name != "M") return 17;
    rows = 2;
    columns = 3;
    values = {
        1.5, std::numeric_limits<double>::quiet_NaN(), 0.125, -std::numeric_limits<double>::infinity(), 1234567.891, 2};
    titles = {"a", "b", "c"};
    return 0;
  }
};

}  // namespace travo::test
