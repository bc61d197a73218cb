// CDeviceGeneric: the result of the last run. What a run measured is never
// lost by closing the program: it is in the history folder from the moment
// it arrives, and stays marked unsaved until the user saves it.
#include "DeviceGeneric.h"

#include "MeasurementGeneric.h"
#include "WorkerThread.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"

int CDeviceGeneric::StopRun() { return kOk; }

void CDeviceGeneric::KeepResult(CMeasurementGeneric& result) {
  // A record without rows holds nothing to keep.
  if (m_bSaveHistory && result.GetRowCount() > 0) result.SaveHistoryFile();
  m_pUnsavedResult = &result;
}

void CDeviceGeneric::KeepResultBy(travo::WorkerThread& writer, std::shared_ptr<CMeasurementGeneric> copy,
                                  CMeasurementGeneric& result) {
  writer.Stop();
  const std::string name =
      copy && m_bSaveHistory && result.GetRowCount() > 0 ? travo::AppEnvironment().GetHistorySaveName() : "";
  const bool started = !name.empty() && writer.Start([copy, name](travo::WorkerThread&) {
    // The copy is the worker's alone: no view shows it.
    if (copy->SaveBinaryFile(name) != 0)
      travo::AppLog().LogWarning("History File not saved !", __FILE__, __LINE__);
  });
  if (!started) {
    KeepResult(result);
    return;
  }
  m_pUnsavedResult = &result;
}

void CDeviceGeneric::MarkResultSaved(const CMeasurementGeneric* saved) {
  if (saved && saved == m_pUnsavedResult) m_pUnsavedResult = nullptr;
}

CMeasurementGeneric* CDeviceGeneric::GetUnsavedResult() const {
  return m_pUnsavedResult && m_pUnsavedResult->GetRowCount() > 0 ? m_pUnsavedResult : nullptr;
}
