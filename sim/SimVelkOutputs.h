// The simulated instrument's analog outputs, temperature elements and
// acquisition, for tests only.
//
// Four analog output levels drive two temperature channels (outputs 2c and
// 2c+1 for channel c). Each channel carries an element of a kind 0 to 3 that
// answers in its own way, so a detection that probes the outputs can tell them
// apart:
//   kind 1: every rise of output 2c from below 0 to 0 or above counts one in
//           system value 0.18.0; a write of the drive direction 0.24.0 starts
//           the count afresh;
//   kind 2: flag C (bit 0x40000 of the flag word 0.5.0) is set while output 2c
//           is 0 or above;
//   kind 3: flag C is set while the direction 0.24.0 holds the channel's bit
//           (2 shifted left by c).
// The variables themselves live in the instrument model, which passes writes
// of 0.24.0 to OnDirection and asks Value18 and FlagC when 0.18.0 and 0.5.0
// are read.
//
// Requests answered (class, command, module):
//   6/43/16  four float output levels
//   6/44/13  acquisition state (one integer, recorded)
//   6/45/13  acquisition block: the next queued block, its column count in the
//            reply header's command byte (an empty block of 0 columns when
//            none is queued)
//   4/1/13   analog output block (40 bytes, recorded)
//   0/18/0, 0/27/0  system blocks (bytes set by the test)
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "SimVelkFiles.h"

namespace travo::sim {

class SimVelkOutputs {
 public:
  static constexpr uint32_t kFlagC = 0x40000;

  SimVelkOutputs();

  // --- Temperature elements.
  void SetElements(int kind0, int kind1);
  void OnDirection(int32_t value);
  int32_t Value18() const;
  bool FlagC() const;
  // The flag word as read: the stored word with flag C as the elements give it.
  uint32_t FlagWord(uint32_t stored) const;

  // --- Acquisition and system blocks.
  void QueueBlock(uint8_t columns, std::vector<uint8_t> bytes);
  void SetSystemBlock(uint8_t command, std::vector<uint8_t> bytes);

  // --- What happened.
  std::array<float, 4> Outputs() const;
  std::vector<std::array<float, 4>> OutputHistory() const;
  std::vector<int32_t> AcquisitionStates() const;
  std::vector<std::vector<uint8_t>> OutputBlocks() const;

  // Answers one request of the addresses listed above.
  SimReply Answer(const SimRequest& request);

 private:
  SimReply OnOutputs(const SimRequest& request);
  SimReply OnBlock();

  mutable std::mutex m_mutex;
  std::array<int, 2> m_kinds{};
  std::array<float, 4> m_outputs;
  std::vector<std::array<float, 4>> m_history;
  int32_t m_direction = 0;
  int32_t m_rises = 0;
  std::deque<std::pair<uint8_t, std::vector<uint8_t>>> m_blocks;
  std::map<uint8_t, std::vector<uint8_t>> m_systemBlocks;
  std::vector<int32_t> m_states;
  std::vector<std::vector<uint8_t>> m_outputBlocks;
};

}  // namespace travo::sim
