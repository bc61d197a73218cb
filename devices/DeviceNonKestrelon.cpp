/*
 * Gives driver-backed devices their type and command file.
 */
#include "DeviceNonKestrelon.h"

IMPLEMENT_DYNCREATE(CDeviceNonKestrelon, CDeviceGeneric)

CDeviceNonKestrelon::CDeviceNonKestrelon(int type, const std::string& commandFile) {
  // Inherited fields cannot go in the initializer list.
  m_nType = type;
  m_CommandFileName = commandFile;
}

bool CDeviceNonKestrelon::UsesDriver() { return true; }
