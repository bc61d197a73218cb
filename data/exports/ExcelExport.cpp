#include "ExcelExport.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "AtomicFile.h"
#include "FileUtils.h"
#include "Format.h"
#include "PromptHost.h"
#include "StreamPrimitives.h"
#include "services/AppCounters.h"
#include "services/AppDocuments.h"
#include "services/AppStatus.h"

namespace {

CExcelExport* g_installed = nullptr;

// Column letters of a 0-based index: 0 "A", 25 "Z", 26 "AA", ...
std::string Letters(int column) {
  std::string out;
  for (int64_t n = int64_t{column} + 1; n > 0; n = (n - 1) / 26)
    out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

// "AB12" as 0-based row and column; false when it is not a cell name.
bool ParseCell(const std::string& name, int& row, int& column) {
  size_t i = 0;
  int64_t col = 0;
  while (i < name.size() && name[i] >= 'A' && name[i] <= 'Z') {
    col = col * 26 + (name[i] - 'A' + 1);
    if (col > LXW_COL_MAX) return false;
    ++i;
  }
  if (i == 0 || i == name.size()) return false;
  int64_t r = 0;
  for (; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    r = r * 10 + (name[i] - '0');
    if (r > LXW_ROW_MAX) return false;
  }
  if (r < 1) return false;
  row = static_cast<int>(r - 1);
  column = static_cast<int>(col - 1);
  return true;
}

bool ProgramInPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

const char* PropertyName(SpreadsheetValue property) { return property == SpreadsheetValue::Value ? "Value" : "Value2"; }

}  // namespace

// --- CExcelExport ----------------------------------------------------------------

CExcelExport::CExcelExport() : CExcelExport(&XlsxSpreadsheet::Start) {}

CExcelExport::CExcelExport(SpreadsheetFactory factory) : m_factory(std::move(factory)) {}

CExcelExport::~CExcelExport() { Close(); }

std::string CExcelExport::ColumnLetters(int column) { return Letters(column); }

std::string CExcelExport::CellName(int column, int row) { return Letters(column) + std::to_string(row); }

void CExcelExport::Fail(const std::string& why) {
  travo::AppCounters().AppMessageBox(why.empty() ? std::string("Could not open Excel.") : why,
                                     travo::MB_OK | travo::MB_ICONEXCLAMATION);
}

int CExcelExport::Open() {
  if (m_application) return kOk;
  if (m_factory) m_application = m_factory();
  if (!m_application) {
    Fail();
    return kCannotOpen;
  }
  m_application->SetVisible(true);
  const std::string version = m_application->GetVersion();
  const int major = static_cast<int>(std::strtod(version.c_str(), nullptr));
  m_versionAbove9 = major > 9;
  m_versionIs9 = major == 9;
  return kOk;
}

void CExcelExport::Close() { m_application.reset(); }

int CExcelExport::WriteMatrix(int flags, const double* data, int rows, int columns,
                              const std::vector<std::string>& titles, int rowOffset, int columnOffset) {
  int status = Open();
  if (status != kOk) return status;
  ISpreadsheetApplication& app = *m_application;
  app.SetTarget(m_nextTarget);
  m_nextTarget.clear();
  if (!(flags & 1)) app.AddWorkbook();
  if (!app.HasActiveSheet()) {
    app.AddWorkbook();
    app.HasActiveSheet();
  }
  rowOffset = std::max(rowOffset, 0);
  columnOffset = std::max(columnOffset, 0);
  int headerRows = 0;
  if (!titles.empty()) {
    headerRows = 1;
    for (size_t j = 0; j < titles.size(); ++j) {
      const std::string cell = CellName(columnOffset + static_cast<int>(j), rowOffset + 1);
      app.SetText(cell, cell, titles[j], m_versionAbove9 ? SpreadsheetValue::Value : SpreadsheetValue::Value2);
      app.SetBold(cell, cell, true);
    }
  }
  if (data && rows > 0 && columns > 0) {
    const int firstRow = rowOffset + headerRows + 1;
    if (!m_versionIs9 && !m_versionAbove9) {
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
          const std::string cell = CellName(columnOffset + j, firstRow + i);
          app.SetNumber(cell, cell, data[static_cast<size_t>(i) * columns + j], SpreadsheetValue::Value2);
        }
    } else {
      app.SetNumbers(CellName(columnOffset, firstRow), CellName(columnOffset + columns - 1, firstRow + rows - 1), data,
                     rows, columns, m_versionIs9 ? SpreadsheetValue::Value2 : SpreadsheetValue::Value);
    }
  }
  const bool shown = app.Show();
  const std::string why = shown ? std::string() : app.GetShowError();
  Close();
  if (!shown) {
    Fail(why);
    return kCannotOpen;
  }
  return kOk;
}

CExcelExport& TheExcelExport() {
  static CExcelExport program;
  return g_installed ? *g_installed : program;
}

void SetExcelExport(CExcelExport* link) { g_installed = link; }

// --- XlsxSpreadsheet -------------------------------------------------------------

XlsxSpreadsheet::XlsxSpreadsheet(std::string folder, Opener opener)
    : m_folder(std::move(folder)), m_opener(std::move(opener)) {}

namespace {

// Whether the desktop names a program for .xlsx workbooks: xdg-open would
// otherwise start, find none and end without a word.
bool DesktopOpensWorkbooks() {
  if (!ProgramInPath("xdg-open") || !ProgramInPath("xdg-mime")) return false;
  FILE* pipe = ::popen(
      "xdg-mime query default application/vnd.openxmlformats-officedocument.spreadsheetml.sheet 2>/dev/null", "r");
  if (!pipe) return false;
  char buffer[256];
  std::string answer;
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) answer.append(buffer, n);
  ::pclose(pipe);
  return answer.find_first_not_of(" \t\r\n") != std::string::npos;
}

}  // namespace

std::unique_ptr<ISpreadsheetApplication> XlsxSpreadsheet::Start() {
  return std::make_unique<XlsxSpreadsheet>(
      ExportFolder(), [](const std::string& path) { return DesktopOpensWorkbooks() && ShellOpenFile(path, "") > 32; });
}

std::string XlsxSpreadsheet::ExportFolder() {
  const std::string documents = travo::AppDocuments().GetDocumentFolder();
  std::error_code error;
  if (!documents.empty() && std::filesystem::is_directory(documents, error)) return documents;
  return GetTempFolder();
}

void XlsxSpreadsheet::SetVisible(bool) {}

void XlsxSpreadsheet::AddWorkbook() {
  // One workbook is shown per export: a new one replaces what was put.
  m_cells.clear();
  m_blocks.clear();
  m_bad = false;
  m_hasSheet = true;
}

bool XlsxSpreadsheet::ParseRange(const std::string& cell1, const std::string& cell2, int& row, int& column, int& rows,
                                 int& columns) {
  int r1, c1, r2, c2;
  if (!m_hasSheet || !ParseCell(cell1, r1, c1) || !ParseCell(cell2, r2, c2)) {
    m_bad = true;
    return false;
  }
  row = std::min(r1, r2);
  column = std::min(c1, c2);
  rows = std::abs(r2 - r1) + 1;
  columns = std::abs(c2 - c1) + 1;
  return true;
}

XlsxSpreadsheet::Cell& XlsxSpreadsheet::CellAt(int row, int column) {
  for (Cell& cell : m_cells)
    if (cell.row == row && cell.column == column) return cell;
  m_cells.push_back({row, column, false, {}, std::nan(""), false});
  return m_cells.back();
}

void XlsxSpreadsheet::SetText(const std::string& cell1, const std::string& cell2, const std::string& text,
                              SpreadsheetValue) {
  int row, column, rows, columns;
  if (!ParseRange(cell1, cell2, row, column, rows, columns)) return;
  // Texts go to the title cells, one at a time.
  for (int r = 0; r < rows && r < 16; ++r)
    for (int c = 0; c < columns && c < 16; ++c) {
      Cell& cell = CellAt(row + r, column + c);
      cell.isText = true;
      cell.text = text;
    }
}

void XlsxSpreadsheet::SetNumber(const std::string& cell1, const std::string& cell2, double value, SpreadsheetValue) {
  int row, column, rows, columns;
  if (!ParseRange(cell1, cell2, row, column, rows, columns)) return;
  Block block{row, column, rows, columns, {}};
  block.values.assign(static_cast<size_t>(rows) * columns, value);
  m_blocks.push_back(std::move(block));
}

void XlsxSpreadsheet::SetNumbers(const std::string& cell1, const std::string& cell2, const double* values, int rows,
                                 int columns, SpreadsheetValue) {
  int row, column, rangeRows, rangeColumns;
  if (!ParseRange(cell1, cell2, row, column, rangeRows, rangeColumns)) return;
  if (!values || rows != rangeRows || columns != rangeColumns) {
    m_bad = true;
    return;
  }
  m_blocks.push_back(
      {row, column, rows, columns, std::vector<double>(values, values + static_cast<size_t>(rows) * columns)});
}

void XlsxSpreadsheet::SetBold(const std::string& cell1, const std::string& cell2, bool bold) {
  int row, column, rows, columns;
  if (!ParseRange(cell1, cell2, row, column, rows, columns)) return;
  for (int r = 0; r < rows && r < 16; ++r)
    for (int c = 0; c < columns && c < 16; ++c) CellAt(row + r, column + c).bold = bold;
}

bool XlsxSpreadsheet::Show() {
  if (!m_hasSheet || m_bad) return false;
  std::string path = m_target;
  if (path.empty()) {
    travo::FileDialogRequest request;
    request.open = false;
    request.filter = "Excel Workbook (*.xlsx)|*.xlsx|All Files (*.*)|*.*||";
    request.defaultExtension = "xlsx";
    request.folder = m_folder;
    request.defaultName = "Travo export.xlsx";
    bool chosen;
    {
      travo::ScopedMessageBoxCount modal;
      chosen = travo::PromptHost().FileDialog(request) && !request.paths.empty();
    }
    // The user chose not to write one: nothing to show, nothing failed.
    if (!chosen) return true;
    path = request.paths.front();
  }

  m_error.clear();
  // The workbook library writes a file of its own name only: it gets a work
  // file of ours, whose bytes then replace the chosen file in one step.
  const std::string work = MakeTempFileName(GetTempFolder(), "xlsx");
  bool ok = false;
  if (lxw_workbook* workbook = work.empty() ? nullptr : workbook_new(work.c_str())) {
    ok = true;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    if (!sheet) ok = false;
    for (const Block& block : m_blocks) {
      for (int r = 0; ok && r < block.rows; ++r)
        for (int c = 0; c < block.columns; ++c) {
          const double value = block.values[static_cast<size_t>(r) * block.columns + c];
          // A sheet has no cell value for a number that is not finite.
          if (!std::isfinite(value)) continue;
          if (worksheet_write_number(sheet, static_cast<lxw_row_t>(block.row + r),
                                     static_cast<lxw_col_t>(block.column + c), value, nullptr) != LXW_NO_ERROR) {
            ok = false;
            break;
          }
        }
    }
    for (const Cell& cell : m_cells) {
      if (!ok) break;
      lxw_format* format = cell.bold ? bold : nullptr;
      lxw_error error = LXW_NO_ERROR;
      const auto row = static_cast<lxw_row_t>(cell.row);
      const auto column = static_cast<lxw_col_t>(cell.column);
      if (cell.isText)
        error = worksheet_write_string(sheet, row, column, cell.text.c_str(), format);
      else if (std::isfinite(cell.number))
        error = worksheet_write_number(sheet, row, column, cell.number, format);
      else if (cell.bold)
        error = worksheet_write_blank(sheet, row, column, format);
      if (error != LXW_NO_ERROR) ok = false;
    }
    if (workbook_close(workbook) != LXW_NO_ERROR) ok = false;
  }
  std::string why = ok ? std::string() : "the workbook could not be made (no room for it?)";
  if (ok) {
    std::string bytes;
    ok = ReadFileToString(work, bytes) == 0 && travo::WriteFileAtomically(path, bytes, &why);
    if (!ok && why.empty()) why = "the workbook could not be read back";
  }
  if (!work.empty()) std::remove(work.c_str());
  if (!ok) {
    m_error = travo::StrFormat("The workbook %s could not be written: %s.", path.c_str(), why.c_str());
    travo::AppStatus().SetStatusMessage(m_error);
    return false;
  }
  m_path = path;
  if (m_opener && m_opener(path)) {
    travo::AppStatus().SetStatusMessage(travo::StrFormat("Workbook written to %s", path.c_str()));
  } else {
    travo::AppStatus().SetStatusMessage(
        travo::StrFormat("Workbook written to %s; no program to open it is installed", path.c_str()));
  }
  return true;
}

// --- RecordingSpreadsheet ----------------------------------------------------------

void RecordingSpreadsheet::SetVisible(bool visible) { m_record.calls.push_back(visible ? "Visible=1" : "Visible=0"); }

std::string RecordingSpreadsheet::GetVersion() {
  m_record.calls.push_back("Version");
  return m_version;
}

void RecordingSpreadsheet::AddWorkbook() {
  m_record.calls.push_back("Workbooks.Add");
  m_active = true;
}

bool RecordingSpreadsheet::HasActiveSheet() {
  m_record.calls.push_back("ActiveSheet");
  return m_active;
}

void RecordingSpreadsheet::SetText(const std::string& cell1, const std::string& cell2, const std::string& text,
                                   SpreadsheetValue property) {
  m_record.calls.push_back("Range(" + cell1 + ":" + cell2 + ")." + PropertyName(property) + "=" + text);
}

void RecordingSpreadsheet::SetNumber(const std::string& cell1, const std::string& cell2, double value,
                                     SpreadsheetValue property) {
  m_record.calls.push_back("Range(" + cell1 + ":" + cell2 + ")." + PropertyName(property) + "=" +
                           travo::StrFormat("%.17g", value));
}

void RecordingSpreadsheet::SetNumbers(const std::string& cell1, const std::string& cell2, const double* values,
                                      int rows, int columns, SpreadsheetValue property) {
  m_record.calls.push_back("Range(" + cell1 + ":" + cell2 + ")." + PropertyName(property) +
                           travo::StrFormat("=[%dx%d]", rows, columns));
  m_record.blocks.emplace_back(values, values + static_cast<size_t>(rows) * columns);
}

void RecordingSpreadsheet::SetBold(const std::string& cell1, const std::string& cell2, bool bold) {
  m_record.calls.push_back("Range(" + cell1 + ":" + cell2 + ").Font.Bold=" + (bold ? "1" : "0"));
}

bool RecordingSpreadsheet::Show() {
  m_record.calls.push_back("Show");
  return m_record.showResult;
}
