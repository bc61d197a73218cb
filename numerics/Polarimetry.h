// Mueller and Jones calculus on the toolkit records.
//
// Stokes vectors are (S0, S1, S2, S3) with S1 = |Ex|² - |Ey|²,
// S2 = 2 Re(Ex conj(Ey)) and S3 = 2 Im(Ex conj(Ey)); Mueller matrices are 4 x 4
// CNumMatrix records, Jones matrices 2 x 2 complex pairs. A direction on the
// Poincaré sphere is passed as three doubles (S1, S2, S3). PDL is in dB.
// The routines return NumErrorFlag like the rest of the toolkit.
#pragma once

#include "NumMatrix.h"

// PDL of M from its first row, and the high-transmission axis: M applied to
// (1, m01, m02, m03), its S1..S3 normalised. Without diattenuation there is no
// axis to find; any axis describes a 0 dB diattenuator, and (1, 0, 0) is
// returned so that later steps stay finite.
int MuellerDiattenuation(const CNumMatrix* M, double* pdl, double* axis);

// R (4 x 4): rotation that turns the direction s onto +S1, first about S3
// (S1-S2 plane), then about S2 (S1-S3 plane).
int MuellerRotationToS1(CNumMatrix* R, const double* s);

// D (4 x 4): Mueller matrix of an ideal partial polariser with the given PDL
// whose high-transmission state (transmission 1.0) is the axis.
int DiattenuatorMueller(CNumMatrix* D, double pdl, const double* axis);

// Makes T (4 x 4) a pure retarder scaled by T00: rows 1 and 2 of its 3 x 3
// block are orthonormalised and row 3 becomes their cross product.
int RetarderCondition(CNumMatrix* T);

// Jones matrix of a non-depolarising element with Mueller matrix M (16
// values, row-major), as real and imaginary parts of J11, J12, J21, J22. The
// polar decomposition M = D R gives J = J_D J_R, with J_D Hermitian and the
// global phase fixed in J_R (see RetarderJones).
int MuellerToJones(const double* M, double* re, double* im);

// Jones vector (length 2) of the unit direction s, the phase split evenly:
// Ex = a e^(i phi), Ey = b e^(-i phi). Nothing is clamped: |S1| above 1 gives
// non-finite amplitudes.
int StokesToJones(travo::NumComplexVector* e, const double* s);

// J (2 x 2): the partial polariser of DiattenuatorMueller; the axis state
// passes with amplitude 1, the orthogonal one with sqrt(10^(-pdl/10)).
int DiattenuatorJones(travo::NumComplexMatrix* J, const double* axis, double pdl);

// J (2 x 2) of the retarder R (R00 times a rotation): its columns have length
// sqrt(R00) and J22 is real and positive (J21 when J22 vanishes).
int RetarderJones(const CNumMatrix* R, travo::NumComplexMatrix* J);

// c.S1..S3 = a x b on the S1..S3 components; c.S0 is left as it is. Works on
// any Stokes-vector type with float members S0..S3.
template <class StokesVector>
void StokesCross(const StokesVector& a, const StokesVector& b, StokesVector& c) {
  float s1 = a.S2 * b.S3 - a.S3 * b.S2;
  float s2 = a.S3 * b.S1 - a.S1 * b.S3;
  float s3 = a.S1 * b.S2 - a.S2 * b.S1;
  c.S1 = s1;
  c.S2 = s2;
  c.S3 = s3;
}

// R (4 x 4): the rotation that turns the Stokes point (1, scale d) onto the
// positive S1 axis, so that R (1, scale d) = (1, |scale d|, 0, 0).
void BuildAlignmentRotation(CNumMatrix* R, const double* direction, double scale);
