// Network and file helpers of the application shell and the remote-control
// pages: the program's folder, whole text files, the network interfaces with
// the address of the first one, and an ICMP echo ("ping").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace travo {

// --- Files -----------------------------------------------------------------------

// The program's folder with its trailing '/': ProgramFolder() ($TRAVO_HOME
// or the executable's folder).
std::string GetProgramDirectory();
// Creates or truncates the file and writes `text` as it is. The file is
// replaced atomically, so a failed write keeps the old file. 1, or 0 when
// it cannot be written.
int WriteTextFile(const std::string& path, const std::string& text);
// The whole file, bytes as they are; empty when it cannot be read, is not a
// regular file or is larger than kMaxTextFileSize.
std::string ReadTextFile(const std::string& path);
inline constexpr size_t kMaxTextFileSize = 64u << 20;
// Always 0: no Windows 2000 here.
int IsWindows2000();

// --- Network interfaces ------------------------------------------------------------

// One network interface (loopback interfaces are not listed). Linux keeps no
// WINS or DHCP information per interface: those fields stay empty or 0.
struct NetworkInterfaceRecord {
  std::string name;                                            // the interface's name, e.g. "eth0"
  std::string description;                                     // the name again: Linux has no description
  std::string primaryWinsServer;                               // empty
  std::string secondaryWinsServer;                             // empty
  std::string dhcpServer;                                      // empty
  std::string currentAddress;                                  // the first IPv4 address, else "0.0.0.0"
  std::string currentMask;                                     // its mask, else "0.0.0.0"
  std::vector<std::string> dnsServers;                         // the name servers of /etc/resolv.conf
  std::vector<std::pair<std::string, std::string>> addresses;  // IPv4 (address, mask), dotted
  std::vector<std::string> gateways;                           // default-route gateways through this interface
  uint32_t index = 0;                                          // the kernel's interface index
  uint32_t type = 0;                                           // 6 Ethernet, 71 wireless, 23 PPP, 1 other
  uint32_t dhcpEnabled = 0;
  uint32_t winsEnabled = 0;
  std::time_t leaseObtained = 0;
  std::time_t leaseExpires = 0;

  uint32_t GetIndex() const { return index; }
  // The address at `position` of the address list; empty when there is none.
  std::string GetIpAddress(size_t position) const;
};

// Sets `needed` to the number of interfaces. 122 (insufficient buffer)
// without filling anything when `capacity` is smaller; otherwise fills one
// record per interface in the kernel's order and returns 0. Another nonzero
// value when the list cannot be read.
int GetNetworkInterfaceList(NetworkInterfaceRecord* records, size_t capacity, size_t& needed);
inline constexpr int kInsufficientBuffer = 122;
// True when `index` is the smallest index among the records; false without
// records.
bool IsLowestInterfaceIndex(uint32_t index, const NetworkInterfaceRecord* records, size_t count);
// 1 and the first address of the interface with the lowest index; 0 and
// "0.0.0.0" when there is none.
int GetIpAddressText(std::string& text);

// --- ICMP echo ------------------------------------------------------------------------

inline constexpr size_t kEchoRequestSize = 45;
inline constexpr size_t kIpHeaderSize = 20;

// The Internet checksum (RFC 1071) of a buffer: 16-bit little-endian words
// summed, an odd last byte added as it is, the carries folded in, the ones'
// complement of the result.
uint16_t InternetChecksum(const uint8_t* data, size_t length);

// The 45-byte echo request: type 8, code 0, checksum, identifier and
// sequence (little-endian), one filler byte, the send tick (32-bit
// little-endian) and the bytes 32 to 63.
std::array<uint8_t, kEchoRequestSize> BuildEchoRequest(uint16_t identifier, uint16_t sequence, uint32_t sendTick);

// What a reply must match to count as the answer to our request.
struct EchoReplyFilter {
  // The identifier's two bytes as they stand in our request (a datagram
  // socket's kernel puts its own there: the socket's port bytes).
  std::array<uint8_t, 2> identifier{};
  std::array<uint8_t, 2> sequence{};
  // The host asked, in network order (sin_addr.s_addr).
  uint32_t host = 0;
  // Raw sockets deliver the IPv4 header before the ICMP message.
  bool withIpHeader = false;
};

// Checks one received packet: our host sent it, it is an echo reply (type 0,
// code 0) with a valid checksum, our identifier and sequence, and long enough
// to hold the send tick; with the IPv4 header, that header is well-formed
// (version 4, ICMP, header length from IHL inside the packet). True then,
// with the echoed send tick and the TTL (-1 without the header).
bool ParseEchoReply(const uint8_t* packet, size_t length, uint32_t sender, const EchoReplyFilter& filter,
                    uint32_t& sendTick, int& ttl);

// Sends `count` echo requests to `host` (a name or a dotted address), one
// after the other, waiting up to `timeoutMs` (1 second by default) for each
// answer; packets that are not the answer are skipped while the wait lasts.
// Returns the round-trip
// time of the last request in milliseconds when it was answered, -1 when it
// was not (or waiting failed), -2 for an empty or unknown host, -3 when no
// ICMP socket can be opened (neither a datagram socket, which the kernel's
// ping_group_range must allow, nor a raw one, which needs CAP_NET_RAW).
int IcmpPing(int count, const std::string& host, int timeoutMs = 1000);

}  // namespace travo
