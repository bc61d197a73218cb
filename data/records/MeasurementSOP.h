// CMeasurementSOP: a series of polarization states over time or wavelength.
//
// One CStokesVector per row (16 bytes), an optional wavelength log of the
// laser sweep that produced the rows (when it holds at least one point per
// row it gives the wavelength of each row), and the acquisition settings as
// named properties ("SamplingRate", "Samples", "Trigger Source", ...,
// "PeakRange" and "PeakPower" for the power calibration). Stored as a .tvb
// document of type 2 (type 1 is read too); see docs/records.md for the tags.
//
// A copy from a record of another kind takes its rows over as they are
// (another row size); every reader and writer here goes through the
// record's row size, and the readers start with Stokes rows again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "LambdaLog.h"
#include "MeasurementGeneric.h"
#include "StokesVector.h"

class CMeasurementSOP : public CMeasurementGeneric {
  DECLARE_DYNCREATE(CMeasurementSOP)

 public:
  static constexpr int kMeasurementType = 1;
  static constexpr int kColumns = 11;  // of the "Default" data set

  CMeasurementSOP();
  ~CMeasurementSOP() override = default;

  // The base copy, then the wavelength log of a SOP source; 0.
  int CopyFrom(const CMeasurementGeneric& source, int flags) override;
  // The base reset, always keeping the buffer, and the log cleared; 0.
  int Reset(int freeBuffer) override;
  // Storing: one text line per row (x, DOP, S0..S3, range). Loading: lines
  // of 4 numbers (S0..S3), 5 numbers (S0..S3 and one dropped) or 7 numbers
  // (the lines this record writes); the first line decides. 17 for any
  // other text (the record is then unchanged).
  int ReadAscii(CArchive& ar) override;
  // .tvb document write or read; -1 (position restored) for a document of
  // another type. Writing: 0, or the first non-zero status of a
  // sub-record's writer (the record is written whole all the same).
  int WriteBinary(CArchive& ar, int expectedType) override;
  int ReadTag(CArchive& ar, uint32_t tag) override;
  // Wavelength and frequency come from the log while it holds a point for
  // every row; a log with fewer points is dropped at the first lookup.
  double GetXValue(int row, int kind = -1) override;
  bool HasXAxis(int kind) override;
  bool HasDataSet(const std::string& name) override;
  int GetDataSetNames(const std::string& name, int& rows, int& columns, std::vector<double>& values,
                      std::vector<std::string>& titles) override;
  // The properties as the structure "Data" and the 11 columns, in the
  // numeric engine; saved to `file` when given. 0; 17 when nothing was
  // exported; 79 when the engine could not save the file.
  int ExportMatlab(int flags, const std::string& file) override;
  // The 11 columns with their titles into the spreadsheet.
  int ExportExcel() override;
  // Header lines of the acquisition settings, then the base row writer.
  void WriteAsciiFile(std::string& out, int rows, int columns, const double* values,
                      const std::vector<std::string>& titles) override;

  // Row as a Stokes vector; a zero vector for a row outside the record.
  // Rows of another size (taken over from another kind by a copy) give
  // their first 16 bytes, the floats beyond a shorter row as 0.
  CStokesVector GetStokes(int row) const;
  // The rows as Stokes vectors, GetRowCount() of them. Rows of another size
  // are converted first, each to its GetStokes vector (they are dropped when
  // the converted rows cannot be had).
  CStokesVector* GetStokesRows();
  bool HasWavelengthLog() const { return m_pLambdaLog && m_pLambdaLog->HasData(); }
  // The log, made (empty, as CLambdaLog::Reset leaves it) on first use.
  CLambdaLog& GetLambdaLog();
  // An empty log while the record has none.
  const CLambdaLog& GetLambdaLog() const;
  // "PeakRange" / "PeakPower" when both are above 0, else 1.
  float GetPowerScale() const;
  // The 11-column matrix (row-major) and its titles; returns the row count.
  int GetDataSetMatrix(int& columns, std::vector<double>& data, std::vector<std::string>& titles);
  // Minimum, maximum and mean of the row DOPs, and the DOP of the mean SOP;
  // all 0 without rows.
  void ComputeStatistics(double& minDOP, double& maxDOP, double& meanDOP, double& dopOfMean) const;
  // Mean S0; 0 without rows.
  void GetMeanPower(double& result) const;

 private:
  // Makes the rows one Stokes vector each: rows of another size are
  // converted (`keep`) or dropped.
  void UseStokesRows(bool keep);
  void ReadSopTable(CArchive& ar);
  void ReadSettingsTag(CArchive& ar);

  // Held apart: a series of a hundred thousand one-row records has no log
  // in any of them, and a log in place would cost each record more than
  // its rows and its share of the file.
  std::unique_ptr<CLambdaLog> m_pLambdaLog;
};
