// The in-memory transport behind the simulated transport libraries, for tests
// and benchmarks only.
//
// libVelkSim.so ("VelkSim.dll" in a channel's configuration) exports the
// transport interface over this state; every transport device name is one
// link with its own simulated instrument. The I/O mode is the whole
// library's (the driver library asks it without a device name): byte mode
// (API_PutTx and API_GetRxBufferN, with stray bytes that can be put in front
// of a reply), burst mode (API_PutGetBurst) or whole-packet mode
// (API_PutGetBurstVelkPacket). libVelkSimRelay.so carries whole datagrams
// (API_SendDatagram) to the same instruments. Two more variants lack an entry
// point each, to test binding: libVelkSimNoEmpty.so (no API_EmptyRxBuffer)
// and libVelkSimNoOpen.so (no API_OpenDriver).
//
// Tests link travo_sim and reach the same state the loaded libraries use.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimInstrument.h"

namespace travo::sim {

enum class SimIoMode { Byte = 0, Burst = 1, Packet = 2 };

// One transport device name.
struct SimLink {
  std::shared_ptr<SimInstrument> instrument = std::make_shared<SimInstrument>();

  // --- Knobs.
  int openResult = 1;             // what API_OpenDriver returns
  int interfaceError = 0;         // what API_LastInterfaceError returns
  bool reconnectSucceeds = true;  // a successful reconnect clears the interface error
  int emptyRxResult = 0;          // what API_EmptyRxBuffer returns
  int setTimeoutResult = 0;       // what API_SetTimeOut returns
  int shortWrite = -1;            // when 0 or more: what the next API_PutTx reports written
  std::vector<uint8_t> stray;     // put in front of the next reply (byte mode)
  // Replies that replace the instrument's for the next requests, in order:
  // raw bytes in byte mode, one received burst each in the burst modes.
  std::deque<std::vector<uint8_t>> rawReplies;
  int relayGetResult = 0;  // what API_SendDatagramGet returns (relay)

  // --- What happened.
  int opens = 0;
  int closes = 0;
  int reconnects = 0;
  int timeout = -1;
  int exchanges = 0;    // request packets handled
  int putTxCalls = 0;   // byte mode writes
  int burstCalls = 0;   // API_PutGetBurst with a device name
  int packetCalls = 0;  // API_PutGetBurstVelkPacket

  // --- Internal.
  std::vector<uint8_t> txBytes;                // byte mode: written, not yet a packet
  std::deque<uint8_t> rxBytes;                 // byte mode: waiting to be read
  std::deque<std::vector<uint8_t>> rxPackets;  // burst modes
  std::vector<uint8_t> relayReply;
};

class SimTransport {
 public:
  static SimTransport& Instance();

  // Forgets every link; burst mode.
  void Reset();
  void SetMode(SimIoMode mode);
  SimIoMode Mode();
  // The link of a transport device name, made on first use. Hold Mutex()
  // while changing a link that a transport call could use at the same time.
  SimLink& Link(const std::string& name);
  std::recursive_mutex& Mutex() { return m_mutex; }

  // --- The transport calls (under the mutex).
  void Write(SimLink& link, const uint8_t* bytes, int length);  // byte mode
  int ReadN(SimLink& link, uint8_t* buffer, int count);         // byte mode: count or -3
  int Burst(SimLink& link, const uint8_t* tx, int txLength, uint8_t* rx, int rxCapacity);
  void EmptyRx(SimLink& link);

 private:
  // Hands one request packet to the instrument and queues the answer.
  void Deliver(SimLink& link, const std::vector<uint8_t>& packet);

  std::recursive_mutex m_mutex;
  SimIoMode m_mode = SimIoMode::Burst;
  std::map<std::string, std::unique_ptr<SimLink>> m_links;
};

}  // namespace travo::sim
