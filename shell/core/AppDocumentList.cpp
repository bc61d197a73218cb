// CTrevanorApp: the open documents as the application sees them: the
// gallery (one gallery device per open stored document), the gallery list
// that survives a restart, opening files, and clearing the polarimeters'
// current traces.
#include "DeviceGallery.h"
#include "DeviceGeneric.h"
#include "DocumentWindows.h"
#include "Format.h"
#include "MeasurementGeneric.h"
#include "PolarimeterTickDriver.h"
#include "StoredDoc.h"
#include "TrevanorApp.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppDeviceEvents.h"

void CTrevanorApp::SetDocumentWindows(travo::IDocumentWindows* windows) { m_pDocumentWindows = windows; }

CObject* CTrevanorApp::OpenDocumentFile(const std::string& path) {
  return m_pDocumentWindows ? m_pDocumentWindows->OpenDocumentFile(path) : nullptr;
}

void CTrevanorApp::RemoveGalleryDevices() { RemoveAllDevicesOfClass("CDeviceGallery"); }

int CTrevanorApp::ExportRecordToFile(const std::string& path, CObject& record) {
  for (int i = 0; i < GetDeviceCount(); ++i) {
    auto* device = DynamicDowncast<CDeviceGeneric>(GetDevice(i));
    if (!device) continue;
    bool shows = device->GetMeasurementObject() == &record;
    for (int plot = -1; !shows && plot < device->GetPlotCount(); ++plot)
      shows = device->GetCurrentMeasurement(plot) == &record;
    if (shows) return device->WriteReport(path, 1);
  }
  return QuietAppDocuments::ExportRecordToFile(path, record);
}

void CTrevanorApp::RebuildGallery() {
  // A new gallery device may make the views look for their device, which
  // rebuilds again: the outer rebuild makes the one set.
  if (m_bRebuildingGallery) return;
  m_bRebuildingGallery = true;
  RemoveGalleryDevices();
  if (m_pDocumentWindows)
    for (CStoredDoc* document : m_pDocumentWindows->GetStoredDocuments()) AddDevice(new CDeviceGallery(document));
  m_bRebuildingGallery = false;
}

void CTrevanorApp::SaveGalleryList() { m_GalleryService.SaveGalleryList(); }

int CTrevanorApp::RestoreGallery() {
  const int count = GetProfileInt("Gallery", "nGallery", 0);
  // Written first: a file that crashes the program while it opens is not
  // opened again on the next restore.
  WriteProfileInt("Gallery", "nGallery", 0);
  for (int i = 0; i < count; ++i) {
    const std::string path = GetProfileString("Gallery", travo::StrFormat("Gallery%d", i), "");
    if (!path.empty()) OpenDocumentFile(path);
  }
  SaveGalleryList();
  return 0;
}

int CTrevanorApp::ClearPolarimeterMeasurements() {
  const int count = GetPolarimeterCount();
  for (int i = 0; i < count; ++i) {
    CDeviceGeneric* polarimeter = GetPolarimeter(i);
    if (!polarimeter) continue;
    CDriverGeneric* driver = polarimeter->GetDriver();
    if (auto* tick = dynamic_cast<travo::IPolarimeterTickDriver*>(driver))
      if (CMeasurementGeneric* current = tick->GetCurrentMeasurement()) current->Reset(0);
    if (auto* velk = dynamic_cast<CVelkDriverPolarimeter*>(driver)) velk->SetGain(0, 0);
    BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement, reinterpret_cast<std::intptr_t>(polarimeter));
  }
  return count;
}
