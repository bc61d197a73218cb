// Reads arbitrary bytes as a calibration-set file. Whatever loads must hold
// no more entries than the bytes could carry, and what it stores must read
// back to the same set.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Archive.h"
#include "Calibration.h"
#include "File.h"

namespace {

std::vector<uint8_t> Store(CCalibrationSet& set) {
  CMemFile out;
  CArchive store(&out, CArchive::store, 4096);
  set.Serialize(store);
  store.Close();
  return out.GetBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  CMemFile in(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive load(&in, CArchive::load, 4096);
  CCalibrationSet set;
  int32_t result = set.Serialize(load);
  if (result != 0 && result != 69) __builtin_trap();
  if (static_cast<uint64_t>(set.GetCapacity()) * CCalibrationSet::kEntryBytes > size) __builtin_trap();
  if (result != 0) return 0;

  // What loaded stores, and reads back to the same bytes.
  std::vector<uint8_t> written = Store(set);
  CMemFile again(written.data(), static_cast<unsigned>(written.size()));
  CArchive reload(&again, CArchive::load, 4096);
  CCalibrationSet copy;
  if (copy.Serialize(reload) != 0 || copy.GetCount() != set.GetCount()) __builtin_trap();
  if (Store(copy) != written) __builtin_trap();
  return 0;
}
