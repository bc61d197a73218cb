// Text encodings. Inside the program every text is UTF-8; a text file that
// is not valid UTF-8 was written by an older tool in the Western Windows
// code page (Windows-1252) and is converted when it is read.
#pragma once

#include <string>
#include <string_view>

namespace travo {

// Appends one code point (up to U+FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence. The empty text is valid.
bool IsValidUtf8(std::string_view text);

// Converts Windows-1252 to UTF-8. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 control characters
// of the same number, so every byte converts and none is lost.
std::string Cp1252ToUtf8(std::string_view text);

// Valid UTF-8 is returned unchanged; anything else is read as Windows-1252.
std::string TextToUtf8(std::string_view text);

// UTF-8 text as Windows-1252 bytes (what a PDF's "WinAnsiEncoding" draws).
// Code points the code page lacks become '?'; bytes that are not UTF-8 are
// taken as Windows-1252 already.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace travo
