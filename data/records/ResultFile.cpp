#include "ResultFile.h"

#include "FileUtils.h"
#include "MeasurementGeneric.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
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

int SaveTextRows(const CMeasurementGeneric& result, const std::string& path) {
  // The stored document's text writer, on a copy of the record.
  CStoredDoc text;
  int added = kNoTextForm;
  if (DynamicDowncast<CMeasurementSOP>(&result)) added = text.AddToFirstSeries(result);
  else if (DynamicDowncast<CMeasurementPMD>(&result)) added = text.AddToSecondSeries(result);
  if (added != kOk) return kNoTextForm;
  return text.WriteCopy(path) ? kOk : kCannotWrite;
}

}  // namespace

int SaveResultFile(CMeasurementGeneric& result, const std::string& path) {
  if (IsTextName(path)) return SaveTextRows(result, path);
  return result.SaveBinaryFile(path);
}

int QuickSaveResult(CMeasurementGeneric& result) {
  const int status = result.QuickSave();
  result.SaveHistoryFile();
  return status;
}

}  // namespace travo
