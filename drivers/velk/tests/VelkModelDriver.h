// The fixture of the variables, files and flash tests: a driver on a
// "VelkSim.dll" channel with the instrument model behind it (VelkTest), the
// channel's timeout the driver's default of 10000 ms.
#pragma once

#include "VelkTestSupport.h"

namespace travo::test {

class VelkModelDriverTest : public VelkTest {
 protected:
  static constexpr const char* kDevice = "velk";
  static constexpr int kTimeoutMs = 10000;

  void SetUp() override {
    VelkTest::SetUp();
    driver = &SimDriver(kDevice);
    VelkAPI_SetTimeout(m_simChannel, kTimeoutMs);
    model = &Model();
    instrument = &Instrument();
  }

  // Connects; the requests and writes of the connect are forgotten.
  void Connect() {
    ASSERT_EQ(driver->Connect(), 0);
    instrument->ClearReceived();
    model->ClearWrites();
  }

  // Notes the channel timeout the transport has while the instrument answers
  // a request of this class and command (SeenTimeout; -1 until then).
  void WatchTimeout(uint16_t typeCode, uint8_t command) {
    m_seenTimeout = -1;
    instrument->SetDatagramHook([this, typeCode, command](const sim::SimRequest& request) {
      if (request.typeCode == typeCode && request.command == command) m_seenTimeout = Link(kDevice).timeout;
    });
  }
  int SeenTimeout() const { return m_seenTimeout; }
  int LinkTimeout() { return Link(kDevice).timeout; }

  TestVelkDriver* driver = nullptr;
  sim::SimVelkModel* model = nullptr;
  sim::SimInstrument* instrument = nullptr;

 private:
  int m_seenTimeout = -1;
};

}  // namespace travo::test
