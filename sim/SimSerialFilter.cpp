#include "SimSerialFilter.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace travo::sim {

namespace {

// A command longer than this without a line end is garbage: it is dropped,
// so that a stream without line ends cannot grow the buffer.
constexpr size_t kMaxCommandLength = 256;

// The channel number of "CHN=<n>", or false when the text after "=" is not
// a whole number.
bool ParseChannel(const std::string& text, long& channel) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  channel = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) < 0 && errno != EINTR) return;
    } else {
      return;
    }
  }
}

}  // namespace

SimSerialFilter::SimSerialFilter(std::string identity) : m_identity(std::move(identity)) {
  char name[256] = {};
  if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
    m_master = m_slave = -1;
    return;
  }
  // Raw on our side too, so that nothing is echoed or translated before the
  // port programs the line.
  termios tio{};
  if (tcgetattr(m_slave, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(m_slave, TCSANOW, &tio);
  }
  ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
  ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
  m_path = name;
  m_thread = std::thread([this] { Serve(); });
}

SimSerialFilter::~SimSerialFilter() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_master >= 0) ::close(m_master);
  if (m_slave >= 0) ::close(m_slave);
}

int SimSerialFilter::Channel() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_channel;
}

std::vector<std::string> SimSerialFilter::Commands() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_commands;
}

bool SimSerialFilter::WaitForCommands(size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, bound, [&] { return m_commands.size() >= count; });
}

std::string SimSerialFilter::Answer(const std::string& command) {
  std::string reply = command + "\r\n";
  std::lock_guard<std::mutex> lock(m_mutex);
  if (command == "IDN?") {
    reply += m_identity + "\r\n>";
  } else if (long channel = 0; command.rfind("CHN=", 0) == 0 && ParseChannel(command.substr(4), channel)) {
    m_channel = static_cast<int>(std::clamp<long>(channel, kFirstChannel, kLastChannel));
    reply += std::to_string(m_channel) + "\r\n>";
  } else {
    reply += "ERR\r\n>";
  }
  m_commands.push_back(command);
  m_changed.notify_all();
  return reply;
}

void SimSerialFilter::Serve() {
  std::string pending;
  while (!m_stop) {
    pollfd p{m_master, POLLIN, 0};
    int ready = ::poll(&p, 1, 20);
    if (ready <= 0 || !(p.revents & POLLIN)) continue;
    char buffer[256];
    ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0) continue;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2))
      WriteAll(m_master, Answer(pending.substr(0, end)));
    if (pending.size() > kMaxCommandLength) pending.clear();
  }
}

}  // namespace travo::sim
