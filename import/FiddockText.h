// Text helpers shared by the Fiddock sources: printf-style formatting that is
// independent of the host program's locale and the diagnostic trace sink.
// Foreign text bytes become UTF-8 through travo::TextToUtf8.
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

}  // namespace travo::fiddock
