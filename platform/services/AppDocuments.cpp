/*
 * Routes document requests through one replaceable slot that starts on a default object, and
 * implements both that default and a recorder for tests. The default keeps just two paths; the
 * recorder inherits them, logs calls as text and answers from values set beforehand. The paths and
 * the recorder's own state have separate mutexes, and no method here holds both.
 */
#include "services/AppDocuments.h"

namespace travo {

namespace {
QuietAppDocuments g_quiet;
// Defined after g_quiet, so the default is constructed before the slot and destroyed after it.
ServiceSlot<IAppDocuments> g_slot{&g_quiet};
}  // namespace

IAppDocuments& AppDocuments() { return g_slot.Get(); }
void SetAppDocuments(IAppDocuments* documents) { g_slot.Set(documents); }

std::string QuietAppDocuments::GetDocumentFolder() {
  // The copy is made under the lock, so a concurrent SetDocumentFolder cannot change the string
  // while it is being read.
  std::lock_guard lock(m_pathMutex);
  return m_documentFolder;
}
void QuietAppDocuments::SetDocumentFolder(const std::string& folder) {
  std::lock_guard lock(m_pathMutex);
  m_documentFolder = folder;
}
std::string QuietAppDocuments::GetLastSavePath() {
  std::lock_guard lock(m_pathMutex);
  return m_lastSavePath;
}
void QuietAppDocuments::SetLastSavePath(const std::string& path) {
  std::lock_guard lock(m_pathMutex);
  m_lastSavePath = path;
}

int RecordingAppDocuments::ExportRecordToFile(const std::string& path, CObject&) {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("ExportRecordToFile " + path);
  return m_exportRecordResult;
}
// Leaves m_gallery as it is, so FindGalleryDevice answers the same before and after.
void RecordingAppDocuments::RemoveGalleryDevices() {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("RemoveGalleryDevices");
}
void RecordingAppDocuments::RebuildGallery() {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("RebuildGallery");
  // Merges rather than replaces: with device a set for a document and b as its rebuilt device,
  // lookups give a until this runs and b afterwards, while documents without a rebuilt entry keep
  // theirs.
  for (const auto& [document, device] : m_rebuiltGallery) m_gallery[document] = device;
}
CObject* RecordingAppDocuments::FindGalleryDevice(const CObject* document) {
  std::lock_guard lock(m_mutex);
  auto it = m_gallery.find(document);
  return it == m_gallery.end() ? nullptr : it->second;
}
bool RecordingAppDocuments::GetPostProcessingFlag() {
  std::lock_guard lock(m_mutex);
  return m_postProcessing;
}
bool RecordingAppDocuments::OfferToPostProcessBar(CObject*) {
  // The answer is m_barAccepts alone; neither the document nor the post-processing flag affects
  // it.
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("OfferToPostProcessBar");
  return m_barAccepts;
}
void RecordingAppDocuments::SetPostProcessingFlag(bool flag) {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back(std::string("SetPostProcessingFlag ") + (flag ? "1" : "0"));
  m_postProcessing = flag;
}
CObject* RecordingAppDocuments::GetActiveViewDevice() {
  std::lock_guard lock(m_mutex);
  return m_activeViewDevice;
}
int RecordingAppDocuments::ShowApplicationXMLBar(int index, bool shown) {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("ShowApplicationXMLBar " + std::to_string(index) + (shown ? " 1" : " 0"));
  return 0;
}
void RecordingAppDocuments::AddToRecentFileList(const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("AddToRecentFileList " + path);
}

void RecordingAppDocuments::SetGalleryDevice(const CObject* document, CObject* device) {
  std::lock_guard lock(m_mutex);
  m_gallery[document] = device;
}
void RecordingAppDocuments::SetRebuiltGalleryDevice(const CObject* document, CObject* device) {
  std::lock_guard lock(m_mutex);
  m_rebuiltGallery[document] = device;
}
void RecordingAppDocuments::SetActiveViewDevice(CObject* device) {
  std::lock_guard lock(m_mutex);
  m_activeViewDevice = device;
}
// Changes both answers under one lock and, unlike SetPostProcessingFlag, adds nothing to AppCalls,
// so set-up stays out of the recorded calls.
void RecordingAppDocuments::SetPostProcessing(bool flag, bool barAccepts) {
  std::lock_guard lock(m_mutex);
  m_postProcessing = flag;
  m_barAccepts = barAccepts;
}
std::vector<std::string> RecordingAppDocuments::AppCalls() const {
  std::lock_guard lock(m_mutex);
  return m_appCalls;
}

}  // namespace travo
