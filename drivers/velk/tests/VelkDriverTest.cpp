// The Velk driver in emulation, bound to the simulated transport and to
// simulated USB instruments.
#include <gtest/gtest.h>

#include "VelkDriverGeneric.h"

namespace {

TEST(VelkDriverEmulation, ConnectsWithoutTrafficAndCountsSelfTests) {
  CVelkDriverGeneric driver(1, 0);
  EXPECT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.IsConnected(), 1);
  std::string first, second;
  EXPECT_EQ(driver.SelfTest(first), 0);
  EXPECT_EQ(driver.SelfTest(second), 0);
  EXPECT_EQ(first, "Test 0\r\n");
  EXPECT_EQ(second, "Test 1\r\n");
}

}  // namespace
