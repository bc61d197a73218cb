// What the application object and its live-plot document ask of the
// document windows (the window library's document manager): the open stored
// documents, opening a file through the templates, showing a record in a
// stored document, the save step of a document and closing a document.
//
// The window library installs one (CTrevanorApp::SetDocumentWindows); without
// it there are no documents and nothing opens.
#pragma once

#include <string>
#include <vector>

class CDeviceGeneric;
class CObject;
class CMeasurementGeneric;
class CStoredDoc;

namespace travo {

class IDocumentWindows {
 public:
  virtual ~IDocumentWindows() = default;
  // Every open stored document, in template and document order.
  virtual std::vector<CStoredDoc*> GetStoredDocuments() = 0;
  // Opens a file through the document templates (or brings its window
  // forward when it is open already); null when it could not be opened.
  virtual CObject* OpenDocumentFile(const std::string& path) = 0;
  // A SOP record in `document` or a new stored document of template 0, a
  // PMD record likewise with template 1; the document that shows it. Any
  // other record is not shown: `document` is returned.
  virtual CObject* ShowMeasurement(CMeasurementGeneric* measurement, CObject* document) = 0;
  // The framework's save step: a document without a file name asks for
  // one. False when cancelled or not saved.
  virtual bool SaveDocument(CObject* document) = 0;
  // File > Save of `title`'s result (an application's name): the save-as
  // dialog offers a new file named after it, never another file's name, and
  // the result goes to the chosen file (travo::SaveResultFile). 0 when
  // saved; 63 when cancelled or not saved (the user was told why).
  virtual int SaveResult(CMeasurementGeneric& /*result*/, const std::string& /*title*/) { return 63; }
  // Closes the document with its windows, without asking.
  virtual void CloseDocument(CObject* document) = 0;
  // A device is about to be destroyed: the windows of its live documents
  // go first.
  virtual void CloseDeviceDocuments(CObject* /*device*/) {}
  // The device shown in the active chart or Poincaré view; null when the
  // active window is none of them.
  virtual CDeviceGeneric* ActivePlotDevice() { return nullptr; }
};

}  // namespace travo
