#include "TextRows.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "Format.h"

namespace travo {

namespace {

struct Line {
  size_t number = 0;  // in the file, from 1
  std::string_view text;
  bool ended = false;
};

// The fields of a line, split at blanks and tabs (a NUL byte is a
// character of its field, and no digit).
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    fields.push_back(line.substr(i, end - i));
    i = end;
  }
  return fields;
}

// The numbers of the fields, each read whole; false at the first that is
// none.
bool Numbers(const std::vector<std::string_view>& fields, std::vector<double>& numbers) {
  numbers.clear();
  for (std::string_view field : fields) {
    const char* first = field.data();
    const char* last = field.data() + field.size();
    if (first != last && *first == '+') ++first;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return false;
    numbers.push_back(value);
  }
  return true;
}

}  // namespace

bool ReadTextRows(std::string text, std::span<const size_t> layouts, TextRows& rows) {
  rows = TextRows{};
  if (layouts.empty()) return false;
  // Zeros a crash or a broken-off copy left at the end are no lines.
  const size_t zeros = text.size() - (text.find_last_not_of('\0') + 1);
  text.resize(text.size() - zeros);
  std::vector<Line> lines;
  for (size_t pos = 0, number = 1; pos < text.size(); ++number) {
    size_t end = text.find('\n', pos);
    const bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") != std::string_view::npos) lines.push_back({number, line, ended});
    pos = end + 1;
  }
  if (lines.empty()) return false;
  rows.layout = Fields(lines.front().text).size();
  if (std::find(layouts.begin(), layouts.end(), rows.layout) == layouts.end()) return false;
  std::vector<std::string> told;
  if (zeros != 0) told.push_back(StrFormat("it ends in %zu zero bytes", zeros));
  // A last line without a line end that holds fewer numbers than a whole
  // one, or a part of a number, was cut: its last number may be a part of
  // one. A line of more fields is no cut line, and stays a line of another
  // layout.
  const Line& last = lines.back();
  if (!last.ended) {
    std::vector<double> numbers;
    const std::vector<std::string_view> fields = Fields(last.text);
    const bool whole = fields.size() == rows.layout && Numbers(fields, numbers);
    if (lines.size() == 1 && rows.layout < layouts.back()) {
      // The first line decides the layout; cut, a line of the widest one
      // reads as a narrower one, with its values in other columns.
      told.insert(told.begin(),
                  StrFormat("its only line has no line end and holds %zu numbers, fewer than the %zu of a whole line "
                            "of the widest layout: it may be cut",
                            rows.layout, layouts.back()));
      rows.damage = told.front();
      return false;
    }
    if (!whole && fields.size() <= rows.layout && lines.size() > 1) {
      lines.pop_back();
      told.insert(told.begin(), zeros != 0 ? StrFormat("its last line is cut and followed by %zu zero bytes", zeros)
                                           : std::string("its last line is cut"));
      if (zeros != 0) told.pop_back();
    }
  }
  size_t bad = 0, firstBad = 0;
  std::vector<double> numbers;
  for (const Line& line : lines) {
    const std::vector<std::string_view> fields = Fields(line.text);
    if (fields.size() == rows.layout && Numbers(fields, numbers)) {
      rows.rows.push_back(numbers);
      ++rows.known;
      continue;
    }
    rows.rows.emplace_back();
    if (bad++ == 0) firstBad = line.number;
  }
  if (rows.known == 0) return false;
  if (bad != 0)
    told.insert(told.begin(),
                bad == 1 ? StrFormat("line %zu does not hold the %zu numbers of its first line: its values are unknown",
                                     firstBad, rows.layout)
                         : StrFormat("%zu of its lines do not hold the %zu numbers of its first line (the first is "
                                     "line %zu): their values are unknown",
                                     bad, rows.layout, firstBad));
  for (size_t i = 0; i < told.size(); ++i) rows.damage += (i == 0 ? "" : "; ") + told[i];
  return true;
}

}  // namespace travo
