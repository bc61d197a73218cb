// Text helpers shared by the Fiddock sources: printf-style formatting that is
// independent of the host program's locale, the diagnostic trace sink and the
// conversion of foreign text bytes to UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace travo::fiddock {

// printf-style formatting into a string, always with the "C" numeric
// conventions: the host program may have switched the process locale to one
// with a decimal comma, and the values we produce are shown and stored as
// written here.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Diagnostic trace lines. They go to the standard error stream by default;
// nothing depends on them. A null stream silences them (the fuzz targets do,
// so their logs stay small).
void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void SetTraceStream(FILE* stream);

bool IsValidUtf8(std::string_view bytes);
// Bytes of code page 1252 as UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);
// Text bytes of unknown encoding: kept when they are UTF-8, else read as
// code page 1252 (the instruments and their PCs write that).
std::string TextToUtf8(std::string_view bytes);

// ASCII comparison without regard to case.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace travo::fiddock
