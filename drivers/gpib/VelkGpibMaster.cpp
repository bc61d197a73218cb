#include "VelkGpibMaster.h"

CVelkGpibMaster::~CVelkGpibMaster() = default;

int CVelkGpibMaster::Open(const std::string&) { return 63; }
int CVelkGpibMaster::Close(int) { return 0; }
int CVelkGpibMaster::IsOpen() { return m_OpenCount > 0; }
int CVelkGpibMaster::Write(int, const std::string&) { return 63; }
int CVelkGpibMaster::Read(int, std::string&) { return 63; }
int CVelkGpibMaster::ReadStatusByte(int, uint16_t&) { return 63; }
int CVelkGpibMaster::IsMasterActive(int& active) {
  active = 0;
  return 63;
}
int CVelkGpibMaster::IsMessageComplete(int& complete) {
  complete = 0;
  return 63;
}
int CVelkGpibMaster::EnableMaster() { return 63; }
int CVelkGpibMaster::DisableMaster() { return 63; }
int CVelkGpibMaster::ReadSystemVariable(int, int, int, int32_t& value) {
  value = -1;
  return 63;
}
int CVelkGpibMaster::WriteSystemVariable(int, int, int, int, int32_t) { return 63; }
int CVelkGpibMaster::Request(int, int, const std::vector<uint8_t>&, std::vector<uint8_t>*) { return 63; }

CVelkGpibMaster& TheVelkGpibMaster() {
  static CVelkGpibMaster master;
  return master;
}
