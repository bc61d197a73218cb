// A simulated optical set-up for the PER contrast application: linearly
// polarized light passes five retarders (the controller's channels, axes
// alternating between S2 and S1 on the sphere) and a polarizer of finite
// extinction in front of a power meter. The meter reads
//   P = P0 ((1 + c) / 2 + (1 - c) / (2 E))   (c = S . a, the polarizer axis)
// in dBm, so the brightest reachable reading is P0 and the darkest P0 / E:
// their ratio is the extinction E, which may depend on the wavelength.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DevicePolControllerGeneric.h"
#include "DeviceScalarMeter.h"
#include "DriverGeneric.h"
#include "DriverScalarGeneric.h"
#include "PolControllerGeneric.h"

namespace travo::test {

struct PolarizerModel {
  std::array<double, 5> channels{};
  double powerMw = 1.0;
  // Extinction (linear) by wavelength (nm).
  std::function<double(double)> extinction = [](double) { return 100.0; };
  double wavelength = 1550.0;
  // Called on each reading (the tests look at the application's state there).
  std::function<void()> onReading;
  int readings = 0;

  double PowerMw() const {
    double s[3] = {1.0, 0.0, 0.0};
    for (size_t i = 0; i < channels.size(); ++i) {
      const double d = channels[i], c = std::cos(d), n = std::sin(d);
      if (i % 2 == 0) {  // about S2: S3, S1 turn
        const double s1 = s[0] * c - s[2] * n, s3 = s[0] * n + s[2] * c;
        s[0] = s1;
        s[2] = s3;
      } else {  // about S1: S2, S3 turn
        const double s2 = s[1] * c - s[2] * n, s3 = s[1] * n + s[2] * c;
        s[1] = s2;
        s[2] = s3;
      }
    }
    const double a[3] = {0.2, 0.3, std::sqrt(1.0 - 0.04 - 0.09)};
    const double cosine = s[0] * a[0] + s[1] * a[1] + s[2] * a[2];
    const double e = extinction(wavelength);
    return powerMw * ((1.0 + cosine) / 2.0 + (1.0 - cosine) / (2.0 * e));
  }
  double ReadDbm() {
    ++readings;
    if (onReading) onReading();
    return 10.0 * std::log10(PowerMw());
  }
};

// Five channels that set the model's retarders; GetConfig gives the
// reference level.
class ModelControllerDriver : public CDriverGeneric, public CDriverPolControllerGeneric {
 public:
  explicit ModelControllerDriver(PolarizerModel& model) : m_model(model) {}
  int Connect() override {
    m_connected = true;
    return 0;
  }
  int Disconnect() override {
    m_connected = false;
    return 0;
  }
  int IsConnected() override { return m_connected ? 1 : 0; }
  int Lock() override {
    if (m_locked) return 0;
    m_locked = true;
    return 1;
  }
  void Unlock() override { m_locked = false; }
  int IsLocked() override { return m_locked ? 1 : 0; }
  int GetChannelCount() override { return 5; }
  int SetChannelValues(const float* values) override {
    for (size_t i = 0; i < 5; ++i) m_model.channels[i] = values[i];
    ++writes;
    return 0;
  }
  std::string GetDisplayName() override { return displayName; }
  int GetConfig(int* flags) override {
    *flags = referenceLevel;
    return 0;
  }
  std::string displayName = "Model Controller";
  int referenceLevel = 0;
  int writes = 0;

 private:
  PolarizerModel& m_model;
  bool m_connected = false;
  bool m_locked = false;
};

class ModelController : public CDevicePolControllerGeneric {
 public:
  explicit ModelController(PolarizerModel& model) {
    auto driver = std::make_unique<ModelControllerDriver>(model);
    controller = driver.get();
    m_pDriver = std::move(driver);
  }
  CDriverPolControllerGeneric* GetPolControllerDriver() override { return controller; }
  ModelControllerDriver* controller;
};

// A power meter reading the model in dBm.
class ModelMeterDriver : public CDriverScalarGeneric {
 public:
  explicit ModelMeterDriver(PolarizerModel& model) : m_model(model) {}
  int Connect() override {
    m_connected = true;
    return 0;
  }
  int Disconnect() override {
    m_connected = false;
    return 0;
  }
  int IsConnected() override { return m_connected ? 1 : 0; }
  int GetPower(double& value) override {
    if (readFailure != 0) {
      value = 0.0;
      return readFailure;
    }
    value = m_model.ReadDbm();
    return 0;
  }
  // The code every read answers while it is not 0 (a meter that stopped
  // answering); 0 reads the model.
  int readFailure = 0;

 private:
  PolarizerModel& m_model;
  bool m_connected = false;
};

class ModelMeter : public CDeviceScalarMeter {
 public:
  explicit ModelMeter(PolarizerModel& model) {
    auto owned = std::make_unique<ModelMeterDriver>(model);
    meter = owned.get();
    m_pDriver = std::move(owned);
  }
  ModelMeterDriver* meter;
};

}  // namespace travo::test
