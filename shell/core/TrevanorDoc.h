// CTrevanorDoc: the document behind a device's own plot windows. It holds no
// data: the views read the owner device (travo::ILiveDocument), and Save,
// Save As, Export and Quick Save act on the owner's current measurement.
//
// The owner is set by the device when it attaches its plot data and is not
// owned. The commands need a current SOP or PMD measurement of the owner;
// without one they are disabled (CanSaveMeasurement) and do nothing.
#pragma once

#include "CommandIds.h"
#include "LiveDocument.h"
#include "Object.h"

class CArchive;
class CDeviceGeneric;
class CMeasurementGeneric;

namespace travo {
class IDocumentWindows;
}

class CTrevanorDoc : public CObject, public travo::ILiveDocument {
  DECLARE_DYNCREATE(CTrevanorDoc)

 public:
  CTrevanorDoc() = default;
  ~CTrevanorDoc() override = default;

  // An empty document; always true.
  bool OnNewDocument();
  // Stores and loads nothing.
  void Serialize(CArchive& ar) override;
  // The owner lets go of its plot data first.
  void OnCloseDocument();

  // travo::ILiveDocument.
  CObject* GetDocumentDevice() const override;

  // The owner's current measurement when it is a SOP or PMD record, else
  // null; the commands below are enabled only with one.
  CMeasurementGeneric* GetSavableMeasurement() const;
  bool CanSaveMeasurement() const { return GetSavableMeasurement() != nullptr; }
  // Save and Save As: the measurement saved as a result under a name the
  // user chooses (IDocumentWindows::SaveResult), then marked saved. 0 when
  // saved; 17 without a measurement, 63 when cancelled or not saved.
  int OnFileSave(travo::IDocumentWindows& windows);
  // Export: the same document, its series' export dialog, then closed; the
  // export's status (17 without a measurement).
  int OnFileExport(travo::IDocumentWindows& windows);
  // Quick Save: the measurement under the next quick-save name, then its
  // history file (travo::QuickSaveResult); the quick save's status (17
  // without a measurement).
  int OnFileQuickSave();

  // The device whose live plot window shows this document; not owned.
  CDeviceGeneric* m_pOwnerDevice = nullptr;

 private:
  // The measurement shown in a new stored document; null when it could not
  // be shown.
  CObject* ShowInStoredDocument(travo::IDocumentWindows& windows);
};
