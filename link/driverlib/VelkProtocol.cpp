#include "VelkProtocol.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace travo::link {

namespace {

// Bytes dropped after a reply whose header cannot be found.
constexpr int kDropAfterBadHeader = 10;
// An instrument that asks for the same fragment again and again, or sends
// empty segments without end, is given up on: the exchange must end.
constexpr int kMaxResends = 1000;
constexpr int kMaxEmptySegments = 16;
// What a new reply reserves ahead of the bytes that really came.
constexpr size_t kFirstReservation = 1u << 20;

void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
  PutLE16(p, v);
  PutLE16(p + 2, v >> 16);
}
uint32_t LE16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t LE32(const uint8_t* p) { return LE16(p) | (LE16(p + 2) << 16); }

// Fills `reply` from the whole packet in its raw bytes, whose length field
// has been checked against the bytes at hand.
int TakePacket(Packet& reply) {
  const uint8_t* packet = reply.raw;
  uint32_t length = LE16(packet + 2);
  if (length < static_cast<uint32_t>(kPacketHeader) || length > static_cast<uint32_t>(kMaxPacket)) return kErrFrame;
  reply.typeWord = static_cast<uint16_t>(LE16(packet));
  uint32_t word = LE32(packet + 4);
  reply.address = word & 0x7FFFFFFFu;
  reply.final = static_cast<int>(word >> 31);
  reply.payloadLength = static_cast<int>(length) - kPacketHeader;
  return 0;
}

class ByteReader {
 public:
  explicit ByteReader(const TransportPort& port) : m_port(port) {}
  // Exactly n bytes, or the transport's result.
  int Read(uint8_t* buffer, int n) {
    return m_port.api->GetRxBufferN(m_port.device, m_port.pipe, buffer, n, m_port.timeoutMs);
  }
  // Drops up to kDropAfterBadHeader bytes, stopping at the first that does not come.
  void Drop() {
    uint8_t byte;
    for (int i = 0; i < kDropAfterBadHeader && Read(&byte, 1) == 1; ++i) {
    }
  }

 private:
  const TransportPort& m_port;
};

int ReceiveBytewise(const TransportPort& port, Packet& reply) {
  ByteReader in(port);
  uint8_t* packet = reply.raw;
  packet[0] = kSync;
  bool typeKnown = false;
  uint8_t byte = 0;
  int r = in.Read(&byte, 1);
  if (r == -3) return kErrTimeout;
  if (r != 1) return kErrFrame;
  if (byte == kSync) {
  } else if (byte == '4' || byte == ':') {
    // The sync byte was lost; the type tells where the packet starts.
    packet[1] = byte;
    typeKnown = true;
  } else {
    if (in.Read(&byte, 1) != 1 || byte != kSync) {
      in.Drop();
      return kErrFrame;
    }
    if (port.counters) ++port.counters->resync;
  }
  if (!typeKnown) {
    if (in.Read(&packet[1], 1) != 1 || !IsReplyType(static_cast<uint16_t>(LE16(packet)))) {
      in.Drop();
      return kErrFrame;
    }
  }
  if (in.Read(packet + 2, 2) != 2) return kErrFrame;
  int length = static_cast<int>(LE16(packet + 2));
  if (length < kPacketHeader || length > kMaxPacket) return kErrFrame;
  if (in.Read(packet + 4, length - 4) != length - 4) return kErrFrame;
  return TakePacket(reply);
}

// The result of an exchange whose last reply is not a data segment: the
// instrument's code of a '7', otherwise a datagram-level error.
int ResultOf(const Packet& last) {
  if (TypeOf(last.typeWord) != '7') return kErrCommunication;
  // An error reply without a code, or with code 0, must not pass for success.
  if (last.payloadLength < 4) return kErrCommunication;
  const int code = static_cast<int>(LE32(last.Payload()));
  return code != 0 ? code : kErrCommunication;
}

}  // namespace

bool IsReplyType(uint16_t typeWord) {
  if ((typeWord & 0xFF) != kSync) return false;
  switch (TypeOf(typeWord)) {
    case '4':
    case ':':
    case '5':
    case '6':
    case '7':
    case '9':
    case '8':
      return true;
    default:
      return false;
  }
}

int ExchangePacket(const TransportPort& port, uint16_t typeWord, uint32_t address, int final, const uint8_t* payload,
                   int payloadLength, Packet& reply) {
  if (payloadLength < 0 || payloadLength > kMaxPayload || (payloadLength > 0 && !payload)) return kErrParameter;
  const TransportEntryPoints& api = *port.api;
  const char type = TypeOf(typeWord);
  const bool receiveOnly = type == ';';
  if (!receiveOnly) {
    int r = api.EmptyRxBuffer(port.device, port.pipe);
    if (r != 0 && r != 64) return r;
  }
  uint8_t tx[kMaxPacket];
  const int txLength = payloadLength + kPacketHeader;
  tx[0] = kSync;
  tx[1] = static_cast<uint8_t>(type);
  PutLE16(tx + 2, static_cast<uint32_t>(txLength));
  PutLE32(tx + 4, (address & 0x7FFFFFFFu) | (final ? 0x80000000u : 0u));
  if (payloadLength > 0) std::memcpy(tx + kPacketHeader, payload, payloadLength);

  const int mode = api.PutGetBurst(nullptr, 0, nullptr, 0, nullptr, 0);
  if (mode == 0) {
    if (!receiveOnly && api.PutTx(port.device, port.pipe, tx, txLength) != txLength) return kErrTransmit;
    return ReceiveBytewise(port, reply);
  }
  // A transport that asks for whole packets but lacks the call gets bursts.
  API_PutGetBurst_t exchange = mode == 2 && api.PutGetBurstVelkPacket ? api.PutGetBurstVelkPacket : api.PutGetBurst;
  uint8_t* rx = reply.raw;
  int n = exchange(port.device, port.pipe, tx, receiveOnly ? 0 : txLength, rx, kMaxPacket);
  if (n < 0) return kErrInterface;
  // More than the buffer holds cannot be a packet (and must not be read).
  if (n < kPacketHeader || n > kMaxPacket) return kErrFrame;
  if (!IsReplyType(static_cast<uint16_t>(LE16(rx)))) return kErrFrame;
  if (n < static_cast<int>(LE16(rx + 2))) return kErrFrame;
  return TakePacket(reply);
}

int ExchangeDatagram(const TransportPort& port, const uint8_t* data, int length, int typeCode, int command, int module,
                     int flag, uint8_t* replyHeader, int* replyLength, ReplyBuffer& reply) {
  int ignoredLength;
  if (!replyLength) replyLength = &ignoredLength;
  *replyLength = -1;
  reply.Forget();
  if (length < 0 || (length > 0 && !data) || length > INT_MAX - kDatagramHeader) return kErrParameter;

  uint8_t header[kDatagramHeader];
  PutLE32(header, static_cast<uint32_t>(length + kDatagramHeader));
  PutLE16(header + 4, static_cast<uint32_t>(typeCode));
  header[6] = static_cast<uint8_t>(command);
  header[7] = static_cast<uint8_t>((module & 0x7F) | (flag ? 0x80 : 0));

  // Send the fragments: header and data as one stream cut every 952 bytes.
  // Only the first fragment holds the header; it is put together with the
  // first block of data, and every later fragment is a block of the caller's
  // data as it is.
  const int64_t total = static_cast<int64_t>(length) + kDatagramHeader;
  const int64_t fragments = (total + kMaxPayload - 1) / kMaxPayload;
  Packet last;
  static_assert(kMaxPayload >= kDatagramHeader, "the first fragment holds the whole header");
  uint8_t first[kMaxPayload];
  for (int64_t i = 0; i < fragments; ++i) {
    const int64_t start = i * kMaxPayload;
    const int size = static_cast<int>(std::min<int64_t>(kMaxPayload, total - start));
    const uint8_t* fragment;
    if (i == 0) {
      std::memcpy(first, header, kDatagramHeader);
      if (size > kDatagramHeader) std::memcpy(first + kDatagramHeader, data, size - kDatagramHeader);
      fragment = first;
    } else {
      fragment = data + (start - kDatagramHeader);
    }
    const int final = i == fragments - 1 ? 1 : 0;
    int resends = 0;
    for (;;) {
      int r = ExchangePacket(port, TypeWord('4'), static_cast<uint32_t>(i), final, fragment, size, last);
      if (r != 0) return r;
      if (TypeOf(last.typeWord) != '9') break;
      if (++resends > kMaxResends) return kErrCommunication;
    }
    if (last.payloadLength > kMaxPayload) return kErrCommunication;
    if (final || TypeOf(last.typeWord) != '5') break;
  }

  const char type = TypeOf(last.typeWord);
  if (type != '4' && type != ':') return ResultOf(last);

  int64_t owed = 0;
  if (last.payloadLength < kDatagramHeader) {
    *replyLength = 0;
    reply.bytes.clear();
  } else {
    if (replyHeader) std::memcpy(replyHeader, last.Payload(), kDatagramHeader);
    const uint32_t announced = LE32(last.Payload());
    if (announced < static_cast<uint32_t>(kDatagramHeader)) return kErrCommunication;
    const int64_t size = static_cast<int64_t>(announced) - kDatagramHeader;
    const int first = last.payloadLength - kDatagramHeader;
    if (size > INT_MAX || first > size) return kErrCommunication;
    reply.bytes.clear();
    if (reply.bytes.capacity() < static_cast<size_t>(size))
      reply.bytes.reserve(std::min<size_t>(static_cast<size_t>(size), kFirstReservation));
    reply.bytes.insert(reply.bytes.end(), last.Payload() + kDatagramHeader, last.Payload() + last.payloadLength);
    *replyLength = static_cast<int>(size);
    owed = size - first;
  }

  // Further segments: requested with '6' after a '4', received unrequested
  // after a ':'.
  uint32_t segment = 0;
  int emptyInRow = 0;
  while (last.final == 0) {
    const bool streamed = TypeOf(last.typeWord) == ':';
    int r = streamed ? ExchangePacket(port, TypeWord(';'), 0, 0, nullptr, 0, last)
                     : ExchangePacket(port, TypeWord('6'), segment++, 1, header, kDatagramHeader, last);
    if (r != 0) return r;
    const char next = TypeOf(last.typeWord);
    if (next != '4' && next != ':') break;
    if (last.payloadLength > kMaxPayload || last.payloadLength > owed) return kErrCommunication;
    if (last.payloadLength == 0) {
      if (++emptyInRow > kMaxEmptySegments) return kErrCommunication;
    } else {
      emptyInRow = 0;
    }
    reply.bytes.insert(reply.bytes.end(), last.Payload(), last.Payload() + last.payloadLength);
    owed -= last.payloadLength;
  }
  const char end = TypeOf(last.typeWord);
  if (end != '4' && end != ':') return ResultOf(last);
  // A reply that ends before the data its header announced is incomplete.
  if (owed != 0) return kErrCommunication;
  reply.length = *replyLength;
  return 0;
}

}  // namespace travo::link
