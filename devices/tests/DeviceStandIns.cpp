// Stand-ins for device classes that the factory makes by name and that are
// not linked into the device tests, and the run-time class of the test
// instrument.
#include "DeviceStandIns.h"

IMPLEMENT_DYNCREATE(TestInstrumentClass, CDeviceGeneric)
IMPLEMENT_DYNCREATE(CDeviceTLS, CDeviceGeneric)
IMPLEMENT_DYNCREATE(CDeviceNonKestrelon, CDeviceGeneric)
IMPLEMENT_DYNCREATE(CDeviceScalarMeter, CDeviceGeneric)
IMPLEMENT_DYNCREATE(CDevicePolarimeter, CDeviceGeneric)

int StandInDevice::CreateDriver() {
  ++createDriverCalls;
  auto driver = std::make_unique<CDriverGeneric>();
  driver->SetCommandFileName(GetCommandFileName());
  m_pDriver = std::move(driver);
  return 0;
}
