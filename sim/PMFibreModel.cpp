#include "PMFibreModel.h"

#include <cmath>
#include <numbers>

#include "SimVelkPolarimeter.h"

namespace travo::sim {

void PMFibreModel::SetStretch(double amplitude, double periodSamples, double drift) {
  m_amplitude = amplitude;
  m_period = periodSamples > 0.0 ? periodSamples : 1.0;
  m_drift = drift;
}

PMFibreModel::Vec3 PMFibreModel::AxisStokes() const {
  return {std::cos(2 * m_axisAngle), std::sin(2 * m_axisAngle), 0.0};
}

PMFibreModel::Vec3 PMFibreModel::LaunchStokes() const {
  // tan theta = 10^(-PER/20): the fast axis carries tan^2 theta of the slow
  // axis' power.
  const double theta = std::atan(std::pow(10.0, -m_extinctionDb / 20.0));
  const double launch = m_axisAngle + theta;
  return {std::cos(2 * launch), std::sin(2 * launch), 0.0};
}

PMFibreModel::Stokes PMFibreModel::Output(int k, double nm) const {
  double phase = m_amplitude * std::sin(2 * std::numbers::pi * k / m_period) + m_drift * k;
  if (m_beatNm > 0.0) phase += 2 * std::numbers::pi * (nm - m_referenceNm) / m_beatNm;
  // The fibre is a linear retarder about its axis: the launched state turns
  // about the axis by the phase (Rodrigues, right-handed).
  const Vec3 a = AxisStokes(), v = LaunchStokes();
  const double c = std::cos(phase), s = std::sin(phase);
  const double dot = a[0] * v[0] + a[1] * v[1] + a[2] * v[2];
  const Vec3 cross{a[1] * v[2] - a[2] * v[1], a[2] * v[0] - a[0] * v[2], a[0] * v[1] - a[1] * v[0]};
  Stokes out{m_inputPower, 0, 0, 0};
  for (int i = 0; i < 3; ++i) out[i + 1] = m_inputPower * (v[i] * c + cross[i] * s + a[i] * dot * (1 - c));
  return out;
}

void PMFibreModel::Feed(SimVelkPolarimeter& polarimeter) const {
  const double reference = m_referenceNm;
  Feed(polarimeter, [reference](int) { return reference; });
}

void PMFibreModel::Feed(SimVelkPolarimeter& polarimeter, std::function<double(int)> wavelengthOf) const {
  polarimeter.SetSampleSource([model = *this, wavelengthOf = std::move(wavelengthOf)](int k) {
    const Stokes out = model.Output(k, wavelengthOf(k));
    return std::array<float, 4>{static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2]),
                                static_cast<float>(out[3])};
  });
}

}  // namespace travo::sim
