// The fields of a text table as CMeasurementTable::ReadAscii reads them, for
// a reader that must refuse a field the table would take as some number it
// is not.
#pragma once

#include <string>

namespace travo {

struct NonDecimalField {
  int row = -1;  // counted over the lines that hold fields; -1: none
  int column = -1;
  std::string text;
};

// The first field of `text`, among the first `columns` fields of each line
// (lines cut at '\n', blank ones skipped, fields split at blanks, ";" and
// tabs, as the table reads them), that is no decimal number: a decimal comma
// and a leading "+" are allowed, "nan" and "inf" and numbers beyond a double
// are decimal numbers (their values are the caller's to judge); "0x1p2000",
// "abc" and "1e1x" are not, and the table reads each as 0 or as its leading
// number. A field holding a NUL byte is no decimal number either: the table
// ends its line at the NUL and reads "0.5\0" as 0.5 and the fields behind it
// as 0.
NonDecimalField FirstNonDecimalField(const std::string& text, int columns);

// The number of fields of the first line of `text` that holds any, split as
// above (a NUL byte counts as a character of its field); 0 for a text
// without fields.
int FirstLineFieldCount(const std::string& text);

// The first line of `text` (split as above) that does not hold exactly
// `columns` fields: a short line is given with the first column it lacks
// and an empty text, a long one with the first field beyond `columns`. The
// table takes a short line with cells of 0 and drops the fields beyond its
// columns, values the file does not hold. Row -1 when every line fits.
NonDecimalField FirstLineOfOtherWidth(const std::string& text, int columns);

}  // namespace travo
