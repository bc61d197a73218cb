// A measurement application as the program's close sees it: a device whose
// run delivers a SOP record it keeps (an unsaved result) and whose Stop ends
// a run going on, delivering what the run had measured so far. The program's
// device list owns it once added.
#pragma once

#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "MeasurementSOP.h"
#include "StoredDoc.h"

namespace travo::test {

class ResultDevice : public CDeviceGeneric {
 public:
  explicit ResultDevice(std::string name, std::vector<std::string>* events = nullptr)
      : m_name(std::move(name)), m_events(events) {
    // The history copy is the history tests' business; here it would land
    // in the user's real folders.
    m_bSaveHistory = 0;
  }

  std::string GetName() override { return m_name; }
  bool IsBusy() override { return m_running; }
  int StopRun() override {
    if (!m_running) return kOk;
    m_running = false;
    if (m_events) m_events->push_back("stop " + m_name);
    Deliver(m_rowsOnStop);
    return kOk;
  }

  // A run that delivers `rows` rows.
  void Deliver(int rows) {
    m_record.SetRowCount(rows);
    CStokesVector* stokes = m_record.GetStokesRows();
    for (int i = 0; i < rows; ++i) stokes[i] = CStokesVector(1.0f, 0.0f, 0.8f, static_cast<float>(i) / 20.0f);
    KeepResult(m_record);
  }
  // A run going on that delivers `rows` rows when stopped.
  void StartRun(int rowsOnStop) {
    m_running = true;
    m_rowsOnStop = rowsOnStop;
  }
  CMeasurementSOP& Record() { return m_record; }

 private:
  std::string m_name;
  std::vector<std::string>* m_events;
  CMeasurementSOP m_record;
  bool m_running = false;
  int m_rowsOnStop = 0;
};

// The row counts of the records a stored file holds (empty: unreadable).
inline std::vector<int> StoredRowCounts(const std::string& path) {
  CStoredDoc document;
  if (!document.OnOpenDocument(path) || !document.GetSeries()) return {};
  std::vector<int> rows;
  for (int i = 0; i < document.GetSeries()->GetCount(); ++i)
    rows.push_back(document.GetSeries()->GetAt(i)->GetRowCount());
  return rows;
}

}  // namespace travo::test
