// Whatever bytes a transport delivers, the packet receiver and the datagram
// reassembly must end with a result, never read or write outside their
// buffers, and never allocate more than the bytes that really came allow.
//
// Input: one byte choosing the transport's I/O mode and the exchange, then
// the bytes the transport hands over. In the burst modes each burst is a
// 16-bit length (what the transport claims to have received) followed by the
// bytes, of which at most the receive buffer's size are copied.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VelkProtocol.h"

using namespace travo::link;

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;
int g_mode = 0;

size_t Take(uint8_t* out, size_t n) {
  n = n < g_size ? n : g_size;
  if (n > 0 && out) std::memcpy(out, g_data, n);
  g_data += n;
  g_size -= n;
  return n;
}

int GetRxCount(const char*, int) { return static_cast<int>(g_size); }
int GetRxBuffer(const char*, int, unsigned char* buffer, int capacity) {
  return static_cast<int>(Take(buffer, capacity > 0 ? static_cast<size_t>(capacity) : 0));
}
int Burst(const char* name, int, const unsigned char*, int, unsigned char* rx, int capacity) {
  if (!name) return g_mode;
  uint8_t head[2];
  if (Take(head, 2) < 2) return -1;
  int claimed = head[0] | (head[1] << 8);
  size_t copy = static_cast<size_t>(claimed < capacity ? claimed : capacity);
  Take(rx, copy);
  return claimed;
}
int GetRxBufferN(const char*, int, unsigned char* buffer, int count, int) {
  if (count < 0 || g_size < static_cast<size_t>(count)) return -3;
  Take(buffer, static_cast<size_t>(count));
  return count;
}
int PutTx(const char*, int, const unsigned char*, int length) { return length; }
int SetTimeOut(const char*, int, int) { return 0; }
int GetTimeOut(const char*, int, int*) { return 0; }
int CloseDriver(const char*) { return 0; }
int EmptyRxBuffer(const char*, int) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  g_data = data + 1;
  g_size = size - 1;
  g_mode = choice % 3;  // 0 byte, 1 burst, 2 whole packet

  TransportEntryPoints api;
  api.GetRxCount = GetRxCount;
  api.GetRxBuffer = GetRxBuffer;
  api.PutGetBurst = Burst;
  api.GetRxBufferN = GetRxBufferN;
  api.PutTx = PutTx;
  api.SetTimeOut = SetTimeOut;
  api.GetTimeOut = GetTimeOut;
  api.CloseDriver = CloseDriver;
  api.EmptyRxBuffer = EmptyRxBuffer;
  api.PutGetBurstVelkPacket = Burst;
  ProtocolCounters counters;
  TransportPort port;
  port.api = &api;
  port.device = "fuzz";
  port.counters = &counters;

  if (choice & 0x80) {
    Packet reply;
    const uint8_t payload[8] = {8, 0, 0, 0, 0, 0, 0, 0};
    ExchangePacket(port, TypeWord('4'), 0, 1, payload, 8, reply);
  } else {
    // Requests of one and of several fragments.
    static uint8_t request[2000];
    const int length = (choice & 0x40) ? 1500 : 3;
    uint8_t header[8];
    int replyLength = 0;
    ReplyBuffer reply;
    int r = ExchangeDatagram(port, request, length, 0, 2, 0, 0, header, &replyLength, reply);
    if (r == 0 && replyLength > 0 && reply.length != replyLength) __builtin_trap();
    if (r == 0 && reply.length > 0 && reply.bytes.size() != static_cast<size_t>(reply.length)) __builtin_trap();
  }
  return 0;
}
