#include "FiddockImport.h"

#include "BinFile.h"
#include "CDFile.h"
#include "DispersionFit.h"
#include "FiddockText.h"
#include "RecordStores.h"
#include "StringUtil.h"

namespace travo::fiddock {

ImportGuard::ImportGuard() {
  DeleteActiveBinFile();
  InitRecordStores();
  ResetCDValues();
  ResetDispersionFit();
}

ImportGuard::~ImportGuard() {
  DeleteActiveBinFile();
  DeInitRecordStores();
}

bool HasExtension(const std::string& path, std::string_view ext) {
  if (path.find('\0') != std::string::npos) return false;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  return travo::EqualNoCase(std::string_view(path).substr(dot + 1), ext);
}

}  // namespace travo::fiddock
