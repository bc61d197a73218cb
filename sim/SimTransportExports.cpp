// The transport interface over SimTransport. Built several times: as
// libVelkSim.so, as libVelkSimRelay.so (SIM_RELAY: whole datagrams), and as
// two libraries that lack one entry point each (SIM_NO_EMPTY, SIM_NO_OPEN).
#include <algorithm>
#include <cstring>

#include "SimTransport.h"
#include "TransportApi.h"

using travo::sim::SimIoMode;
using travo::sim::SimLink;
using travo::sim::SimTransport;

namespace {

SimTransport& T() { return SimTransport::Instance(); }
SimLink& L(const char* name) { return T().Link(name ? name : ""); }

}  // namespace

extern "C" int API_GetRxCount(const char* name, int) {
  std::lock_guard lock(T().Mutex());
  return static_cast<int>(L(name).rxBytes.size());
}

extern "C" int API_GetRxBuffer(const char* name, int, unsigned char* buffer, int capacity) {
  std::lock_guard lock(T().Mutex());
  SimLink& link = L(name);
  int n = std::min(static_cast<int>(link.rxBytes.size()), buffer ? std::max(0, capacity) : 0);
  return T().ReadN(link, buffer, n);
}

extern "C" int API_PutGetBurst(const char* name, int, const unsigned char* tx, int txLength, unsigned char* rx,
                               int rxCapacity) {
  if (!name) return static_cast<int>(T().Mode());
  std::lock_guard lock(T().Mutex());
  SimLink& link = L(name);
  ++link.burstCalls;
  return T().Burst(link, tx, txLength, rx, rxCapacity);
}

extern "C" int API_PutGetBurstVelkPacket(const char* name, int, const unsigned char* tx, int txLength,
                                         unsigned char* rx, int rxCapacity) {
  if (!name) return 2;
  std::lock_guard lock(T().Mutex());
  SimLink& link = L(name);
  ++link.packetCalls;
  return T().Burst(link, tx, txLength, rx, rxCapacity);
}

extern "C" int API_GetRxBufferN(const char* name, int, unsigned char* buffer, int count, int) {
  std::lock_guard lock(T().Mutex());
  return T().ReadN(L(name), buffer, count);
}

extern "C" int API_PutTx(const char* name, int, const unsigned char* buffer, int length) {
  std::lock_guard lock(T().Mutex());
  SimLink& link = L(name);
  ++link.putTxCalls;
  if (link.shortWrite >= 0) {
    int written = link.shortWrite;
    link.shortWrite = -1;
    return written;
  }
  T().Write(link, buffer, length);
  return length;
}

extern "C" int API_SetTimeOut(const char* name, int, int timeoutMs) {
  std::lock_guard lock(T().Mutex());
  SimLink& link = L(name);
  link.timeout = timeoutMs;
  return link.setTimeoutResult;
}

extern "C" int API_GetTimeOut(const char* name, int, int* timeoutMs) {
  std::lock_guard lock(T().Mutex());
  if (timeoutMs) *timeoutMs = L(name).timeout;
  return 0;
}

extern "C" int API_CloseDriver(const char* name) {
  std::lock_guard lock(T().Mutex());
  ++L(name).closes;
  return 0;
}

#ifndef SIM_NO_EMPTY
extern "C" int API_EmptyRxBuffer(const char* name, int) {
  std::lock_guard lock(T().Mutex());
  SimLink& link = L(name);
  T().EmptyRx(link);
  return link.emptyRxResult;
}
#endif

extern "C" int API_HandleBriselTrigger(const char* name, int, int mode, int* status) {
  std::lock_guard lock(T().Mutex());
  L(name);
  if (mode == 1 && status) *status = 2;
  return mode >= 0 && mode <= 2 ? 0 : 61;
}

extern "C" int API_LastInterfaceError(const char* name) {
  std::lock_guard lock(T().Mutex());
  return L(name).interfaceError;
}

#ifndef SIM_NO_OPEN
extern "C" int API_OpenDriver(const char* name, int) {
  std::lock_guard lock(T().Mutex());
  SimLink& link = L(name);
  ++link.opens;
  return link.openResult;
}
#endif

extern "C" int API_Reconnect(const char* name, int) {
  std::lock_guard lock(T().Mutex());
  SimLink& link = L(name);
  ++link.reconnects;
  if (!link.reconnectSucceeds) return 0;
  link.interfaceError = 0;
  return 1;
}

#ifdef SIM_RELAY
extern "C" int API_SendDatagram(const char* name, const unsigned char* data, int length, int typeCode, int command,
                                int module, int flag, unsigned char* replyHeader, int* replyLength) {
  std::lock_guard lock(T().Mutex());
  SimLink& link = L(name);
  travo::sim::SimRequest request;
  request.typeCode = static_cast<uint16_t>(typeCode);
  request.command = static_cast<uint8_t>(command);
  request.module = static_cast<uint8_t>(module & 0x7F);
  request.flag = flag != 0;
  if (length > 0 && data) request.data.assign(data, data + length);
  ++link.exchanges;
  travo::sim::SimReply reply = link.instrument->OnDatagram(request);
  if (replyLength) *replyLength = 0;
  if (reply.error != 0) return reply.error;
  link.relayReply = reply.data;
  const uint32_t total = static_cast<uint32_t>(reply.data.size() + 8);
  const uint16_t type = reply.typeCode.value_or(request.typeCode);
  const uint8_t header[8] = {static_cast<uint8_t>(total),
                             static_cast<uint8_t>(total >> 8),
                             static_cast<uint8_t>(total >> 16),
                             static_cast<uint8_t>(total >> 24),
                             static_cast<uint8_t>(type),
                             static_cast<uint8_t>(type >> 8),
                             reply.command.value_or(request.command),
                             static_cast<uint8_t>(reply.module.value_or(request.module) & 0x7F)};
  if (replyHeader) std::memcpy(replyHeader, header, 8);
  if (replyLength) *replyLength = static_cast<int>(reply.data.size());
  return 0;
}

extern "C" int API_SendDatagramGet(const char* name, unsigned char** reply, int* length) {
  std::lock_guard lock(T().Mutex());
  SimLink& link = L(name);
  if (length) *length = 0;
  if (link.relayGetResult != 0) return link.relayGetResult;
  if (reply) *reply = link.relayReply.data();
  if (length) *length = static_cast<int>(link.relayReply.size());
  return 0;
}

extern "C" int API_SendDatagramGetSize(const char* name) {
  std::lock_guard lock(T().Mutex());
  return static_cast<int>(L(name).relayReply.size());
}
#endif
