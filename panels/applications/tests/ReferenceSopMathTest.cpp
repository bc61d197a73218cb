// The reference rotation against scipy (reference_sop_rotations.py holds the
// script that computed the tables), the degenerate pairs and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "ReferenceSopMath.h"

namespace travo::refsop {
namespace {

using Mat3 = std::array<double, 9>;

// The 3 x 3 block below the first row and column, which must be (1, 0, 0, 0).
Mat3 Block(const Matrix4& m) {
  EXPECT_EQ(m[0], 1.0);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(m[i], 0.0);
    EXPECT_EQ(m[i * 4], 0.0);
  }
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = m[(i + 1) * 4 + j + 1];
  return r;
}

void ExpectNear(const Mat3& actual, const Mat3& expected, const std::string& what) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << what << " element " << i;
}

// A proper rotation: finite, orthonormal, determinant 1.
void ExpectRotation(const Mat3& r, const std::string& what) {
  for (double v : r) ASSERT_TRUE(std::isfinite(v)) << what;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double dot = 0;
      for (int k = 0; k < 3; ++k) dot += r[k * 3 + i] * r[k * 3 + j];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12) << what;
    }
  const double det =
      r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) + r[2] * (r[3] * r[7] - r[4] * r[6]);
  EXPECT_NEAR(det, 1.0, 1e-12) << what;
}

Reference Compute(const std::array<double, 4>& sop1, const std::array<double, 4>& sop2, int t1, int t2) {
  Reference reference;
  std::string error;
  EXPECT_EQ(ComputeReference(sop1.data(), sop2.data(), t1, t2, reference, error), 0) << error;
  return reference;
}

TEST(ReferenceSopMath, OneReferenceMatchesScipysRotationOntoTheTarget) {
  const struct {
    std::array<double, 4> sop;
    int target;
    Mat3 rotation;
  } cases[] = {
      {{1, 0.29999999999999999, -0.5, 0.80000000000000004},
       0,
       {0.3030457633656633, -0.50507627227610541, 0.80812203564176865, 0.50507627227610541, 0.80422633802406285,
        0.31323785916149965, -0.80812203564176865, 0.31323785916149965, 0.49881942534160056}},
      {{0.80000000000000004, -0.20000000000000001, 0.69999999999999996, 0.10000000000000001},
       4,
       {0.93479869913116631, 0.22820455304091775, 0.27216552697590873, 0.22820455304091775, 0.20128406435678808,
        -0.95257934441568037, -0.27216552697590873, 0.95257934441568037, 0.13608276348795439}},
      {{2, 0.90000000000000002, 0.90000000000000002, -0.75},
       3,
       {0.050303653001865956, 0.60920769908017147, 0.79141362249844494, -0.60920769908017147, -0.60920769908017125,
        0.50767308256680954, 0.79141362249844494, -0.50767308256680954, 0.34048864791796268}},
      {{1, -0.59999999999999998, 0, 0.80000000000000004},
       1,
       {0.59999999999999998, -0, -0.79999999999999993, 0, 0.99999999999999989, -0, 0.79999999999999993, 0,
        0.59999999999999998}},
  };
  const std::array<double, 4> unset{};
  for (const auto& c : cases) {
    const std::string what = "target " + std::to_string(c.target);
    // The set SOP may be either of the two.
    for (int slot = 0; slot < 2; ++slot) {
      const Reference reference = slot == 0 ? Compute(c.sop, unset, c.target, 5) : Compute(unset, c.sop, 2, c.target);
      EXPECT_EQ(reference.mode, 1);
      ASSERT_TRUE(reference.hasMatrix);
      ExpectNear(Block(reference.matrix), c.rotation, what);
    }
  }
}

TEST(ReferenceSopMath, TwoReferencesUndoTheRotationOfTheTargetPair) {
  const struct {
    std::array<double, 4> a, b;
    int t1, t2;
    Mat3 rotation;
  } cases[] = {
      {{1, 0.60958802685283264, 0.71922466870115931, 0.33334413666566542},
       {1, -0.7927139812935674, 0.55447104240852663, 0.25331088999903589},
       0,
       2,
       {0.60958802685283264, 0.71922466870115942, 0.33334413666566548, -0.79271398129356752, 0.55447104240852663,
        0.25331088999903584, -0.0026422299998294929, -0.41866184333195389, 0.90813835925949016}},
      {{0.5, 0.069548012822194888, 0.44853680963847509, 0.20970885606435943},
       {0.5, -0.47097088560643596, -0.0054268472238729326, 0.16780040000041171},
       4,
       1,
       {0.94194177121287204, 0.010853694447745948, -0.33560080000082371, -0.30561085598239657, 0.44174780012376802,
        -0.8434814080888321, 0.13909602564438978, 0.89707361927695051, 0.4194177121287187}},
      {{2, -0.27976569859228301, -1.7302966943909808, 0.96322609146078297},
       {2, -0.99916320925815383, 0.96322609146078297, 1.4400931837885111},
       3,
       5,
       {-0.85489824469876496, -0.13988284929614153, -0.49958160462907686, 0.13988284929614159, 0.86514834719549016,
        -0.48161304573039154, 0.49958160462907686, -0.48161304573039154, -0.72004659189425535}},
  };
  for (const auto& c : cases) {
    const Reference reference = Compute(c.a, c.b, c.t1, c.t2);
    EXPECT_EQ(reference.mode, 2);
    ExpectNear(Block(reference.matrix), c.rotation, "targets " + std::to_string(c.t1) + "," + std::to_string(c.t2));
  }

  // Horizontal and +45 degrees measured as they are: the identity.
  const Reference same = Compute({1, 1, 0, 0}, {1, 0, 1, 0}, 0, 2);
  ExpectNear(Block(same.matrix), {1, 0, 0, 0, 1, 0, 0, 0, 1}, "identity");
}

TEST(ReferenceSopMath, EqualAndOppositeDirectionsGiveProperRotations) {
  for (int target = 0; target < kTargetCount; ++target) {
    const std::array<double, 4>& t = TargetVector(target);
    const double along[3] = {0.5 * t[1], 0.5 * t[2], 0.5 * t[3]};
    const double against[3] = {-t[1], -t[2], -t[3]};
    Matrix4 m{};
    ASSERT_TRUE(RotationOnto(along, t.data() + 1, m));
    ExpectNear(Block(m), {1, 0, 0, 0, 1, 0, 0, 0, 1}, "equal " + std::to_string(target));

    ASSERT_TRUE(RotationOnto(against, t.data() + 1, m));
    const Mat3 r = Block(m);
    ExpectRotation(r, "opposite " + std::to_string(target));
    // A half turn (trace -1) that carries -t onto t.
    EXPECT_NEAR(r[0] + r[4] + r[8], -1.0, 1e-12);
    const std::array<double, 4> image = Apply(m, std::array<double, 4>{1, against[0], against[1], against[2]}.data());
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(image[i], t[i], 1e-12) << target;
  }
}

TEST(ReferenceSopMath, DegenerateInputIsRefusedAndLeavesTheResultAlone) {
  const struct {
    std::array<double, 4> sop1, sop2;
    int t1, t2;
    const char* error;
  } cases[] = {
      {{1, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, "Reference SOP 1 has no polarized part."},
      {{1, 0.2, 0.3, 0.1}, {0.7, 0, 0, 0}, 0, 2, "Reference SOP 2 has no polarized part."},
      {{1, 0.2, 0.3, 0.1},
       {2, 0.4, 0.6, 0.2},
       0,
       2,
       "The two reference SOPs are parallel: they define no reference frame."},
      {{1, 0.2, 0.3, 0.1},
       {1, -0.2, -0.3, -0.1},
       0,
       2,
       "The two reference SOPs are parallel: they define no reference frame."},
      {{1, 1, 0, 0},
       {1, 0, 1, 0},
       2,
       2,
       "The two targets are the same or opposite states: they define no reference frame."},
      {{1, 1, 0, 0},
       {1, 0, 1, 0},
       4,
       5,
       "The two targets are the same or opposite states: they define no reference frame."},
      {{1, 1, 0, 0}, {0, 0, 0, 0}, 6, 0, "Unknown target state."},
      {{1, 1, 0, 0}, {0, 0, 0, 0}, -1, 0, "Unknown target state."},
  };
  for (const auto& c : cases) {
    Reference reference{1, true, {}};
    reference.matrix[5] = 42.0;
    std::string error;
    EXPECT_EQ(ComputeReference(c.sop1.data(), c.sop2.data(), c.t1, c.t2, reference, error), 17) << c.error;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(reference.mode, 1);
    EXPECT_EQ(reference.matrix[5], 42.0);
  }

  // Neither set: no reference.
  const Reference none = Compute({0, 0.5, 0, 0}, {0, 0, 0, 0}, 9, 9);
  EXPECT_EQ(none.mode, 0);
  EXPECT_FALSE(none.hasMatrix);
}

}  // namespace
}  // namespace travo::refsop
