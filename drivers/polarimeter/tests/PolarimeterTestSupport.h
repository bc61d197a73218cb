// Fixture of the polarimeter driver tests: a polarimeter driver on a channel
// of the simulated transport with the instrument model's polarimeter behind
// it, or on a simulated USB instrument; the application services are recorded
// and the clock is fake (VelkTest).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "VelkDriverPolarimeter.h"
#include "VelkTestSupport.h"

namespace travo::test {

class PolarimeterTest : public VelkTest {
 protected:
  static constexpr int kTimeoutMs = 5000;  // the simulated channel's timeout

  void TearDown() override {
    pol.reset();
    m_usbModel = nullptr;
    VelkTest::TearDown();
  }

  // A polarimeter of `model` on the simulated transport, not connected.
  CVelkDriverPolarimeter& SimPolarimeter(const std::string& model = "KX-10") {
    int channel = VelkAPI_SetDescriptor(-1, "Sim", "VelkSim.dll", "velk", 0, kTimeoutMs);
    EXPECT_GE(channel, 0);
    m_model = std::make_unique<sim::SimVelkModel>(*sim::SimTransport::Instance().Link("velk").instrument);
    m_model->SetIdentityKey("MDL", model);
    m_model->Polarimeter().Enable();
    pol = std::make_unique<CVelkDriverPolarimeter>(0);
    pol->SetDescriptor("Sim::velk");
    EXPECT_EQ(pol->SetLinkHandle(channel), 0);
    m_simChannel = channel;
    return *pol;
  }
  // The same, connected in `mode`; the connect's traffic and writes are
  // forgotten.
  CVelkDriverPolarimeter& ConnectedPolarimeter(int mode = 1, const std::string& model = "KX-10") {
    CVelkDriverPolarimeter& driver = SimPolarimeter(model);
    driver.SetMeasurementMode(mode);
    EXPECT_EQ(driver.Connect(), 0);
    Instrument().ClearReceived();
    m_model->ClearWrites();
    return driver;
  }
  // A polarimeter of `model` on a simulated USB instrument with serial
  // "P9", reached through "USB::P9", connected in single mode.
  CVelkDriverPolarimeter& UsbPolarimeter(const std::string& model) {
    sim::SimVelkModel& instrument = UsbInstrument(0, 0x1008, "P9", model);
    instrument.Polarimeter().Enable();
    m_usbModel = &instrument;
    pol = std::make_unique<CVelkDriverPolarimeter>(0);
    pol->SetDescriptor("USB::P9");
    pol->SetMeasurementMode(1);
    EXPECT_EQ(pol->Connect(), 0);
    return *pol;
  }

  sim::SimVelkPolarimeter& SimPol() { return m_usbModel ? m_usbModel->Polarimeter() : Model().Polarimeter(); }

  // WaitForMeasurement until it answers anything but 1540 (the reader runs
  // on its own thread; the fake clock lets its pauses pass at once).
  int AwaitResult() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int r = CVelkDriverPolarimeter::kStillRunning;
    while ((r = pol->WaitForMeasurement()) == CVelkDriverPolarimeter::kStillRunning &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return r;
  }

  std::unique_ptr<CVelkDriverPolarimeter> pol;
  sim::SimVelkModel* m_usbModel = nullptr;
};

}  // namespace travo::test
