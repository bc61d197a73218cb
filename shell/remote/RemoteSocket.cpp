#include "RemoteSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "RemoteDispatcher.h"

namespace travo::remote {

WakeFd::WakeFd() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeFd::~WakeFd() {
  if (m_fd >= 0) ::close(m_fd);
}

void WakeFd::Signal() {
  const uint64_t one = 1;
  // A full counter is still readable, which is all a waiter needs.
  [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
}

void WakeFd::Drain() {
  uint64_t value = 0;
  [[maybe_unused]] ssize_t n = ::read(m_fd, &value, sizeof value);
}

void SharedSocket::Set(int fd) {
  std::lock_guard lock(m_mutex);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

int SharedSocket::Get() const {
  std::lock_guard lock(m_mutex);
  return m_fd;
}

void SharedSocket::Shutdown() {
  std::lock_guard lock(m_mutex);
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

void SharedSocket::Close() {
  std::lock_guard lock(m_mutex);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool SharedSocket::PeerGone(int waitMs) const {
  std::lock_guard lock(m_mutex);
  if (m_fd < 0) return true;
  pollfd fd{m_fd, POLLRDHUP, 0};
  return ::poll(&fd, 1, waitMs) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

int RemainingMs(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

WaitResult WaitForSocket(int fd, short events, int stopFd, int timeoutMs) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const nfds_t count = stopFd >= 0 ? 2 : 1;
    const int wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
    const int n = ::poll(fds, count, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    if (count == 2 && fds[1].revents) return WaitResult::Stopped;
    if (n == 0) return WaitResult::TimedOut;
    if (fds[0].revents & POLLNVAL) return WaitResult::Failed;
    if (fds[0].revents) return WaitResult::Ready;
  }
}

size_t ReceiveSome(int fd, void* buffer, size_t max, int stopFd, int timeoutMs) {
  if (max == 0) return 0;
  for (;;) {
    if (WaitForSocket(fd, POLLIN, stopFd, timeoutMs) != WaitResult::Ready) return 0;
    const ssize_t n = ::recv(fd, buffer, max, MSG_DONTWAIT);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return 0;
  }
}

bool SendAll(int fd, const void* data, size_t length, int stopFd, int timeoutMs) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    if (WaitForSocket(fd, POLLOUT, stopFd, timeoutMs) != WaitResult::Ready) return false;
    const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

int OpenTcpListener(uint16_t port, int backlog, uint16_t* boundPort, std::string* error) {
  auto fail = [&](const char* what, int fd) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("Error while creating socket", -1);
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail("setsockopt failed", fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail("bind failed", fd);
  if (::listen(fd, backlog) != 0) return fail("listen failed", fd);
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return fail("getsockname failed", fd);
  if (boundPort) *boundPort = ntohs(address.sin_port);
  return fd;
}

int AcceptTcp(int listenFd) {
  const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

bool WaitForCommand(const CRemoteCommand& command, int clientFd, int stopFd, WakeFd& wake) {
  for (;;) {
    if (command.IsDone()) return true;
    // Only a hang-up of the client counts, not bytes it sends ahead.
    pollfd fds[3] = {{wake.Fd(), POLLIN, 0}, {stopFd, POLLIN, 0}, {clientFd, POLLRDHUP, 0}};
    const nfds_t count = clientFd >= 0 ? 3 : 2;
    const int n = ::poll(fds, count, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents) wake.Drain();
    if (command.IsDone()) return true;
    if (fds[1].revents) return false;
    if (count == 3 && fds[2].revents) return false;
  }
}

void SocketStream::AcknowledgeNow() {
  // Quick-acknowledgement mode sends the pending acknowledgement now; the
  // kernel leaves the mode again by itself, so it is asked for each time.
  const int on = 1;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

bool ReadExact(IRemoteStream& stream, void* buffer, size_t length, bool inMessage) {
  char* p = static_cast<char*>(buffer);
  while (length > 0) {
    const size_t n = stream.Read(p, length, inMessage);
    if (n == 0) return false;
    p += n;
    length -= n;
  }
  return true;
}

}  // namespace travo::remote
