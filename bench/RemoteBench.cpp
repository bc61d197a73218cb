// Remote commands per second through the TCP command server: the client
// sends "t|Say <payload>" in the port-20248 protocol, the session queues it
// for the GUI thread (played here by a thread that drains the GUI
// dispatcher), the device answers with the payload, the reply goes back in
// acknowledged chunks. Payloads of 16, 1000 and 5000 bytes (the last needs
// several chunks each way).
//
// Baseline, measured in the same run: RawTcpExchange, a plain TCP server
// thread speaking the same protocol and sending the same bytes, with the
// same number of round trips per command, but answering at once: no
// dispatch, no queue, no hop to the GUI thread. RemoteCommand /
// RawTcpExchange is the cost of the server's own machinery per command.
//
// A client as a plain socket makes it, with Nagle's algorithm on (no
// TCP_NODELAY, as docs/remote.md's protocol is spoken from Python or C
// without more ado): PlainClientSet sends "t|Set x,1", answered with an
// empty reply, against PlainClientGet, "t|Get x" answered "1", from the
// same kind of client in the same run. After an empty reply the client's
// acknowledgement is the last segment of the exchange; unless the server
// acknowledges it at once, the next request waits for the delayed
// acknowledgement (40 ms). PlainClientSet / PlainClientGet is that cost: 1
// when there is none.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "DeviceGeneric.h"
#include "RatioReporter.h"
#include "RemoteDispatcher.h"
#include "RemoteServer.h"
#include "services/GuiDispatcher.h"

namespace {

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool ReceiveExact(int fd, char* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, buffer + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool ReceiveLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  while (c != '\n') {
    if (::recv(fd, &c, 1, 0) != 1) return false;
    line += c;
  }
  return true;
}

int Connect(uint16_t port, bool noDelay = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int on = 1;
  if (noDelay) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  char greeting[16];
  if (!ReceiveExact(fd, greeting, sizeof greeting)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One command as a client speaks it; false when the exchange broke or the
// reply is not `expected`.
bool Exchange(int fd, const std::string& command, const std::string& expected) {
  char ack[4];
  if (!SendAll(fd, std::to_string(command.size()) + "\n") || !ReceiveExact(fd, ack, 4)) return false;
  for (size_t sent = 0; sent < command.size();) {
    const size_t n = std::min<size_t>(1024, command.size() - sent);
    if (!SendAll(fd, command.substr(sent, n))) return false;
    sent += n;
    if (sent < command.size() && !ReceiveExact(fd, ack, 4)) return false;
  }
  std::string line;
  if (!ReceiveLine(fd, line) || !SendAll(fd, "CONF")) return false;
  const size_t length = std::strtoul(line.c_str() + line.find(',') + 1, nullptr, 10);
  std::string reply(length, '\0');
  for (size_t got = 0; got < length;) {
    const size_t n = std::min<size_t>(1024, length - got);
    if (!ReceiveExact(fd, reply.data() + got, n)) return false;
    got += n;
    if (got < length && !SendAll(fd, "CONF")) return false;
  }
  return reply == expected;
}

std::string Payload(size_t n) {
  std::string payload(n, 'p');
  for (size_t i = 0; i < n; ++i) payload[i] = static_cast<char>('a' + i % 26);
  return payload;
}

class SayDevice : public CDeviceGeneric {
 public:
  SayDevice() { m_TargetName = "t"; }
  int ExecuteCommand(const std::string& command, const uint8_t*, size_t, std::string& reply) override {
    reply = command.substr(4);
    return 0;
  }
};

// "Set ..." answered with nothing, "Get ..." with "1".
class SetGetDevice : public CDeviceGeneric {
 public:
  SetGetDevice() { m_TargetName = "t"; }
  int ExecuteCommand(const std::string& command, const uint8_t*, size_t, std::string& reply) override {
    reply = command.rfind("Get", 0) == 0 ? "1" : "";
    return 0;
  }
};

// `command` sent again and again through the server with `device` behind
// it, from a client with or without TCP_NODELAY; each reply must be
// `expected`.
void ThroughServer(benchmark::State& state, CDeviceGeneric& device, const std::string& command,
                   const std::string& expected, bool noDelay) {
  travo::ManualGuiDispatcher gui;
  travo::ScopedGuiDispatcher scoped(gui);
  CRemoteDispatcher dispatcher({[] { return 1; }, [&](int) -> CDeviceGeneric* { return &device; }, {}, {}}, nullptr);
  std::atomic<bool> quit{false};
  std::thread guiThread([&] {
    while (!quit) gui.WaitAndRun(std::chrono::milliseconds(20));
  });
  {
    CRemoteServer server(dispatcher, 0);
    const int fd = server.Start() == 0 ? Connect(server.BoundPort(), noDelay) : -1;
    if (fd < 0) state.SkipWithError("the server could not be reached");
    for (auto _ : state) {
      if (fd < 0) break;
      if (!Exchange(fd, command, expected)) {
        state.SkipWithError("exchange failed");
        break;
      }
    }
    if (fd >= 0) ::close(fd);
    state.SetItemsProcessed(state.iterations());
  }
  quit = true;
  guiThread.join();
}

void RemoteCommand(benchmark::State& state) {
  SayDevice device;
  const std::string payload = Payload(static_cast<size_t>(state.range(0)));
  ThroughServer(state, device, "t|Say " + payload, payload, true);
}
BENCHMARK(RemoteCommand)->Arg(16)->Arg(1000)->Arg(5000)->UseRealTime();

void PlainClientSet(benchmark::State& state) {
  SetGetDevice device;
  ThroughServer(state, device, "t|Set x,1", "", false);
}
BENCHMARK(PlainClientSet)->UseRealTime();

void PlainClientGet(benchmark::State& state) {
  SetGetDevice device;
  ThroughServer(state, device, "t|Get x", "1", false);
}
BENCHMARK(PlainClientGet)->UseRealTime();

// --- Baseline: the same exchange with a server that answers at once.

class RawServer {
 public:
  RawServer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listen, 1);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    ::shutdown(m_listen, SHUT_RDWR);
    if (m_client >= 0) ::shutdown(m_client, SHUT_RDWR);
    m_thread.join();
    ::close(m_listen);
    if (m_client >= 0) ::close(m_client);
  }
  uint16_t port = 0;

 private:
  void Serve() {
    const int fd = ::accept(m_listen, nullptr, nullptr);
    m_client = fd;
    if (fd < 0) return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (!SendAll(fd, "#Server Ready.\r\n")) return;
    std::string line;
    char chunk[1024];
    char ack[4];
    for (;;) {
      if (!ReceiveLine(fd, line) || !SendAll(fd, "CONF")) return;
      const size_t length = std::strtoul(line.c_str(), nullptr, 10);
      std::string command;
      while (command.size() < length) {
        const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, length - command.size()), 0);
        if (n <= 0) return;
        command.append(chunk, static_cast<size_t>(n));
        if (command.size() < length && !SendAll(fd, "CONF")) return;
      }
      const std::string reply = command.substr(6);
      if (!SendAll(fd, "0," + std::to_string(reply.size()) + "\n") || !ReceiveExact(fd, ack, 4)) return;
      for (size_t sent = 0; sent < reply.size();) {
        const size_t n = std::min<size_t>(1024, reply.size() - sent);
        if (!SendAll(fd, reply.substr(sent, n))) return;
        sent += n;
        if (sent < reply.size() && !ReceiveExact(fd, ack, 4)) return;
      }
    }
  }
  int m_listen = -1;
  std::atomic<int> m_client{-1};
  std::thread m_thread;
};

void RawTcpExchange(benchmark::State& state) {
  RawServer server;
  const int fd = Connect(server.port);
  const std::string payload = Payload(static_cast<size_t>(state.range(0)));
  const std::string command = "t|Say " + payload;
  if (fd < 0) state.SkipWithError("the raw server could not be reached");
  for (auto _ : state) {
    if (fd < 0) break;
    if (!Exchange(fd, command, payload)) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  if (fd >= 0) ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawTcpExchange)->Arg(16)->Arg(1000)->Arg(5000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<travo::bench::Ratio> ratios;
  for (const char* n : {"16", "1000", "5000"})
    ratios.push_back({std::string("RemoteCommand/") + n + "/real_time",
                      std::string("RawTcpExchange/") + n + "/real_time", "remote command vs raw loopback exchanges"});
  ratios.push_back({"PlainClientSet/real_time", "PlainClientGet/real_time",
                    "empty replies vs short replies, client without TCP_NODELAY (at most 2)"});
  return travo::bench::RunWithRatios(argc, argv, std::move(ratios));
}
