/*
 * Turns a text table into a flat, row-by-row vector: LoadTable parses the file and checks its
 * shape, then the reader copies the cells into a local vector. That vector is swapped into the
 * caller's after the last cell has passed, so an early return leaves the caller's cells and row
 * count as they were.
 */
#include "SequenceFiles.h"

#include <cmath>
#include <cstddef>

#include "MeasurementTable.h"

namespace travo {

namespace {

// Loads the file as a float table with exactly `columns` columns.
int LoadTable(const std::string& path, int64_t columns, CMeasurementTable& table, int* columnsFound = nullptr) {
  table.SetCellTypeFloat();
  if (table.LoadAscii(path) != 0 || table.GetRowCount() < 1) return kSequenceFileNotLoaded;
  if (columnsFound) *columnsFound = table.GetColumnCount();
  // Refusing counts below 1 here keeps zero and negative values out of the readers' size_t casts.
  if (columns < 1 || table.GetColumnCount() != columns) return kSequenceFileBadShape;
  return 0;
}

}  // namespace

int ReadChannelSequenceFile(const std::string& path, int channels, std::vector<float>& cells, int& rows,
                            int* columnsFound) {
  CMeasurementTable table;
  const int status = LoadTable(path, channels, table, columnsFound);
  if (status != 0) return status;
  const int count = table.GetRowCount();
  std::vector<float> read;
  read.reserve(static_cast<size_t>(count) * static_cast<size_t>(channels));
  for (int r = 0; r < count; ++r)
    for (int c = 0; c < channels; ++c) read.push_back(*table.GetFloatCell(r, c));
  cells.swap(read);
  rows = count;
  return 0;
}

int ReadDriveSequenceFile(const std::string& path, int channels, std::vector<int16_t>& cells, int& rows) {
  CMeasurementTable table;
  // Widened before doubling, so a large channel count cannot overflow int.
  const int64_t columns = 2 * static_cast<int64_t>(channels);
  const int status = LoadTable(path, columns, table);
  if (status != 0) return status;
  const int count = table.GetRowCount();
  std::vector<int16_t> read;
  read.reserve(static_cast<size_t>(count) * static_cast<size_t>(columns));
  for (int r = 0; r < count; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Truncation precedes the range test: 32767.9 becomes 32767 and passes, 32768 is refused.
      // NaN fails both comparisons, so the negated test refuses it too.
      const double value = std::trunc(static_cast<double>(*table.GetFloatCell(r, c)));
      // A value that does not fit would reach the controller as another one.
      if (!(value >= -32768.0 && value <= 32767.0)) return kSequenceFileBadShape;
      read.push_back(static_cast<int16_t>(value));
    }
  }
  cells.swap(read);
  rows = count;
  return 0;
}

}  // namespace travo
