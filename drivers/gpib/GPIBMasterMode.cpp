// The transfers and the bus scan of CDriverGPIBInstrument over the GPIB
// master port of a Velk instrument.
#include "GPIBInstrument.h"
#include "PromptHost.h"
#include "VelkGpibMaster.h"
#include "services/AppEnvironment.h"

namespace {

constexpr int kTypeInt = 6;
// Bit 8 of the master instrument's flag word 0.5.0: set, the controller may
// send a selected device clear to the instrument it addresses.
constexpr int32_t kSdcAllowed = 0x100;
constexpr int kNoListenersCode = static_cast<int>(0x80000104u);
constexpr int kLastAddress = 31;

// Brings the flag word's SDC bit in line with the driver's "PreventSDC"
// before a transfer; a flag word that cannot be read is left alone.
void ApplySdcRule(CVelkGpibMaster& master, bool preventSdc) {
  int32_t flags = 0;
  if (master.ReadSystemVariable(0, 5, 0, flags) != 0) return;
  const bool allowed = (flags & kSdcAllowed) != 0;
  if (!preventSdc && !allowed) master.WriteSystemVariable(0, 5, 0, kTypeInt, flags | kSdcAllowed);
  if (preventSdc && allowed) master.WriteSystemVariable(0, 5, 0, kTypeInt, flags & ~kSdcAllowed);
}

// A master-port result as the VISA status the transfers report.
int AsVisaStatus(int result) { return result == kNoListenersCode ? travo::kViErrorNoListeners : travo::kViErrorIo; }

}  // namespace

std::string CDriverGPIBInstrument::MasterDescriptor() { return travo::AppEnvironment().GetGPIBMasterDescriptor(); }

int CDriverGPIBInstrument::MasterWrite(const std::string& text) {
  CVelkGpibMaster& master = TheVelkGpibMaster();
  ApplySdcRule(master, m_bPreventSDC != 0);
  const int result = master.Write(GetGPIBAddress(), text);
  return result == 0 ? static_cast<int>(text.size()) : AsVisaStatus(result);
}

int CDriverGPIBInstrument::MasterRead(std::string& text, int& count) {
  CVelkGpibMaster& master = TheVelkGpibMaster();
  ApplySdcRule(master, m_bPreventSDC != 0);
  const int result = master.Read(GetGPIBAddress(), text);
  // On failure the count tells what came before it.
  count = static_cast<int>(text.size());
  if (result != 0) text.clear();
  return result == 0 ? 0 : travo::kViErrorIo;
}

int CDriverGPIBInstrument::MasterPollStatus(uint16_t& status) {
  const int result = TheVelkGpibMaster().ReadStatusByte(GetGPIBAddress(), status);
  if (result == 0) return 0;
  status = 0xFFFF;
  return AsVisaStatus(result);
}

int CDriverGPIBInstrument::ScanMaster(int board, std::vector<std::string>& found, travo::IProgressWindow& progress) {
  CVelkGpibMaster& master = TheVelkGpibMaster();
  if (master.Open(MasterDescriptor()) != 0) return kNotAvailable;
  int result = 0;
  int empty = 0;
  for (int address = 1; address <= kLastAddress; ++address) {
    if (progress.IsCancelled()) {
      result = kInterrupted;
      break;
    }
    progress.SetPercent(address * 100 / kLastAddress);
    // Every address is asked: an empty one answers "no listeners" to the
    // first write at once, and an instrument may sit behind any number of
    // empty addresses.
    if (ScanAddress(board, address, found) == kNoListeners) ++empty;
  }
  master.Close(0);
  // A bus where no address had a listener says so; one where only some
  // were empty found what it found.
  if (result == 0 && found.empty() && empty == kLastAddress) result = kNoListeners;
  return result;
}
