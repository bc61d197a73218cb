// Remote commands from other programs of the same user, over a local stream
// socket "TravoServer" in the user's runtime folder (mode 0600).
//
// A request frame: one flag byte, the payload length (4 bytes, little
// endian), the payload. Without kFrameShellCommand the payload is a remote
// command text ("target|command", optionally NUL and binary data) run by
// DispatchCommand on the GUI thread; with it, a shell command such as
// [open("<path>")] handed to the dispatcher's shell-command handler. With
// kFrameReplyWanted the server answers: the status (4 bytes, little endian,
// signed), the reply length (4 bytes, little endian), the reply bytes. A
// connection may carry several requests; it is served until it closes, and a
// peer silent for the time-out, a length above kMaxMessageLength or an
// unknown flag closes it before anything is allocated.
//
// Other programs of the user hand files to the running one with
// SendToRunningInstance; a second start of the program does not (it says that
// another instance runs and ends).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RemoteDispatcher.h"
#include "RemoteServer.h"
#include "RemoteSocket.h"
#include "WorkerThread.h"

namespace travo::remote {

inline constexpr std::string_view kLocalSocketName = "TravoServer";
inline constexpr uint8_t kFrameReplyWanted = 0x01;
inline constexpr uint8_t kFrameShellCommand = 0x02;
inline constexpr size_t kFrameHeaderSize = 5;
inline constexpr size_t kReplyHeaderSize = 8;

struct LocalFrameHeader {
  uint8_t flags = 0;
  uint32_t length = 0;
};
// Nullopt for unknown flag bits or a length above kMaxMessageLength.
std::optional<LocalFrameHeader> ParseLocalFrameHeader(const uint8_t* header);
std::string EncodeLocalRequest(std::string_view payload, uint8_t flags);
std::string EncodeLocalReply(int status, std::string_view reply);

// Runs one payload on the GUI thread; nullopt when the wait ended.
using RunLocalCommand = std::function<std::optional<RemoteReply>(std::string payload, RemoteRoute route)>;
// Serves one request frame; false when the connection is to end.
bool ServeLocalRequest(IRemoteStream& stream, const RunLocalCommand& run);

}  // namespace travo::remote

namespace travo {

// UserRuntimeFolder() + "TravoServer"; empty without a runtime folder.
std::string DefaultLocalSocketPath();

// The shell command that opens `path` in the running instance.
std::string MakeOpenCommand(const std::string& path);

// Sends one request and, with kFrameReplyWanted, reads the answer: the
// command's status and its reply in `reply` (may be null). 109 when no
// instance listens at `socketPath` or the exchange broke or timed out.
int SendLocalRequest(const std::string& payload, uint8_t flags, std::string* reply,
                     const std::string& socketPath = DefaultLocalSocketPath(), int timeoutMs = 30000);

// Hands every file to the running instance as an open command and waits for
// each one's answer. True when an instance answered for them all; false when
// none listens or an exchange broke. `refused` (may be null) gets one line
// "<file>: <what the running instance said>" for each file it could not open,
// and stays empty when it opened them all.
bool SendToRunningInstance(const std::vector<std::string>& files,
                           const std::string& socketPath = DefaultLocalSocketPath(), std::string* refused = nullptr);

}  // namespace travo

class CLocalCommandServer {
 public:
  static constexpr int kDefaultTimeoutMs = 30000;

  explicit CLocalCommandServer(CRemoteDispatcher& dispatcher, std::string socketPath = travo::DefaultLocalSocketPath(),
                               int timeoutMs = kDefaultTimeoutMs);
  ~CLocalCommandServer();
  CLocalCommandServer(const CLocalCommandServer&) = delete;
  CLocalCommandServer& operator=(const CLocalCommandServer&) = delete;

  // Creates the socket (mode 0600) and starts the worker: 0, or 17 when it
  // cannot (no runtime folder, another instance listens there, the path is
  // taken by something that is not a socket); LastError tells why. A stale
  // socket left by a dead instance is replaced.
  int Start();
  // Wakes and joins the worker and removes the socket.
  void Stop();
  bool IsRunning() const { return m_worker.IsRunning(); }
  const std::string& SocketPath() const { return m_path; }
  std::string LastError() const { return m_lastError; }

 private:
  void Run(travo::WorkerThread& self);
  void Serve(int fd);

  CRemoteDispatcher& m_dispatcher;
  const std::string m_path;
  const int m_timeoutMs;
  std::string m_lastError;
  dev_t m_socketDevice = 0;
  ino_t m_socketInode = 0;
  travo::remote::WakeFd m_stop;
  travo::remote::SharedSocket m_listenSocket;
  travo::remote::SharedSocket m_clientSocket;
  travo::WorkerThread m_worker;
};
