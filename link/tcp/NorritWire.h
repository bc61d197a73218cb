// The texts that Norrit, the TCP transport, reads from and writes to the
// command server of another Travo: the transport device name, the reply head
// of the framing, the relay replies of the remote "Global" device and the
// hexadecimal form of datagram bytes. Pure functions, so the tests and the
// fuzz targets reach them without a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace travo::norrit {

// The remote device that performs the relayed driver-library calls.
inline constexpr std::string_view kTarget = "Global";
// The remote descriptor of "TCP::host" without "::descriptor".
inline constexpr std::string_view kDefaultDescriptor = "GPIB0::30::INSTR";
// Time-out of a new connection (ms).
inline constexpr int kDefaultTimeoutMs = 10000;

// How long Norrit waits for the answer to one command when the connection's
// time-out is `timeoutMs` (0 or less: the default). The remote's own request
// runs with that same time-out, so the wait here is longer by half of it and
// one second more: a request that runs out of time over there comes back with
// the remote's code rather than ending here in 109 and a reconnect.
int ReplyWaitMs(int timeoutMs);

// "TCP::host" or "TCP::host::descriptor": false when the name does not
// begin with "TCP::" (exact case).
bool SplitName(std::string_view name, std::string& host, std::string& descriptor);

// Every byte as two upper-case digits, high digit first.
std::string HexEncode(const uint8_t* data, std::size_t size);
// Pairs of hexadecimal digits (either case); an odd last digit is dropped.
// False (and `out` empty) when a pair holds anything else.
bool HexDecode(std::string_view text, std::vector<uint8_t>& out);

// The reply head "<status>,<length>\n" at the start of `bytes`.
enum class HeadState { Complete, NeedMore, Bad };
struct ReplyHead {
  int status = 0;
  std::size_t length = 0;    // reply bytes announced
  std::size_t headSize = 0;  // bytes up to and including the line feed
};
// Complete with `head` filled; NeedMore while no line feed has come and the
// bytes so far may still start a head; Bad for anything else: no "," before
// the line feed, a status that is not a 32-bit decimal number, a length that
// is not a decimal number or exceeds remote::kMaxMessageLength, or
// remote::kMaxHeadLine bytes without a line feed.
HeadState ParseReplyHead(std::string_view bytes, ReplyHead& head);

// The reply of "VelkAPI_SendDatagram": "<result>,<length>,<header hex>".
// False without three fields, or when a number or the hex is malformed.
// The header is at most 8 bytes (the rest of the decoded bytes is ignored).
struct DatagramReply {
  int result = 0;
  int length = 0;
  std::vector<uint8_t> header;
};
bool ParseDatagramReply(std::string_view text, DatagramReply& reply);

// The leading decimal number of a text as the remote's plain numeric replies
// are read: blanks skipped, an optional sign, the digits up to the first
// other character; 0 when there are none; clamped to the 32-bit range.
int LeadingNumber(std::string_view text);

}  // namespace travo::norrit
