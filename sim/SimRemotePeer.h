// The server side of the remote-control protocol (port 20248) for tests of
// its clients: one loopback listener on a free port that serves one client
// at a time, as the command server does, and can be told to misbehave.
//
// Serve: the greeting, "CONF" after the first segment of a request and after
// every further one that does not complete it, "PING" exchanges, the reply
// head "<status>,<length>\n", the client's acknowledgement, the reply in
// chunks of 1024 bytes with an acknowledgement read between chunks. Commands
// go to the handler, which runs on the peer's thread.
// Busy: every connection gets "#Busy.\r\n" and is closed.
// Silent: the command is read, then nothing is sent until the client hangs
// up or the peer is stopped.
// CutReply: the head announces the reply's length, half of the reply is sent
// and the connection is closed. A scripted reply head (SetReplyHead) stands
// in for the real one in any mode. A reply marked raw is sent as it is in
// place of the head and the reply; then the peer says nothing more until the
// client hangs up.
// A connection that breaks the framing (no line feed, a bad length) is
// closed. SetGreeting and SetAcknowledgement stand in for the greeting and
// for the peer's acknowledgements of request segments, as another server
// might send them. Safe to use from several threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace travo::sim {

class SimRemotePeer {
 public:
  struct Reply {
    int status = 0;
    std::string bytes;
    bool raw = false;
  };
  using Handler = std::function<Reply(const std::string& command)>;
  enum class Mode { Serve, Busy, Silent, CutReply };

  // Listens on 127.0.0.1 at a free port; every command gets the handler's
  // reply (status 0 and no bytes without a handler).
  explicit SimRemotePeer(Handler handler = {});
  // Closes the listener and the connection and joins the thread.
  ~SimRemotePeer();
  SimRemotePeer(const SimRemotePeer&) = delete;
  SimRemotePeer& operator=(const SimRemotePeer&) = delete;

  unsigned short Port() const { return m_port; }
  void SetMode(Mode mode);
  void SetHandler(Handler handler);
  // Sends these pieces, one send each, in place of the reply head
  // "<status>,<length>\n" and goes on as usual (the handler's bytes as the
  // reply); no pieces: the real head.
  void SetReplyHead(std::vector<std::string> pieces);
  // Sends `greeting` in one send in place of "#Server Ready.\r\n" to the
  // connections accepted from now on (Busy mode excepted); empty: nothing,
  // the peer waits for the request at once.
  void SetGreeting(std::string greeting);
  // Sends these 4 bytes in place of "CONF" after the segments of a request.
  void SetAcknowledgement(std::string ack);
  // Closes the connection now served, as a server that went away would; the
  // listener stays, so the client can connect again.
  void DropConnection();

  // The commands received whole, in order.
  std::vector<std::string> Commands() const;
  // The sizes of the command segments of each request, the length line's
  // segment first (what came between two "CONF"s).
  std::vector<std::vector<std::size_t>> SegmentSizes() const;
  // The number of acknowledgements read in the replies of the last request.
  int LastReplyAcks() const;
  // Connections accepted so far (busy ones included).
  int ConnectionCount() const;
  // Waits (real time) until `count` commands have come.
  bool WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits (real time) until `count` replies have been sent whole (their
  // acknowledgements counted in LastReplyAcks).
  bool WaitForReplies(int count, std::chrono::milliseconds timeout) const;
  // Waits (real time) until `count` connections have been accepted.
  bool WaitForConnections(int count, std::chrono::milliseconds timeout) const;

 private:
  void Run();
  void Serve(int socket);
  bool Request(int socket);

  int m_listener = -1;
  unsigned short m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_stop = false;
  int m_client = -1;
  Mode m_mode = Mode::Serve;
  Handler m_handler;
  std::vector<std::string> m_headPieces;
  std::string m_greeting;
  std::string m_ack;
  std::vector<std::string> m_commands;
  std::vector<std::vector<std::size_t>> m_segments;
  int m_lastAcks = 0;
  int m_replies = 0;
  int m_connections = 0;
};

}  // namespace travo::sim
