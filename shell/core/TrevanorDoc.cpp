#include "TrevanorDoc.h"

#include "DeviceGeneric.h"
#include "DocumentWindows.h"
#include "MeasurementGeneric.h"
#include "RecordKinds.h"
#include "ResultFile.h"
#include "StoredDoc.h"

IMPLEMENT_DYNCREATE(CTrevanorDoc, CObject)

namespace {
constexpr int kOk = 0;
constexpr int kNothingToDo = 17;
constexpr int kNotSaved = 63;
}  // namespace

bool CTrevanorDoc::OnNewDocument() { return true; }

void CTrevanorDoc::Serialize(CArchive&) {}

void CTrevanorDoc::OnCloseDocument() {
  if (m_pOwnerDevice) m_pOwnerDevice->DetachPlotData();
}

CObject* CTrevanorDoc::GetDocumentDevice() const { return m_pOwnerDevice; }

CMeasurementGeneric* CTrevanorDoc::GetSavableMeasurement() const {
  if (!m_pOwnerDevice) return nullptr;
  CMeasurementGeneric* measurement = m_pOwnerDevice->GetCurrentMeasurement(-1);
  return travo::records::MeasuredKindOf(measurement) ? measurement : nullptr;
}

CObject* CTrevanorDoc::ShowInStoredDocument(travo::IDocumentWindows& windows) {
  CMeasurementGeneric* measurement = GetSavableMeasurement();
  return measurement ? windows.ShowMeasurement(measurement, nullptr) : nullptr;
}

int CTrevanorDoc::OnFileSave(travo::IDocumentWindows& windows) {
  CMeasurementGeneric* measurement = GetSavableMeasurement();
  if (!measurement) return kNothingToDo;
  if (windows.SaveResult(*measurement, m_pOwnerDevice->GetName()) != kOk) return kNotSaved;
  m_pOwnerDevice->MarkResultSaved(measurement);
  return kOk;
}

int CTrevanorDoc::OnFileExport(travo::IDocumentWindows& windows) {
  CObject* document = ShowInStoredDocument(windows);
  auto* stored = DynamicDowncast<CStoredDoc>(document);
  if (!stored) return kNothingToDo;
  const int status = stored->ExportCurrent();
  windows.CloseDocument(document);
  return status;
}

int CTrevanorDoc::OnFileQuickSave() {
  CMeasurementGeneric* measurement = GetSavableMeasurement();
  if (!measurement) return kNothingToDo;
  const int status = travo::QuickSaveResult(*measurement);
  if (status == kOk) m_pOwnerDevice->MarkResultSaved(measurement);
  return status;
}
