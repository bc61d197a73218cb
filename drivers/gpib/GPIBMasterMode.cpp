// The transfers and the bus scan of CDriverGPIBInstrument over the GPIB
// master port of a Velk instrument.
#include "GPIBInstrument.h"
#include "VelkGpibMaster.h"

std::string CDriverGPIBInstrument::MasterDescriptor() { return {}; }

int CDriverGPIBInstrument::MasterWrite(const std::string&) { return travo::kViErrorIo; }
int CDriverGPIBInstrument::MasterRead(std::string& text, int& count) {
  text.clear();
  count = 0;
  return travo::kViErrorIo;
}
int CDriverGPIBInstrument::MasterPollStatus(uint16_t& status) {
  status = 0xFFFF;
  return travo::kViErrorIo;
}
int CDriverGPIBInstrument::ScanMaster(int, std::vector<std::string>&, travo::IProgressWindow&) { return kNotAvailable; }
