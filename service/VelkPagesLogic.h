// What the driver sheet's variables, calibration, analog-output and
// instrument-identity pages decide without a window: the common-variable
// types (how a value is shown and how a typed text is written), the access
// text, the trees offered and the table's limit, the list of user
// calibration files and the selection after a file is cleared, the analog
// output modes with their port names, and the identity text.
//
// No Qt here: the pages (VelkDriverPages.h) are thin windows over these.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CVelkDriverGeneric;

namespace travo {

// ---- Common variables -----------------------------------------------------

// Type codes of common variables (0 "Binary" .. 16 "ARRAYFLOAT32").
enum VariableType : uint32_t {
  kVarBinary = 0,
  kVarUInt8 = 1,
  kVarUInt16 = 2,
  kVarUInt32 = 3,
  kVarInt8 = 4,
  kVarInt16 = 5,
  kVarInt32 = 6,
  kVarString = 7,
  kVarArrayUInt8 = 8,
  kVarArrayUInt16 = 9,
  kVarArrayUInt32 = 10,
  kVarArrayInt8 = 11,
  kVarArrayInt16 = 12,
  kVarArrayInt32 = 13,
  kVarArrayTextString = 14,
  kVarFloat32 = 15,
  kVarArrayFloat32 = 16,
};

// The variables a tree can hold in the page's table: enumeration stops
// there whatever the instrument answers.
constexpr int kVariableTableSize = 150;
// The answer to a description request that still belongs to the tree.
constexpr int kVariableInfoSkipped = 83;

// "Binary" .. "ARRAYFLOAT32"; empty from 17 up.
std::string VariableTypeText(uint32_t type);
// Codes 8 to 14 and 16: only they take an element index other than 0.
bool IsArrayVariableType(uint32_t type);

// How a value is read and shown.
enum class VariableReadKind {
  Int,    // signed 32-bit, "%d"
  Int16,  // the low 16 bits signed, "%d"
  Text,   // a text read
  Float,  // the 4 bytes as a float, "%.6g"
};
VariableReadKind VariableReadAs(uint32_t type);
// The 4 bytes of a numeric read as the type shows them.
std::string FormatVariableValue(uint32_t type, int32_t raw);

// How Set writes a typed text.
enum class VariableWriteKind {
  None,   // the type is not written
  Int,    // 32-bit integer write (type code 6)
  Int16,  // write with type code 5
  Text,   // text write, the text as typed
  Float,  // float write
};
VariableWriteKind VariableWriteAs(uint32_t type);

struct VariableWriteValue {
  VariableWriteKind kind = VariableWriteKind::None;
  uint32_t bits = 0;  // Int and Int16: the 32-bit value
  float number = 0;   // Float
  std::string text;   // Text
};
// Parses `text` for a write of `type`. False (nothing to write) for a type
// Set does not write and for a text that is not wholly a number of the
// type (surrounding blanks allowed): UINT32 takes -2147483648..4294967295
// (a value shown as "-1" is written back as it was read), INT32 the signed
// 32-bit range, INT16 -32768..65535, floats any finite number.
bool ParseVariableValue(uint32_t type, const std::string& text, VariableWriteValue& value);

// "H" for a hidden variable (any bit of 0x00F00000), then "R", "W" or "RW"
// for the access 0x10000, 0x20000, 0x30000 (bits 0x000F0000).
std::string VariableAccessText(uint32_t attributes);

// Whether the enumeration goes on after id `id` answered `result`: only
// while the answer is 0 or 83 and the table has room for the next id.
bool ContinueVariableEnumeration(int result, int id);

// The trees offered (combo text, tree number); "5: Oxbel" only for "KX-10".
std::vector<std::pair<std::string, int>> VariableTrees(const std::string& modelCode);

// Widths of "Name", "Index", "Type", "Access", "Value" for a list this wide:
// unit w = width / 7, then 2w, 0.5w, 1.5w, 1w, 2w (truncated).
std::array<int, 5> VariableColumnWidths(int clientWidth);

// One described variable of a tree.
struct VariableInfo {
  std::string name;
  uint32_t type = 0;
  uint32_t attributes = 0;
};
// Enumerates `tree` from id 0 (see ContinueVariableEnumeration). An id
// answered with 83 stays in the table with an empty description.
std::vector<VariableInfo> ReadVariableTree(CVelkDriverGeneric& driver, int tree);
// Element `index` of tree.id read and shown as `type` says; empty when the
// read fails.
std::string ReadVariableText(CVelkDriverGeneric& driver, int tree, int id, int index, uint32_t type);
// Writes the parsed value; the driver's result, or -1 when nothing was
// written (the type is not written or the text does not parse).
int WriteVariableText(CVelkDriverGeneric& driver, int tree, int id, int index, uint32_t type, const std::string& text);

// ---- User calibration files ------------------------------------------------

// The pattern of user calibration files in the common data folder.
inline constexpr const char* kUserCalibrationPattern = "UserCal*.pcal";
inline constexpr const char* kNoCalibrationText = "<< None >>";

struct CalibrationItem {
  std::string text;  // "<date> <name>" of the file's header
  std::string path;  // full path; empty for "<< None >>"
};
// The combo's item for one file: its header's date, a blank and its name;
// a file that cannot be read shows its file name.
CalibrationItem ReadCalibrationItem(const std::string& path);
// "<< None >>", then one item per file of `folder` (ends in '/') matching
// the pattern without regard to case, in name order.
std::vector<CalibrationItem> ReadCalibrationList(const std::string& folder);
// The item whose path equals `path` without regard to case; -1 when none.
int FindCalibrationItem(const std::vector<CalibrationItem>& items, const std::string& path);
// The item to select after the list was read again: the same position or,
// when the list got shorter, its last item.
int CalibrationReselectIndex(int previous, int count);

// ---- Analog output ---------------------------------------------------------

// "Off", "Power s1 s2 s3", "DOP s1 s2 s3" (combo position = mode).
const std::vector<std::string>& AnalogOutputModeTexts();
// What ports 1 to 4 carry in `mode`; "n/a" each for off or no selection.
std::array<std::string, 4> AnalogPortNames(int mode);

// ---- Instrument identity ---------------------------------------------------

struct InstrumentIdentity {
  std::string identity;     // the identity query's "KEY=value;" text
  std::string modelCode;    // 0.9.0
  std::string serial;       // 0.10.0
  std::string opticModule;  // 0.12.0
  bool hasCpld = false;     // 0.23.0 read
  std::string cpld;
  // The "MinWavelength" and "MaxWavelength" of CalRange 0..9.
  std::vector<std::pair<std::string, std::string>> calRanges;
  std::string selfTest;  // the status bits as text; empty when unread
};
// Opens the driver's link when it is closed and gathers what the page
// shows.
InstrumentIdentity ReadInstrumentIdentity(CVelkDriverGeneric& driver);
// The page's text, lines ending in "\r\n", each "label\t: value".
std::string BuildInstrumentInfoText(const InstrumentIdentity& identity);

}  // namespace travo
