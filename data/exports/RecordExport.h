// Helpers shared by the text, engine and spreadsheet exports of records and
// series, and the state the record export dialog keeps for the run.
#pragma once

#include <string>
#include <vector>

namespace travo {

class INumericEngine;

// The number through a printf format, each '.' replaced by `decimal`. The
// format is one of the program's own.
std::string FormatDecimal(const char* format, double value, char decimal);

// The text without its line feeds ("\n"); with `carriageReturns` also
// without "\r".
std::string RemoveLineFeeds(std::string text, bool carriageReturns = false);

// False when the text holds a line break ("\n", "\r"), which no
// single-quoted string of the engine's language can hold.
bool EngineQuotable(const std::string& text);

// The text for a single-quoted string of the engine's language ("'"
// doubled). Line breaks are left out, so that the statement cannot end
// inside; a caller that must not change the text checks EngineQuotable
// first.
std::string EngineQuoted(const std::string& text);

// True when the output of an evaluation reports an error: a line that
// starts with "error" (any case; Octave writes "error: ...", MATLAB
// "Error using ...") or with "??? " (older MATLAB versions).
bool EngineOutputReportsError(const std::string& output);

// Saves the engine's `variable` to the MAT-file `path` with the statement
// "save '<path>' <variable>;". 0; 79 when the engine did not run it or
// reported an error for it (a folder that cannot be written, a full disk),
// which is logged as a warning with the engine's message, and for a path
// that is not EngineQuotable, which is not sent. A save that
// works prints nothing in either engine.
int EngineSave(INumericEngine& engine, const std::string& path, const std::string& variable);

// The numbers of a text line separated by blanks or tabs, at most `wanted`;
// stops at the first token that is not a number.
std::vector<double> LineNumbers(const std::string& line, size_t wanted);

// The lines of a text (a "\r" before the "\n" dropped), blank lines left out.
std::vector<std::string> TextLines(const std::string& text);

// What the record export dialog remembers for the whole run.
struct RecordExportMemory {
  std::string lastExtension = "csv";  // without the dot
  std::string lastPath;
};
RecordExportMemory& RecordExportState();

// The save-dialog filter of the record export with the entry of `extension`
// moved to the front.
std::string RecordExportFilter(const std::string& extension);
// The name the export dialog starts with, `extension` (no dot) appended: the
// last export's path without its extension, else `title` made one file name
// (separators, wildcards and control characters as '_'), else "Export".
std::string ExportFileName(const std::string& lastPath, const std::string& title, const std::string& extension);

}  // namespace travo
