// CExcelExport: hands a matrix of numbers with column titles to the
// desktop's spreadsheet program.
//
// The export speaks to the spreadsheet program through the few calls a
// spreadsheet automation model offers (ISpreadsheetApplication): make the
// program visible, ask its version, add a workbook, take the active sheet,
// put values into a range of cells and make a range bold. The program of
// this system is an .xlsx workbook written with libxlsxwriter into the
// temporary folder and opened with the desktop's program for such files
// (XlsxSpreadsheet); tests put a RecordingSpreadsheet in its place, which
// keeps the calls in their order with their cell addresses.
//
// Cells are addressed "<column letters><row>": A..Z, then AA, AB, ... .
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Which value property of a range a write goes through. The two differ only
// for dates and currencies in an automation model; both put plain numbers
// and texts here.
enum class SpreadsheetValue { Value, Value2 };

class ISpreadsheetApplication {
 public:
  virtual ~ISpreadsheetApplication() = default;
  // Application.Visible.
  virtual void SetVisible(bool visible) = 0;
  // Application.Version, such as "16.0".
  virtual std::string GetVersion() = 0;
  // Workbooks.Add(): a new workbook whose first sheet becomes the active one.
  virtual void AddWorkbook() = 0;
  // Application.ActiveSheet: false when there is none.
  virtual bool HasActiveSheet() = 0;
  // Range(cell1, cell2) of the active sheet: one text or number for the
  // range, or a block of rows x columns numbers (row-major) that fills it.
  virtual void SetText(const std::string& cell1, const std::string& cell2, const std::string& text,
                       SpreadsheetValue property) = 0;
  virtual void SetNumber(const std::string& cell1, const std::string& cell2, double value,
                         SpreadsheetValue property) = 0;
  virtual void SetNumbers(const std::string& cell1, const std::string& cell2, const double* values, int rows,
                          int columns, SpreadsheetValue property) = 0;
  // Range(cell1, cell2).Font.Bold.
  virtual void SetBold(const std::string& cell1, const std::string& cell2, bool bold) = 0;
  // The export is complete and the user gets to see it; false when the
  // program cannot show it.
  virtual bool Show() = 0;
  // The file the next Show writes, where the program writes files (the
  // user chose it already); empty: the program's own choice.
  virtual void SetTarget(const std::string&) {}
  // Why the last Show failed, for the user; empty: it could not be shown.
  virtual std::string GetShowError() const { return {}; }
};

// Starts the spreadsheet program; null when it cannot be started.
using SpreadsheetFactory = std::function<std::unique_ptr<ISpreadsheetApplication>()>;

class CExcelExport {
 public:
  enum : int { kOk = 0, kCannotOpen = 79 };

  // With the desktop's spreadsheet program (XlsxSpreadsheet::Start).
  CExcelExport();
  explicit CExcelExport(SpreadsheetFactory factory);
  ~CExcelExport();
  CExcelExport(const CExcelExport&) = delete;
  CExcelExport& operator=(const CExcelExport&) = delete;

  // Starts the program when it is not running; 0, or 79 after the message
  // "Could not open Excel.".
  int Open();
  // Lets the program go (it stays on the desktop with what it shows).
  void Close();
  // Writes the titles (bold, one row) and the rows x columns values below
  // them, starting at the offsets. Unless bit 0 of `flags` is set a new
  // workbook is added first. 0, or 79 when the program could not be
  // started or could not show the result ("Could not open Excel." shown,
  // or why the workbook could not be written when the program says).
  int WriteMatrix(int flags, const double* data, int rows, int columns, const std::vector<std::string>& titles,
                  int rowOffset, int columnOffset);

  // The file the next WriteMatrix writes (a spreadsheet program that writes
  // files); used once.
  void SetNextTarget(const std::string& path) { m_nextTarget = path; }

  bool IsOpened() const { return m_application != nullptr; }
  bool IsVersion9() const { return m_versionIs9; }
  bool IsVersionAbove9() const { return m_versionAbove9; }

  // "A", ..., "Z", "AA", ... for a column index from 0; row from 1.
  static std::string CellName(int column, int row);
  static std::string ColumnLetters(int column);

 private:
  void Fail(const std::string& why = {});

  SpreadsheetFactory m_factory;
  std::unique_ptr<ISpreadsheetApplication> m_application;
  std::string m_nextTarget;
  bool m_versionIs9 = false;
  bool m_versionAbove9 = false;
};

// The one spreadsheet link of the program; tests install their own.
CExcelExport& TheExcelExport();
// Null restores the program's own link. The caller keeps `link` alive while
// it is installed.
void SetExcelExport(CExcelExport* link);

// The program of this system: an .xlsx workbook written where the user
// chooses (a save dialog, starting in the folder; or the target set), then
// opened with the desktop's program for such files when there is one. The
// status bar says where the workbook went and, without such a program, that
// it was not opened. Numbers that are not finite leave their cell empty.
class XlsxSpreadsheet : public ISpreadsheetApplication {
 public:
  // Hands the finished workbook to the desktop; true once it is shown,
  // false when no program for it is there.
  using Opener = std::function<bool(const std::string& path)>;

  XlsxSpreadsheet(std::string folder, Opener opener);
  // With ExportFolder() and the desktop's opener (which asks the desktop
  // whether a program opens .xlsx files before it starts one).
  static std::unique_ptr<ISpreadsheetApplication> Start();
  // Where a workbook is written: the documents folder (the folder of the
  // last document save) when it exists, else the temporary folder.
  static std::string ExportFolder();

  void SetVisible(bool visible) override;
  std::string GetVersion() override { return "16.0"; }
  void AddWorkbook() override;
  bool HasActiveSheet() override { return m_hasSheet; }
  void SetText(const std::string& cell1, const std::string& cell2, const std::string& text,
               SpreadsheetValue property) override;
  void SetNumber(const std::string& cell1, const std::string& cell2, double value, SpreadsheetValue property) override;
  void SetNumbers(const std::string& cell1, const std::string& cell2, const double* values, int rows, int columns,
                  SpreadsheetValue property) override;
  void SetBold(const std::string& cell1, const std::string& cell2, bool bold) override;
  // Writes the workbook to the target, else to the file the user chooses,
  // and opens it; false when a range lies outside a sheet or the file cannot
  // be written. A cancelled choice writes nothing and is no failure; a
  // workbook no program could open is said in the status bar. The workbook
  // is made in a work file of its own and then written over the file by
  // the one atomic writer: a failed write keeps the file that was there.
  bool Show() override;
  void SetTarget(const std::string& path) override { m_target = path; }
  std::string GetShowError() const override { return m_error; }

  // The file the last Show wrote; empty before.
  const std::string& GetPath() const { return m_path; }

 private:
  struct Cell {
    int row, column;
    bool isText;
    std::string text;
    double number;
    bool bold;
  };
  struct Block {
    int row, column, rows, columns;
    std::vector<double> values;
  };
  Cell& CellAt(int row, int column);
  // The range as first row and column and its size; false when a name is not
  // a cell.
  bool ParseRange(const std::string& cell1, const std::string& cell2, int& row, int& column, int& rows, int& columns);

  std::string m_folder;
  std::string m_target;
  std::string m_error;
  Opener m_opener;
  bool m_hasSheet = false;
  bool m_bad = false;  // a range that is no range of a sheet was used
  std::vector<Cell> m_cells;
  std::vector<Block> m_blocks;
  std::string m_path;
};

// What a RecordingSpreadsheet was told, kept beyond its life.
struct SpreadsheetRecord {
  // One text per call:
  //   "Visible=1", "Version", "Workbooks.Add", "ActiveSheet",
  //   "Range(A1:B1).Value=X" (texts), "Range(A2:A2).Value2=1.5" (numbers,
  //   %.17g), "Range(A2:B4).Value=[3x2]" (blocks), "Range(A1:A1).Font.Bold=1",
  //   "Show".
  std::vector<std::string> calls;
  // The blocks of numbers, in order.
  std::vector<std::vector<double>> blocks;
  // What Show answers.
  bool showResult = true;
};

// For tests: a spreadsheet program that only keeps what it is told.
class RecordingSpreadsheet : public ISpreadsheetApplication {
 public:
  // The version it reports and whether a sheet is active at the start.
  RecordingSpreadsheet(std::string version, bool activeSheet, SpreadsheetRecord& record)
      : m_version(std::move(version)), m_active(activeSheet), m_record(record) {}

  void SetVisible(bool visible) override;
  std::string GetVersion() override;
  void AddWorkbook() override;
  bool HasActiveSheet() override;
  void SetText(const std::string& cell1, const std::string& cell2, const std::string& text,
               SpreadsheetValue property) override;
  void SetNumber(const std::string& cell1, const std::string& cell2, double value, SpreadsheetValue property) override;
  void SetNumbers(const std::string& cell1, const std::string& cell2, const double* values, int rows, int columns,
                  SpreadsheetValue property) override;
  void SetBold(const std::string& cell1, const std::string& cell2, bool bold) override;
  bool Show() override;

 private:
  std::string m_version;
  bool m_active;
  SpreadsheetRecord& m_record;
};
