// Helpers of the link tests: channels bound to the simulated transport, and
// one datagram exchange read back as a whole.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "NamedLock.h"
#include "SimTransport.h"
#include "VelkChannel.h"
#include "VelkDriverDll.h"
#include "Waiting.h"

namespace travo::test {

struct DatagramResult {
  int result = -999;
  int length = -999;
  uint8_t header[8] = {};
  std::vector<uint8_t> data;
};

// One datagram; a kept reply is copied out and released.
inline DatagramResult Exchange(int channel, const std::vector<uint8_t>& data, int type = 0, int command = 2,
                               int module = 0) {
  DatagramResult r;
  r.result = VelkAPI_SendDatagram(channel, data.data(), static_cast<int>(data.size()), type, command, module, 0,
                                  r.header, &r.length);
  if (r.result == 0 && r.length > 0) {
    const uint8_t* reply = VelkAPI_SendDatagramGet(channel);
    r.data.assign(reply, reply + r.length);
    VelkAPI_SendDatagramRelease(channel, r.length);
  }
  return r;
}

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 1) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

// Whether another claim could take the lock of the simulated transport now.
inline bool SimTransportLockFree(const char* library = "VelkSim.dll") {
  NamedLock probe(std::string("Velk") + library);
  if (!probe.Lock(0)) return false;
  probe.Unlock();
  return true;
}

// A test whose channels use the simulated transport; every channel it binds
// is closed at its end and the simulator starts afresh.
class SimChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::SimTransport::Instance().Reset(); }
  void TearDown() override {
    for (int channel : m_channels) VelkAPI_Close(channel);
  }

  int Bind(const std::string& device, const char* library = "VelkSim.dll", int timeoutMs = 5000) {
    int channel = VelkAPI_SetDescriptor(-1, "Sim", library, device.c_str(), 0, timeoutMs);
    EXPECT_GE(channel, 0);
    m_channels.push_back(channel);
    return channel;
  }
  sim::SimLink& Link(const std::string& device) { return sim::SimTransport::Instance().Link(device); }
  sim::SimInstrument& Instrument(const std::string& device) { return *Link(device).instrument; }

  std::vector<int> m_channels;
};

}  // namespace travo::test
