// Fixtures of the Velk driver tests: a driver on a channel of the simulated
// transport ("VelkSim.dll") with the instrument model behind it, or on
// simulated USB instruments through the USB transport; the application's
// log, counters, switches and prompts are recorded, the clock is fake.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "NamedLock.h"
#include "PromptHost.h"
#include "SimEzUsb.h"
#include "SimTransport.h"
#include "SimVelkModel.h"
#include "TestSupport.h"
#include "VelkChannel.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "usb/UsbLayer.h"

namespace travo::test {

// Whether another user could take the simulated transport's lock now, that
// is, no kept reply holds it.
inline bool SimTransportLockFree() {
  NamedLock probe("VelkVelkSim.dll");
  if (!probe.Lock(0)) return false;
  probe.Unlock();
  return true;
}

// A driver that lets a test reach the request helpers.
class TestVelkDriver : public CVelkDriverGeneric {
 public:
  using CVelkDriverGeneric::CVelkDriverGeneric;
  using CVelkDriverGeneric::Reply;
  using CVelkDriverGeneric::Request;
};

class VelkTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::SimTransport::Instance().Reset(); }
  void TearDown() override {
    m_driver.reset();
    m_usbModels.clear();
    for (int channel = 0; channel < link::Channels().Count(); ++channel) VelkAPI_Close(channel);
    usb::SetUsbLayer(nullptr);
  }

  // A driver bound to the simulated transport device `device`, its channel
  // handed in; not connected yet.
  TestVelkDriver& SimDriver(const std::string& device = "velk") {
    int channel = VelkAPI_SetDescriptor(-1, "Sim", "VelkSim.dll", device.c_str(), 0, 5000);
    EXPECT_GE(channel, 0);
    m_model = std::make_unique<sim::SimVelkModel>(*sim::SimTransport::Instance().Link(device).instrument);
    m_driver = std::make_unique<TestVelkDriver>(0, 0);
    m_driver->SetDescriptor("Sim::" + device);
    EXPECT_EQ(m_driver->SetLinkHandle(channel), 0);
    m_simChannel = channel;
    return *m_driver;
  }
  // The same, connected; the connect's traffic and writes are forgotten.
  TestVelkDriver& ConnectedSimDriver(const std::string& device = "velk") {
    TestVelkDriver& driver = SimDriver(device);
    EXPECT_EQ(driver.Connect(), 0);
    Instrument().ClearReceived();
    m_model->ClearWrites();
    return driver;
  }
  // Connects the simulated-transport driver again: a disconnect lets its
  // channel go, so it is handed in anew.
  int Reconnect() {
    m_driver->Disconnect();
    m_driver->SetLinkHandle(m_simChannel);
    return m_driver->Connect();
  }
  sim::SimVelkModel& Model() { return *m_model; }
  sim::SimInstrument& Instrument() { return m_model->Instrument(); }
  sim::SimLink& Link(const std::string& device = "velk") { return sim::SimTransport::Instance().Link(device); }

  // A simulated USB instrument at `index` behind the USB transport, with a
  // model of its own.
  sim::SimVelkModel& UsbInstrument(int index, uint16_t product, const std::string& serial,
                                   const std::string& model = "KX-1") {
    usb::SetUsbLayer(&m_usb);
    sim::SimUsbDevice& device = m_usb.Attach(index, product, serial, model);
    return *m_usbModels.emplace_back(std::make_unique<sim::SimVelkModel>(*device.instrument));
  }
  // A driver for USB instruments with the descriptor given.
  TestVelkDriver& UsbDriver(const std::string& descriptor) {
    m_driver = std::make_unique<TestVelkDriver>(0, 0);
    m_driver->SetDescriptor(descriptor);
    return *m_driver;
  }

  // Requests the instrument answered, without the reconnect-statistics
  // reads of the driver library (which make no traffic).
  std::vector<sim::SimRequest> Requests() { return Instrument().Requests(); }

  // Temporary files (the module-string copy) go to a private folder.
  TempDir m_temp;
  ScopedEnv m_tmpdir{"TMPDIR", m_temp.Path().string()};
  FakeClock m_clock;
  ScopedClock m_scopedClock{m_clock};
  RecordingAppLog m_log;
  ScopedAppLog m_scopedLog{m_log};
  RecordingAppCounters m_counters;
  ScopedAppCounters m_scopedCounters{m_counters};
  RecordingAppEnvironment m_environment;
  ScopedAppEnvironment m_scopedEnvironment{m_environment};
  ScriptedPromptHost m_prompts;
  ScopedPromptHost m_scopedPrompts{m_prompts};
  sim::SimEzUsb m_usb;
  std::unique_ptr<sim::SimVelkModel> m_model;
  std::vector<std::unique_ptr<sim::SimVelkModel>> m_usbModels;
  std::unique_ptr<TestVelkDriver> m_driver;
  int m_simChannel = -1;
};

}  // namespace travo::test
