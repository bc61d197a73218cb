// Norrit: the TCP transport of the driver library.
//
// The driver library binds "Norrit.dll" (libNorrit.so) for channels whose
// transport device is "TCP::host" or "TCP::host::descriptor". Norrit connects
// to the command server of the Travo on that host, has its "Global" device
// bind and open a channel of its own driver library for the descriptor
// ("GPIB0::30::INSTR" when none is given), and relays every datagram as one
// text command (NorritWire.h for the texts).
//
// One connection per transport device name, kept in a table under the
// library lock from the first call that names it until API_CloseDriver.
// Each connection has a worker thread that performs the socket exchange of a
// command while the caller waits. Every step on the socket, and the caller's
// wait, ends with the connection's time-out (10000 ms until API_SetTimeOut)
// plus the margin of ReplyWaitMs, as the remote's own request runs with that
// time-out and answers after it: an exchange that runs out of time, is cut short or breaks the framing gives
// 109, and its connection is dropped (socket shut down, worker joined, table
// entry removed), so no late reply can be read as the answer to a later
// command; the next call connects afresh and keeps the time-out that was set.
// Socket waits are real time, as poll's are.
//
// No export calls another export: the driver library may have bound another
// transport's API_* names in the same process.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Format.h"
#include "NorritWire.h"
#include "RemoteProtocol.h"
#include "TransportApi.h"
#include "WorkerThread.h"
#include "services/AppLog.h"

namespace travo::norrit {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;

constexpr int kErrCommunication = 10;
constexpr int kErrParameter = 13;  // "Parameter Out of Range"
constexpr int kErrNotPresent = 70;
constexpr int kStatusCannot = remote::kStatusCannot;
constexpr int kStatusNoLink = remote::kStatusNoLink;
constexpr int kStatusBusy = remote::kStatusBusy;

int EffectiveTimeout(int timeoutMs) { return timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs; }

Deadline DeadlineAfter(int timeoutMs) {
  return SteadyClock::now() + std::chrono::milliseconds(EffectiveTimeout(timeoutMs));
}

// --- Socket steps, each bounded by a deadline.

int RemainingMs(Deadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Until the socket is ready for `events` (or has failed, which the next call
// finds out); false when the time runs out.
bool WaitReady(int socket, short events, Deadline deadline) {
  for (;;) {
    const int ms = RemainingMs(deadline);
    if (ms <= 0) return false;
    pollfd entry{socket, events, 0};
    const int r = ::poll(&entry, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (entry.revents & POLLNVAL)) return false;
    if (r > 0) return true;
  }
}

bool SendAll(int socket, std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(socket, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

// One receive of at most `size` bytes; 0 when the peer closed, the socket
// failed or the time ran out.
std::size_t ReceiveSome(int socket, char* buffer, std::size_t size, Deadline deadline) {
  for (;;) {
    const ssize_t got = ::recv(socket, buffer, size, MSG_DONTWAIT);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) return 0;
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitReady(socket, POLLIN, deadline)) return 0;
  }
}

bool ReceiveExactly(int socket, char* buffer, std::size_t size, Deadline deadline) {
  while (size > 0) {
    const std::size_t got = ReceiveSome(socket, buffer, size, deadline);
    if (got == 0) return false;
    buffer += got;
    size -= got;
  }
  return true;
}

// Connects to the server on `host` and reads its greeting: 0 with the socket,
// 109 when no connection comes about, 110 when the server is busy.
int Connect(const std::string& host, Deadline deadline, int& socketOut) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(remote::ServerPort());
  if (host.empty() || ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    return kStatusNoLink;
  }
  int socket = -1;
  for (addrinfo* a = found; a && socket < 0; a = a->ai_next) {
    socket = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (socket < 0) continue;
    bool connected = ::connect(socket, a->ai_addr, a->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS && WaitReady(socket, POLLOUT, deadline)) {
      int error = 0;
      socklen_t size = sizeof(error);
      connected = ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    if (!connected) {
      ::close(socket);
      socket = -1;
    }
  }
  ::freeaddrinfo(found);
  if (socket < 0) return kStatusNoLink;
  // Small segments answered one by one: the acknowledgement after a reply and
  // the next command's length line must not wait for each other.
  const int noDelay = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));

  // The greeting is what the first receive brings: the server sends it in
  // one piece and then waits for a command, so waiting for more (a line
  // feed) would only wait for the time-out.
  char greeting[remote::kMaxGreeting];
  const std::size_t got = ReceiveSome(socket, greeting, sizeof(greeting), deadline);
  int result = 0;
  if (got == 0) {
    result = kStatusNoLink;
  } else if (std::string_view(greeting, got).find("Busy") != std::string_view::npos) {
    result = kStatusBusy;
  }
  if (result != 0) {
    ::close(socket);
    return result;
  }
  socketOut = socket;
  return 0;
}

// --- One command on the wire.

struct Outcome {
  int status = kStatusCannot;
  std::string reply;
  // The stream can no longer be trusted to be in step: the connection must go.
  bool broken = false;
};

Outcome Broken(int status) {
  Outcome o;
  o.status = status;
  o.broken = true;
  return o;
}

// Sends `text` and reads the reply, all before `deadline`. A send that fails
// before the reply head leaves the status 17 (the command was not
// answered); a receive that fails or runs out of time, a malformed head and
// a reply cut short give 109.
Outcome Exchange(int socket, const std::string& text, Deadline deadline) {
  const std::size_t chunk = remote::kChunkSize;
  char ack[remote::kAckSize];
  if (!SendAll(socket, std::to_string(text.size()) + "\n", deadline)) return Broken(kStatusCannot);
  if (!ReceiveExactly(socket, ack, sizeof(ack), deadline)) return Broken(kStatusNoLink);
  for (std::size_t offset = 0; offset < text.size(); offset += chunk) {
    if (offset > 0 && !ReceiveExactly(socket, ack, sizeof(ack), deadline)) return Broken(kStatusNoLink);
    if (!SendAll(socket, std::string_view(text).substr(offset, chunk), deadline)) return Broken(kStatusCannot);
  }

  // The head, up to its line feed; bytes behind it start the reply.
  std::string head;
  char buffer[remote::kChunkSize];
  ReplyHead parsed;
  for (;;) {
    const std::size_t got = ReceiveSome(socket, buffer, remote::kMaxHeadLine - head.size(), deadline);
    if (got == 0) return Broken(kStatusNoLink);
    head.append(buffer, got);
    const HeadState state = ParseReplyHead(head, parsed);
    if (state == HeadState::Complete) break;
    if (state == HeadState::Bad) return Broken(kStatusNoLink);
  }
  Outcome o;
  const std::string_view early = std::string_view(head).substr(parsed.headSize);
  if (early.size() > parsed.length) return Broken(kStatusNoLink);
  o.reply.reserve(std::min<std::size_t>(parsed.length, 64 * 1024));
  o.reply.assign(early);
  if (!SendAll(socket, remote::kConfirm, deadline)) return Broken(kStatusNoLink);
  // The server sends the reply in chunks and waits for an acknowledgement
  // after each but the last.
  while (o.reply.size() < parsed.length) {
    const std::size_t chunkEnd = std::min(parsed.length, (o.reply.size() / chunk + 1) * chunk);
    const std::size_t got = ReceiveSome(socket, buffer, chunkEnd - o.reply.size(), deadline);
    if (got == 0) return Broken(kStatusNoLink);
    o.reply.append(buffer, got);
    if (o.reply.size() == chunkEnd && chunkEnd < parsed.length && !SendAll(socket, remote::kConfirm, deadline)) {
      return Broken(kStatusNoLink);
    }
  }
  o.status = parsed.status;
  return o;
}

// --- A connection and its worker.

class Connection {
 public:
  explicit Connection(int socket) : m_socket(socket) {}
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Start() {
    return m_worker.Start([this](WorkerThread&) { Serve(); });
  }

  // Hands "Global|<command>" to the worker and waits for its outcome, at
  // most the time-out.
  Outcome Command(const std::string& command, int timeoutMs) {
    std::lock_guard exchange(m_exchange);
    std::unique_lock lock(m_mutex);
    if (m_stop) return Broken(kStatusNoLink);
    m_command = std::string(kTarget) + "|" + command;
    // The remote's request has `timeoutMs` of its own: its answer may come
    // after that.
    m_deadline = SteadyClock::now() + std::chrono::milliseconds(ReplyWaitMs(timeoutMs));
    m_pending = true;
    m_busy = true;
    m_changed.notify_all();
    m_changed.wait_until(lock, m_deadline, [this] { return !m_busy || m_stop; });
    if (m_busy) return Broken(kStatusNoLink);  // out of time, or closed meanwhile
    return std::move(m_outcome);
  }

  // Stops the worker and closes the socket. Shutting the socket down first
  // wakes a send or receive in progress, so the join is prompt.
  void Close() {
    if (m_closed.exchange(true)) return;
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    ::shutdown(m_socket, SHUT_RDWR);
    m_worker.Stop();
    ::close(m_socket);
  }

 private:
  void Serve() {
    for (;;) {
      std::string text;
      Deadline deadline;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stop || m_pending; });
        if (m_stop) return;
        m_pending = false;
        text.swap(m_command);
        deadline = m_deadline;
      }
      Outcome outcome = Exchange(m_socket, text, deadline);
      {
        std::lock_guard lock(m_mutex);
        m_outcome = std::move(outcome);
        m_busy = false;
      }
      m_changed.notify_all();
    }
  }

  const int m_socket;
  WorkerThread m_worker;
  std::atomic<bool> m_closed{false};
  std::mutex m_exchange;  // one command at a time
  std::mutex m_mutex;     // guards what follows
  std::condition_variable m_changed;
  bool m_stop = false;
  bool m_pending = false;
  bool m_busy = false;
  std::string m_command;
  Deadline m_deadline;
  Outcome m_outcome;
};

// --- The connection table.

struct Entry {
  std::shared_ptr<Connection> connection;
  int timeoutMs = kDefaultTimeoutMs;
  int remoteChannel = -1;
};

struct Table {
  std::mutex mutex;  // the library lock
  std::map<std::string, Entry> entries;
  // The time-out last set for a name; a connection made again after one was
  // dropped keeps it. Forgotten by API_CloseDriver.
  std::map<std::string, int> timeouts;
  // The decoded reply of the last API_SendDatagramGet (process-wide; the
  // next call overwrites it).
  std::vector<uint8_t> reply;

  ~Table() {
    for (auto& [name, entry] : entries) entry.connection->Close();
  }
};

Table& Connections() {
  static Table table;
  return table;
}

void Warn(const std::string& text) { AppLog().LogWarning("Norrit: " + text, __FILE__, __LINE__); }

// Removes the entry of `name` when it still holds `connection`, then closes
// the connection.
void Drop(const std::string& name, const std::shared_ptr<Connection>& connection, int status) {
  Table& t = Connections();
  {
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(name);
    if (it != t.entries.end() && it->second.connection == connection) t.entries.erase(it);
  }
  connection->Close();
  Warn(StrFormat("%s: the exchange failed (%d); the connection is closed", name.c_str(), status));
}

// With the library lock held: the entry of `name`, connecting and binding the
// remote channel when there is none.
int FindOrCreateLocked(Table& t, const char* name, Entry*& out) {
  out = nullptr;
  if (!name) return kErrNotPresent;
  if (auto it = t.entries.find(name); it != t.entries.end()) {
    out = &it->second;
    return 0;
  }
  std::string host;
  std::string descriptor;
  if (!SplitName(name, host, descriptor)) return kErrNotPresent;
  const auto remembered = t.timeouts.find(name);
  const int timeoutMs = remembered != t.timeouts.end() ? remembered->second : kDefaultTimeoutMs;

  int socket = -1;
  const int r = Connect(host, DeadlineAfter(timeoutMs), socket);
  if (r != 0) return r;
  auto connection = std::make_shared<Connection>(socket);
  if (!connection->Start()) return kStatusCannot;  // the connection closes its socket

  Entry& entry = t.entries[name];
  entry.connection = connection;
  entry.timeoutMs = timeoutMs;
  entry.remoteChannel = -1;
  auto fail = [&](const Outcome& o) {
    t.entries.erase(name);
    connection->Close();
    Warn(StrFormat("%s: binding the remote channel failed (%d); the connection is closed", name, o.status));
    return o.status;
  };
  Outcome o = connection->Command("Get Version", timeoutMs);
  if (o.broken) return fail(o);
  o = connection->Command(StrFormat("VelkAPI_SetDescriptor %s,%d", descriptor.c_str(), timeoutMs), timeoutMs);
  if (o.broken) return fail(o);
  entry.remoteChannel = LeadingNumber(o.reply);
  o = connection->Command(StrFormat("VelkAPI_Open %d", entry.remoteChannel), timeoutMs);
  if (o.broken) return fail(o);
  // A refused open is reported; the entry stays.
  out = &entry;
  if (o.status != 0) return o.status;
  return LeadingNumber(o.reply);
}

// What an export needs of its connection, copied under the library lock.
struct Use {
  std::string name;
  std::shared_ptr<Connection> connection;
  int timeoutMs = kDefaultTimeoutMs;
  int remoteChannel = -1;
};

int Acquire(const char* name, Use& use) {
  Table& t = Connections();
  std::lock_guard lock(t.mutex);
  Entry* entry = nullptr;
  const int r = FindOrCreateLocked(t, name, entry);
  if (r != 0) return r;
  use.name = name;
  use.connection = entry->connection;
  use.timeoutMs = entry->timeoutMs;
  use.remoteChannel = entry->remoteChannel;
  return 0;
}

Outcome Run(const Use& use, const std::string& command) {
  Outcome o = use.connection->Command(command, use.timeoutMs);
  if (o.broken) Drop(use.name, use.connection, o.status);
  return o;
}

// Takes the entry of `name` out of the table (its connection is closed by the
// caller, outside the lock).
std::shared_ptr<Connection> RemoveLocked(Table& t, const char* name) {
  auto it = t.entries.find(name);
  if (it == t.entries.end()) return nullptr;
  std::shared_ptr<Connection> connection = std::move(it->second.connection);
  t.entries.erase(it);
  return connection;
}

int OpenDriver(const char* name) {
  Table& t = Connections();
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(t.mutex);
    Entry* entry = nullptr;
    if (FindOrCreateLocked(t, name, entry) != 0) return 0;
    // Only a test of the link: the next call connects again.
    connection = RemoveLocked(t, name);
  }
  if (connection) connection->Close();
  return 1;
}

int CloseDriver(const char* name) {
  if (!name) return 0;
  Table& t = Connections();
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(t.mutex);
    connection = RemoveLocked(t, name);
    t.timeouts.erase(name);
  }
  if (connection) connection->Close();
  return 0;
}

int SendDatagram(const char* name, const unsigned char* data, int length, int typeCode, int command, int module,
                 int flag, unsigned char* replyHeader, int* replyLength) {
  if (replyLength) *replyLength = 0;
  Use use;
  int r = Acquire(name, use);
  if (r != 0) return r;
  // The hexadecimal text must fit into one command the server accepts.
  if (length < 0 || (length > 0 && !data) || static_cast<std::size_t>(length) > (remote::kMaxMessageLength - 256) / 2) {
    return kErrParameter;
  }
  const std::string text =
      StrFormat("VelkAPI_SendDatagram %d,%d,%d,%d,%d,", use.remoteChannel, typeCode, command, module, flag) +
      HexEncode(data, static_cast<std::size_t>(length));
  Outcome o = Run(use, text);
  if (o.status != 0) return o.status;
  DatagramReply reply;
  if (!ParseDatagramReply(o.reply, reply)) return kErrCommunication;
  if (replyHeader && !reply.header.empty()) std::memcpy(replyHeader, reply.header.data(), reply.header.size());
  if (replyLength) *replyLength = reply.length;
  return reply.result;
}

int SendDatagramGet(const char* name, unsigned char** data, int* length) {
  if (length) *length = 0;
  Use use;
  int r = Acquire(name, use);
  if (r != 0) return r;
  Outcome o = Run(use, StrFormat("VelkAPI_SendDatagramGet %d", use.remoteChannel));
  if (o.status != 0) return o.status;
  std::vector<uint8_t> bytes;
  if (!HexDecode(o.reply, bytes)) return kErrCommunication;
  Table& t = Connections();
  std::lock_guard lock(t.mutex);
  t.reply.swap(bytes);
  if (data) *data = t.reply.data();
  if (length) *length = static_cast<int>(t.reply.size());
  return 0;
}

int SetTimeOut(const char* name, int timeoutMs) {
  Table& t = Connections();
  Use use;
  {
    std::lock_guard lock(t.mutex);
    Entry* entry = nullptr;
    const int r = FindOrCreateLocked(t, name, entry);
    if (r != 0) return r;
    entry->timeoutMs = timeoutMs;
    t.timeouts[name] = timeoutMs;
    use.name = name;
    use.connection = entry->connection;
    use.timeoutMs = timeoutMs;
    use.remoteChannel = entry->remoteChannel;
  }
  Outcome o = Run(use, StrFormat("VelkAPI_SetTimeout %d,%d", use.remoteChannel, timeoutMs));
  if (o.status != 0) return o.status;
  return LeadingNumber(o.reply);
}

}  // namespace

}  // namespace travo::norrit

using namespace travo::norrit;

extern "C" {

int API_OpenDriver(const char* name, int) { return OpenDriver(name); }

int API_CloseDriver(const char* name) { return CloseDriver(name); }

int API_SendDatagram(const char* name, const unsigned char* data, int length, int typeCode, int command, int module,
                     int flag, unsigned char* replyHeader, int* replyLength) {
  return SendDatagram(name, data, length, typeCode, command, module, flag, replyHeader, replyLength);
}

int API_SendDatagramGet(const char* name, unsigned char** reply, int* length) {
  return SendDatagramGet(name, reply, length);
}

int API_SendDatagramGetSize(const char*) { return -1; }

int API_SetTimeOut(const char* name, int, int timeoutMs) { return SetTimeOut(name, timeoutMs); }

int API_GetTimeOut(const char* name, int, int* timeoutMs) {
  Use use;
  const int r = Acquire(name, use);
  if (r != 0) return r;
  if (timeoutMs) *timeoutMs = use.timeoutMs;
  return 0;
}

// The byte and packet entry points do nothing over a relay; they still
// connect, as every call that names a connection does.
int API_EmptyRxBuffer(const char* name, int) {
  Use use;
  return Acquire(name, use);
}

int API_GetRxCount(const char* name, int) {
  Use use;
  return Acquire(name, use);
}

int API_GetRxBuffer(const char* name, int, unsigned char*, int) {
  Use use;
  const int r = Acquire(name, use);
  return r != 0 ? r : -1;
}

int API_GetRxBufferN(const char* name, int, unsigned char*, int, int) {
  Use use;
  const int r = Acquire(name, use);
  return r != 0 ? r : -1;
}

int API_PutTx(const char* name, int, const unsigned char*, int) {
  Use use;
  return Acquire(name, use);
}

// Asked with a null name, the I/O mode: byte mode.
int API_PutGetBurst(const char* name, int, const unsigned char*, int, unsigned char*, int) { return name ? -1 : 0; }

}  // extern "C"
