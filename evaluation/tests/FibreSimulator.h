// A fibre simulator for the PMD evaluation tests and benchmark.
//
// The fibre is a chain of birefringent sections (each a rotation of the
// Poincaré sphere about its axis by DGD x ω) followed by a partial polarizer
// (PDL). A polarimeter behind it records, row by row, the output Stokes
// vector while the controller steps through six input states. The same model
// gives the truth: the output PMD vector Ω(ω) = Σ_k R_K..R_{k+1} τ_k b_k, its
// length (DGD), its derivative (SOPMD) and the derivative of its length
// (PCD), all independent of the evaluation's own code.
#pragma once

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "MeasurementSOP.h"

namespace fibresim {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kTwoPiC = 1.883651567308853e18;  // 2 pi c in nm/s

inline Vec3 Normalized(Vec3 v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / n, v[1] / n, v[2] / n};
}
inline double Norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
inline Vec3 Apply(const Mat3& m, const Vec3& v) {
  Vec3 r{};
  for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return r;
}
inline Mat3 Multiply(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}
// Right-handed rotation about the unit axis a by phi (Rodrigues).
inline Mat3 Rotation(const Vec3& a, double phi) {
  const double c = std::cos(phi);
  const double s = std::sin(phi);
  const double t = 1 - c;
  return Mat3{Vec3{c + t * a[0] * a[0], t * a[0] * a[1] - s * a[2], t * a[0] * a[2] + s * a[1]},
              Vec3{t * a[1] * a[0] + s * a[2], c + t * a[1] * a[1], t * a[1] * a[2] - s * a[0]},
              Vec3{t * a[2] * a[0] - s * a[1], t * a[2] * a[1] + s * a[0], c + t * a[2] * a[2]}};
}

struct Section {
  double dgdPs;
  Vec3 axis;  // birefringence axis, unit length
};

// Six input states of the controller, spread over the sphere without a
// symmetry that would let a shifted sequence look the same.
inline std::vector<Vec3> InputStates() {
  return {Normalized({1, 0, 0}),        Normalized({0.2, 0.9, 0.3}),    Normalized({-0.5, 0.1, 0.85}),
          Normalized({0.3, -0.8, 0.5}), Normalized({-0.7, -0.6, -0.3}), Normalized({0.1, 0.4, -0.9})};
}

struct Fibre {
  std::vector<Section> sections;
  double pdlDb = 0.0;
  Vec3 pdlAxis{1, 0, 0};
  double inputPower = 1.0;  // mW
  // The partial polarizer in front of the sections instead of behind them:
  // its axis, seen at the output, then turns with the wavelength.
  bool pdlAtInput = false;

  // Angular frequency in rad/ps of a wavelength in nm.
  static double Omega(double nm) { return kTwoPiC / nm * 1e-12; }

  Mat3 Retarder(double nm) const {
    Mat3 r{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
    const double w = Omega(nm);
    for (const Section& s : sections) r = Multiply(Rotation(s.axis, s.dgdPs * w), r);
    return r;
  }
  // Output PMD vector in ps (before the partial polarizer).
  Vec3 PmdVector(double nm) const {
    Vec3 omega{0, 0, 0};
    const double w = Omega(nm);
    for (const Section& s : sections) {
      omega = Apply(Rotation(s.axis, s.dgdPs * w), omega);
      for (int k = 0; k < 3; ++k) omega[k] += s.dgdPs * s.axis[k];
    }
    return omega;
  }
  double Dgd(double nm) const { return Norm(PmdVector(nm)); }
  // |dΩ/dω| and d|Ω|/dω in ps², by central differences.
  double Sopmd(double nm) const {
    const double w = Omega(nm);
    const double dw = 1e-4;
    const Vec3 a = PmdVector(kTwoPiC * 1e-12 / (w + dw));
    const Vec3 b = PmdVector(kTwoPiC * 1e-12 / (w - dw));
    return Norm(Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}) / (2 * dw);
  }
  double Pcd(double nm) const {
    const double w = Omega(nm);
    const double dw = 1e-4;
    return (Dgd(kTwoPiC * 1e-12 / (w + dw)) - Dgd(kTwoPiC * 1e-12 / (w - dw))) / (2 * dw);
  }

  // Output Stokes vector of the unit input state s at a wavelength.
  CStokesVector Output(const Vec3& input, double nm) const {
    if (pdlAtInput) {
      const CStokesVector p = Polarize(input);
      const double n = std::sqrt(static_cast<double>(p.S1) * p.S1 + static_cast<double>(p.S2) * p.S2 +
                                 static_cast<double>(p.S3) * p.S3);
      const Vec3 v = Apply(Retarder(nm), Vec3{p.S1 / n, p.S2 / n, p.S3 / n});
      return CStokesVector(p.S0, static_cast<float>(n * v[0]), static_cast<float>(n * v[1]),
                           static_cast<float>(n * v[2]));
    }
    return Polarize(Apply(Retarder(nm), input));
  }

  // The partial polarizer applied to a unit state.
  CStokesVector Polarize(const Vec3& v) const {
    // Transmissions q (along its axis) and r.
    const double q = inputPower;
    const double r = inputPower * std::pow(10.0, -pdlDb / 10);
    const double g = std::sqrt(q * r);
    const double dv = pdlAxis[0] * v[0] + pdlAxis[1] * v[1] + pdlAxis[2] * v[2];
    const double s0 = 0.5 * ((q + r) + (q - r) * dv);
    Vec3 s{};
    for (int k = 0; k < 3; ++k) s[k] = 0.5 * ((q - r) * pdlAxis[k] + 2 * g * v[k] + (q + r - 2 * g) * pdlAxis[k] * dv);
    return CStokesVector(static_cast<float>(s0), static_cast<float>(s[0]), static_cast<float>(s[1]),
                         static_cast<float>(s[2]));
  }
};

struct Sweep {
  double startNm = 1550.0;
  double stepNm = 0.01;  // per row
  int rows = 1200;
  bool stepped = false;    // all states of a block at one wavelength
  double noise = 0.0;      // relative standard deviation of every component
  double modehopNm = 0.0;  // > 0: the rows within 0.05 nm are garbage
  unsigned seed = 7;

  // Optical wavelength of a row as the laser produced it.
  double RowWavelength(int row, int n) const {
    if (!stepped) return startNm + row * stepNm;
    return startNm + ((row / n) * n + n / 2) * stepNm;
  }
};

// Fills a SOP record the way the polarimeter records the sweep.
inline void Record(const Fibre& fibre, const Sweep& sweep, CMeasurementSOP& sop) {
  const std::vector<Vec3> inputs = InputStates();
  const int n = static_cast<int>(inputs.size());
  sop.SetRowCount(sweep.rows);
  sop.SetWavelengthScale(sweep.startNm, sweep.stepNm);
  std::mt19937 random(sweep.seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  CStokesVector* rows = sop.GetStokesRows();
  for (int r = 0; r < sweep.rows; ++r) {
    const double nm = sweep.RowWavelength(r, n);
    CStokesVector s = fibre.Output(inputs[static_cast<size_t>(r % n)], nm);
    if (sweep.noise > 0) {
      const float scale = static_cast<float>(sweep.noise * s.S0);
      s.S0 += scale * static_cast<float>(gauss(random));
      s.S1 += scale * static_cast<float>(gauss(random));
      s.S2 += scale * static_cast<float>(gauss(random));
      s.S3 += scale * static_cast<float>(gauss(random));
    }
    if (sweep.modehopNm > 0 && std::fabs(nm - sweep.modehopNm) < 0.05) {
      const Vec3 junk = Normalized({uniform(random), uniform(random), uniform(random)});
      s = CStokesVector(s.S0, static_cast<float>(s.S0 * junk[0]), static_cast<float>(s.S0 * junk[1]),
                        static_cast<float>(s.S0 * junk[2]));
    }
    rows[r] = s;
  }
  CPropertyList& p = sop.GetProperties();
  p.SetInt("SeqLength", n);
  p.SetDouble("TLSPower", 1.0);
  p.SetInt("IsStepped", sweep.stepped ? 1 : 0);
  if (sweep.stepped) p.SetDouble("WavelengthStep", sweep.stepNm * n);
  p.SetDouble("PolConSeqSize", n);
  p.SetDouble("PolConSeqCols", 2);
  const unsigned char sequence[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  p.SetBytes("PolConSeq", sequence, sizeof(sequence));
}

}  // namespace fibresim
