// Stand-ins for device classes made by name (the names are the real
// classes'), registered in the device tests only.
#pragma once

#include "DeviceTestSupport.h"

// A device that counts CreateDriver calls and gets a plain driver each time.
class StandInDevice : public CDeviceGeneric {
 public:
  int CreateDriver() override;
  int createDriverCalls = 0;
};

// The test instrument under a run-time class of its own, as stored devices
// are recreated by class name.
class TestInstrumentClass : public travo::test::TestInstrument {
  DECLARE_DYNCREATE(TestInstrumentClass)
};

class CDeviceTLS : public StandInDevice {
  DECLARE_DYNCREATE(CDeviceTLS)
 public:
  CDeviceTLS() {
    m_DeviceName = "TLS";
    SetTargetName(std::string());
  }
};

class CDeviceNonKestrelon : public StandInDevice {
  DECLARE_DYNCREATE(CDeviceNonKestrelon)
};

class CDeviceScalarMeter : public StandInDevice {
  DECLARE_DYNCREATE(CDeviceScalarMeter)
};

// Recognises one model.
class CDevicePolarimeter : public CDeviceGeneric {
  DECLARE_DYNCREATE(CDevicePolarimeter)
 public:
  bool CheckModel(const std::string& model) override { return model == "PX-1000"; }
};
