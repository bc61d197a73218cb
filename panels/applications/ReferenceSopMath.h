// The reference frame of a polarimeter from one or two measured SOPs that
// the user declares to be known states (horizontal, vertical, +-45 degrees
// linear, left or right circular): a rotation of the Poincaré sphere as a
// 4 x 4 Mueller-type matrix (first row and column (1, 0, 0, 0)) that the
// polarimeter driver applies to its readings.
//
// Pure computation, no Qt. SOPs are S0..S3; S0 == 0 means "not set".
#pragma once

#include <array>
#include <string>

namespace travo::refsop {

inline constexpr int kTargetCount = 6;

// The known state `index` (0..5) as S0..S3, and its list text; index 0
// outside the range.
const std::array<double, 4>& TargetVector(int index);
const char* TargetText(int index);

using Matrix4 = std::array<double, 16>;  // row-major

struct Reference {
  int mode = 0;  // 0 no reference, 1 one SOP, 2 two SOPs
  bool hasMatrix = false;
  Matrix4 matrix{};  // valid when hasMatrix
};

// The rotation carrying the direction `a` onto the direction `t` (S1..S3,
// any length but 0) about the axis a x t; a == t gives the identity, a == -t
// a half turn about an axis perpendicular to a. False for a zero vector.
bool RotationOnto(const double a[3], const double t[3], Matrix4& matrix);

// The rotation carrying the frame of (a, b) onto the frame of (ta, tb): a
// onto ta, the plane of a and b onto that of ta and tb. False when a pair is
// parallel (or a vector is 0): it spans no frame.
bool FrameRotation(const double a[3], const double b[3], const double ta[3], const double tb[3], Matrix4& matrix);

// Both unset: mode 0 and no matrix (the stored one stays but is unused).
// One set: mode 1, the rotation of that SOP onto its target. Both set:
// mode 2, the frame rotation. 0, or 17 with `error` for a SOP without a
// polarized part, a parallel pair of SOPs or of targets, or a target outside
// 0..5; `result` is then untouched.
int ComputeReference(const double sop1[4], const double sop2[4], int target1, int target2, Reference& result,
                     std::string& error);

// M x (S0..S3).
std::array<double, 4> Apply(const Matrix4& matrix, const double sop[4]);

}  // namespace travo::refsop
