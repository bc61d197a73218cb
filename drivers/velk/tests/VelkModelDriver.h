// A Velk driver connected to a simulated instrument with its model, through
// a "VelkSim.dll" channel of the real link library, for the tests of the
// variables, files and flash requests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "PromptHost.h"
#include "SimTransport.h"
#include "SimVelkModel.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"

namespace travo::test {

class VelkModelDriverTest : public ::testing::Test {
 protected:
  static constexpr const char* kDevice = "velk-model";
  static constexpr int kTimeoutMs = 10000;

  VelkModelDriverTest()
      : m_logScope(log), m_countersScope(counters), m_promptScope(prompts), m_clockScope(clock) {
    sim::SimTransport::Instance().Reset();
    instrument = sim::SimTransport::Instance().Link(kDevice).instrument;
    model = std::make_unique<sim::SimVelkModel>(*instrument);
    channel = VelkAPI_SetDescriptor(-1, "VelkModel", "VelkSim.dll", kDevice, 0, kTimeoutMs);
  }
  ~VelkModelDriverTest() override {
    driver.Disconnect();
    VelkAPI_Close(channel);
  }

  // Connects through the channel; the requests of the connect are forgotten.
  void Connect() {
    ASSERT_GE(channel, 0);
    ASSERT_EQ(driver.SetLinkHandle(channel), 0);
    ASSERT_EQ(driver.Connect(), 0);
    instrument->ClearReceived();
    model->ClearWrites();
  }

  // The latest request the instrument answered.
  sim::SimRequest LastRequest() const {
    auto requests = instrument->Requests();
    return requests.empty() ? sim::SimRequest{} : requests.back();
  }

  // Notes the channel timeout the transport has while the instrument answers
  // a request of this class and command (SeenTimeout; -1 until then).
  void WatchTimeout(uint16_t typeCode, uint8_t command) {
    m_seenTimeout = -1;
    instrument->SetDatagramHook([this, typeCode, command](const sim::SimRequest& request) {
      if (request.typeCode == typeCode && request.command == command)
        m_seenTimeout = sim::SimTransport::Instance().Link(kDevice).timeout;
    });
  }
  int SeenTimeout() const { return m_seenTimeout; }
  int LinkTimeout() { return sim::SimTransport::Instance().Link(kDevice).timeout; }

  RecordingAppLog log;
  RecordingAppCounters counters;
  ScriptedPromptHost prompts;
  FakeClock clock;
  std::shared_ptr<sim::SimInstrument> instrument;
  std::unique_ptr<sim::SimVelkModel> model;
  int channel = -1;
  CVelkDriverGeneric driver;

 private:
  ScopedAppLog m_logScope;
  ScopedAppCounters m_countersScope;
  ScopedPromptHost m_promptScope;
  ScopedClock m_clockScope;
  int m_seenTimeout = -1;
};

}  // namespace travo::test
