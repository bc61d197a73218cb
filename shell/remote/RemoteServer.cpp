#include "RemoteServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "Format.h"
#include "RemoteDispatcher.h"

namespace travo::remote {

std::optional<size_t> ParseLengthLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  size_t value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + static_cast<size_t>(line[i] - '0');
    if (value > kMaxMessageLength) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return value;
}

namespace {

// How long a second client may wait for the first one's hang-up to reach
// the session's socket before it is refused as busy.
constexpr int kHangUpGraceMs = 200;
// How often the held connection looks for that hang-up.
constexpr int64_t kHangUpPollMs = 5;

bool Write(IRemoteStream& stream, std::string_view text) { return stream.Write(text.data(), text.size()); }

bool ServePing(IRemoteStream& stream) {
  if (!Write(stream, kConfirm) || !Write(stream, kPing)) return false;
  // One segment of whatever content; its first four bytes go back, however
  // the peer's bytes were split.
  char segment[kPingSegmentSize];
  size_t have = 0;
  while (have < kAckSize) {
    const size_t n = stream.Read(segment + have, sizeof segment - have, true);
    if (n == 0) return false;
    have += n;
  }
  return stream.Write(segment, kAckSize);
}

}  // namespace

bool ServeRemoteRequest(IRemoteStream& stream, const RunRemoteCommand& run) {
  // The head: "PING", or a length line read to its line feed.
  char head[kMaxHeadLine];
  size_t have = stream.Read(head, sizeof head, false);
  if (have == 0) return false;
  size_t lineEnd = 0;
  for (;;) {
    const size_t probe = std::min(have, kPing.size());
    if (std::string_view(head, probe) == kPing.substr(0, probe)) {
      if (have >= kPing.size()) return ServePing(stream);
    } else if (const void* lf = std::memchr(head, '\n', have)) {
      lineEnd = static_cast<size_t>(static_cast<const char*>(lf) - head);
      break;
    }
    if (have == sizeof head) return false;  // no line feed where one must be
    const size_t n = stream.Read(head + have, sizeof head - have, true);
    if (n == 0) return false;
    have += n;
  }
  const std::optional<size_t> length = ParseLengthLine(std::string_view(head, lineEnd));
  if (!length) return false;
  if (!Write(stream, kConfirm)) return false;

  // The command: what followed the line feed, then acknowledged chunks. It
  // grows with the bytes that really arrive.
  std::string command;
  command.append(head + lineEnd + 1, std::min(have - lineEnd - 1, *length));
  char chunk[kChunkSize];
  while (command.size() < *length) {
    const size_t n = stream.Read(chunk, std::min(*length - command.size(), sizeof chunk), true);
    if (n == 0) return false;  // the incomplete command is dropped
    command.append(chunk, n);
    if (command.size() < *length && !Write(stream, kConfirm)) return false;
  }

  std::optional<RemoteReply> reply = run(std::move(command));
  if (!reply) return false;
  // A reply longer than a peer accepts (a record of a million samples) would
  // only make the client drop the connection unread: the command answers
  // that it cannot send it, and the connection goes on.
  if (reply->bytes.size() > kMaxMessageLength) {
    reply->status = kStatusCannot;
    reply->bytes.clear();
  }

  const std::string status = travo::StrFormat("%d,%zu\n", reply->status, reply->bytes.size());
  char ack[kAckSize];
  if (!Write(stream, status) || !ReadExact(stream, ack, sizeof ack, true)) return false;
  const std::string& bytes = reply->bytes;
  // After an empty reply the client's acknowledgement is the last segment
  // of the exchange: no data of ours carries its acknowledgement back, and
  // a client with Nagle's algorithm on (the default of a plain socket)
  // holds its next request until it comes.
  if (bytes.empty()) stream.AcknowledgeNow();
  for (size_t sent = 0; sent < bytes.size();) {
    const size_t n = std::min(kChunkSize, bytes.size() - sent);
    if (!stream.Write(bytes.data() + sent, n)) return false;
    sent += n;
    if (sent < bytes.size() && !ReadExact(stream, ack, sizeof ack, true)) return false;
  }
  return true;
}

}  // namespace travo::remote

using namespace travo::remote;

CRemoteServer::CRemoteServer(CRemoteDispatcher& dispatcher, uint16_t port, int timeoutMs)
    : m_dispatcher(dispatcher), m_port(port), m_timeoutMs(timeoutMs) {}

CRemoteServer::~CRemoteServer() { Stop(); }

int CRemoteServer::Start() {
  if (m_listener.IsRunning()) {
    m_lastError = "the server runs already";
    return kStatusCannot;
  }
  if (!m_stop.IsValid()) {
    m_lastError = "no event descriptor";
    return kStatusCannot;
  }
  m_stop.Drain();
  const int fd = OpenTcpListener(m_port, kBacklog, &m_boundPort, &m_lastError);
  if (fd < 0) return kStatusCannot;
  m_listenSocket.Set(fd);
  if (!m_listener.Start([this](travo::WorkerThread& self) { ListenLoop(self); })) {
    m_listenSocket.Close();
    m_lastError = "the listener thread cannot start";
    return kStatusCannot;
  }
  m_lastError.clear();
  return 0;
}

void CRemoteServer::Stop() {
  m_stop.Signal();
  m_listenSocket.Shutdown();
  m_listener.Stop();
  // The listener has ended, so no new session starts from here on.
  m_clientSocket.Shutdown();
  m_session.Stop();
  m_listenSocket.Close();
  m_clientSocket.Close();
}

void CRemoteServer::ListenLoop(travo::WorkerThread& self) {
  using SteadyClock = std::chrono::steady_clock;
  const int listenFd = m_listenSocket.Get();
  // A session whose client has hung up is ending, though it may not have
  // seen the hang-up yet: a client that closes and connects again at once
  // (Norrit's open does) is served, not refused. The hang-up can reach the
  // session's socket a moment after the new connection, so one connection
  // at a time is held for a short grace while the listener goes on
  // accepting; every other connection meanwhile is answered "#Busy." at
  // once, so a burst of clients never waits in the backlog.
  int held = -1;
  SteadyClock::time_point heldUntil;
  const auto refuse = [this](int fd) {
    SendAll(fd, kBusy.data(), kBusy.size(), m_stop.Fd(), m_timeoutMs);
    ::close(fd);
  };
  const auto serve = [this](int fd) {
    // A session that cleared its marker, or whose client is gone, is
    // returning: wake it wherever it waits and wait for it, so the client
    // that saw the last one close is never refused.
    m_clientSocket.Shutdown();
    m_session.Stop();
    m_busy = true;
    m_clientSocket.Set(fd);
    if (!m_session.Start([this, fd](travo::WorkerThread&) { Session(fd); })) {
      m_busy = false;
      m_clientSocket.Close();
    }
  };
  const auto sessionFree = [this] { return !m_busy || m_clientSocket.PeerGone(0); };
  while (!self.StopRequested()) {
    int waitMs = kNoTimeout;
    if (held >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(heldUntil - SteadyClock::now());
      waitMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, kHangUpPollMs));
    }
    const WaitResult waited = WaitForSocket(listenFd, POLLIN, m_stop.Fd(), waitMs);
    if (waited != WaitResult::Ready && waited != WaitResult::TimedOut) break;
    if (held >= 0) {
      if (sessionFree()) {
        serve(std::exchange(held, -1));
      } else if (SteadyClock::now() >= heldUntil) {
        refuse(std::exchange(held, -1));
      }
    }
    if (waited != WaitResult::Ready) continue;
    const int fd = AcceptTcp(listenFd);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      if (errno != EMFILE && errno != ENFILE) break;
      // Out of descriptors: the connection stays pending; look again later
      // instead of spinning.
      if (WaitForSocket(m_stop.Fd(), POLLIN, -1, 50) != WaitResult::TimedOut) break;
      continue;
    }
    if (sessionFree()) {
      serve(fd);
    } else if (held < 0) {
      held = fd;
      heldUntil = SteadyClock::now() + std::chrono::milliseconds(kHangUpGraceMs);
    } else {
      refuse(fd);
    }
  }
  if (held >= 0) ::close(held);
}

void CRemoteServer::Session(int fd) {
  SocketStream stream(fd, m_stop.Fd(), m_timeoutMs);
  if (stream.Write(kGreeting.data(), kGreeting.size())) {
    // The completion of this session's command wakes this session only.
    auto wake = std::make_shared<WakeFd>();
    const RunRemoteCommand run = [&](std::string command) -> std::optional<RemoteReply> {
      auto queued =
          m_dispatcher.QueueRemoteCommand(std::move(command), RemoteRoute::Queued, [wake] { wake->Signal(); });
      if (!WaitForCommand(*queued, fd, m_stop.Fd(), *wake)) return std::nullopt;
      return RemoteReply{queued->Status(), queued->TakeReply()};
    };
    while (ServeRemoteRequest(stream, run)) {
    }
  }
  // Free before the client can see the close.
  m_busy = false;
  m_clientSocket.Close();
}
