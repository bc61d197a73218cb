// The client's side of the remote-control protocol (RemoteProtocol.h) over a
// connected TCP socket: connecting and reading the greeting, one request and
// its reply. Shared by CTravoRemoteClient and the TravoClient exports.
//
// Every wait is bounded by the caller's time-out (negative: no bound). A
// socket that another thread shuts down (shutdown(2)) ends any wait at once,
// which is how an owner stops a worker blocked in an exchange. Not for use
// outside link/client: the exported interfaces are TravoRemoteClient.h and
// TravoClient.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "RemoteProtocol.h"

namespace travo::remote {

// The reply head "<status>,<length>\n".
struct ReplyHead {
  int status = 0;
  std::size_t length = 0;    // reply bytes announced
  std::size_t headSize = 0;  // bytes of the head line, its '\n' included
};

enum class HeadState {
  Incomplete,  // no '\n' yet, and fewer than kMaxHeadLine bytes
  Malformed,   // no '\n' within kMaxHeadLine bytes, no ',', or a bad length
  Complete,
};

// Reads the head at the start of `bytes`. Each number is the leading decimal
// number of its text (blanks skipped, optional sign, digits up to the first
// other character), 0 when there is none; the status is held to the int
// range. A negative length, or one above kMaxMessageLength, is malformed
// before anything is allocated.
HeadState ParseReplyHead(std::string_view bytes, ReplyHead& head);

// Opens a connection to `host` (dotted IPv4 address or host name) at `port`
// and takes the greeting in one receive of up to kMaxGreeting bytes. 0 with
// `socket` set; kStatusBusy when the greeting holds "Busy"; kStatusNoLink
// when the host is unknown, the connection is refused or times out, or no
// greeting comes (the server closed, or nothing within the time-out).
int OpenConnection(const std::string& host, unsigned short port, int timeoutMs, int& socket);

// Receives the reply bytes as they arrive.
class IReplySink {
 public:
  virtual ~IReplySink() = default;
  // The announced length, once the head is read (at most kMaxMessageLength).
  virtual void Begin(std::size_t length) = 0;
  virtual void Append(std::string_view bytes) = 0;
};

// How far the receipt of one reply has come. A wait for the server that
// runs out of time leaves it as it was, so that the rest of that reply can
// be read later (ContinueReply) and the stream is in step again.
struct ReplyProgress {
  std::string start;  // the head's bytes while it is incomplete
  bool headRead = false;
  ReplyHead head;
  std::size_t received = 0;  // reply bytes taken
};

enum class ReplyState {
  Complete,  // the whole reply is taken
  TimedOut,  // a wait ran out of time: `progress` tells where to go on
  Broken,    // the stream ended or broke the framing
};

// Receives the reply (head, acknowledgement, chunks, each but the last
// acknowledged) from where `progress` stands; the reply bytes go to `sink`
// (Begin once, when the head is read).
ReplyState ContinueReply(int socket, ReplyProgress& progress, int timeoutMs, IReplySink& sink);

struct ExchangeResult {
  // The server's status, or kStatusNoLink when the exchange failed.
  int status = 0;
  // The server acknowledged the length line: from here on the server may
  // have taken the command, so the request must not be sent again.
  bool acknowledged = false;
  // The stream is closed or out of step (time-out, broken framing): the
  // socket is of no further use.
  bool linkBroken = false;
  // Reply bytes received (all of them when the exchange succeeded).
  std::size_t received = 0;
  // The request went out whole and only a wait for the reply ran out of
  // time: ContinueReply from `reply` brings the stream back in step.
  bool replyTimedOut = false;
  // The reply as far as it came (its head's status once `headRead`).
  ReplyProgress reply;
};

// Sends `request` ("<length>\n", then chunks of kChunkSize, each but the last
// acknowledged) and receives the reply (head, acknowledgement, chunks, each
// but the last acknowledged). Every acknowledgement is read whole (4 bytes,
// whatever the segmentation); what it holds is not looked at. A reply that
// ends early keeps the bytes that came and gives kStatusNoLink.
ExchangeResult Exchange(int socket, std::string_view request, int timeoutMs, IReplySink& sink);

// A TravoClient target text "[host[:timeout_ms]:]target" taken apart (the
// rules are in TravoClient.h).
struct TargetAddress {
  std::string host = "127.0.0.1";
  int timeoutMs = kDefaultTimeoutMs;
  std::string target;
};
// Longest time-out a target text can ask for (a day); more is cut to it.
inline constexpr int kMaxTimeoutMs = 24 * 60 * 60 * 1000;
TargetAddress ParseTargetAddress(std::string_view text);

}  // namespace travo::remote
