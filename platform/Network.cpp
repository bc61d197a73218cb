#include "Network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "AtomicFile.h"
#include "BoundedRead.h"
#include "Clock.h"
#include "Paths.h"

namespace travo {

// --- Files -----------------------------------------------------------------------

std::string GetProgramDirectory() { return ProgramFolder(); }

int WriteTextFile(const std::string& path, const std::string& text) { return WriteFileAtomically(path, text) ? 1 : 0; }

std::string ReadTextFile(const std::string& path) {
  std::string contents;
  std::string error;
  if (ReadFileBounded(path, kMaxTextFileSize, contents, error) != ReadResult::ok) return std::string();
  return contents;
}

int IsWindows2000() { return 0; }

// --- Network interfaces ------------------------------------------------------------

namespace {

constexpr uint32_t kTypeOther = 1;
constexpr uint32_t kTypeEthernet = 6;
constexpr uint32_t kTypePpp = 23;
constexpr uint32_t kTypeWireless = 71;
// Bounds for the system files read here.
constexpr size_t kMaxSystemFileSize = 1u << 20;

std::string Dotted(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return "0.0.0.0";
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return "0.0.0.0";
  return text;
}

std::string DottedFromNetworkOrder(uint32_t address) {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &in, text, sizeof text) == nullptr) return "0.0.0.0";
  return text;
}

// "eth0:1" (an address label) belongs to "eth0".
std::string BaseName(const char* name) {
  std::string text = name ? name : "";
  size_t colon = text.find(':');
  return colon == std::string::npos ? text : text.substr(0, colon);
}

uint32_t TypeOf(const std::string& name, unsigned short hardwareType) {
  switch (hardwareType) {
    case ARPHRD_ETHER: {
      struct stat st {};
      bool wireless = ::stat(("/sys/class/net/" + name + "/wireless").c_str(), &st) == 0;
      return wireless ? kTypeWireless : kTypeEthernet;
    }
    case ARPHRD_PPP:
      return kTypePpp;
    default:
      return kTypeOther;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The "nameserver" addresses of the resolver configuration.
std::vector<std::string> NameServers() {
  std::string text;
  std::string error;
  std::vector<std::string> servers;
  if (ReadFileBounded("/etc/resolv.conf", kMaxSystemFileSize, text, error) != ReadResult::ok) return servers;
  for (const std::string& line : Lines(text)) {
    std::vector<std::string> words = Words(line);
    if (words.size() < 2 || words[0] != "nameserver") continue;
    unsigned char probe[sizeof(in6_addr)];
    if (inet_pton(AF_INET, words[1].c_str(), probe) == 1 || inet_pton(AF_INET6, words[1].c_str(), probe) == 1)
      servers.push_back(words[1]);
  }
  return servers;
}

// Default-route gateways per interface name, from the kernel's IPv4 routes.
std::map<std::string, std::vector<std::string>> DefaultGateways() {
  std::map<std::string, std::vector<std::string>> gateways;
  std::string text;
  std::string error;
  if (ReadFileBounded("/proc/net/route", kMaxSystemFileSize, text, error) != ReadResult::ok) return gateways;
  constexpr unsigned long kRouteUp = 0x1;
  constexpr unsigned long kRouteGateway = 0x2;
  auto hex = [](const std::string& word, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(word.c_str(), &end, 16);
    return !word.empty() && end && *end == '\0';
  };
  std::vector<std::string> lines = Lines(text);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> w = Words(lines[i]);
    if (w.size() < 8) continue;
    unsigned long destination = 0, gateway = 0, flags = 0, mask = 0;
    if (!hex(w[1], destination) || !hex(w[2], gateway) || !hex(w[3], flags) || !hex(w[7], mask)) continue;
    if (destination != 0 || mask != 0 || gateway == 0) continue;
    if ((flags & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) continue;
    // The kernel prints the address as the machine reads its network-order
    // bytes, so the value is s_addr as it is.
    gateways[w[0]].push_back(DottedFromNetworkOrder(static_cast<uint32_t>(gateway)));
  }
  return gateways;
}

bool ReadInterfaces(std::vector<NetworkInterfaceRecord>& records) {
  records.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::map<std::string, size_t> byName;
  std::map<std::string, bool> loopback;
  auto recordOf = [&](const std::string& name) -> NetworkInterfaceRecord& {
    auto found = byName.find(name);
    if (found != byName.end()) return records[found->second];
    byName[name] = records.size();
    NetworkInterfaceRecord record;
    record.name = name;
    record.description = name;
    record.index = if_nametoindex(name.c_str());
    records.push_back(std::move(record));
    return records.back();
  };
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    std::string name = BaseName(entry->ifa_name);
    if (name.empty()) continue;
    if (entry->ifa_flags & IFF_LOOPBACK) {
      loopback[name] = true;
      continue;
    }
    NetworkInterfaceRecord& record = recordOf(name);
    if (entry->ifa_addr == nullptr) continue;
    if (entry->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      if (link->sll_ifindex > 0) record.index = static_cast<uint32_t>(link->sll_ifindex);
      record.type = TypeOf(name, link->sll_hatype);
    } else if (entry->ifa_addr->sa_family == AF_INET) {
      record.addresses.emplace_back(Dotted(entry->ifa_addr), Dotted(entry->ifa_netmask));
    }
  }
  freeifaddrs(list);

  std::vector<std::string> servers = NameServers();
  std::map<std::string, std::vector<std::string>> gateways = DefaultGateways();
  for (NetworkInterfaceRecord& record : records) {
    if (record.type == 0) record.type = kTypeOther;
    if (!record.addresses.empty() && record.addresses[0].first != "0.0.0.0") {
      record.currentAddress = record.addresses[0].first;
      record.currentMask = record.addresses[0].second;
    } else {
      record.currentAddress = "0.0.0.0";
      record.currentMask = "0.0.0.0";
    }
    record.dnsServers = servers;
    auto found = gateways.find(record.name);
    if (found != gateways.end()) record.gateways = found->second;
  }
  return true;
}

}  // namespace

std::string NetworkInterfaceRecord::GetIpAddress(size_t position) const {
  return position < addresses.size() ? addresses[position].first : std::string();
}

int GetNetworkInterfaceList(NetworkInterfaceRecord* records, size_t capacity, size_t& needed) {
  std::vector<NetworkInterfaceRecord> found;
  needed = 0;
  if (!ReadInterfaces(found)) return 1;
  needed = found.size();
  if (capacity < needed || (needed > 0 && records == nullptr)) return kInsufficientBuffer;
  for (size_t i = 0; i < found.size(); ++i) records[i] = std::move(found[i]);
  return 0;
}

bool IsLowestInterfaceIndex(uint32_t index, const NetworkInterfaceRecord* records, size_t count) {
  if (records == nullptr || count == 0) return false;
  uint32_t lowest = records[0].index;
  for (size_t i = 1; i < count; ++i) lowest = std::min(lowest, records[i].index);
  return index == lowest;
}

int GetIpAddressText(std::string& text) {
  text = "0.0.0.0";
  size_t needed = 0;
  if (GetNetworkInterfaceList(nullptr, 0, needed) != kInsufficientBuffer) return 0;
  std::vector<NetworkInterfaceRecord> records(needed);
  if (GetNetworkInterfaceList(records.data(), records.size(), needed) != 0) return 0;
  for (const NetworkInterfaceRecord& record : records) {
    if (!IsLowestInterfaceIndex(record.index, records.data(), records.size())) continue;
    std::string address = record.GetIpAddress(0);
    if (address.empty()) return 0;
    text = address;
    return 1;
  }
  return 0;
}

// --- ICMP echo ------------------------------------------------------------------------

uint16_t InternetChecksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] | (data[i + 1] << 8));
  if (i < length) sum += data[i];
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

std::array<uint8_t, kEchoRequestSize> BuildEchoRequest(uint16_t identifier, uint16_t sequence, uint32_t sendTick) {
  std::array<uint8_t, kEchoRequestSize> request{};
  request[0] = 8;
  request[1] = 0;
  request[4] = static_cast<uint8_t>(identifier & 0xFF);
  request[5] = static_cast<uint8_t>(identifier >> 8);
  request[6] = static_cast<uint8_t>(sequence & 0xFF);
  request[7] = static_cast<uint8_t>(sequence >> 8);
  request[8] = 0;
  for (int i = 0; i < 4; ++i) request[9 + i] = static_cast<uint8_t>((sendTick >> (8 * i)) & 0xFF);
  for (size_t i = 0; i < 32; ++i) request[13 + i] = static_cast<uint8_t>(32 + i);
  uint16_t checksum = InternetChecksum(request.data(), request.size());
  request[2] = static_cast<uint8_t>(checksum & 0xFF);
  request[3] = static_cast<uint8_t>(checksum >> 8);
  return request;
}

bool ParseEchoReply(const uint8_t* packet, size_t length, uint32_t sender, const EchoReplyFilter& filter,
                    uint32_t& sendTick, int& ttl) {
  sendTick = 0;
  ttl = -1;
  if (packet == nullptr || sender != filter.host) return false;
  size_t at = 0;
  int hops = -1;
  if (filter.withIpHeader) {
    if (length < kIpHeaderSize) return false;
    if ((packet[0] >> 4) != 4) return false;
    size_t headerLength = static_cast<size_t>(packet[0] & 0x0F) * 4;
    if (headerLength < kIpHeaderSize || headerLength > length) return false;
    if (packet[9] != IPPROTO_ICMP) return false;
    uint32_t source = 0;
    std::memcpy(&source, packet + 12, 4);
    if (source != filter.host) return false;
    hops = packet[8];
    at = headerLength;
  }
  const uint8_t* icmp = packet + at;
  const size_t icmpLength = length - at;
  // Up to and with the send tick.
  if (icmpLength < 13) return false;
  if (icmp[0] != 0 || icmp[1] != 0) return false;
  if (InternetChecksum(icmp, icmpLength) != 0) return false;
  if (icmp[4] != filter.identifier[0] || icmp[5] != filter.identifier[1]) return false;
  if (icmp[6] != filter.sequence[0] || icmp[7] != filter.sequence[1]) return false;
  sendTick = static_cast<uint32_t>(icmp[9]) | (static_cast<uint32_t>(icmp[10]) << 8) |
             (static_cast<uint32_t>(icmp[11]) << 16) | (static_cast<uint32_t>(icmp[12]) << 24);
  ttl = hops;
  return true;
}

namespace {

std::atomic<uint32_t> g_identifier{0};
std::atomic<uint32_t> g_sequence{0};

class Socket {
 public:
  explicit Socket(int fd) : m_fd(fd) {}
  ~Socket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

int IcmpPing(int count, const std::string& host, int timeoutMs) {
  // A datagram ICMP socket needs no privilege where ping_group_range allows
  // our group; a raw socket needs CAP_NET_RAW.
  bool raw = false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  if (fd < 0) return -3;
  Socket socket(fd);

  if (host.empty()) return -2;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_RAW;
  hints.ai_protocol = IPPROTO_ICMP;
  addrinfo* resolved = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &resolved) != 0 || resolved == nullptr) return -2;
  sockaddr_in destination{};
  std::memcpy(&destination, resolved->ai_addr, std::min<size_t>(sizeof destination, resolved->ai_addrlen));
  freeaddrinfo(resolved);
  destination.sin_family = AF_INET;
  destination.sin_port = 0;

  int result = -1;
  for (int attempt = 1; attempt <= count; ++attempt) {
    result = -1;
    const uint16_t identifier = static_cast<uint16_t>(++g_identifier);
    const uint16_t sequence = static_cast<uint16_t>(++g_sequence);
    const uint32_t sendTick = Clock().GetTickCount();
    auto request = BuildEchoRequest(identifier, sequence, sendTick);
    // A failed send shows as a time-out, as a lost request would.
    ::sendto(fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination),
             sizeof destination);

    EchoReplyFilter filter;
    filter.sequence = {request[6], request[7]};
    filter.host = destination.sin_addr.s_addr;
    filter.withIpHeader = raw;
    filter.identifier = {request[4], request[5]};
    if (!raw) {
      // The kernel puts the socket's own identifier (its port) into the
      // request and hands this socket only the replies that carry it.
      sockaddr_in local{};
      socklen_t localLength = sizeof local;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) {
        std::memcpy(filter.identifier.data(), &local.sin_port, 2);
      }
    }

    // The wait is bounded by the machine's clock even where a test clock is
    // installed: it is a real wait on a real socket.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    bool waitFailed = false;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd poller{fd, POLLIN, 0};
      int ready = ::poll(&poller, 1, static_cast<int>(left.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        waitFailed = true;
        break;
      }
      if (ready == 0) break;
      uint8_t packet[kIpHeaderSize + 60 + kEchoRequestSize + 256];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t got =
          ::recvfrom(fd, packet, sizeof packet, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        waitFailed = true;
        break;
      }
      uint32_t echoedTick = 0;
      int ttl = -1;
      if (!ParseEchoReply(packet, static_cast<size_t>(got), from.sin_addr.s_addr, filter, echoedTick, ttl)) continue;
      result = static_cast<int>(Clock().GetTickCount() - sendTick);
      break;
    }
    if (waitFailed) break;
  }
  return result;
}

}  // namespace travo
