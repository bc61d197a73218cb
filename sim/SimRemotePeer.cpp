#include "SimRemotePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "RemoteProtocol.h"

namespace travo::sim {

namespace {

bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// One receive of at most `size` bytes; empty on hang-up or error.
std::string ReceiveSome(int socket, std::size_t size) {
  std::string buffer(size, '\0');
  for (;;) {
    const ssize_t got = ::recv(socket, buffer.data(), size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    buffer.resize(static_cast<std::size_t>(got));
    return buffer;
  }
}

bool ReceiveExactly(int socket, std::size_t size) {
  while (size > 0) {
    const std::string got = ReceiveSome(socket, size);
    if (got.empty()) return false;
    size -= got.size();
  }
  return true;
}

}  // namespace

SimRemotePeer::SimRemotePeer(Handler handler)
    : m_handler(std::move(handler)), m_greeting(remote::kGreeting), m_ack(remote::kConfirm) {
  m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_listener < 0) throw std::runtime_error("SimRemotePeer: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_listener, 10) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(m_listener);
    throw std::runtime_error("SimRemotePeer: cannot listen");
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { Run(); });
}

SimRemotePeer::~SimRemotePeer() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    if (m_client >= 0) ::shutdown(m_client, SHUT_RDWR);
  }
  ::shutdown(m_listener, SHUT_RDWR);
  m_thread.join();
  ::close(m_listener);
}

void SimRemotePeer::SetMode(Mode mode) {
  std::lock_guard lock(m_mutex);
  m_mode = mode;
}

void SimRemotePeer::SetHandler(Handler handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

void SimRemotePeer::SetReplyHead(std::vector<std::string> pieces) {
  std::lock_guard lock(m_mutex);
  m_headPieces = std::move(pieces);
}

void SimRemotePeer::SetGreeting(std::string greeting) {
  std::lock_guard lock(m_mutex);
  m_greeting = std::move(greeting);
}

void SimRemotePeer::SetAcknowledgement(std::string ack) {
  std::lock_guard lock(m_mutex);
  m_ack = std::move(ack);
}

void SimRemotePeer::DropConnection() {
  std::lock_guard lock(m_mutex);
  if (m_client >= 0) ::shutdown(m_client, SHUT_RDWR);
}

std::vector<std::string> SimRemotePeer::Commands() const {
  std::lock_guard lock(m_mutex);
  return m_commands;
}

std::vector<std::vector<std::size_t>> SimRemotePeer::SegmentSizes() const {
  std::lock_guard lock(m_mutex);
  return m_segments;
}

int SimRemotePeer::LastReplyAcks() const {
  std::lock_guard lock(m_mutex);
  return m_lastAcks;
}

int SimRemotePeer::ConnectionCount() const {
  std::lock_guard lock(m_mutex);
  return m_connections;
}

bool SimRemotePeer::WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_commands.size() >= count; });
}

bool SimRemotePeer::WaitForReplies(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_replies >= count; });
}

bool SimRemotePeer::WaitForConnections(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_connections >= count; });
}

void SimRemotePeer::Run() {
  for (;;) {
    const int socket = ::accept(m_listener, nullptr, nullptr);
    if (socket < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    Mode mode;
    {
      std::lock_guard lock(m_mutex);
      if (m_stop) {
        ::close(socket);
        return;
      }
      ++m_connections;
      mode = m_mode;
      // Scripted pieces leave as segments of their own.
      const int on = 1;
      ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      if (mode != Mode::Busy) m_client = socket;
    }
    m_changed.notify_all();
    if (mode == Mode::Busy) {
      SendAll(socket, remote::kBusy);
    } else {
      Serve(socket);
    }
    {
      std::lock_guard lock(m_mutex);
      m_client = -1;
    }
    ::close(socket);
  }
}

void SimRemotePeer::Serve(int socket) {
  std::string greeting;
  {
    std::lock_guard lock(m_mutex);
    greeting = m_greeting;
  }
  if (!SendAll(socket, greeting)) return;
  while (Request(socket)) {
  }
}

bool SimRemotePeer::Request(int socket) {
  std::string segment = ReceiveSome(socket, remote::kChunkSize);
  if (segment.empty()) return false;
  std::string ack;
  {
    std::lock_guard lock(m_mutex);
    ack = m_ack;
  }
  if (!SendAll(socket, ack)) return false;
  if (segment.compare(0, remote::kPing.size(), remote::kPing) == 0) {
    if (!SendAll(socket, remote::kPing)) return false;
    const std::string echo = ReceiveSome(socket, remote::kPingSegmentSize);
    if (echo.empty()) return false;
    return SendAll(socket, std::string_view(echo).substr(0, 4));
  }
  const std::size_t lineEnd = segment.find('\n');
  if (lineEnd == std::string::npos) return false;
  char* end = nullptr;
  const long long announced = std::strtoll(segment.c_str(), &end, 10);
  if (announced < 0 || static_cast<unsigned long long>(announced) > remote::kMaxMessageLength) return false;
  const std::size_t length = static_cast<std::size_t>(announced);
  std::vector<std::size_t> sizes{segment.size()};
  std::string command = segment.substr(lineEnd + 1, length);
  while (command.size() < length) {
    const std::string more = ReceiveSome(socket, std::min(length - command.size(), remote::kChunkSize));
    if (more.empty()) return false;
    sizes.push_back(more.size());
    command += more;
    if (command.size() < length && !SendAll(socket, ack)) return false;
  }

  Mode mode;
  Handler handler;
  std::vector<std::string> headPieces;
  {
    std::lock_guard lock(m_mutex);
    m_commands.push_back(command);
    m_segments.push_back(sizes);
    mode = m_mode;
    handler = m_handler;
    headPieces = m_headPieces;
  }
  m_changed.notify_all();

  if (mode == Mode::Silent) {
    // Say nothing until the client gives up or the peer stops.
    while (!ReceiveSome(socket, remote::kChunkSize).empty()) {
    }
    return false;
  }
  const Reply reply = handler ? handler(command) : Reply{};
  if (reply.raw) {
    SendAll(socket, reply.bytes);
    while (!ReceiveSome(socket, remote::kChunkSize).empty()) {
    }
    return false;
  }
  char head[64];
  std::snprintf(head, sizeof(head), "%d,%zu\n", reply.status, reply.bytes.size());
  if (headPieces.empty()) headPieces.push_back(head);
  for (const std::string& piece : headPieces) {
    if (!SendAll(socket, piece)) return false;
  }
  int acks = 0;
  if (!ReceiveExactly(socket, remote::kAckSize)) return false;
  ++acks;
  if (mode == Mode::CutReply) {
    SendAll(socket, std::string_view(reply.bytes).substr(0, reply.bytes.size() / 2));
    return false;
  }
  for (std::size_t offset = 0; offset < reply.bytes.size(); offset += remote::kChunkSize) {
    if (offset > 0) {
      if (!ReceiveExactly(socket, remote::kAckSize)) return false;
      ++acks;
    }
    if (!SendAll(socket, std::string_view(reply.bytes).substr(offset, remote::kChunkSize))) return false;
  }
  {
    std::lock_guard lock(m_mutex);
    m_lastAcks = acks;
    ++m_replies;
  }
  m_changed.notify_all();
  return true;
}

}  // namespace travo::sim
