// The chromatic-dispersion text-file import.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "BinFile.h"
#include "CDFile.h"
#include "DispersionFit.h"
#include "Fiddock.h"
#include "FiddockImport.h"
#include "FiddockText.h"
#include "RecordStores.h"
#include "TextEncoding.h"

using travo::fiddock::Format;

namespace {

constexpr double kLightSpeed = 299792458.0;
constexpr size_t kChunkChars = 99;  // characters per line read
constexpr size_t kMaxKeptLines = 100;
constexpr size_t kMaxTextChars = 100;

CDFileValues g_values;

bool StartsWith(const std::string& line, const char* prefix) {
  return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Base-10 signed integer after leading blanks, stopping at the first
// non-digit; saturates at the 32-bit range; no digits give 0.
int32_t ParseInt(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t value = 0;
  while (*s >= '0' && *s <= '9') {
    value = value * 10 + (*s++ - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}

// Drops an incomplete UTF-8 sequence at either end of a text cut out of a
// longer line.
std::string TrimBrokenUtf8Edges(std::string text) {
  size_t begin = 0;
  while (begin < text.size() && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) ++begin;
  text.erase(0, begin);
  size_t end = text.size();
  size_t lead = end;
  while (lead > 0 && end - lead < 4) {
    --lead;
    const unsigned char c = static_cast<unsigned char>(text[lead]);
    if ((c & 0xC0) != 0x80) {
      const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (end - lead < need) text.erase(lead);
      break;
    }
  }
  return text;
}

// Reads the next line of at most kChunkChars characters, line end included,
// with CR LF read as LF. False at end of file with nothing read.
bool ReadChunk(FILE* file, std::string& chunk) {
  chunk.clear();
  while (chunk.size() < kChunkChars) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::getc(file);
      if (next == '\n')
        c = '\n';
      else if (next != EOF)
        std::ungetc(next, file);
    }
    chunk += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !chunk.empty();
}

struct TextKey {
  const char* key;
  std::string* value;
};
struct NumberKey {
  const char* key;
  int32_t* value;
};

std::string AscTime(int32_t stamp) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t t = stamp;
  struct tm utc;
  if (gmtime_r(&t, &utc) == nullptr || utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11)
    return std::string();
  return Format("%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[utc.tm_wday], kMonths[utc.tm_mon], utc.tm_mday, utc.tm_hour,
                utc.tm_min, utc.tm_sec, 1900 + utc.tm_year);
}

// "%ld.%02ld" of a wavelength in pm, in nm truncated to two decimals.
std::string NmText(int64_t pm) {
  return Format("%ld.%02ld", static_cast<long>(pm / 1000), static_cast<long>((pm % 1000) / 10));
}

// The value of NmText(pm) as a number: a whole count of 10 pm divided by 100
// is rounded once, to the same double as reading the text would give.
double NmValue(int64_t pm) { return static_cast<double>((pm / 1000) * 100 + (pm % 1000) / 10) / 100.0; }

// Whole ps/nm compared with 32-bit limits: beyond the 32-bit range every
// verdict is the same, and the relative rounding has room to add.
int64_t SaturatingTrunc(double v) {
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

double NmToTHz(double nm) { return (kLightSpeed / (nm / 1e9)) / 1e12; }
double THzToNm(double thz) { return (kLightSpeed / (thz * 1e12)) * 1e9; }

CDFileValues& CDValues() { return g_values; }

void ResetCDValues() { g_values = CDFileValues(); }

short ReadCDTextFile(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kBinErrOpen;
  std::vector<std::string> lines;
  std::string chunk;
  while (lines.size() < kMaxKeptLines && ReadChunk(file, chunk)) {
    // The line is a C string: a zero byte ends it.
    const size_t zero = chunk.find('\0');
    if (zero != std::string::npos) chunk.erase(zero);
    if (chunk.size() > 2) lines.push_back(chunk);
  }
  std::fclose(file);

  CDFileValues& v = g_values;
  const TextKey instrumentKeys[] = {
      {"Type", &v.instrumentType}, {"SerialNo", &v.instrumentSerialNo}, {"FW-Rev", &v.instrumentFwRev}};
  const TextKey moduleKeys[] = {{"Type", &v.moduleType},
                                {"SerialNo", &v.moduleSerialNo},
                                {"FW-Rev", &v.moduleFwRev},
                                {"Calibrated", &v.moduleCalibrated}};
  const TextKey commentKeys[] = {{"Label0", &v.commentLabels[0]},      {"Label1", &v.commentLabels[1]},
                                 {"Label2", &v.commentLabels[2]},      {"Label3", &v.commentLabels[3]},
                                 {"Label4", &v.commentLabels[4]},      {"Contents0", &v.commentContents[0]},
                                 {"Contents1", &v.commentContents[1]}, {"Contents2", &v.commentContents[2]},
                                 {"Contents3", &v.commentContents[3]}, {"Contents4", &v.commentContents[4]}};
  // Longer names come before the names they begin with.
  const NumberKey settingKeys[] = {
      {"Domain", &v.domain},           {"RangeStart", &v.rangeStart}, {"AbsDispMin", &v.absDispMin},
      {"RangeEnd", &v.rangeEnd},       {"StepWidth", &v.stepWidth},   {"DBySlope", &v.dBySlope},
      {"AbsDispMax", &v.absDispMax},   {"RelDispMin", &v.relDispMin}, {"RelDispMax", &v.relDispMax},
      {"AutoFit", &v.autoFit},         {"Equation", &v.equation},     {"AutoLength", &v.autoLength},
      {"FiberLength", &v.fiberLength}, {"AbsDisp", &v.absDisp}};
  const NumberKey measurementKeys[] = {{"Timestamp", &v.timestamp}, {"FiberLength", &v.measuredFiberLength},
                                       {"Lambda0", &v.lambda[0]},   {"TOF0", &v.tof[0]},
                                       {"Lambda1", &v.lambda[1]},   {"TOF1", &v.tof[1]},
                                       {"Lambda2", &v.lambda[2]},   {"TOF2", &v.tof[2]},
                                       {"Lambda3", &v.lambda[3]},   {"TOF3", &v.tof[3]}};
  struct Section {
    const char* header;
    const TextKey* textKeys;
    size_t textCount;
    const NumberKey* numberKeys;
    size_t numberCount;
  };
  const Section sections[] = {
      {"[Instrument]", instrumentKeys, std::size(instrumentKeys), nullptr, 0},
      {"[Module]", moduleKeys, std::size(moduleKeys), nullptr, 0},
      {"[Comments]", commentKeys, std::size(commentKeys), nullptr, 0},
      {"[Settings]", nullptr, 0, settingKeys, std::size(settingKeys)},
      {"[Measurement]", nullptr, 0, measurementKeys, std::size(measurementKeys)},
  };

  const Section* current = nullptr;
  bool anyHeader = false;
  for (const std::string& line : lines) {
    bool isHeader = false;
    for (const Section& s : sections) {
      if (StartsWith(line, s.header)) {
        current = &s;
        anyHeader = isHeader = true;
        break;
      }
    }
    if (isHeader || current == nullptr) continue;
    for (size_t k = 0; k < current->textCount; ++k) {
      const TextKey& key = current->textKeys[k];
      if (!StartsWith(line, key.key)) continue;
      // The value begins one character (the separator) behind the key and
      // runs to the line end, which is not part of it.
      const size_t from = std::strlen(key.key) + 1;
      std::string value = from < line.size() ? line.substr(from, kMaxTextChars) : std::string();
      if (!value.empty() && value.back() == '\n') value.pop_back();
      *key.value = value;
    }
    for (size_t k = 0; k < current->numberCount; ++k) {
      const NumberKey& key = current->numberKeys[k];
      if (!StartsWith(line, key.key)) continue;
      // A key line without "=" carries no value and is ignored.
      const size_t eq = line.find('=');
      if (eq != std::string::npos) *key.value = ParseInt(line.c_str() + eq + 1);
      break;
    }
  }

  // Text of a file that is not UTF-8 was written in code page 1252.
  std::string all;
  for (const std::string& line : lines) all += line;
  const bool utf8 = travo::IsValidUtf8(all);
  std::string* texts[] = {&v.instrumentType, &v.instrumentSerialNo, &v.instrumentFwRev, &v.moduleType,
                          &v.moduleSerialNo, &v.moduleFwRev,        &v.moduleCalibrated};
  auto convert = [utf8](std::string& text) { text = utf8 ? TrimBrokenUtf8Edges(text) : travo::Cp1252ToUtf8(text); };
  for (std::string* text : texts) convert(*text);
  for (std::string& text : v.commentLabels) convert(text);
  for (std::string& text : v.commentContents) convert(text);

  FitPoint points[4];
  for (int i = 0; i < 4; ++i) points[i] = FitPoint{static_cast<uint32_t>(v.lambda[i]), static_cast<double>(v.tof[i])};
  SetFitInput(points, 0);
  return anyHeader ? 0 : kBinErrMap;
}

short FormatCDResults(std::vector<std::string>& labels, std::vector<std::string>& values, double*& table,
                      std::vector<std::string>& columnTitles, std::vector<std::string>& columnUnits,
                      std::vector<std::string>& columnAttributes, int32_t& rowCount, int32_t columnIndex[8]) {
  labels.clear();
  values.clear();
  columnTitles.clear();
  columnUnits.clear();
  columnAttributes.clear();
  delete[] table;
  table = nullptr;
  rowCount = 0;
  for (int i = 0; i < 8; ++i) columnIndex[i] = -1;

  const CDFileValues& v = g_values;
  FitPoint points[4];
  for (int i = 0; i < 4; ++i) points[i] = FitPoint{static_cast<uint32_t>(v.lambda[i]), static_cast<double>(v.tof[i])};
  SetFitInput(points, v.autoFit != 0 ? 0 : v.equation);
  const bool fitted = RunDispersionFit() == kFitOk;
  const CDispersionFit& fit = *GetCurrentFit();
  int fiberType = 0;
  const int model = fit.GetModel(&fiberType);

  const int32_t length = v.autoLength != 0 ? v.measuredFiberLength : v.fiberLength;  // mm
  // Values per km need a fibre length; a failed fit has no values to show.
  const bool knownLength = length > 0;
  const bool perKm = fitted && knownLength;
  const std::string none = "--.--";

  auto add = [&](std::string label, std::string value) {
    labels.push_back(std::move(label));
    values.push_back(std::move(value));
  };
  add("Instr. Type", v.instrumentType);
  add("Instr. SerialNo", v.instrumentSerialNo);
  add("Instr. FW-Rev", v.instrumentFwRev);
  add("Module Type", v.moduleType);
  add("Module SerialNo", v.moduleSerialNo);
  add("Module FW-Rev", v.moduleFwRev);
  add("Module Calibrated", v.moduleCalibrated);
  for (int i = 0; i < 5; ++i) add("Comment " + v.commentLabels[i], v.commentContents[i]);
  if (v.absDisp != 0) {
    add("AbsDispMin [ps/nm]", Format("%ld", static_cast<long>(v.absDispMin)));
    add("AbsDispMax [ps/nm]", Format("%ld", static_cast<long>(v.absDispMax)));
  } else {
    add("RelDispMin [ps/(nm*km)]", Format("%ld", static_cast<long>(v.relDispMin)));
    add("RelDispMax [ps/(nm*km)]", Format("%ld", static_cast<long>(v.relDispMax)));
  }
  add("Timestamp", AscTime(v.timestamp));
  add("FiberLength Mode", v.autoLength != 0 ? "auto" : "manual");
  add("FiberLength [m]", Format("%lu", static_cast<unsigned long>((static_cast<uint32_t>(length) + 500u) / 1000u)));
  add("FiberType", FiberTypeName(fiberType));
  add("CurveFit", ModelName(model));
  add("R2", fitted && std::isfinite(fit.r2) ? Format("%0.2f", fit.r2) : none);
  add("Lambda0 [nm]", fitted ? NmText(fit.lambda0) : none);
  double at1550[3];
  fit.Evaluate(1550000, at1550);
  add("S0 [ps/(nm2*km)]", perKm ? Format("%5.3f", fit.slope0 * 1e12 / length) : none);
  add("D1550 [ps/(nm*km)]", perKm ? Format("%5.2f", at1550[1] * 1e9 / length) : none);

  const bool wavelengthDomain = v.domain != 0;
  const char* const titles[8] = {
      "*No.",       "*Pass/Fail", wavelengthDomain ? "Wavelength" : "Frequency", "absolute D",
      "relative D", "Slope",      v.dBySlope == 1 ? "D/Slope" : "Slope/D",       "RGD"};
  const std::string units[8] = {"",
                                "",
                                wavelengthDomain ? "nm" : "THz",
                                "ps/nm",
                                "ps/(nm*km)",
                                "ps/(nm\u00B2*km)",
                                v.dBySlope == 1 ? "nm" : "1/nm",
                                "ps/km"};
  for (int i = 0; i < 8; ++i) {
    columnTitles.push_back(titles[i]);
    columnUnits.push_back(units[i]);
    columnAttributes.push_back("0");
    columnIndex[i] = i;
  }

  // The table needs a fit, a positive range in rising order with a step of
  // at least one pm, and for relative limits a fibre length of at least one
  // km after rounding. Otherwise it stays empty. With absolute limits a
  // table without a fibre length is still sound: only its columns per km
  // are undefined (NaN).
  const int64_t step = v.stepWidth / 10;
  if (!fitted || step <= 0 || v.rangeStart <= 0 || v.rangeEnd < v.rangeStart) return 0;
  const int64_t rows = ((int64_t{v.rangeEnd} - v.rangeStart) + step - 1) / step + 1;
  if (rows > kMaxCDRows) return 0;
  const uint32_t km = knownLength ? (static_cast<uint32_t>(length) + 50000u) / 1000000u : 0u;
  if (v.absDisp == 0 && km == 0) return 0;
  const double undefined = std::numeric_limits<double>::quiet_NaN();
  const double f0 = NmToTHz(v.rangeStart / 1000.0);
  const double df = step * kLightSpeed / (static_cast<double>(v.rangeStart) * v.rangeEnd);
  if (!wavelengthDomain) {
    // The frequencies fall from the start; the last must still be a
    // wavelength we can evaluate.
    const double fLast = f0 - static_cast<double>(rows - 1) * df;
    if (!(fLast > 0.0) || !(THzToNm(fLast) * 1000.0 < 4294967295.0)) return 0;
  }

  table = new double[static_cast<size_t>(rows) * 8];
  rowCount = static_cast<int32_t>(rows);
  for (int64_t i = 0; i < rows; ++i) {
    double* row = table + i * 8;
    int64_t lambda;
    if (wavelengthDomain) {
      lambda = v.rangeStart + i * step;
      row[2] = NmValue(lambda);
    } else {
      const double f = f0 - static_cast<double>(i) * df;
      lambda = static_cast<int64_t>(THzToNm(f) * 1000.0);
      row[2] = f;
    }
    double value[3];
    fit.Evaluate(static_cast<unsigned>(lambda), value);
    const double rgd = value[0], d = value[1], s = value[2];

    const double dPsNm = 1000.0 * d;
    bool pass = false;
    if (std::isfinite(dPsNm)) {
      const int64_t whole = SaturatingTrunc(dPsNm);
      if (v.absDisp != 0) {
        pass = v.absDispMin <= whole && whole <= v.absDispMax;
      } else {
        const int64_t k = km;
        const int64_t relative = (whole + k / 2) / k;
        pass = v.relDispMin <= relative && relative <= v.relDispMax;
      }
    }
    row[0] = static_cast<double>(i + 1);
    row[1] = pass ? 1.0 : 0.0;
    row[3] = dPsNm;
    row[4] = knownLength ? d * 1e9 / length : undefined;
    row[5] = knownLength ? s * 1e12 / length : undefined;
    row[6] = v.dBySlope == 1 ? d / (1000.0 * s) : 1000.0 * s / d;
    row[7] = knownLength ? (rgd - fit.rgd0) * 1e6 / length : undefined;
  }
  return 0;
}

CTravoCDFile::CTravoCDFile() : tableData(nullptr), rowCount(0) {
  for (int32_t& index : columnIndex) index = -1;
}

CTravoCDFile::~CTravoCDFile() { delete[] tableData; }

short CTravoCDFile::ParseFile() {
  return FormatCDResults(labels, values, tableData, columnTitles, columnUnits, columnAttributes, rowCount, columnIndex);
}

int CDImport(std::string path, CTravoCDFile** out) {
  if (out == nullptr) return kFiddockCannotImport;
  *out = nullptr;
  travo::fiddock::ImportGuard guard;
  try {
    if (!travo::fiddock::HasExtension(path, "cd")) return kFiddockCannotImport;
    if (ReadCDTextFile(path.c_str()) != 0) return kFiddockCannotImport;
    *out = new CTravoCDFile;
    (*out)->ParseFile();
    return kFiddockOk;
  } catch (int code) {
    delete *out;
    *out = nullptr;
    return code != 0 ? code : kFiddockCannotImport;
  } catch (...) {
    delete *out;
    *out = nullptr;
    return kFiddockCannotImport;
  }
}
