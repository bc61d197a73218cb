// Text helpers of the report generator: numbers and text read from
// templates.
#pragma once

#include <string>
#include <string_view>

namespace travo::report {

// A decimal number from the start of the text (after leading white space):
// sign, digits, fraction, exponent. Anything else, "inf", "nan" and hex
// forms included, reads as 0. Values beyond the double range saturate.
double ReadNumber(std::string_view text);

// `name` in `folder` (just `name` when the folder is empty).
std::string JoinPath(const std::string& folder, const std::string& name);

// Leading and trailing blanks (space, tab, CR, LF) removed.
std::string Trim(std::string_view text);

}  // namespace travo::report
