// What the global remote device and the gallery devices ask of the
// application beyond the other services: the status text and progress value
// read back, the application's settings list, the gallery (one device per
// open measurement document, in document order), the stored gallery file
// list, and the titles and closing of documents.
//
// Without an application object the status is empty at 0 %, there is no
// settings list and no gallery, titles are empty and nothing is closed. Tests
// install a RecordingAppGallery (ScopedAppGallery).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "services/ScopedService.h"

class CObject;
class CPropertyList;

namespace travo {

class IAppGallery {
 public:
  virtual ~IAppGallery() = default;

  // The status text and progress value (percent) last shown through
  // IAppStatus.
  virtual std::string GetStatusMessage() = 0;
  virtual double GetStatusProgress() = 0;
  // The application's main settings list (the sections and the "Global/"
  // script variables); null when there is none.
  virtual CPropertyList* GetSettingsList() = 0;

  // The gallery devices; GetGallery gives null out of range.
  virtual int GetGalleryCount() = 0;
  virtual CObject* GetGallery(int index) = 0;
  // Stores the paths of the gallery's documents in the settings ("nGallery",
  // "Gallery%d"), so that "Restore Gallery" can reopen them.
  virtual void SaveGalleryList() = 0;

  // The document's title as its windows show it; empty when the application
  // gives it none.
  virtual std::string GetDocumentTitle(const CObject* document) = 0;
  // Closes the document with its windows, without asking, and deletes it.
  // Gallery devices may be destroyed on the way (the gallery follows the
  // open documents): a caller touches no gallery device it held before,
  // itself included.
  virtual void CloseDocument(CObject* document) = 0;
  // Saves a document that has no file yet to the file the user chooses;
  // false when cancelled or not saved, and always without document windows.
  virtual bool SaveDocumentAs(CObject* /*document*/) { return false; }
};

IAppGallery& AppGallery();
// Installs the gallery services; null restores the quiet default. The caller
// keeps the object alive while it is installed.
void SetAppGallery(IAppGallery* gallery);
using ScopedAppGallery = ScopedService<IAppGallery, AppGallery, SetAppGallery>;

class QuietAppGallery : public IAppGallery {
 public:
  std::string GetStatusMessage() override { return {}; }
  double GetStatusProgress() override { return 0.0; }
  CPropertyList* GetSettingsList() override { return nullptr; }
  int GetGalleryCount() override { return 0; }
  CObject* GetGallery(int) override { return nullptr; }
  void SaveGalleryList() override {}
  std::string GetDocumentTitle(const CObject*) override { return {}; }
  void CloseDocument(CObject*) override {}
};

// For tests: the status, the settings list, the gallery and the titles are
// set by the test; closing a document takes its gallery entries out of the
// list. Safe to use from several threads; the hook runs without the fake's
// lock held, so it may call back into it.
class RecordingAppGallery : public IAppGallery {
 public:
  // Runs when a document is closed, after its gallery entries left the list
  // (where the application deletes the document and its gallery devices).
  using CloseHook = std::function<void(CObject* document)>;

  std::string GetStatusMessage() override;
  double GetStatusProgress() override;
  CPropertyList* GetSettingsList() override;
  int GetGalleryCount() override;
  CObject* GetGallery(int index) override;
  // Recorded: "SaveGalleryList".
  void SaveGalleryList() override;
  // The title set with SetDocumentTitle, else empty.
  std::string GetDocumentTitle(const CObject* document) override;
  // Recorded: "CloseDocument <title>".
  void CloseDocument(CObject* document) override;

  // Set-up.
  void SetStatus(const std::string& text, double progress);
  void SetSettingsList(CPropertyList* list);
  // Appends a gallery device that shows `document`.
  void AddGallery(CObject* device, CObject* document);
  void SetDocumentTitle(const CObject* document, const std::string& title);
  void SetCloseHook(CloseHook hook);

  std::vector<std::string> AppCalls() const;

 private:
  struct Entry {
    CObject* device;
    CObject* document;
  };
  mutable std::mutex m_mutex;
  std::string m_status;
  double m_progress = 0.0;
  CPropertyList* m_settings = nullptr;
  std::vector<Entry> m_gallery;
  std::map<const CObject*, std::string> m_titles;
  CloseHook m_closeHook;
  std::vector<std::string> m_appCalls;
};

}  // namespace travo
