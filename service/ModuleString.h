// The module string: an instrument's identity record, stored as the plain
// text file "ModuleString.txt" in the volume "DSPFLASH". It is a ";"-separated
// list of KEY=value entries in a fixed key order, no separator after the last
// entry and no line end. "SNC" stands for the ADC and base-board serials
// together (both "0402" and four characters): the last four of each.
//
// Parsing and building are plain functions over the thirteen field texts so
// the dialog, the tests and the fuzz target share them.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace travo::modstring {

// Field positions: the position of a key in the module string.
enum Field : int { MDL, HWCLS, HWREV, SNHW, SNHW2, SNDSP, SNA, SNB, SND, SNE, SNPM1, DUE, SNOS };
inline constexpr int kFieldCount = 13;
inline constexpr std::array<const char*, kFieldCount> kKeys = {
    "MDL", "HWCLS", "HWREV", "SNHW", "SNHW2", "SNDSP", "SNA", "SNB", "SND", "SNE", "SNPM1", "DUE", "SNOS"};

// The recommended maximum length of the string; longer ones need a yes.
inline constexpr std::size_t kRecommendedMaxLength = 170;
// The serial prefix that SNC leaves out.
inline constexpr const char* kSncPrefix = "0402";

inline constexpr const char* kVolume = "DSPFLASH";
inline constexpr const char* kTextFile = "ModuleString.txt";
inline constexpr const char* kXmlFile = "ModuleString.xml";

using FieldTexts = std::array<std::string, kFieldCount>;

struct ParseResult {
  // True when an SNC entry was read (the dialog ticks its SNC box).
  bool snc = false;
  // Every unknown entry followed by one blank, in the order read.
  std::string unknown;
};

// Distributes a module string over the fields: tokens at ";" (empty ones
// skipped), each split at "=" (runs count as one, leading ones skipped) into
// key and value (empty when missing). A known key sets its field; "SNC" sets
// SNA and SNB to "0402" and the first / last four characters of its value.
// Fields the text does not mention keep their text.
ParseResult ParseModuleString(const std::string& text, FieldTexts& fields);

// The upload's message for the warning about a long string.
std::string TooLargeWarning(std::size_t length);

struct BuildResult {
  bool ok = false;
  std::string text;   // the module string when ok
  std::string error;  // the message shown when not ok
};

// Builds the string from the fields in key order; empty fields give no
// entry. With `snc`, SNA gives no entry of its own and SNB's place takes
// "SNC=" + the last four characters of "SNA=<text>" + the last four of
// "SNB=<text>": a text shorter than four characters brings the tail of its
// key along ("SNA=" alone for an empty SNA), and with SNB empty neither
// serial is written. Refused (nothing is to be written): a value holding
// ";" or "=", which would read back as other entries.
BuildResult BuildModuleString(const FieldTexts& fields, bool snc);

}  // namespace travo::modstring
