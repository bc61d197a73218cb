#include "SimVelkOutputs.h"

#include <cstring>

namespace travo::sim {

namespace {
constexpr int kMalformed = SimInstrument::kUnknownCommand;  // not understood
}

SimVelkOutputs::SimVelkOutputs() { m_outputs.fill(-1.0f); }

void SimVelkOutputs::SetElements(int kind0, int kind1) {
  std::lock_guard lock(m_mutex);
  m_kinds = {kind0, kind1};
}

void SimVelkOutputs::OnDirection(int32_t value) {
  std::lock_guard lock(m_mutex);
  m_direction = value;
  m_rises = 0;
}

int32_t SimVelkOutputs::Value18() const {
  std::lock_guard lock(m_mutex);
  return m_rises;
}

bool SimVelkOutputs::FlagC() const {
  std::lock_guard lock(m_mutex);
  for (int c = 0; c < 2; ++c) {
    if (m_kinds[c] == 2 && m_outputs[2 * c] >= 0.0f) return true;
    if (m_kinds[c] == 3 && (m_direction & (2 << c)) != 0) return true;
  }
  return false;
}

uint32_t SimVelkOutputs::FlagWord(uint32_t stored) const { return (stored & ~kFlagC) | (FlagC() ? kFlagC : 0u); }

void SimVelkOutputs::QueueBlock(uint8_t columns, std::vector<uint8_t> bytes) {
  std::lock_guard lock(m_mutex);
  m_blocks.emplace_back(columns, std::move(bytes));
}

void SimVelkOutputs::SetSystemBlock(uint8_t command, std::vector<uint8_t> bytes) {
  std::lock_guard lock(m_mutex);
  m_systemBlocks[command] = std::move(bytes);
}

std::array<float, 4> SimVelkOutputs::Outputs() const {
  std::lock_guard lock(m_mutex);
  return m_outputs;
}

std::vector<std::array<float, 4>> SimVelkOutputs::OutputHistory() const {
  std::lock_guard lock(m_mutex);
  return m_history;
}

std::vector<int32_t> SimVelkOutputs::AcquisitionStates() const {
  std::lock_guard lock(m_mutex);
  return m_states;
}

std::vector<std::vector<uint8_t>> SimVelkOutputs::OutputBlocks() const {
  std::lock_guard lock(m_mutex);
  return m_outputBlocks;
}

SimReply SimVelkOutputs::OnOutputs(const SimRequest& request) {
  if (request.data.size() != 16) return SimReply::Error(kMalformed);
  std::array<float, 4> levels;
  std::memcpy(levels.data(), request.data.data(), 16);
  std::lock_guard lock(m_mutex);
  for (int c = 0; c < 2; ++c)
    if (m_kinds[c] == 1 && m_outputs[2 * c] < 0.0f && levels[2 * c] >= 0.0f) ++m_rises;
  m_outputs = levels;
  m_history.push_back(levels);
  return SimReply::Data({});
}

SimReply SimVelkOutputs::OnBlock() {
  std::lock_guard lock(m_mutex);
  SimReply reply;
  reply.command = 0;
  if (!m_blocks.empty()) {
    reply.command = m_blocks.front().first;
    reply.data = std::move(m_blocks.front().second);
    m_blocks.pop_front();
  }
  return reply;
}

SimReply SimVelkOutputs::Answer(const SimRequest& r) {
  switch ((r.typeCode << 8) | r.command) {
    case 0x062B:
      return OnOutputs(r);
    case 0x062C: {
      if (r.data.size() != 4) return SimReply::Error(kMalformed);
      std::lock_guard lock(m_mutex);
      m_states.push_back(static_cast<int32_t>(ReadLE32(r.data, 0)));
      return SimReply::Data({});
    }
    case 0x062D:
      return OnBlock();
    case 0x0401: {
      std::lock_guard lock(m_mutex);
      m_outputBlocks.push_back(r.data);
      return SimReply::Data({});
    }
    case 0x0012:
    case 0x001B: {
      std::lock_guard lock(m_mutex);
      return SimReply::Data(m_systemBlocks[r.command]);
    }
    default:
      return SimReply::Error(SimInstrument::kUnknownCommand);
  }
}

}  // namespace travo::sim
