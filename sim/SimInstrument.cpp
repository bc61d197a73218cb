#include "SimInstrument.h"

#include <algorithm>

namespace travo::sim {

namespace {

constexpr uint8_t kSync = 0x8A;
constexpr int kHeader = 8;

void PutLE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Drops the oldest entries of a history beyond `limit`.
template <class T>
void Trim(std::deque<T>& history, size_t limit) {
  while (history.size() > limit) history.pop_front();
}

template <class T>
void Keep(std::deque<T>& history, const T& entry, size_t limit) {
  history.push_back(entry);
  Trim(history, limit);
}

}  // namespace

std::vector<uint8_t> SimPacket::Bytes() const {
  std::vector<uint8_t> bytes(kHeader + payload.size());
  bytes[0] = kSync;
  bytes[1] = static_cast<uint8_t>(type);
  bytes[2] = static_cast<uint8_t>(bytes.size());
  bytes[3] = static_cast<uint8_t>(bytes.size() >> 8);
  PutLE32(bytes, 4, (address & 0x7FFFFFFFu) | (final ? 0x80000000u : 0u));
  std::copy(payload.begin(), payload.end(), bytes.begin() + kHeader);
  return bytes;
}

std::optional<SimPacket> SimPacket::Parse(const uint8_t* bytes, size_t size) {
  if (size < kHeader || bytes[0] != kSync) return std::nullopt;
  size_t length = bytes[2] | (bytes[3] << 8);
  if (length < kHeader || length != size) return std::nullopt;
  SimPacket packet;
  packet.type = static_cast<char>(bytes[1]);
  uint32_t word = LE32(bytes + 4);
  packet.address = word & 0x7FFFFFFFu;
  packet.final = (word >> 31) != 0;
  packet.payload.assign(bytes + kHeader, bytes + length);
  return packet;
}

SimReply SimReply::Data(std::vector<uint8_t> bytes) {
  SimReply reply;
  reply.data = std::move(bytes);
  return reply;
}

SimReply SimReply::Text(const std::string& text) { return Data(std::vector<uint8_t>(text.begin(), text.end())); }

SimReply SimReply::Error(int code) {
  SimReply reply;
  reply.error = code;
  return reply;
}

SimInstrument::SimInstrument() : m_identity("HWCLS=Polarimeter;MDL=KX-1;SNHW=ABC123;FWREV=1.00;API=2;") {
  SetHandler(0, 0, 0, [this](const SimRequest&) { return SimReply::Text(Identity()); });
  SetHandler(0, 2, 0, [](const SimRequest& request) { return SimReply::Data(request.data); });
  SetHandler(0, 7, 0, [this](const SimRequest&) {
    std::lock_guard lock(m_mutex);
    return SimReply::Text("Selftest " + std::to_string(m_selfTests++) + ": all passed\r\n");
  });
}

void SimInstrument::SetHandler(uint16_t typeCode, uint8_t command, uint8_t module, SimHandler handler) {
  std::lock_guard lock(m_mutex);
  m_handlers[{typeCode, command, module}] = std::move(handler);
}

void SimInstrument::SetIdentity(std::string text) {
  std::lock_guard lock(m_mutex);
  m_identity = std::move(text);
}

std::string SimInstrument::Identity() const {
  std::lock_guard lock(m_mutex);
  return m_identity;
}

void SimInstrument::SetDatagramHook(std::function<void(const SimRequest&)> hook) {
  std::lock_guard lock(m_mutex);
  m_hook = std::move(hook);
}

void SimInstrument::RequestResend(uint32_t fragment, int times) {
  std::lock_guard lock(m_mutex);
  m_resends[fragment] += times;
}

void SimInstrument::SetSegmentSize(int bytes) {
  std::lock_guard lock(m_mutex);
  m_segmentSize = std::clamp(bytes, 1, kMaxSegment);
}

void SimInstrument::SetStreamedReplies(bool streamed) {
  std::lock_guard lock(m_mutex);
  m_streamed = streamed;
}

std::vector<SimPacket> SimInstrument::Received() const {
  std::lock_guard lock(m_mutex);
  return {m_received.begin(), m_received.end()};
}

void SimInstrument::ClearReceived() {
  std::lock_guard lock(m_mutex);
  m_received.clear();
  m_requests.clear();
}

std::vector<SimRequest> SimInstrument::Requests() const {
  std::lock_guard lock(m_mutex);
  return {m_requests.begin(), m_requests.end()};
}

void SimInstrument::SetHistoryLimit(size_t entries) {
  std::lock_guard lock(m_mutex);
  m_historyLimit = std::max<size_t>(entries, 1);
  Trim(m_received, m_historyLimit);
  Trim(m_requests, m_historyLimit);
}

size_t SimInstrument::HistoryLimit() const {
  std::lock_guard lock(m_mutex);
  return m_historyLimit;
}

SimReply SimInstrument::Dispatch(const SimRequest& request) {
  SimHandler handler;
  std::function<void(const SimRequest&)> hook;
  {
    std::lock_guard lock(m_mutex);
    Keep(m_requests, request, m_historyLimit);
    hook = m_hook;
    auto it = m_handlers.find({request.typeCode, request.command, request.module});
    if (it != m_handlers.end()) handler = it->second;
  }
  // Handlers and the hook run unlocked: they may change the instrument.
  if (hook) hook(request);
  return handler ? handler(request) : SimReply::Error(kUnknownCommand);
}

SimReply SimInstrument::OnDatagram(const SimRequest& request) { return Dispatch(request); }

std::vector<SimPacket> SimInstrument::Answer(const SimRequest& request) {
  SimReply reply = Dispatch(request);
  std::lock_guard lock(m_mutex);
  m_pending.clear();
  if (reply.error != 0) {
    SimPacket error{'7', 0, true, std::vector<uint8_t>(4)};
    PutLE32(error.payload, 0, static_cast<uint32_t>(reply.error));
    return {error};
  }
  if (reply.noDatagram) return {SimPacket{'4', 0, true, {}}};
  std::vector<uint8_t> datagram(kHeader + reply.data.size());
  PutLE32(datagram, 0, static_cast<uint32_t>(datagram.size()));
  const uint16_t type = reply.typeCode.value_or(request.typeCode);
  datagram[4] = static_cast<uint8_t>(type);
  datagram[5] = static_cast<uint8_t>(type >> 8);
  datagram[6] = reply.command.value_or(request.command);
  datagram[7] = static_cast<uint8_t>(reply.module.value_or(request.module) & 0x7F);
  std::copy(reply.data.begin(), reply.data.end(), datagram.begin() + kHeader);

  std::vector<SimPacket> segments;
  const char type4 = m_streamed ? ':' : '4';
  for (size_t at = 0; at < datagram.size();) {
    size_t n = std::min(static_cast<size_t>(m_segmentSize), datagram.size() - at);
    segments.push_back(SimPacket{type4, static_cast<uint32_t>(segments.size()), false,
                                 std::vector<uint8_t>(datagram.begin() + at, datagram.begin() + at + n)});
    at += n;
  }
  segments.back().final = true;
  if (m_streamed) return segments;
  m_pending.assign(segments.begin() + 1, segments.end());
  return {segments.front()};
}

std::vector<SimPacket> SimInstrument::OnPacket(const SimPacket& packet) {
  std::unique_lock lock(m_mutex);
  Keep(m_received, packet, m_historyLimit);
  switch (packet.type) {
    case '4': {
      if (auto it = m_resends.find(packet.address); it != m_resends.end() && it->second > 0) {
        --it->second;
        return {SimPacket{'9', packet.address, packet.final, {}}};
      }
      if (packet.address == 0) m_assembly.clear();
      m_assembly.insert(m_assembly.end(), packet.payload.begin(), packet.payload.end());
      if (!packet.final) return {SimPacket{'5', packet.address, false, {}}};
      std::vector<uint8_t> datagram;
      datagram.swap(m_assembly);
      if (datagram.size() < static_cast<size_t>(kHeader) || LE32(datagram.data()) != datagram.size()) {
        SimPacket error{'7', 0, true, std::vector<uint8_t>(4)};
        PutLE32(error.payload, 0, 10);
        return {error};
      }
      SimRequest request;
      request.typeCode = static_cast<uint16_t>(datagram[4] | (datagram[5] << 8));
      request.command = datagram[6];
      request.module = datagram[7] & 0x7F;
      request.flag = (datagram[7] & 0x80) != 0;
      request.data.assign(datagram.begin() + kHeader, datagram.end());
      lock.unlock();
      return Answer(request);
    }
    case '6': {
      if (m_pending.empty()) return {SimPacket{'4', packet.address, true, {}}};
      SimPacket next = m_pending.front();
      m_pending.erase(m_pending.begin());
      return {next};
    }
    default: {
      SimPacket error{'7', 0, true, std::vector<uint8_t>(4)};
      PutLE32(error.payload, 0, kUnknownCommand);
      return {error};
    }
  }
}

}  // namespace travo::sim
