// The remote-control command server on TCP port 20248.
//
// One client is served at a time; a client that connects meanwhile gets
// "#Busy.\r\n" and is closed. The session thread reads a request (a length
// line, then the command in acknowledged chunks), queues the command for the
// GUI thread (CRemoteDispatcher) and waits for its own reply, then sends the
// status line and the reply in acknowledged chunks. RemoteProtocol.h gives
// the texts and limits.
//
// Sturdiness: the length line is read to its line feed and acknowledgements
// are read whole however the peer's bytes are segmented; a head without line
// feed in its first kMaxHeadLine bytes, a negative length or one above
// kMaxMessageLength closes the connection before anything is allocated; a
// client silent inside a request or an acknowledgement (or not reading a
// reply) is dropped after the time-out; the wait for the GUI thread ends at
// Stop or when the client hangs up; Stop wakes and joins both threads.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "RemoteProtocol.h"
#include "RemoteSocket.h"
#include "WorkerThread.h"

class CRemoteDispatcher;

namespace travo::remote {

struct RemoteReply {
  int status = 0;
  std::string bytes;
};
// Runs one command; nullopt when the wait for it ended (stop, hang-up).
using RunRemoteCommand = std::function<std::optional<RemoteReply>(std::string command)>;

// The length of a length line (the bytes before its line feed), read like
// "%d": white space, an optional sign, digits; no digits gives 0. Nullopt
// for a negative length or one above kMaxMessageLength.
std::optional<size_t> ParseLengthLine(std::string_view line);

// Serves one request of the port-20248 protocol on `stream` (a ping
// exchange or a command with its reply). False when the connection is to
// end: the peer closed or went silent, a limit was broken, the wait ended.
bool ServeRemoteRequest(IRemoteStream& stream, const RunRemoteCommand& run);

}  // namespace travo::remote

class CRemoteServer {
 public:
  // Silence allowed inside a request or acknowledgement by default.
  static constexpr int kDefaultTimeoutMs = 30000;
  // The kernel's queue of connections not yet accepted: a burst larger than
  // it overflows, and its clients hear nothing although connect() succeeded.
  // The listener answers each at once, so the queue only has to hold one
  // burst; the largest the system allows does.
  static constexpr int kBacklog = SOMAXCONN;

  // `port` 0 takes a free port (tests); BoundPort tells which.
  explicit CRemoteServer(CRemoteDispatcher& dispatcher, uint16_t port = travo::remote::kDefaultPort,
                         int timeoutMs = kDefaultTimeoutMs);
  ~CRemoteServer();
  CRemoteServer(const CRemoteServer&) = delete;
  CRemoteServer& operator=(const CRemoteServer&) = delete;

  // Binds, listens and starts the listener: 0, or 17 when the socket cannot
  // be set up (LastError tells why) or the server already runs.
  int Start();
  // Wakes the listener and the session (shutdown(2) and the stop event)
  // and joins both. Harmless when not running.
  void Stop();
  bool IsRunning() const { return m_listener.IsRunning(); }
  uint16_t BoundPort() const { return m_boundPort; }
  std::string LastError() const { return m_lastError; }

 private:
  void ListenLoop(travo::WorkerThread& self);
  void Session(int fd);

  CRemoteDispatcher& m_dispatcher;
  const uint16_t m_port;
  const int m_timeoutMs;
  uint16_t m_boundPort = 0;
  std::string m_lastError;
  travo::remote::WakeFd m_stop;
  travo::remote::SharedSocket m_listenSocket;
  travo::remote::SharedSocket m_clientSocket;
  // Set by the listener when a session starts, cleared by the session just
  // before it closes its client.
  std::atomic<bool> m_busy{false};
  travo::WorkerThread m_listener;
  travo::WorkerThread m_session;
};
