// The GPIB master port of a simulated Velk instrument, for tests only: the
// controller that the GPIB master link switches on and off and through which
// it writes to, reads from and polls SCPI instrument models (SimScpi.h) at
// chosen primary addresses.
//
// The master function is the instrument's system variable 0.19.0 (0 = off);
// switching it on needs the key 27615 written to 0.16.0 first. While it is
// off, writes and reads are refused with 0x80000103; an address without an
// instrument answers writes and reads with 0x80000104 and polls with that
// result code in the reply. The GPIB status reply has five 32-bit values:
// message complete (the last read took its answer whole), two zeros, the
// controller flags (1 while on) and the controller status (0x80 while on).
// Tests can cut the status and poll replies short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "SimInstrument.h"
#include "SimScpi.h"

namespace travo::sim {

class SimVelkModel;

class SimVelkGpibMaster {
 public:
  static constexpr int32_t kMasterKey = 27615;
  static constexpr int kMasterOff = static_cast<int>(0x80000103u);
  static constexpr int kNoListener = static_cast<int>(0x80000104u);

  explicit SimVelkGpibMaster(SimVelkModel& model) : m_model(model) {}

  // Puts an instrument at a primary address; null takes it away. The
  // instrument must outlive its place here.
  void Attach(int address, SimScpi* instrument);
  bool MasterOn() const;
  // Length of the next status and poll replies (20 and 8 when not set;
  // larger values are the full reply).
  void SetStatusReplyLength(size_t bytes);
  void SetPollReplyLength(size_t bytes);

  // The requests of the master port (typeCode 0: 0/20, 0/21, 0/25, 8/22,
  // 13/23, 13/26 as module/command).
  SimReply Answer(const SimRequest& request);

 private:
  SimScpi* At(int address);

  SimVelkModel& m_model;
  mutable std::mutex m_mutex;
  std::map<int, SimScpi*> m_instruments;
  size_t m_statusLength = 20;
  size_t m_pollLength = 8;
  int32_t m_messageComplete = 1;
};

}  // namespace travo::sim
