// Reads arbitrary bytes as the stored document reads a .tvb file: as a
// series stream of each kind in turn, and as a table record and a text
// table; and as it reads an .asc file: as the text of a SOP record, then of
// a PMD record. Reading may fail only with the archive exception; a series
// that loads must store and load again with the same records. A text record
// that loads has rows; stored as text and read again it has the same rows
// and no damage (a cut line or a zero tail is never written back).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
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

// The text of a record of the kind (1 SOP, else PMD) read and, when it
// loads, written and read again.
void TextRecord(const std::vector<uint8_t>& input, int kind) {
  std::vector<uint8_t> bytes = input;
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load, 4096);
  CMeasurementSeries series;
  try {
    if (series.SerializeItems(ar, kind) != 0) return;
  } catch (const CArchiveException&) {
    return;
  }
  CMeasurementGeneric* record = series.GetAt(0);
  if (!record || record->GetRowCount() == 0) __builtin_trap();
  if (ar.GetDamage() != record->GetDamage()) __builtin_trap();
  CMemFile stored;
  {
    CArchive out(&stored, CArchive::store, 4096);
    if (series.SerializeItems(out, kind) != 0) __builtin_trap();
    out.Close();
  }
  std::vector<uint8_t> text = stored.GetBytes();
  CMemFile again(text.data(), static_cast<unsigned>(text.size()));
  CArchive in(&again, CArchive::load, 4096);
  CMeasurementSeries reread;
  if (reread.SerializeItems(in, kind) != 0) __builtin_trap();
  if (reread.GetAt(0)->GetRowCount() != record->GetRowCount()) __builtin_trap();
  // What the program wrote reads back whole. The one note it may carry
  // again is that of wavelengths that never rise, which only rows of unknown
  // values from a damaged text give: written as "nan", they are unknown
  // again, and such a record has no averages.
  const std::string& told = reread.GetAt(0)->GetDamage();
  if (!told.empty() && (record->GetDamage().empty() || told.find("never rise") == std::string::npos)) __builtin_trap();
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
  TextRecord(bytes, 1);
  TextRecord(bytes, 2);
  return 0;
}
