// The PER application's block geometry: thinning, smoothing, spacing, the
// circle fit of a Jones-model trace, the reference circle's radius, the
// splice angle and its PER, and the texts shown after a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "AlgorithmPoincarePER.h"
#include "Clock.h"
#include "DeviceFujikuraSplicer.h"
#include "FileUtils.h"
#include "Format.h"
#include "PERGeometry.h"
#include "VelkDriverPolarimeter.h"

namespace {

using namespace travo::per;

// SpliceAngle returns radians while the tables here are in degrees, so multiply by this factor to
// pass an angle and divide by it to read one.
constexpr double kDeg = std::numbers::pi / 180.0;

// It sets S0 to 1 and does not normalise the other three, so the caller must pass a direction of
// length 1. The values are rounded to float, which is why comparisons further down allow about
// 1e-6.
CStokesVector Unit(double s1, double s2, double s3) {
  return CStokesVector(1.0f, static_cast<float>(s1), static_cast<float>(s2), static_cast<float>(s3));
}

// A point on the sphere at `angle` degrees from +S1 towards +S2.
CStokesVector OnEquator(double angle) { return Unit(std::cos(angle * kDeg), std::sin(angle * kDeg), 0.0); }

// ---- Thinning.

TEST(PERThinning, StepIsTheSmallestThatFits) {
  // The step is count / max rounded up. 20001 points for a limit of 10000 need 3, because a step
  // of 2 would still leave 10001. No points, or a limit of 0, give a step of 1, so callers can
  // divide by it and loop with it.
  const struct {
    int count, max, step;
  } cases[] = {{10, 10, 1},     {11, 10, 2},       {20, 10, 2}, {21, 10, 3}, {20001, 10000, 3},
               {3000, 3000, 1}, {30001, 3000, 11}, {0, 10, 1},  {5, 0, 1}};
  for (const auto& c : cases) {
    const int k = ThinningStep(c.count, c.max);
    EXPECT_EQ(k, c.step) << c.count << " to " << c.max;
    // What stays is never more than asked for.
    if (c.max > 0) {
      // Rounding up counts the first point as well: 11 points at step 2 keep positions 0, 2, 4, 6,
      // 8 and 10, which is (11 + 1) / 2 = 6. A limit of 0 is left out because its step of 1 keeps
      // all the points.
      EXPECT_LE((c.count + k - 1) / k, c.max) << c.count;
    }
  }
}

// S0 carries the original position of each point, so a value of 3 * i proves which points stayed
// and not just how many. 25 points with a limit of 10 give step 3 and (25 + 2) / 3 = 9 points. The
// vector and the record must follow the same rule.
TEST(PERThinning, KeepsTheFirstAndEveryKthAfterIt) {
  std::vector<CStokesVector> points;
  for (int i = 0; i < 25; ++i) points.push_back(CStokesVector(static_cast<float>(i), 0, 0, 0));
  ThinPoints(points, 10);  // k = 3: positions 1, 4, 7 ... counted from 1
  ASSERT_EQ(points.size(), 9u);
  for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i].S0, 3.0f * i);

  CMeasurementSOP record;
  ASSERT_EQ(record.SetRowCount(25), 0);
  for (int i = 0; i < 25; ++i) record.GetStokesRows()[i] = CStokesVector(static_cast<float>(i), 0, 0, 0);
  // After thinning, this property still says 25 while the record has 9 rows. Code that loops over
  // the rows must therefore take its bound from GetRowCount and not from the property.
  record.GetProperties().SetInt("Samples", 25);
  ThinRecord(record, 10);
  ASSERT_EQ(record.GetRowCount(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(record.GetStokes(i).S0, 3.0f * i);
  EXPECT_EQ(record.GetProperties().GetInt("Samples", 0), 25);  // the record's header stays
}

// ---- Smoothing (window 101, order 2) against scipy.

// The block of per_block_reference.py, built the same way in float.
std::vector<CStokesVector> ReferenceBlock(int n) {
  // A slow circle (0.02 x) carries a fast ripple that the smoothing has to remove. The formulas
  // must stay equal to those of the script, since the expected numbers were computed from them.
  // The sums are done in double and only the result is rounded to float.
  std::vector<CStokesVector> rows;
  for (int i = 0; i < n; ++i) {
    const double x = i;
    rows.push_back(CStokesVector(static_cast<float>(1.0 + 0.01 * std::sin(0.37 * x)),
                                 static_cast<float>(std::cos(0.02 * x) + 0.05 * std::sin(2.1 * x)),
                                 static_cast<float>(std::sin(0.02 * x) + 0.05 * std::cos(1.7 * x)),
                                 static_cast<float>(0.3 + 0.04 * std::sin(2.9 * x))));
  }
  return rows;
}

TEST(PERSmoothing, EqualsSavgolFilterInside) {
  // per_block_reference.py: scipy.signal.savgol_filter(x, 101, 2), rows inside the block.
  const struct {
    // A window of 101 reaches 50 rows to either side, so in a block of 300 rows 50 is the first
    // row and 249 the last with a full window. Rows nearer the ends are not compared. At row 50
    // the slow part of S1 is cos(1.0) = 0.5403, and the smoothed value of 0.5378 lies close to it.
    int row;
    double s[4];
  } expected[] = {
      {50, {1.0000275, 0.537812677, 0.837608091, 0.2997391}},
      {51, {0.999998355, 0.521657026, 0.849323416, 0.300135371}},
      {120, {0.99996742, -0.734399297, 0.672198119, 0.299633559}},
      {199, {1.00007875, -0.666296669, -0.740445915, 0.300454695}},
      {249, {1.00006858, 0.264049083, -0.961553031, 0.300250776}},
  };
  std::vector<CStokesVector> rows = ReferenceBlock(300);
  ASSERT_TRUE(SmoothBlock(rows));
  for (const auto& e : expected) {
    const CStokesVector& v = rows[static_cast<size_t>(e.row)];
    const float got[4] = {v.S0, v.S1, v.S2, v.S3};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], e.s[c], 2e-6) << "row " << e.row << " S" << c;
  }
}

// The limit is exclusive: 201 rows are returned untouched with false, 202 are smoothed with true.
// An empty block must also come back as false.
TEST(PERSmoothing, OnlyBlocksLongerThan201) {
  for (int n : {0, 150, 201}) {
    std::vector<CStokesVector> rows = ReferenceBlock(n);
    const std::vector<CStokesVector> before = rows;
    EXPECT_FALSE(SmoothBlock(rows)) << n;
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].S1, before[i].S1) << n;
  }
  std::vector<CStokesVector> rows = ReferenceBlock(202);
  // Row 100 has a full window in a block of 202 rows (50 to 150), so removing the ripple must
  // change it. An unequal value is enough here, as the exact values are covered by the scipy
  // comparison.
  const float before = rows[100].S1;
  EXPECT_TRUE(SmoothBlock(rows));
  EXPECT_NE(rows[100].S1, before);
}

// ---- Spacing.

TEST(PERSpacing, KeepsPointsFurtherThanAFractionOfTheSpread) {
  // Along the equator from 0 to 90 degrees: spread D = |p(90) - p(0)| = sqrt 2,
  // so a point stays once it is more than 0.05 D from the last kept one.
  std::vector<CStokesVector> points;
  // The points are 0.1 degrees apart, a chord of about 0.00175. The limit of 0.0707 is a chord of
  // about 4.05 degrees, so the point at 4.1 degrees is the first one far enough away, and about 22
  // of the 901 points stay.
  for (int i = 0; i <= 900; ++i) points.push_back(OnEquator(i * 0.1));
  const std::vector<CStokesVector> kept = SpacePoints(points);
  ASSERT_GT(kept.size(), 10u);
  EXPECT_EQ(kept.front().S1, points.front().S1);
  const double minStep = 0.05 * std::sqrt(2.0);
  for (size_t i = 1; i < kept.size(); ++i) {
    const double step = kept[i - 1].GetDistance(kept[i]);
    EXPECT_GT(step, minStep) << i;
    // The margin of 0.002 is just above the distance between neighbouring input points. A larger
    // step would mean that a point which already qualified had been passed over.
    EXPECT_LT(step, minStep + 0.002) << i;  // the next point was not skipped
  }
}

// SpacePoints has to cope with input that gives no spread or no direction, as a dark or failed
// reading would. It must neither fail nor let such a point become the one that later distances are
// measured from.
TEST(PERSpacing, DegenerateInputs) {
  EXPECT_TRUE(SpacePoints({}).empty());
  // All points equal: only the first stays.
  EXPECT_EQ(SpacePoints(std::vector<CStokesVector>(50, OnEquator(30))).size(), 1u);
  // Points without a direction (no power, NaN) are dropped, also in first place.
  const float nan = std::nanf("");
  // A NaN in S0 alone disqualifies a point even though its S1 to S3 are finite. The point without
  // power stands first, so the first kept point cannot simply be row 0.
  const std::vector<CStokesVector> points = {CStokesVector(0, 0, 0, 0), OnEquator(0), CStokesVector(nan, 1, 0, 0),
                                             OnEquator(90), CStokesVector(1, nan, 0, 0)};
  const std::vector<CStokesVector> kept = SpacePoints(points);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_FLOAT_EQ(kept[0].S1, 1.0f);
  EXPECT_FLOAT_EQ(kept[1].S2, 1.0f);
}

// The old trace lies at negative S2 and the new block at zero or above, so a result shows which of
// the two a point came from. With 100 rows the block is too short for smoothing, hence its points
// can be compared with the plain angles.
TEST(PERSpacing, TraceFollowedByTheNewBlockIsThinnedToTheLimit) {
  CMeasurementSOP trace, block;
  ASSERT_EQ(trace.SetRowCount(2), 0);
  trace.GetStokesRows()[0] = OnEquator(-90);
  trace.GetStokesRows()[1] = OnEquator(-60);
  ASSERT_EQ(block.SetRowCount(100), 0);
  for (int i = 0; i < 100; ++i) block.GetStokesRows()[i] = OnEquator(i * 0.9);
  // Unthinned: the trace first, then the block's points spaced.
  const std::vector<CStokesVector> all = BuildTracePoints(trace, block, 10000);
  ASSERT_GT(all.size(), 10u);
  EXPECT_NEAR(all[0].S2, -1.0f, 1e-6);
  EXPECT_NEAR(all[1].S2, std::sin(-60 * kDeg), 1e-6);
  EXPECT_NEAR(all[2].S1, 1.0f, 1e-6);
  // Thinned to 10: the first point and every k-th after it.
  const std::vector<CStokesVector> thinned = BuildTracePoints(trace, block, 10);
  // The step is worked out from the number of points that were really kept, so the check holds
  // however many the spacing leaves. The thinned list must then be exactly the unthinned one read
  // at positions 0, k, 2k and so on.
  const size_t k = static_cast<size_t>(ThinningStep(static_cast<int>(all.size()), 10));
  ASSERT_EQ(thinned.size(), (all.size() + k - 1) / k);
  for (size_t i = 0; i < thinned.size(); ++i) EXPECT_EQ(thinned[i].S1, all[i * k].S1) << i;
}

// ---- The circle of a Jones-model trace and the reference circle.

TEST(PERCircle, RadiusMatchesTheJonesModel) {
  // per_block_reference.py: PER = 10 log10(cos^2 / sin^2) of the launch angle,
  // radius measured from the Stokes points of the model's circle.
  const struct {
    // For a launch angle t the circle has radius sin(2t). At t = 30 degrees PER is 10 log10(0.75 /
    // 0.25) = 4.77 dB and the radius sin(60) = 0.866. A higher PER means a smaller circle:
    // infinity shrinks it to a point, and 0 dB gives a great circle of radius 1.
    double per, radius;
  } cases[] = {
      {41.1828320681, 0.0174524064373}, {29.1383239005, 0.0697564737441}, {21.1609643537, 0.173648177667},
      {15.0736245792, 0.342020143326},  {8.77868263595, 0.642787609687},  {4.7712125472, 0.866025403784},
      {0.303256336328, 0.999390827019},
  };
  for (const auto& c : cases) EXPECT_NEAR(CircleRadiusFromPER(c.per), c.radius, 1e-9) << c.per;
  EXPECT_EQ(CircleRadiusFromPER(INFINITY), 0.0);
  EXPECT_DOUBLE_EQ(CircleRadiusFromPER(0.0), 1.0);
  const double huge = CircleRadiusFromPER(5000.0);  // 10^(P/10) would overflow
  // The true radius is about 2 * 10^-250, which a double can hold, so both that value and 0 are
  // accepted. A NaN from infinity divided by infinity would fail, because both comparisons with it
  // are false.
  EXPECT_TRUE(huge >= 0.0 && huge < 1e-200) << huge;
  // The radius inverts the calculator's PER of a circle.
  for (double r : {0.01, 0.3, 0.9}) EXPECT_NEAR(CircleRadiusFromPER(PERFromRadius(r)), r, 1e-9) << r;
}

// per_block_reference.py: a Jones-model circle, launch 8 degrees off the axes.
constexpr double kJonesPER = 17.0439494284, kJonesRadius = 0.275637355817;
// Rows are S0 to S3, 90 points 4 degrees apart. The circle's axis lies at 50 degrees on the
// equator and 8 degrees of launch give a half-opening of 16 degrees, so the circle crosses the
// equator at 66 degrees (cos 66 = 0.4067, the first row) and at 34 degrees (cos 34 = 0.8290,
// halfway through). Its radius is sin(16) = 0.2756.
const float kJonesCircle[][4] = {
    {1.0f, 0.406736642f, 0.91354543f, -0.0f},           {1.0f, 0.407251f, 0.913113892f, 0.0192274898f},
    {1.0f, 0.408791542f, 0.911821187f, 0.0383613072f},  {1.0f, 0.411350787f, 0.90967375f, 0.0573082305f},
    {1.0f, 0.414916247f, 0.906681955f, 0.0759759545f},  {1.0f, 0.419470578f, 0.902860403f, 0.0942735299f},
    {1.0f, 0.424991548f, 0.898227751f, 0.112111814f},   {1.0f, 0.431452304f, 0.89280653f, 0.129403904f},
    {1.0f, 0.438821346f, 0.886623204f, 0.146065548f},   {1.0f, 0.44706279f, 0.879707813f, 0.162015572f},
    {1.0f, 0.456136465f, 0.872094095f, 0.177176282f},   {1.0f, 0.465998173f, 0.863819122f, 0.191473797f},
    {1.0f, 0.476599872f, 0.854923248f, 0.20483847f},    {1.0f, 0.487889916f, 0.845449805f, 0.217205197f},
    {1.0f, 0.499813259f, 0.835444868f, 0.228513718f},   {1.0f, 0.512311876f, 0.824957311f, 0.238708958f},
    {1.0f, 0.525324821f, 0.814038157f, 0.247741207f},   {1.0f, 0.538788736f, 0.802740574f, 0.255566508f},
    {1.0f, 0.552638054f, 0.791119635f, 0.262146711f},   {1.0f, 0.566805184f, 0.779232025f, 0.267449737f},
    {1.0f, 0.581221223f, 0.767135501f, 0.271449804f},   {1.0f, 0.595815897f, 0.754889131f, 0.274127394f},
    {1.0f, 0.610518038f, 0.742552519f, 0.275469452f},   {1.0f, 0.625256181f, 0.730185807f, 0.275469452f},
    {1.0f, 0.639958322f, 0.717849195f, 0.274127394f},   {1.0f, 0.654552996f, 0.705602825f, 0.271449804f},
    {1.0f, 0.668969035f, 0.69350636f, 0.267449737f},    {1.0f, 0.683136165f, 0.68161869f, 0.262146711f},
    {1.0f, 0.696985483f, 0.669997752f, 0.255566508f},   {1.0f, 0.710449398f, 0.658700228f, 0.247741207f},
    {1.0f, 0.723462343f, 0.647781014f, 0.238708958f},   {1.0f, 0.73596096f, 0.637293458f, 0.228513718f},
    {1.0f, 0.747884333f, 0.62728858f, 0.217205197f},    {1.0f, 0.759174347f, 0.617815137f, 0.20483847f},
    {1.0f, 0.769776046f, 0.608919203f, 0.191473797f},   {1.0f, 0.779637754f, 0.60064429f, 0.177176282f},
    {1.0f, 0.788711429f, 0.593030572f, 0.162015572f},   {1.0f, 0.796952844f, 0.586115181f, 0.146065548f},
    {1.0f, 0.804321885f, 0.579931796f, 0.129403904f},   {1.0f, 0.810782671f, 0.574510574f, 0.112111814f},
    {1.0f, 0.81630367f, 0.569877923f, 0.0942735299f},   {1.0f, 0.820857942f, 0.56605643f, 0.0759759545f},
    {1.0f, 0.824423432f, 0.563064635f, 0.0573082305f},  {1.0f, 0.826982677f, 0.560917199f, 0.0383613072f},
    {1.0f, 0.828523219f, 0.559624493f, 0.0192274898f},  {1.0f, 0.829037547f, 0.559192896f, 3.37558412e-17f},
    {1.0f, 0.828523219f, 0.559624493f, -0.0192274898f}, {1.0f, 0.826982677f, 0.560917199f, -0.0383613072f},
    {1.0f, 0.824423432f, 0.563064635f, -0.0573082305f}, {1.0f, 0.820857942f, 0.56605643f, -0.0759759545f},
    {1.0f, 0.81630367f, 0.569877923f, -0.0942735299f},  {1.0f, 0.810782671f, 0.574510574f, -0.112111814f},
    {1.0f, 0.804321885f, 0.579931796f, -0.129403904f},  {1.0f, 0.796952844f, 0.586115181f, -0.146065548f},
    {1.0f, 0.788711429f, 0.593030572f, -0.162015572f},  {1.0f, 0.779637754f, 0.60064429f, -0.177176282f},
    {1.0f, 0.769776046f, 0.608919203f, -0.191473797f},  {1.0f, 0.759174347f, 0.617815137f, -0.20483847f},
    {1.0f, 0.747884333f, 0.62728858f, -0.217205197f},   {1.0f, 0.73596096f, 0.637293458f, -0.228513718f},
    {1.0f, 0.723462343f, 0.647781014f, -0.238708958f},  {1.0f, 0.710449398f, 0.658700228f, -0.247741207f},
    {1.0f, 0.696985483f, 0.669997752f, -0.255566508f},  {1.0f, 0.683136165f, 0.68161869f, -0.262146711f},
    {1.0f, 0.668969035f, 0.69350636f, -0.267449737f},   {1.0f, 0.654552996f, 0.705602825f, -0.271449804f},
    {1.0f, 0.639958322f, 0.717849195f, -0.274127394f},  {1.0f, 0.625256181f, 0.730185807f, -0.275469452f},
    {1.0f, 0.610518038f, 0.742552519f, -0.275469452f},  {1.0f, 0.595815897f, 0.754889131f, -0.274127394f},
    {1.0f, 0.581221223f, 0.767135501f, -0.271449804f},  {1.0f, 0.566805184f, 0.779232025f, -0.267449737f},
    {1.0f, 0.552638054f, 0.791119635f, -0.262146711f},  {1.0f, 0.538788736f, 0.802740574f, -0.255566508f},
    {1.0f, 0.525324821f, 0.814038157f, -0.247741207f},  {1.0f, 0.512311876f, 0.824957311f, -0.238708958f},
    {1.0f, 0.499813259f, 0.835444868f, -0.228513718f},  {1.0f, 0.487889916f, 0.845449805f, -0.217205197f},
    {1.0f, 0.476599872f, 0.854923248f, -0.20483847f},   {1.0f, 0.465998173f, 0.863819122f, -0.191473797f},
    {1.0f, 0.456136465f, 0.872094095f, -0.177176282f},  {1.0f, 0.44706279f, 0.879707813f, -0.162015572f},
    {1.0f, 0.438821346f, 0.886623204f, -0.146065548f},  {1.0f, 0.431452304f, 0.89280653f, -0.129403904f},
    {1.0f, 0.424991548f, 0.898227751f, -0.112111814f},  {1.0f, 0.419470578f, 0.902860403f, -0.0942735299f},
    {1.0f, 0.414916247f, 0.906681955f, -0.0759759545f}, {1.0f, 0.411350787f, 0.90967375f, -0.0573082305f},
    {1.0f, 0.408791542f, 0.911821187f, -0.0383613072f}, {1.0f, 0.407251f, 0.913113892f, -0.0192274898f},
};

// It returns void because ASSERT_EQ leaves the function it stands in with a plain return.
void FillJonesBlock(CMeasurementSOP& block) {
  const int n = static_cast<int>(std::size(kJonesCircle));
  ASSERT_EQ(block.SetRowCount(n), 0);
  for (int i = 0; i < n; ++i) {
    const float* r = kJonesCircle[i];
    block.GetStokesRows()[i] = CStokesVector(r[0], r[1], r[2], r[3]);
  }
}

TEST(PERCircle, FitOfTheProcessedJonesTraceGivesItsPERAndRadius) {
  CMeasurementSOP block;
  FillJonesBlock(block);
  // The earlier trace is empty, the block is too short to be smoothed and the limit of 3000 is not
  // reached, so spacing is the only step that changes the points. The points that stay are still
  // on the same circle, which is why the fit can be held to 0.05 dB.
  const std::vector<CStokesVector> points = BuildTracePoints(CMeasurementSOP(), block, 3000);
  MF_PERCalculator calculator;
  ASSERT_TRUE(FitCircle(calculator, points));
  EXPECT_NEAR(calculator.m_PER, kJonesPER, 0.05);
  EXPECT_NEAR(CircleRadiusFromPER(calculator.m_PER), kJonesRadius, 1e-3);
  // The result has the layout of a Stokes vector, so the direction of the axis is in elements 1 to
  // 3.
  float centre[4];
  calculator.GetCentre(centre);
  // The fibre's axes lie at 25 degrees: the axis points to 2 x 25 on the equator (either side).
  EXPECT_NEAR(std::fabs(centre[1] * std::cos(50 * kDeg) + centre[2] * std::sin(50 * kDeg)), 1.0, 1e-4);

  // Two directions and one row without any do not determine a circle. FitCircle must report false
  // here, and its callers have to look at that before they use the calculator's values.
  EXPECT_FALSE(FitCircle(calculator, {OnEquator(0), CStokesVector(1, 0, 0, 0), OnEquator(10)}));
}

// ---- Splice angle and its PER.

TEST(PERSpliceAngle, AnglesBetweenTheAxes) {
  // PER follows from the angle as 10 log10(1 / tan^2), after angles above 45 degrees are folded
  // back. 20 degrees on the sphere are a splice angle of 10 and 1 / 0.1763^2 = 32.2, which is
  // 15.07 dB. At 0 and 90 degrees the formula would be infinite, so the limit is given instead.
  const struct {
    double sphereDegrees;  // angle between the axes on the sphere
    double angleDegrees;   // splice angle: half of it
    double per;
  } cases[] = {
      {90.0, 45.0, 0.0},
      {60.0, 30.0, 10.0 * std::log10(3.0)},
      {120.0, 60.0, 10.0 * std::log10(3.0)},  // folded: 90 - 60 = 30 degrees
      {20.0, 10.0, 10.0 * std::log10(1.0 / std::pow(std::tan(10.0 * kDeg), 2))},
      {180.0, 90.0, kPERLimit},
      {0.0, 0.0, kPERLimit},
  };
  for (const auto& c : cases) {
    const double a = SpliceAngle(OnEquator(0), 1, OnEquator(c.sphereDegrees), 1);
    EXPECT_NEAR(a / kDeg, c.angleDegrees, 1e-4) << c.sphereDegrees;
    EXPECT_NEAR(SplicePER(a), c.per, 1e-3) << c.sphereDegrees;
  }
}

TEST(PERSpliceAngle, EqualAxesGive999NeverInfinity) {
  // Unit axes whose float dot product rounds above 1 would give acos = NaN.
  const CStokesVector a(1.0f, -0.7905711531639099f, 0.5492416620254517f, 0.27079683542251587f);
  // This checks that the chosen digits still do their job. If Dot ever came out at 1 or below for
  // them, the test would pass without touching the rounding case it exists for.
  ASSERT_GT(CStokesVector::Dot(a, a), 1.0);
  const double angle = SpliceAngle(a, 1, a, 1);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(SplicePER(angle), 999.0);
  // Turning both axes over leaves the angle between them unchanged, so the result must be the same
  // limit.
  EXPECT_EQ(SplicePER(SpliceAngle(a, -1, a, -1)), 999.0);
  EXPECT_LE(SplicePER(1e-12), 999.0);
}

// A circle fit may return its axis or the opposite one, and the sign records which. Here b is
// turned over to 240 degrees: with sign -1 it counts as 60 again and the splice angle is 30, while
// with sign 1 the arc is 120 and the angle 60.
TEST(PERSpliceAngle, NegativeSignTurnsTheAxisOver) {
  // Axes 60 degrees apart, one found from the other side of the circle.
  CStokesVector b = OnEquator(60);
  b.Negate();
  EXPECT_NEAR(SpliceAngle(OnEquator(0), 1, b, -1) / kDeg, 30.0, 1e-4);
  EXPECT_NEAR(SpliceAngle(OnEquator(0), 1, b, 1) / kDeg, 60.0, 1e-4);
  EXPECT_NEAR(SpliceAngle(OnEquator(0), 0, OnEquator(60), 0) / kDeg, 30.0, 1e-4);  // sign 0 keeps the axis
}

// ---- Texts after a block.

TEST(PERBlockTexts, ExactTexts) {
  const char* stretch = "\n\nStretch fiber now !\n\nThen click 'PER Live'\nto optimize PER.";
  struct Case {
    const char* what;
    BlockTextState state;
    std::string line1, line2;
    // -1 means that there is no value to give out. It is expected while a PER is undefined and
    // also while splice texts take the place of the PER.
    double perCurrent, perLive;
  };
  // Each case starts from a default state and sets only what matters to it. The expectations
  // therefore rest on the defaults too: the first two cases count on reference tracking being on,
  // and the first on the displayed PER being undefined.
  auto state = [](auto&& edit) {
    BlockTextState s;
    edit(s);
    return s;
  };
  const Case cases[] = {
      {"tracking, no fit yet", state([](auto& s) { s.livePER = 123.456; }), std::string("Ref. PER= undef.") + stretch,
       "Live PER= undef.", -1.0, -1.0},
      {"tracking, fitted", state([](auto& s) {
         s.displayedPER = 23.456;
         // A live value is present here, yet the second line stays undefined: as long as the
         // reference follows the fit, the live PER is not shown.
         s.livePER = 22.0;
       }),
       std::string("Ref. PER=23.46 dB") + stretch, "Live PER= undef.", 23.456, -1.0},
      {"live, frozen reference", state([](auto& s) {
         s.displayedPER = 23.456;
         s.livePER = 31.234;
         // Freezing the reference brings out the live PER and removes the prompt to stretch the
         // fibre, since that step is then behind the user.
         s.referenceTracking = false;
       }),
       "Ref. PER=23.46 dB", "Live PER=31.23 dB", 23.456, 31.234},
      {"no live PER, frozen", state([](auto& s) {
         s.displayedPER = 18.0;
         // Without a usable live value, a frozen reference loses its "Ref." label and the prompt
         // comes back.
         s.livePER = -1.0;
         s.referenceTracking = false;
       }),
       std::string("PER=18.00 dB") + stretch, "Live PER= undef.", 18.0, -1.0},
      {"trigger detected", state([](auto& s) {
         s.displayedPER = 18.0;
         s.triggerMode = 1;
       }),
       "PER=18.00 dB\n\nTrigger Detected.", "Live PER= undef.", 18.0, -1.0},
      {"synchronising", state([](auto& s) {
         s.displayedPER = 18.0;
         s.triggerMode = 2;
       }),
       "PER=18.00 dB\n\nTrigger Detected.\nSynchronizing...", "Live PER= undef.", 18.0, -1.0},
      {"scan mode", state([](auto& s) {
         s.displayedPER = 18.0;
         // Scan mode outranks the trigger: although a trigger is set as well, the text asks for
         // 'PER Live' and does not mention it.
         s.scanMode = true;
         s.triggerMode = 1;
       }),
       "PER=18.00 dB\n\nClick 'PER Live'\nto optimize PER.", "Live PER= undef.", 18.0, -1.0},
      {"heater cycle", state([](auto& s) {
         s.displayedPER = 18.0;
         s.temperatureStep = 2;
       }),
       "PER=18.00 dB", "Live PER= undef.", 18.0, -1.0},
      {"splice measurement running", state([](auto& s) {
         s.displayedPER = 18.0;
         // From the heater cycle, step 2 still shows the PER but step 10 replaces both lines by
         // the reference labels and holds back the number, although a displayed PER of 18 is set.
         s.temperatureStep = 10;
       }),
       "Reference #1", "Reference #2", -1.0, -1.0},
      {"splice result", state([](auto& s) {
         s.splicePER = 4.7712;
         s.spliceAngle = 30.0;
       }),
       "\n\nSplice Angle: 30.00\u00B0\nPER=4.77 dB", "Reference #2", -1.0, -1.0},
      {"aligned splice", state([](auto& s) {
         s.splicePER = 999.0;
         s.spliceAngle = 0.0;
         // A finished splice result outranks the step: step 15 alone does not bring back
         // "Reference #1". The limit of 999 is printed like an ordinary number.
         s.temperatureStep = 15;
       }),
       "\n\nSplice Angle: 0.00\u00B0\nPER=999.00 dB", "Reference #2", -1.0, -1.0},
  };
  for (const Case& c : cases) {
    const BlockTexts t = FormatBlockTexts(c.state);
    EXPECT_EQ(t.line1, c.line1) << c.what;
    EXPECT_EQ(t.line2, c.line2) << c.what;
    EXPECT_EQ(t.perCurrent, c.perCurrent) << c.what;
    EXPECT_EQ(t.perLive, c.perLive) << c.what;
  }
}

// ---- The application's block processing and evaluation.

// `n` points on the circle of sine radius `radius` about the unit `axis`.
std::vector<CStokesVector> CircleAround(const CStokesVector& axis, double radius, int n) {
  // The points are h * a + radius * (cos(phi) * u + sin(phi) * v), with u and v at right angles to
  // the axis and to each other. The axis must have length 1 and the radius must lie between 0 and
  // 1, or the points leave the sphere.
  const double a[3] = {axis.S1, axis.S2, axis.S3};
  // u: perpendicular to a; v = a x u.
  double u[3] = {-a[1], a[0], 0.0};
  // For an axis along S3 the vector (-a1, a0, 0) vanishes and could not be normalised, so S1
  // serves as the perpendicular direction.
  if (std::hypot(u[0], u[1]) < 1e-6) u[0] = 1.0, u[1] = 0.0, u[2] = 0.0;
  const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double& x : u) x /= lu;
  const double v[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
  // The plane of the circle lies this far from the centre, which puts the points on the unit
  // sphere: for radius 0.4 it is sqrt(1 - 0.16) = 0.917.
  const double h = std::sqrt(1.0 - radius * radius);
  std::vector<CStokesVector> points;
  for (int i = 0; i < n; ++i) {
    // Dividing by n and not n - 1 keeps the last point from repeating the first. 120 points are 3
    // degrees apart.
    const double phi = 2.0 * std::numbers::pi * i / n;
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = h * a[k] + radius * (std::cos(phi) * u[k] + std::sin(phi) * v[k]);
    points.push_back(Unit(p[0], p[1], p[2]));
  }
  return points;
}

// The using declarations make inherited members public, so the tests can put the application
// straight into a step, mode or trigger state without running the sequence that leads there.
class PERBlockApp : public CAlgorithmPoincarePER {
 public:
  using CAlgorithmPoincarePER::AcquiredRecord;
  using CAlgorithmPoincarePER::m_AxisA;
  using CAlgorithmPoincarePER::m_Current;
  using CAlgorithmPoincarePER::m_nAcquisitionMode;
  using CAlgorithmPoincarePER::m_nMeasurementType;
  using CAlgorithmPoincarePER::m_nReferenceTracking;
  using CAlgorithmPoincarePER::m_nSignA;
  using CAlgorithmPoincarePER::m_nSplicerState;
  using CAlgorithmPoincarePER::m_nTempStep;
  using CAlgorithmPoincarePER::m_nTriggerMode;
  using CAlgorithmPoincarePER::m_pPolarimeterDriver;
  using CAlgorithmPoincarePER::m_pSplicer;
  using CAlgorithmPoincarePER::m_SphereOptions;
  using CAlgorithmPoincarePER::m_SyncTime;
};

// Tests write rows into the application's acquired record, let it take them and then, if wanted,
// evaluate them. Taking a block updates the history, the trace and the display texts, while
// evaluating fits the circle. A new fit thus appears in the texts only when the next block is
// taken, which is why many tests acquire twice.
class PERBlockAppTest : public ::testing::Test {
 protected:
  void SetUp() override { app.m_pPolarimeterDriver = &driver; }
  void TearDown() override {
    // Both pointers are borrowed: the driver is a member of the fixture and the splicer a local
    // variable of a test, already gone by now. They are cleared before the application is
    // destroyed so that it cannot reach them.
    app.m_pPolarimeterDriver = nullptr;
    app.m_pSplicer = nullptr;
  }
  // One acquired block through the application, as the base's acquisition
  // step hands it on.
  void Acquire(const std::vector<CStokesVector>& rows, bool evaluate = true) {
    CMeasurementSOP& block = *app.AcquiredRecord();
    ASSERT_EQ(block.SetRowCount(static_cast<int>(rows.size())), 0);
    std::copy(rows.begin(), rows.end(), block.GetStokesRows());
    app.TakeAcquiredData();
    if (evaluate) app.EvaluateAcquisition();
  }
  // The same for a block read at `startNm`, `stepNm` further a row, as the
  // driver's read leaves it.
  void AcquireAt(const std::vector<CStokesVector>& rows, double startNm, double stepNm) {
    CMeasurementSOP& block = *app.AcquiredRecord();
    block.GetLambdaLog().Reset();
    // The scale is set before the rows are filled in, so this relies on SetRowCount leaving it
    // alone.
    block.SetWavelengthScale(startNm, stepNm);
    Acquire(rows);
  }
  // The wavelengths of the trace's rows, as a saved or sent trace gives them.
  std::vector<double> TraceWavelengths() {
    // The trace is written out and read back into a second record, so the tests see the
    // wavelengths a receiver would get and not those held in memory.
    std::vector<uint8_t> bytes;
    EXPECT_EQ(SerializeToBytes(app.m_Current, bytes), 0);
    CMeasurementSOP sent;
    sent.SetMeasurementType(1);
    EXPECT_EQ(SerializeFromBuffer(bytes.data(), bytes.size(), sent), 0);
    EXPECT_EQ(sent.GetRowCount(), app.m_Current.GetRowCount());
    std::vector<double> nm;
    for (int row = 0; row < sent.GetRowCount(); ++row)
      nm.push_back(sent.GetXValue(row, CMeasurementGeneric::axisWavelength));
    return nm;
  }
  std::vector<CStokesVector> JonesRows() const {
    std::vector<CStokesVector> rows;
    for (const auto& r : kJonesCircle) rows.push_back(CStokesVector(r[0], r[1], r[2], r[3]));
    return rows;
  }
  // The reference points into the application's marker list, so it shows the state after the
  // latest evaluation. Call it anew after a block and do not keep the result.
  const CStokesWndMarker& Circle() {
    EXPECT_EQ(app.m_SphereOptions.Markers.GetSize(), 1);
    return app.m_SphereOptions.Markers[0];
  }

  // Members are built in this order and destroyed in reverse. The application comes last so that
  // the clock and the driver exist for its whole life.
  travo::FakeClock clock{100000};
  travo::ScopedClock clockScope{clock};
  CVelkDriverPolarimeter driver{1};
  PERBlockApp app;
};

TEST_F(PERBlockAppTest, BlockBecomesTheTraceAndItsFitTheReferenceCircle) {
  const std::vector<CStokesVector> rows = JonesRows();
  Acquire(rows, false);
  // Taking the block must leave no rows behind in the driver's acquisition. The history keeps all
  // the rows, whereas the trace keeps only the spaced ones.
  EXPECT_EQ(driver.GetAcquisition().GetRowCount(), 0);
  EXPECT_EQ(app.GetSampleHistory().GetRowCount(), static_cast<int>(rows.size()));
  EXPECT_EQ(app.GetCurrentSOP().S3, rows.back().S3);
  // The trace is the block spaced (too short to be smoothed).
  const std::vector<CStokesVector> spaced = SpacePoints(rows);
  ASSERT_EQ(app.m_Current.GetRowCount(), static_cast<int>(spaced.size()));
  EXPECT_EQ(app.m_Current.GetStokes(1).S2, spaced[1].S2);
  EXPECT_EQ(app.GetDisplayLine(1),
            "Ref. PER= undef.\n\nStretch fiber now !\n\nThen click 'PER Live'\nto optimize PER.");
  EXPECT_EQ(app.GetDisplayLine(2), "Live PER= undef.");

  app.EvaluateAcquisition();
  EXPECT_NEAR(app.GetReferencePER(), kJonesPER, 0.05);
  EXPECT_NEAR(Circle().Radius, kJonesRadius, 1e-3);
  // The lowest byte is red, so 0x0000FF is red and 0x008000 a dark green.
  EXPECT_EQ(Circle().Color, 0x0000FFu);  // red: following the fit
  EXPECT_EQ(Circle().Flags & CStokesWndMarker::kHidden, 0);
  EXPECT_NEAR(std::fabs(Circle().Sop.m_s1 * std::cos(50 * kDeg) + Circle().Sop.m_s2 * std::sin(50 * kDeg)), 1.0, 1e-4);

  // The second block brings the first fit into the text. While the reference still follows the
  // fit, the live PER stays at -1.
  Acquire(rows);
  EXPECT_EQ(app.GetDisplayLine(1).substr(0, 13), "Ref. PER=17.0");
  EXPECT_NEAR(app.GetPERCurrent(), kJonesPER, 0.05);
  EXPECT_EQ(app.GetPERLive(), -1.0);

  // Frozen: the circle turns green and the newest point's PER is live.
  app.m_nReferenceTracking = 0;
  Acquire(rows);
  EXPECT_EQ(Circle().Color, 0x008000u);
  // One more block is needed because the live PER is worked out when a block is taken. It rests on
  // a single point against the frozen circle, hence the wider tolerance of 0.1 dB.
  Acquire(rows, false);
  EXPECT_NEAR(app.GetPERLive(), kJonesPER, 0.1);
  EXPECT_EQ(app.GetDisplayLine(2), travo::StrFormat("Live PER=%.2f dB", app.GetPERLive()));
}

TEST_F(PERBlockAppTest, HistoryKeepsTheNewestSamples) {
  const struct {
    // The history holds at most 1000 samples and drops the oldest. Two blocks of 700 leave the
    // samples numbered 401 to 1400, a single block of 1500 leaves 501 to 1500, and 300 + 200 fit
    // without loss.
    std::vector<int> blocks;
    int kept;
  } cases[] = {{{700, 700}, 1000}, {{1500}, 1000}, {{300, 200}, 500}};
  for (const auto& c : cases) {
    app.GetSampleHistory().SetRowCount(0);
    int next = 0;
    for (int size : c.blocks) {
      std::vector<CStokesVector> rows;
      // S0 is a running number across the blocks of a case, so the loop below can tell a lost,
      // repeated or misplaced sample from a correct one.
      for (int i = 0; i < size; ++i) rows.push_back(CStokesVector(static_cast<float>(++next), 1, 0, 0));
      Acquire(rows, false);
    }
    const CMeasurementSOP& history = app.GetSampleHistory();
    ASSERT_EQ(history.GetRowCount(), c.kept) << c.blocks.size();
    for (int i = 0; i < c.kept; ++i) ASSERT_EQ(history.GetStokes(i).S0, next - c.kept + 1 + i) << i;
  }
}

TEST_F(PERBlockAppTest, SpliceAngleFromTheSecondHeatersFit) {
  const CStokesVector axisA = OnEquator(0);
  MF_PERCalculator first;
  ASSERT_TRUE(FitCircle(first, CircleAround(axisA, 0.4, 120)));
  float centre[4];
  first.GetCentre(centre);
  const struct {
    double sphereDegrees, angle, per;
  } cases[] = {{60, 30, 10 * std::log10(3.0)}, {120, 60, 10 * std::log10(3.0)}, {90, 45, 0.0}, {0, 0, 999.0}};
  for (const auto& c : cases) {
    app.ResetReference();
    app.m_AxisA = CStokesVector(centre[0], centre[1], centre[2], centre[3]);
    // The centre and the direction must come from the same fit, as the direction says which side
    // of the circle that centre is on. Mixing two fits could turn the axis over and make 30
    // degrees read as 60.
    app.m_nSignA = first.m_direction;
    app.m_nTempStep = CAlgorithmPoincarePER::kStepHeatB;
    Acquire(CircleAround(OnEquator(c.sphereDegrees), 0.4, 120));
    ASSERT_TRUE(app.IsSpliceResultValid()) << c.sphereDegrees;
    EXPECT_NEAR(app.GetSpliceAngle(), c.angle, 0.05) << c.sphereDegrees;
    // The limit of 999 is a fixed value and must be met exactly; the computed values may differ by
    // 0.02 dB because both axes come from fits.
    EXPECT_NEAR(app.GetSplicePER(), c.per, c.per > 900 ? 0.0 : 0.02) << c.sphereDegrees;
    // The second heater also gets a PER of its own, taken from its circle's radius alone: 0.4 is
    // about 13.6 dB, whatever the splice angle.
    EXPECT_NEAR(app.GetPERB(), PERFromRadius(0.4), 0.05);
    Acquire(CircleAround(OnEquator(c.sphereDegrees), 0.4, 120), false);
    EXPECT_EQ(app.GetDisplayLine(1),
              travo::StrFormat("\n\nSplice Angle: %.2f\u00B0\nPER=%.2f dB", app.GetSpliceAngle(), app.GetSplicePER()));
    EXPECT_EQ(app.GetDisplayLine(2), "Reference #2");
    EXPECT_EQ(app.GetPERCurrent(), -1.0);
  }
}

TEST_F(PERBlockAppTest, SpliceResultGoesToASplicerThatAskedForIt) {
  CDeviceFujikuraSplicer splicer;
  app.m_pSplicer = &splicer;
  // A result changes the splicer state only if the splicer was waiting for a PER: that request is
  // answered and the state goes to idle. A splicer that is aligning is left alone although the
  // result is valid, and at a step that yields no result the request stays open.
  const struct {
    int step, stateBefore, stateAfter;
    bool valid;
  } cases[] = {{CAlgorithmPoincarePER::kStepHeatB, CAlgorithmPoincarePER::kSplicerPER,
                CAlgorithmPoincarePER::kSplicerIdle, true},
               {CAlgorithmPoincarePER::kStepHeatB, CAlgorithmPoincarePER::kSplicerAlign,
                CAlgorithmPoincarePER::kSplicerAlign, true},
               {CAlgorithmPoincarePER::kStepSettleA, CAlgorithmPoincarePER::kSplicerPER,
                CAlgorithmPoincarePER::kSplicerPER, false}};
  for (const auto& c : cases) {
    app.ResetReference();
    // This comes before the fields below are set, so that it cannot undo them.
    app.SetManualMode();  // splice results cleared
    app.m_AxisA = OnEquator(0);
    app.m_nSignA = 1;
    app.m_nTempStep = c.step;
    app.m_nSplicerState = c.stateBefore;
    Acquire(CircleAround(OnEquator(60), 0.3, 120));
    EXPECT_EQ(app.GetSplicerState(), c.stateAfter) << c.step << "/" << c.stateBefore;
    EXPECT_EQ(app.IsSpliceResultValid(), c.valid) << c.step << "/" << c.stateBefore;
  }
}

TEST_F(PERBlockAppTest, DoubleTriggerEvaluatesOnceHalfAnIntervalLater) {
  app.m_nTriggerMode = CAlgorithmPoincarePER::kTriggerSynchronising;
  app.m_SyncTime = clock.GetTickCount() + 500;
  Acquire(JonesRows());
  EXPECT_EQ(app.GetReferencePER(), -1.0);  // not yet due
  // The clock now stands exactly on the due time, so the comparison must include equality.
  clock.Advance(500);
  Acquire(JonesRows());
  EXPECT_NEAR(app.GetReferencePER(), kJonesPER, 0.05);
  // Once the evaluation is done, 1 stands here in place of a time and keeps later blocks from
  // being evaluated again. The reset that follows puts the PER back to -1, so a second evaluation
  // would show.
  EXPECT_EQ(app.GetSyncTime(), 1u);
  app.ResetReference();
  Acquire(CircleAround(OnEquator(0), 0.4, 120));
  EXPECT_EQ(app.GetReferencePER(), -1.0);  // evaluated once only
}

// With the trigger cable each acquisition of a scan is one whole sweep,
// fitted on its own.
TEST_F(PERBlockAppTest, ScanModeStartsEachBlockAfresh) {
  app.m_nMeasurementType = 1;
  app.m_nAcquisitionMode = 1;
  Acquire(CircleAround(OnEquator(0), 0.4, 120));
  // The second circle has another axis and another radius, so even a few points left over from the
  // first would change row 0, the row count or the fitted PER.
  const std::vector<CStokesVector> second = CircleAround(OnEquator(90), 0.2, 120);
  Acquire(second);
  EXPECT_EQ(app.m_Current.GetStokes(0).S2, second[0].S2);
  EXPECT_EQ(app.m_Current.GetRowCount(), static_cast<int>(SpacePoints(second).size()));
  EXPECT_NEAR(app.GetReferencePER(), PERFromRadius(0.2), 0.05);
  EXPECT_EQ(Circle().Color, 0x008000u);  // green in scan mode
  Acquire(second, false);
  EXPECT_NE(app.GetDisplayLine(1).find("\n\nClick 'PER Live'\nto optimize PER."), std::string::npos);
}

// Without it a scan arrives in short blocks, each a short arc of the circle
// whose fit alone is far off: the blocks gather into one trace.
TEST_F(PERBlockAppTest, ScanModeWithoutTheCableGathersItsShortBlocks) {
  app.m_nMeasurementType = 1;
  app.m_nAcquisitionMode = 2;
  const std::vector<CStokesVector> circle = CircleAround(OnEquator(0), 0.3, 120);
  // 40 of 120 points are an arc of 120 degrees. Only together with the remaining 80 is the circle
  // closed and the PER that of radius 0.3, about 16.3 dB.
  const std::vector<CStokesVector> first(circle.begin(), circle.begin() + 40);
  const std::vector<CStokesVector> rest(circle.begin() + 40, circle.end());
  Acquire(first);
  const int afterFirst = app.m_Current.GetRowCount();
  Acquire(rest);
  EXPECT_EQ(app.m_Current.GetStokes(0).S2, SpacePoints(first)[0].S2);  // the first block is still there
  EXPECT_GT(app.m_Current.GetRowCount(), afterFirst);
  EXPECT_NEAR(app.GetReferencePER(), PERFromRadius(0.3), 0.05);
}

// Every point of the trace keeps the wavelength it was read at: the blocks
// of a continuous read each at the wavelength of their read, the points of a
// whole sweep spread over the sweep (not numbered on from its first sample
// by the block's step, which put them all in the sweep's first part), in the
// record as it is saved and sent.
TEST_F(PERBlockAppTest, TracePointsKeepTheWavelengthTheyWereReadAt) {
  app.m_nMeasurementType = 1;
  const std::vector<CStokesVector> circle = CircleAround(OnEquator(0), 0.3, 120);

  // Continuous reads: two blocks read at two wavelengths.
  app.m_nAcquisitionMode = 2;
  // A step of 0 gives the whole block one wavelength, as for a short read during which the laser
  // hardly moves.
  AcquireAt({circle.begin(), circle.begin() + 60}, 1544.0, 0.0);
  std::vector<double> nm = TraceWavelengths();
  ASSERT_GT(nm.size(), 2u);
  for (size_t row = 0; row < nm.size(); ++row) EXPECT_DOUBLE_EQ(nm[row], 1544.0) << row;
  AcquireAt({circle.begin() + 60, circle.end()}, 1546.0, 0.0);
  nm = TraceWavelengths();
  ASSERT_GT(nm.size(), 2u);
  EXPECT_NEAR(nm.front(), 1544.0, 1e-9);
  EXPECT_NEAR(nm.back(), 1546.0, 1e-9);
  for (size_t row = 0; row < nm.size(); ++row) {
    // A log holds metres: the wavelengths come back within rounding.
    EXPECT_NEAR(std::min(std::fabs(nm[row] - 1544.0), std::fabs(nm[row] - 1546.0)), 0.0, 1e-9)
        << row << ": " << nm[row];
    if (row > 0) {
      // Blocks are appended in the order they were read, so the wavelength may stay the same from
      // row to row but must not fall back from 1546 to 1544.
      EXPECT_GE(nm[row], nm[row - 1]) << row;
    }
  }

  // One triggered acquisition of a whole sweep, 1544 to 1548 nm.
  app.m_nAcquisitionMode = 1;
  // 120 samples have 119 intervals between them, so 4 / 119 nm per row puts the last one exactly
  // at 1548 nm.
  AcquireAt(circle, 1544.0, 4.0 / 119);
  nm = TraceWavelengths();
  ASSERT_GT(nm.size(), 2u);
  ASSERT_LT(nm.size(), circle.size()) << "the trace is spaced: fewer points than samples";
  EXPECT_NEAR(nm.front(), 1544.0, 1e-9);
  // If 60 of the 120 points stayed and were merely numbered on by the block's step, the last would
  // read about 1546 nm. A value above 1547.5 shows that each point kept the wavelength of its own
  // sample.
  EXPECT_GT(nm.back(), 1547.5) << "the last point is from the sweep's end";
  for (size_t row = 1; row < nm.size(); ++row) {
    // Here the increase must be strict, since no two samples of a sweep share a wavelength. It
    // also shows that no rows of the two earlier reads are left in the trace.
    EXPECT_GT(nm[row], nm[row - 1]) << row;
    EXPECT_LE(nm[row], 1548.0 + 1e-9) << row;
  }
}

}  // namespace
