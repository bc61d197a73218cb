// A stored controller sequence is read from settings anyone may have edited:
// whatever they hold, LoadSequence must give a sequence of the sizes it
// reports or none, and a sequence it gives must come back bit for bit after
// SaveSequence.
//
// Input: "SeqCols" and "SeqSize" from the first eight bytes (two 32-bit
// integers); then, four bytes each, the values of "SeqOrient%02d_%02d" and
// "SeqRetard%02d_%02d" row by row, as far as the bytes go (the others keep
// their defaults). A byte 0xFF in place of a value's first byte stores the
// value as a text that is not a number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Format.h"
#include "PolControllerDSP.h"
#include "services/AppSettings.h"

using namespace travo;

namespace {

int32_t Int32At(const uint8_t* data) {
  uint32_t v = 0;
  std::memcpy(&v, data, 4);
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  RecordingAppSettings settings;
  ScopedAppSettings scoped(settings);
  const char* section = CDriverPolControllerDSP::kSettingsSection;
  const int32_t columns = Int32At(data);
  const int32_t rows = Int32At(data + 4);
  // Sizes up to the load limit are all handled alike; loading and saving
  // nearly a million cells takes half a minute here and teaches nothing the
  // small ones do not, so only sizes above the limit (refused at once) and
  // small ones are tried.
  const int64_t storedCells = static_cast<int64_t>(columns) * rows;
  if (columns > 0 && rows > 0 && storedCells > 4096 && storedCells <= CDriverPolControllerDSP::kMaxStoredCells)
    return 0;
  settings.WriteSettingInt(section, "SeqCols", columns);
  settings.WriteSettingInt(section, "SeqSize", rows);
  size_t at = 8;
  // A row of no columns takes no bytes: without a column there is nothing
  // to store, however many rows the sizes claim (the loop would otherwise
  // count through them all without moving on).
  for (int r = 0; r < rows && columns > 0 && at + 4 <= size; ++r) {
    for (int c = 0; c < columns && at + 4 <= size; ++c) {
      for (const char* kind : {"SeqOrient", "SeqRetard"}) {
        if (at + 4 > size) break;
        const std::string key = StrFormat("%s%02d_%02d", kind, r, c);
        if (data[at] == 0xFF) {
          settings.WriteSettingString(section, key, "x");
        } else {
          settings.WriteSettingInt(section, key, Int32At(data + at));
        }
        at += 4;
      }
    }
  }

  CDriverPolControllerDSP dsp(1);
  int loadedRows = 0, loadedColumns = 0;
  float* orientation = nullptr;
  float* retardation = nullptr;
  if (dsp.LoadSequence(&loadedRows, &loadedColumns, &orientation, &retardation) != 1) {
    if (orientation || retardation) std::abort();
    return 0;
  }
  if (!orientation || !retardation || loadedRows < 1 || loadedColumns < 1) std::abort();
  const size_t cells = static_cast<size_t>(loadedRows) * static_cast<size_t>(loadedColumns);
  // Every cell is read (ASan sees a short array), then the round trip.
  dsp.SaveSequence(loadedRows, loadedColumns, orientation, retardation);
  float* again = nullptr;
  float* againRetardation = nullptr;
  int againRows = 0, againColumns = 0;
  if (dsp.LoadSequence(&againRows, &againColumns, &again, &againRetardation) != 1 || againRows != loadedRows ||
      againColumns != loadedColumns || std::memcmp(again, orientation, cells * 4) != 0 ||
      std::memcmp(againRetardation, retardation, cells * 4) != 0)
    std::abort();
  delete[] orientation;
  delete[] retardation;
  delete[] again;
  delete[] againRetardation;
  return 0;
}
