// The application's side of the gallery service: what the global remote
// device and the gallery devices read back of the application object.
//
// An adapter rather than another base of CTrevanorApp, since its names
// (GetSettingsList, GetGallery) mean other things on the application object.
// Documents and their windows come with the window library: until then a
// document has no title of the application's and closing one is left to
// that library's hook.
#pragma once

#include <functional>
#include <string>

#include "services/AppGallery.h"

class CTrevanorApp;

namespace travo {

class AppGalleryService : public IAppGallery {
 public:
  explicit AppGalleryService(CTrevanorApp& app) : m_app(app) {}

  std::string GetStatusMessage() override;
  double GetStatusProgress() override;
  CPropertyList* GetSettingsList() override;
  int GetGalleryCount() override;
  CObject* GetGallery(int index) override;
  // Profile section "Gallery": "nGallery" and "Gallery%d", the file of each
  // gallery device's document.
  void SaveGalleryList() override;
  std::string GetDocumentTitle(const CObject* document) override;
  void CloseDocument(CObject* document) override;
  bool SaveDocumentAs(CObject* document) override;

  // The window library names, closes and saves documents (a save that asks
  // for the file).
  using TitleReader = std::function<std::string(const CObject* document)>;
  using DocumentCloser = std::function<void(CObject* document)>;
  using DocumentSaver = std::function<bool(CObject* document)>;
  void SetDocumentHooks(TitleReader title, DocumentCloser closer, DocumentSaver saver = {});

 private:
  CTrevanorApp& m_app;
  TitleReader m_title;
  DocumentCloser m_closer;
  DocumentSaver m_saver;
};

}  // namespace travo
