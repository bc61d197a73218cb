// Text helpers of the report generator: numbers and formats read from
// templates, and the conversion of template text for the PDF base fonts.
#pragma once

#include <string>
#include <string_view>

namespace travo::report {

// A decimal number from the start of the text (after leading white space):
// sign, digits, fraction, exponent. Anything else, "inf", "nan" and hex
// forms included, reads as 0. Values beyond the double range saturate.
double ReadNumber(std::string_view text);

// The kind of a printf format that formats one number: exactly one integer
// (d i o u x X) or one floating (e f g a, either case) conversion with plain
// flags, width and precision. Anything else is Bad; no conversion is None.
enum class FormatKind { None, Int, Double, Bad };
FormatKind ClassifyFormat(std::string_view format);

// UTF-8 text as Windows-1252 bytes (what "WinAnsiEncoding" draws). Code
// points the code page lacks become '?'; bytes that are not UTF-8 are taken
// as Windows-1252 already.
std::string Utf8ToCp1252(std::string_view text);

// The file-name part of a path (after the last '/' or '\').
std::string FileNamePart(std::string_view path);

// Leading and trailing blanks (space, tab, CR, LF) removed.
std::string Trim(std::string_view text);

}  // namespace travo::report
