// The instrument packet and datagram protocol, independent of channels.
//
// Packet (little-endian): sync 0x8A, type character, 16-bit length of the
// whole packet (8 to 960), 32-bit word with the address in bits 0-30 and the
// final flag in bit 31, then at most 952 payload bytes. Packet types travel as
// a 16-bit type word: 0x8A + 256 x type.
//
// Datagram: an 8-byte header (32-bit total length including the header,
// 16-bit data type code, 8-bit command, module in bits 0-6 and a flag in bit 7
// of the last byte) and the data. A request goes out as '4' fragments of at
// most 952 bytes; the reply comes back as '4' segments requested one by one
// with '6' packets, or as ':' segments that follow unrequested.
//
// The functions here run one exchange over a transport's entry points; the
// caller (a channel) has opened the transport and holds its lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "TransportApi.h"

namespace travo::link {

inline constexpr uint8_t kSync = 0x8A;
inline constexpr int kMaxPacket = 960;
inline constexpr int kPacketHeader = 8;
inline constexpr int kMaxPayload = kMaxPacket - kPacketHeader;  // 952
inline constexpr int kDatagramHeader = 8;

constexpr uint16_t TypeWord(char type) { return static_cast<uint16_t>(kSync | (static_cast<uint8_t>(type) << 8)); }
constexpr char TypeOf(uint16_t typeWord) { return static_cast<char>(typeWord >> 8); }
// '4', ':', '5', '6', '7', '9' and '8' are accepted as replies.
bool IsReplyType(uint16_t typeWord);

// Result codes of the protocol.
inline constexpr int kErrFrame = 1;  // malformed or short reply packet
inline constexpr int kErrCommunication = 10;
inline constexpr int kErrParameter = 13;
inline constexpr int kErrTransmit = 61;
inline constexpr int kErrInterface = 63;
inline constexpr int kErrUnsupported = 64;
inline constexpr int kErrTimeout = 65;
inline constexpr int kErrNotPresent = 70;

// The entry points of a bound transport; null where the library lacks one.
struct TransportEntryPoints {
  API_GetRxCount_t GetRxCount = nullptr;
  API_GetRxBuffer_t GetRxBuffer = nullptr;
  API_PutGetBurst_t PutGetBurst = nullptr;
  API_GetRxBufferN_t GetRxBufferN = nullptr;
  API_PutTx_t PutTx = nullptr;
  API_SetTimeOut_t SetTimeOut = nullptr;
  API_GetTimeOut_t GetTimeOut = nullptr;
  API_CloseDriver_t CloseDriver = nullptr;
  API_EmptyRxBuffer_t EmptyRxBuffer = nullptr;
  API_PutGetBurstVelkPacket_t PutGetBurstVelkPacket = nullptr;
  API_HandleBriselTrigger_t HandleBriselTrigger = nullptr;
  API_LastInterfaceError_t LastInterfaceError = nullptr;
  API_OpenDriver_t OpenDriver = nullptr;
  API_Reconnect_t Reconnect = nullptr;
  API_SendDatagram_t SendDatagram = nullptr;
  API_SendDatagramGet_t SendDatagramGet = nullptr;
  API_SendDatagramGetSize_t SendDatagramGetSize = nullptr;
};

// The process-wide protocol error counters: resynchronisations and two that
// nothing counts.
struct ProtocolCounters {
  std::atomic<int> resync{0};
  std::atomic<int> second{0};
  std::atomic<int> third{0};
};

// One channel's way to its transport.
struct TransportPort {
  const TransportEntryPoints* api = nullptr;  // the nine mandatory ones are set
  const char* device = "";
  int pipe = 0;
  int timeoutMs = 5000;
  ProtocolCounters* counters = nullptr;
};

struct Packet {
  uint16_t typeWord = 0;
  uint32_t address = 0;
  int final = 0;
  int payloadLength = 0;
  // The packet as it was received, header first: a whole packet from the
  // transport is read here and used where it lies.
  uint8_t raw[kMaxPacket];
  uint8_t* Payload() { return raw + kPacketHeader; }
  const uint8_t* Payload() const { return raw + kPacketHeader; }
};

// One packet exchange: sends the packet (nothing for ';', which only
// receives) and receives one reply packet. 0 or an error code: 1 malformed
// reply, 61 short write (byte mode), 63 transport failure (burst modes), 65 no
// byte in time (byte mode), 13 for a payload above 952 bytes, or what
// API_EmptyRxBuffer returned other than 0 and 64.
int ExchangePacket(const TransportPort& port, uint16_t typeWord, uint32_t address, int final, const uint8_t* payload,
                   int payloadLength, Packet& reply);

// The reply data of the last datagram of a channel. The buffer is reused while
// its capacity suffices; it grows with the bytes really received, never ahead
// of them by more than a small first reservation, so an announced length
// alone allocates little.
struct ReplyBuffer {
  std::vector<uint8_t> bytes;
  int length = -1;  // bytes of the kept reply; -1 when none
  void Forget() { length = -1; }
  void Free() {
    std::vector<uint8_t>().swap(bytes);
    length = -1;
  }
};

// One datagram exchange over the packet layer. Writes the reply's datagram
// header to `replyHeader` and its data length to `replyLength` (-1 when the
// reply carries no datagram, 0 when it is empty); the data lands in `reply`.
// 0, the instrument's code from a '7' reply, a packet error, 10 for a
// datagram-level error (segment too large, reply longer or shorter than
// announced, a total length below 8, a first segment that does not fit, a
// reply of another type), or 13 for a negative length.
int ExchangeDatagram(const TransportPort& port, const uint8_t* data, int length, int typeCode, int command, int module,
                     int flag, uint8_t* replyHeader, int* replyLength, ReplyBuffer& reply);

}  // namespace travo::link
