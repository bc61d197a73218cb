// CDeviceNonKestrelon: the base of every device of another maker (among them
// the laser-source device). It differs from CDeviceGeneric only in that it
// uses its driver: activation, deactivation and the active test work
// through the driver.
#pragma once

#include <string>

#include "DeviceGeneric.h"

class CDeviceNonKestrelon : public CDeviceGeneric {
  DECLARE_DYNCREATE(CDeviceNonKestrelon)

 public:
  CDeviceNonKestrelon() = default;
  // The device's type number and command file name.
  CDeviceNonKestrelon(int type, const std::string& commandFile);

  bool UsesDriver() override;
};
