/*
 * Holds a grid of numbers of one cell type in the row buffer of the base record, and fills it from
 * text, from two import objects or from the big-endian record stream. Each way in fixes the cell
 * type first, then calls SetSize, then stores cells, because the width of a row is the column
 * count times the cell size. CellAddress checks that product before it hands out a cell, so rows
 * copied from another kind of record read as no cells. Display and export go through GetCellValue,
 * which widens a cell to double. The free text checks walk lines as ReadAscii does, so their row
 * numbers match the table's.
 */
#include "MeasurementTable.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "ExcelExport.h"
#include "Fiddock.h"
#include "Format.h"
#include "RecordExport.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "TableFields.h"
#include "TvbFormat.h"
#include "services/AppLog.h"

namespace tvb = travo::tvb;

namespace {

// A text file larger than this is not a table this program reads.
constexpr uint64_t kMaxAsciiBytes = uint64_t{1} << 30;

// The line is passed in by the caller, since __LINE__ written here would name this helper instead
// of the place that warns.
void Warn(const std::string& text, int line) { travo::AppLog().LogWarning(text, __FILE__, line); }

// The value of a decimal number that lies beyond even a long double
// ("1" and 5,000 digits, "1e99999"): an infinity of its sign when it is
// too large, a zero when it is too small. Its size is told by where its
// first digit other than 0 stands and by its exponent.
double BeyondRange(const char* first, const char* last) {
  // The text is the one ParseDouble already prepared: decimal commas are points and a leading plus
  // is gone. Only the size class is worked out here, never the digits' value, so the length of the
  // number does not matter.
  bool negative = false;
  if (first != last && (*first == '-' || *first == '+')) negative = *first++ == '-';
  int64_t magnitude = 0;  // the power of ten of the first digit other than 0, plus 1
  bool point = false, found = false;
  for (; first != last; ++first) {
    const char c = *first;
    if (c == '.') {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (!found && c != '0') found = true;
      // Digits before the point count up from the first non-zero one, and zeros behind the point
      // count down until one is found. "5000" gives 4 and "0.001" gives -2, so a number of at
      // least 1 has a magnitude above 0 and a smaller one does not.
      if (found && !point) ++magnitude;
      if (!found && point) --magnitude;
    } else {
      break;
    }
  }
  if (first != last && (*first == 'e' || *first == 'E')) {
    ++first;
    bool negativeExponent = false;
    if (first != last && (*first == '-' || *first == '+')) negativeExponent = *first++ == '-';
    int64_t exponent = 0;
    // The cap keeps an exponent of any length from overflowing the 64-bit sum. It is far beyond
    // what the digits of a text of readable size could balance, so the sign of the magnitude still
    // comes out right.
    for (; first != last && *first >= '0' && *first <= '9'; ++first)
      exponent = std::min<int64_t>(exponent * 10 + (*first - '0'), int64_t{1} << 40);
    magnitude += negativeExponent ? -exponent : exponent;
  }
  // This is asked only for numbers that no long double holds, so a positive magnitude can only
  // mean too large and the others too small. "1e99999" has magnitude 100000 and gives infinity;
  // "1e-99999" has -99998 and gives 0.
  const double value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

// A number at the start of the text, as "%lf" reads it; 0 when none.
double ParseDouble(std::string text) {
  // A comma counts as the decimal sign, so "1,5" reads as 1.5. This works because the splitters
  // cut at blank, semicolon and tab but not at a comma. The text is taken by value, which leaves
  // the caller's field unchanged.
  std::replace(text.begin(), text.end(), ',', '.');
  const char* first = text.data();
  const char* last = first + text.size();
  // std::from_chars accepts a leading minus but no plus, so without this step "+3" would read as
  // 0.
  if (first != last && *first == '+') ++first;
  double value = 0.0;
  if (std::from_chars(first, last, value).ec == std::errc::result_out_of_range) {
    // Beyond a double ("1e400"): "%lf" reads an infinity (or 0 for a tiny
    // one), which a reader can refuse; from_chars leaves 0, a value taken.
    // Beyond a long double too (5,000 digits) its size still decides.
    long double wide = 0.0L;
    value = std::from_chars(first, last, wide).ec == std::errc() ? static_cast<double>(wide) : BeyondRange(first, last);
  }
  return value;
}

// True when `text` is one decimal number and nothing else, as ParseDouble
// reads it.
bool IsDecimalNumber(std::string text) {
  std::replace(text.begin(), text.end(), ',', '.');
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  double value = 0.0;
  const std::from_chars_result read = std::from_chars(first, last, value);
  // The whole text must be used up, so "12abc" and an empty text fail. A number out of range still
  // passes, as from_chars then has consumed all its digits: "1e400" is a decimal number here, and
  // ParseDouble makes an infinity of it.
  return read.ptr == last && read.ec != std::errc::invalid_argument;
}

// Reads the leading integer and ignores what follows: "12.7" gives 12. Text without a number, and
// a number beyond an int, leave the initial 0.
int ParseInt(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  int value = 0;
  std::from_chars(first, last, value);
  return value;
}

// The labels GetSummaryRows gives for measurement type 4. The position in the list is the row of
// the summary, so an insertion moves the rows behind it.
const char* const kPmdSummary[] = {
    "Date/Time",
    "Cable ID",
    "Fiber ID",
    "Network Element",
    "Problem ID",
    "Operator Name",
    "Mainframe ID",
    "Mainframe SN",
    "Mainframe Rev",
    "Module ID",
    "Module SN",
    "Module Rev",
    "Tx ID",
    "Tx SN",
    "Tx Rev",
    "Tx Start Position [nm]",
    "Tx Stop Position [nm]",
    "Tx Start Position [THz]",
    "Tx Stop Position [THz]",
    "Tx Output Power [dBm]",
    "Start Position [nm]",
    "Stop Position [nm]",
    "Measurement Mode",
    "MaxHold Mode",
    "Fiber Length [km]",
    "PMD Value [ps]",
    "Peak DGD [ps]",
    "Peak DGD (MaxHold) [ps]",
    "PMD Coeff. [ps/sqrt(km)]",
    "SOPMD (avg) [ps^2]",
    "PCD (avg) [ps/nm]",
    "Depol.Rate (avg) [ps^2]",
    "Loss (avg) [dB]",
    "Loss (max) [dB]",
    "DOP (avg) [%]",
};

// The labels for measurement type 5, again in row order. GetSummaryRows appends five comment rows
// behind these twenty, which puts those at rows 20 to 24.
const char* const kCdSummary[] = {
    "Instr. Type",
    "Instr. SerialNo",
    "Instr. FW-Rev",
    "Module Type",
    "Module SerialNo",
    "Module FW-Rev",
    "Module Calibrated",
    "AbsDispMin [ps/nm]",
    "AbsDispMax [ps/nm]",
    "RelDispMin [ps/(nm*km)]",
    "RelDispMax [ps/(nm*km)]",
    "Timestamp",
    "FiberLength Mode",
    "FiberLength [m]",
    "FiberType",
    "CurveFit",
    "R2",
    "Lambda0 [nm]",
    "S0 [ps/(nm2*km)]",
    "D1550 [ps/(nm*km)]",
};

// The string list of a table tag, framed by its own length: whatever the
// strings make of it, reading goes on right behind it.
void ReadFramedStringList(CArchive& ar, std::vector<std::string>& list) {
  // The length is read once to know the end of the frame, then the position goes back because
  // ReadStringList starts at that length itself. With the length at position 100 and a value of
  // 20, reading goes on at 124: 4 bytes of length and 20 of payload.
  const uint64_t start = ar.GetPosition();
  const uint32_t length = tvb::ReadLength(ar);
  tvb::SeekTo(ar, start);
  ReadStringList(ar, list);
  if (ar.GetPosition() != start + 4 + length) tvb::SeekTo(ar, start + 4 + length);
}

}  // namespace

IMPLEMENT_DYNCREATE(CMeasurementTable, CMeasurementGeneric)

CMeasurementTable::CMeasurementTable() { m_nRowSize = 0; }

// Bytes of one cell, or 0 for a type that holds no cells. Callers take the 0 as the sign that the
// table can have no rows, so a new cell type needs its size here as well as its branch in the
// reading, writing and text switches.
int CMeasurementTable::CellSize(int cellType) {
  switch (cellType) {
    case cellFloat:
    case cellInt32:
      return 4;
    case cellDouble:
      return 8;
    case cellShort:
      return 2;
    default:
      return 0;
  }
}

// The default format is taken only when none is set, so a format that came from a file survives. A
// change between types of equal size, such as float and int32, keeps the rows and their bytes,
// which then read as the new type; a change of size gives zeroed rows.
void CMeasurementTable::SetCellType(int type, const char* defaultFormat) {
  const int oldSize = CellSize(m_nCellType);
  m_nCellType = type;
  if (m_strCellFormat.empty()) m_strCellFormat = defaultFormat;
  // Cells of another size: the rows are made anew, so that no cell lies
  // outside its row.
  if (CellSize(type) != oldSize && m_nColumnCount > 0) SetSize(GetRowCount(), m_nColumnCount);
}

// Gives the table this shape with every cell 0; old contents are not carried over. Negative counts
// are refused before anything changes, while too many columns or a failed allocation leave the
// table without rows. The cell type must be set before, as it decides the row width.
int CMeasurementTable::SetSize(int rows, int columns) {
  if (rows < 0 || columns < 0) return kBufferFailed;
  // The product is formed in 64 bits, since the column count has not been checked against its
  // limit yet.
  const int64_t rowBytes = int64_t{columns} * CellSize(m_nCellType);
  if (columns > kMaxColumns) {
    FreeBuffer();
    m_nRowCount = 0;
    return kBufferFailed;
  }
  m_nColumnCount = columns;
  // Ten rows of 3 doubles have 24 bytes each; going to 4 columns makes that 32, and the old buffer
  // cannot serve. The row count drops to 0 with the buffer, so that SetRowCount below does not
  // start from rows that are gone. At an unchanged width the buffer stays.
  if (rowBytes != m_nRowSize) {
    FreeBuffer();
    m_nRowCount = 0;
    m_nRowSize = static_cast<int>(rowBytes);
  }
  // Without cells (no columns or no cell type) the table has no rows.
  if (rowBytes == 0) {
    m_nRowCount = 0;
    return kOk;
  }
  int status = SetRowCount(rows);
  if (status != kOk) {
    m_nRowCount = 0;
    return status;
  }
  // Needed also when the buffer was kept, because its old values would otherwise show. ReadAscii
  // relies on it: the cells that a short line does not fill stay 0.
  ClearCells();
  return kOk;
}

void CMeasurementTable::ClearCells() {
  if (m_pData && m_nRowCount > 0)
    std::memset(m_pData, 0, static_cast<size_t>(m_nRowCount) * static_cast<size_t>(m_nRowSize));
}

// The one place that turns a row and column into an address; null for a position outside the
// table. Cells lie row by row without gaps, so in a table of 3 double columns the cell at row 2,
// column 1 starts at byte (2 * 3 + 1) * 8 = 56.
const uint8_t* CMeasurementTable::CellAddress(int row, int column) const {
  if (row < 0 || row >= m_nRowCount || column < 0 || column >= m_nColumnCount || !m_pData) return nullptr;
  const size_t size = static_cast<size_t>(CellSize(m_nCellType));
  // Rows that are not columns x cells wide (a copy of another kind's rows)
  // hold no cells.
  if (size == 0 || static_cast<int64_t>(m_nColumnCount) * static_cast<int64_t>(size) != m_nRowSize) return nullptr;
  return m_pData +
         (static_cast<size_t>(row) * static_cast<size_t>(m_nColumnCount) + static_cast<size_t>(column)) * size;
}

// Direct access for writing, null when the table holds another cell type or the position is
// outside. The pointer goes into the row buffer, so it must not be kept across SetSize or
// SetCellType, which can free that buffer.
double* CMeasurementTable::GetDoubleCell(int row, int column) {
  if (m_nCellType != cellDouble) return nullptr;
  return reinterpret_cast<double*>(const_cast<uint8_t*>(CellAddress(row, column)));
}

float* CMeasurementTable::GetFloatCell(int row, int column) {
  if (m_nCellType != cellFloat) return nullptr;
  return reinterpret_cast<float*>(const_cast<uint8_t*>(CellAddress(row, column)));
}

int16_t* CMeasurementTable::GetShortCell(int row, int column) {
  if (m_nCellType != cellShort) return nullptr;
  return reinterpret_cast<int16_t*>(const_cast<uint8_t*>(CellAddress(row, column)));
}

// The value of a cell of any type as a double. A position outside the table gives 0.0, which a
// caller cannot tell from a stored zero, so check the counts first where that matters. The bytes
// are copied with memcpy since the buffer is untyped.
double CMeasurementTable::GetCellValue(int row, int column) const {
  const uint8_t* cell = CellAddress(row, column);
  if (!cell) return 0.0;
  switch (m_nCellType) {
    case cellFloat: {
      float v;
      std::memcpy(&v, cell, 4);
      return v;
    }
    case cellDouble: {
      double v;
      std::memcpy(&v, cell, 8);
      return v;
    }
    case cellInt32: {
      int32_t v;
      std::memcpy(&v, cell, 4);
      return v;
    }
    case cellShort: {
      int16_t v;
      std::memcpy(&v, cell, 2);
      return v;
    }
    default:
      return 0.0;
  }
}

std::string CMeasurementTable::FormatCell(int row, int column) const {
  // The format comes from a file: it is checked before it is used.
  return travo::FormatNumber(m_strCellFormat, GetCellValue(row, column));
}

// --- X axis ------------------------------------------------------------------

double CMeasurementTable::GetXValue(int row, int kind) {
  // A negative kind stands for the axis currently selected. It is resolved before the tests below,
  // so the base class also gets the real kind when the table has no column for it.
  if (kind < 0) kind = m_nXAxisKind;
  const bool floating = m_nCellType == cellFloat || m_nCellType == cellDouble;
  // Once an axis column is named, it alone answers: a table of integer cells then gives 0.0 and
  // does not fall back to the scale of the base class.
  if (kind == axisWavelength && m_nWavelengthColumn >= 0)
    return floating ? GetCellValue(row, m_nWavelengthColumn) : 0.0;
  if (kind == axisFrequency && m_nFrequencyColumn >= 0) return floating ? GetCellValue(row, m_nFrequencyColumn) : 0.0;
  return CMeasurementGeneric::GetXValue(row, kind);
}

// A column index of -1 means that the table has no such axis. Unlike in GetXValue, a negative kind
// is not replaced by the selected axis here; it gives false.
bool CMeasurementTable::HasXAxis(int kind) {
  switch (kind) {
    case axisPoints:
      return true;
    case axisWavelength:
      return m_nWavelengthColumn >= 0;
    case axisFrequency:
      return m_nFrequencyColumn >= 0;
    case axisTime:
      return CMeasurementGeneric::HasXAxis(kind);
    default:
      return false;
  }
}

// --- Data sets and exports -----------------------------------------------------

int CMeasurementTable::GetDataSetNames(const std::string& name, int& rows, int& columns, std::vector<double>& values,
                                       std::vector<std::string>& titles) {
  int status = CMeasurementGeneric::GetDataSetNames(name, rows, columns, values, titles);
  // The base class has the first say. The whole grid is offered only under the name "Default" and
  // only when the base has no set of that name; for other names the status of the base goes back
  // unchanged.
  if (status == kOk || name != "Default") return status;
  rows = GetRowCount();
  columns = m_nColumnCount;
  values.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0.0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) values[static_cast<size_t>(r) * columns + c] = GetCellValue(r, c);
  titles.clear();
  for (int c = 0; c < columns; ++c) titles.push_back(travo::StrFormat("Col%d", c));
  return kOk;
}

// Returns the number of rows, not a status. The values lie row by row, and there is one title for
// each column even when the name lists are shorter: a column "Level" in "dB" becomes "Level [dB]",
// one without either becomes " []".
int CMeasurementTable::GetDataSetMatrix(int& columns, std::vector<double>& data, std::vector<std::string>& titles) {
  const int saved = m_nXAxisKind;
  const int rows = GetRowCount();
  columns = m_nColumnCount;
  data.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0.0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) data[static_cast<size_t>(r) * columns + c] = GetCellValue(r, c);
  titles.clear();
  for (int c = 0; c < columns; ++c) {
    const std::string name = c < static_cast<int>(m_ColumnNames.size()) ? m_ColumnNames[c] : std::string();
    const std::string unit = c < static_cast<int>(m_ColumnUnits.size()) ? m_ColumnUnits[c] : std::string();
    titles.push_back(name + " [" + unit + "]");
  }
  m_nXAxisKind = saved;
  return rows;
}

int CMeasurementTable::ExportExcel() {
  int columns = 0;
  std::vector<double> data;
  std::vector<std::string> titles;
  const int rows = GetDataSetMatrix(columns, data, titles);
  return TheExcelExport().WriteMatrix(1, data.data(), rows, columns, titles, 0, 0);
}

int CMeasurementTable::FillListControl(IReportListControl& list) {
  std::vector<std::string> headers;
  // An unnamed column gets its number as header, so headers and cells per row agree; the list
  // receives the cells as one flat sequence, row by row, and can split it only by the header
  // count.
  for (int c = 0; c < m_nColumnCount; ++c)
    headers.push_back(c < static_cast<int>(m_ColumnNames.size()) && !m_ColumnNames[c].empty()
                          ? m_ColumnNames[c]
                          : travo::StrFormat("Col %d", c));
  std::vector<std::string> cells;
  cells.reserve(static_cast<size_t>(GetRowCount()) * static_cast<size_t>(m_nColumnCount));
  for (int r = 0; r < GetRowCount(); ++r)
    for (int c = 0; c < m_nColumnCount; ++c) cells.push_back(FormatCell(r, c));
  // The leading :: selects the free function. Without it the name would find this method, which
  // takes one argument.
  return ::FillListControl(list, headers, cells);
}

void CMeasurementTable::GetSummaryRows(const std::vector<int>& indexes, std::vector<std::string>& labels,
                                       std::vector<std::string>& texts) const {
  // The rows of the base class stand for other measurement types; for 4 and 5 they are replaced,
  // not extended. Labels and texts are parallel lists, so whatever changes one must change the
  // other to the same length.
  CMeasurementGeneric::GetSummaryRows(indexes, labels, texts);
  if (m_nMeasurementType == 4) {
    labels.assign(std::begin(kPmdSummary), std::end(kPmdSummary));
    texts.assign(labels.size(), std::string());
  } else if (m_nMeasurementType == 5) {
    labels.assign(std::begin(kCdSummary), std::end(kCdSummary));
    texts.assign(labels.size(), std::string());
    for (int i = 0; i < 5; ++i) {
      labels.push_back(travo::StrFormat("Comment Label%d", i));
      texts.push_back("plain");
    }
  }
}

// --- Imports -------------------------------------------------------------------

namespace {

// Copies what the two import objects have in common into the table; 0, or
// the status of sizing the table.
template <typename Import>
int CopyImport(CMeasurementTable& table, const Import& import, const double* data) {
  // Labels and values are paired by position, and a surplus entry on either side is left out.
  const size_t pairs = std::min(import.labels.size(), import.values.size());
  for (size_t i = 0; i < pairs; ++i) table.GetProperties().SetString(import.labels[i], import.values[i]);
  // This comes before SetSize, which computes the row width from the cell type, and it is what
  // lets GetDoubleCell below return a cell and not null.
  table.SetCellTypeDouble();
  const size_t columns = import.columnTitles.size();
  // The number of titles decides the number of columns, so the data must hold rows times titles
  // values, row by row.
  const int rows = import.rowCount;
  if (rows < 0 || columns > static_cast<size_t>(std::numeric_limits<int>::max()))
    return CMeasurementGeneric::kNotSupported;
  // A table of rows without its values is no table.
  if (!data && rows > 0 && columns > 0) return CMeasurementGeneric::kNotSupported;
  int status = table.SetSize(rows, static_cast<int>(columns));
  if (status != CMeasurementGeneric::kOk) return status;
  // The loop runs over the rows the table really has, not over those of the import: with no
  // columns SetSize succeeds but leaves none.
  for (int r = 0; r < table.GetRowCount(); ++r)
    for (size_t c = 0; c < columns; ++c) *table.GetDoubleCell(r, static_cast<int>(c)) = data[r * columns + c];
  table.GetColumnNames() = import.columnTitles;
  table.GetColumnUnits() = import.columnUnits;
  table.GetColumnFormats() = import.columnAttributes;
  return CMeasurementGeneric::kOk;
}

}  // namespace

// Runs before the importer is called, so a failed import leaves an empty table and not the
// previous one. The axis columns go back to -1 because the imports set at most one of them, and an
// old index would otherwise point into the new columns.
void CMeasurementTable::ClearForImport() {
  ResetData();
  SetCellTypeDouble();
  SetSize(0, 0);
  m_nWavelengthColumn = m_nFrequencyColumn = -1;
  m_ColumnNames.clear();
  m_ColumnUnits.clear();
  m_ColumnFormats.clear();
}

// The importer gets the path of the archive and reads that file by itself, not through the
// archive's position. A storing archive is left alone with status 0. Measurement type 4 is set
// even when the import fails; the status tells the caller whether there are rows.
int CMeasurementTable::ImportPmdResult(CArchive& ar) {
  if (ar.IsStoring()) return kOk;
  ClearForImport();
  CTravoPMRFile* raw = nullptr;
  int status = Fiddock(tvb::ArchivePath(ar), &raw);
  // Ownership is taken before the status is looked at, so an object handed out together with an
  // error is freed too.
  std::unique_ptr<CTravoPMRFile> import(raw);
  if (status == kOk && !import) status = kNotSupported;
  if (status == kOk) {
    // A file without a trace table has no units, hence no axis column.
    if (!import->columnUnits.empty()) {
      // The first column is the axis, and its unit decides which: "nm" in either case makes it the
      // wavelength column, another unit the frequency column.
      if (travo::EqualNoCase(import->columnUnits.front(), "nm"))
        m_nWavelengthColumn = 0;
      else
        m_nFrequencyColumn = 0;
    }
    status = CopyImport(*this, *import, import->traceData);
    if (status != kOk) SetSize(0, 0);
  }
  SetMeasurementType(4);
  return status;
}

// Works as ImportPmdResult does, with type 5, except that the file says which column is the axis.
// An index of 2 whose unit is "nm" makes column 2 the wavelength axis; a negative index, or one
// without a unit, leaves both axes unset.
int CMeasurementTable::ImportTextResult(CArchive& ar) {
  if (ar.IsStoring()) return kOk;
  ClearForImport();
  CTravoCDFile* raw = nullptr;
  int status = CDImport(tvb::ArchivePath(ar), &raw);
  std::unique_ptr<CTravoCDFile> import(raw);
  if (status == kOk && !import) status = kNotSupported;
  if (status == kOk) {
    const int index = import->columnIndex[CTravoCDFile::kX];
    if (index >= 0 && static_cast<size_t>(index) < import->columnUnits.size()) {
      if (travo::EqualNoCase(import->columnUnits[static_cast<size_t>(index)], "nm"))
        m_nWavelengthColumn = index;
      else
        m_nFrequencyColumn = index;
    }
    status = CopyImport(*this, *import, import->tableData);
    if (status != kOk) SetSize(0, 0);
  }
  SetMeasurementType(5);
  return status;
}

// --- Text --------------------------------------------------------------------

int CMeasurementTable::ReadAscii(CArchive& ar) {
  if (ar.IsStoring()) {
    for (int r = 0; r < GetRowCount(); ++r) {
      std::string line;
      for (int c = 0; c < m_nColumnCount; ++c) {
        if (c > 0) line += '\t';
        line += FormatCell(r, c);
      }
      line += '\n';
      WriteStringBytes(ar, line);
    }
    return kOk;
  }

  // Without a cell type no cell could take a value.
  if (CellSize(m_nCellType) == 0) return kNotSupported;
  const uint64_t size = ar.GetRemaining();
  if (size > kMaxAsciiBytes) return kNotSupported;
  std::string text(static_cast<size_t>(size), '\0');
  if (size) ar.ReadExact(text.data(), static_cast<unsigned>(size));
  // The lines are walked in place, twice (count, then cells), rather than
  // copied out one string each: a table of a million rows would otherwise
  // cost a million small blocks on top of its cells, which the heap keeps
  // long after the load. A line is what travo::TextLines gives: cut at '\n',
  // one '\r' before it dropped, blank lines skipped.
  const auto forEachLine = [&text](auto&& take) {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.find_first_not_of(" \t") != std::string_view::npos) take(line);
      pos = end + 1;
    }
  };
  size_t lineCount = 0;
  std::string_view firstLine;
  // The first pass only counts and remembers the first line. Both passes share one walker, which
  // guarantees that the second meets exactly as many lines as SetSize made rows for; a rule for
  // skipping lines belongs in the walker, not in one pass.
  forEachLine([&](std::string_view line) {
    if (lineCount++ == 0) firstLine = line;
  });
  if (lineCount == 0 || lineCount > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return kNotSupported;
  std::vector<std::string> fields;
  SplitString(std::string(firstLine), fields, " ;\t");
  if (fields.empty() || fields.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return kNotSupported;
  const int columns = static_cast<int>(fields.size());
  if (SetSize(static_cast<int>(lineCount), columns) != kOk) return kBufferFailed;
  int r = 0;
  std::string lineText;
  forEachLine([&](std::string_view line) {
    fields.clear();
    lineText.assign(line);
    SplitString(lineText, fields, " ;\t");
    // Lines of another width are fitted, not refused. After a first line "1;2;3", the line "4;5"
    // becomes 4, 5, 0 and "6;7;8;9" loses its 9. A caller that wants to refuse such text can ask
    // FirstLineOfOtherWidth.
    const int n = std::min(columns, static_cast<int>(fields.size()));
    for (int c = 0; c < n; ++c) {
      uint8_t* cell = const_cast<uint8_t*>(CellAddress(r, c));
      switch (m_nCellType) {
        case cellFloat: {
          const float v = static_cast<float>(ParseDouble(fields[c]));
          std::memcpy(cell, &v, 4);
          break;
        }
        case cellDouble: {
          const double v = ParseDouble(fields[c]);
          std::memcpy(cell, &v, 8);
          break;
        }
        case cellInt32: {
          const int32_t v = ParseInt(fields[c]);
          std::memcpy(cell, &v, 4);
          break;
        }
        case cellShort: {
          const int16_t v = static_cast<int16_t>(ParseInt(fields[c]));
          std::memcpy(cell, &v, 2);
          break;
        }
      }
    }
    ++r;
  });
  return kOk;
}

namespace {

// The fields of a line split as the table splits them, except that a NUL
// byte is a character of its field: the table's own split ends the line
// there and takes the values behind it for 0, which a reader that refuses
// such rows must see.
void SplitFieldsWithNul(std::string_view line, std::vector<std::string_view>& fields) {
  // Runs of delimiters count as one, so "1;;2" has two fields. The fields are views into the line
  // and stay valid only as long as the text behind it.
  fields.clear();
  constexpr std::string_view kDelimiters(" ;\t", 3);
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t begin = line.find_first_not_of(kDelimiters, pos);
    if (begin == std::string_view::npos) break;
    size_t end = line.find_first_of(kDelimiters, begin);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(begin, end - begin));
    pos = end;
  }
}

// Calls `take` with every line that holds fields, as ReadAscii walks them.
template <class Take>
void ForEachFieldLine(const std::string& text, Take&& take) {
  // The walk ends early when `take` returns false. Blank lines are not passed on, so a counter in
  // `take` gives table rows, not lines of the file; a line of semicolons alone is not blank and
  // counts as a row without fields.
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (!take(line)) return;
  }
}

}  // namespace

// The first field, in reading order, that is no plain number, or the default result when there is
// none. For 2 columns and the lines "1;2", a blank one and "3;x" it reports row 1, column 1 and
// "x". Fields beyond `columns` are not looked at, as the table does not take them either.
travo::NonDecimalField travo::FirstNonDecimalField(const std::string& text, int columns) {
  NonDecimalField found;
  int row = 0;
  std::vector<std::string_view> fields;
  ForEachFieldLine(text, [&](std::string_view line) {
    SplitFieldsWithNul(line, fields);
    const size_t n = std::min(fields.size(), static_cast<size_t>(std::max(columns, 0)));
    for (size_t c = 0; c < n; ++c) {
      const std::string field(fields[c]);
      if (field.find('\0') != std::string::npos || !IsDecimalNumber(field)) {
        found = {row, static_cast<int>(c), field};
        return false;
      }
    }
    ++row;
    return true;
  });
  return found;
}

// For a line that is too long, reports the first surplus field; for one too short, the first
// missing column with an empty text. With 3 columns "1;2;3;4" gives column 3 and "4", and "1;2"
// gives column 2.
travo::NonDecimalField travo::FirstLineOfOtherWidth(const std::string& text, int columns) {
  NonDecimalField found;
  int row = 0;
  std::vector<std::string_view> fields;
  ForEachFieldLine(text, [&](std::string_view line) {
    SplitFieldsWithNul(line, fields);
    if (fields.size() != static_cast<size_t>(std::max(columns, 0))) {
      const bool longer = fields.size() > static_cast<size_t>(std::max(columns, 0));
      found = {row, longer ? columns : static_cast<int>(fields.size()),
               longer ? std::string(fields[static_cast<size_t>(columns)]) : std::string()};
      return false;
    }
    ++row;
    return true;
  });
  return found;
}

// The width that ReadAscii would take from this text, apart from NUL bytes; 0 when there is no
// line but blank ones. The walk stops after the first line.
int travo::FirstLineFieldCount(const std::string& text) {
  size_t count = 0;
  std::vector<std::string_view> fields;
  ForEachFieldLine(text, [&](std::string_view line) {
    SplitFieldsWithNul(line, fields);
    count = fields.size();
    return false;
  });
  return static_cast<int>(std::min<size_t>(count, static_cast<size_t>(std::numeric_limits<int>::max())));
}

// --- .tvb --------------------------------------------------------------------

int CMeasurementTable::CellRowCount() const {
  // Rows that can be written as cells. The stream's row count and the loop in WriteCells both come
  // from here, so the count in the file cannot differ from the cells behind it.
  const int64_t size = CellSize(m_nCellType);
  return size > 0 && int64_t{m_nColumnCount} * size == m_nRowSize ? GetRowCount() : 0;
}

void CMeasurementTable::WriteCells(CArchive& ar) const {
  const int rows = CellRowCount();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < m_nColumnCount; ++c) {
      const uint8_t* cell = CellAddress(r, c);
      switch (m_nCellType) {
        case cellFloat:
        // Floats and 32-bit integers share this branch because just their bit pattern is moved; no
        // conversion takes place, and the reader puts the same bits back.
        case cellInt32: {
          uint32_t bits;
          std::memcpy(&bits, cell, 4);
          WriteUInt32BE(ar, bits);
          break;
        }
        case cellDouble: {
          double v;
          std::memcpy(&v, cell, 8);
          WriteDoubleBE(ar, v);
          break;
        }
        case cellShort: {
          uint16_t bits;
          std::memcpy(&bits, cell, 2);
          WriteUInt16BE(ar, bits);
          break;
        }
      }
    }
}

// The mirror of WriteCells, in the same order of rows and columns. The table must have been sized
// for the current cell type just before, as the cell addresses are used without a test.
void CMeasurementTable::ReadCells(CArchive& ar) {
  const int rows = GetRowCount();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < m_nColumnCount; ++c) {
      uint8_t* cell = const_cast<uint8_t*>(CellAddress(r, c));
      switch (m_nCellType) {
        case cellFloat:
        case cellInt32: {
          uint32_t bits;
          ReadUInt32BE(ar, bits);
          std::memcpy(cell, &bits, 4);
          break;
        }
        case cellDouble: {
          double v;
          ReadDoubleBE(ar, v);
          std::memcpy(cell, &v, 8);
          break;
        }
        case cellShort: {
          uint16_t bits;
          ReadUInt16BE(ar, bits);
          std::memcpy(cell, &bits, 2);
          break;
        }
      }
    }
}

// Writes or reads one table record: tag, length, cell type, title, cell format, a zero, columns,
// rows, cells, then tagged blocks up to an end tag. The two halves must keep the same order for
// the fixed part; the blocks carry their own tags. The second argument is not used.
int CMeasurementTable::WriteBinary(CArchive& ar, int) {
  if (ar.IsStoring()) {
    int status = kOk;
    if (GetRowCount() > 0 && CellRowCount() == 0) {
      // Rows of another size than columns x cells (taken over from another
      // kind by a copy) cannot be written as cells. The record is written
      // without them, so that the stream stays readable, and the loss is
      // reported.
      Warn(travo::StrFormat("Table \"%s\": %d rows of %d bytes are no rows of %d cells of type %d, written "
                            "without its rows",
                            GetTitle().c_str(), GetRowCount(), m_nRowSize, m_nColumnCount, m_nCellType),
           __LINE__);
      status = kNotSupported;
    }
    WriteUInt32BE(ar, tvb::kTagTable);
    // The length is not known yet, so its place is reserved here and filled by Finish after the
    // end tag. What is written in between counts towards it.
    tvb::LengthPatch length(ar, 0);
    WriteUInt32BE(ar, static_cast<uint32_t>(m_nCellType));
    WriteUInt32BE(ar, static_cast<uint32_t>(GetTitle().size()));
    WriteStringBytes(ar, GetTitle());
    WriteUInt32BE(ar, static_cast<uint32_t>(m_strCellFormat.size()));
    WriteStringBytes(ar, m_strCellFormat);
    WriteUInt32BE(ar, 0);
    WriteUInt32BE(ar, static_cast<uint32_t>(m_nColumnCount));
    WriteUInt32BE(ar, static_cast<uint32_t>(CellRowCount()));
    WriteCells(ar);
    WriteUInt32BE(ar, tvb::kTagTimeScale);
    // The payload length in bytes: two doubles of 8 each. It has to follow if a value is added to
    // the block.
    WriteUInt32BE(ar, 16);
    WriteDoubleBE(ar, m_dTimeOffset);
    WriteDoubleBE(ar, m_dTimeStep);
    WriteUInt32BE(ar, tvb::kTagWavelengthScale);
    WriteUInt32BE(ar, 16);
    WriteDoubleBE(ar, m_dWavelengthStart);
    WriteDoubleBE(ar, m_dWavelengthStep);
    WriteTitlePropertiesMarkers(ar);
    const std::pair<uint32_t, int32_t> ints[] = {{tvb::kTagWavelengthColumn, m_nWavelengthColumn},
                                                 {tvb::kTagFrequencyColumn, m_nFrequencyColumn},
                                                 {tvb::kTagMeasurementType, m_nMeasurementType}};
    // The columns are signed, and -1 for no axis goes out as 0xFFFFFFFF, which ReadTag takes back
    // as a signed number.
    for (const auto& [tag, value] : ints) {
      WriteUInt32BE(ar, tag);
      WriteUInt32BE(ar, 4);
      WriteUInt32BE(ar, static_cast<uint32_t>(value));
    }
    const std::pair<uint32_t, const std::vector<std::string>*> lists[] = {{tvb::kTagColumnNames, &m_ColumnNames},
                                                                          {tvb::kTagColumnUnits, &m_ColumnUnits},
                                                                          {tvb::kTagColumnFormats, &m_ColumnFormats}};
    for (const auto& [tag, list] : lists) {
      if (list->empty()) continue;
      WriteUInt32BE(ar, tag);
      WriteStringList(ar, *list);
    }
    WriteSubRecords(ar, 0x1234567B, 0);
    WriteUInt32BE(ar, tvb::kTagEnd);
    WriteUInt32BE(ar, 0);
    length.Finish();
    return status;
  }

  // The record is cleared before the first byte is read, so an exception further down leaves a
  // partly filled table and not the old one.
  ResetData();
  uint32_t magic;
  ReadUInt32BE(ar, magic);
  if (magic != tvb::kTagTable) tvb::ThrowBadRecord(ar);
  uint32_t length;
  ReadUInt32BE(ar, length);
  // The record's length counts from here, behind the length field itself. The later checks against
  // the length all measure from this position.
  const uint64_t start = ar.GetPosition();
  uint32_t cellType;
  ReadUInt32BE(ar, cellType);
  std::string title;
  ReadCountedString(ar, title);
  SetTitle(title);
  ReadCountedString(ar, m_strCellFormat);
  uint32_t zero, columns, rows;
  ReadUInt32BE(ar, zero);
  ReadUInt32BE(ar, columns);
  ReadUInt32BE(ar, rows);
  const int cellSize = CellSize(static_cast<int>(cellType));
  // Two 32-bit counts multiplied in 64 bits cannot overflow. An empty table may come without a
  // cell type, which is why a cell size of 0 is refused only when there are cells.
  const uint64_t cells = uint64_t{columns} * rows;
  // A table of cells of no known type cannot be read on.
  if ((cellSize == 0 && cells != 0) || cellType > static_cast<uint32_t>(cellShort)) tvb::ThrowBadRecord(ar);
  if (columns > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
      rows > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
    tvb::ThrowBadRecord(ar);
  // The cells must be in the file before anything is allocated for them.
  if (cells != 0) tvb::RequireTable(ar, columns, rows, static_cast<uint64_t>(cellSize));
  // The type is set directly and not through SetCellType, which would rebuild the old rows and
  // could put a default in place of an empty format just read. SetSize then makes the rows for the
  // new type.
  m_nCellType = static_cast<int>(cellType);
  if (SetSize(static_cast<int>(rows), static_cast<int>(columns)) != kOk) tvb::ThrowBadRecord(ar);
  ReadCells(ar);

  // The cells, the counts and the record's length agree, or the table is
  // not what its counts say: reading on would show other bytes as cells.
  const bool framed = length <= ar.GetRemaining() + (ar.GetPosition() - start);
  if (framed && (ar.GetPosition() > start + length || !tvb::BlocksFollow(ar, start + length)))
    tvb::DamagedRecord(
        ar, travo::StrFormat("its table claims %u rows of %u columns, which do not fit its bytes", rows, columns));

  // The tags up to the record's length; an end tag ends them early.
  tvb::BlockBudget blocks;
  try {
    while (ar.GetPosition() - start < length)
      if (ReadBlock(ar, blocks)) break;
  } catch (const CArchiveException& e) {
    // Only running out of bytes is forgiven, because the cells are complete by then and just tags
    // are missing. The damage is noted on the archive and the status is still 0, so a caller that
    // cares must look at the note. Other archive errors go on to the caller.
    if (e.m_cause != CArchiveException::endOfFile) throw;
    ar.NoteDamage("it ends before the end of a record");
    Warn(travo::StrFormat("File ends before the end of the record, loaded up to there: %s",
                          tvb::ArchivePath(ar).c_str()),
         __LINE__);
    return kOk;
  }
  // Bytes the record's length holds beyond its end tag are not ours.
  if (ar.GetPosition() < start + length && start + length - ar.GetPosition() <= ar.GetRemaining())
    tvb::SeekTo(ar, start + length);
  return kOk;
}

// Called with the tag consumed and its length still to be read, so each branch has to take the
// length and the whole payload. An integer payload that cannot be read leaves its field as it was,
// and tags the table does not know go to the base class.
int CMeasurementTable::ReadTag(CArchive& ar, uint32_t tag) {
  switch (tag) {
    case tvb::kTagWavelengthColumn:
    case tvb::kTagFrequencyColumn:
    case tvb::kTagMeasurementType: {
      int32_t value;
      if (tvb::ReadInt32Payload(ar, tvb::ReadLength(ar), value)) {
        if (tag == tvb::kTagWavelengthColumn)
          m_nWavelengthColumn = value;
        else if (tag == tvb::kTagFrequencyColumn)
          m_nFrequencyColumn = value;
        else
          m_nMeasurementType = value;
      }
      return 0;
    }
    case tvb::kTagColumnNames:
      ReadFramedStringList(ar, m_ColumnNames);
      return 0;
    case tvb::kTagColumnUnits:
      ReadFramedStringList(ar, m_ColumnUnits);
      return 0;
    case tvb::kTagColumnFormats:
      ReadFramedStringList(ar, m_ColumnFormats);
      return 0;
    default:
      return CMeasurementGeneric::ReadTag(ar, tag);
  }
}

// --- Copies ------------------------------------------------------------------

int CMeasurementTable::CopyFrom(const CMeasurementGeneric& source, int) {
  // A copy onto itself would otherwise have the base replace the very data it reads from.
  if (&source == this) return kOk;
  const auto* table = DynamicDowncast<CMeasurementTable>(&source);
  // Taken first: the source may be one of this record's own sub-records,
  // which the base copy replaces.
  CMeasurementTable fields;
  if (table) {
    fields.m_nColumnCount = table->m_nColumnCount;
    fields.m_nCellType = table->m_nCellType;
    fields.m_strCellFormat = table->m_strCellFormat;
    fields.m_nWavelengthColumn = table->m_nWavelengthColumn;
    fields.m_nFrequencyColumn = table->m_nFrequencyColumn;
    fields.m_ColumnNames = table->m_ColumnNames;
    fields.m_ColumnUnits = table->m_ColumnUnits;
    fields.m_ColumnFormats = table->m_ColumnFormats;
  }
  // The base copies first, and the table's own fields change only after it has succeeded, so they
  // keep their values on failure.
  int status = CMeasurementGeneric::CopyFrom(source, 0);
  if (status != kOk) return status;
  // From a record that is no table come just the base parts. Column count and cell type stay, so
  // they may not fit the copied rows; CellAddress and CellRowCount notice that by the row size and
  // treat the table as one without cells.
  if (!table) return kOk;
  // The counts are assigned directly, since SetSize would zero the cells the base has just copied.
  m_nColumnCount = fields.m_nColumnCount;
  m_nCellType = fields.m_nCellType;
  m_strCellFormat = std::move(fields.m_strCellFormat);
  m_nWavelengthColumn = fields.m_nWavelengthColumn;
  m_nFrequencyColumn = fields.m_nFrequencyColumn;
  m_ColumnNames = std::move(fields.m_ColumnNames);
  m_ColumnUnits = std::move(fields.m_ColumnUnits);
  m_ColumnFormats = std::move(fields.m_ColumnFormats);
  return kOk;
}
