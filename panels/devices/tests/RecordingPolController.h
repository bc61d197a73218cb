// A polarization controller for the controller bars' tests: a driver that
// answers from its fields and records every call that changes the
// controller (and every settings read) in a log it shares with the device,
// and a device with a switchable stabilizer that logs into the same list.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DevicePolControllerGeneric.h"
#include "DriverGeneric.h"
#include "Format.h"
#include "PolControllerGeneric.h"
#include "VelkDriverGeneric.h"

namespace travo::test {

using ControllerLog = std::vector<std::string>;

template <class DriverBase>
class RecordingControllerDriver : public DriverBase, public CDriverPolControllerGeneric {
 public:
  template <class... Args>
  explicit RecordingControllerDriver(ControllerLog& log, Args&&... args)
      : DriverBase(std::forward<Args>(args)...), m_log(log) {}

  int ReadSettings() override {
    Record("ReadSettings");
    ++settingsReads;
    settingsRead = true;
    OnSettingsRead();
    return 0;
  }
  bool IsControllerSettingsRead() override { return settingsRead; }

  int SetScramblingMode(int value) override {
    mode = value;
    return Record(StrFormat("SetScramblingMode %d", value));
  }
  int QueryScramblingMode(int* value) override {
    ++modeQueries;
    *value = mode;
    return 0;
  }
  int GetScramblingMode(int* value) override {
    *value = mode;
    return 0;
  }
  int GetSeqLength(int* value) override { return Get(seqLength, value); }
  int SetSeqLength(int value) override {
    seqLength = value;
    return Timing(StrFormat("SetSeqLength %d", value));
  }
  int SetRepetitionRate(float kHz) override {
    rate = takenRate > 0.0f ? takenRate : kHz;
    return Timing(StrFormat("SetRepetitionRate %.3f", kHz));
  }
  int GetRepetitionRate(float* kHz) override { return Get(rate, kHz); }
  int SetSynchronization(int value) override {
    sync = value;
    return Timing(StrFormat("SetSynchronization %d", value));
  }
  int GetSynchronization(int* value) override { return Get(sync, value); }
  int SetTimeBase(int value) override {
    timeBase = value;
    return Timing(StrFormat("SetTimeBase %d", value));
  }
  int GetTimeBase(int* value) override { return Get(timeBase, value); }
  int SetPrescaler(int value) override {
    prescaler = value;
    return Timing(StrFormat("SetPrescaler %d", value));
  }
  int GetPrescaler(int* value) override { return Get(prescaler, value); }
  int SetHoldOff(int value) override {
    holdOff = value;
    return Timing(StrFormat("SetHoldOff %d", value));
  }
  int GetHoldOff(int* value) override { return Get(holdOff, value); }

  int GetChannelCount() override { return channels; }
  float GetMaxRetardation() override { return maxRetardation; }
  int SetChannelValue(int channel, float value) override {
    return Record(StrFormat("SetChannelValue %d %.4f", channel, static_cast<double>(value)));
  }
  // Either all channels at once (readsAll) or up to a count.
  int ReadChannelValues(float* out) override {
    if (!readsAll) return 0;
    for (int c = 0; c < channels && c < static_cast<int>(values.size()); ++c) out[c] = values[static_cast<size_t>(c)];
    return 0;
  }
  int GetChannelValues(float* out, int count) override {
    if (readsAll) return 0;
    for (int c = 0; c < count && c < 3; ++c) out[c] = values[static_cast<size_t>(c)];
    return 0;
  }
  int WriteChannelBlock(const float* cells, int columns, int rows) override {
    written.assign(cells, cells + static_cast<size_t>(columns) * static_cast<size_t>(rows));
    if (writeStatus == 0) seqLength = rows;  // an uploaded sequence plays all its rows
    Record(StrFormat("WriteChannelBlock %d %d", columns, rows));
    return writeStatus;
  }
  int UploadRandomSequence(int rows) override {
    seqLength = rows;
    return Record(StrFormat("UploadRandomSequence %d", rows));
  }
  std::string GetIdString() override { return "ID42"; }

  // The controller's state.
  float rate = 5.0f;
  float takenRate = 0.0f;  // > 0: the rate the controller takes whatever it is given
  int timeBase = 1;
  int sync = 5;
  int holdOff = 0;
  int prescaler = 0;
  int seqLength = 12;
  int mode = 0;
  bool timingSupported = true;  // false: timing answers 64 (as the USB controller)
  bool settingsRead = true;
  int settingsReads = 0;
  int modeQueries = 0;
  int channels = 5;
  float maxRetardation = 6.2831853f;
  bool readsAll = true;
  std::array<float, 5> values{};
  std::vector<float> written;
  int writeStatus = 0;

 protected:
  virtual void OnSettingsRead() {}

 private:
  int Record(const std::string& call) {
    m_log.push_back(call);
    return 0;
  }
  int Timing(const std::string& call) {
    if (!timingSupported) return kNotSupported;
    return Record(call);
  }
  template <class T>
  int Get(const T& value, T* out) {
    if (!timingSupported) return kNotSupported;
    *out = value;
    return 0;
  }

  ControllerLog& m_log;
};

// A controller driver outside the Velk family (as the USB controller).
using FakeControllerDriver = RecordingControllerDriver<CDriverGeneric>;

// A controller driver of the Velk family (emulated: no library calls),
// whose settings-read flag the Velk base keeps.
class FakeVelkControllerDriver : public RecordingControllerDriver<CVelkDriverGeneric> {
 public:
  explicit FakeVelkControllerDriver(ControllerLog& log) : RecordingControllerDriver(log, 1, 0) {}
  void ForgetSettings() { InvalidateSettings(); }

 protected:
  void OnSettingsRead() override { m_bSettingsRead = 1; }
};

class FakeControllerDevice : public CDevicePolControllerGeneric {
 public:
  FakeControllerDevice(std::unique_ptr<CDriverGeneric> driver, ControllerLog& log, int type = 1) : m_log(log) {
    m_pDriver = std::move(driver);
    SetType(type);
    // The timing settings the bars bind, as the DSP controller declares them
    // (a driver that keeps no timing answers none of them).
    AddTimingSettings();
  }
  bool HasSOPReadout() override { return stabilizer; }
  int GetStabilize(int) override { return stabilizeOn; }
  int SetStabilize(int on) override {
    stabilizeOn = on;
    m_log.push_back(StrFormat("SetStabilize %d", on));
    return 0;
  }

  bool stabilizer = false;
  int stabilizeOn = 0;

 private:
  ControllerLog& m_log;
};

}  // namespace travo::test
