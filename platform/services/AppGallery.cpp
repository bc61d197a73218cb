#include "services/AppGallery.h"

#include <algorithm>
#include <utility>

namespace travo {

namespace {
QuietAppGallery g_quiet;
ServiceSlot<IAppGallery> g_slot{&g_quiet};
}  // namespace

IAppGallery& AppGallery() { return g_slot.Get(); }
void SetAppGallery(IAppGallery* gallery) { g_slot.Set(gallery); }

std::string RecordingAppGallery::GetStatusMessage() {
  std::lock_guard lock(m_mutex);
  return m_status;
}
double RecordingAppGallery::GetStatusProgress() {
  std::lock_guard lock(m_mutex);
  return m_progress;
}
CPropertyList* RecordingAppGallery::GetSettingsList() {
  std::lock_guard lock(m_mutex);
  return m_settings;
}
int RecordingAppGallery::GetGalleryCount() {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_gallery.size());
}
CObject* RecordingAppGallery::GetGallery(int index) {
  std::lock_guard lock(m_mutex);
  if (index < 0 || index >= static_cast<int>(m_gallery.size())) return nullptr;
  return m_gallery[static_cast<size_t>(index)].device;
}
void RecordingAppGallery::SaveGalleryList() {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("SaveGalleryList");
}
std::string RecordingAppGallery::GetDocumentTitle(const CObject* document) {
  std::lock_guard lock(m_mutex);
  auto it = m_titles.find(document);
  return it == m_titles.end() ? std::string() : it->second;
}
void RecordingAppGallery::CloseDocument(CObject* document) {
  CloseHook hook;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_titles.find(document);
    m_appCalls.push_back("CloseDocument " + (it == m_titles.end() ? std::string() : it->second));
    std::erase_if(m_gallery, [document](const Entry& entry) { return entry.document == document; });
    hook = m_closeHook;
  }
  if (hook) hook(document);
}

void RecordingAppGallery::SetStatus(const std::string& text, double progress) {
  std::lock_guard lock(m_mutex);
  m_status = text;
  m_progress = progress;
}
void RecordingAppGallery::SetSettingsList(CPropertyList* list) {
  std::lock_guard lock(m_mutex);
  m_settings = list;
}
void RecordingAppGallery::AddGallery(CObject* device, CObject* document) {
  std::lock_guard lock(m_mutex);
  m_gallery.push_back({device, document});
}
void RecordingAppGallery::SetDocumentTitle(const CObject* document, const std::string& title) {
  std::lock_guard lock(m_mutex);
  m_titles[document] = title;
}
void RecordingAppGallery::SetCloseHook(CloseHook hook) {
  std::lock_guard lock(m_mutex);
  m_closeHook = std::move(hook);
}
std::vector<std::string> RecordingAppGallery::AppCalls() const {
  std::lock_guard lock(m_mutex);
  return m_appCalls;
}

}  // namespace travo
