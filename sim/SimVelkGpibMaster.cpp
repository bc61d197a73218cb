#include "SimVelkGpibMaster.h"

#include <vector>

#include "SimVelkModel.h"

namespace travo::sim {

namespace {

void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  if (bytes.size() >= at + 4) {
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  }
  return static_cast<int32_t>(value);
}

}  // namespace

void SimVelkGpibMaster::Attach(int address, SimScpi* instrument) {
  std::lock_guard lock(m_mutex);
  if (instrument) {
    m_instruments[address] = instrument;
  } else {
    m_instruments.erase(address);
  }
}

bool SimVelkGpibMaster::MasterOn() const { return m_model.VariableInt(0, 19, 0) != 0; }

void SimVelkGpibMaster::SetStatusReplyLength(size_t bytes) {
  std::lock_guard lock(m_mutex);
  m_statusLength = bytes;
}

void SimVelkGpibMaster::SetPollReplyLength(size_t bytes) {
  std::lock_guard lock(m_mutex);
  m_pollLength = bytes;
}

SimScpi* SimVelkGpibMaster::At(int address) {
  std::lock_guard lock(m_mutex);
  auto it = m_instruments.find(address);
  return it == m_instruments.end() ? nullptr : it->second;
}

SimReply SimVelkGpibMaster::Answer(const SimRequest& request) {
  const std::vector<uint8_t>& data = request.data;
  const int module = request.module;
  const int command = request.command;
  if (module == 0 && (command == 20 || command == 21)) {
    if (command == 21 && m_model.VariableInt(0, 16, 0) != kMasterKey)
      return SimReply::Error(SimInstrument::kUnknownCommand);
    m_model.SetVariable(0, 19, 0, command == 21 ? 1 : 0);
    return SimReply::Data({});
  }
  if (module == 0 && command == 25) {
    const bool on = MasterOn();
    std::vector<uint8_t> reply;
    std::lock_guard lock(m_mutex);
    for (uint32_t value : {static_cast<uint32_t>(m_messageComplete), 0u, 0u, on ? 1u : 0u, on ? 0x80u : 0u})
      Put32(reply, value);
    if (reply.size() > m_statusLength) reply.resize(m_statusLength);
    return SimReply::Data(reply);
  }
  if (module == 8 && command == 22) {
    if (data.empty()) return SimReply::Error(SimInstrument::kUnknownCommand);
    if (!MasterOn()) return SimReply::Error(kMasterOff);
    SimScpi* instrument = At(data[0]);
    if (!instrument) return SimReply::Error(kNoListener);
    std::string text(data.begin() + 1, data.end());
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    instrument->Receive(text);
    return SimReply::Data({});
  }
  if (module == 13 && command == 23) {
    if (data.size() < 8) return SimReply::Error(SimInstrument::kUnknownCommand);
    if (!MasterOn()) return SimReply::Error(kMasterOff);
    SimScpi* instrument = At(Int32At(data, 0));
    if (!instrument) return SimReply::Error(kNoListener);
    bool complete = false;
    const int32_t maximum = Int32At(data, 4);
    std::string text = instrument->ReadAnswer(maximum > 0 ? static_cast<size_t>(maximum) : 0, complete);
    std::lock_guard lock(m_mutex);
    m_messageComplete = complete ? 1 : 0;
    return SimReply::Text(text);
  }
  if (module == 13 && command == 26) {
    if (data.size() < 4) return SimReply::Error(SimInstrument::kUnknownCommand);
    SimScpi* instrument = At(Int32At(data, 0));
    std::vector<uint8_t> reply;
    const uint8_t status = instrument ? instrument->StatusByte() : 0;
    reply = {status, 0, 0, 0};
    Put32(reply, instrument ? 0u : static_cast<uint32_t>(kNoListener));
    std::lock_guard lock(m_mutex);
    if (reply.size() > m_pollLength) reply.resize(m_pollLength);
    return SimReply::Data(reply);
  }
  return SimReply::Error(SimInstrument::kUnknownCommand);
}

}  // namespace travo::sim
