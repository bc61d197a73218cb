// CTvbDocTemplate: one kind of document window: the document class, the
// frame class and the view class it is made of, and which files it claims.
//
// A ".tvb" file is claimed by the document-type identifier at its start
// (big-endian tag 0x19730806, then a big-endian 32-bit identifier): equal to
// m_nDocType is a native match, anything else (another identifier, a wrong
// tag, a file too short or unreadable) a foreign one. ".pmr" and ".cd" files
// are native for every template; other files follow the general rule: a
// native match on the template's own filter extension, else foreign. A file
// already open in one of the template's documents is reported as such before
// its extension is looked at. The first template with the highest confidence
// opens the file.
//
// The template keeps its open documents (not owned: the document windows
// make and destroy them) and, for a device's live plot, hands document
// creation to the factory that the windows set.
//
// No Qt: the windows that show the documents live in the window library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DeviceUi.h"

class CObject;

class CTvbDocTemplate : public travo::IDocumentTemplate {
 public:
  // The framework's match confidence, weakest first.
  enum Confidence : int {
    noAttempt = 0,
    maybeAttemptForeign,
    maybeAttemptNative,
    yesAttemptForeign,
    yesAttemptNative,
    yesAlreadyOpen,
  };
  static constexpr uint32_t kTvbTag = 0x19730806;

  // Makes a new live document of this template for `device`, with its first
  // window; null when none could be made.
  using PlotDocumentFactory = std::function<CObject*(CTvbDocTemplate& documentTemplate, CObject* device)>;

  CTvbDocTemplate(unsigned resourceId, std::string documentClass, std::string frameClass, std::string viewClass,
                  int32_t docType);

  const std::string& GetDocumentClass() const { return m_strDocumentClass; }
  const std::string& GetViewClass() const { return m_strViewClass; }
  // The document strings of the template's resource (window title, document
  // name, new-file name, filter name, filter extension, registry type
  // identifier, registry type name), "\n"-separated; empty for an unknown
  // resource.
  static std::string DocumentStrings(unsigned resourceId);
  // Field `index` of the document strings (4: the filter extension).
  std::string GetDocString(int index) const;

  // The confidence with which this template opens `path`; `document` is
  // the open document of that path for yesAlreadyOpen, else null.
  Confidence MatchDocType(const std::string& path, CObject*& document) const;
  // The document-type identifier of a ".tvb" file, -1 when the file cannot
  // be opened or read (a read error), does not start with the tag or ends
  // before the identifier.
  static int32_t ReadDocumentType(const std::string& path);

  // The open documents, in the order they were added.
  void AddDocument(CObject* document);
  // False when the document is not one of this template's.
  bool RemoveDocument(CObject* document);
  bool HasDocument(const CObject* document) const;
  const std::vector<CObject*>& GetDocuments() const { return m_Documents; }
  // The file a document shows (a stored document's path), else empty.
  static std::string DocumentPath(const CObject* document);

  // travo::IDocumentTemplate: the template's position in the application's
  // list (the devices' view id) and the live documents of devices.
  unsigned GetViewId() const override { return m_nPosition; }
  void SetPosition(unsigned position) { m_nPosition = position; }
  CObject* CreatePlotDocument(CObject* device) override;
  void SetPlotDocumentFactory(PlotDocumentFactory factory) { m_plotDocumentFactory = std::move(factory); }

  // The identifier of the ".tvb" files this template claims natively.
  int32_t m_nDocType;

 private:
  // The framework's own rule: already open, else the filter extension.
  Confidence MatchFramework(const std::string& path, CObject*& document) const;

  unsigned m_nResourceId;
  std::string m_strDocumentClass;
  std::string m_strFrameClass;
  std::string m_strViewClass;
  unsigned m_nPosition = 0;
  std::vector<CObject*> m_Documents;
  PlotDocumentFactory m_plotDocumentFactory;
};
