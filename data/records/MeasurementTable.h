// CMeasurementTable: a plain table of numbers.
//
// Rows x columns cells of one type (float, double, 32-bit or 16-bit
// integer), with a name, a unit and a print format per column, and
// optionally a column that holds the wavelength (nm) or the frequency axis.
// Evaluations and searches fill it, other records keep it as a sub-record
// (the PMD record's "MuellerMatrix"), and result files of other instruments
// are imported into it through Fiddock (PMD results: measurement type 4;
// chromatic-dispersion results: type 5).
//
// Cell (row, column) lies at row x columns + column of the row buffer; a row
// is columns x cell size bytes. The record carries no widgets:
// FillListControl fills any report-style list through IReportListControl.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "MeasurementGeneric.h"

class CMeasurementTable : public CMeasurementGeneric {
  DECLARE_DYNCREATE(CMeasurementTable)

 public:
  enum : int { cellNone = 0, cellFloat = 1, cellDouble = 2, cellInt32 = 3, cellShort = 4 };
  // The most columns a table takes.
  static constexpr int kMaxColumns = 1 << 16;

  CMeasurementTable();
  ~CMeasurementTable() override = default;

  // Cell type and, when it is empty, the default cell format ("%g", "%lg",
  // "%d"). A type of another cell size keeps the row and column counts with
  // zeroed cells.
  void SetCellTypeFloat() { SetCellType(cellFloat, "%g"); }
  void SetCellTypeDouble() { SetCellType(cellDouble, "%lg"); }
  void SetCellTypeShort() { SetCellType(cellShort, "%d"); }
  int GetCellType() const { return m_nCellType; }
  // Bytes of one cell of the type; 0 for no or an unknown type.
  static int CellSize(int cellType);

  // Columns and rows; the status of sizing the rows (1 when rows x columns
  // cells cannot be had, or for more than kMaxColumns columns; the table is
  // then empty). Zero columns give an empty table.
  int SetSize(int rows, int columns);
  int GetColumnCount() const { return m_nColumnCount; }
  // The cell of that type; null outside the table or for another cell type.
  double* GetDoubleCell(int row, int column);
  float* GetFloatCell(int row, int column);
  int16_t* GetShortCell(int row, int column);
  // Any cell as a number (0.0 outside the table).
  double GetCellValue(int row, int column) const;
  void ClearCells();

  double GetXValue(int row, int kind = -1) override;
  bool HasXAxis(int kind) override;
  // "Default": every cell as a double, titles "Col%d".
  int GetDataSetNames(const std::string& name, int& rows, int& columns, std::vector<double>& values,
                      std::vector<std::string>& titles) override;
  // Every cell as a double, titles "<name> [<unit>]"; returns the row count.
  int GetDataSetMatrix(int& columns, std::vector<double>& data, std::vector<std::string>& titles);
  int ExportExcel() override;
  // Rebuilds the list: one column per table column (its name or "Col %d"),
  // one row per table row with the cells through the cell format. 17 for a
  // table without columns (the list is left alone).
  int FillListControl(IReportListControl& list);
  // The fixed summary rows of imported results (types 4 and 5).
  void GetSummaryRows(const std::vector<int>& indexes, std::vector<std::string>& labels,
                      std::vector<std::string>& texts) const override;
  // Imports the archive's file through Fiddock: a PMD result file (type 4)
  // or a chromatic-dispersion text file (type 5). The import's status: on a
  // failure the table is an empty double table. Nothing on a storing
  // archive (0).
  int ImportPmdResult(CArchive& ar);
  int ImportTextResult(CArchive& ar);
  // Storing: one line per row, cells through the cell format, tab between.
  // Loading: columns from the first line (split at blanks, ";" and tabs),
  // one row per line; a decimal comma reads as a point. 17 for a table
  // without cell type, for no lines, or when the rows cannot be had.
  int ReadAscii(CArchive& ar) override;
  // The table's own record (tag 0x19730025, framed by its length).
  // Writing: 0; 17 (and a warning) when the rows are not columns x cells
  // wide (rows taken over from another kind by a copy): the record is then
  // written without rows. A sub-record's non-zero status is passed on.
  int WriteBinary(CArchive& ar, int expectedType) override;
  int ReadTag(CArchive& ar, uint32_t tag) override;
  // The base copy without the flags, then the table's own fields from a
  // table.
  int CopyFrom(const CMeasurementGeneric& source, int flags) override;
  // Reset keeping the buffer.
  int ResetData() { return Reset(0); }

  const std::string& GetCellFormat() const { return m_strCellFormat; }
  void SetCellFormat(const std::string& format) { m_strCellFormat = format; }
  std::vector<std::string>& GetColumnNames() { return m_ColumnNames; }
  std::vector<std::string>& GetColumnUnits() { return m_ColumnUnits; }
  // The third text per column: the power of ten of the column's unit as a
  // decimal integer ("0", "-3"), as evaluations and imports write it; the
  // chart draws a column in that unit.
  std::vector<std::string>& GetColumnFormats() { return m_ColumnFormats; }
  const std::vector<std::string>& GetColumnNames() const { return m_ColumnNames; }
  const std::vector<std::string>& GetColumnUnits() const { return m_ColumnUnits; }
  const std::vector<std::string>& GetColumnFormats() const { return m_ColumnFormats; }
  int GetWavelengthColumn() const { return m_nWavelengthColumn; }
  void SetWavelengthColumn(int column) { m_nWavelengthColumn = column; }
  int GetFrequencyColumn() const { return m_nFrequencyColumn; }
  void SetFrequencyColumn(int column) { m_nFrequencyColumn = column; }

 private:
  // An empty table of doubles without axis columns or column texts.
  void ClearForImport();
  void SetCellType(int type, const char* defaultFormat);
  // The cell's text through the cell format.
  std::string FormatCell(int row, int column) const;
  const uint8_t* CellAddress(int row, int column) const;
  // The rows when they are rows of cells, else 0.
  int CellRowCount() const;
  void ReadCells(CArchive& ar);
  void WriteCells(CArchive& ar) const;

  int m_nCellType = cellNone;
  int m_nColumnCount = 0;
  std::string m_strCellFormat;
  std::vector<std::string> m_ColumnNames;
  std::vector<std::string> m_ColumnUnits;
  std::vector<std::string> m_ColumnFormats;
  int m_nWavelengthColumn = -1;
  int m_nFrequencyColumn = -1;
};
