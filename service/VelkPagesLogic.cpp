#include "VelkPagesLogic.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Calibration.h"
#include "FileUtils.h"
#include "Format.h"
#include "VelkDriverGeneric.h"

namespace travo {

namespace {

constexpr uint32_t kAccessMask = 0x000F0000;
constexpr uint32_t kHiddenMask = 0x00F00000;

// The text without surrounding blanks, tabs and line ends.
std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The whole text as a decimal integer within [low, high].
bool ParseWholeInteger(const std::string& text, long long low, long long high, long long& value) {
  const std::string body = Trimmed(text);
  if (body.empty()) return false;
  // strtoll would skip further blanks and accept them inside "- 1".
  const char first = body[0];
  if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+')) return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(body.c_str(), &end, 10);
  if (errno != 0 || end == body.c_str() || *end != '\0') return false;
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

bool ParseWholeFloat(const std::string& text, float& value) {
  const std::string body = Trimmed(text);
  if (body.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double parsed = std::strtod(body.c_str(), &end);
  if (end == body.c_str() || *end != '\0') return false;
  if (!std::isfinite(parsed) || std::fabs(parsed) > std::numeric_limits<float>::max()) return false;
  value = static_cast<float>(parsed);
  return true;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string BaseName(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

// ---- Common variables -------------------------------------------------------

std::string VariableTypeText(uint32_t type) {
  static const char* const kTexts[] = {
      "Binary",     "UINT8",      "UINT16",          "UINT32",      "INT8",         "INT16",
      "INT32",      "STRING",     "ARRAYUINT8",      "ARRAYUINT16", "ARRAYUINT32",  "ARRAYINT8",
      "ARRAYINT16", "ARRAYINT32", "ARRAYTEXTSTRING", "FLOAT32",     "ARRAYFLOAT32",
  };
  return type < std::size(kTexts) ? kTexts[type] : std::string();
}

bool IsArrayVariableType(uint32_t type) {
  return (type >= kVarArrayUInt8 && type <= kVarArrayTextString) || type == kVarArrayFloat32;
}

VariableReadKind VariableReadAs(uint32_t type) {
  switch (type) {
    case kVarInt16:
    case kVarArrayInt16:
      return VariableReadKind::Int16;
    case kVarString:
    case kVarArrayTextString:
      return VariableReadKind::Text;
    case kVarFloat32:
    case kVarArrayFloat32:
      return VariableReadKind::Float;
    default:
      return VariableReadKind::Int;
  }
}

std::string FormatVariableValue(uint32_t type, int32_t raw) {
  switch (VariableReadAs(type)) {
    case VariableReadKind::Int16:
      return StrFormat("%d", static_cast<int>(static_cast<int16_t>(static_cast<uint32_t>(raw) & 0xFFFF)));
    case VariableReadKind::Float: {
      float value = 0;
      std::memcpy(&value, &raw, sizeof value);
      return StrFormat("%.6g", static_cast<double>(value));
    }
    default:
      return StrFormat("%d", raw);
  }
}

VariableWriteKind VariableWriteAs(uint32_t type) {
  switch (type) {
    case kVarUInt32:
    case kVarArrayUInt32:
    case kVarInt32:
    case kVarArrayInt32:
      return VariableWriteKind::Int;
    case kVarInt16:
    case kVarArrayInt16:
      return VariableWriteKind::Int16;
    case kVarString:
      return VariableWriteKind::Text;
    case kVarFloat32:
    case kVarArrayFloat32:
      return VariableWriteKind::Float;
    default:
      return VariableWriteKind::None;
  }
}

bool ParseVariableValue(uint32_t type, const std::string& text, VariableWriteValue& value) {
  VariableWriteValue parsed;
  parsed.kind = VariableWriteAs(type);
  long long number = 0;
  switch (parsed.kind) {
    case VariableWriteKind::None:
      return false;
    case VariableWriteKind::Int: {
      const bool isUnsigned = type == kVarUInt32 || type == kVarArrayUInt32;
      const long long high = isUnsigned ? 0xFFFFFFFFLL : 0x7FFFFFFFLL;
      if (!ParseWholeInteger(text, -0x80000000LL, high, number)) return false;
      parsed.bits = static_cast<uint32_t>(number);
      break;
    }
    case VariableWriteKind::Int16:
      if (!ParseWholeInteger(text, -0x8000LL, 0xFFFFLL, number)) return false;
      // The instrument takes the 32-bit word of the typed number.
      parsed.bits = static_cast<uint32_t>(static_cast<int32_t>(number));
      break;
    case VariableWriteKind::Text:
      parsed.text = text;
      break;
    case VariableWriteKind::Float:
      if (!ParseWholeFloat(text, parsed.number)) return false;
      break;
  }
  value = parsed;
  return true;
}

std::string VariableAccessText(uint32_t attributes) {
  std::string text = (attributes & kHiddenMask) ? "H" : "";
  switch (attributes & kAccessMask) {
    case 0x10000:
      text += "R";
      break;
    case 0x20000:
      text += "W";
      break;
    case 0x30000:
      text += "RW";
      break;
    default:
      break;
  }
  return text;
}

bool ContinueVariableEnumeration(int result, int id) {
  return (result == 0 || result == kVariableInfoSkipped) && id + 1 < kVariableTableSize;
}

std::vector<std::pair<std::string, int>> VariableTrees(const std::string& modelCode) {
  std::vector<std::pair<std::string, int>> trees = {
      {"0: Common", 0}, {"1: PMDMeasurement", 1}, {"2: Stabilizer", 2}, {"3: Polarimeter", 3}, {"4: PolController", 4},
  };
  if (modelCode == "KX-10") trees.emplace_back("5: Oxbel", 5);
  return trees;
}

std::array<int, 5> VariableColumnWidths(int clientWidth) {
  const int w = clientWidth / 7;
  return {2 * w, static_cast<int>(0.5 * w), static_cast<int>(1.5 * w), w, 2 * w};
}

std::vector<VariableInfo> ReadVariableTree(CVelkDriverGeneric& driver, int tree) {
  std::vector<VariableInfo> table;
  for (int id = 0;; ++id) {
    int type = 0;
    int attributes = 0;
    std::string name;
    const int result = driver.CommonVariableGetInfo(tree, id, type, attributes, name);
    if (result != 0 && result != kVariableInfoSkipped) break;
    VariableInfo info;
    if (result == 0) info = VariableInfo{name, static_cast<uint32_t>(type), static_cast<uint32_t>(attributes)};
    table.push_back(std::move(info));
    if (!ContinueVariableEnumeration(result, id)) break;
  }
  return table;
}

std::string ReadVariableText(CVelkDriverGeneric& driver, int tree, int id, int index, uint32_t type) {
  if (VariableReadAs(type) == VariableReadKind::Text) {
    std::string text;
    return driver.CommonVariableGetString(tree, id, index, text) == 0 ? text : std::string();
  }
  int32_t raw = 0;
  if (driver.CommonVariableGet(tree, id, index, raw) != 0) return {};
  return FormatVariableValue(type, raw);
}

int WriteVariableText(CVelkDriverGeneric& driver, int tree, int id, int index, uint32_t type, const std::string& text) {
  VariableWriteValue value;
  if (!ParseVariableValue(type, text, value)) return -1;
  switch (value.kind) {
    case VariableWriteKind::Int:
      return driver.CommonVariableSetInt(tree, id, index, static_cast<int>(value.bits));
    case VariableWriteKind::Int16:
      return driver.CommonVariableSet(tree, id, index, kVarInt16, value.bits);
    case VariableWriteKind::Text:
      return driver.CommonVariableSetString(tree, id, index, value.text);
    case VariableWriteKind::Float:
      return driver.CommonVariableSetFloat(tree, id, index, value.number);
    case VariableWriteKind::None:
      break;
  }
  return -1;
}

// ---- User calibration files -------------------------------------------------

CalibrationItem ReadCalibrationItem(const std::string& path) {
  // A set of its own per file: a file that ends early never shows the header
  // of the file read before it.
  CCalibrationSet set;
  if (set.LoadFromFile(path) != 0) return {BaseName(path), path};
  return {set.m_Date + " " + set.m_Description, path};
}

std::vector<CalibrationItem> ReadCalibrationList(const std::string& folder) {
  std::vector<CalibrationItem> items{{kNoCalibrationText, ""}};
  std::vector<std::string> names;
  ListFiles(folder + kUserCalibrationPattern, names, 1, 0);
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  for (const std::string& name : names) items.push_back(ReadCalibrationItem(folder + name));
  return items;
}

int FindCalibrationItem(const std::vector<CalibrationItem>& items, const std::string& path) {
  for (size_t i = 0; i < items.size(); ++i)
    if (EqualIgnoringCase(items[i].path, path)) return static_cast<int>(i);
  return -1;
}

int CalibrationReselectIndex(int previous, int count) { return std::min(previous, count - 1); }

// ---- Analog output ----------------------------------------------------------

const std::vector<std::string>& AnalogOutputModeTexts() {
  static const std::vector<std::string> texts = {"Off", "Power s1 s2 s3", "DOP s1 s2 s3"};
  return texts;
}

std::array<std::string, 4> AnalogPortNames(int mode) {
  switch (mode) {
    case 1:
      return {"Power", "s1", "s2", "s3"};
    case 2:
      return {"DOP", "s1", "s2", "s3"};
    default:
      return {"n/a", "n/a", "n/a", "n/a"};
  }
}

// ---- Instrument identity ----------------------------------------------------

InstrumentIdentity ReadInstrumentIdentity(CVelkDriverGeneric& driver) {
  InstrumentIdentity identity;
  // An open link is kept: connecting again would restart the instrument's
  // session under a running measurement.
  if (!driver.IsConnected()) driver.Connect();
  driver.SendQuery(identity.identity);
  driver.CommonVariableGetString(0, 9, 0, identity.modelCode);
  driver.CommonVariableGetString(0, 10, 0, identity.serial);
  driver.CommonVariableGetString(0, 12, 0, identity.opticModule);
  identity.hasCpld = driver.CommonVariableGetString(0, 23, 0, identity.cpld) == 0;
  if (!identity.hasCpld) identity.cpld.clear();
  for (int i = 0; i < 10; ++i) {
    std::string low;
    std::string high;
    driver.GetXmlValue(low, "InstrumentInfo", "Part", "CalRange", "MinWavelength", i);
    driver.GetXmlValue(high, "InstrumentInfo", "Part", "CalRange", "MaxWavelength", i);
    identity.calRanges.emplace_back(low, high);
  }
  int status = 0;
  if (driver.CommonVariableGetInt(0, 17, 0, status) == 0)
    identity.selfTest = driver.GetErrorText(static_cast<uint32_t>(status));
  return identity;
}

std::string BuildInstrumentInfoText(const InstrumentIdentity& identity) {
  const std::string& id = identity.identity;
  const std::string hwClass = CVelkDriverGeneric::GetKeyValue(id, "HWCLS", "Default");
  const std::string revision = CVelkDriverGeneric::GetKeyValue(id, "SWREV", "0.000");
  const std::string build = CVelkDriverGeneric::GetKeyValue(id, "BUILD", "1.1.1900");
  const std::string dsp = CVelkDriverGeneric::GetKeyValue(id, "SNDSP", "");
  std::string adc = CVelkDriverGeneric::GetKeyValue(id, "SNA", "");
  std::string mainboard = CVelkDriverGeneric::GetKeyValue(id, "SNB", "");
  const std::string combined = CVelkDriverGeneric::GetKeyValue(id, "SNC", "");
  const std::string interface = CVelkDriverGeneric::GetKeyValue(id, "SND", "");
  const std::string controller = CVelkDriverGeneric::GetKeyValue(id, "SNE", "");
  const std::string internal = CVelkDriverGeneric::GetKeyValue(id, "SNHW2", "");
  // One number for both boards: its halves after the board prefix.
  if (!combined.empty()) {
    adc = "0402" + combined.substr(0, 4);
    mainboard = "0402" + (combined.size() > 4 ? combined.substr(4, 4) : std::string());
  }

  std::string text;
  text += StrFormat("Model Code  \t: %s\r\n", identity.modelCode.c_str());
  if (!internal.empty())
    text += StrFormat("Instrument S/N\t: %s (Internal S/N: %s)\r\n", identity.serial.c_str(), internal.c_str());
  else
    text += StrFormat("Instrument S/N\t: %s\r\n", identity.serial.c_str());
  text += StrFormat("Optic Module\t: %s\r\n", identity.opticModule.c_str());
  text += StrFormat("DSP S/N\t: %s\r\n", dsp.c_str());
  text += StrFormat("ADC S/N\t: %s\r\n", adc.c_str());
  text += StrFormat("Mainboard S/N\t: %s\r\n", mainboard.c_str());
  if (!interface.empty()) text += StrFormat("Interface S/N\t: %s\r\n", interface.c_str());
  if (!controller.empty()) text += StrFormat("Pol.Controller S/N\t: %s\r\n", controller.c_str());
  text += StrFormat("Firmware Code\t: %s\r\n", hwClass.c_str());
  text += StrFormat("Firmware Revision\t: %s\r\n", revision.c_str());
  text += StrFormat("Firmware Timestamp\t: %s\r\n", build.c_str());
  if (identity.hasCpld) text += StrFormat("CPLD Signature\t: %s\r\n", identity.cpld.c_str());
  for (size_t i = 0; i < identity.calRanges.size(); ++i) {
    const auto& [low, high] = identity.calRanges[i];
    if (!low.empty() && !high.empty())
      text += StrFormat("CalRange #%d\t: %s nm .. %s nm\r\n", static_cast<int>(i), low.c_str(), high.c_str());
  }
  text += StrFormat("Selftest Result\t: %s\r\n", identity.selfTest.c_str());
  return text;
}

}  // namespace travo
