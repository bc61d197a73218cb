// The rows of a record's text form (the SOP and PMD records: one row a line,
// its numbers separated by blanks or tabs), as their readers take them from
// a file that may be damaged.
//
// The first line that holds fields decides the layout: its count of fields.
// A line of another count, or with a field that is no number read whole (a
// bad byte, a NUL byte a hole left, a line of another export behind), holds
// no value of the row it stands for: the row is kept with its values
// unknown, and the damage names the line. A file cut inside its last line
// (no line end behind it, fewer numbers than the layout or a number cut)
// leaves that line out; zero bytes at its end are no lines. A file whose
// only line has no line end and holds fewer numbers than the widest layout
// of the form may be such a line cut: nothing of it is taken.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace travo {

struct TextRows {
  size_t layout = 0;  // the fields of the first line
  // One entry a line taken, in file order: its `layout` numbers, or empty
  // when they are unknown.
  std::vector<std::vector<double>> rows;
  size_t known = 0;    // rows whose numbers were read
  std::string damage;  // what was found, for the user; "" for a whole text
};

// The rows of `text` in one of `layouts` (the counts of numbers a line of
// the form holds; the widest last). False when the text is none of the
// form: its first line holds another count of fields, or no line holds the
// layout's numbers. `rows.damage` may then still say why a text of the form
// gives no row (its only line cut).
bool ReadTextRows(std::string text, std::span<const size_t> layouts, TextRows& rows);

}  // namespace travo
