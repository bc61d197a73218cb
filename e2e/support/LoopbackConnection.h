// One TCP connection to a port of the program on the loopback, byte for
// byte: what a script that does without our client library, or a telnet
// user, sends and reads.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

namespace travo::e2e {

class LoopbackConnection {
 public:
  explicit LoopbackConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~LoopbackConnection() {
    if (m_fd >= 0) ::close(m_fd);
  }
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  bool Connected() const { return m_fd >= 0; }

  // All of `bytes`; false when they did not all go.
  bool Send(const std::string& bytes) {
    return m_fd >= 0 && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Exactly `count` bytes, or what came until the peer closed or `limit`
  // passed.
  std::string Read(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (m_pending.size() < count && Receive(count - m_pending.size(), end)) {
    }
    const std::string bytes = m_pending.substr(0, std::min(count, m_pending.size()));
    m_pending.erase(0, bytes.size());
    return bytes;
  }

  // What came from the last read on, up to and with `end`; all that came
  // by then when `end` did not come within `limit`.
  std::string ReadUntil(const std::string& end, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_pending.find(end) == std::string::npos && Receive(kChunk, deadline)) {
    }
    const size_t at = m_pending.find(end);
    const size_t taken = at == std::string::npos ? m_pending.size() : at + end.size();
    std::string text = m_pending.substr(0, taken);
    m_pending.erase(0, taken);
    return text;
  }

 private:
  static constexpr size_t kChunk = 1024;

  // Up to `most` bytes more into the pending ones; false once the peer
  // closed or `end` passed.
  bool Receive(size_t most, std::chrono::steady_clock::time_point end) {
    while (m_fd >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd waiting{m_fd, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 200))) <= 0) continue;
      char buffer[kChunk];
      const ssize_t got = ::recv(m_fd, buffer, std::min(sizeof buffer, most), 0);
      if (got <= 0) return false;
      m_pending.append(buffer, static_cast<size_t>(got));
      return true;
    }
    return false;
  }

  int m_fd = -1;
  std::string m_pending;
};

}  // namespace travo::e2e
