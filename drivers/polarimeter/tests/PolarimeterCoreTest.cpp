#include <gtest/gtest.h>

#include "VelkDriverPolarimeter.h"

TEST(PolarimeterCore, EmulatedDriverNamesItself) {
  CVelkDriverPolarimeter driver(1);
  EXPECT_EQ(driver.GetDisplayName(), "KX-3(Emulation)");
}
