#include "PolControllerGeneric.h"

#include "MeasurementTable.h"
#include "Rand.h"

namespace {

constexpr float kPi = 3.1415927f;

// One draw of the walk's step: -1024 .. 1023 in float arithmetic.
float DrawStep() { return static_cast<float>(travo::Rand()) / 32767.0f * 2047.0f - 1024.0f; }

bool InWalk(float v) { return v >= 1024.0f && v <= 3072.0f; }

}  // namespace

int CDriverPolControllerGeneric::UploadRandomSequence(int rows) {
  const bool rawValues = WriteSequenceBlock(nullptr, 0, 0) == 0;
  const int channels = GetChannelCount();
  if (rawValues) {
    // Each channel drives two values; each walks around the centre 2048 by
    // at most 1024 per step and never leaves 1024 .. 3072.
    const int columns = 2 * channels;
    CMeasurementTable table;
    table.SetCellTypeShort();
    if (table.SetSize(rows, columns) != 0) return kNoMemory;
    auto* cells = reinterpret_cast<short*>(table.GetData());
    for (int c = 0; c < channels; ++c) {
      float x = 2048.0f;
      float y = 2048.0f;
      for (int r = 0; r < rows; ++r) {
        float dx = 0;
        float dy = 0;
        do {
          dx = DrawStep();
          dy = DrawStep();
        } while (!InWalk(x + dx) || !InWalk(y + dy));
        x += dx;
        y += dy;
        const size_t at = static_cast<size_t>(r) * static_cast<size_t>(columns) + 2 * static_cast<size_t>(c);
        cells[at] = static_cast<short>(x);
        cells[at + 1] = static_cast<short>(y);
      }
    }
    return WriteSequenceBlock(cells, columns, rows);
  }
  CMeasurementTable table;
  table.SetCellTypeFloat();
  if (table.SetSize(rows, channels) != 0) return kNoMemory;
  auto* cells = reinterpret_cast<float*>(table.GetData());
  const size_t count = cells ? static_cast<size_t>(rows) * static_cast<size_t>(channels) : 0;
  for (size_t i = 0; i < count; ++i) cells[i] = static_cast<float>(travo::Rand()) / 32767.0f * kPi * 2.0f;
  return WriteChannelBlock(cells, channels, rows);
}
