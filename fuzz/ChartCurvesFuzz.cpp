// Records as files bring them (any row bytes of a SOP or PMD record; a
// table's cells and its column names, units and unit-exponent texts) and any
// plot type, column and unit state into the chart's curve set-up and on into
// a chart: a set-up has one value per row for each of its curves, the chart
// gets exactly those curves, and a record without rows takes them away.
//
// Input: kind, plot type, column (int8), flags, user exponent (int8), base
// exponent (int8), then for a table the three column-text lists ("|"
// between columns, "\n" between lists, ending at the first 0 byte) and
// doubles for the cells (4 columns); for SOP and PMD records raw rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "chart/ChartCurves.h"
#include "chart/XGraphModel.h"

using namespace travo::chart;

namespace {

constexpr int kMaxRows = 4096;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

void FillRows(CMeasurementGeneric& record, const uint8_t* data, size_t size) {
  const int rowSize = record.GetRowSize();
  const int rows = static_cast<int>(std::min<size_t>(size / rowSize, kMaxRows));
  if (record.SetRowCount(rows) != 0) return;
  if (rows > 0) std::memcpy(record.GetData(), data, static_cast<size_t>(rows) * rowSize);
}

void FillTable(CMeasurementTable& table, const uint8_t* data, size_t size) {
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t textBytes = end ? static_cast<size_t>(end - data) : size;
  const std::vector<std::string> lists = Split(std::string(reinterpret_cast<const char*>(data), textBytes), '\n');
  table.SetCellTypeDouble();
  const size_t cellBytes = size - std::min(size, textBytes + 1);
  const int columns = 4;
  const int rows = static_cast<int>(std::min<size_t>(cellBytes / (8 * columns), kMaxRows));
  if (table.SetSize(rows, columns) != 0) return;
  if (rows > 0) std::memcpy(table.GetData(), data + textBytes + 1, static_cast<size_t>(rows) * columns * 8);
  if (lists.size() > 0) table.GetColumnNames() = Split(lists[0], '|');
  if (lists.size() > 1) table.GetColumnUnits() = Split(lists[1], '|');
  if (lists.size() > 2) table.GetColumnFormats() = Split(lists[2], '|');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int kind = data[0] % 3;
  const int plotType = data[1] % 17;
  CurveViewState state;
  state.tableColumn = static_cast<int8_t>(data[2]);
  state.showDbm = data[3] & 1;
  state.subTable = data[3] & 2;
  state.yUserExponent = static_cast<int8_t>(data[4]);
  state.yBaseExponent = static_cast<int8_t>(data[5]);
  data += 6;
  size -= 6;

  CMeasurementSOP sop;
  CMeasurementPMD pmd;
  CMeasurementTable table;
  CMeasurementGeneric* record = nullptr;
  if (kind == 0) {
    FillRows(sop, data, size);
    record = &sop;
  } else if (kind == 1) {
    pmd.SetAbsolutePower(state.showDbm ? 0 : 1);
    pmd.SetStateWord(state.subTable ? 1 : 0);
    FillRows(pmd, data, size);
    record = &pmd;
  } else {
    FillTable(table, data, size);
    record = &table;
  }

  const CurveSetup setup = BuildCurves(*record, plotType, state);
  if (!setup.drawn) return 0;
  const size_t rows = static_cast<size_t>(record->GetRowCount());
  const size_t curves = setup.y.size();
  Check(curves >= 1 && curves <= 3 && setup.curves.size() == curves);
  for (const auto& y : setup.y) Check(y.size() == rows);

  CXGraphModel chart;
  std::vector<tagDataPoint> buffer(std::max<size_t>(rows * curves, 1), tagDataPoint{0.0, 0.0});
  for (size_t r = 0; r < rows; ++r) buffer[r].fXVal = static_cast<double>(r);
  bool setupNeeded = true;
  std::string xKey, yKey;
  ApplyCurves(chart, setup, buffer.data(), buffer.size(), rows, XAxisStyle{"%c", 0, "%.0f", std::nullopt}, setupNeeded,
              xKey, yKey);
  Check(chart.GetCurveCount() == (rows > 0 ? static_cast<int>(curves) : 0));
  Check(setupNeeded == (rows == 0));
  chart.PrepareScales();

  // The same set-up again with no rows takes the curves away.
  ApplyCurves(chart, setup, buffer.data(), buffer.size(), 0, XAxisStyle{}, setupNeeded, xKey, yKey);
  Check(chart.GetCurveCount() == 0);
  return 0;
}
