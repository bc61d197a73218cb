/*
 * Forwards status, settings and gallery queries to the application object, stores the gallery's
 * file list in the profile, and passes document requests to installed hooks. Without hooks a title
 * is empty, closing does nothing and saving reports false.
 */
#include "AppGalleryService.h"

#include "DeviceGallery.h"
#include "Format.h"
#include "StoredDoc.h"
#include "TrevanorApp.h"

namespace travo {

std::string AppGalleryService::GetStatusMessage() { return m_app.GetLastStatus(); }
double AppGalleryService::GetStatusProgress() { return m_app.GetStatusProgress(); }
CPropertyList* AppGalleryService::GetSettingsList() { return &m_app.GetSettingsList(); }
int AppGalleryService::GetGalleryCount() { return m_app.GetGalleryCount(); }
CObject* AppGalleryService::GetGallery(int index) { return m_app.GetGallery(index); }

// A gallery without a document still writes an empty path under its number, so the numbering
// matches the count; RestoreGallery skips empty paths. Entries left from a longer list do no harm,
// because reading stops at nGallery.
void AppGalleryService::SaveGalleryList() {
  const int count = m_app.GetGalleryCount();
  m_app.WriteProfileInt("Gallery", "nGallery", count);
  for (int i = 0; i < count; ++i) {
    auto* gallery = dynamic_cast<CDeviceGallery*>(m_app.GetGallery(i));
    const CStoredDoc* document = gallery ? gallery->GetMeasurement() : nullptr;
    m_app.WriteProfileString("Gallery", StrFormat("Gallery%d", i), document ? document->GetPathName() : "");
  }
}

std::string AppGalleryService::GetDocumentTitle(const CObject* document) {
  return m_title ? m_title(document) : std::string();
}

void AppGalleryService::CloseDocument(CObject* document) {
  if (m_closer) m_closer(document);
}

bool AppGalleryService::SaveDocumentAs(CObject* document) { return m_saver && m_saver(document); }

void AppGalleryService::SetDocumentHooks(TitleReader title, DocumentCloser closer, DocumentSaver saver) {
  m_title = std::move(title);
  m_closer = std::move(closer);
  m_saver = std::move(saver);
}

}  // namespace travo
