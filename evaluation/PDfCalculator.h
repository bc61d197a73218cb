// Polarization-dependent frequency and wavelength shift (PDf, PDLambda) of a
// spectral measurement: the peaks of the two extreme-transmission traces are
// located, paired, and their differences averaged.
//
// The abscissae are wavelengths in nm (float 0 of a PMD row). For each pair
// of peaks (a, b) the result column holds the mean wavelength (nm), the
// wavelength difference a - b (nm, PDLambda) and the frequency difference
// -c (a - b) / mean² (GHz, PDf).
#pragma once

#include "MeasurementPMD.h"
#include "NumMatrix.h"
#include "PolynomialSolver.h"

class MF_PDfCalculator {
 public:
  MF_PDfCalculator() = default;
  virtual ~MF_PDfCalculator() = default;
  MF_PDfCalculator(const MF_PDfCalculator&) = delete;
  MF_PDfCalculator& operator=(const MF_PDfCalculator&) = delete;

  // Runs Calculate on the wavelengths and the P1/P2 traces (floats 11 and
  // 12) of the record and stores "AvrgPDf" ("%.3f GHz") and "AvrgPDLambda"
  // ("%.3f nm") in its properties. 0; 17 for a record without rows (the
  // properties are then left alone).
  virtual int GetAverage(CMeasurementPMD& measurement);
  // abscissae: 1 x n; traces: 2 x n. Fills the result table and the two
  // averages (0.0 without pairs). 0; 17 for inputs of other shapes.
  virtual int Calculate(const CNumMatrix& abscissae, const CNumMatrix& traces);

  // Number of peak pairs found (columns of the result table).
  int GetPairCount() const { return static_cast<int>(m_Result.GetCols()); }
  // Row 0 mean wavelength, row 1 PDLambda, row 2 PDf of pair `pair`.
  double GetResult(int row, int pair) const;

  double m_dLowFraction = 0.4;
  double m_dHighFraction = 0.6;
  double m_dAvrgPDf = 0.0;
  double m_dAvrgPDLambda = 0.0;

 private:
  // Peak positions (abscissa units) of one trace and its mean interval
  // width in samples; -1.0 marks an interval whose peak fit failed.
  void FindPeaks(const double* x, const double* y, int n, std::vector<double>& peaks, int& meanWidth);

  CNumMatrix m_Result;
  MF_PolynomialSolver m_Solver;
};
