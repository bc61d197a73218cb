#include "RemoteWire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "RemoteProtocol.h"

namespace travo::remote {

namespace {

// Waits until the socket is readable (or writable); false on time-out or
// error. A shut-down socket counts as ready, so the next call sees the end.
bool WaitFor(int socket, short events, int timeoutMs) {
  pollfd entry{socket, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

bool SendAll(int socket, std::string_view bytes, int timeoutMs) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(socket, POLLOUT, timeoutMs)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// One receive of at most `size` bytes into `buffer`; 0 on hang-up, error or
// time-out.
std::size_t ReceiveSome(int socket, char* buffer, std::size_t size, int timeoutMs) {
  for (;;) {
    if (!WaitFor(socket, POLLIN, timeoutMs)) return 0;
    const ssize_t got = ::recv(socket, buffer, size, MSG_DONTWAIT);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return 0;
  }
}

// One receive of at most `size` bytes; 0 on hang-up, error or time-out, with
// `timedOut` telling the last apart.
std::size_t ReceiveOrTimeOut(int socket, char* buffer, std::size_t size, int timeoutMs, bool& timedOut) {
  timedOut = false;
  for (;;) {
    pollfd entry{socket, POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) timedOut = true;
    if (ready <= 0) return 0;
    const ssize_t got = ::recv(socket, buffer, size, MSG_DONTWAIT);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return 0;
  }
}

// Exactly `size` bytes handed to `consume` as they come; false when the
// stream ends or a wait times out first.
template <class Consume>
bool ReceiveExactly(int socket, std::size_t size, int timeoutMs, Consume consume) {
  char buffer[kChunkSize];
  while (size > 0) {
    const std::size_t got = ReceiveSome(socket, buffer, std::min(size, sizeof(buffer)), timeoutMs);
    if (got == 0) return false;
    consume(std::string_view(buffer, got));
    size -= got;
  }
  return true;
}

// The server's acknowledgement: 4 bytes, whatever they hold; only their
// count keeps the stream in step.
bool ReceiveAck(int socket, int timeoutMs) {
  return ReceiveExactly(socket, kAckSize, timeoutMs, [](std::string_view) {});
}

// A number of the reply head: blanks skipped, an optional sign, the digits up to the first other
// character; 0 without digits. Saturates instead of overflowing.
long long LeadingNumber(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t\r\v\f");
  if (at == std::string_view::npos) return 0;
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
  constexpr long long kBound = 1LL << 40;  // far beyond any status or length
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = std::min(value * 10 + (text[at] - '0'), kBound);
  return negative ? -value : value;
}

bool ResolveIpv4(const std::string& host, in_addr& address) {
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

bool ConnectWithin(int socket, const sockaddr_in& address, int timeoutMs) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return false;
    if (!WaitFor(socket, POLLOUT, timeoutMs)) return false;
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  return ::fcntl(socket, F_SETFL, flags) == 0;
}

}  // namespace

HeadState ParseReplyHead(std::string_view bytes, ReplyHead& head) {
  const std::string_view window = bytes.substr(0, kMaxHeadLine);
  const std::size_t lineEnd = window.find('\n');
  if (lineEnd == std::string_view::npos) {
    return window.size() < kMaxHeadLine ? HeadState::Incomplete : HeadState::Malformed;
  }
  const std::string_view line = window.substr(0, lineEnd);
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return HeadState::Malformed;
  // Numbers that do not parse read as 0; a length that cannot be one (below
  // 0 or above the limit) is refused before anything is allocated for it.
  const long long status = std::clamp<long long>(LeadingNumber(line.substr(0, comma)), INT_MIN, INT_MAX);
  const long long length = LeadingNumber(line.substr(comma + 1));
  if (length < 0 || static_cast<unsigned long long>(length) > kMaxMessageLength) return HeadState::Malformed;
  head.status = static_cast<int>(status);
  head.length = static_cast<std::size_t>(length);
  head.headSize = lineEnd + 1;
  return HeadState::Complete;
}

int OpenConnection(const std::string& host, unsigned short port, int timeoutMs, int& socketOut) {
  socketOut = -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (!ResolveIpv4(host, address.sin_addr)) return kStatusNoLink;
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return kStatusNoLink;
  if (!ConnectWithin(socket, address, timeoutMs)) {
    ::close(socket);
    return kStatusNoLink;
  }
  // Requests and acknowledgements are small writes each awaited by a read.
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));

  // The greeting is what one receive brings: the server sends it in one
  // piece, a busy server its "#Busy." before it closes.
  char greeting[kMaxGreeting];
  const std::size_t got = ReceiveSome(socket, greeting, sizeof(greeting), timeoutMs);
  if (got == 0) {
    ::close(socket);
    return kStatusNoLink;
  }
  if (std::string_view(greeting, got).find("Busy") != std::string_view::npos) {
    ::close(socket);
    return kStatusBusy;
  }
  socketOut = socket;
  return 0;
}

ExchangeResult Exchange(int socket, std::string_view request, int timeoutMs, IReplySink& sink) {
  ExchangeResult result;
  result.status = kStatusNoLink;
  result.linkBroken = true;

  // The length line is a segment of its own: the server takes whatever
  // follows it in the same receive as the command's first bytes.
  const std::string lengthLine = std::to_string(request.size()) + "\n";
  if (!SendAll(socket, lengthLine, timeoutMs) || !ReceiveAck(socket, timeoutMs)) return result;
  result.acknowledged = true;
  for (std::size_t offset = 0; offset < request.size(); offset += kChunkSize) {
    if (!SendAll(socket, request.substr(offset, kChunkSize), timeoutMs)) return result;
    if (offset + kChunkSize < request.size() && !ReceiveAck(socket, timeoutMs)) return result;
  }

  switch (ContinueReply(socket, result.reply, timeoutMs, sink)) {
    case ReplyState::Complete:
      result.status = result.reply.head.status;
      result.received = result.reply.received;
      result.linkBroken = false;
      break;
    case ReplyState::TimedOut:
      result.replyTimedOut = true;
      [[fallthrough]];
    case ReplyState::Broken:
      result.received = result.reply.received;
      break;
  }
  return result;
}

ReplyState ContinueReply(int socket, ReplyProgress& progress, int timeoutMs, IReplySink& sink) {
  bool timedOut = false;
  char buffer[kMaxHeadLine > kChunkSize ? kMaxHeadLine : kChunkSize];
  if (!progress.headRead) {
    // The head up to its line feed, which may come in pieces; never more
    // than kMaxHeadLine bytes are taken for it.
    for (;;) {
      const HeadState state = ParseReplyHead(progress.start, progress.head);
      if (state == HeadState::Complete) break;
      if (state == HeadState::Malformed) return ReplyState::Broken;
      const std::size_t got =
          ReceiveOrTimeOut(socket, buffer, kMaxHeadLine - progress.start.size(), timeoutMs, timedOut);
      if (got == 0) return timedOut ? ReplyState::TimedOut : ReplyState::Broken;
      progress.start.append(buffer, got);
    }
    progress.headRead = true;
    sink.Begin(progress.head.length);
    // Bytes behind the line feed are the reply's first bytes, as far as the
    // announced length goes.
    const std::string_view early =
        std::string_view(progress.start).substr(progress.head.headSize, progress.head.length);
    sink.Append(early);
    progress.received = early.size();
    progress.start.clear();
    if (!SendAll(socket, kConfirm, timeoutMs)) return ReplyState::Broken;
  }
  // The server sends chunks of kChunkSize and waits for an acknowledgement
  // after each but the last; the chunk boundaries are counted from the
  // reply's first byte, whatever came with the head.
  const std::size_t length = progress.head.length;
  while (progress.received < length) {
    const std::size_t chunkEnd = std::min(length, (progress.received / kChunkSize + 1) * kChunkSize);
    const std::size_t got = ReceiveOrTimeOut(socket, buffer, chunkEnd - progress.received, timeoutMs, timedOut);
    if (got == 0) return timedOut ? ReplyState::TimedOut : ReplyState::Broken;
    sink.Append(std::string_view(buffer, got));
    progress.received += got;
    if (progress.received == chunkEnd && chunkEnd < length && !SendAll(socket, kConfirm, timeoutMs))
      return ReplyState::Broken;
  }
  return ReplyState::Complete;
}

TargetAddress ParseTargetAddress(std::string_view text) {
  TargetAddress address;
  const std::size_t hostEnd = text.find(':');
  if (hostEnd == std::string_view::npos) {
    address.target = text;
    return address;
  }
  if (hostEnd > 0) address.host = text.substr(0, hostEnd);
  std::string_view rest = text.substr(hostEnd + 1);
  const std::size_t timeoutEnd = rest.find(':');
  const std::string_view digits = rest.substr(0, timeoutEnd);
  if (timeoutEnd != std::string_view::npos && !digits.empty() &&
      digits.find_first_not_of("0123456789") == std::string_view::npos) {
    // Saturates: every run of digits is a time-out, however long.
    long long value = 0;
    for (const char digit : digits) value = std::min<long long>(value * 10 + (digit - '0'), kMaxTimeoutMs);
    if (value > 0) address.timeoutMs = static_cast<int>(value);
    rest = rest.substr(timeoutEnd + 1);
  }
  address.target = rest;
  return address;
}

}  // namespace travo::remote
