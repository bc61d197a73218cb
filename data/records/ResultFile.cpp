#include "ResultFile.h"

#include "FileUtils.h"
#include "MeasurementGeneric.h"
#include "RecordKinds.h"
#include "StoredDoc.h"
#include "StringUtil.h"

namespace travo {

namespace {

constexpr int kOk = 0;
constexpr int kNoTextForm = 17;
constexpr int kCannotWrite = 79;

bool IsTextName(const std::string& path) {
  std::string extension;
  SplitExtension(GetFileNameOfPath(path), extension);
  return ToLowerAscii(extension) == ".asc";
}

int SaveTextRows(const CMeasurementGeneric& result, const std::string& path, std::string* error) {
  // The stored document's text writer, on a copy of the record.
  // Only measured records have a text form: an imported table has none.
  CStoredDoc text;
  if (!records::MeasuredKindOf(&result) || text.Add(result) != kOk) return kNoTextForm;
  return text.WriteCopy(path, error) ? kOk : kCannotWrite;
}

}  // namespace

int SaveResultFile(CMeasurementGeneric& result, const std::string& path, std::string* error) {
  if (IsTextName(path)) return SaveTextRows(result, path, error);
  return result.SaveBinaryFile(path, error);
}

std::string FailedSaveText(const std::string& path, const std::string& cause) {
  return "Failed to save document " + path + (cause.empty() ? "." : ": " + cause + ".");
}

std::string FailedExportText(const std::string& path, const std::string& cause) {
  return "Failed to export " + path + (cause.empty() ? "." : ": " + cause + ".");
}

int QuickSaveResult(CMeasurementGeneric& result) {
  const int status = result.QuickSave();
  result.SaveHistoryFile();
  return status;
}

}  // namespace travo
