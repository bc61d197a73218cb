// The simulated instrument's history of what it received stays bounded, so a
// long run through it (a benchmark) keeps a small, steady footprint.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SimInstrument.h"

using travo::sim::SimInstrument;
using travo::sim::SimPacket;

namespace {

// One whole request datagram (header and a 4-byte number) as one packet.
void SendNumbered(SimInstrument& instrument, uint32_t number) {
  std::vector<uint8_t> datagram = {12, 0, 0, 0, 0, 0, 2, 0};
  for (int i = 0; i < 4; ++i) datagram.push_back(static_cast<uint8_t>(number >> (8 * i)));
  instrument.OnPacket(SimPacket{'4', 0, true, datagram});
}

uint32_t NumberOf(const std::vector<uint8_t>& bytes) {
  const uint8_t* p = bytes.data() + bytes.size() - 4;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The packets and requests kept, as their numbers.
std::vector<uint32_t> PacketNumbers(const SimInstrument& instrument) {
  std::vector<uint32_t> numbers;
  for (const SimPacket& packet : instrument.Received()) numbers.push_back(NumberOf(packet.payload));
  return numbers;
}
std::vector<uint32_t> RequestNumbers(const SimInstrument& instrument) {
  std::vector<uint32_t> numbers;
  for (const auto& request : instrument.Requests()) numbers.push_back(NumberOf(request.data));
  return numbers;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> numbers;
  for (uint32_t n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

TEST(SimInstrumentHistory, KeepsTheLatestEntriesUpToItsLimit) {
  SimInstrument instrument;
  const uint32_t cap = static_cast<uint32_t>(SimInstrument::kDefaultHistory);
  for (uint32_t n = 0; n < cap + 40; ++n) SendNumbered(instrument, n);
  EXPECT_EQ(PacketNumbers(instrument), Range(40, cap + 39));
  EXPECT_EQ(RequestNumbers(instrument), Range(40, cap + 39));

  // A lower limit drops the oldest at once; a test that looks further back
  // asks for more.
  instrument.SetHistoryLimit(3);
  EXPECT_EQ(PacketNumbers(instrument), Range(cap + 37, cap + 39));
  EXPECT_EQ(RequestNumbers(instrument), Range(cap + 37, cap + 39));
  instrument.SetHistoryLimit(10000);
  for (uint32_t n = 0; n < 5000; ++n) SendNumbered(instrument, cap + 40 + n);
  EXPECT_EQ(PacketNumbers(instrument), Range(cap + 37, cap + 5039));
  EXPECT_EQ(RequestNumbers(instrument), Range(cap + 37, cap + 5039));
}

}  // namespace
