// Fixture of the GPIB master tests: a simulated USB instrument "ABC123" with
// the Velk model behind the USB transport, its GPIB master port carrying SCPI
// instruments; settings, environment, log and prompts are recorded, the clock
// is fake.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Clock.h"
#include "PromptHost.h"
#include "SimEzUsb.h"
#include "SimScpi.h"
#include "SimVelkModel.h"
#include "VelkChannel.h"
#include "VelkDriverDll.h"
#include "VelkGpibMaster.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "usb/UsbLayer.h"

namespace travo::test {

class GpibMasterTest : public ::testing::Test {
 protected:
  static constexpr const char* kSerial = "ABC123";

  GpibMasterTest() {
    usb::SetUsbLayer(&m_usb);
    m_device = &m_usb.Attach(0, 0x1008, kSerial);
    m_model = std::make_unique<sim::SimVelkModel>(*m_device->instrument);
    m_environment.SetGPIBMasterDescriptor(kSerial);
  }
  ~GpibMasterTest() override {
    while (m_master.IsOpen()) m_master.Close(0);
    while (TheVelkGpibMaster().IsOpen()) TheVelkGpibMaster().Close(0);
    for (int channel = 0; channel < link::Channels().Count(); ++channel) VelkAPI_Close(channel);
    usb::SetUsbLayer(nullptr);
  }

  // A SCPI instrument at a primary address of the master port.
  sim::SimScpi& AddInstrument(int address, const std::string& idn = "SIMCO,SIM-1,0001,1.0") {
    auto& scpi = *m_instruments.emplace_back(std::make_unique<sim::SimScpi>(idn));
    m_model->GpibMaster().Attach(address, &scpi);
    return scpi;
  }
  // The requests of one module and command the instrument answered.
  std::vector<sim::SimRequest> RequestsOf(int module, int command) {
    std::vector<sim::SimRequest> found;
    for (const sim::SimRequest& r : m_device->instrument->Requests())
      if (r.typeCode == 0 && r.module == module && r.command == command) found.push_back(r);
    return found;
  }
  sim::SimVelkGpibMaster& Port() { return m_model->GpibMaster(); }

  FakeClock m_clock;
  ScopedClock m_scopedClock{m_clock};
  RecordingAppSettings m_settings;
  ScopedAppSettings m_scopedSettings{m_settings};
  RecordingAppEnvironment m_environment;
  ScopedAppEnvironment m_scopedEnvironment{m_environment};
  RecordingAppLog m_log;
  ScopedAppLog m_scopedLog{m_log};
  ScriptedPromptHost m_prompts;
  ScopedPromptHost m_scopedPrompts{m_prompts};
  sim::SimEzUsb m_usb;
  sim::SimUsbDevice* m_device = nullptr;
  std::unique_ptr<sim::SimVelkModel> m_model;
  std::vector<std::unique_ptr<sim::SimScpi>> m_instruments;
  CVelkGpibMaster m_master;
};

}  // namespace travo::test
