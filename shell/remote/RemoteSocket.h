// Socket plumbing shared by the remote servers: every blocking call waits
// in poll(2) beside the server's stop event, so Stop reaches a thread
// wherever it blocks; reads inside a message and all writes are bounded by
// the server's time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CRemoteCommand;

namespace travo::remote {

// An eventfd that stays readable once signalled until it is drained.
class WakeFd {
 public:
  WakeFd();
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  bool IsValid() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }
  void Signal();
  void Drain();

 private:
  int m_fd = -1;
};

// A socket descriptor that one thread owns and closes while another may
// shut it down (Stop): both happen under the lock, so a shutdown never hits
// a descriptor number that was closed and reused.
class SharedSocket {
 public:
  ~SharedSocket() { Close(); }
  void Set(int fd);
  int Get() const;
  void Shutdown();
  void Close();
  // True when there is no socket or its peer has hung up (or shut down its
  // sending side, which the servers count as gone), waiting up to `waitMs`
  // for the hang-up to show.
  bool PeerGone(int waitMs = 0) const;

 private:
  mutable std::mutex m_mutex;
  int m_fd = -1;
};

// A time-out that never ends, for the poll helpers.
inline constexpr int kNoTimeout = -1;

// What a bounded wait ended with.
enum class WaitResult { Ready, TimedOut, Stopped, Failed };

// Waits until `fd` shows one of `events`, the stop descriptor is readable
// or `timeoutMs` (kNoTimeout: never) has passed. Hang-up and error count as
// Ready for reads, so the following call sees them.
WaitResult WaitForSocket(int fd, short events, int stopFd, int timeoutMs);

// Receives up to `max` bytes; 0 when the peer closed, the receive failed,
// the wait timed out or the server stops.
size_t ReceiveSome(int fd, void* buffer, size_t max, int stopFd, int timeoutMs);
// Sends everything (no SIGPIPE); false on failure, time-out or stop.
bool SendAll(int fd, const void* data, size_t length, int stopFd, int timeoutMs);

// An IPv4 TCP socket bound to any local address at `port` (0: a free one)
// and listening; SO_REUSEADDR on. -1 on failure with `error` set. `boundPort`
// gets the port really bound.
int OpenTcpListener(uint16_t port, int backlog, uint16_t* boundPort, std::string* error);

// Accepts a pending connection with TCP_NODELAY on (the protocols are
// small request-and-answer steps, which Nagle's algorithm only delays).
// -1 on failure with errno set.
int AcceptTcp(int listenFd);

// Waits until `command` is done (true), or until the server stops or the
// client hangs up (false). `wakeFd` is signalled by the command's
// completion callback; it is drained here.
bool WaitForCommand(const CRemoteCommand& command, int clientFd, int stopFd, WakeFd& wake);

// The byte stream a protocol session reads and writes.
class IRemoteStream {
 public:
  virtual ~IRemoteStream() = default;
  // Up to `max` bytes. `inMessage`: the peer is inside a message, so its
  // silence is bounded by the time-out. 0 when the connection ended, failed,
  // timed out or the server stops.
  virtual size_t Read(void* buffer, size_t max, bool inMessage) = 0;
  virtual bool Write(const void* data, size_t length) = 0;
  // Acknowledges what was read at once, for the last bytes of an exchange
  // that the server answers with nothing.
  virtual void AcknowledgeNow() {}
};

// A connected socket as a stream; waits between messages are unbounded.
class SocketStream : public IRemoteStream {
 public:
  SocketStream(int fd, int stopFd, int timeoutMs) : m_fd(fd), m_stopFd(stopFd), m_timeoutMs(timeoutMs) {}
  size_t Read(void* buffer, size_t max, bool inMessage) override {
    return ReceiveSome(m_fd, buffer, max, m_stopFd, inMessage ? m_timeoutMs : kNoTimeout);
  }
  bool Write(const void* data, size_t length) override { return SendAll(m_fd, data, length, m_stopFd, m_timeoutMs); }
  // TCP_QUICKACK: the acknowledgement of a segment that no data follows
  // would otherwise wait for the delayed-acknowledgement timer (40 ms), and
  // a client with Nagle's algorithm on holds its next request until then.
  void AcknowledgeNow() override;

 private:
  int m_fd;
  int m_stopFd;
  int m_timeoutMs;
};

// Reads exactly `length` bytes, however they are segmented.
bool ReadExact(IRemoteStream& stream, void* buffer, size_t length, bool inMessage);

}  // namespace travo::remote
