// The remote-control wire protocol on TCP port 20248: the texts and limits
// that the command server, the remote client, TravoClient and Norrit share.
//
// A session: the server greets; each request is "<length>\n" followed by
// <length> command bytes ("target|command", optionally NUL and binary data)
// in segments of at most kChunkSize bytes, the server sending kConfirm after
// the first segment and after every further one that does not complete the
// command; the reply is "<status>,<length>\n", acknowledged by the client
// with kConfirm, then the reply bytes in chunks of at most kChunkSize, each
// chunk but the last acknowledged. "PING" in place of a length line is a
// ping exchange.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace travo::remote {

inline constexpr unsigned short kDefaultPort = 20248;

inline constexpr std::string_view kGreeting = "#Server Ready.\r\n";
inline constexpr std::string_view kBusy = "#Busy.\r\n";
inline constexpr std::string_view kConfirm = "CONF";
inline constexpr std::string_view kPing = "PING";

// Largest segment read or written in one step.
inline constexpr std::size_t kChunkSize = 1024;
// Largest segment read after the "PING" echo request.
inline constexpr std::size_t kPingSegmentSize = 512;
// Size of one acknowledgement.
inline constexpr std::size_t kAckSize = 4;
// Largest greeting a client reads; it ends in '\n'.
inline constexpr std::size_t kMaxGreeting = 512;
// A client's bound on connecting and on every wait for the server, unless
// its caller gives another.
inline constexpr int kDefaultTimeoutMs = 30000;

// A length line or reply head must end in '\n' within this many bytes.
inline constexpr std::size_t kMaxHeadLine = 1024;
// Largest command or reply length accepted from the peer before anything is
// allocated for it.
inline constexpr std::size_t kMaxMessageLength = 16u * 1024u * 1024u;

// Status values the remote path gives of its own.
inline constexpr int kStatusCannot = 17;       // dispatcher or sockets missing
inline constexpr int kStatusNotHandled = 100;  // no target, no device, unknown command
inline constexpr int kStatusNoLink = 109;      // no connection, time-out, broken stream
inline constexpr int kStatusBusy = 110;        // the server serves another client

// The environment variable that replaces the server port for the clients
// (tests run their server at a free port).
inline constexpr const char* kPortVariable = "TRAVO_SERVER_PORT";

// The port the clients connect to: kPortVariable when it holds a whole
// decimal number from 1 to 65535, else kDefaultPort.
inline unsigned short ServerPort() {
  const char* text = std::getenv(kPortVariable);
  if (text == nullptr || *text == '\0') return kDefaultPort;
  unsigned long port = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kDefaultPort;
    port = port * 10 + static_cast<unsigned long>(*p - '0');
    if (port > 65535) return kDefaultPort;
  }
  return port >= 1 ? static_cast<unsigned short>(port) : kDefaultPort;
}

}  // namespace travo::remote
