// The export dialog of a record and the helpers of the text exports.
#include "RecordExport.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "ExcelExport.h"
#include "FileUtils.h"
#include "Format.h"
#include "MeasurementGeneric.h"
#include "NumericEngine.h"
#include "PromptHost.h"
#include "StringUtil.h"
#include "services/AppCounters.h"
#include "services/AppDocuments.h"
#include "services/AppLog.h"

namespace travo {

std::string FormatDecimal(const char* format, double value, char decimal) {
  std::string text = StrFormat(format, value);
  std::replace(text.begin(), text.end(), '.', decimal);
  return text;
}

std::string RemoveLineFeeds(std::string text, bool carriageReturns) {
  std::erase(text, '\n');
  if (carriageReturns) std::erase(text, '\r');
  return text;
}

bool EngineQuotable(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

std::string EngineQuoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A line break would end the statement, and the rest would run as
    // commands of their own.
    if (c == '\n' || c == '\r') continue;
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

bool EngineOutputReportsError(const std::string& output) {
  size_t pos = 0;
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    const size_t first = output.find_first_not_of(" \t\r", pos);
    if (first < end) {
      const std::string_view line(output.data() + first, end - first);
      if (line.starts_with("??? ") || StartsWithNoCase(line, "error")) return true;
    }
    pos = end + 1;
  }
  return false;
}

int EngineSave(INumericEngine& engine, const std::string& path, const std::string& variable) {
  if (!EngineQuotable(path)) {
    AppLog().LogWarning(StrFormat("Could not save %s: the engine takes no line break in a file name", path.c_str()),
                        __FILE__, __LINE__);
    return CMeasurementGeneric::kCannotOpen;
  }
  const std::string statement = StrFormat("save '%s' %s;", EngineQuoted(path).c_str(), variable.c_str());
  const bool ran = engine.EvalString(statement) == 1;
  if (ran && !EngineOutputReportsError(engine.GetLastOutput())) return 0;
  std::string message = ran ? engine.GetLastOutput() : "the engine did not run";
  message.erase(message.find_last_not_of(" \t\r\n") + 1);
  AppLog().LogWarning(StrFormat("Could not save %s: %s", path.c_str(), message.c_str()), __FILE__, __LINE__);
  return CMeasurementGeneric::kCannotOpen;
}

std::vector<double> LineNumbers(const std::string& line, size_t wanted) {
  std::vector<double> numbers;
  size_t i = 0;
  while (i < line.size() && numbers.size() < wanted) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    const char* first = line.data() + i;
    if (*first == '+') ++first;
    double value;
    auto [ptr, ec] = std::from_chars(first, line.data() + end, value);
    if (ec != std::errc() || ptr != line.data() + end) break;
    numbers.push_back(value);
    i = end;
  }
  return numbers;
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

RecordExportMemory& RecordExportState() {
  static RecordExportMemory memory;
  return memory;
}

std::string RecordExportFilter(const std::string& extension) {
  static const char* const kEntries[][2] = {
      {"Comma Separated Values (*.csv)", "*.csv"},
      {"Trevanor ASCII (*.asc)", "*.asc"},
      {"MAT-Files (*.mat)", "*.mat"},
      {"HTML-Files (*.htm)", "*.htm"},
      {"RTF-Files (*.rtf)", "*.rtf"},
      {"Excel Workbook (*.xlsx)", "*.xlsx"},
      {"All Files (*.*)", "*.*"},
  };
  std::vector<std::string> entries;
  for (const auto& entry : kEntries) entries.push_back(std::string(entry[0]) + "|" + entry[1] + "|");
  const std::string pattern = "|*." + extension + "|";
  auto it = std::find_if(entries.begin(), entries.end() - 1,
                         [&](const std::string& entry) { return entry.find(pattern) != std::string::npos; });
  if (it != entries.end() - 1) std::rotate(entries.begin(), it, it + 1);
  std::string filter;
  for (const std::string& entry : entries) filter += entry;
  return filter + "|";
}

std::string ExportFileName(const std::string& lastPath, const std::string& title, const std::string& extension) {
  std::string stem;
  if (!lastPath.empty()) {
    std::string oldExtension;
    stem = SplitExtension(lastPath, oldExtension);
    // A dot in a folder's name starts no extension of the file.
    if (oldExtension.find('/') != std::string::npos) stem = lastPath;
  } else {
    for (const char c : title) stem += (c == '/' || c == '\\' || c == '*' || c == '?' || c < ' ') ? '_' : c;
    if (stem.find_first_not_of(" ._") == std::string::npos) stem = "Export";
  }
  return stem + "." + extension;
}

}  // namespace travo

namespace {

std::string LowerExtension(const std::string& path) {
  std::string extension;
  SplitExtension(GetFileNameOfPath(path), extension);
  return travo::ToLowerAscii(extension);
}

}  // namespace

int CMeasurementGeneric::ExportDialog(CObject*) {
  travo::IAppCounters& app = travo::AppCounters();
  travo::RecordExportMemory& memory = travo::RecordExportState();
  travo::FileDialogRequest request;
  request.open = false;
  request.filter = travo::RecordExportFilter(memory.lastExtension);
  // The name field starts with a name that can be written as it is: the
  // last export's, else the record's title, else "Export".
  request.defaultName =
      travo::ExportFileName(memory.lastPath, GetProperties().GetStringEx("Title"), memory.lastExtension);
  bool chosen;
  app.RaiseBusyCount();
  {
    travo::ScopedMessageBoxCount modal(app);
    chosen = travo::PromptHost().FileDialog(request);
  }
  app.LowerBusyCount();
  if (!chosen || request.paths.empty()) return kCancelled;

  const std::string path = request.paths.front();
  const std::string extension = LowerExtension(path);
  if (extension == ".csv" || extension == ".asc" || extension == ".mat" || extension == ".htm" || extension == ".rtf" ||
      extension == ".xlsx")
    memory.lastExtension = extension.substr(1);
  if (extension == ".asc") return ExportDataSetMatrix(path);
  if (extension == ".csv") return SaveAsciiDataSet(path);
  if (extension == ".mat") {
    memory.lastPath = path;
    return ExportMatlab(0, path);
  }
  if (extension == ".xlsx") {
    // The workbook goes to the chosen file; the spreadsheet link opens it
    // when the desktop has a program for it and says so otherwise.
    memory.lastPath = path;
    TheExcelExport().SetNextTarget(path);
    const int status = ExportExcel();
    TheExcelExport().SetNextTarget(std::string());
    return status;
  }
  if (extension == ".rtf" || extension == ".htm") {
    memory.lastPath = path;
    return ExportToFile(path, *this);
  }
  return kNotSupported;
}

int CMeasurementGeneric::ExportToFile(const std::string& path, CMeasurementGeneric& record) {
  return travo::AppDocuments().ExportRecordToFile(path, record);
}
