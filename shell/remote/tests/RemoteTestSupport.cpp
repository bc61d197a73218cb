#include "RemoteTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "Waiting.h"

namespace travo::test {

IMPLEMENT_DYNAMIC(ScriptedDevice, CDeviceGeneric)
IMPLEMENT_DYNAMIC(OtherScriptedDevice, ScriptedDevice)

ScriptedDevice::ScriptedDevice(const std::string& target, Script script) : m_script(std::move(script)) {
  m_TargetName = target;
}

int ScriptedDevice::ExecuteCommand(const std::string& command, const uint8_t* data, size_t length, std::string& reply) {
  reply.clear();
  const std::string bytes = length ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
  {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({command, bytes});
  }
  if (m_beforeEach) m_beforeEach();
  if (m_script) return m_script(command, bytes, reply);
  const std::string_view c(command);
  if (c == "Name") {
    reply = GetTargetName();
    return 0;
  }
  if (c.starts_with("Say ")) {
    reply = command.substr(4);
    return 0;
  }
  if (c.starts_with("Reply ")) {
    const size_t n = std::strtoul(command.c_str() + 6, nullptr, 10);
    for (size_t i = 0; i < n; ++i) reply += static_cast<char>(i % 251);
    return 0;
  }
  if (c.starts_with("Status ")) return std::atoi(command.c_str() + 7);
  if (c == "Data") {
    reply = bytes;
    return 0;
  }
  return 100;
}

std::vector<ScriptedDevice::Call> ScriptedDevice::Calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

CRemoteDispatcher::Registry TestRegistry::Registry() {
  return {[this] { return static_cast<int>(m_devices.size()); },
          [this](int i) -> CDeviceGeneric* {
            return i >= 0 && i < static_cast<int>(m_devices.size()) ? m_devices[i].get() : nullptr;
          },
          {},
          {}};
}

GuiThread::GuiThread(CRemoteDispatcher& dispatcher) : m_dispatcher(dispatcher) {
  m_thread = std::thread([this] { Run(); });
  m_installed.emplace(*this);
}

GuiThread::~GuiThread() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_posted.notify_all();
  m_thread.join();
  m_installed.reset();
}

void GuiThread::Post(std::function<void()> work) {
  {
    std::lock_guard lock(m_mutex);
    m_work.push_back(std::move(work));
  }
  m_posted.notify_all();
}

void GuiThread::Pause(bool paused) {
  {
    std::lock_guard lock(m_mutex);
    m_paused = paused;
  }
  m_posted.notify_all();
  // Waits for a call that is running now.
  std::lock_guard running(m_runMutex);
}

void GuiThread::Run() {
  for (;;) {
    {
      std::unique_lock lock(m_mutex);
      m_posted.wait(lock, [this] { return m_quit || (!m_paused && !m_work.empty()); });
      if (m_quit) return;
    }
    std::lock_guard running(m_runMutex);
    std::function<void()> work;
    {
      std::lock_guard lock(m_mutex);
      if (m_paused || m_work.empty()) continue;
      work = std::move(m_work.front());
      m_work.pop_front();
    }
    if (const size_t hold = m_hold.exchange(0); hold > 0) {
      Eventually(
          [&] {
            std::lock_guard lock(m_mutex);
            return m_quit || m_dispatcher.GetRemoteCommandCount() >= hold;
          },
          std::chrono::seconds(20));
    }
    if (work) work();
  }
}

void GuiThread::HoldBeforeCommand() {
  if (const size_t hold = m_hold.exchange(0); hold > 1) {
    Eventually(
        [&] {
          std::lock_guard lock(m_mutex);
          return m_quit || m_dispatcher.GetRemoteCommandCount() + 1 >= hold;
        },
        std::chrono::seconds(20));
  }
}

TestClient::TestClient(uint16_t port) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(m_fd);
    m_fd = -1;
    return;
  }
  const int on = 1;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

TestClient::~TestClient() { Close(); }

void TestClient::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool TestClient::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// One receive within the deadline: >0 bytes, 0 closed, -1 time-out/error.
ssize_t ReceiveBefore(int fd, char* buffer, size_t max, std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  if (left.count() <= 0) return -1;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return -1;
  const ssize_t n = ::recv(fd, buffer, max, 0);
  return n < 0 ? 0 : n;
}

}  // namespace

std::string TestClient::Read(size_t n, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string out;
  char buffer[4096];
  while (out.size() < n) {
    const ssize_t got = ReceiveBefore(m_fd, buffer, std::min(sizeof buffer, n - out.size()), end);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return out;
}

std::string TestClient::ReadToEnd(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ReceiveBefore(m_fd, buffer, sizeof buffer, end);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return out;
}

std::string TestClient::ReadUntil(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string out;
  char c;
  while (out.find(text) == std::string::npos) {
    if (ReceiveBefore(m_fd, &c, 1, end) <= 0) break;
    out += c;
  }
  return out;
}

bool TestClient::WaitClosed(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ReceiveBefore(m_fd, buffer, sizeof buffer, end);
    if (got == 0) return true;
    if (got < 0) return false;
  }
}

std::string RoundTrip(TestClient& client, const std::string& command) {
  if (!client.Send(std::to_string(command.size()) + "\n")) return "send failed";
  if (client.Read(4) != "CONF") return "no CONF";
  for (size_t sent = 0; sent < command.size();) {
    const size_t n = std::min<size_t>(1024, command.size() - sent);
    client.Send(command.substr(sent, n));
    sent += n;
    if (sent < command.size() && client.Read(4) != "CONF") return "no chunk CONF";
  }
  std::string line = client.ReadUntil("\n");
  const size_t comma = line.find(',');
  if (comma == std::string::npos) return "bad status line: " + line;
  const size_t length = std::strtoul(line.c_str() + comma + 1, nullptr, 10);
  client.Send("CONF");
  std::string reply;
  while (reply.size() < length) {
    reply += client.Read(std::min<size_t>(1024, length - reply.size()));
    if (reply.size() < length) client.Send("CONF");
  }
  return line + reply;
}

}  // namespace travo::test
