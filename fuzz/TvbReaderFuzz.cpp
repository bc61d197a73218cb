// Reads arbitrary bytes as a stored SOP record, as .tvb files, nested
// sub-records and series items are read. Reading may fail only with the
// archive exception; a record that loads must store and load again to the
// same rows, properties and sub-records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "MeasurementSOP.h"

namespace {

std::vector<uint8_t> Store(CMeasurementSOP& record) {
  CMemFile file;
  CArchive ar(&file, CArchive::store, 4096);
  record.WriteBinary(ar, 1);
  ar.Close();
  return file.GetBytes();
}

int Load(CMeasurementSOP& record, std::vector<uint8_t> bytes) {
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load, 4096);
  return record.WriteBinary(ar, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMeasurementSOP record;
  int status;
  try {
    status = Load(record, std::vector<uint8_t>(data, data + size));
  } catch (const CArchiveException&) {
    return 0;
  }
  if (status != 0) return 0;

  // Whatever was loaded can be used and written.
  for (int kind = 0; kind < 4; ++kind) {
    record.SetXAxisKind(kind);
    for (int row = 0; row < record.GetRowCount() && row < 64; ++row) record.GetXValue(row, -1);
  }
  double a, b, c, d;
  record.ComputeStatistics(a, b, c, d);
  std::vector<uint8_t> bytes = Store(record);
  CMeasurementSOP again;
  if (Load(again, bytes) != 0) __builtin_trap();
  if (again.GetRowCount() != record.GetRowCount() || again.GetSubDataCount() != record.GetSubDataCount() ||
      again.GetProperties().GetCount() != record.GetProperties().GetCount() ||
      again.GetMarkers().GetCount() != record.GetMarkers().GetCount())
    __builtin_trap();
  for (int row = 0; row < record.GetRowCount(); ++row)
    if (std::memcmp(again.GetData() + row * 16, record.GetData() + row * 16, 16) != 0) __builtin_trap();
  return 0;
}
