// Reads arbitrary bytes as the stored document reads a .tvb file: as a
// series stream of each kind in turn, and as a table record and a text
// table. Reading may fail only with the archive exception; a series that
// loads must store and load again with the same records.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MeasurementSeries.h"
#include "MeasurementTable.h"

namespace {

int LoadSeries(CMeasurementSeries& series, std::vector<uint8_t> bytes, int kind) {
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load, 4096);
  return series.SerializeStream(ar, kind);
}

std::vector<uint8_t> StoreSeries(CMeasurementSeries& series, int kind) {
  CMemFile file;
  CArchive ar(&file, CArchive::store, 4096);
  if (series.SerializeStream(ar, kind) != 0) __builtin_trap();
  ar.Close();
  return file.GetBytes();
}

void Table(const std::vector<uint8_t>& input, bool text) {
  std::vector<uint8_t> bytes = input;
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load, 4096);
  CMeasurementTable table;
  table.SetCellTypeDouble();
  try {
    if ((text ? table.ReadAscii(ar) : table.WriteBinary(ar, 4)) != 0) return;
  } catch (const CArchiveException&) {
    return;
  }
  // Whatever was loaded can be used.
  int rows = 0, columns = 0;
  std::vector<double> values;
  std::vector<std::string> titles;
  table.GetDataSetNames("Default", rows, columns, values, titles);
  if (values.size() != static_cast<size_t>(rows) * static_cast<size_t>(columns)) __builtin_trap();
  for (int row = 0; row < table.GetRowCount() && row < 64; ++row) table.GetXValue(row, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  for (int kind = 1; kind <= 5; ++kind) {
    CMeasurementSeries series;
    int status;
    try {
      status = LoadSeries(series, bytes, kind);
    } catch (const CArchiveException&) {
      continue;
    }
    if (status != 0) continue;
    series.EvaluateAllResults();
    if (series.GetCount() == 0) break;  // a header of no records writes nothing
    CMeasurementSeries again;
    if (LoadSeries(again, StoreSeries(series, kind), kind) != 0 || again.GetCount() != series.GetCount())
      __builtin_trap();
    for (int i = 0; i < series.GetCount(); ++i)
      if (again.GetAt(i)->GetRowCount() != series.GetAt(i)->GetRowCount()) __builtin_trap();
    break;
  }
  Table(bytes, false);
  Table(bytes, true);
  return 0;
}
