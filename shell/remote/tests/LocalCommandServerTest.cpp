// The local socket: its frame, commands and shell commands through it, and
// a second start handing its files over.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "LocalCommandServer.h"
#include "Paths.h"
#include "RemoteProtocol.h"
#include "RemoteTestSupport.h"
#include "TestSupport.h"
#include "Waiting.h"

namespace travo::test {
namespace {

using namespace std::string_literals;
using namespace travo::remote;

TEST(LocalFrameTest, HeaderChecksFlagsAndLength) {
  struct Case {
    std::string header;
    bool valid;
    uint8_t flags;
    uint32_t length;
  };
  const Case cases[] = {
      {"\x00\x00\x00\x00\x00"s, true, 0, 0},        {"\x03\x10\x00\x00\x00"s, true, 3, 16},
      {"\x01\x00\x00\x00\x01"s, true, 1, 16777216},                                          // kMaxMessageLength
      {"\x01\x01\x00\x00\x01"s, false, 0, 0},                                                // one more
      {"\x01\xff\xff\xff\xff"s, false, 0, 0},       {"\x04\x00\x00\x00\x00"s, false, 0, 0},  // unknown flag
  };
  for (const Case& c : cases) {
    const auto header = ParseLocalFrameHeader(reinterpret_cast<const uint8_t*>(c.header.data()));
    ASSERT_EQ(header.has_value(), c.valid);
    if (!header) continue;
    EXPECT_EQ(header->flags, c.flags);
    EXPECT_EQ(header->length, c.length);
  }
  EXPECT_EQ(EncodeLocalRequest("ab", 1),
            "\x01\x02\x00\x00\x00"
            "ab"s);
  EXPECT_EQ(EncodeLocalReply(-7, "xyz"), "\xf9\xff\xff\xff\x03\x00\x00\x00xyz"s);
}

class LocalServerTest : public ::testing::Test {
 protected:
  TestRegistry registry;
  ScriptedDevice& t = registry.Add("t");
  ScriptedDevice global{"Global"};
  CRemoteDispatcher dispatcher{registry.Registry(), &global};
  GuiThread gui{dispatcher};
};

TEST_F(LocalServerTest, CommandsRunThroughTheSocket) {
  CLocalCommandServer server(dispatcher);
  ASSERT_EQ(server.Start(), 0) << server.LastError();
  EXPECT_EQ(server.SocketPath(), UserRuntimeFolder() + "TravoServer");
  struct stat st {};
  ASSERT_EQ(::lstat(server.SocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string reply;
  EXPECT_EQ(SendLocalRequest("t|Name", kFrameReplyWanted, &reply), 0);
  EXPECT_EQ(reply, "t");
  // A third piece is ignored on this path.
  EXPECT_EQ(SendLocalRequest("t|Say x|ignored", kFrameReplyWanted, &reply), 0);
  EXPECT_EQ(reply, "x");
  EXPECT_EQ(SendLocalRequest("|c", kFrameReplyWanted, &reply), 100);
  EXPECT_EQ(SendLocalRequest("t|Status -7", kFrameReplyWanted, &reply), -7);
  const std::string binary = "\0\x01\x02\x03\x04\x05\x06\x07\x08\0"s;
  EXPECT_EQ(SendLocalRequest("t|Data\0"s + binary, kFrameReplyWanted, &reply), 0);
  EXPECT_EQ(reply, binary);
  EXPECT_EQ(t.Calls().back().data, binary);
  // A large reply comes back whole.
  EXPECT_EQ(SendLocalRequest("t|Reply 100000", kFrameReplyWanted, &reply), 0);
  EXPECT_EQ(reply.size(), 100000u);

  // Without a reply wanted the command runs all the same.
  const size_t before = t.Calls().size();
  EXPECT_EQ(SendLocalRequest("t|Say quiet", 0, nullptr), 0);
  EXPECT_TRUE(Eventually([&] { return t.Calls().size() == before + 1; }));

  server.Stop();
  EXPECT_NE(::lstat(server.SocketPath().c_str(), &st), 0) << "the socket is removed";
  EXPECT_EQ(SendLocalRequest("t|Name", kFrameReplyWanted, &reply), kStatusNoLink);
}

TEST_F(LocalServerTest, SecondStartHandsItsFilesOver) {
  EXPECT_FALSE(SendToRunningInstance({"/data/a.tvb"})) << "nobody listens yet";
  std::vector<std::string> opened;
  dispatcher.SetShellCommandHandler([&](const std::string& command, std::string&) {
    opened.push_back(command);
    return 0;
  });
  CLocalCommandServer server(dispatcher);
  ASSERT_EQ(server.Start(), 0) << server.LastError();
  EXPECT_TRUE(SendToRunningInstance({"/data/a.tvb", "/data/b c.tvb"}));
  EXPECT_EQ(opened, (std::vector<std::string>{"[open(\"/data/a.tvb\")]", "[open(\"/data/b c.tvb\")]"}));
  EXPECT_TRUE(SendToRunningInstance({}));
}

// What the running instance could not open comes back to the second start
// with its answer, file by file; the files it opened say nothing.
TEST_F(LocalServerTest, SecondStartLearnsWhichFilesWereRefusedAndWhy) {
  dispatcher.SetShellCommandHandler([&](const std::string& command, std::string& reply) {
    if (command.find("missing") != std::string::npos) {
      reply = "Failed to open document.";
      return 79;
    }
    if (command.find("silent") != std::string::npos) return 69;
    return 0;
  });
  CLocalCommandServer server(dispatcher);
  ASSERT_EQ(server.Start(), 0) << server.LastError();
  std::string refused = "left from before";
  EXPECT_TRUE(SendToRunningInstance({"/data/a.tvb"}, DefaultLocalSocketPath(), &refused));
  EXPECT_EQ(refused, "");
  EXPECT_TRUE(SendToRunningInstance({"/data/missing.tvb", "/data/a.tvb", "/data/silent.tvb"}, DefaultLocalSocketPath(),
                                    &refused));
  EXPECT_EQ(refused, "/data/missing.tvb: Failed to open document.\n/data/silent.tvb: not opened (status 69)\n");
}

TEST_F(LocalServerTest, SocketPathIsGuarded) {
  CLocalCommandServer first(dispatcher);
  ASSERT_EQ(first.Start(), 0);
  CLocalCommandServer second(dispatcher);
  EXPECT_EQ(second.Start(), 17) << "another instance listens";
  first.Stop();

  // A socket left by a dead instance is replaced.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = DefaultLocalSocketPath();
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  ASSERT_EQ(second.Start(), 0) << second.LastError();
  std::string reply;
  EXPECT_EQ(SendLocalRequest("t|Name", kFrameReplyWanted, &reply), 0);
  second.Stop();

  // A file that is not a socket is left alone.
  WriteText(path, "mine");
  CLocalCommandServer third(dispatcher);
  EXPECT_EQ(third.Start(), 17);
  EXPECT_EQ(ReadText(path), "mine");
  ::unlink(path.c_str());
}

TEST_F(LocalServerTest, LongPathsWork) {
  TempDir dir;
  std::string folder = dir.Path().string();
  while (folder.size() < 150) folder += "/deeper-folder";
  ASSERT_TRUE(MakeFolders(folder));
  const std::string path = folder + "/TravoServer";
  CLocalCommandServer server(dispatcher, path);
  ASSERT_EQ(server.Start(), 0) << server.LastError();
  std::string reply;
  EXPECT_EQ(SendLocalRequest("t|Name", kFrameReplyWanted, &reply, path), 0);
  EXPECT_EQ(reply, "t");
}

// Bad frames close the connection; the next client is served.
TEST_F(LocalServerTest, BadFramesAndSilenceClose) {
  CLocalCommandServer server(dispatcher, DefaultLocalSocketPath(), 200);
  ASSERT_EQ(server.Start(), 0);
  auto connect = [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, server.SocketPath().c_str(), server.SocketPath().size());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  auto closedByServer = [](int fd) {
    char c;
    const bool closed = ::recv(fd, &c, 1, 0) == 0;
    ::close(fd);
    return closed;
  };
  const std::string bad[] = {"\x09\x00\x00\x00\x00"s, "\x01\x01\x00\x00\x01"s, "\x01\x05\x00\x00\x00t|"s};
  for (const std::string& frame : bad) {
    const int fd = connect();
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(closedByServer(fd));
  }
  EXPECT_TRUE(t.Calls().empty());
  std::string reply;
  EXPECT_EQ(SendLocalRequest("t|Name", kFrameReplyWanted, &reply, server.SocketPath()), 0);
}

}  // namespace
}  // namespace travo::test
