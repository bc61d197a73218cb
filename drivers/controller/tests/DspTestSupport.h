// Fixture of the DSP controller tests: a DSP controller driver on a channel of
// the simulated transport, the instrument model's controller (and, where
// asked, its polarimeter with a polarimeter driver on the same channel)
// behind it; the application's settings are kept in memory, the other
// services recorded and the clock fake (VelkTest).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PolControllerDSP.h"
#include "VelkDriverPolarimeter.h"
#include "VelkTestSupport.h"
#include "services/AppSettings.h"

namespace travo::test {

class DspControllerTest : public VelkTest {
 protected:
  static constexpr int kTimeoutMs = 5000;  // the simulated channel's timeout

  void TearDown() override {
    pol.reset();
    dsp.reset();
    VelkTest::TearDown();
  }

  // A controller of hardware type `hardwareType` (0.2.0), not connected;
  // with its polarimeter module answering the acquisition unless told not to
  // (then the plain acquisition blocks answer).
  CDriverPolControllerDSP& SimDsp(int hardwareType = 2, bool polarimeter = true) {
    m_channel = VelkAPI_SetDescriptor(-1, "Sim", "VelkSim.dll", "velk", 0, kTimeoutMs);
    EXPECT_GE(m_channel, 0);
    m_model = std::make_unique<sim::SimVelkModel>(*sim::SimTransport::Instance().Link("velk").instrument);
    m_model->SetIdentityKey("MDL", "KX-10");
    if (polarimeter) m_model->Polarimeter().Enable();
    m_model->PolController().Enable(hardwareType);
    dsp = std::make_unique<CDriverPolControllerDSP>(0);
    dsp->SetDescriptor("Sim::velk");
    EXPECT_EQ(dsp->SetLinkHandle(m_channel), 0);
    m_simChannel = m_channel;
    return *dsp;
  }
  // The same, connected; the traffic and writes of the connect are
  // forgotten.
  CDriverPolControllerDSP& ConnectedDsp(int hardwareType = 2, bool polarimeter = true) {
    SimDsp(hardwareType, polarimeter);
    EXPECT_EQ(dsp->Connect(), 0);
    Forget();
    return *dsp;
  }
  // A polarimeter driver on the controller's channel, connected in single
  // mode.
  CVelkDriverPolarimeter& ConnectedPolarimeter() {
    pol = std::make_unique<CVelkDriverPolarimeter>(0);
    pol->SetDescriptor("Sim::velk");
    EXPECT_EQ(pol->SetLinkHandle(m_channel), 0);
    pol->SetMeasurementMode(1);
    EXPECT_EQ(pol->Connect(), 0);
    Forget();
    return *pol;
  }
  void Forget() {
    Instrument().ClearReceived();
    m_model->ClearWrites();
    Ctl().ClearRequests();
  }

  sim::SimVelkPolController& Ctl() { return m_model->PolController(); }

  RecordingAppSettings m_settings;
  ScopedAppSettings m_scopedSettings{m_settings};
  std::unique_ptr<CDriverPolControllerDSP> dsp;
  std::unique_ptr<CVelkDriverPolarimeter> pol;
  int m_channel = -1;
};

}  // namespace travo::test
