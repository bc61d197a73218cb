#include <gtest/gtest.h>

#include "DeviceGeneric.h"

TEST(DeviceGeneric, WithoutDriver) {
  CDeviceGeneric device;
  EXPECT_EQ(1, device.GetSlotCount());
  EXPECT_EQ(0, device.GetFirstSlot());
  EXPECT_FALSE(device.IsActive());
  EXPECT_EQ(-1, device.Activate());
  EXPECT_EQ(-1, device.Deactivate());
  EXPECT_EQ("Device:GenericDevice", device.GetLongName());
}
