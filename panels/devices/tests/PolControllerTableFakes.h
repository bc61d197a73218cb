// Test doubles for the controller's SOP-table and debug bars: a controller
// driver and a controller device that write every action into one log, and
// device events that reach the device as the application hands them on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DeviceBarBase.h"
#include "DevicePolControllerGeneric.h"
#include "DriverGeneric.h"
#include "Format.h"
#include "PolControllerGeneric.h"
#include "services/AppDeviceEvents.h"

namespace travo::test {

using ActionLog = std::vector<std::string>;

// A three-channel controller that notes the drive tables it is sent.
class RecordingControllerDriver : public CDriverGeneric, public CDriverPolControllerGeneric {
 public:
  explicit RecordingControllerDriver(ActionLog& log) : m_log(log) {}
  int GetChannelCount() override { return 3; }
  int WriteLookupTable(int toMemory, int bank, double offset, double sinWeight, double cosWeight,
                       double amplitude) override {
    m_log.push_back(StrFormat("WriteLookupTable %d %d %.4f %.4f %.4f %.6f", toMemory, bank, offset, sinWeight,
                              cosWeight, amplitude));
    lastAmplitude = amplitude;
    return 0;
  }
  double lastAmplitude = 0.0;

 private:
  ActionLog& m_log;
};

// A controller device whose abilities a test sets and whose actions are
// logged; it hands its notifications to the bar given in `bar`.
class RecordingController : public CDevicePolControllerGeneric {
 public:
  explicit RecordingController(ActionLog& log) : m_log(log) {
    auto owned = std::make_unique<RecordingControllerDriver>(log);
    driver = owned.get();
    m_pDriver = std::move(owned);
  }

  // Rows of the SOP table (s1, s2, s3 each) and a wave-plate table of the
  // same rows, three channels.
  void SetTable(const std::vector<std::vector<double>>& rows) {
    m_SOPTable.SetSize(static_cast<int>(rows.size()), 3);
    m_ReachedSOPTable.SetSize(static_cast<int>(rows.size()), 3);
    m_ChannelTable.SetCellTypeDouble();
    m_bChannelTablePrepared = 1;
    m_ChannelTable.SetSize(static_cast<int>(rows.size()), 3);
    for (size_t r = 0; r < rows.size(); ++r)
      for (int c = 0; c < 3; ++c) {
        *m_SOPTable.GetDoubleCell(static_cast<int>(r), c) = rows[r][static_cast<size_t>(c)];
        *m_ChannelTable.GetDoubleCell(static_cast<int>(r), c) = 100.0 * static_cast<double>(r + 1) + c;
      }
  }
  // The next MeasureCurrentSOP finds this reading.
  void SetReading(const CStokesVector& sop) {
    reading = sop;
    hasReading = true;
  }

  bool HasSOPReadout() override { return canSOP; }
  bool HasSOPReadoutOption() override { return canDOP; }
  int GetStabilize(int) override { return stabilizerOn ? 1 : 0; }
  int SetStabilize(int on) override {
    stabilizerOn = on != 0;
    return Log(StrFormat("SetStabilize %d", on));
  }
  int StopScrambling() override { return Log("StopController"); }
  int GoToSOPTableEntry(int row) override { return Log(StrFormat("GoToSOPTableEntry %d", row)); }
  // The controller holds the wavelength it was set to.
  int SetWavelength(double nm) override {
    wavelength = nm;
    return Log(StrFormat("SetWavelength %.3f", nm));
  }
  int GetWavelength(double* nm) override {
    *nm = wavelength;
    return 0;
  }
  int SetSequenceRate(double kHz, int timeBase) override {
    return Log(StrFormat("SetSequenceRate %.3f %d", kHz, timeBase));
  }
  int ShowControllerProperties() override { return Log("ShowControllerProperties"); }
  int AdjustSequence() override { return Log("AdjustSequence"); }
  int LoadSOPTable(const std::string& path) override { return Log("LoadSOPTable " + path); }
  int UpdateCurrentSOP() override {
    if (!hasReading) return 0;
    m_CurrentSOP.SetRowCount(1);
    *m_CurrentSOP.GetStokesRows() = reading;
    return 0;
  }
  void NotifyBars(int what, int hint, int value) override {
    notifications.push_back(StrFormat("%d %d %d", what, hint, value));
    if (bar) bar->UpdateFromDevice(what, hint, value);
  }

  RecordingControllerDriver* driver;
  CDeviceBarBase* bar = nullptr;
  bool canSOP = true;
  bool canDOP = false;
  bool stabilizerOn = false;
  double wavelength = 1550.0;
  CStokesVector reading;
  bool hasReading = false;
  std::vector<std::string> notifications;

 private:
  int Log(const std::string& action) {
    m_log.push_back(action);
    return 0;
  }
  ActionLog& m_log;
};

// Device events as the application delivers them: recorded, then handed to
// the device (which passes them on to its bars).
class DeliveringDeviceEvents : public RecordingAppDeviceEvents {
 public:
  explicit DeliveringDeviceEvents(CDeviceGeneric& device) : m_device(device) {}
  void BroadcastDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument) override {
    RecordingAppDeviceEvents::BroadcastDeviceEvent(source, mask, argument);
    m_device.OnDeviceEvent(source, mask, argument);
  }
  std::vector<uint32_t> Masks() const {
    std::vector<uint32_t> masks;
    for (const auto& event : DeviceEvents()) masks.push_back(event.mask);
    return masks;
  }

 private:
  CDeviceGeneric& m_device;
};

}  // namespace travo::test
