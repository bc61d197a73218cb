// Whatever arrives on the ICMP socket, the echo-reply check must answer
// without reading outside the packet.
//
// Input: one byte (bit 0: the packet starts with an IPv4 header, as on a
// raw socket), then the packet. The filter expects the identifier and
// sequence bytes 07 00 / 09 00 from 127.0.0.1.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  travo::EchoReplyFilter filter;
  filter.identifier = {7, 0};
  filter.sequence = {9, 0};
  filter.host = htonl(INADDR_LOOPBACK);
  filter.withIpHeader = (data[0] & 1) != 0;
  // A copy of exactly the packet's size, so a read past it is caught.
  std::vector<uint8_t> packet(data + 1, data + size);
  uint32_t tick = 0;
  int ttl = 0;
  if (travo::ParseEchoReply(packet.data(), packet.size(), filter.host, filter, tick, ttl)) {
    if (packet.size() < 13 || (ttl != -1 && !filter.withIpHeader)) __builtin_trap();
  }
  return 0;
}
