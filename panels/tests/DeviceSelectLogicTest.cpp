// Which devices the selection list offers and what a chosen row gives.
#include <gtest/gtest.h>

#include "DeviceSelectLogic.h"

namespace travo::test {
namespace {

const std::vector<DeviceSelectCandidate> kDevices = {
    {"Polarimeter KX-1", "Polarimeter00000", true, true},
    {"Laser", "TLS00000", false, false},
    {"PMD application", "PMD00000", true, false},
    {"Controller", "PolCon00000", false, true},
};

TEST(DeviceSelectLogic, FiltersKeepTheListOrder) {
  struct Case {
    bool loggable;
    bool velk;
    std::vector<std::string> names;
  } const cases[] = {
      {false, false, {"Polarimeter00000", "TLS00000", "PMD00000", "PolCon00000"}},
      {true, false, {"Polarimeter00000", "PMD00000"}},
      {false, true, {"Polarimeter00000", "PolCon00000"}},
      {true, true, {"Polarimeter00000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loggable << c.velk);
    const DeviceSelectList list = BuildDeviceSelectList(kDevices, "", c.loggable, c.velk);
    EXPECT_EQ(list.names, c.names);
    ASSERT_EQ(list.items.size(), c.names.size());
  }
  EXPECT_EQ(BuildDeviceSelectList(kDevices, "", false, false).items.front(), "Polarimeter KX-1");
  EXPECT_TRUE(BuildDeviceSelectList({}, "", false, false).items.empty());
}

TEST(DeviceSelectLogic, TheExtraFirstEntryStandsForNoDevice) {
  const DeviceSelectList list = BuildDeviceSelectList(kDevices, "None", false, true);
  EXPECT_EQ(list.items, (std::vector<std::string>{"None", "Polarimeter KX-1", "Controller"}));
  EXPECT_EQ(ChosenDeviceName(list, 0), "");
  EXPECT_EQ(ChosenDeviceName(list, 1), "Polarimeter00000");
  EXPECT_EQ(ChosenDeviceName(list, 2), "PolCon00000");
  // Also shown when no device passes.
  EXPECT_EQ(BuildDeviceSelectList({}, "None", true, true).items, (std::vector<std::string>{"None"}));
  // Rows outside the list choose nothing.
  for (int row : {-1, 3, 100}) EXPECT_EQ(ChosenDeviceName(list, row), "") << row;
  const DeviceSelectList plain = BuildDeviceSelectList(kDevices, "", false, false);
  EXPECT_EQ(ChosenDeviceName(plain, 0), "Polarimeter00000");
  EXPECT_EQ(ChosenDeviceName(plain, 3), "PolCon00000");
}

}  // namespace
}  // namespace travo::test
