#include "SimScpi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "Clock.h"

namespace travo::sim {

// --- Model.

SimScpi::SimScpi(std::string idn) : m_idn(std::move(idn)) {}

std::string SimScpi::Key(const std::string& command) {
  std::string key = command;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

void SimScpi::SetIdn(const std::string& idn) {
  std::lock_guard lock(m_mutex);
  m_idn = idn;
}

void SimScpi::SetAnswer(const std::string& command, const std::string& answer) {
  std::lock_guard lock(m_mutex);
  Entry& entry = m_table[Key(command)];
  entry.answer = answer + "\n";
  entry.withheld = false;
}

void SimScpi::SetAnswerDelay(const std::string& command, uint32_t delayMs) {
  std::lock_guard lock(m_mutex);
  m_table[Key(command)].delayMs = delayMs;
}

void SimScpi::WithholdAnswer(const std::string& command) {
  std::lock_guard lock(m_mutex);
  m_table[Key(command)].withheld = true;
}

void SimScpi::SetBinaryAnswer(const std::string& command, const std::string& bytes) {
  const std::string length = std::to_string(bytes.size());
  std::lock_guard lock(m_mutex);
  Entry& entry = m_table[Key(command)];
  entry.answer = "#" + std::to_string(length.size()) + length + bytes + "\n";
  entry.withheld = false;
}

void SimScpi::SetStatusBits(uint8_t bits) {
  std::lock_guard lock(m_mutex);
  m_statusBits = static_cast<uint8_t>(bits & ~kMav);
}

bool SimScpi::DueLocked(uint64_t now) const { return !m_output.empty() && m_output.front().dueMs <= now; }

void SimScpi::SetLineHandler(LineHandler handler) {
  std::lock_guard lock(m_mutex);
  m_lineHandler = std::move(handler);
}

void SimScpi::Receive(const std::string& line) {
  const uint64_t now = Clock().GetTickCount64();
  std::lock_guard lock(m_mutex);
  m_received.push_back({now, line});
  std::string command = line;
  while (!command.empty() && std::isspace(static_cast<unsigned char>(command.back()))) command.pop_back();
  const std::string key = Key(command);
  if (key == "*STB?") {
    const uint8_t status = static_cast<uint8_t>(m_statusBits | (DueLocked(now) ? kMav : 0));
    m_priority.push_back(std::to_string(status) + "\n");
    return;
  }
  if (key == "*CLS") {
    m_output.clear();
    return;
  }
  std::optional<std::string> answer;
  if (m_lineHandler && m_lineHandler(command, answer)) {
    if (answer) m_output.push_back({*answer, now});
    return;
  }
  auto it = m_table.find(key);
  if (it == m_table.end()) {
    if (key == "*IDN?") m_output.push_back({m_idn + "\n", now});
    return;
  }
  if (it->second.withheld) return;
  m_output.push_back({it->second.answer, now + it->second.delayMs});
}

bool SimScpi::AnswerWaiting() {
  const uint64_t now = Clock().GetTickCount64();
  std::lock_guard lock(m_mutex);
  return DueLocked(now);
}

uint8_t SimScpi::StatusByte() {
  const uint64_t now = Clock().GetTickCount64();
  std::lock_guard lock(m_mutex);
  return static_cast<uint8_t>(m_statusBits | (DueLocked(now) ? kMav : 0));
}

std::string SimScpi::ReadAnswer(size_t maximum, bool& complete) {
  const uint64_t now = Clock().GetTickCount64();
  std::lock_guard lock(m_mutex);
  complete = false;
  if (!m_priority.empty()) {
    std::string text = std::move(m_priority.front());
    m_priority.pop_front();
    complete = true;
    return text;
  }
  if (!DueLocked(now)) return {};
  Answer& answer = m_output.front();
  const size_t count = std::min(maximum, answer.bytes.size() - answer.taken);
  std::string text = answer.bytes.substr(answer.taken, count);
  answer.taken += count;
  if (answer.taken == answer.bytes.size()) {
    complete = true;
    m_output.pop_front();
  }
  return text;
}

int64_t SimScpi::NextAnswerDueIn() {
  const uint64_t now = Clock().GetTickCount64();
  std::lock_guard lock(m_mutex);
  if (!m_priority.empty()) return 0;
  if (m_output.empty()) return -1;
  const uint64_t due = m_output.front().dueMs;
  return due <= now ? 0 : static_cast<int64_t>(due - now);
}

void SimScpi::Clear() {
  std::lock_guard lock(m_mutex);
  m_output.clear();
  m_priority.clear();
}

std::vector<SimScpi::Received> SimScpi::ReceivedLines() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

std::vector<std::string> SimScpi::ReceivedTexts() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> texts;
  for (const Received& received : m_received) texts.push_back(received.line);
  return texts;
}

void SimScpi::ClearReceived() {
  std::lock_guard lock(m_mutex);
  m_received.clear();
}

// --- Server.

SimScpiServer::SimScpiServer(SimScpi& model) : m_model(model) {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) throw std::runtime_error("SimScpiServer: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_listen, 8) != 0 ||
      ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
    ::close(m_listen);
    throw std::runtime_error("SimScpiServer: cannot listen");
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { Serve(); });
}

SimScpiServer::~SimScpiServer() {
  const char stop = 'x';
  (void)!::write(m_wake[1], &stop, 1);
  if (m_thread.joinable()) m_thread.join();
  ::close(m_listen);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

std::string SimScpiServer::Resource() const { return "TCPIP0::127.0.0.1::" + std::to_string(m_port) + "::SOCKET"; }

namespace {

using RealClock = std::chrono::steady_clock;

// How long an answer is held back for a status query that may follow its
// query at once.
constexpr auto kHold = std::chrono::milliseconds(20);

struct Connection {
  int fd;
  std::string pending;  // received bytes of an unfinished line
  bool polled = false;  // the host reads the status byte over this connection
  RealClock::time_point lastLine{};
};

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// A due answer goes out 20 ms (real time) after the host's last line, or at
// once behind a status reply in the same send; on a connection that has
// asked "*STB?" only the latter. So a status query that follows its query
// gets its reply ahead of the answer.
void SimScpiServer::Serve() {
  std::vector<Connection> connections;
  const auto flush = [&](Connection& connection) {
    std::string out;
    bool complete = false;
    for (std::string text = m_model.ReadAnswer(65536, complete); !text.empty();
         text = m_model.ReadAnswer(65536, complete))
      out += text;
    return out.empty() || SendAll(connection.fd, out);
  };
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({m_wake[0], POLLIN, 0});
    fds.push_back({m_listen, POLLIN, 0});
    for (const Connection& connection : connections) fds.push_back({connection.fd, POLLIN, 0});
    // Delayed answers fall due on the program clock, which may be a fake
    // one: look again every few ms while one waits.
    const int timeout = m_model.NextAnswerDueIn() >= 0 ? 5 : 100;
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        connections.push_back({fd, {}, false, {}});
        ++m_connections;
      }
    }
    for (size_t i = 0; i < connections.size(); ++i) {
      Connection& connection = connections[i];
      const short events = fds.size() > i + 2 ? fds[i + 2].revents : 0;
      bool alive = true;
      if (events & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t n = ::recv(connection.fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
          alive = false;
        } else {
          connection.pending.append(buffer, static_cast<size_t>(n));
          size_t end;
          while ((end = connection.pending.find('\n')) != std::string::npos) {
            std::string line = connection.pending.substr(0, end);
            connection.pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string upper = line;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const bool poll = upper.rfind("*STB?", 0) == 0;
            if (poll) connection.polled = true;
            connection.lastLine = RealClock::now();
            m_model.Receive(line);
            if (poll) alive = flush(connection);
          }
        }
      } else if (!connection.polled && RealClock::now() - connection.lastLine >= kHold) {
        alive = flush(connection);
      }
      if (!alive) {
        ::close(connection.fd);
        connections.erase(connections.begin() + static_cast<long>(i));
        --i;
      }
    }
  }
  for (const Connection& connection : connections) ::close(connection.fd);
}

}  // namespace travo::sim
