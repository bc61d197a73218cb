// The geometry behind the PER application's block processing, free of
// devices so it can be checked and timed on its own.
//
// A polarisation-maintaining fibre under stress moves its output SOP on a
// circle about the fibre's axis; the circle's size gives the PER. These
// helpers prepare the points of an acquired block for display and fitting
// (smoothing, spacing, thinning), turn a PER back into the circle's radius,
// and compute the angle between the axes of two spliced fibres and the PER
// that angle implies.
#pragma once

#include <string>
#include <vector>

#include "MeasurementSOP.h"
#include "PERCalculator.h"
#include "StokesVector.h"

namespace travo::per {

// A PER that cannot be told from perfect (axes exactly aligned) is shown and
// sent as this many dB rather than as infinity.
inline constexpr double kPERLimit = 999.0;
// Blocks longer than kSmoothMinSamples are smoothed with this window.
inline constexpr int kSmoothWindow = 101;
inline constexpr int kSmoothOrder = 2;
inline constexpr int kSmoothMinSamples = 201;
// A point is kept for display when it lies further than this fraction of
// the block's spread from the point kept before it.
inline constexpr double kSpacingFraction = 0.05;

// The rows of a record, in order.
std::vector<CStokesVector> RowsOf(const CMeasurementSOP& record);

// The step k of thinning `count` points to at most `maxPoints`: the smallest
// k with count / k <= maxPoints; 1 when nothing needs thinning (or
// maxPoints < 1, which leaves the points alone).
int ThinningStep(int count, int maxPoints);
// Keeps the points at positions 0, k, 2k ... (the first always stays) so at
// most `maxPoints` remain.
void ThinPoints(std::vector<CStokesVector>& points, int maxPoints);
// The same on a record's rows, in place; the record's other contents stay.
void ThinRecord(CMeasurementSOP& record, int maxPoints);

// Each Stokes component smoothed (order 2, window 101) when there are more
// than 201 points; true when smoothed. Fewer points are left as they are.
bool SmoothBlock(std::vector<CStokesVector>& points);

// With D the largest sphere distance of any point from the first, keeps a
// point only when its distance from the point kept last exceeds
// `fraction` x D. The first point always stays. Points without a direction
// (S0 = 0 or not finite) are dropped.
std::vector<CStokesVector> SpacePoints(const std::vector<CStokesVector>& points, double fraction = kSpacingFraction);

// The points the application plots and fits after a block: `trace` (the
// points kept so far) followed by the smoothed `block`, spaced and thinned
// to at most `maxPoints`. With `origins`, where each point came from: its
// row in `trace`, or the trace's row count plus its row in `block` (so that
// a point keeps the wavelength it was measured at).
std::vector<CStokesVector> BuildTracePoints(const CMeasurementSOP& trace, const CMeasurementSOP& block, int maxPoints,
                                            std::vector<int>* origins = nullptr);

// Fits `calculator` to the directions (S1, S2, S3) / |(S1, S2, S3)| of
// `points`, starting from the calculator's own last angles. Points without a
// direction are left out; with fewer than 3 directions nothing is computed
// and false is answered.
bool FitCircle(MF_PERCalculator& calculator, const std::vector<CStokesVector>& points);

// Radius (sine of the angular radius) of the SOP circle that a PER of
// `perDb` describes: sqrt(1 - (2q - 1)^2) with q = 10^(P/10) / (10^(P/10) + 1).
// 0 for an infinite PER; not a number for a PER that is not a number.
double CircleRadiusFromPER(double perDb);

// `points` turned so that `axis` (S1..S3, any length) becomes +S1, S0
// kept. The polar PER display reads each point's distance along S1 and its
// radius about it, so the SOP circle of a fibre about its axis shows as a
// ring at the fibre's PER. An axis without a direction (zero or not finite)
// leaves the points as they are.
std::vector<CStokesVector> TurnToAxis(const std::vector<CStokesVector>& points, const CStokesVector& axis);

// Half the sphere angle between the fibre axes `a` and `b` (S1..S3), in
// radians, 0 to pi/2. An axis with sign -1 is taken negated first (the
// fit found the slow axis on the other side). The dot product is limited
// to [-1, 1], so rounding of unit axes never gives NaN.
double SpliceAngle(const CStokesVector& a, int signA, const CStokesVector& b, int signB);
// PER in dB implied by a splice angle (radians): with x the angle folded
// into [0, pi/4] and t = (cos 2x + 1) / 2, 10 log10(t / (1 - t)); at most
// kPERLimit (aligned axes give kPERLimit, never infinity).
double SplicePER(double angle);

// What the two display lines of the PER application show after a block.
struct BlockTextState {
  int temperatureStep = 0;
  double splicePER = -1.0;     // dB; below 0 while no splice angle exists
  double spliceAngle = -1.0;   // degrees
  double displayedPER = -1.0;  // PER of the last fit; below 0 undefined
  double livePER = -1.0;       // the live-fit PER
  bool referenceTracking = true;
  bool scanMode = false;
  int triggerMode = 0;
};
struct BlockTexts {
  std::string line1;
  std::string line2;
  double perCurrent = -1.0;  // the published "PERCurrent"
  double perLive = -1.0;     // the published "PERLive"
};
BlockTexts FormatBlockTexts(const BlockTextState& state);

}  // namespace travo::per
