#include "MeasurementSOP.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ExcelExport.h"
#include "Format.h"
#include "NumericEngine.h"
#include "RecordExport.h"
#include "StreamPrimitives.h"
#include "TextRows.h"
#include "TvbFormat.h"
#include "services/AppEnvironment.h"
#include "services/AppLocale.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

namespace tvb = travo::tvb;

namespace {

constexpr double kSpeedOfLight = 299792458.0;
// A text file larger than this is not a SOP table this program wrote.
constexpr uint64_t kMaxAsciiBytes = uint64_t{1} << 30;
// S0..S3 of a row, as the table stores them.
constexpr int kColumnOffsets[4] = {0, 1, 2, 3};
// Slots of the obsolete settings record's list (read and dropped).
constexpr int kLegacySlots = 20;

void Warn(const std::string& text, int line) { travo::AppLog().LogWarning(text, __FILE__, line); }

void WriteFloatBE(CArchive& ar, float value) { WriteUInt32BE(ar, std::bit_cast<uint32_t>(value)); }

float ReadFloatBE(CArchive& ar) {
  uint32_t bits;
  ReadUInt32BE(ar, bits);
  return std::bit_cast<float>(bits);
}

}  // namespace

IMPLEMENT_DYNCREATE(CMeasurementSOP, CMeasurementGeneric)

CMeasurementSOP::CMeasurementSOP() {
  m_nRowSize = static_cast<int>(sizeof(CStokesVector));
  m_nMeasurementType = kMeasurementType;
}

CStokesVector CMeasurementSOP::GetStokes(int row) const {
  CStokesVector v;
  if (row < 0 || row >= GetRowCount() || !GetData() || m_nRowSize <= 0) return v;
  const size_t rowSize = static_cast<size_t>(m_nRowSize);
  std::memcpy(&v, GetData() + static_cast<size_t>(row) * rowSize, std::min(rowSize, sizeof v));
  return v;
}

CStokesVector* CMeasurementSOP::GetStokesRows() {
  UseStokesRows(true);
  return reinterpret_cast<CStokesVector*>(GetData());
}

void CMeasurementSOP::UseStokesRows(bool keep) {
  constexpr size_t kStokesBytes = sizeof(CStokesVector);
  if (m_nRowSize == static_cast<int>(kStokesBytes)) return;
  const int rows = keep ? GetRowCount() : 0;
  const size_t oldSize = m_nRowSize > 0 ? static_cast<size_t>(m_nRowSize) : 0;
  uint8_t* old = m_pData;
  m_pData = nullptr;
  m_nCapacity = 0;
  m_nRowCount = 0;
  m_nRowSize = static_cast<int>(kStokesBytes);
  if (rows > 0 && old && SetRowCount(rows) == kOk) {
    for (int row = 0; row < rows; ++row) {
      uint8_t* to = m_pData + static_cast<size_t>(row) * kStokesBytes;
      std::memset(to, 0, kStokesBytes);
      std::memcpy(to, old + static_cast<size_t>(row) * oldSize, std::min(oldSize, kStokesBytes));
    }
  }
  std::free(old);
}

CLambdaLog& CMeasurementSOP::GetLambdaLog() {
  if (!m_pLambdaLog) m_pLambdaLog = std::make_unique<CLambdaLog>();
  return *m_pLambdaLog;
}

const CLambdaLog& CMeasurementSOP::GetLambdaLog() const {
  static const CLambdaLog kNone;
  return m_pLambdaLog ? *m_pLambdaLog : kNone;
}

float CMeasurementSOP::GetPowerScale() const {
  double range = m_Properties.GetDouble("PeakRange", 0.0);
  double power = m_Properties.GetDouble("PeakPower", 0.0);
  return range > 0.0 && power > 0.0 ? static_cast<float>(range / power) : 1.0f;
}

int CMeasurementSOP::CopyFrom(const CMeasurementGeneric& source, int flags) {
  if (&source == this) return kOk;
  // The log is taken first: the source may be one of this record's own
  // sub-records, which the base copy replaces.
  std::unique_ptr<CLambdaLog> log;
  if (const auto* sop = DynamicDowncast<CMeasurementSOP>(&source); sop && sop->HasWavelengthLog())
    log = std::make_unique<CLambdaLog>(*sop->m_pLambdaLog);
  int status = CMeasurementGeneric::CopyFrom(source, flags);
  if (status != kOk) return status;
  if (log)
    GetLambdaLog() = *log;
  else if (m_pLambdaLog)
    m_pLambdaLog->Reset();
  EvaluateAllResults();
  return kOk;
}

int CMeasurementSOP::Reset(int) {
  int status = CMeasurementGeneric::Reset(0);
  if (status != kOk) return status;
  // Emptied in place: a reference taken by GetLambdaLog stays good.
  if (m_pLambdaLog) m_pLambdaLog->Reset();
  return kOk;
}

// --- X axis ------------------------------------------------------------------

double CMeasurementSOP::GetXValue(int row, int kind) {
  if (kind < 0) kind = m_nXAxisKind;
  if ((kind == axisWavelength || kind == axisFrequency) && HasWavelengthLog()) {
    if (m_pLambdaLog->GetCount() < GetRowCount()) {
      // A log that does not cover every row belongs to another sweep.
      m_pLambdaLog->Reset();
    } else if (row >= 0 && row < m_pLambdaLog->GetCount()) {
      double nm = m_pLambdaLog->GetWavelengths()[row] * 1e9;
      return kind == axisWavelength ? nm : kSpeedOfLight / (nm * 1e-9);
    }
  }
  return CMeasurementGeneric::GetXValue(row, kind);
}

bool CMeasurementSOP::HasXAxis(int kind) {
  if (kind == axisWavelength || kind == axisFrequency) return HasWavelengthLog() || m_dWavelengthStep != 0.0;
  return CMeasurementGeneric::HasXAxis(kind);
}

// --- .tvb --------------------------------------------------------------------

int CMeasurementSOP::WriteBinary(CArchive& ar, int) {
  if (ar.IsStoring()) {
    const int rows = GetRowCount();
    WriteUInt32BE(ar, tvb::kTagDocument);
    WriteUInt32BE(ar, tvb::kDocSop);
    WriteUInt32BE(ar, tvb::kTagSopTable);
    WriteUInt32BE(ar, 2);
    WriteUInt32BE(ar, 1);
    WriteFloatBE(ar, static_cast<float>(m_dWavelengthStart));
    WriteFloatBE(ar, static_cast<float>(m_dWavelengthStart + (rows - 1) * m_dWavelengthStep));
    WriteUInt32BE(ar, 4);
    WriteUInt32BE(ar, static_cast<uint32_t>(rows));
    if (m_nRowSize == static_cast<int>(sizeof(CStokesVector))) {
      tvb::WriteFloatTable(ar, reinterpret_cast<const float*>(GetData()), static_cast<size_t>(rows), 4, kColumnOffsets,
                           4);
    } else {
      // Rows of another kind's size: their Stokes vectors are written.
      std::vector<CStokesVector> stokes(static_cast<size_t>(rows));
      for (int row = 0; row < rows; ++row) stokes[static_cast<size_t>(row)] = GetStokes(row);
      tvb::WriteFloatTable(ar, reinterpret_cast<const float*>(stokes.data()), stokes.size(), 4, kColumnOffsets, 4);
    }
    if (HasWavelengthLog()) {
      WriteUInt32BE(ar, tvb::kTagLambdaLog);
      m_pLambdaLog->Serialize(ar);
    }
    WriteUInt32BE(ar, tvb::kTagTimeScale);
    WriteUInt32BE(ar, 16);
    WriteDoubleBE(ar, m_dTimeOffset);
    WriteDoubleBE(ar, m_dTimeStep);
    WriteTitlePropertiesMarkers(ar);
    WriteSubData(ar);
    WriteUInt32BE(ar, tvb::kTagEnd);
    WriteUInt32BE(ar, 0);
    EvaluateAllResults();
    return kOk;
  }

  const uint64_t start = ar.GetPosition();
  const uint32_t id = tvb::ReadDocumentId(ar);
  if (id != tvb::kDocSopRead && id != tvb::kDocSop) {
    // Another record kind's document: left for it, this record untouched.
    tvb::SeekTo(ar, start);
    return kOtherDocument;
  }
  if (m_pLambdaLog) m_pLambdaLog->Reset();
  m_Properties.RemoveAll();
  ReadTagLoop(ar);
  SetMeasurementType(kMeasurementType);
  EvaluateAllResults();
  return kOk;
}

int CMeasurementSOP::ReadTag(CArchive& ar, uint32_t tag) {
  switch (tag) {
    case tvb::kTagSopTable:
      RefuseSecondTable(ar);
      ReadSopTable(ar);
      return 0;
    case tvb::kTagLambdaLog:
      try {
        GetLambdaLog().Serialize(ar);
      } catch (const CArchiveException& e) {
        if (e.m_cause == CArchiveException::endOfFile) throw;
        // Framed by its own length: the rest of the record still reads.
        Warn("Could not load wavelength log", __LINE__);
      }
      return 0;
    case tvb::kTagSopSettings:
      ReadSettingsTag(ar);
      return 0;
    default:
      return CMeasurementGeneric::ReadTag(ar, tag);
  }
}

void CMeasurementSOP::ReadSopTable(CArchive& ar) {
  uint32_t unused;
  ReadUInt32BE(ar, unused);
  ReadUInt32BE(ar, unused);
  const float start = ReadFloatBE(ar);
  const float end = ReadFloatBE(ar);
  uint32_t columns, rows;
  ReadUInt32BE(ar, columns);
  // Zeros a crash left where the counts should be: the file ends there.
  if (columns != 4 && ar.GetPosition() > tvb::DataEnd(ar)) tvb::EndAtDataEnd(ar);
  if (columns != 4)
    tvb::DamagedRecord(ar, travo::StrFormat("its table of Stokes vectors claims %u columns, not 4", columns));
  ReadUInt32BE(ar, rows);
  // A file cut inside the table (or zeros a crash left in its place) keeps
  // the values read. The table goes column by column (S0 of every row, then
  // S1 ...), so a cut anywhere but in the last column leaves no row whole:
  // every row whose S0 the data reach is kept, with each component the file
  // holds and the others unknown (never 0). Its power shows; its point on
  // the sphere only where all three of S1..S3 were read.
  const uint64_t cellsLeft = tvb::CellsLeft(ar);
  const bool cut = uint64_t{4} * rows > cellsLeft;
  if (cut && tvb::EndsWithEndTag(ar)) tvb::RequireTable(ar, 4, rows, 4);  // a wrong count: damaged
  if (rows > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
    tvb::DamagedRecord(ar,
                       travo::StrFormat("its table of Stokes vectors claims %u rows, more than a record holds", rows));
  const auto kept = static_cast<uint32_t>(cut ? std::min<uint64_t>(rows, cellsLeft) : rows);

  // One row has no step (its start and end are equal).
  const float step = rows == 1 ? 0.0f : (end - start) / static_cast<float>(static_cast<int64_t>(rows) - 1);
  double wavelengthStart = start;
  double wavelengthStep = step;
  double timeStart = 0.0, timeStep = 0.0;
  if (wavelengthStart <= 1.0 || wavelengthStep <= 1e-6) {
    if (wavelengthStart == 0.0) {
      // A range from 0 is a time range.
      timeStep = step;
      wavelengthStart = wavelengthStep = 0.0;
    } else {
      if (!(wavelengthStart > 1.0)) wavelengthStart = 0.0;
      wavelengthStep = 0.0;
    }
  }
  m_dWavelengthStart = wavelengthStart;
  m_dWavelengthStep = wavelengthStep;
  m_dTimeOffset = timeStart;
  m_dTimeStep = timeStep;

  // Rows that cannot be had fail the record: reading on would take the
  // values for tags.
  UseStokesRows(false);
  // No row read whole allocates nothing.
  if ((kept > 0 || GetRowCount() > 0) && SetRowCount(static_cast<int>(kept)) != kOk)
    throw CArchiveException(CArchiveException::genericException, tvb::ArchivePath(ar));
  if (cut) {
    // (Zeros in place of the rest are named as such.)
    if (kept == 0 && cellsLeft * 4 >= ar.GetRemaining())
      ar.NoteDamage(travo::StrFormat("it ends where its table of %u rows begins, before any value of it", rows));
    auto* values = reinterpret_cast<float*>(GetData());
    std::fill(values, values + size_t{4} * kept, std::numeric_limits<float>::quiet_NaN());
    tvb::ReadCutFloatTable(ar, values, rows, kept, 4, kColumnOffsets, 4, cellsLeft);
    tvb::EndAtDataEnd(ar, rows);
  }
  tvb::ReadFloatTable(ar, reinterpret_cast<float*>(GetData()), rows, 4, kColumnOffsets, 4);
  // The table has no length of its own: a tag right behind its cells is
  // what tells that its row count is right.
  tvb::EndOfTableOrDamage(ar, rows, 4, [this] { SetRowCount(0); });
}

void CMeasurementSOP::ReadSettingsTag(CArchive& ar) {
  // Fields are read only while the record's length still covers them.
  const uint32_t length = tvb::ReadLength(ar);
  int64_t left = length;
  uint64_t consumed = 0;
  auto readDouble = [&](double& value) {
    left -= 8;
    if (left < 0) return;
    ReadDoubleBE(ar, value);
    consumed += 8;
  };
  double values[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  for (double& value : values) readDouble(value);
  uint32_t count = 0;
  left -= 4;
  if (left >= 0) {
    ReadUInt32BE(ar, count);
    consumed += 4;
    double slots[kLegacySlots];
    for (double& slot : slots) slot = -256.0;
    // Only what the length holds is read; a count beyond the slots is read
    // and dropped rather than written past them.
    for (uint32_t i = 0; i < count; ++i) {
      if (left < 8) {
        left -= int64_t{8} * (count - i);
        break;
      }
      double value;
      readDouble(value);
      if (i < static_cast<uint32_t>(kLegacySlots)) slots[i] = value;
    }
  }
  double tlsPower = 0.0;
  readDouble(tlsPower);
  tvb::Skip(ar, length - consumed);

  static const char* const kNames[5] = {"SamplingRate", "PeakRange", "PeakPower", "Wavelength", "SweepRate"};
  for (int i = 0; i < 5; ++i) m_Properties.SetDouble(kNames[i], values[i]);
  m_Properties.SetDouble("TLSPower", tlsPower);
}

// --- Text --------------------------------------------------------------------

int CMeasurementSOP::ReadAscii(CArchive& ar) {
  if (ar.IsStoring()) {
    int kind = HasXAxis(axisWavelength) ? axisWavelength : HasXAxis(axisTime) ? axisTime : axisPoints;
    SetXAxisKind(kind);
    const float scale = GetPowerScale();
    for (int row = 0; row < GetRowCount(); ++row) {
      CStokesVector v = GetStokes(row);
      std::string line =
          travo::StrFormat("%10.8le %7.3lf %7.5le %7.3lf %7.3lf %7.3lf %7.5lf\n", GetXValue(row, -1),
                           static_cast<double>(v.GetDOP()), static_cast<double>(v.S0), static_cast<double>(v.S1),
                           static_cast<double>(v.S2), static_cast<double>(v.S3), static_cast<double>(v.S0 * scale));
      WriteStringBytes(ar, line);
    }
    return kOk;
  }

  const uint64_t size = ar.GetRemaining();
  if (size > kMaxAsciiBytes) return kNotSupported;
  std::string text(static_cast<size_t>(size), '\0');
  if (size) ar.ReadExact(text.data(), static_cast<unsigned>(size));

  // The layouts: S0..S3, S0..S3 and a dropped value, or the seven numbers
  // this record writes (S0..S3 third to sixth). A line that holds other
  // numbers is a row of unknown values, never one read from other columns.
  static constexpr size_t kLayouts[] = {4, 5, 7};
  travo::TextRows read;
  if (!travo::ReadTextRows(std::move(text), kLayouts, read)) {
    // A text of this form of which nothing can be taken (its only line
    // cut) is damaged, not a text of another form.
    if (read.damage.empty()) return kNotSupported;
    ar.NoteDamage(read.damage);
    return kBadFile;
  }
  const size_t first = read.layout == 7 ? 2 : 0;
  if (read.rows.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return kNotSupported;
  std::vector<CStokesVector> rows;
  rows.reserve(read.rows.size());
  constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();
  for (const std::vector<double>& numbers : read.rows) {
    if (numbers.empty())
      rows.emplace_back(kUnknown, kUnknown, kUnknown, kUnknown);
    else
      rows.emplace_back(static_cast<float>(numbers[first]), static_cast<float>(numbers[first + 1]),
                        static_cast<float>(numbers[first + 2]), static_cast<float>(numbers[first + 3]));
  }
  UseStokesRows(false);
  if (SetRowCount(static_cast<int>(rows.size())) != kOk) return kBufferFailed;
  std::memcpy(GetData(), rows.data(), rows.size() * sizeof(CStokesVector));
  SetMeasurementType(kMeasurementType);
  if (!read.damage.empty()) {
    ar.NoteDamage(read.damage);
    SetDamage(read.damage);
  }
  return kOk;
}

void CMeasurementSOP::WriteAsciiFile(std::string& out, int rows, int columns, const double* values,
                                     const std::vector<std::string>& titles) {
  travo::IAppLocale& app = travo::AppLocale();
  const char list = app.GetListSeparator();
  const char decimal = app.GetDecimalSeparator();
  auto number = [&](const char* format, double value) {
    std::string text = travo::StrFormat(format, value);
    std::replace(text.begin(), text.end(), '.', decimal);
    return text;
  };
  out += travo::StrFormat("Title:%c%s\n", list, m_Properties.GetStringEx("Title").c_str());
  out += travo::StrFormat("Operator:%c%s\n", list, m_Properties.GetStringEx("Operator").c_str());
  out += travo::StrFormat("Comment:%c%s\n", list, travo::RemoveLineFeeds(m_Properties.GetStringEx("Comment")).c_str());
  static const char* const kLines[][2] = {
      {"Sampling Rate [kHz]:%c", "SamplingRate"},      {"Samples:%c", "Samples"},
      {"Trigger Source:%c", "Trigger Source"},         {"PreTriggerSamples:%c", "PreTriggerSamples"},
      {"PostTriggerSamples:%c", "PostTriggerSamples"}, {"Sense Angle [deg]:%c", "TrigSenseAngle"},
      {"Sense Time [s]:%c", "TrigSenseTime"},
  };
  for (const auto& entry : kLines) {
    out += travo::StrFormat(entry[0], list);
    out += number("%f\n", m_Properties.GetDouble(entry[1], 0.0));
  }
  out += travo::StrFormat("Date:%c%s\n", list, m_Properties.GetStringEx("Date").c_str());
  out += travo::StrFormat("TimeCount [s]:%c", list);
  out += number("%.3f\n", m_Properties.GetDouble("TimeCount", 0.0));
  out += '\n';
  CMeasurementGeneric::WriteAsciiFile(out, rows, columns, values, titles);
}

// --- Data sets, exports, statistics -------------------------------------------

bool CMeasurementSOP::HasDataSet(const std::string& name) {
  return CMeasurementGeneric::HasDataSet(name) || name == "Default";
}

int CMeasurementSOP::GetDataSetNames(const std::string& name, int& rows, int& columns, std::vector<double>& values,
                                     std::vector<std::string>& titles) {
  int status = CMeasurementGeneric::GetDataSetNames(name, rows, columns, values, titles);
  if (status == kOk || name != "Default") return status;
  rows = GetDataSetMatrix(columns, values, titles);
  return kOk;
}

int CMeasurementSOP::GetDataSetMatrix(int& columns, std::vector<double>& data, std::vector<std::string>& titles) {
  const int saved = m_nXAxisKind;
  const int rows = GetRowCount();
  const float scale = GetPowerScale();
  columns = kColumns;
  titles = {"Lambda [nm]", "Time [s]", "DOP", "S0", "S1", "S2", "S3", "Range", "s1", "s2", "s3"};
  data.assign(static_cast<size_t>(rows) * kColumns, 0.0);
  for (int row = 0; row < rows; ++row) {
    const CStokesVector v = GetStokes(row);
    double* out = data.data() + static_cast<size_t>(row) * kColumns;
    out[0] = GetXValue(row, axisWavelength);
    out[1] = GetXValue(row, axisTime);
    out[2] = v.GetDOP();
    out[3] = v.S0;
    out[4] = v.S1;
    out[5] = v.S2;
    out[6] = v.S3;
    out[7] = v.S0 * scale;
    out[8] = v.GetS1Norm();
    out[9] = v.GetS2Norm();
    out[10] = v.GetS3Norm();
  }
  m_nXAxisKind = saved;
  return rows;
}

int CMeasurementSOP::ExportExcel() {
  int columns = 0;
  std::vector<double> data;
  std::vector<std::string> titles;
  const int rows = GetDataSetMatrix(columns, data, titles);
  return TheExcelExport().WriteMatrix(1, data.data(), rows, columns, titles, 0, 0);
}

int CMeasurementSOP::ExportMatlab(int flags, const std::string& file) {
  if (m_Properties.ExportMatlab("Data", 0) == 0) return kNotSupported;
  int columns = 0;
  std::vector<double> data;
  std::vector<std::string> titles;
  const int rows = GetDataSetMatrix(columns, data, titles);
  travo::NumericEngineSession engine;
  if (!engine) return kNotSupported;
  travo::IAppEnvironment& app = travo::AppEnvironment();
  engine->EvalString(travo::StrFormat("AddPath('%s');", travo::EngineQuoted(app.GetMatlabFolder()).c_str()));
  engine->PutMatrix("Temp", data.data(), rows, columns);
  engine->EvalString(
      "Data.Lambda=Temp(:,1);Data.Time=Temp(:,2);Data.DOP=Temp(:,3);Data.SOP=Temp(:,4:7);Data.Range=Temp(:,8);"
      "Data.sop=Temp(:,9:11);clear Temp;");
  if (!file.empty()) return travo::EngineSave(engine.Engine(), file, "Data");
  if (!(flags & 1))
    engine->EvalString(travo::AppSettings().GetSettingString("Options", "MATLABExportSOP", "OnExportSOP;"));
  return kOk;
}

void CMeasurementSOP::ComputeStatistics(double& minDOP, double& maxDOP, double& meanDOP, double& dopOfMean) const {
  minDOP = maxDOP = meanDOP = dopOfMean = 0.0;
  const int rows = GetRowCount();
  if (rows == 0) return;
  CStokesVector sum;
  double sumS0 = 0.0, sumDOP = 0.0;
  for (int row = 0; row < rows; ++row) {
    const CStokesVector v = GetStokes(row);
    const double dop = v.GetDOP();
    if (row == 0 || dop < minDOP) minDOP = dop;
    if (row == 0 || dop > maxDOP) maxDOP = dop;
    sumDOP += dop;
    sum.AddInPlace(v);
    sumS0 += v.S0;
  }
  meanDOP = sumDOP / rows;
  sum.DivideInPlace(static_cast<float>(sumS0));
  dopOfMean = sum.GetDOP();
}

void CMeasurementSOP::GetMeanPower(double& result) const {
  const int rows = GetRowCount();
  double sum = 0.0;
  for (int row = 0; row < rows; ++row) sum += GetStokes(row).S0;
  result = rows ? sum / rows : 0.0;
}
