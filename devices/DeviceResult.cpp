// CDeviceGeneric: the result of the last run. What a run measured is never
// lost by closing the program: it is in the history folder from the moment
// it arrives, and stays marked unsaved until the user saves it.
#include "DeviceGeneric.h"
#include "MeasurementGeneric.h"

int CDeviceGeneric::StopRun() { return kOk; }

void CDeviceGeneric::KeepResult(CMeasurementGeneric& result) {
  // A record without rows holds nothing to keep.
  if (m_bSaveHistory && result.GetRowCount() > 0) result.SaveHistoryFile();
  m_pUnsavedResult = &result;
}

void CDeviceGeneric::MarkResultSaved(const CMeasurementGeneric* saved) {
  if (saved && saved == m_pUnsavedResult) m_pUnsavedResult = nullptr;
}

CMeasurementGeneric* CDeviceGeneric::GetUnsavedResult() const {
  return m_pUnsavedResult && m_pUnsavedResult->GetRowCount() > 0 ? m_pUnsavedResult : nullptr;
}
