#include "FibreModel.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

#include "SimScpiLaser.h"
#include "SimVelkModel.h"
#include "SimVelkPolarimeter.h"

namespace travo::sim {

namespace {

using Vec3 = FibreModel::Vec3;

// Turns v about the unit axis a by phi, right-handed (Rodrigues).
Vec3 Rotate(const Vec3& v, const Vec3& a, double phi) {
  const double c = std::cos(phi), s = std::sin(phi);
  const double dot = a[0] * v[0] + a[1] * v[1] + a[2] * v[2];
  const Vec3 cross{a[1] * v[2] - a[2] * v[1], a[2] * v[0] - a[0] * v[2], a[0] * v[1] - a[1] * v[0]};
  Vec3 r{};
  for (int i = 0; i < 3; ++i) r[i] = v[i] * c + cross[i] * s + a[i] * dot * (1 - c);
  return r;
}

}  // namespace

FibreModel FibreModel::RandomSections(unsigned seed, int count, double meanSectionPs) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> angle(0.0, std::numbers::pi);
  std::uniform_real_distribution<double> spread(0.5, 1.5);
  std::vector<Section> sections;
  for (int i = 0; i < count; ++i) {
    // A linear retarder at orientation theta has its Stokes axis at 2 theta
    // on the equator.
    const double theta = angle(random);
    sections.push_back({meanSectionPs * spread(random), {std::cos(2 * theta), std::sin(2 * theta), 0.0}});
  }
  FibreModel model;
  model.SetSections(std::move(sections));
  return model;
}

void FibreModel::SetPdl(double db, const Vec3& axis) {
  m_pdlDb = db;
  const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  m_pdlAxis = n > 0 ? Vec3{axis[0] / n, axis[1] / n, axis[2] / n} : Vec3{1, 0, 0};
}

FibreModel::Stokes FibreModel::Propagate(const Stokes& input, double nm) const {
  // The input as a fully polarized state of the input power.
  Vec3 s{input[1], input[2], input[3]};
  const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  if (length > 0)
    for (double& x : s) x /= length;
  const double w = kTwoPiC / nm * 1e-12;  // rad/ps
  for (const Section& section : m_sections) s = Rotate(s, section.axis, section.dgdPs * w);

  // The partial polarizer: transmissions q along its axis and r across it
  // (Mueller matrix of a diattenuator).
  const double loss = std::pow(10.0, -m_lossDb / 10.0);
  const double q = loss;
  const double r = loss * std::pow(10.0, -m_pdlDb / 10.0);
  const double g = std::sqrt(q * r);
  const Vec3& p = m_pdlAxis;
  const double dot = p[0] * s[0] + p[1] * s[1] + p[2] * s[2];
  Stokes out{};
  out[0] = m_inputPower * 0.5 * ((q + r) + (q - r) * dot);
  for (int i = 0; i < 3; ++i)
    out[i + 1] = m_inputPower * 0.5 * ((q - r) * p[i] + 2 * g * s[i] + (q + r - 2 * g) * p[i] * dot);
  return out;
}

void FibreModel::Feed(SimVelkPolarimeter& polarimeter, std::function<std::array<float, 4>(int)> input,
                      std::function<double(int)> wavelength) const {
  polarimeter.SetSampleSource([model = *this, input = std::move(input), wavelength = std::move(wavelength)](int k) {
    const std::array<float, 4> in = input(k);
    const Stokes out = model.Propagate({in[0], in[1], in[2], in[3]}, wavelength(k));
    return std::array<float, 4>{static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2]),
                                static_cast<float>(out[3])};
  });
}

std::function<double(int)> FibreModel::SweptWavelength(const SimScpiLaser& laser, int slot,
                                                       const SimVelkModel& polarimeterModel) {
  // The sweep and the rate are read at the first sample of every read that
  // starts anew (a new acquisition, or its first piece), not at every sample.
  struct Sweep {
    int last = -1;
    double start = 0, speed = 0, rateKHz = 0;
  };
  auto sweep = std::make_shared<Sweep>();
  return [&laser, slot, &polarimeterModel, sweep](int k) {
    if (k <= sweep->last || sweep->last < 0) {
      const SimScpiLaser::Slot state = laser.GetSlot(slot);
      sweep->start = state.start;
      sweep->speed = state.speed;
      const int32_t bits = polarimeterModel.VariableInt(3, 7, 0);
      float rate = 0;
      std::memcpy(&rate, &bits, sizeof rate);
      sweep->rateKHz = rate;
    }
    sweep->last = k;
    const double seconds = sweep->rateKHz > 0 ? k / (sweep->rateKHz * 1000.0) : 0.0;
    return sweep->start + sweep->speed * seconds;
  };
}

}  // namespace travo::sim
