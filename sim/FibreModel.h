// A fibre under test for the physics tests: the light of the simulated
// polarization controller passes a chain of birefringent sections and a
// partial polarizer, and the simulated polarimeter records what comes out.
//
// Each section is a linear retarder of differential group delay tau (ps)
// whose slow axis lies in the S1-S2 plane; at angular frequency w it turns
// the Stokes vector about that axis by tau x w (right-handed). Behind the
// sections a partial polarizer with the axis p (a unit Stokes vector) passes
// the state along p with the transmission 1 and the orthogonal one with
// 10^(-PDL/10); an insertion loss scales every transmission. The input is a
// state of the controller with the input power (mW) as S0.
//
// Fed to a polarimeter (Feed), sample k of every acquisition is the model's
// output for the controller's output at sample k (its `Output(k)`) at the
// wavelength the laser emits at that sample. SweptWavelength gives that
// wavelength from the laser simulator's sweep of one slot: the sweep's start
// plus its speed times the sample's time k / rate, the rate being the one
// the polarimeter took (variable 3.7.0, kHz). The laser's wavelength log
// (start, start + step, ...) marks the same line, so sample k lies where the
// log puts it.
#pragma once

#include <array>
#include <functional>
#include <vector>

namespace travo::sim {

class SimScpiLaser;
class SimVelkModel;
class SimVelkPolarimeter;

class FibreModel {
 public:
  using Vec3 = std::array<double, 3>;
  using Stokes = std::array<double, 4>;

  // 2 pi c in nm/s: w (rad/s) = kTwoPiC / wavelength (nm).
  static constexpr double kTwoPiC = 1.883651567308853e18;

  struct Section {
    double dgdPs = 0.0;
    Vec3 axis{1, 0, 0};  // unit, S3 = 0
  };

  // `count` sections with axes at orientations drawn uniformly and DGDs drawn
  // uniformly from 0.5 to 1.5 times `meanSectionPs`, from the generator seeded
  // with `seed`; no PDL, no loss.
  static FibreModel RandomSections(unsigned seed, int count, double meanSectionPs);

  void SetSections(std::vector<Section> sections) { m_sections = std::move(sections); }
  // The partial polarizer: its PDL (dB) and axis (normalised here).
  void SetPdl(double db, const Vec3& axis);
  void SetLossDb(double db) { m_lossDb = db; }
  void SetInputPower(double mW) { m_inputPower = mW; }

  const std::vector<Section>& Sections() const { return m_sections; }
  double PdlDb() const { return m_pdlDb; }
  const Vec3& PdlAxis() const { return m_pdlAxis; }
  double LossDb() const { return m_lossDb; }
  double InputPower() const { return m_inputPower; }

  // The output Stokes vector for the input state `input` (S0 ignored: the
  // input power is the model's) at `nm`.
  Stokes Propagate(const Stokes& input, double nm) const;

  // The samples of the polarimeter from now on: sample k is Propagate of
  // `input(k)` at `wavelength(k)` (nm). The model is copied.
  void Feed(SimVelkPolarimeter& polarimeter, std::function<std::array<float, 4>(int)> input,
            std::function<double(int)> wavelength) const;

  // The wavelength (nm) the laser of `slot` emits at sample k of the
  // polarimeter of `polarimeterModel`, as described above. Both must outlive
  // the function.
  static std::function<double(int)> SweptWavelength(const SimScpiLaser& laser, int slot,
                                                    const SimVelkModel& polarimeterModel);

 private:
  std::vector<Section> m_sections;
  double m_pdlDb = 0.0;
  Vec3 m_pdlAxis{1, 0, 0};
  double m_lossDb = 0.0;
  double m_inputPower = 1.0;
};

}  // namespace travo::sim
