// The TravoClient exports against the scripted server peer, which
// TRAVO_SERVER_PORT points them at: target texts, reply buffers too small,
// the kept connection and its renewal after the server dropped it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RefusingPort.h"
#include "RemoteWire.h"
#include "SimRemotePeer.h"
#include "TestSupport.h"
#include "TravoClient.h"

namespace {

using travo::sim::SimRemotePeer;
using travo::test::RefusingPort;
using travo::test::ScopedEnv;

SimRemotePeer::Handler Echo(int status = 0) {
  return [status](const std::string& command) { return SimRemotePeer::Reply{status, command}; };
}

class TravoClient : public ::testing::Test {
 protected:
  void SetUp() override { Travo_Disconnect(); }
  void TearDown() override { Travo_Disconnect(); }
};

TEST(TravoClientTarget, TakesHostTimeOutAndTargetApart) {
  const struct {
    const char* text;
    const char* host;
    int timeoutMs;
    const char* target;
  } cases[] = {
      {"Global", "127.0.0.1", 30000, "Global"},
      {"", "127.0.0.1", 30000, ""},
      {"10.0.0.7:Global", "10.0.0.7", 30000, "Global"},
      {"lab-pc:1000:Global", "lab-pc", 1000, "Global"},
      {":250:Polarimeter1", "127.0.0.1", 250, "Polarimeter1"},
      {":Global", "127.0.0.1", 30000, "Global"},
      {"host:0:T", "host", 30000, "T"},                        // 0 is the default
      {"host:99999999999999999999:T", "host", 86400000, "T"},  // cut to a day
      {"host:12a:T", "host", 30000, "12a:T"},                  // not a time-out: part of the target
      {"host:1000:Pol:X", "host", 1000, "Pol:X"},
      {"host:1000", "host", 30000, "1000"},
      {"host:", "host", 30000, ""},
  };
  for (const auto& c : cases) {
    const travo::remote::TargetAddress address = travo::remote::ParseTargetAddress(c.text);
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.timeoutMs, c.timeoutMs) << c.text;
    EXPECT_EQ(address.target, c.target) << c.text;
  }
}

TEST_F(TravoClient, SendsTargetAndCommandOnOneKeptConnection) {
  SimRemotePeer peer(Echo(-7));
  ScopedEnv port("TRAVO_SERVER_PORT", std::to_string(peer.Port()));
  const struct {
    const char* target;
    const char* sent;
  } cases[] = {
      {"Global", "Global|Get Version"},
      {"127.0.0.1:Polarimeter1", "Polarimeter1|Get Version"},
      {"127.0.0.1:2000:POL*", "POL*|Get Version"},
      {":500:t|c", "t|c|Get Version"},
  };
  for (const auto& c : cases) {
    char reply[100];
    int length = -1;
    EXPECT_EQ(Travo_SendCommand(c.target, "Get Version", reply, sizeof(reply), &length), -7) << c.target;
    EXPECT_STREQ(reply, c.sent);
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.sent)));
  }
  EXPECT_EQ(peer.ConnectionCount(), 1);

  // Another host means another connection.
  char reply[100];
  EXPECT_EQ(Travo_SendCommand("localhost:Global", "x", reply, sizeof(reply), nullptr), -7);
  EXPECT_EQ(peer.ConnectionCount(), 2);
}

TEST_F(TravoClient, SmallBufferTruncatesAndReportsTheFullLength) {
  SimRemotePeer peer([](const std::string&) { return SimRemotePeer::Reply{0, "0123456789"}; });
  ScopedEnv port("TRAVO_SERVER_PORT", std::to_string(peer.Port()));
  const struct {
    int size;
    const char* text;
  } cases[] = {{11, "0123456789"}, {10, "012345678"}, {5, "0123"}, {1, ""}};
  for (const auto& c : cases) {
    char reply[16];
    std::memset(reply, '#', sizeof(reply));
    int length = -1;
    EXPECT_EQ(Travo_SendCommand("Global", "x", reply, c.size, &length), 0);
    EXPECT_STREQ(reply, c.text);
    EXPECT_EQ(reply[c.size], '#') << "written past the buffer";
    EXPECT_EQ(length, 10);
  }
  int length = -1;
  EXPECT_EQ(Travo_SendCommand("Global", "x", nullptr, 0, &length), 0);
  EXPECT_EQ(length, 10);
}

TEST_F(TravoClient, ReconnectsWhenTheServerDroppedTheConnection) {
  SimRemotePeer peer(Echo());
  ScopedEnv port("TRAVO_SERVER_PORT", std::to_string(peer.Port()));
  char reply[100];
  ASSERT_EQ(Travo_SendCommand("Global", "one", reply, sizeof(reply), nullptr), 0);
  peer.DropConnection();
  EXPECT_EQ(Travo_SendCommand("Global", "two", reply, sizeof(reply), nullptr), 0);
  EXPECT_STREQ(reply, "Global|two");
  EXPECT_EQ(peer.ConnectionCount(), 2);
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Global|one", "Global|two"}));

  // After Travo_Disconnect the next call connects anew.
  Travo_Disconnect();
  EXPECT_EQ(Travo_SendCommand("Global", "three", reply, sizeof(reply), nullptr), 0);
  EXPECT_EQ(peer.ConnectionCount(), 3);
}

TEST_F(TravoClient, ReportsBusyMissingAndSilentServers) {
  SimRemotePeer peer(Echo());
  ScopedEnv port("TRAVO_SERVER_PORT", std::to_string(peer.Port()));
  char reply[100] = "stale";
  int length = -1;
  peer.SetMode(SimRemotePeer::Mode::Busy);
  EXPECT_EQ(Travo_SendCommand("Global", "x", reply, sizeof(reply), &length), 110);
  EXPECT_STREQ(reply, "");
  EXPECT_EQ(length, 0);

  peer.SetMode(SimRemotePeer::Mode::Silent);
  EXPECT_EQ(Travo_SendCommand("127.0.0.1:100:Global", "x", reply, sizeof(reply), &length), 109);
  // The silent connection was given up; the next call is served on a new one.
  peer.SetMode(SimRemotePeer::Mode::Serve);
  EXPECT_EQ(Travo_SendCommand("127.0.0.1:100:Global", "y", reply, sizeof(reply), &length), 0);
  EXPECT_STREQ(reply, "Global|y");

  peer.SetMode(SimRemotePeer::Mode::CutReply);
  EXPECT_EQ(Travo_SendCommand("Global", "0123456789012345678", reply, sizeof(reply), &length), 109);
  EXPECT_STREQ(reply, "Global|012345");  // 13 of 26 bytes came
  EXPECT_EQ(length, 13);

  // Nobody listens on the port.
  RefusingPort refusing;
  ScopedEnv refusedPort("TRAVO_SERVER_PORT", std::to_string(refusing.port));
  EXPECT_EQ(Travo_SendCommand("Global", "x", reply, sizeof(reply), &length), 109);
}

}  // namespace
