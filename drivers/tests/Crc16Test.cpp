// The shared CRC-16: published check values, chained calls and the running
// value kept per thread.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Crc16.h"

namespace {

const uint8_t* Digits() { return reinterpret_cast<const uint8_t*>("123456789"); }

TEST(Crc16Test, CheckValuesOfBothStartModes) {
  EXPECT_EQ(UpdateCRC16(0, Digits(), 9), 0x31C3);  // CRC-16/XMODEM
  EXPECT_EQ(UpdateCRC16(2, Digits(), 9), 0x29B1);  // CRC-16/CCITT-FALSE
  EXPECT_EQ(UpdateCRC16(0, Digits(), 0), 0x0000);
  EXPECT_EQ(UpdateCRC16(2, Digits(), 0), 0xFFFF);
}

TEST(Crc16Test, ChainedCallsGiveTheValueOfOneCall) {
  UpdateCRC16(0, Digits(), 4);
  EXPECT_EQ(UpdateCRC16(1, Digits() + 4, 5), 0x31C3);
  UpdateCRC16(2, Digits(), 1);
  UpdateCRC16(7, Digits() + 1, 7);
  EXPECT_EQ(UpdateCRC16(1, Digits() + 8, 1), 0x29B1);
}

// A checksum chained over several calls on one thread is not disturbed by a
// checksum started on another thread in between.
TEST(Crc16Test, RunningValueIsPerThread) {
  UpdateCRC16(0, Digits(), 4);
  uint16_t other = 0;
  std::thread([&] {
    UpdateCRC16(2, Digits(), 3);
    other = UpdateCRC16(1, Digits() + 3, 6);
  }).join();
  EXPECT_EQ(other, 0x29B1);
  EXPECT_EQ(UpdateCRC16(1, Digits() + 4, 5), 0x31C3);
}

}  // namespace
