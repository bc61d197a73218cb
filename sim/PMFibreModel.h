// A polarization-maintaining fibre of known extinction ratio for the PER
// physics tests: linearly polarized light is launched a little off the
// fibre's slow axis, so that a share of its power runs in the fast axis; the
// ratio of the two shares is the extinction ratio (PER) the PER analyzer
// must find. Stretching the fibre changes the phase between the two axes,
// which turns the output state about the fibre's axis on the Poincaré
// sphere: it runs on a circle whose size gives the PER.
//
// The slow axis lies at orientation alpha (radians), its Stokes axis at
// 2 alpha on the equator; the launch is at alpha + theta with
// tan^2 theta = 10^(-PER/10). Sample k of every acquisition is the output
// state for the birefringent phase stretch(k) = amplitude x sin(2 pi k /
// period) + drift x k, with the input power (mW) as S0. Fed with the
// wavelength of each sample (a swept laser), the phase also grows by 2 pi
// every beat period of wavelength, as the two axes' delay makes it.
#pragma once

#include <array>
#include <functional>

namespace travo::sim {

class SimVelkPolarimeter;

class PMFibreModel {
 public:
  using Vec3 = std::array<double, 3>;
  using Stokes = std::array<double, 4>;

  void SetExtinctionDb(double db) { m_extinctionDb = db; }
  void SetAxisAngle(double radians) { m_axisAngle = radians; }
  // Phase swing (radians) and period (samples) of the stretch, and a slow
  // drift (radians per sample) on top of it.
  void SetStretch(double amplitude, double periodSamples, double drift = 0.0);
  void SetInputPower(double mW) { m_inputPower = mW; }
  // The wavelength (nm) over which the phase between the axes grows by
  // 2 pi (0: none), counted from `referenceNm`.
  void SetBeatPeriod(double nm, double referenceNm = 1550.0) {
    m_beatNm = nm;
    m_referenceNm = referenceNm;
  }

  double ExtinctionDb() const { return m_extinctionDb; }
  // The slow axis as a unit Stokes vector (S3 = 0).
  Vec3 AxisStokes() const;
  // The launched state before the fibre (unit, S3 = 0).
  Vec3 LaunchStokes() const;
  // The output state of sample k, at the reference wavelength or at `nm`.
  Stokes Output(int k) const { return Output(k, m_referenceNm); }
  Stokes Output(int k, double nm) const;

  // The samples of the polarimeter from now on: sample k is Output(k), or
  // Output(k, wavelengthOf(k)). The model is copied.
  void Feed(SimVelkPolarimeter& polarimeter) const;
  void Feed(SimVelkPolarimeter& polarimeter, std::function<double(int)> wavelengthOf) const;

 private:
  double m_extinctionDb = 20.0;
  double m_axisAngle = 0.0;
  double m_amplitude = 2.0;
  double m_period = 1999.0;
  double m_drift = 0.0;
  double m_inputPower = 1.0;
  double m_beatNm = 0.0;
  double m_referenceNm = 1550.0;
};

}  // namespace travo::sim
