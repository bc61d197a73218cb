// "Get->DB" of the module-string dialog: fills the serial fields, the
// calibration due date and the instrument information document
// ("ModuleString.xml") from the stock database.
//
// The routing of database rows to fields and the document are plain
// functions over row vectors; the rows come through IInstrumentDatabase
// (the ODBC record sets in the program, a fake or a SQLite file in tests).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ModuleString.h"

namespace travo::instrumentinfo {

// One row of the instrument's own record.
struct InstrumentRow {
  std::string serialNumber;
  std::string serialNumberLabel;
  int64_t dateNextCalibration = 0;  // seconds since the epoch; 0 when none
};

// One part built into a unit, or one property row below a part.
struct PartRow {
  int32_t childIdNo = 0;
  std::string childSN;
  std::string childName;
  std::string childComment;
};

// The two lookups. Both may throw (a database error ends the lookup there).
class IInstrumentDatabase {
 public:
  virtual ~IInstrumentDatabase() = default;
  // The instrument records whose serial number matches (LIKE pattern).
  virtual std::vector<InstrumentRow> Instrument(const std::string& serial) = 0;
  // The parts built into the unit with exactly this serial number.
  virtual std::vector<PartRow> Parts(const std::string& serial) = 0;
};

// The part groups, in lookup order; a row belongs to the first group that
// holds its ident number.
enum class PartGroup { SNA, SNB, SNDSP, SND, SNE, SNPM1, SNOS, VCSEL, PCB_VCSEL_Switch, CalRange };
std::optional<PartGroup> FindPartGroup(int32_t ident);

// Property idents below a laser part.
inline constexpr int32_t kWavelengthProperty = 11075;
inline constexpr int32_t kNominalCurrentProperty = 11076;

// The check boxes of the dialog that "Get->DB" reads, in the dialog's check
// list order.
enum Check : int { CheckSNDSP, CheckSNA, CheckSNB, CheckSND, CheckSNE, CheckSNPM1, CheckDUE, CheckSNOS, CheckXML };
inline constexpr int kCheckCount = 9;

// What the lookup reads and writes: the field texts, the check boxes and the
// XML edit's text.
struct Form {
  modstring::FieldTexts fields;
  std::array<bool, kCheckCount> checks{};
  std::string xml;
};

// "%Y%m%d" of the time in local time when its year is 2000 or later, else
// empty.
std::string FormatDueDate(int64_t time);

// Escapes &, <, >, " and ' for an attribute value.
std::string XmlEscape(const std::string& text);

// Lines of the document (CR LF line ends, tabs for indentation).
std::string DocumentHead();
std::string DocumentTail();
std::string VcselElement(int32_t ident, const std::string& serial, const std::string& wavelength,
                         const std::string& current);
std::string SwitchElement(int32_t ident, const std::string& serial);
// One element, two for the dual-range ident 10715; empty for an ident
// outside the range table.
std::string CalRangeElements(int32_t ident, const std::string& comment);

inline constexpr const char* kNoWavelengthWarning = "Warning: No Wavelength Property for VCSEL in Database";
inline constexpr const char* kNoCurrentWarning = "Warning: No NominalCurrent Property for VCSEL in Database";

// Runs one lookup on the form in place. `warn` shows a warning (the missing
// laser properties). A database error propagates; what was filled before
// it stays in the form.
void GetFromDatabase(Form& form, IInstrumentDatabase& database, const std::function<void(const std::string&)>& warn);

}  // namespace travo::instrumentinfo
