// The serial transport under the driver library: a Velk instrument model
// plays on the master side of a pseudo-terminal whose slave is COM5.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "LinkTestSupport.h"
#include "SerialLine.h"
#include "SimInstrument.h"
#include "SimVelkModel.h"
#include "VelkDriverDll.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

class RookelLine : public ::testing::Test {
 protected:
  RookelLine() : m_clockScope(m_clock), m_profileScope(m_profile) {
    char name[256] = {};
    EXPECT_EQ(openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
    m_path = name;
    m_profile.WriteProfileString("SerialPorts", "COM5", m_path);
    m_profile.WriteProfileString("SerialPorts", "COM6", m_path + "-missing");
    m_model.SetIdentityKey("MDL", "PX-7");
    m_model.SetIdentityKey("SNHW", "S123");
  }
  ~RookelLine() override {
    for (int channel : m_channels) VelkAPI_Close(channel);
    StopPlaying();
    ::close(m_master);
    ::close(m_slave);
  }

  int Bind(const char* device, int timeoutMs = 2000) {
    // No library name: the "COM" prefix chooses the serial transport.
    int channel = VelkAPI_SetDescriptor(-1, "Serial", "", device, 115200, timeoutMs);
    EXPECT_GE(channel, 0);
    m_channels.push_back(channel);
    return channel;
  }

  // Replaces the pseudo-terminal by a new one that COM5 then names: a
  // serial adapter unplugged and plugged in again.
  void ReplugLine() {
    StopPlaying();
    ::close(m_master);
    ::close(m_slave);
    char name[256] = {};
    ASSERT_EQ(openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
    m_path = name;
    m_profile.WriteProfileString("SerialPorts", "COM5", m_path);
  }
  void StopPlaying() {
    m_playing = false;
    if (m_thread.joinable()) m_thread.join();
  }

  // The instrument: whole packets from the line go to the model's
  // instrument, its reply packets go back on the line.
  void Play() {
    m_playing = true;
    m_thread = std::thread([this] {
      std::vector<uint8_t> in;
      while (m_playing) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 1) != 1) continue;
        uint8_t buffer[1024];
        ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) continue;
        in.insert(in.end(), buffer, buffer + n);
        while (in.size() >= 4) {
          if (in[0] != 0x8A) {
            in.erase(in.begin());
            continue;
          }
          size_t length = in[2] | (in[3] << 8);
          if (length < 8) {
            in.erase(in.begin());
            continue;
          }
          if (in.size() < length) break;
          auto packet = sim::SimPacket::Parse(in.data(), length);
          in.erase(in.begin(), in.begin() + static_cast<long>(length));
          if (!packet) continue;
          for (const auto& reply : m_instrument.OnPacket(*packet)) {
            auto bytes = reply.Bytes();
            (void)!::write(m_master, bytes.data(), bytes.size());
          }
        }
      }
    });
  }

  FakeClock m_clock;
  ScopedClock m_clockScope;
  RecordingAppProfile m_profile;
  ScopedAppProfile m_profileScope;
  sim::SimInstrument m_instrument;
  sim::SimVelkModel m_model{m_instrument};
  int m_master = -1;
  int m_slave = -1;
  std::string m_path;
  std::vector<int> m_channels;
  std::atomic<bool> m_playing{false};
  std::thread m_thread;
};

TEST_F(RookelLine, InstrumentOnASerialLineAnswersLikeOneOnUsb) {
  Play();
  int channel = Bind("COM5");
  ASSERT_EQ(VelkAPI_Open(channel), 0);
  // The pipe value is the line speed.
  termios tio{};
  ASSERT_EQ(tcgetattr(m_slave, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), speed_t(B115200));
  EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);

  DatagramResult identity = Exchange(channel, {}, 0, 0, 0);
  ASSERT_EQ(identity.result, 0);
  EXPECT_EQ(std::string(identity.data.begin(), identity.data.end()), m_model.IdentityText());

  // A datagram of several fragments and reply segments comes back whole.
  std::vector<uint8_t> data = Pattern(3000);
  DatagramResult echo = Exchange(channel, data);
  ASSERT_EQ(echo.result, 0);
  EXPECT_EQ(echo.data, data);

  // A common variable of the model, read as the driver reads it.
  m_model.SetVariable(0, 17, 0, 0x1234);
  std::vector<uint8_t> where(12, 0);
  where[4] = 17;
  DatagramResult variable = Exchange(channel, where, 0, 16, 13);
  ASSERT_EQ(variable.result, 0);
  ASSERT_EQ(variable.data.size(), 4u);
  EXPECT_EQ(variable.data[0] | (variable.data[1] << 8), 0x1234);
}

TEST_F(RookelLine, SilentLineTimesOutOnTheProgramClock) {
  int channel = Bind("COM5", 100);
  ASSERT_EQ(VelkAPI_Open(channel), 0);
  uint64_t start = m_clock.GetTickCount64();
  DatagramResult r = Exchange(channel, {1, 2});
  EXPECT_EQ(r.result, 65);
  EXPECT_GE(m_clock.GetTickCount64() - start, 100u);
  EXPECT_LT(m_clock.GetTickCount64() - start, 200u);
  // The request went out as one packet.
  uint8_t sent[64];
  ssize_t n = ::read(m_master, sent, sizeof sent);
  ASSERT_GE(n, 8);
  EXPECT_EQ(sent[0], 0x8A);
  EXPECT_EQ(sent[2] | (sent[3] << 8), n);
}

TEST_F(RookelLine, MissingOrHeldPortIsNoInstrument) {
  EXPECT_EQ(VelkAPI_Open(Bind("COM6")), 70);
  SerialLine holder;
  ASSERT_EQ(holder.Open(m_path), 0);
  EXPECT_EQ(VelkAPI_Open(Bind("COM5")), 70);
  holder.Close();
  EXPECT_EQ(VelkAPI_Open(m_channels.back()), 0);
}

TEST_F(RookelLine, FailedLineIsReconnectedAndTheExchangeRepeated) {
  Play();
  int channel = Bind("COM5");
  ASSERT_EQ(Exchange(channel, {1, 2, 3}).result, 0);
  EXPECT_EQ(VelkAPI_GetParameter(channel, "LastInterfaceError"), 0);
  // The old line fails on the next write; the reconnect opens the new one.
  ReplugLine();
  Play();
  DatagramResult echo = Exchange(channel, {4, 5});
  ASSERT_EQ(echo.result, 0);
  EXPECT_EQ(echo.data, (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(VelkAPI_GetParameter(channel, "ReconnectSuccessCount"), 1);
  EXPECT_EQ(VelkAPI_GetParameter(channel, "LastInterfaceError"), 0);
}

TEST_F(RookelLine, LineThatDoesNotComeBackFailsTheInterface) {
  Play();
  int channel = Bind("COM5");
  ASSERT_EQ(Exchange(channel, {1}).result, 0);
  StopPlaying();
  ::close(m_master);
  m_master = -1;
  EXPECT_NE(Exchange(channel, {2}).result, 0);
  EXPECT_EQ(VelkAPI_GetParameter(channel, "LastInterfaceError"), 1);
  EXPECT_EQ(VelkAPI_GetParameter(channel, "ReconnectFailed"), 1);
}

}  // namespace
}  // namespace travo::test
