// Reads arbitrary bytes as a stored PMD result, of the full and the basic
// kind, as a .tvb file's record is read. Reading may fail only with the
// archive exception; a table that claims more rows than the bytes behind
// it may take no more than those bytes can fill, and a record that loads
// must store and load again to the same rows and properties.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MeasurementPMD.h"

namespace {

int Load(CMeasurementPMD& record, const std::vector<uint8_t>& bytes, int type) {
  CMemFile file(const_cast<uint8_t*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load, 4096);
  return record.WriteBinary(ar, type);
}

std::vector<uint8_t> Store(CMeasurementPMD& record, int type) {
  CMemFile file;
  CArchive ar(&file, CArchive::store, 4096);
  record.WriteBinary(ar, type);
  ar.Close();
  return file.GetBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  for (int type : {CMeasurementPMD::kTypeFull, CMeasurementPMD::kTypeBasic}) {
    CMeasurementPMD record;
    int status;
    try {
      status = Load(record, bytes, type);
    } catch (const CArchiveException&) {
      // A cut table keeps only the rows its cells could fill.
      if (static_cast<size_t>(record.GetRowCount()) > size / 4 + 1) __builtin_trap();
      continue;
    }
    if (status != 0) continue;
    if (static_cast<size_t>(record.GetRowCount()) > size / 4 + 1) __builtin_trap();
    CMeasurementPMD again;
    if (Load(again, Store(record, type), type) != 0) __builtin_trap();
    if (again.GetRowCount() != record.GetRowCount() ||
        again.GetProperties().GetCount() != record.GetProperties().GetCount())
      __builtin_trap();
  }
  return 0;
}
