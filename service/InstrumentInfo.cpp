#include "InstrumentInfo.h"

#include <cstdio>
#include <ctime>

namespace travo::instrumentinfo {
namespace {

using modstring::Field;

struct GroupRow {
  PartGroup group;
  std::vector<int32_t> idents;
};

const std::vector<GroupRow>& Groups() {
  static const std::vector<GroupRow> groups = {
      {PartGroup::SNA, {10055}},
      {PartGroup::SNB, {10063}},
      {PartGroup::SNDSP, {62, 10069, 10208}},
      {PartGroup::SND, {10119, 10200, 10275, 10277}},
      {PartGroup::SNE, {175, 10198, 10329}},
      {PartGroup::SNPM1, {10053, 10071, 10325}},
      {PartGroup::SNOS, {10435, 10491}},
      {PartGroup::VCSEL, {10554, 10555, 10556}},
      {PartGroup::PCB_VCSEL_Switch, {11059}},
      {PartGroup::CalRange, {10711, 10712, 10713, 10714, 10715, 10716}},
  };
  return groups;
}

// The field and check box of a field group.
struct FieldTarget {
  Field field;
  Check check;
};

std::optional<FieldTarget> FieldOf(PartGroup group) {
  switch (group) {
    case PartGroup::SNA:
      return FieldTarget{modstring::SNA, CheckSNA};
    case PartGroup::SNB:
      return FieldTarget{modstring::SNB, CheckSNB};
    case PartGroup::SNDSP:
      return FieldTarget{modstring::SNDSP, CheckSNDSP};
    case PartGroup::SND:
      return FieldTarget{modstring::SND, CheckSND};
    case PartGroup::SNE:
      return FieldTarget{modstring::SNE, CheckSNE};
    case PartGroup::SNPM1:
      return FieldTarget{modstring::SNPM1, CheckSNPM1};
    case PartGroup::SNOS:
      return FieldTarget{modstring::SNOS, CheckSNOS};
    default:
      return std::nullopt;
  }
}

struct CalRange {
  int32_t ident;
  const char* code;
  const char* min;
  const char* max;
};

constexpr CalRange kCalRanges[] = {
    {10711, "A1", "850", "1000"}, {10712, "A2", "950", "1100"}, {10713, "B", "1270", "1375"},
    {10714, "C", "1460", "1620"}, {10715, "D", "1270", "1375"}, {10716, "N/A", "", ""},
};

std::string Property(const std::string& name, const std::string& value) {
  return "\t\t<Property Name=\"" + XmlEscape(name) + "\" Value=\"" + XmlEscape(value) + "\" />\r\n";
}

std::string Open(const char* name) { return std::string("\t<Part Name=\"") + name + "\">\r\n"; }
const char* const kClose = "\t</Part>\r\n";

std::string CalRangeElement(const CalRange& range, const std::string& comment, const char* min, const char* max) {
  return Open("CalRange") + Property("Comment", comment) + Property("PartID", std::to_string(range.ident)) +
         Property("Code", range.code) + Property("MinWavelength", min) + Property("MaxWavelength", max) + kClose;
}

}  // namespace

std::optional<PartGroup> FindPartGroup(int32_t ident) {
  for (const GroupRow& row : Groups())
    for (int32_t value : row.idents)
      if (value == ident) return row.group;
  return std::nullopt;
}

std::string FormatDueDate(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  if (!localtime_r(&t, &local) || local.tm_year + 1900 < 2000) return {};
  char buffer[32];
  if (std::strftime(buffer, sizeof buffer, "%Y%m%d", &local) == 0) return {};
  return buffer;
}

std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string DocumentHead() { return "<?xml version=\"1.0\" ?>\r\n<InstrumentInfo>\r\n"; }
std::string DocumentTail() { return "</InstrumentInfo>\r\n"; }

std::string VcselElement(int32_t ident, const std::string& serial, const std::string& wavelength,
                         const std::string& current) {
  return Open("VCSEL") + Property("PartID", std::to_string(ident)) + Property("SN", serial) +
         Property("Wavelength", wavelength) + Property("NominalCurrent", current) + kClose;
}

std::string SwitchElement(int32_t ident, const std::string& serial) {
  return Open("PCB_VCSEL_Switch") + Property("PartID", std::to_string(ident)) + Property("SN", serial) + kClose;
}

std::string CalRangeElements(int32_t ident, const std::string& comment) {
  for (const CalRange& range : kCalRanges) {
    if (range.ident != ident) continue;
    std::string text = CalRangeElement(range, comment, range.min, range.max);
    if (ident == 10715) text += CalRangeElement(range, comment, "1460", "1620");
    return text;
  }
  return {};
}

void GetFromDatabase(Form& form, IInstrumentDatabase& database, const std::function<void(const std::string&)>& warn) {
  const bool xml = form.checks[CheckXML];
  const std::string serial =
      form.fields[modstring::SNHW2].empty() ? form.fields[modstring::SNHW] : form.fields[modstring::SNHW2];
  if (xml) form.xml = DocumentHead();

  const std::vector<InstrumentRow> instrument = database.Instrument(serial);
  if (!instrument.empty()) {
    const InstrumentRow& row = instrument.front();
    form.fields[modstring::SNHW] = row.serialNumber;
    form.fields[modstring::SNHW2].clear();
    if (!row.serialNumberLabel.empty() && row.serialNumberLabel != row.serialNumber) {
      form.fields[modstring::SNHW] = row.serialNumberLabel;
      form.fields[modstring::SNHW2] = row.serialNumber;
    }
    if (form.checks[CheckDUE]) form.fields[modstring::DUE] = FormatDueDate(row.dateNextCalibration);
  }

  for (const PartRow& part : database.Parts(serial)) {
    const std::optional<PartGroup> group = FindPartGroup(part.childIdNo);
    if (!group) continue;
    if (const std::optional<FieldTarget> target = FieldOf(*group)) {
      if (form.checks[target->check]) form.fields[target->field] = part.childSN;
      continue;
    }
    if (!xml) continue;
    switch (*group) {
      case PartGroup::VCSEL: {
        std::string wavelength = "1550.0";
        std::string current = "10.0";
        if (part.childIdNo == 10555) wavelength = "1310.0";
        if (part.childIdNo == 10556) {
          wavelength = "850.0";
          current = "3.0";
        }
        bool seenWavelength = false;
        bool seenCurrent = false;
        for (const PartRow& property : database.Parts(part.childSN)) {
          if (property.childIdNo == kWavelengthProperty) {
            wavelength = property.childComment;
            seenWavelength = true;
          } else if (property.childIdNo == kNominalCurrentProperty) {
            current = property.childComment;
            seenCurrent = true;
          }
        }
        if (!seenWavelength) warn(kNoWavelengthWarning);
        if (!seenCurrent) warn(kNoCurrentWarning);
        form.xml += VcselElement(part.childIdNo, part.childSN, wavelength, current);
        break;
      }
      case PartGroup::PCB_VCSEL_Switch:
        form.xml += SwitchElement(part.childIdNo, part.childSN);
        break;
      case PartGroup::CalRange:
        form.xml += CalRangeElements(part.childIdNo, part.childName);
        break;
      default:
        break;
    }
  }
  if (xml) form.xml += DocumentTail();
}

}  // namespace travo::instrumentinfo
