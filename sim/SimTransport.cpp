#include "SimTransport.h"

#include <algorithm>
#include <cstring>

namespace travo::sim {

SimTransport& SimTransport::Instance() {
  static SimTransport* transport = new SimTransport;  // reachable from transport calls at exit
  return *transport;
}

void SimTransport::Reset() {
  std::lock_guard lock(m_mutex);
  m_links.clear();
  m_mode = SimIoMode::Burst;
}

void SimTransport::SetMode(SimIoMode mode) {
  std::lock_guard lock(m_mutex);
  m_mode = mode;
}

SimIoMode SimTransport::Mode() {
  std::lock_guard lock(m_mutex);
  return m_mode;
}

SimLink& SimTransport::Link(const std::string& name) {
  std::lock_guard lock(m_mutex);
  auto& link = m_links[name];
  if (!link) link = std::make_unique<SimLink>();
  return *link;
}

void SimTransport::Deliver(SimLink& link, const std::vector<uint8_t>& packet) {
  ++link.exchanges;
  std::vector<std::vector<uint8_t>> replies;
  if (!link.rawReplies.empty()) {
    replies.push_back(std::move(link.rawReplies.front()));
    link.rawReplies.pop_front();
  } else if (auto parsed = SimPacket::Parse(packet.data(), packet.size())) {
    for (const SimPacket& reply : link.instrument->OnPacket(*parsed)) replies.push_back(reply.Bytes());
  }
  if (m_mode == SimIoMode::Byte) {
    link.rxBytes.insert(link.rxBytes.end(), link.stray.begin(), link.stray.end());
    link.stray.clear();
    for (const auto& reply : replies) link.rxBytes.insert(link.rxBytes.end(), reply.begin(), reply.end());
  } else {
    for (auto& reply : replies) link.rxPackets.push_back(std::move(reply));
  }
}

void SimTransport::Write(SimLink& link, const uint8_t* bytes, int length) {
  std::lock_guard lock(m_mutex);
  link.txBytes.insert(link.txBytes.end(), bytes, bytes + length);
  // Whole packets go to the instrument as soon as they are complete.
  while (link.txBytes.size() >= 4) {
    size_t size = link.txBytes[2] | (link.txBytes[3] << 8);
    if (size < 8) size = link.txBytes.size();  // not a packet: hand it over as it is
    if (link.txBytes.size() < size) break;
    std::vector<uint8_t> packet(link.txBytes.begin(), link.txBytes.begin() + size);
    link.txBytes.erase(link.txBytes.begin(), link.txBytes.begin() + size);
    Deliver(link, packet);
  }
}

int SimTransport::ReadN(SimLink& link, uint8_t* buffer, int count) {
  std::lock_guard lock(m_mutex);
  if (count < 0 || link.rxBytes.size() < static_cast<size_t>(count)) return -3;
  std::copy(link.rxBytes.begin(), link.rxBytes.begin() + count, buffer);
  link.rxBytes.erase(link.rxBytes.begin(), link.rxBytes.begin() + count);
  return count;
}

int SimTransport::Burst(SimLink& link, const uint8_t* tx, int txLength, uint8_t* rx, int rxCapacity) {
  std::lock_guard lock(m_mutex);
  if (txLength > 0) Deliver(link, std::vector<uint8_t>(tx, tx + txLength));
  if (link.rxPackets.empty()) return 0;
  std::vector<uint8_t> packet = std::move(link.rxPackets.front());
  link.rxPackets.pop_front();
  int n = std::min(static_cast<int>(packet.size()), rxCapacity);
  if (n > 0) std::memcpy(rx, packet.data(), n);
  return n;
}

void SimTransport::EmptyRx(SimLink& link) {
  std::lock_guard lock(m_mutex);
  link.rxBytes.clear();
  link.rxPackets.clear();
}

}  // namespace travo::sim
