// The scripted server peer that the remote-protocol clients are tested
// against must itself frame as the command server does, or those tests prove
// nothing. A raw socket client checks it byte for byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "SimRemotePeer.h"

namespace {

using travo::sim::SimRemotePeer;
using namespace std::chrono_literals;

class RawClient {
 public:
  explicit RawClient(unsigned short port) {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    timeval timeout{10, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  ~RawClient() { ::close(m_socket); }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Exactly `size` bytes, or fewer when the peer closed.
  std::string Receive(std::size_t size) {
    std::string out;
    while (out.size() < size) {
      char buffer[4096];
      const ssize_t got = ::recv(m_socket, buffer, std::min(sizeof(buffer), size - out.size()), 0);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }
  bool connected = false;

 private:
  int m_socket = -1;
};

TEST(SimRemotePeer, FramesACommandAndItsReplyAsTheServerDoes) {
  SimRemotePeer peer([](const std::string& command) {
    (void)command;
    return SimRemotePeer::Reply{-7, std::string(1500, 'r')};
  });
  RawClient client(peer.Port());
  ASSERT_TRUE(client.connected);
  EXPECT_EQ(client.Receive(16), "#Server Ready.\r\n");

  const std::string command = "Global|" + std::string(1993, 'c');
  client.Send("2000\n");
  EXPECT_EQ(client.Receive(4), "CONF");
  client.Send(command.substr(0, 1024));
  EXPECT_EQ(client.Receive(4), "CONF");
  client.Send(command.substr(1024));
  EXPECT_EQ(client.Receive(8), "-7,1500\n");
  client.Send("CONF");
  EXPECT_EQ(client.Receive(1024), std::string(1024, 'r'));
  client.Send("CONF");
  EXPECT_EQ(client.Receive(476), std::string(476, 'r'));
  ASSERT_TRUE(peer.WaitForCommands(1, 10s));
  EXPECT_EQ(peer.Commands().front(), command);
  EXPECT_EQ(peer.SegmentSizes().front(), (std::vector<std::size_t>{5, 1024, 976}));
  ASSERT_TRUE(peer.WaitForReplies(1, 10s));
  EXPECT_EQ(peer.LastReplyAcks(), 2);

  // A ping echoes the first four bytes of the next segment.
  client.Send("PING");
  EXPECT_EQ(client.Receive(8), "CONFPING");
  client.Send("abcdef");
  EXPECT_EQ(client.Receive(4), "abcd");
}

TEST(SimRemotePeer, MisbehavesOnRequest) {
  SimRemotePeer peer([](const std::string&) { return SimRemotePeer::Reply{0, "0123456789"}; });
  peer.SetMode(SimRemotePeer::Mode::Busy);
  {
    RawClient client(peer.Port());
    EXPECT_EQ(client.Receive(100), "#Busy.\r\n");
  }
  peer.SetMode(SimRemotePeer::Mode::CutReply);
  {
    RawClient client(peer.Port());
    EXPECT_EQ(client.Receive(16), "#Server Ready.\r\n");
    client.Send("3\nG|x");
    EXPECT_EQ(client.Receive(9), "CONF0,10\n");
    client.Send("CONF");
    EXPECT_EQ(client.Receive(100), "01234") << "half the reply, then the close";
  }
  peer.SetMode(SimRemotePeer::Mode::Serve);
  {
    RawClient client(peer.Port());
    EXPECT_EQ(client.Receive(16), "#Server Ready.\r\n");
    client.Send("no line feed");
    EXPECT_EQ(client.Receive(100), "CONF") << "then closed";
  }
  EXPECT_EQ(peer.ConnectionCount(), 3);
}

}  // namespace
