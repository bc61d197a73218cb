// CMeasurementPMD: the result of a PMD/PDL wavelength sweep.
//
// One row of 16 floats per wavelength (64 bytes):
//   f0 wavelength [nm], f1 DGD [ps], f2 DOP, f3 PDL [dB], f4 power [mW] or
//   loss [linear], f5..f7 PDL principal state, f8..f10 PMD principal state,
//   f11/f12 PDL P1/P2, f13 SOPMD [ps^2], f14 PCD [ps^2], f15 depolarization
//   [ps^2].
// Measurement type 2 keeps the basic results (5 exported columns), type 3
// the full results (16 columns). Sub-tables "MuellerMatrix" (one 4 x 4
// Mueller matrix per row) give the Jones data sets.
//
// CMeasurementPMDMMME is the raw record of the Mueller-matrix method: rows
// of 14 floats (56 bytes) that CMeasurementPMD::BuildFrom turns into a PMD
// record. It is a record of its own, not a PMD record: no measurement type,
// no results, no stored form, and a series does not keep it.
//
// Every float of a row is read and written through the record's row size,
// so a PMD record that took over shorter rows by a copy never reads past a
// row; BuildFrom and the readers start with rows of 16 floats again.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "MeasurementGeneric.h"

class CMeasurementPMD : public CMeasurementGeneric {
  DECLARE_DYNCREATE(CMeasurementPMD)

 public:
  static constexpr int kRowFloats = 16;
  static constexpr int kTypeBasic = 2;
  static constexpr int kTypeFull = 3;
  // Property: the plots the measuring application showed, ';'-separated. A
  // reopened result shows them whatever the options say for other results.
  static constexpr const char* kShownPlotsKey = "ShownPlots";
  // Property: the application whose result the record holds when its
  // columns are not those of a PMD result ("PER Contrast": the contrast in
  // the power column, no DGD or PDL). A report template made for measurement
  // types does not fit such a record.
  static constexpr const char* kResultOfKey = "ResultOf";
  static constexpr const char* kPerContrastResult = "PER Contrast";

  CMeasurementPMD();
  ~CMeasurementPMD() override = default;

  // The base copy, then measurement type (with its result keys), power flag
  // and state word of a PMD source.
  int CopyFrom(const CMeasurementGeneric& other, int flags) override;
  // The base reset, the state word 0 and the power flag 1.
  int Reset(int freeBuffer) override;
  // Storing: one text line per row. Loading: lines of 4 (lambda, DGD, PDL,
  // power in dB), 5 (the same with the linear power behind the dB value) or
  // 15 numbers; the first line decides. 17 for any other text (the record
  // is then unchanged). Results are evaluated in both directions.
  int ReadAscii(CArchive& ar) override;
  // .tvb document of type 3 (measurement type 2) or 4 (type 3); reading a
  // document of another type returns -1 with the archive back at its header.
  // Writing: 0, or the first non-zero status of a sub-record's writer (the
  // record is written whole all the same).
  int WriteBinary(CArchive& ar, int expectedType) override;
  int ReadTag(CArchive& ar, uint32_t tag) override;
  // Wavelength (and frequency) from f0 of the row.
  double GetXValue(int row, int kind = -1) override;
  bool HasXAxis(int kind) override;
  // Wavelength-weighted means over the rows with a rising wavelength step;
  // 0 when no step qualifies. Stored in the properties with a display text.
  int EvaluateResult(const std::string& key, std::string& text) override;
  // The chosen data set into the spreadsheet.
  int ExportExcel() override;
  // The properties as "Info" and the table as the structure "Data" in the
  // numeric engine, saved to `file` when given. 0; 17 when nothing was
  // exported; 79 when the engine could not save the file.
  int ExportMatlab(int flags, const std::string& file) override;
  // The header block of the results, then the base row writer.
  void WriteAsciiFile(std::string& out, int rows, int columns, const double* values,
                      const std::vector<std::string>& titles) override;
  // Stores the type and rebuilds the result keys and titles.
  void SetMeasurementType(int type) override;
  // The type's keys and titles; a PER contrast result titles its power
  // column's mean "Average Contrast" (kContrastTitle), which it is.
  void GetResultNames(std::vector<std::string>& keys, std::vector<std::string>& titles) const override;
  void GetSummaryRows(const std::vector<int>& indexes, std::vector<std::string>& keys,
                      std::vector<std::string>& titles) const override;
  static constexpr const char* kContrastTitle = "Average Contrast";
  // "Default": the exported table; "JonesMatrix", "JonesMatrix+Lambda": the
  // Jones matrices of the "MuellerMatrix" sub-table.
  int GetDataSetNames(const std::string& name, int& rows, int& columns, std::vector<double>& values,
                      std::vector<std::string>& titles) override;
  bool HasDataSet(const std::string& name) override;

  // Fills this record from a Mueller-matrix-method record; the status of
  // sizing the rows.
  virtual int BuildFrom(const CMeasurementGeneric& other);
  // Reset keeping the buffer.
  virtual int ResetData() { return Reset(0); }

  // The exported table: column count, row-major values and titles; the row
  // count is returned.
  int GetColumnTitles(int& columns, std::vector<double>& values, std::vector<std::string>& titles);
  // Real and imaginary parts of J11, J12, J21, J22 per row of the
  // "MuellerMatrix" sub-table, optionally behind the wavelength. 17 without
  // such a sub-table or when it is not 16 columns wide.
  int GetJonesColumns(int& rows, int& columns, std::vector<double>& values, std::vector<std::string>& titles,
                      bool withWavelength);
  // Row i as 16 floats (floats beyond the row size, and rows outside the
  // record, read as 0).
  std::array<float, kRowFloats> GetMatrixRow(int row) const;
  // Float k of a row; 0 outside the row or the record.
  float GetRowFloat(int row, int k) const;
  // Sets float k of a row (nothing outside the row or the record).
  void SetRowFloat(int row, int k, float value);

  int GetAbsolutePower() const { return m_nAbsolutePower; }
  void SetAbsolutePower(int absolute) {
    ResolveResults();
    m_nAbsolutePower = absolute;
  }
  int GetStateWord() const { return m_nStateWord; }
  void SetStateWord(int word) { m_nStateWord = word; }

 protected:
  // Zero-fills rows first..count-1.
  void ClearRows(int first);
  // Makes the rows 16 floats wide (dropping rows of another size).
  void UseFullRows();

 private:
  void ReadTable(CArchive& ar, bool full);
  // Marks the rows of a table just read whose wavelength is 0 or below (in
  // a record with wavelengths above 0) as unread, and tells the archive
  // how many.
  void LeaveOutRowsWithoutWavelength(CArchive& ar);
  // Marks the cells of a whole table just read (its cells from `cellsAt`)
  // that a run of zero cells running over the end of a column left as
  // unread, and tells the archive how many of its values.
  void LeaveOutZeroRunsOverColumnEnds(CArchive& ar, uint64_t cellsAt, uint32_t rows, const std::vector<int>& offsets);
  // A wavelength that rises from one row to the next: what every average
  // is weighted by.
  bool HasRisingStep() const;
  // Tells a record read from a file with two or more rows and no rising
  // wavelength step (a wavelength column zeroed whole) as damaged: it has
  // no averages.
  void TellWithoutRisingStep(CArchive& ar);
  double WeightedMean(int k, bool linearPdl) const;

  int m_nAbsolutePower = 1;  // 1: f4, f11, f12 are powers in mW; 0: relative losses
  int m_nStateWord = 0;
};

class CMeasurementPMDMMME : public CMeasurementGeneric {
  DECLARE_DYNCREATE(CMeasurementPMDMMME)

 public:
  static constexpr int kRowFloats = 14;

  // Only the row size is set: no measurement type, no data sets but
  // "Default".
  CMeasurementPMDMMME();
  ~CMeasurementPMDMMME() override = default;

  // Wavelength (and frequency) from m0 of the row.
  double GetXValue(int row, int kind = -1) override;
  // As the PMD record: kinds 1 and 3.
  bool HasXAxis(int kind) override;

  // A plain copy of the other record.
  virtual int BuildFrom(const CMeasurementGeneric& other);
  // Reset keeping the buffer.
  virtual int ResetData() { return Reset(0); }
  // Row i as 16 floats, m0..m13 and two zeros (floats beyond the row size,
  // and rows outside the record, read as 0).
  std::array<float, CMeasurementPMD::kRowFloats> GetMatrixRow(int row) const;
  // Float k of a row; 0 outside the row or the record.
  float GetRowFloat(int row, int k) const;
};
