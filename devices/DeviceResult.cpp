// CDeviceGeneric: the result of the last run. What a run measured is never
// lost by closing the program: it is in the history folder from the moment
// it arrives, and stays marked unsaved until the user saves it.
#include "DeviceGeneric.h"

#include "MeasurementGeneric.h"
#include "WorkerThread.h"
#include "services/AppEnvironment.h"

int CDeviceGeneric::StopRun() { return kOk; }

void CDeviceGeneric::KeepResult(CMeasurementGeneric& result) {
  // A record without rows holds nothing to keep.
  if (m_bSaveHistory && result.GetRowCount() > 0) result.SaveHistoryFile();
  m_pUnsavedResult = &result;
}

void CDeviceGeneric::KeepResultBy(travo::WorkerThread& writer, CMeasurementGeneric& result, std::string* sameFile) {
  writer.Stop();
  m_pUnsavedResult = &result;
  if (!m_bSaveHistory || result.GetRowCount() <= 0) return;
  std::string name = sameFile ? *sameFile : std::string();
  if (name.empty()) name = travo::AppEnvironment().GetHistorySaveName();
  if (sameFile) *sameFile = name;
  // The copy is the worker's alone: no view shows it.
  std::shared_ptr<CMeasurementGeneric> copy =
      CMeasurementGeneric::CreateByName(result.GetRuntimeClass()->m_lpszClassName);
  if (!name.empty() && copy && copy->CopyFrom(result, 0) == CMeasurementGeneric::kOk &&
      writer.Start([copy, name](travo::WorkerThread&) { copy->SaveHistoryFile(name); }))
    return;
  // Without a name this says so in the log.
  result.SaveHistoryFile(name);
}

void CDeviceGeneric::MarkResultSaved(const CMeasurementGeneric* saved) {
  if (saved && saved == m_pUnsavedResult) m_pUnsavedResult = nullptr;
}

CMeasurementGeneric* CDeviceGeneric::GetUnsavedResult() const {
  return m_pUnsavedResult && m_pUnsavedResult->GetRowCount() > 0 ? m_pUnsavedResult : nullptr;
}
