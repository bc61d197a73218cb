// The transport lock across channels and processes: exchanges never
// interleave, a killed holder frees the lock, a stuck one is broken after 10 s,
// and a lock that cannot be used fails the calls instead of letting them run
// unserialised.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Clock.h"
#include "LinkTestSupport.h"
#include "Paths.h"
#include "TestSupport.h"
#include "services/AppLog.h"

using namespace travo;
using namespace travo::test;

namespace {

int WaitForChild(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Append(int fd, const std::string& text) {
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(90);
}

// Runs `count` echo exchanges; the instrument notes the start and the end of
// each in the shared journal, with a pause between them, so two processes
// whose exchanges overlapped leave interleaved marks.
int RunExchanges(int channel, const std::string& device, int journal, char mark, int count) {
  sim::SimInstrument& instrument = *sim::SimTransport::Instance().Link(device).instrument;
  instrument.SetDatagramHook([journal, mark](const sim::SimRequest&) {
    Append(journal, std::string("<") + mark);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    Append(journal, std::string(1, mark) + ">");
  });
  for (int i = 0; i < count; ++i) {
    DatagramResult r = Exchange(channel, {static_cast<uint8_t>(i), 1, 2});
    if (r.result != 0 || r.data.size() != 3) return 1;
  }
  return 0;
}

TEST_F(SimChannelTest, TwoProcessesOnOneTransportNeverInterleave) {
  TempDir dir;
  const std::string journalPath = dir.File("journal");
  int journal = ::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(journal, 0);
  constexpr int kCount = 25;
  // Two channels of the one transport library, one per process.
  int parentChannel = Bind("parent"), childChannel = Bind("child");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(RunExchanges(childChannel, "child", journal, 'c', kCount));
  EXPECT_EQ(RunExchanges(parentChannel, "parent", journal, 'p', kCount), 0);
  EXPECT_EQ(WaitForChild(pid), 0);
  ::close(journal);

  std::string text = ReadText(journalPath);
  ASSERT_EQ(text.size(), 2u * 4u * kCount);
  int parent = 0, child = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    ASSERT_EQ(text[i], '<') << text;
    ASSERT_EQ(text[i + 1], text[i + 2]) << "exchanges overlapped: " << text;
    ASSERT_EQ(text[i + 3], '>') << text;
    (text[i + 1] == 'p' ? parent : child)++;
  }
  EXPECT_EQ(parent, kCount);
  EXPECT_EQ(child, kCount);
}

TEST_F(SimChannelTest, AKilledHolderFreesTheLockAtOnce) {
  RecordingAppLog app;
  ScopedAppLog appScope(app);
  int channel = Bind("dev");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Takes a reply and never releases it.
    int length = -1;
    uint8_t header[8];
    const uint8_t data[2] = {1, 2};
    char byte = VelkAPI_SendDatagram(channel, data, 2, 0, 2, 0, 0, header, &length) == 0 && length == 2 ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  EXPECT_FALSE(SimTransportLockFree());
  ::kill(pid, SIGKILL);
  EXPECT_EQ(WaitForChild(pid), 128 + SIGKILL);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Exchange(channel, {3}).data, (std::vector<uint8_t>{3}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(app.LogLines().empty());  // nothing had to be broken
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(SimChannelTest, AStuckHolderLosesTheLockAfterTenSeconds) {
  FakeClock clock;
  ScopedClock clockScope(clock);
  RecordingAppLog app;
  ScopedAppLog appScope(app);
  int stuck = Bind("stuck"), waiter = Bind("waiter");
  int length = -1;
  uint8_t header[8];
  const uint8_t data[2] = {1, 2};
  ASSERT_EQ(VelkAPI_SendDatagram(stuck, data, 2, 0, 2, 0, 0, header, &length), 0);
  ASSERT_EQ(length, 2);  // the reply holds the lock and is never released in time

  DatagramResult r = Exchange(waiter, {7, 8});
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.data, (std::vector<uint8_t>{7, 8}));
  EXPECT_GE(clock.GetTickCount64(), 10000u);
  EXPECT_LT(clock.GetTickCount64(), 10100u);
  auto lines = app.LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, RecordingAppLog::LogKind::Warning);
  EXPECT_NE(lines[0].text.find("VelkVelkSim.dll"), std::string::npos);

  // The late release of the broken holder frees nothing the next holder has.
  ASSERT_EQ(VelkAPI_SendDatagram(waiter, data, 2, 0, 2, 0, 0, header, &length), 0);
  VelkAPI_SendDatagramRelease(stuck, 2);
  EXPECT_FALSE(SimTransportLockFree());
  VelkAPI_SendDatagramRelease(waiter, 2);
  EXPECT_TRUE(SimTransportLockFree());
}

// Without a usable lock file nothing may reach the transport: another
// process could be in the middle of an exchange on it.
TEST_F(SimChannelTest, AnUnusableLockFailsEveryCallIntoTheTransport) {
  FakeClock clock;
  ScopedClock clockScope(clock);
  RecordingAppLog app;
  ScopedAppLog appScope(app);
  const int channel = Bind("open"), fresh = Bind("fresh");
  ASSERT_EQ(VelkAPI_Open(channel), 0);
  // The lock file the open channel keeps is removed, and no new one can be
  // made: a plain file stands where the runtime folder's "travo" folder goes.
  // Within a second of program clock the channel finds its file gone.
  const std::string lockFile = UserRuntimeFolder() + "locks/" + NamedLock::FileNameFor("VelkVelkSim.dll");
  ASSERT_EQ(::unlink(lockFile.c_str()), 0);
  clock.Advance(1000);
  TempDir dir;
  WriteText(dir.File("travo"), "");
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path().string());
    const unsigned char bytes[8] = {8, 0, 0, 0, 0, 0, 2, 0};
    unsigned char payload[VELK_MAX_PAYLOAD];
    unsigned short type = 0, length = 0;
    int address = 0, final = 0, status = 0;
    int replyLength = 0;
    const struct {
      const char* what;
      std::function<int()> call;
    } cases[] = {
        {"datagram",
         [&] {
           DatagramResult r = Exchange(channel, {1, 2});
           replyLength = r.length;
           return r.result;
         }},
        {"packet",
         [&] {
           return VelkAPI_SendPacket(channel, 0x348A, 0, 1, bytes, 8, &type, &address, &final, payload, &length, 0);
         }},
        {"raw bytes", [&] { return VelkAPI_SendAndResponse(channel, bytes, 8, payload, &length, 952); }},
        {"trigger", [&] { return VelkAPI_HandleBriselTrigger(channel, 1, &status); }},
        {"timeout", [&] { return VelkAPI_SetTimeout(channel, 1234); }},
        {"open", [&] { return VelkAPI_Open(fresh); }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), 63) << c.what;
    EXPECT_EQ(replyLength, -1);
    EXPECT_EQ(VelkAPI_SendDatagramGetSize(channel), -1);

    const sim::SimLink& open = Link("open");
    EXPECT_EQ(open.exchanges + open.burstCalls + open.putTxCalls, 0);
    EXPECT_EQ(open.timeout, 5000);
    EXPECT_EQ(Link("fresh").opens, 0);
    EXPECT_FALSE(link::Channels().Get(fresh)->IsOpen());
    char name[VELK_TEXT_CAPACITY];
    EXPECT_EQ(VelkAPI_GetDeviceName(channel, name), 0);
    EXPECT_STREQ(name, "Sim");

    // One warning per channel, not one per failed call.
    const auto lines = app.LogLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
      EXPECT_EQ(line.kind, RecordingAppLog::LogKind::Warning);
      EXPECT_NE(line.text.find("VelkVelkSim.dll"), std::string::npos) << line.text;
    }
  }
  // Once a lock file can be made again, the channel works as before.
  EXPECT_EQ(Exchange(channel, {3}).data, (std::vector<uint8_t>{3}));
  EXPECT_TRUE(SimTransportLockFree());
}

}  // namespace

namespace {

// A closed channel keeps nothing of its last opening: its next open uses the
// lock file found then (the old one may have been removed meanwhile), and it
// warns again when the lock cannot be used.
TEST_F(SimChannelTest, AReopenedChannelStartsAfreshWithItsLock) {
  FakeClock clock;
  ScopedClock clockScope(clock);
  RecordingAppLog app;
  ScopedAppLog appScope(app);
  const int channel = Bind("reopened");
  const std::string lockFile = UserRuntimeFolder() + "locks/" + NamedLock::FileNameFor("VelkVelkSim.dll");

  ASSERT_EQ(VelkAPI_Open(channel), 0);
  ASSERT_EQ(VelkAPI_Close(channel), 0);
  ASSERT_EQ(::unlink(lockFile.c_str()), 0);  // the runtime folder was cleaned while closed
  ASSERT_EQ(VelkAPI_Open(channel), 0);
  int length = -1;
  uint8_t header[8];
  const uint8_t data[2] = {1, 2};
  ASSERT_EQ(VelkAPI_SendDatagram(channel, data, 2, 0, 2, 0, 0, header, &length), 0);
  EXPECT_FALSE(SimTransportLockFree()) << "the kept reply holds the lock of the file at the path";
  VelkAPI_SendDatagramRelease(channel, length);
  ASSERT_EQ(VelkAPI_Close(channel), 0);

  TempDir dir;
  WriteText(dir.File("travo"), "");  // no lock file can be made
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path().string());
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    EXPECT_EQ(VelkAPI_Open(channel), 63);
    EXPECT_EQ(app.LogLines().size(), static_cast<size_t>(opening)) << "one warning per opening";
  }
}

}  // namespace
