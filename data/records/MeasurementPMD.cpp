#include "MeasurementPMD.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "ExcelExport.h"
#include "Format.h"
#include "NumericEngine.h"
#include "Polarimetry.h"
#include "RecordExport.h"
#include "RecordResults.h"
#include "StreamPrimitives.h"
#include "TextRows.h"
#include "TvbFormat.h"
#include "services/AppCounters.h"
#include "services/AppEnvironment.h"
#include "services/AppLocale.h"
#include "services/AppSettings.h"

namespace tvb = travo::tvb;

namespace {

constexpr double kSpeedOfLight = 299792458.0;
// f13 of a PMD row is the Mueller-matrix method's second-order value times
// lambda^2 / (2 pi c 1e-21), lambda in metres.
constexpr double kSecondOrderScale = 1.8836515673088533e-12;
// The rows a table cut inside keeps whatever they cost, and the most a cut
// table's rows cost beyond them, in bytes of memory per byte of cells read.
constexpr uint64_t kCutRowsFloor = 65536;
constexpr uint64_t kMaxCutTableCost = 4;
// A text file larger than this is not a PMD table this program wrote.
constexpr uint64_t kMaxAsciiBytes = uint64_t{1} << 30;

// Where each stored column goes in the row (-1: read and dropped).
constexpr int kBasicColumns[5] = {0, 1, 3, -1, 4};
constexpr int kFullColumns[16] = {0, 1, 3, 4, 11, 12, 5, 6, 7, 8, 9, 10, 13, 2, 14, 15};
// The floats of the 15-number text line, in order (the DOP is not written).
constexpr int kFullText[15] = {0, 1, 3, 4, 11, 12, 5, 6, 7, 8, 9, 10, 13, 14, 15};

const char* const kBasicTitles[5] = {"Lambda [nm]", "DGD [ps]", "PDL [dB]", "Loss/Power [dB/dBm]",
                                     "Loss/Power [Lin./mW]"};
const char* const kFullTitles[16] = {"Lambda [nm]",      "DGD [ps]",
                                     "PDL [dB]",         "Power/Loss [mW/Lin.]",
                                     "PDL P1 [mW/Lin.]", "PDL P2 [mW/Lin.]",
                                     "PDL PSP s1",       "PDL PSP s2",
                                     "PDL PSP s3",       "PSP s1",
                                     "PSP s2",           "PSP s3",
                                     "SOPMD [ps^2]",     "DOP",
                                     "PCD [ps^2]",       "Depol [ps^2]"};

float ReadFloatAt(const CMeasurementGeneric& record, int row, int k) {
  if (row < 0 || row >= record.GetRowCount() || k < 0 || (k + 1) * 4 > record.GetRowSize()) return 0.0f;
  float value;
  std::memcpy(&value, record.GetData() + static_cast<size_t>(row) * record.GetRowSize() + k * 4, 4);
  return value;
}

std::string PowerText(double m, bool absolute) {
  const double d = m > 0.0 ? 10.0 * std::log10(m) : -200.0;
  if (m >= 1.0)
    return absolute ? travo::StrFormat("%.3lf mW (%.2lf dBm)", m, d) : travo::StrFormat("%.3lf (%.2lf dB)", m, d);
  if (m >= 0.001)
    return absolute ? travo::StrFormat("%.3lf uW (%.2lf dBm)", m * 1000.0, d)
                    : travo::StrFormat("%.3lfe-3 (%.2lf dB)", m * 1000.0, d);
  if (m >= 1e-6)
    return absolute ? travo::StrFormat("%.3lf nW (%.2lf dBm)", m * 1e6, d)
                    : travo::StrFormat("%.3lfe-6 (%.2lf dB)", m * 1e6, d);
  return absolute ? travo::StrFormat("%.3lg W (%.2lf dBm)", m * 0.001, d) : travo::StrFormat("%.3lg (%.2lf dB)", m, d);
}

}  // namespace

IMPLEMENT_DYNCREATE(CMeasurementPMD, CMeasurementGeneric)
IMPLEMENT_DYNCREATE(CMeasurementPMDMMME, CMeasurementGeneric)

CMeasurementPMD::CMeasurementPMD() {
  m_nRowSize = kRowFloats * 4;
  SetMeasurementType(kTypeBasic);
  static const auto names = std::make_shared<std::vector<std::string>>(
      std::vector<std::string>{"Default", "MuellerMatrix", "JonesMatrix", "JonesMatrix+Lambda"});
  SetDataSetNames(names);
}

CMeasurementPMDMMME::CMeasurementPMDMMME() { m_nRowSize = kRowFloats * 4; }

int CMeasurementPMDMMME::BuildFrom(const CMeasurementGeneric& other) { return CopyFrom(other, 0); }

float CMeasurementPMDMMME::GetRowFloat(int row, int k) const { return ReadFloatAt(*this, row, k); }

std::array<float, CMeasurementPMD::kRowFloats> CMeasurementPMDMMME::GetMatrixRow(int row) const {
  std::array<float, CMeasurementPMD::kRowFloats> out{};
  for (int k = 0; k < kRowFloats; ++k) out[k] = GetRowFloat(row, k);
  return out;
}

double CMeasurementPMDMMME::GetXValue(int row, int kind) {
  if (kind < 0) kind = m_nXAxisKind;
  if (kind == axisWavelength) return GetRowFloat(row, 0);
  if (kind == axisFrequency) return kSpeedOfLight / (static_cast<double>(GetRowFloat(row, 0)) * 1e-9);
  return CMeasurementGeneric::GetXValue(row, kind);
}

bool CMeasurementPMDMMME::HasXAxis(int kind) {
  if (kind == axisWavelength || kind == axisFrequency) return true;
  if (kind == axisPoints || kind == axisTime) return false;
  return CMeasurementGeneric::HasXAxis(kind);
}

// --- Rows --------------------------------------------------------------------

float CMeasurementPMD::GetRowFloat(int row, int k) const { return ReadFloatAt(*this, row, k); }

void CMeasurementPMD::SetRowFloat(int row, int k, float value) {
  if (row < 0 || row >= GetRowCount() || k < 0 || (k + 1) * 4 > m_nRowSize) return;
  ResolveResults();
  std::memcpy(m_pData + static_cast<size_t>(row) * m_nRowSize + k * 4, &value, 4);
}

std::array<float, CMeasurementPMD::kRowFloats> CMeasurementPMD::GetMatrixRow(int row) const {
  std::array<float, kRowFloats> out{};
  for (int k = 0; k < kRowFloats; ++k) out[k] = GetRowFloat(row, k);
  return out;
}

void CMeasurementPMD::UseFullRows() {
  // A copy of shorter rows left another row size; read data is full rows.
  if (m_nRowSize == kRowFloats * 4) return;
  FreeBuffer();
  m_nRowCount = 0;
  m_nRowSize = kRowFloats * 4;
}

void CMeasurementPMD::ClearRows(int first) {
  if (first >= m_nRowCount || !m_pData) return;
  std::memset(m_pData + static_cast<size_t>(first) * m_nRowSize, 0,
              static_cast<size_t>(m_nRowCount - first) * static_cast<size_t>(m_nRowSize));
}

// --- Copies and reset ----------------------------------------------------------

int CMeasurementPMD::CopyFrom(const CMeasurementGeneric& other, int flags) {
  if (&other == this) return kOk;
  const auto* pmd = DynamicDowncast<CMeasurementPMD>(&other);
  const int absolute = pmd ? pmd->m_nAbsolutePower : m_nAbsolutePower;
  const int state = pmd ? pmd->m_nStateWord : m_nStateWord;
  int status = CMeasurementGeneric::CopyFrom(other, flags);
  if (status != kOk) return status;
  // The copied type gets its result keys.
  SetMeasurementType(m_nMeasurementType);
  m_nAbsolutePower = absolute;
  m_nStateWord = state;
  return kOk;
}

int CMeasurementPMD::Reset(int freeBuffer) {
  CMeasurementGeneric::Reset(freeBuffer);
  m_nStateWord = 0;
  m_nAbsolutePower = 1;
  return kOk;
}

int CMeasurementPMD::BuildFrom(const CMeasurementGeneric& other) {
  if (&other == this) return kOk;
  ResetData();
  // Rows of another size (taken over by a copy) cannot hold the built rows.
  UseFullRows();
  int status = SetRowCount(other.GetRowCount());
  if (status != kOk) {
    SetRowCount(0);
    return status;
  }
  SetWavelengthScale(other.GetWavelengthStart(), other.GetWavelengthStep());
  SetTimeScale(other.GetTimeOffset(), other.GetTimeStep());
  for (int row = 0; row < GetRowCount(); ++row) {
    float f[kRowFloats] = {};
    for (int k = 0; k <= 10; ++k) f[k] = ReadFloatAt(other, row, k);
    const double lambda = f[0] * 1e-9;
    f[13] = static_cast<float>(ReadFloatAt(other, row, 13) / (kSecondOrderScale / (lambda * lambda)));
    std::memcpy(m_pData + static_cast<size_t>(row) * m_nRowSize, f, sizeof f);
  }
  SetMeasurementType(kTypeBasic);
  EvaluateAllResults();
  return kOk;
}

// --- Types and results ---------------------------------------------------------

void CMeasurementPMD::SetMeasurementType(int type) {
  static const ResultNames kBasic{{"PMD", "AvrgPDL", "Power", "Loss"},
                                  {"Average DGD (PMD)", "Average PDL", "Average Power", "Average Loss"}};
  static const ResultNames kFull{{"AvrgPDL", "PMD", "SOPMD", "PCD", "Depol", "Power", "Loss"},
                                 {"Average PDL", "Average DGD (PMD)", "Average SOPMD", "Average PCD",
                                  "Average Depolarization", "Average Power", "Average Loss"}};
  static const ResultNames kNone;
  SetResultNames(type == kTypeBasic ? kBasic : type == kTypeFull ? kFull : kNone);
  m_nMeasurementType = type;
}

namespace {

// A PER contrast result keeps its contrast in the power column: its mean is
// the average contrast, not a power.
void TitleContrast(const CPropertyList& properties, const std::vector<std::string>& keys,
                   std::vector<std::string>& titles) {
  if (properties.GetStringEx(CMeasurementPMD::kResultOfKey) != CMeasurementPMD::kPerContrastResult) return;
  for (size_t i = 0; i < keys.size() && i < titles.size(); ++i)
    if (keys[i] == "Power" || keys[i] == "Loss") titles[i] = CMeasurementPMD::kContrastTitle;
}

}  // namespace

void CMeasurementPMD::GetResultNames(std::vector<std::string>& keys, std::vector<std::string>& titles) const {
  CMeasurementGeneric::GetResultNames(keys, titles);
  TitleContrast(GetProperties(), keys, titles);
}

void CMeasurementPMD::GetSummaryRows(const std::vector<int>& indexes, std::vector<std::string>& keys,
                                     std::vector<std::string>& titles) const {
  CMeasurementGeneric::GetSummaryRows(indexes, keys, titles);
  TitleContrast(GetProperties(), keys, titles);
}

bool travo::IsRecordResultKey(const std::string& key) {
  // The full type's keys hold the basic type's.
  static const std::vector<std::string> keys = [] {
    CMeasurementPMD record;
    record.SetMeasurementType(CMeasurementPMD::kTypeFull);
    std::vector<std::string> names, titles;
    record.GetResultNames(names, titles);
    return names;
  }();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

double CMeasurementPMD::WeightedMean(int k, bool linearPdl) const {
  // Whether the columns hold a delay and a power or a contrast is told by
  // what a full result is of: lost with the properties of a damaged file,
  // none of its averages can be had.
  if (m_nMeasurementType == kTypeFull && PropertiesLost() && !GetProperties().Find(kResultOfKey))
    return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0, weights = 0.0;
  bool stepped = false;
  for (int row = 1; row < GetRowCount(); ++row) {
    const double step = static_cast<double>(GetRowFloat(row, 0)) - GetRowFloat(row - 1, 0);
    if (!(step > 0.0) || !std::isfinite(step)) continue;
    stepped = true;
    double v = GetRowFloat(row, k);
    if (linearPdl) v = std::pow(10.0, v / 10.0);
    if (!std::isfinite(v)) continue;
    sum += v * step;
    weights += step;
  }
  if (weights > 0.0) return sum / weights;
  // Rows over wavelength, but none holds the value (a file cut before its
  // column): the mean cannot be had, which is no mean of 0.
  if (stepped) return std::numeric_limits<double>::quiet_NaN();
  // A record read from a damaged file may have lost the rows that would
  // have held a step: its mean is unknown, never 0. So is the mean of rows
  // whose wavelengths never rise (equal, falling, or a column a hole
  // zeroed): they hold values, but nothing to weight them by.
  if (!GetDamage().empty() || GetRowCount() >= 2) return std::numeric_limits<double>::quiet_NaN();
  // An empty record or one row: there is nothing to average.
  return 0.0;
}

bool CMeasurementPMD::HasRisingStep() const {
  for (int row = 1; row < GetRowCount(); ++row) {
    const double step = static_cast<double>(GetRowFloat(row, 0)) - GetRowFloat(row - 1, 0);
    if (step > 0.0 && std::isfinite(step)) return true;
  }
  return false;
}

void CMeasurementPMD::TellWithoutRisingStep(CArchive& ar) {
  if (GetRowCount() < 2 || HasRisingStep()) return;
  const std::string what = travo::StrFormat(
      "the wavelengths of its %d rows never rise from one row to the next, so it has no averages", GetRowCount());
  ar.NoteDamage(what);
  if (GetDamage().empty()) SetDamage(what);
}

int CMeasurementPMD::EvaluateResult(const std::string& key, std::string& text) {
  int status = CMeasurementGeneric::EvaluateResult(key, text);
  if (status != kNoResult) return status;
  // A PER contrast result keeps the contrast, a ratio, in the power column
  // and has no delay column: no delay result is made up of its zeros.
  const bool contrast = GetProperties().GetStringEx(kResultOfKey) == kPerContrastResult;
  struct Plain {
    const char* key;
    int k;
    const char* format;
  };
  static const Plain kPlain[] = {
      {"PMD", 1, "%.3lf ps"}, {"SOPMD", 13, "%.2lf ps^2"}, {"PCD", 14, "%.2lf ps^2"}, {"Depol", 15, "%.2lf ps^2"}};
  for (const Plain& p : kPlain) {
    if (key != p.key) continue;
    if (contrast) {
      GetProperties().Remove(key);
      text.clear();
      return kOk;
    }
    const double mean = WeightedMean(p.k, false);
    GetProperties().SetValueWithUnit(key, mean, std::isnan(mean) ? kNotAvailable : travo::StrFormat(p.format, mean));
    text = key;
    return kOk;
  }
  if (key == "AvrgPDL") {
    const double linear = WeightedMean(3, true);
    const double mean = std::isnan(linear) ? linear : linear > 0.0 ? 10.0 * std::log10(linear) : 0.0;
    GetProperties().SetValueWithUnit(key, mean, std::isnan(mean) ? kNotAvailable : travo::StrFormat("%.2lf dB", mean));
    text = key;
    return kOk;
  }
  if (key == "Power" || key == "Loss") {
    const double mean = WeightedMean(4, false);
    const bool absolute = m_nAbsolutePower != 0;
    const std::string name = absolute ? "Power" : "Loss";
    GetProperties().Remove(absolute ? "Loss" : "Power");
    // The contrast is shown as the ratio it is ("100.000 (20.00 dB)"), under
    // the key its record has always had.
    GetProperties().SetValueWithUnit(name, mean,
                                     std::isnan(mean) ? kNotAvailable : PowerText(mean, absolute && !contrast));
    text = name;
    return kOk;
  }
  return kNoResult;
}

// --- X axis ------------------------------------------------------------------

double CMeasurementPMD::GetXValue(int row, int kind) {
  if (kind < 0) kind = m_nXAxisKind;
  if (kind == axisWavelength) return GetRowFloat(row, 0);
  if (kind == axisFrequency) return kSpeedOfLight / (static_cast<double>(GetRowFloat(row, 0)) * 1e-9);
  return CMeasurementGeneric::GetXValue(row, kind);
}

bool CMeasurementPMD::HasXAxis(int kind) {
  if (kind == axisWavelength || kind == axisFrequency) return true;
  if (kind == axisPoints || kind == axisTime) return false;
  return CMeasurementGeneric::HasXAxis(kind);
}

// --- Tables and data sets --------------------------------------------------------

int CMeasurementPMD::GetColumnTitles(int& columns, std::vector<double>& values, std::vector<std::string>& titles) {
  const bool full = m_nMeasurementType == kTypeFull;
  const int rows = GetRowCount();
  columns = full ? 16 : 5;
  titles.assign(full ? std::begin(kFullTitles) : std::begin(kBasicTitles),
                full ? std::end(kFullTitles) : std::end(kBasicTitles));
  values.assign(static_cast<size_t>(rows) * columns, 0.0);
  for (int row = 0; row < rows; ++row) {
    double* out = values.data() + static_cast<size_t>(row) * columns;
    if (full) {
      for (int c = 0; c < 16; ++c) out[c] = GetRowFloat(row, kFullColumns[c]);
    } else {
      const double power = GetRowFloat(row, 4);
      out[0] = GetRowFloat(row, 0);
      out[1] = GetRowFloat(row, 1);
      out[2] = GetRowFloat(row, 3);
      out[3] = 10.0 * std::log10(power);
      out[4] = power;
    }
  }
  return rows;
}

int CMeasurementPMD::GetJonesColumns(int& rows, int& columns, std::vector<double>& values,
                                     std::vector<std::string>& titles, bool withWavelength) {
  rows = GetRowCount();
  columns = withWavelength ? 9 : 8;
  CMeasurementGeneric* mueller = FindSubTable("MuellerMatrix");
  if (!mueller) return kNotSupported;
  int tableRows = 0, tableColumns = 0;
  std::vector<double> table;
  std::vector<std::string> tableTitles;
  int status = mueller->GetDataSetNames("Default", tableRows, tableColumns, table, tableTitles);
  if (status != kOk) return status;
  // One Mueller matrix per row: anything narrower is not such a table.
  if (tableColumns < 16 || table.size() < static_cast<size_t>(tableRows) * static_cast<size_t>(tableColumns))
    return kNotSupported;
  rows = tableRows;
  values.assign(static_cast<size_t>(rows) * columns, 0.0);
  const int pmdRows = GetRowCount();
  // A PMD record with fewer rows than the table: the first table rows take
  // row 0's wavelength and the rest are aligned to the end.
  const int shift = std::max(0, tableRows - pmdRows);
  for (int r = 0; r < rows; ++r) {
    double re[4], im[4];
    if (MuellerToJones(table.data() + static_cast<size_t>(r) * tableColumns, re, im) != 0)
      for (int k = 0; k < 4; ++k) re[k] = im[k] = std::numeric_limits<double>::quiet_NaN();
    double* out = values.data() + static_cast<size_t>(r) * columns;
    if (withWavelength) {
      // Without PMD rows there is no wavelength to give.
      *out++ = pmdRows > 0 ? GetRowFloat(std::max(0, r - shift), 0) : std::numeric_limits<double>::quiet_NaN();
    }
    for (int k = 0; k < 4; ++k) out[k] = re[k];
    for (int k = 0; k < 4; ++k) out[4 + k] = im[k];
  }
  titles.clear();
  if (withWavelength) titles.push_back("Lambda");
  titles.insert(titles.end(), {"Re(J11)", "Re(J12)", "Re(J21)", "Re(J22)", "Im(J11)", "Im(J12)", "Im(J21)", "Im(J22)"});
  return kOk;
}

int CMeasurementPMD::GetDataSetNames(const std::string& name, int& rows, int& columns, std::vector<double>& values,
                                     std::vector<std::string>& titles) {
  int status = CMeasurementGeneric::GetDataSetNames(name, rows, columns, values, titles);
  if (status == kOk) return status;
  if (name == "Default") {
    rows = GetColumnTitles(columns, values, titles);
    return kOk;
  }
  if (name == "JonesMatrix") return GetJonesColumns(rows, columns, values, titles, false);
  if (name == "JonesMatrix+Lambda") return GetJonesColumns(rows, columns, values, titles, true);
  return status;
}

bool CMeasurementPMD::HasDataSet(const std::string& name) {
  if (FindSubTable(name) || name == "Default") return true;
  if (name == "JonesMatrix" || name == "JonesMatrix+Lambda") return FindSubTable("MuellerMatrix") != nullptr;
  return false;
}

// --- .tvb --------------------------------------------------------------------

int CMeasurementPMD::WriteBinary(CArchive& ar, int expectedType) {
  if (ar.IsStoring()) {
    const bool full = m_nMeasurementType == kTypeFull;
    int columns = 0;
    std::vector<double> values;
    std::vector<std::string> titles;
    const int rows = GetColumnTitles(columns, values, titles);
    WriteUInt32BE(ar, tvb::kTagDocument);
    WriteUInt32BE(ar, full ? tvb::kDocPmdFull : tvb::kDocPmdBasic);
    WriteUInt32BE(ar, full ? tvb::kTagPmdTable3 : tvb::kTagPmdTable2);
    WriteUInt32BE(ar, static_cast<uint32_t>(columns));
    WriteUInt32BE(ar, static_cast<uint32_t>(rows));
    // Single precision, column by column.
    std::vector<float> column(static_cast<size_t>(rows));
    for (int c = 0; c < columns; ++c) {
      for (int r = 0; r < rows; ++r) column[r] = static_cast<float>(values[static_cast<size_t>(r) * columns + c]);
      static constexpr int kOne[1] = {0};
      tvb::WriteFloatTable(ar, column.data(), column.size(), 1, kOne, 1);
    }
    WriteUInt32BE(ar, tvb::kTagAbsolutePower);
    WriteUInt32BE(ar, 4);
    WriteUInt32BE(ar, static_cast<uint32_t>(m_nAbsolutePower));
    WriteTitlePropertiesMarkers(ar);
    WriteSubRecords(ar, 0x12345678, expectedType);
    WriteUInt32BE(ar, tvb::kTagEnd);
    WriteUInt32BE(ar, 0);
    // A record read and not yet looked at keeps its results deferred: they
    // are those it wrote.
    if (!ResultsDeferred()) EvaluateAllResults();
    return kOk;
  }

  const uint64_t start = ar.GetPosition();
  const uint32_t id = tvb::ReadDocumentId(ar);
  m_nStateWord = 0;
  if (id == tvb::kDocPmdBasic && expectedType == kTypeBasic) {
    SetMeasurementType(kTypeBasic);
  } else if (id == tvb::kDocPmdFull && expectedType == kTypeFull) {
    SetMeasurementType(kTypeFull);
  } else {
    // Another record kind's document: left for it.
    tvb::SeekTo(ar, start);
    return kOtherDocument;
  }
  ReadTagLoop(ar);
  TellWithoutRisingStep(ar);
  DeferResults();
  return kOk;
}

int CMeasurementPMD::ReadTag(CArchive& ar, uint32_t tag) {
  switch (tag) {
    case tvb::kTagPmdTable2:
      RefuseSecondTable(ar);
      ReadTable(ar, false);
      return 0;
    case tvb::kTagPmdTable3:
    case tvb::kTagPmdTable3b:
      RefuseSecondTable(ar);
      ReadTable(ar, true);
      return 0;
    case tvb::kTagAbsolutePower: {
      int32_t flag;
      if (tvb::ReadInt32Payload(ar, tvb::ReadLength(ar), flag)) m_nAbsolutePower = flag;
      return 0;
    }
    default:
      return CMeasurementGeneric::ReadTag(ar, tag);
  }
}

void CMeasurementPMD::ReadTable(CArchive& ar, bool full) {
  uint32_t columns, rows;
  ReadUInt32BE(ar, columns);
  ReadUInt32BE(ar, rows);
  // Rows of no columns hold no values: the file cannot vouch for them.
  if (columns == 0) rows = 0;
  // More rows than a record holds: a count a flipped bit made so, told.
  if (rows > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
    tvb::DamagedRecord(
        ar, travo::StrFormat("its table claims %u rows of %u columns, more than a record holds", rows, columns));
  // A file cut inside the table keeps every row whose wavelength it holds
  // (the table goes column by column, so the wavelengths come first), each
  // with its values as far as the file goes and unknown behind. A row count
  // the file cannot back costs no more than one row per wavelength cell the
  // file holds, as a whole table of that many rows would.
  // Zeros a crash left behind the data hold no values: the table is read as
  // far as the data go, as in a file cut there.
  const uint64_t cellsLeft = tvb::CellsLeft(ar);
  const bool cut = static_cast<uint64_t>(columns) * rows > cellsLeft;
  // A file that still ends as a whole record does was not cut: the count is
  // wrong, and the cells behind the real table are other tags' bytes, never
  // values to show.
  if (cut && tvb::EndsWithEndTag(ar))
    tvb::DamagedRecord(
        ar, travo::StrFormat("its table claims %u rows of %u columns, more than the file holds", rows, columns));
  // A row is 16 floats, a cell in the file one: rows of which the file
  // holds only the wavelength cost 16 times their bytes. Up to a floor that
  // holds every real sweep whole, each such row is kept; beyond it, the rows
  // of a cut table cost at most four times the bytes of the cells read.
  const uint64_t rowsRead = std::min<uint64_t>(rows, cellsLeft);
  const uint64_t affordable = std::max<uint64_t>(cellsLeft * 4 * kMaxCutTableCost / (kRowFloats * 4), kCutRowsFloor);
  const uint32_t kept = cut ? static_cast<uint32_t>(std::min(rowsRead, affordable)) : rows;
  if (kept < rowsRead)
    ar.NoteDamage(
        travo::StrFormat("its table is cut inside its first columns: the first %u of the %llu rows read "
                         "are shown",
                         kept, static_cast<unsigned long long>(rowsRead)));
  // Rows that cannot be had fail the record: reading on would take the
  // values for tags.
  UseFullRows();
  if (SetRowCount(static_cast<int>(kept)) != kOk)
    throw CArchiveException(CArchiveException::genericException, tvb::ArchivePath(ar));
  ClearRows(0);
  if (rows == 0) return;  // no values, whatever the column count says
  // Columns this record does not keep (the dB column of the basic table,
  // and any beyond the known ones) are read and dropped, so that the reader
  // stays on the tags behind the table.
  // The table is stored column by column, so a cut file reaches only the
  // columns its cells cover: the map is sized to those, never to the count
  // the file claims.
  const uint64_t mapped = cut ? std::min<uint64_t>(columns, cellsLeft / rows + 1) : columns;
  std::vector<int> offsets(static_cast<size_t>(mapped), -1);
  const int* map = full ? kFullColumns : kBasicColumns;
  const uint64_t known = full ? 16 : 5;
  for (uint64_t c = 0; c < std::min(mapped, known); ++c) offsets[c] = map[c];
  auto* values = reinterpret_cast<float*>(m_pData);
  const auto stride = static_cast<size_t>(m_nRowSize / 4);
  if (!cut) {
    const uint64_t cellsAt = ar.GetPosition();
    tvb::ReadFloatTable(ar, values, rows, stride, offsets.data(), offsets.size());
    // The table has no length of its own: a tag right behind its cells is
    // what tells that its counts are right. A count one off shifts every
    // column by cells and leaves the reader out of step. Rows that cannot be
    // vouched for are not shown.
    tvb::EndOfTableOrDamage(ar, rows, columns, [this] { SetRowCount(0); });
    LeaveOutZeroRunsOverColumnEnds(ar, cellsAt, rows, offsets);
    LeaveOutRowsWithoutWavelength(ar);
    return;
  }
  std::fill(values, values + static_cast<size_t>(kept) * stride, std::numeric_limits<float>::quiet_NaN());
  // The claimed column count bounds the cells read; the cells in the file
  // (fewer) never reach a column beyond the map.
  tvb::ReadCutFloatTable(ar, values, rows, kept, stride, offsets.data(), columns, cellsLeft);
  tvb::EndAtDataEnd(ar, rows);
  LeaveOutRowsWithoutWavelength(ar);
}

void CMeasurementPMD::LeaveOutZeroRunsOverColumnEnds(CArchive& ar, uint64_t cellsAt, uint32_t rows,
                                                     const std::vector<int>& offsets) {
  // The table is stored column by column. A hole a crash or a disk left (a
  // 4 KiB block of zero bytes) inside it zeroes a run of cells that, unless
  // the table is small, reaches over the end of a column into the next: the
  // last values of one column and the first of the next are 0 together.
  // Measured values are not so: what a record holds as 0 for a value it did
  // not measure is a whole column of zeros, and an evaluation may leave a
  // column's first or last values 0 (a derivative has no neighbour there),
  // beside such columns too. So a run of zero cells that begins inside one
  // column and ends inside a later one, or runs from the wavelengths (never
  // 0 in a sweep) into the DGD, is no values: its cells are unread, as the
  // rows a cut table did not reach, and so is a cell beside it that the
  // hole reaches in part (its bytes toward the hole zero). A run inside one
  // column, or one that starts or ends with a column, cannot be told from
  // measured zeros and is taken.
  const auto stride = static_cast<size_t>(m_nRowSize / 4);
  // In a table of one row every run is whole columns.
  if (rows < 2 || static_cast<uint32_t>(GetRowCount()) != rows || stride == 0 || offsets.empty()) return;
  auto* values = reinterpret_cast<float*>(m_pData);
  const size_t columns = offsets.size();
  // Such a run holds the last cell of a column, or the first of one behind
  // it: without a zero there (among the columns kept) there is none, and the
  // table is not read again. A column read and dropped is looked at in the
  // file.
  bool suspect = false;
  for (size_t c = 0; c < columns && !suspect; ++c) {
    if (offsets[c] < 0) {
      suspect = true;
      break;
    }
    for (const size_t r : {size_t{0}, size_t{rows} - 1})
      suspect = suspect || std::bit_cast<uint32_t>(values[r * stride + static_cast<size_t>(offsets[c])]) == 0;
  }
  if (!suspect) return;
  const uint64_t back = ar.GetPosition();
  const uint64_t cells = uint64_t{rows} * columns;
  std::vector<uint32_t> words(static_cast<size_t>(cells));
  ar.SeekTo(cellsAt);
  constexpr uint64_t kBlockCells = uint64_t{1} << 24;
  for (uint64_t at = 0; at < cells; at += kBlockCells)
    ar.ReadExact(words.data() + at, static_cast<unsigned>(std::min(kBlockCells, cells - at) * 4));
  ar.SeekTo(back);
  // What is told is what the user loses: the values shown as unknown
  // (cells of the columns the record keeps), and the rows they are in. A run
  // over two columns leaves out a cell of each of many rows, no row whole.
  std::vector<bool> touched(rows, false);
  int touchedRows = 0;
  uint64_t leftValues = 0;
  bool found = false;
  uint64_t firstByte = 0;
  auto leaveOut = [&](uint64_t cell) {
    const size_t c = static_cast<size_t>(cell / rows);
    const size_t r = static_cast<size_t>(cell % rows);
    if (offsets[c] < 0) return;
    float& value = values[r * stride + static_cast<size_t>(offsets[c])];
    if (!std::isnan(value)) ++leftValues;
    value = std::numeric_limits<float>::quiet_NaN();
    if (!touched[r]) {
      touched[r] = true;
      ++touchedRows;
    }
  };
  auto judge = [&](uint64_t from, uint64_t to) {
    const bool startsColumn = from % rows == 0, endsColumn = to % rows == 0;
    const bool crosses = from / rows != (to - 1) / rows;
    const bool overWavelengths = from < rows && to > rows;
    if (!crosses || ((startsColumn || endsColumn) && !overWavelengths)) return;
    if (!found) firstByte = cellsAt + from * 4;
    found = true;
    for (uint64_t cell = from; cell < to; ++cell) leaveOut(cell);
    // The words are big-endian in the file.
    if (from > 0 && (CArchive::ByteSwap(words[from - 1]) & 0xFFu) == 0) leaveOut(from - 1);
    if (to < cells && (CArchive::ByteSwap(words[to]) >> 24) == 0) leaveOut(to);
  };
  uint64_t runStart = UINT64_MAX;
  for (uint64_t cell = 0; cell < cells; ++cell) {
    if (words[cell] == 0) {
      if (runStart == UINT64_MAX) runStart = cell;
    } else if (runStart != UINT64_MAX) {
      judge(runStart, cell);
      runStart = UINT64_MAX;
    }
  }
  if (runStart != UINT64_MAX) judge(runStart, cells);
  if (leftValues == 0) return;
  const std::string what = travo::StrFormat(
      "from byte %llu on it holds zeros that run over the end of a column of its table: %llu values in %d of its %u "
      "rows are left out where they are zero",
      static_cast<unsigned long long>(firstByte), static_cast<unsigned long long>(leftValues), touchedRows, rows);
  ar.NoteDamage(what);
  if (GetDamage().empty()) SetDamage(what);
}

void CMeasurementPMD::LeaveOutRowsWithoutWavelength(CArchive& ar) {
  // A sweep's wavelengths rise from above 0: a wavelength of 0 or below
  // among them is a cell zeroed in the file (a hole a crash or a disk left),
  // never a place on the axis. Its row holds nothing that can be placed;
  // taken as it is, it stretches the axis to 0 and gives its neighbour a
  // step over the whole sweep in every average. Such a row is kept as
  // unread, as the rows a cut table did not reach are.
  const int rows = GetRowCount();
  const auto stride = static_cast<size_t>(m_nRowSize / 4);
  if (rows == 0 || stride == 0) return;
  auto* values = reinterpret_cast<float*>(m_pData);
  bool swept = false;
  for (int r = 0; r < rows && !swept; ++r) swept = values[static_cast<size_t>(r) * stride] > 0.0f;
  if (!swept) return;
  int left = 0;
  for (int r = 0; r < rows; ++r) {
    float* row = values + static_cast<size_t>(r) * stride;
    if (!(row[0] <= 0.0f)) continue;  // a wavelength, or a row unread already
    std::fill(row, row + stride, std::numeric_limits<float>::quiet_NaN());
    ++left;
  }
  if (left == 0) return;
  const std::string what =
      travo::StrFormat("%d of the %d rows of its table hold a wavelength of 0 or below and are left out", left, rows);
  ar.NoteDamage(what);
  if (GetDamage().empty()) SetDamage(what);
}

// --- Text --------------------------------------------------------------------

int CMeasurementPMD::ReadAscii(CArchive& ar) {
  if (ar.IsStoring()) {
    const bool full = m_nMeasurementType == kTypeFull;
    for (int row = 0; row < GetRowCount(); ++row) {
      const std::array<float, kRowFloats> f = GetMatrixRow(row);
      std::string line;
      if (full) {
        line = travo::StrFormat("%.7e", static_cast<double>(f[0]));
        for (int i = 1; i < 15; ++i) line += travo::StrFormat(" %.5e", static_cast<double>(f[kFullText[i]]));
        line += '\n';
      } else {
        line = travo::StrFormat("%.5e %.5e %.5e %.5e %.5e\n", static_cast<double>(f[0]), static_cast<double>(f[1]),
                                static_cast<double>(f[3]), 10.0 * std::log10(static_cast<double>(f[4])),
                                static_cast<double>(f[4]));
      }
      WriteStringBytes(ar, line);
    }
    EvaluateAllResults();
    return kOk;
  }

  const uint64_t size = ar.GetRemaining();
  if (size > kMaxAsciiBytes) return kNotSupported;
  std::string text(static_cast<size_t>(size), '\0');
  if (size) ar.ReadExact(text.data(), static_cast<unsigned>(size));
  // The first line decides the layout; a line that holds other numbers is a
  // row of unknown values, never one read from other columns.
  static constexpr size_t kLayouts[] = {4, 5, 15};
  travo::TextRows read;
  if (!travo::ReadTextRows(std::move(text), kLayouts, read)) {
    if (read.damage.empty()) return kNotSupported;
    ar.NoteDamage(read.damage);
    return kBadFile;
  }
  if (read.rows.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return kNotSupported;
  const size_t count = read.layout;
  std::vector<float> rows(read.rows.size() * kRowFloats, std::numeric_limits<float>::quiet_NaN());
  for (size_t i = 0; i < read.rows.size(); ++i) {
    const std::vector<double>& n = read.rows[i];
    if (n.empty()) continue;
    float* f = rows.data() + i * kRowFloats;
    std::fill(f, f + kRowFloats, 0.0f);
    if (count == 15) {
      for (size_t j = 0; j < 15; ++j) f[kFullText[j]] = static_cast<float>(n[j]);
    } else {
      f[0] = static_cast<float>(n[0]);
      f[1] = static_cast<float>(n[1]);
      f[3] = static_cast<float>(n[2]);
      f[4] =
          count == 4 ? static_cast<float>(std::pow(10.0, static_cast<float>(n[3]) / 10.0)) : static_cast<float>(n[4]);
    }
  }
  UseFullRows();
  if (SetRowCount(static_cast<int>(read.rows.size())) != kOk) return kBufferFailed;
  std::memcpy(m_pData, rows.data(), rows.size() * sizeof(float));
  SetMeasurementType(count == 15 ? kTypeFull : kTypeBasic);
  if (!read.damage.empty()) {
    ar.NoteDamage(read.damage);
    SetDamage(read.damage);
  }
  TellWithoutRisingStep(ar);
  EvaluateAllResults();
  return kOk;
}

void CMeasurementPMD::WriteAsciiFile(std::string& out, int rows, int columns, const double* values,
                                     const std::vector<std::string>& titles) {
  travo::IAppLocale& app = travo::AppLocale();
  const char list = app.GetListSeparator();
  const char decimal = app.GetDecimalSeparator();
  out += travo::StrFormat("Title:%c%s\n", list, GetProperties().GetStringEx("Title").c_str());
  out += travo::StrFormat("Operator:%c%s\n", list, GetProperties().GetStringEx("Operator").c_str());
  out += travo::StrFormat("Comment:%c%s\n", list,
                          travo::RemoveLineFeeds(GetProperties().GetStringEx("Comment"), true).c_str());
  out += travo::StrFormat("Date:%c%s\n", list, GetProperties().GetStringEx("Date").c_str());
  out += travo::StrFormat("TimeCount [s]:%c", list);
  out += travo::FormatDecimal("%.3f\n", GetProperties().GetDouble("TimeCount", 0.0), decimal);
  static const char* const kResults[][2] = {
      {"PMD [ps]:%c", "PMD"},
      {"AvrgPDL [dB]:%c", "AvrgPDL"},
      {"Loss [mW/Rel]:%c", "Loss"},
      {"SOPMD [ps^2]:%c", "SOPMD"},
      {"PCD [ps^2]:%c", "PCD"},
      {"Depol [ps^2]:%c", "Depol"},
      {"Resolution [nm]:%c", "Resolution"},
  };
  for (const auto& entry : kResults) {
    out += travo::StrFormat(entry[0], list);
    out += travo::FormatDecimal("%.5g\n", GetProperties().GetDouble(entry[1], 0.0), decimal);
  }
  out += '\n';
  CMeasurementGeneric::WriteAsciiFile(out, rows, columns, values, titles);
}

// --- Engine and spreadsheet ----------------------------------------------------

int CMeasurementPMD::ExportMatlab(int flags, const std::string& file) {
  if (GetProperties().ExportMatlab("Info", 0) == 0) return kNotSupported;
  travo::NumericEngineSession engine;
  if (!engine) return kNotSupported;
  travo::IAppEnvironment& app = travo::AppEnvironment();
  engine->EvalString(travo::StrFormat("AddPath('%s');", travo::EngineQuoted(app.GetMatlabFolder()).c_str()));
  int columns = 0;
  std::vector<double> values;
  std::vector<std::string> titles;
  const int rows = GetColumnTitles(columns, values, titles);
  engine->PutMatrix("Temp", values.data(), rows, columns);
  engine->EvalString("clear Data;");
  if (m_nMeasurementType == kTypeFull)
    engine->EvalString(
        "Data.Lambda=Temp(:,1);Data.DGD=Temp(:,2);Data.PDL=Temp(:,3);Data.Power=Temp(:,4);"
        "Data.PDLDivided=Temp(:,5:6);Data.PDLPSP=Temp(:,7:9);Data.PSP=Temp(:,10:12);Data.PMD2nd=Temp(:,13);"
        "Data.DOP=Temp(:,14);Data.PCD=Temp(:,15);Data.Depol=Temp(:,16);clear Temp;");
  else
    engine->EvalString("Data.Lambda=Temp(:,1);Data.DGD=Temp(:,2);Data.PDL=Temp(:,3);Data.Power=Temp(:,5);clear Temp;");
  engine->EvalString("Data.Info=Info;clear Info;");
  int setRows = 0, setColumns = 0;
  if (HasDataSet("MuellerMatrix") && GetDataSetNames("MuellerMatrix", setRows, setColumns, values, titles) == kOk) {
    engine->PutMatrix("Temp", values.data(), setRows, setColumns);
    engine->EvalString("Data.Mueller=Temp;clear Temp;");
  }
  if (HasDataSet("JonesMatrix") && GetDataSetNames("JonesMatrix", setRows, setColumns, values, titles) == kOk) {
    engine->PutMatrix("Temp", values.data(), setRows, setColumns);
    engine->EvalString("Data.Jones=Temp(:,1:4)+i.*Temp(:,5:8);clear Temp;");
  }
  if (!file.empty()) return travo::EngineSave(engine.Engine(), file, "Data");
  if (!(flags & 1))
    engine->EvalString(travo::AppSettings().GetSettingString("Options", "MATLABExportPMD", "OnExportPMD;"));
  return kOk;
}

int CMeasurementPMD::ExportExcel() {
  travo::IAppCounters& app = travo::AppCounters();
  app.RaiseBusyCount();
  int rows = 0, columns = 0;
  std::vector<double> values;
  std::vector<std::string> titles;
  int status = ChooseDataSet(rows, columns, values, titles);
  if (status == kOk) status = TheExcelExport().WriteMatrix(1, values.data(), rows, columns, titles, 0, 0);
  app.LowerBusyCount();
  return status;
}
