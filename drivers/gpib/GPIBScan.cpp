// The bus scan of CDriverGPIBInstrument: every primary address of a board,
// over VISA or over the master port.
#include "Format.h"
#include "GPIBInstrument.h"
#include "PromptHost.h"

int CDriverGPIBInstrument::CheckVisaLibrary(int quiet) {
  if (travo::VisaReachesGpib()) return 1;
  if (!quiet) travo::ReportMissingVisaLibrary(travo::VisaLibraryName());
  return 0;
}

int CDriverGPIBInstrument::ScanBus(int board, std::vector<std::string>& found) {
  found.clear();
  Disconnect();
  const uint32_t savedTimeout = m_Timeout;
  m_Timeout = kConnectDelay;
  std::unique_ptr<travo::IProgressWindow> progress =
      travo::PromptHost().OpenProgress(travo::StrFormat("Scanning at GPIB%d ... (this may take some minutes)", board));
  SetRxDelay(kConnectDelay);
  SetTxDelay(kConnectDelay);
  const int result =
      MasterDescriptor().empty() ? ScanVisa(board, found, *progress) : ScanMaster(board, found, *progress);
  progress->Close();
  m_Timeout = savedTimeout;
  return result;
}

int CDriverGPIBInstrument::ScanAddress(int board, int address, std::vector<std::string>& found) {
  SetVisaDescriptor(travo::StrFormat("GPIB%d::%d::INSTR", board, address));
  const int result = Connect();
  if (result == 0)
    found.push_back(travo::StrFormat("%02d%02d:%s", board, address, m_Properties.GetStringEx("IDN", "").c_str()));
  Disconnect();
  return result;
}

int CDriverGPIBInstrument::ScanVisa(int board, std::vector<std::string>& found, travo::IProgressWindow& progress) {
  if (!CheckVisaLibrary(0)) return kNotAvailable;
  travo::ViSession rm = 0;
  if (TheVisaResourceManager().Get(rm) < 0) return kNotAvailable;
  for (int address = 1; address <= 31; ++address) {
    if (progress.IsCancelled()) return kInterrupted;
    progress.SetPercent(address * 100 / 31);
    travo::ViSession session = 0;
    const travo::ViStatus status =
        travo::Visa().Open(rm, travo::StrFormat("GPIB%d::%d::INSTR", board, address), session);
    if (status >= 0) {
      travo::Visa().Close(session);
      ScanAddress(board, address, found);
    } else if (status == travo::kViErrorInterfaceNotConfigured) {
      // No such board: none of its addresses can answer.
      break;
    }
    // "No listeners" is an empty address; the ones behind it are still asked.
  }
  return 0;
}
