// What the stored documents and the record exports ask of the application:
// report files, the gallery devices, the post-processing bar, the XML
// application bars, the document folder, the last save path and the
// recent-file list.
//
// Without an application object there is no report generator (status 17),
// no gallery and no bar; the document folder and the last save path are
// kept for the run. Tests install a RecordingAppDocuments
// (ScopedAppDocuments).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "services/ScopedService.h"

class CObject;

namespace travo {

class IAppDocuments {
 public:
  virtual ~IAppDocuments() = default;

  // Writes a record as a report file (".htm", ".rtf"); the report
  // generator's status, 17 when there is none.
  virtual int ExportRecordToFile(const std::string& path, CObject& record) = 0;
  // Removes every gallery device; RebuildGallery makes one per open
  // measurement document again.
  virtual void RemoveGalleryDevices() = 0;
  virtual void RebuildGallery() = 0;
  // The gallery device that shows `document`, or null.
  virtual CObject* FindGalleryDevice(const CObject* document) = 0;
  // True when freshly read documents are offered to the PMD post-processing
  // bar.
  virtual bool GetPostProcessingFlag() = 0;
  // Offers a document to the post-processing bar; true when the bar took it.
  virtual bool OfferToPostProcessBar(CObject* document) = 0;
  // Turns the post-processing flag on or off (the setting
  // "ModeShowPostProcessAutomatically"); nothing without an application.
  virtual void SetPostProcessingFlag(bool) {}
  // The device whose plot the active view shows; null when there is none.
  virtual CObject* GetActiveViewDevice() { return nullptr; }
  // Shows or hides one of the three XML application bars (0, 1, 2) when it
  // exists: 0, or -1 without a main window.
  virtual int ShowApplicationXMLBar(int index, bool shown) = 0;
  // The folder of the last document save (ending in "/") and the path of
  // the last save.
  virtual std::string GetDocumentFolder() = 0;
  virtual void SetDocumentFolder(const std::string& folder) = 0;
  virtual std::string GetLastSavePath() = 0;
  virtual void SetLastSavePath(const std::string& path) = 0;
  // Puts a document path on the recent-file list.
  virtual void AddToRecentFileList(const std::string& path) = 0;
};

IAppDocuments& AppDocuments();
// Installs the document services; null restores the quiet default. The
// caller keeps the object alive while it is installed.
void SetAppDocuments(IAppDocuments* documents);
using ScopedAppDocuments = ScopedService<IAppDocuments, AppDocuments, SetAppDocuments>;

class QuietAppDocuments : public IAppDocuments {
 public:
  int ExportRecordToFile(const std::string&, CObject&) override { return 17; }
  void RemoveGalleryDevices() override {}
  void RebuildGallery() override {}
  CObject* FindGalleryDevice(const CObject*) override { return nullptr; }
  bool GetPostProcessingFlag() override { return false; }
  bool OfferToPostProcessBar(CObject*) override { return false; }
  int ShowApplicationXMLBar(int, bool) override { return -1; }
  // Kept for the run.
  std::string GetDocumentFolder() override;
  void SetDocumentFolder(const std::string& folder) override;
  std::string GetLastSavePath() override;
  void SetLastSavePath(const std::string& path) override;
  void AddToRecentFileList(const std::string&) override {}

 private:
  std::mutex m_pathMutex;
  std::string m_documentFolder;
  std::string m_lastSavePath;
};

// For tests: records the calls and gives the answers the test set; keeps the
// document folder and the last save path as the quiet default does. Safe to
// use from several threads.
class RecordingAppDocuments : public QuietAppDocuments {
 public:
  // Recorded in AppCalls: "ExportRecordToFile <path>", "RemoveGalleryDevices",
  // "RebuildGallery", "OfferToPostProcessBar", "SetPostProcessingFlag <0|1>",
  // "ShowApplicationXMLBar <i> <0|1>",
  // "AddToRecentFileList <path>".
  int ExportRecordToFile(const std::string& path, CObject& record) override;
  void RemoveGalleryDevices() override;
  void RebuildGallery() override;
  // The device set with SetGalleryDevice; RebuildGallery makes those set
  // with SetRebuiltGalleryDevice findable.
  CObject* FindGalleryDevice(const CObject* document) override;
  bool GetPostProcessingFlag() override;
  bool OfferToPostProcessBar(CObject* document) override;
  // Recorded: "SetPostProcessingFlag <0|1>"; the flag takes the value.
  void SetPostProcessingFlag(bool flag) override;
  // The device set with SetActiveViewDevice.
  CObject* GetActiveViewDevice() override;
  int ShowApplicationXMLBar(int index, bool shown) override;
  void AddToRecentFileList(const std::string& path) override;

  // Answers.
  void SetGalleryDevice(const CObject* document, CObject* device);
  void SetRebuiltGalleryDevice(const CObject* document, CObject* device);
  // The post-processing flag and whether the bar takes a document.
  void SetPostProcessing(bool flag, bool barAccepts);
  void SetActiveViewDevice(CObject* device);

  std::vector<std::string> AppCalls() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_appCalls;
  int m_exportRecordResult = 17;
  std::map<const CObject*, CObject*> m_gallery;
  std::map<const CObject*, CObject*> m_rebuiltGallery;
  bool m_postProcessing = false;
  bool m_barAccepts = false;
  CObject* m_activeViewDevice = nullptr;
};

}  // namespace travo
