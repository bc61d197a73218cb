#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "Network.h"
#include "Paths.h"
#include "TestSupport.h"

using namespace travo;
using travo::test::ReadText;
using travo::test::ScopedEnv;
using travo::test::TempDir;
using travo::test::WriteText;

namespace {

uint32_t Address(const char* dotted) {
  in_addr in{};
  inet_pton(AF_INET, dotted, &in);
  return in.s_addr;
}

// The reply a host sends to `request`: type 0, checksum redone.
std::vector<uint8_t> ReplyTo(const std::array<uint8_t, kEchoRequestSize>& request) {
  std::vector<uint8_t> reply(request.begin(), request.end());
  reply[0] = 0;
  reply[2] = reply[3] = 0;
  uint16_t sum = InternetChecksum(reply.data(), reply.size());
  reply[2] = static_cast<uint8_t>(sum & 0xFF);
  reply[3] = static_cast<uint8_t>(sum >> 8);
  return reply;
}

// An IPv4 header (with `options` extra bytes) before the ICMP message.
std::vector<uint8_t> WithIpHeader(const std::vector<uint8_t>& icmp, const char* source, size_t options = 0) {
  std::vector<uint8_t> packet(kIpHeaderSize + options, 0);
  packet[0] = static_cast<uint8_t>(0x40 | ((kIpHeaderSize + options) / 4));
  packet[8] = 57;  // TTL
  packet[9] = 1;   // ICMP
  uint32_t from = Address(source);
  std::memcpy(packet.data() + 12, &from, 4);
  packet.insert(packet.end(), icmp.begin(), icmp.end());
  return packet;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string MaskOf(int prefix) {
  uint32_t mask = prefix <= 0 ? 0 : htonl(~uint32_t{0} << (32 - prefix));
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &mask, text, sizeof text);
  return text;
}

}  // namespace

TEST(NetworkFiles, TextFilesRoundTripAndMissingFilesReadEmpty) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  const std::string text("line 1\r\nline 2\n\0binary\xff", 23);
  EXPECT_EQ(WriteTextFile(path, text), 1);
  EXPECT_EQ(ReadTextFile(path), text);
  EXPECT_EQ(WriteTextFile(path, "short"), 1);  // truncates
  EXPECT_EQ(ReadTextFile(path), "short");

  WriteText(dir.File("empty"), "");
  EXPECT_EQ(ReadTextFile(dir.File("empty")), "");
  EXPECT_EQ(ReadTextFile(dir.File("missing")), "");
  EXPECT_EQ(ReadTextFile(dir.Path().string()), "");
  EXPECT_EQ(WriteTextFile(dir.File("no/such/folder/x.txt"), "x"), 0);
  EXPECT_EQ(WriteTextFile(dir.Path().string(), "x"), 0);
}

TEST(NetworkFiles, ProgramDirectoryAndSystemVersion) {
  EXPECT_EQ(GetProgramDirectory(), ProgramFolder());
  {
    ScopedEnv home("TRAVO_HOME", "/opt/travo");
    EXPECT_EQ(GetProgramDirectory(), "/opt/travo/");
  }
  EXPECT_EQ(IsWindows2000(), 0);
}

TEST(Icmp, ChecksumFollowsRfc1071) {
  const uint8_t zeros[10] = {};
  EXPECT_EQ(InternetChecksum(zeros, sizeof zeros), 65535);
  EXPECT_EQ(InternetChecksum(zeros, 0), 65535);
  // The RFC's example: big-endian sum 0xDDF2, checksum 0x220D; words are read
  // little-endian here, so the same bytes (22 0D) come out as 0x0D22.
  const uint8_t example[8] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  EXPECT_EQ(InternetChecksum(example, 8), 0x0D22);
  // An odd last byte counts as it is; carries fold in.
  const uint8_t odd[3] = {0x01, 0x02, 0x03};
  EXPECT_EQ(InternetChecksum(odd, 3), 0xFDFB);
  const uint8_t carries[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(InternetChecksum(carries, 4), 0x0000);
}

TEST(Icmp, EchoRequestLayout) {
  auto request = BuildEchoRequest(0x1234, 0xABCD, 0x01020304);
  EXPECT_EQ(request[0], 8);
  EXPECT_EQ(request[1], 0);
  EXPECT_EQ(request[4], 0x34);
  EXPECT_EQ(request[5], 0x12);
  EXPECT_EQ(request[6], 0xCD);
  EXPECT_EQ(request[7], 0xAB);
  EXPECT_EQ(request[8], 0);
  EXPECT_EQ((std::vector<uint8_t>(request.begin() + 9, request.begin() + 13)),
            (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(request[13 + i], 32 + i);
  // A message with its checksum in place sums to zero.
  EXPECT_EQ(InternetChecksum(request.data(), request.size()), 0);
}

TEST(Icmp, OnlyOurAnswerFromTheHostCounts) {
  const auto request = BuildEchoRequest(7, 9, 123456);
  EchoReplyFilter filter;
  filter.identifier = {request[4], request[5]};
  filter.sequence = {request[6], request[7]};
  filter.host = Address("10.0.0.5");
  const std::vector<uint8_t> reply = ReplyTo(request);
  // The reply with one byte changed and a valid checksum.
  auto changed = [&](size_t at, uint8_t value) {
    auto copy = reply;
    copy[at] = value;
    copy[2] = copy[3] = 0;
    uint16_t sum = InternetChecksum(copy.data(), copy.size());
    copy[2] = static_cast<uint8_t>(sum & 0xFF);
    copy[3] = static_cast<uint8_t>(sum >> 8);
    return copy;
  };

  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    bool withIpHeader;
    const char* sender;
    bool counts;
  } cases[] = {
      {"our answer", reply, false, "10.0.0.5", true},
      {"our answer after the IP header", WithIpHeader(reply, "10.0.0.5"), true, "10.0.0.5", true},
      {"our answer after an IP header with options", WithIpHeader(reply, "10.0.0.5", 8), true, "10.0.0.5", true},
      {"our own request looped back", std::vector<uint8_t>(request.begin(), request.end()), false, "10.0.0.5", false},
      {"another program's identifier", changed(4, 8), false, "10.0.0.5", false},
      {"an earlier sequence", changed(6, 8), false, "10.0.0.5", false},
      {"another host", reply, false, "10.0.0.6", false},
      {"another host in the IP header", WithIpHeader(reply, "10.0.0.6"), true, "10.0.0.5", false},
      {"destination unreachable", changed(0, 3), false, "10.0.0.5", false},
      {"a broken checksum",
       [&] {
         auto p = reply;
         p[20] ^= 1;
         return p;
       }(),
       false, "10.0.0.5", false},
      {"cut before the send tick", std::vector<uint8_t>(reply.begin(), reply.begin() + 12), false, "10.0.0.5", false},
      {"IP header length below 20",
       [&] {
         auto p = WithIpHeader(reply, "10.0.0.5");
         p[0] = 0x44;
         return p;
       }(),
       true, "10.0.0.5", false},
      {"IP header longer than the packet",
       [&] {
         auto p = WithIpHeader(reply, "10.0.0.5");
         p[0] = 0x4F;
         p.resize(50);
         return p;
       }(),
       true, "10.0.0.5", false},
      {"not IPv4",
       [&] {
         auto p = WithIpHeader(reply, "10.0.0.5");
         p[0] = 0x65;
         return p;
       }(),
       true, "10.0.0.5", false},
      {"not ICMP",
       [&] {
         auto p = WithIpHeader(reply, "10.0.0.5");
         p[9] = 17;
         return p;
       }(),
       true, "10.0.0.5", false},
      {"only an IP header", WithIpHeader({}, "10.0.0.5"), true, "10.0.0.5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EchoReplyFilter f = filter;
    f.withIpHeader = c.withIpHeader;
    uint32_t tick = 0;
    int ttl = 0;
    EXPECT_EQ(ParseEchoReply(c.packet.data(), c.packet.size(), Address(c.sender), f, tick, ttl), c.counts);
    if (c.counts) {
      EXPECT_EQ(tick, 123456u);
      EXPECT_EQ(ttl, c.withIpHeader ? 57 : -1);
    }
  }
}

TEST(Icmp, PingsTheLoopbackAndRejectsUnknownHosts) {
  int time = IcmpPing(1, "127.0.0.1");
  if (time == -3) {
    GTEST_SKIP() << "no ICMP socket: the kernel's ping_group_range excludes this group and raw sockets need "
                    "CAP_NET_RAW";
  }
  EXPECT_GE(time, 0);
  EXPECT_LT(time, 1000);
  EXPECT_GE(IcmpPing(2, "localhost"), 0);
  EXPECT_EQ(IcmpPing(1, ""), -2);
  EXPECT_EQ(IcmpPing(1, "no-such-host.invalid"), -2);
  EXPECT_EQ(IcmpPing(0, "127.0.0.1"), -1);  // nothing sent, nothing answered
}

TEST(NetworkInterfaces, ListMatchesTheKernelsView) {
  // ip's view: a first line "interfaces" once ip's listing was read, then
  // "index name address/prefix ..." per interface that is not a loopback. A
  // namespace with only the loopback gives the first line alone and is
  // checked as one (an empty list).
  const std::string script =
      "ip -j addr 2>/dev/null | python3 -c \"import json,sys\n"
      "listing = json.load(sys.stdin)\n"
      "print('interfaces')\n"
      "for i in listing:\n"
      "  if 'LOOPBACK' in i.get('flags', []): continue\n"
      "  print(i['ifindex'], i['ifname'], *[a['local'] + '/' + str(a['prefixlen']) for a in i.get('addr_info', [])"
      " if a.get('family') == 'inet'])\"";
  const std::string listing = RunCommand(script);
  if (listing.rfind("interfaces\n", 0) != 0)
    GTEST_SKIP() << "no JSON listing from ip -j addr (ip or python3 missing, or ip too old for -j)";

  std::map<uint32_t, std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> expected;
  std::istringstream lines(listing.substr(std::string("interfaces\n").size()));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    uint32_t index = 0;
    std::string name;
    words >> index >> name;
    auto& entry = expected[index];
    entry.first = name;
    for (std::string address; words >> address;) {
      size_t slash = address.find('/');
      entry.second.emplace_back(address.substr(0, slash), MaskOf(std::stoi(address.substr(slash + 1))));
    }
  }

  size_t needed = 0;
  int status = GetNetworkInterfaceList(nullptr, 0, needed);
  ASSERT_EQ(needed, expected.size());
  ASSERT_EQ(status, needed == 0 ? 0 : kInsufficientBuffer);
  std::vector<NetworkInterfaceRecord> records(needed);
  if (needed > 0) {
    EXPECT_EQ(GetNetworkInterfaceList(records.data(), needed - 1, needed), kInsufficientBuffer);
    EXPECT_TRUE(records[0].name.empty());  // nothing filled
  }
  ASSERT_EQ(GetNetworkInterfaceList(records.data(), records.size(), needed), 0);

  std::set<uint32_t> seen;
  for (const NetworkInterfaceRecord& record : records) {
    SCOPED_TRACE(record.name);
    ASSERT_TRUE(expected.count(record.index));
    seen.insert(record.index);
    EXPECT_EQ(record.name, expected[record.index].first);
    EXPECT_EQ(record.addresses, expected[record.index].second);
    if (record.addresses.empty()) {
      EXPECT_EQ(record.currentAddress, "0.0.0.0");
      EXPECT_EQ(record.GetIpAddress(0), "");
    } else {
      EXPECT_EQ(record.currentAddress, record.addresses[0].first);
      EXPECT_EQ(record.currentMask, record.addresses[0].second);
      EXPECT_EQ(record.GetIpAddress(0), record.addresses[0].first);
    }
    EXPECT_TRUE(record.primaryWinsServer.empty() && record.dhcpServer.empty());
    EXPECT_EQ(record.leaseObtained, 0);
  }
  EXPECT_EQ(seen.size(), expected.size());

  // The machine's address: the first address of the lowest index.
  std::string text;
  int found = GetIpAddressText(text);
  if (expected.empty() || expected.begin()->second.second.empty()) {
    EXPECT_EQ(found, 0);
    EXPECT_EQ(text, "0.0.0.0");
  } else {
    EXPECT_EQ(found, 1);
    EXPECT_EQ(text, expected.begin()->second.second[0].first);
  }
}

TEST(NetworkInterfaces, LowestIndexAmongRecords) {
  NetworkInterfaceRecord records[2];
  records[0].index = 3;
  records[1].index = 2;
  EXPECT_FALSE(IsLowestInterfaceIndex(3, records, 2));
  EXPECT_TRUE(IsLowestInterfaceIndex(2, records, 2));
  EXPECT_TRUE(IsLowestInterfaceIndex(3, records, 1));
  EXPECT_FALSE(IsLowestInterfaceIndex(2, records, 0));
  EXPECT_FALSE(IsLowestInterfaceIndex(2, nullptr, 2));
}
