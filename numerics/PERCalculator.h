// Polarisation extinction ratio from a circle of SOPs on the Poincaré sphere.
//
// While a polarisation-maintaining fibre is stressed, its output states trace
// a circle about the fibre's eigen-polarisation. The calculator fits the
// circle's axis (two angles: azimuth and elevation) by minimising the spread
// of the points' projections on it, and turns the circle's size into a PER in
// dB. Points are unit Stokes directions, the columns of a 3 x n matrix.
//
// Stokes vectors appear as four floats S0..S3 (the layout of a Stokes reading).
// The object is used from one thread; it keeps its results in public members
// for the views and measurement applications that read them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "NumMatrix.h"

class MF_PERCalculator {
 public:
  MF_PERCalculator();
  virtual ~MF_PERCalculator();
  MF_PERCalculator(const MF_PERCalculator&) = delete;
  MF_PERCalculator& operator=(const MF_PERCalculator&) = delete;

  // PER -1.0, every other result 0.
  void Reset();

  // Fits the axis starting from the given angles; points must be 3 x n with
  // n >= 3, otherwise nothing is computed and the results stay as they were.
  // Returns 0.
  virtual int CalculateFromPoints(const CNumMatrix& points, double angle1, double angle2);
  // PER that one Stokes point (S0..S3) represents about the fitted axis; the
  // point in the axis frame is kept in m_lastPoint.
  virtual double GetPER(const float* point);
  // The axis as a Stokes vector (1, axis).
  virtual void GetCentre(float* centre) const;
  // Mode 0: variance of the projections on the axis of angles (a, b), sets
  // m_meanProjection and m_projectionSign. Mode 1: variance of the distances
  // from that axis, sets m_meanRadius, m_direction and m_coverage. Other
  // modes: 0.0. The rotated points are left in m_rotated. Points that are not
  // 3 x n (n >= 1) give 0.0 and change nothing.
  virtual double GetCost(const CNumMatrix& points, double a, double b, int mode);
  // Sets m_meanDirection (normalised mean of the points) and returns the
  // largest distance of a point from it.
  virtual double CalcMeanDirection(const CNumMatrix& points);
  virtual void CoarseSearch(const CNumMatrix& points);
  virtual void FineSearch(const CNumMatrix& points, int mode);
  virtual void SetAxisFromAngles(double a, double b);
  // m_rotation = the rotation that turns azimuth a, elevation b onto (1, 0, 0).
  virtual void RotationMatrixA(double a, double b);
  // m_rotation = the inverse (transpose) of RotationMatrixA(a, b).
  virtual void RotationMatrixB(double a, double b);
  // Recomputes the two angles from m_axis.
  virtual void AxisToAngles(double* angle1, double* angle2);

  double m_PER = -1.0;
  double m_spread = 0.0;
  double m_angle1 = 0.0;
  double m_angle2 = 0.0;
  double m_meanRadius = 0.0;
  int32_t m_direction = 0;  // sense of travel around the circle: +1, -1, 0
  int32_t m_coverage = 0;   // 2 when the points go around four quarter-turns, else 1
  double m_meanProjection = 0.0;
  double m_meanDirection[3] = {};
  double m_axis[3] = {};
  int32_t m_projectionSign = 0;
  float m_lastPoint[4] = {};

  // Working storage: rotated points (3 x n), rotation (3 x 3), a 3 x 1 vector
  // and its rotated image.
  CNumMatrix m_rotated;
  CNumMatrix m_rotation;
  CNumMatrix m_vector;
  CNumMatrix m_rotatedVector;

 private:
  void UpdateDirectionAndCoverage();
};

// PER in dB of a circle of radius r (|r| limited to 1); r = 0 is infinite.
double PERFromRadius(double r);
// PER of a circle whose plane lies at d along the axis (d limited to [-1, 1]).
double PERFromCentre(double d);
// PERFromCentre(d) when |d| < 0.5, else PERFromRadius(r).
double PERFromCircle(double d, double r);

// Turns `count` Stokes rows (four floats S0..S3 each, in place) so that
// `axis` (S1..S3, any length) becomes +S1; S0 stays. After the turn a row's
// S1 is its distance along the axis and hypot(S2, S3) its radius about it:
// a fibre's SOP circle about its axis becomes a circle of constant S1 (the
// polar PER display's ring). An axis without a direction (zero or not
// finite) leaves the rows as they are; false then.
bool TurnToAxis(const double axis[3], float* rows, size_t count);
