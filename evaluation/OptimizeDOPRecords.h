// The DOP optimisation fed from measurement records: the correction that
// makes one SOP record's rows fully polarised, and the one that gives each
// state of a series of SOP records its mean power and DOP. The result goes
// into a calibration entry, whose further value is set to 0.
#pragma once

#include "Calibration.h"
#include "OptimizeDOP.h"

class CMeasurementSOP;
class CMeasurementSeries;

// Optimises the record's rows (S0..S3 each) with `functor`. Returns the
// functor's result, or 13 when the record has no rows.
int StokesToMatrix(MF_OptimizeDOP& functor, const CMeasurementSOP& measurement, CCalibrationMatrix& entry);

// K = the row count of item 0; row i x K + j of the data is row j of item i.
// Returns the functor's result, or 13 when the series is empty or an item is
// not a SOP record or has fewer than K rows (its further rows are not used).
int OptimizeSeries(MF_OptimizeDOPConst& functor, const CMeasurementSeries& series, CCalibrationMatrix& entry);
