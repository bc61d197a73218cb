#include "SimVelkModel.h"

namespace travo::sim {

namespace {

int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  if (bytes.size() >= at + 4) {
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  }
  return static_cast<int32_t>(value);
}

std::vector<uint8_t> Bytes32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// A malformed request is answered as an instrument answers a request it does
// not understand.
constexpr int kBadRequest = SimInstrument::kUnknownCommand;

}  // namespace

int32_t SimVelkModel::VariableWrite::Int() const { return Int32At(value, 0); }

float SimVelkModel::VariableWrite::Float() const {
  float f = 0;
  if (value.size() >= 4) std::memcpy(&f, value.data(), 4);
  return f;
}

std::string SimVelkModel::VariableWrite::Text() const {
  std::string text(value.begin(), value.end());
  return text.substr(0, text.find('\0'));
}

SimVelkModel::SimVelkModel(SimInstrument& instrument) : m_instrument(instrument) {
  // Take over the identity the instrument was given (serial number, model).
  std::string text = instrument.Identity();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) m_identity.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    start = end + 1;
  }
  for (const HandlerRow& row : HandlerTable()) {
    Handler handler = row.handler;
    instrument.SetHandler(row.typeCode, row.command, row.module,
                          [this, handler](const SimRequest& request) { return (this->*handler)(request); });
  }
}

void SimVelkModel::SetIdentityKey(const std::string& key, const std::string& value) {
  std::lock_guard lock(m_mutex);
  bool found = false;
  for (auto& entry : m_identity) {
    if (entry.first == key) {
      entry.second = value;
      found = true;
    }
  }
  if (!found) m_identity.emplace_back(key, value);
  PublishIdentity();
}

void SimVelkModel::RemoveIdentityKey(const std::string& key) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_identity, [&](const auto& entry) { return entry.first == key; });
  PublishIdentity();
}

std::string SimVelkModel::IdentityText() const {
  std::lock_guard lock(m_mutex);
  std::string text;
  for (const auto& [key, value] : m_identity) text += key + "=" + value + ";";
  return text;
}

void SimVelkModel::PublishIdentity() { m_instrument.SetIdentity(IdentityText()); }

void SimVelkModel::SetVariable(int group, int id, int index, int32_t value) {
  std::lock_guard lock(m_mutex);
  m_variables[{group, id, index}] = Variable{kTypeInt, Bytes32(static_cast<uint32_t>(value))};
}

void SimVelkModel::SetVariableFloat(int group, int id, int index, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  std::lock_guard lock(m_mutex);
  m_variables[{group, id, index}] = Variable{kTypeFloat, Bytes32(bits)};
}

void SimVelkModel::SetVariableText(int group, int id, int index, const std::string& text) {
  std::lock_guard lock(m_mutex);
  m_variables[{group, id, index}] = Variable{kTypeText, std::vector<uint8_t>(text.begin(), text.end())};
}

int32_t SimVelkModel::VariableInt(int group, int id, int index) const {
  std::lock_guard lock(m_mutex);
  auto it = m_variables.find({group, id, index});
  return it == m_variables.end() ? 0 : Int32At(it->second.value, 0);
}

std::string SimVelkModel::VariableText(int group, int id, int index) const {
  std::lock_guard lock(m_mutex);
  auto it = m_variables.find({group, id, index});
  return it == m_variables.end() ? std::string() : std::string(it->second.value.begin(), it->second.value.end());
}

void SimVelkModel::FailRead(int group, int id, int index, int error) {
  std::lock_guard lock(m_mutex);
  if (error == 0) {
    m_failingReads.erase({group, id, index});
  } else {
    m_failingReads[{group, id, index}] = error;
  }
}

std::vector<SimVelkModel::VariableWrite> SimVelkModel::Writes() const {
  std::lock_guard lock(m_mutex);
  return m_writes;
}

std::vector<SimVelkModel::VariableWrite> SimVelkModel::WritesOf(int group, int id, int index) const {
  std::lock_guard lock(m_mutex);
  std::vector<VariableWrite> writes;
  for (const VariableWrite& write : m_writes)
    if (write.Where() == Address{group, id, index}) writes.push_back(write);
  return writes;
}

void SimVelkModel::ClearWrites() {
  std::lock_guard lock(m_mutex);
  m_writes.clear();
}

void SimVelkModel::SetTriggerLoopback(bool connected, int lostPulses) {
  std::lock_guard lock(m_mutex);
  m_triggerCable = connected;
  m_lostPulses = lostPulses;
  m_triggerPulses = 0;
}

void SimVelkModel::InjectTriggerPulse() {
  std::lock_guard lock(m_mutex);
  if (m_triggerCable) ++m_triggerPulses;
}

SimReply SimVelkModel::OnIdentity(const SimRequest&) { return SimReply::Text(IdentityText()); }

SimReply SimVelkModel::OnVariableWrite(const SimRequest& request) {
  if (request.data.size() < 16) return SimReply::Error(kBadRequest);
  VariableWrite write;
  write.group = Int32At(request.data, 0);
  write.id = Int32At(request.data, 4);
  write.index = Int32At(request.data, 8);
  write.type = Int32At(request.data, 12);
  // A text is as long as it is (a short one makes fewer than 20 bytes).
  if (request.data.size() < (write.type == kTypeText ? 17u : 20u)) return SimReply::Error(kBadRequest);
  write.value.assign(request.data.begin() + 16, request.data.end());
  std::lock_guard lock(m_mutex);
  m_writes.push_back(write);
  if (m_triggerCable && write.Where() == Address{0, 5, 0} && write.type != kTypeText) {
    auto old = m_variables.find(write.Where());
    const uint32_t before = old == m_variables.end() ? 0u : static_cast<uint32_t>(Int32At(old->second.value, 0));
    const uint32_t after = static_cast<uint32_t>(write.Int());
    const bool outputMoved = (before & 0x0C) != (after & 0x0C);
    if (outputMoved && (after & 0x0C) == 0x04) {
      if (m_lostPulses > 0)
        --m_lostPulses;
      else
        ++m_triggerPulses;
    } else if (!outputMoved && (after & 0x30) == 0x10) {
      m_triggerPulses = 0;
    }
  }
  Variable variable;
  variable.type = write.type;
  if (write.type == kTypeText) {
    std::string text = write.Text();
    variable.value.assign(text.begin(), text.end());
  } else {
    variable.value.assign(write.value.begin(), write.value.begin() + 4);
  }
  m_variables[write.Where()] = variable;
  if (write.Where() == Address{0, 24, 0}) m_outputs.OnDirection(write.Int());
  return SimReply::Data({});
}

SimReply SimVelkModel::OnVariableRead(const SimRequest& request) {
  if (request.data.size() < 12) return SimReply::Error(kBadRequest);
  Address where{Int32At(request.data, 0), Int32At(request.data, 4), Int32At(request.data, 8)};
  // Read before the model's lock: the controller takes its own lock first
  // when it reaches into the model.
  const std::optional<uint32_t> clockCounter =
      where == Address{0, 22, 0} ? m_polController.ClockCounter() : std::nullopt;
  std::lock_guard lock(m_mutex);
  auto failing = m_failingReads.find(where);
  if (failing != m_failingReads.end()) return SimReply::Error(failing->second);
  Variable variable;
  auto it = m_variables.find(where);
  if (it != m_variables.end()) {
    variable = it->second;
  } else if (where == Address{0, 10, 0}) {
    // The serial number variable holds what the identity reports.
    for (const auto& [key, value] : m_identity)
      if (key == "SNHW") variable = Variable{kTypeText, std::vector<uint8_t>(value.begin(), value.end())};
  }
  if (where == Address{0, 5, 0})
    variable.value = Bytes32(m_outputs.FlagWord(static_cast<uint32_t>(Int32At(variable.value, 0))));
  if (where == Address{0, 18, 0})
    variable =
        Variable{kTypeInt, Bytes32(static_cast<uint32_t>(m_triggerCable ? m_triggerPulses : m_outputs.Value18()))};
  if (where == Address{0, 22, 0} && clockCounter) variable = Variable{kTypeInt, Bytes32(*clockCounter)};
  SimReply reply = SimReply::Data(variable.value);
  reply.module = static_cast<uint8_t>(variable.type);
  return reply;
}

}  // namespace travo::sim
