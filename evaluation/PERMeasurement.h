// The PER calculator fed from a SOP measurement record.
//
// MF_PERCalculator works on a plain 3 x n point matrix and stays below the
// measurement records; this class adds what needs them: the points taken
// from a SOP record, and the points in the frame of the fitted axis kept as
// a SOP record for the Poincaré views.
#pragma once

#include "MeasurementSOP.h"
#include "PERCalculator.h"

class MF_PERCalculatorSOP : public MF_PERCalculator {
 public:
  MF_PERCalculatorSOP() = default;
  ~MF_PERCalculatorSOP() override = default;

  // Fits the axis to the directions (S1, S2, S3) / |(S1, S2, S3)| of the
  // record's rows, starting from the given angles, and fills
  // m_rotatedPoints with the directions in the frame of the axis (S0 = 1).
  // Rows without a direction (S1 = S2 = S3 = 0, or not finite) are left
  // out. With fewer than 3 directions nothing is computed (the results stay
  // as they were). Returns 0.
  virtual int CalculateFromMeasurement(const CMeasurementSOP& sop, double angle1, double angle2);

  CMeasurementSOP m_rotatedPoints;
};
