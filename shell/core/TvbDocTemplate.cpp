#include "TvbDocTemplate.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Archive.h"
#include "Exceptions.h"
#include "File.h"
#include "StoredDoc.h"
#include "StringUtil.h"

namespace {

// The extension of the last path component, from its last dot; empty when
// it has none.
std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// One spelling for a path, so "./a.tvb" and "/data/a.tvb" are the same file.
std::string NormalisedPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  std::filesystem::path normal = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
  if (error) normal = std::filesystem::absolute(std::filesystem::path(path), error).lexically_normal();
  return error ? path : normal.string();
}

}  // namespace

CTvbDocTemplate::CTvbDocTemplate(unsigned resourceId, std::string documentClass, std::string frameClass,
                                 std::string viewClass, int32_t docType)
    : m_nDocType(docType),
      m_nResourceId(resourceId),
      m_strDocumentClass(std::move(documentClass)),
      m_strFrameClass(std::move(frameClass)),
      m_strViewClass(std::move(viewClass)) {}

std::string CTvbDocTemplate::DocumentStrings(unsigned resourceId) {
  switch (resourceId) {
    case 129:
      return "\nTrevanor\nTrevanor\n*.tvb\n.tvb\nTrevanor.Document\nTrevanor.Document";
    case 130:
      return "\nTrevanor2\nTrevanor2\n*.asc\n.asc\nTrevanor.Document2\nTrevanor.Document2";
    default:
      return {};
  }
}

std::string CTvbDocTemplate::GetDocString(int index) const {
  const std::string strings = DocumentStrings(m_nResourceId);
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = strings.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const size_t end = strings.find('\n', start);
  return strings.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string CTvbDocTemplate::DocumentPath(const CObject* document) {
  const auto* stored = dynamic_cast<const CStoredDoc*>(document);
  return stored ? stored->GetPathName() : std::string();
}

CTvbDocTemplate::Confidence CTvbDocTemplate::MatchFramework(const std::string& path, CObject*& document) const {
  document = nullptr;
  const std::string wanted = NormalisedPath(path);
  for (CObject* open : m_Documents) {
    const std::string openPath = DocumentPath(open);
    if (!openPath.empty() && NormalisedPath(openPath) == wanted) {
      document = open;
      return yesAlreadyOpen;
    }
  }
  const std::string filter = GetDocString(4);
  if (!filter.empty() && travo::EqualNoCase(ExtensionOf(path), filter)) return yesAttemptNative;
  return yesAttemptForeign;
}

CTvbDocTemplate::Confidence CTvbDocTemplate::MatchDocType(const std::string& path, CObject*& document) const {
  const Confidence framework = MatchFramework(path, document);
  if (framework == yesAlreadyOpen) return framework;
  const std::string extension = ExtensionOf(path);
  if (travo::EqualNoCase(extension, ".tvb"))
    return ReadDocumentType(path) == m_nDocType ? yesAttemptNative : yesAttemptForeign;
  if (travo::EqualNoCase(extension, ".pmr") || travo::EqualNoCase(extension, ".cd")) return yesAttemptNative;
  return framework;
}

int32_t CTvbDocTemplate::ReadDocumentType(const std::string& path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return -1;
  int32_t type = -1;
  try {
    CArchive ar(&file, CArchive::load, 4096);
    try {
      if (ar.ReadBigEndian<uint32_t>() == kTvbTag) type = ar.ReadBigEndian<int32_t>();
    } catch (const CArchiveException&) {
      // Too short: what was read stands.
    }
    ar.Close();
    file.Close();
  } catch (const CFileException&) {
    // The system could not read the bytes (a failing disk): the type is not
    // known, and the document's own read meets the error and tells it.
    file.Abort();
    return -1;
  }
  return type;
}

void CTvbDocTemplate::AddDocument(CObject* document) {
  if (document && !HasDocument(document)) m_Documents.push_back(document);
}

bool CTvbDocTemplate::RemoveDocument(CObject* document) {
  auto it = std::find(m_Documents.begin(), m_Documents.end(), document);
  if (it == m_Documents.end()) return false;
  m_Documents.erase(it);
  return true;
}

bool CTvbDocTemplate::HasDocument(const CObject* document) const {
  return std::find(m_Documents.begin(), m_Documents.end(), document) != m_Documents.end();
}

CObject* CTvbDocTemplate::CreatePlotDocument(CObject* device) {
  return m_plotDocumentFactory ? m_plotDocumentFactory(*this, device) : nullptr;
}
