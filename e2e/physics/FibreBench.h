// The bench of the PMD physics runs: the simulated polarimeter ("USB::P9")
// behind a fibre of known birefringent sections and PDL (sim/FibreModel.h),
// a simulated DSP controller in front of it with a stored sequence of six
// states, the laser the SCPI simulator on a loopback socket, its trigger
// output cabled to the polarimeter; and the fibre's truth, computed here
// from its Jones matrices on their own.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "FibreModel.h"
#include "GPIBInstrument.h"
#include "PMDFamilyTestSupport.h"
#include "QuiescentClock.h"
#include "SimScpi.h"
#include "SimScpiLaser.h"
#include "Visa.h"

namespace travo::test {

// ---- The fibre's truth, from its Jones matrices.

using Complex = std::complex<double>;
using Jones = std::array<Complex, 4>;  // row-major 2 x 2

inline Jones Multiply(const Jones& a, const Jones& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
}

// c0 I + c1 (v . sigma), with the Pauli matrices of the Stokes parameters
// (sigma1 = diag(1, -1), sigma2 the exchange, sigma3 = [[0, -i], [i, 0]]).
inline Jones PauliSum(Complex c0, Complex c1, const sim::FibreModel::Vec3& v) {
  const Complex i(0, 1);
  return {c0 + c1 * v[0], c1 * (v[1] - i * v[2]), c1 * (v[1] + i * v[2]), c0 - c1 * v[0]};
}

// The fibre's Jones matrix at angular frequency w (rad/ps): the sections,
// each exp(-i tau w / 2 a . sigma), then the partial polarizer.
inline Jones FibreJones(const sim::FibreModel& fibre, double w) {
  Jones t{1, 0, 0, 1};
  for (const sim::FibreModel::Section& s : fibre.Sections()) {
    const double half = s.dgdPs * w / 2;
    t = Multiply(PauliSum(std::cos(half), Complex(0, -std::sin(half)), s.axis), t);
  }
  const double q = std::pow(10.0, -fibre.LossDb() / 10.0);
  const double r = q * std::pow(10.0, -fibre.PdlDb() / 10.0);
  return Multiply(PauliSum((std::sqrt(q) + std::sqrt(r)) / 2, (std::sqrt(q) - std::sqrt(r)) / 2, fibre.PdlAxis()), t);
}

inline double Omega(double nm) { return sim::FibreModel::kTwoPiC / nm * 1e-12; }

// The phase between the two eigenvalues of a 2 x 2 Jones matrix (rad).
inline double EigenPhase(const Jones& m) {
  const Complex half = (m[0] + m[3]) / 2.0;
  const Complex root = std::sqrt(half * half - (m[0] * m[3] - m[1] * m[2]));
  return std::abs(std::arg((half + root) / (half - root)));
}

// DGD (ps): the phase between the eigenvalues of T(w + dw/2) T(w - dw/2)^-1
// over dw.
inline double ModelDgd(const sim::FibreModel& fibre, double nm) {
  const double w = Omega(nm), dw = 1e-3;
  const Jones a = FibreJones(fibre, w + dw / 2);
  const Jones b = FibreJones(fibre, w - dw / 2);
  const Complex det = b[0] * b[3] - b[1] * b[2];
  const Jones inverse{b[3] / det, -b[1] / det, -b[2] / det, b[0] / det};
  return EigenPhase(Multiply(a, inverse)) / dw;
}

// PDL (dB): the ratio of the largest to the smallest transmission, the
// eigenvalues of T^H T.
inline double ModelPdl(const sim::FibreModel& fibre, double nm) {
  const Jones t = FibreJones(fibre, Omega(nm));
  const double a = std::norm(t[0]) + std::norm(t[2]);
  const double d = std::norm(t[1]) + std::norm(t[3]);
  const Complex b = std::conj(t[0]) * t[1] + std::conj(t[2]) * t[3];
  const double mean = (a + d) / 2;
  const double spread = std::sqrt((a - d) * (a - d) / 4 + std::norm(b));
  return 10 * std::log10((mean + spread) / (mean - spread));
}

// ---- The bench.

class FibreBenchTest : public PMDFamilyTest<CDeviceTLS> {
 protected:
  static constexpr const char* kMainframe = "Zazarav Technologies,8164B,MY123,V4.295(1)";
  static constexpr const char* kModule = "Zazarav Technologies,81640A,SN,V4.23(1234)";

  // Runs `call` on another thread while this one moves the program clock
  // through the waits the program is stuck in (the laser driver's worker
  // between its commands); the call's result. Sleeps move the clock
  // themselves. The clock stands still while any of the program's threads
  // is at work: the laser simulator, on its own thread, then sees between
  // the sweep's trigger and the next poll the time the program let pass,
  // however long the machine took.
  template <class F>
  auto WithClock(F call) {
    return RunQuiescent(m_paced, call);
  }

  void SetUp() override {
    PMDFamilyTest::SetUp();
    m_scpi.SetIdn(kMainframe);
    m_laserSim.SetSlotIdn(0, kModule);
    // The laser's trigger output is cabled to the polarimeter's input.
    m_model->SetTriggerLoopback(true);
    m_laserSim.SetTriggerOutput([this] { m_model->InjectTriggerPulse(); });

    // The controller's stored sequence: six states from horizontal light
    // through one plate each (orientation, retardation in waves), spread
    // over the sphere; played back, the polarimeter sees one per sample.
    const std::vector<std::pair<float, float>> plates = {{0.0f, 0.0f},     {0.3927f, 0.5f}, {0.7854f, 0.25f},
                                                         {0.3927f, 0.25f}, {1.1781f, 0.3f}, {0.3f, 0.4f}};
    sim::SimRequest sequence;
    sequence.typeCode = 4;
    sequence.command = 11;
    sequence.module = 16;
    auto put = [&sequence](const void* value) {
      const auto* bytes = static_cast<const uint8_t*>(value);
      sequence.data.insert(sequence.data.end(), bytes, bytes + 4);
    };
    const int32_t columns = 1;
    put(&columns);
    for (const auto& [orientation, waves] : plates) {
      put(&orientation);
      put(&waves);
    }
    ASSERT_EQ(m_controllerModel->PolController().Answer(sequence).error, 0);
    m_sequenceStates = static_cast<int>(plates.size());

    // 24 sections of about 0.6 ps and 0.4 dB PDL behind them.
    fibre = sim::FibreModel::RandomSections(20240617, 24, 0.6);
    fibre.SetPdl(0.4, {0.3, -0.5, 0.8});
    fibre.SetLossDb(1.0);
    fibre.Feed(
        SimPol(), [this](int k) { return m_controllerModel->PolController().Output(k); },
        sim::FibreModel::SweptWavelength(m_laserSim, 0, *m_model));
  }

  void TearDown() override {
    PMDFamilyTest::TearDown();
    TheVisaResourceManager().Close();
  }

  // The bench of a swept application: the laser's driver on the SCPI
  // simulator, the application's quick and history saves in the test's
  // folder, and a polarimeter that acquires for a poll after it was armed,
  // so that the application starts the laser's sweep.
  void ConnectSweptLaser() {
    ASSERT_EQ(laser->CreateDriver(), 0);
    laserDriver = laser->GetTLSDriver();
    ASSERT_NE(laserDriver, nullptr);
    laserDriver->SetVisaDescriptor(m_server.Resource());
    m_environment.SetQuickSaveName(FolderFile("QuickSave.tvb"));
    m_environment.SetHistorySaveName(FolderFile("History.tvb"));
    SimPol().SetBusyPolls(1);
  }

  // A suite's application after its run: the log when the test failed,
  // then deactivated and released.
  template <class App>
  void ReleaseApplication(std::unique_ptr<App>& app) {
    if (::testing::Test::HasFailure())
      for (const auto& line : m_log.LogLines()) std::printf("log: %s\n", line.text.c_str());
    if (app && app->IsActive()) WithClock([&] { return app->Deactivate(); });
    app.reset();
  }

  // Installed before any device exists, so that every driver thread waits
  // on it.
  QuiescentClock m_paced{m_clock};
  ScopedClock m_pacedScope{m_paced};

  sim::FibreModel fibre;
  int m_sequenceStates = 0;
  // Set by ConnectSweptLaser.
  CDriverTLSGeneric* laserDriver = nullptr;

  sim::SimScpi m_scpi;
  sim::SimScpiLaser m_laserSim{m_scpi};
  sim::SimScpiServer m_server{m_scpi};
  std::unique_ptr<IVisa> m_visa = MakeOwnVisa();
  ScopedVisa m_visaScope{*m_visa};
};

}  // namespace travo::test
