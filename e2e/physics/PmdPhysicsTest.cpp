// A swept PMD/PDL/Loss measurement through the real chain: the application,
// its devices and drivers and the driver library, the polarimeter a simulated
// USB instrument, the controller a simulated DSP controller, the laser the
// SCPI simulator on a loopback socket. Between controller and polarimeter
// lies a fibre of known birefringent sections and PDL (sim/FibreModel.h);
// the DGD and PDL the plots and the saved file carry are held against what
// the fibre's Jones matrices give, computed here on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPDL.h"
#include "DriverTLSGeneric.h"
#include "FibreModel.h"
#include "GPIBInstrument.h"
#include "InstrumentTestSupport.h"
#include "MeasurementPMD.h"
#include "PMDFamilyTestSupport.h"
#include "QuiescentClock.h"
#include "SimScpi.h"
#include "SimScpiLaser.h"
#include "TrevanorDoc.h"
#include "Visa.h"

namespace {

using travo::sim::FibreModel;

constexpr const char* kMainframe = "Zazarav Technologies,8164B,MY123,V4.295(1)";
constexpr const char* kModule = "Zazarav Technologies,81640A,SN,V4.23(1234)";
constexpr double kStartNm = 1540.0;
constexpr double kStopNm = 1560.0;

// ---- The fibre's truth, from its Jones matrices.

using Complex = std::complex<double>;
using Jones = std::array<Complex, 4>;  // row-major 2 x 2

Jones Multiply(const Jones& a, const Jones& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
}

// c0 I + c1 (v . sigma), with the Pauli matrices of the Stokes parameters
// (sigma1 = diag(1, -1), sigma2 the exchange, sigma3 = [[0, -i], [i, 0]]).
Jones PauliSum(Complex c0, Complex c1, const FibreModel::Vec3& v) {
  const Complex i(0, 1);
  return {c0 + c1 * v[0], c1 * (v[1] - i * v[2]), c1 * (v[1] + i * v[2]), c0 - c1 * v[0]};
}

// The fibre's Jones matrix at angular frequency w (rad/ps): the sections,
// each exp(-i tau w / 2 a . sigma), then the partial polarizer.
Jones FibreJones(const FibreModel& fibre, double w) {
  Jones t{1, 0, 0, 1};
  for (const FibreModel::Section& s : fibre.Sections()) {
    const double half = s.dgdPs * w / 2;
    t = Multiply(PauliSum(std::cos(half), Complex(0, -std::sin(half)), s.axis), t);
  }
  const double q = std::pow(10.0, -fibre.LossDb() / 10.0);
  const double r = q * std::pow(10.0, -fibre.PdlDb() / 10.0);
  return Multiply(PauliSum((std::sqrt(q) + std::sqrt(r)) / 2, (std::sqrt(q) - std::sqrt(r)) / 2, fibre.PdlAxis()), t);
}

double Omega(double nm) { return FibreModel::kTwoPiC / nm * 1e-12; }

// DGD (ps): the phase between the eigenvalues of T(w + dw/2) T(w - dw/2)^-1
// over dw.
double ModelDgd(const FibreModel& fibre, double nm) {
  const double w = Omega(nm), dw = 1e-3;
  const Jones a = FibreJones(fibre, w + dw / 2);
  const Jones b = FibreJones(fibre, w - dw / 2);
  const Complex det = b[0] * b[3] - b[1] * b[2];
  const Jones inverse{b[3] / det, -b[1] / det, -b[2] / det, b[0] / det};
  const Jones m = Multiply(a, inverse);
  const Complex half = (m[0] + m[3]) / 2.0;
  const Complex root = std::sqrt(half * half - (m[0] * m[3] - m[1] * m[2]));
  return std::abs(std::arg((half + root) / (half - root))) / dw;
}

// PDL (dB): the ratio of the largest to the smallest transmission, the
// eigenvalues of T^H T.
double ModelPdl(const FibreModel& fibre, double nm) {
  const Jones t = FibreJones(fibre, Omega(nm));
  const double a = std::norm(t[0]) + std::norm(t[2]);
  const double d = std::norm(t[1]) + std::norm(t[3]);
  const Complex b = std::conj(t[0]) * t[1] + std::conj(t[2]) * t[3];
  const double mean = (a + d) / 2;
  const double spread = std::sqrt((a - d) * (a - d) / 4 + std::norm(b));
  return 10 * std::log10((mean + spread) / (mean - spread));
}

// ---- The record's numbers.

struct Means {
  int rows = 0;
  double firstNm = 0, lastNm = 0;
  double dgd = 0, pdl = 0;            // the record's
  double modelDgd = 0, modelPdl = 0;  // the fibre's, at the record's wavelengths
};

Means MeansOf(const CMeasurementPMD& record, const FibreModel& fibre) {
  Means m;
  for (int row = 0; row < record.GetRowCount(); ++row) {
    const double nm = record.GetRowFloat(row, 0);
    const double dgd = record.GetRowFloat(row, 1);
    const double pdl = record.GetRowFloat(row, 3);
    if (!std::isfinite(nm) || !std::isfinite(dgd) || !std::isfinite(pdl)) continue;
    if (m.rows == 0) m.firstNm = nm;
    m.lastNm = nm;
    ++m.rows;
    m.dgd += dgd;
    m.pdl += pdl;
    m.modelDgd += ModelDgd(fibre, nm);
    m.modelPdl += ModelPdl(fibre, nm);
  }
  if (m.rows > 0) {
    m.dgd /= m.rows;
    m.pdl /= m.rows;
    m.modelDgd /= m.rows;
    m.modelPdl /= m.rows;
  }
  return m;
}

// ---- The chain.

class PmdPhysicsTest : public travo::test::PMDFamilyTest<CDeviceTLS> {
 protected:
  // Runs `call` on another thread while this one moves the program clock
  // through the waits the program is stuck in (the laser driver's worker
  // between its commands); the call's result. Sleeps move the clock
  // themselves. The clock stands still while any of the program's threads
  // is at work: the laser simulator, on its own thread, then sees between
  // the sweep's trigger and the next poll the time the program let pass,
  // however long the machine took.
  template <class F>
  auto WithClock(F call) {
    return travo::test::RunQuiescent(m_paced, call);
  }

  void SetUp() override {
    PMDFamilyTest::SetUp();
    m_scpi.SetIdn(kMainframe);
    m_laserSim.SetSlotIdn(0, kModule);
    // The laser's trigger output is cabled to the polarimeter's input.
    m_model->SetTriggerLoopback(true);
    m_laserSim.SetTriggerOutput([this] { m_model->InjectTriggerPulse(); });
    ASSERT_EQ(laser->CreateDriver(), 0);
    laserDriver = laser->GetTLSDriver();
    ASSERT_NE(laserDriver, nullptr);
    laserDriver->SetVisaDescriptor(m_server.Resource());
    m_environment.SetQuickSaveName(FolderFile("QuickSave.tvb"));
    m_environment.SetHistorySaveName(FolderFile("History.tvb"));

    // The controller's stored sequence: six states from horizontal light
    // through one plate each (orientation, retardation in waves), spread
    // over the sphere; the run plays it back at the polarimeter's pace.
    const std::vector<std::pair<float, float>> plates = {{0.0f, 0.0f},  {0.3927f, 0.5f}, {0.7854f, 0.25f},
                                                         {0.3927f, 0.25f}, {1.1781f, 0.3f}, {0.3f, 0.4f}};
    travo::sim::SimRequest sequence;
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

    // 24 sections of about 0.6 ps and 0.4 dB PDL behind them.
    fibre = FibreModel::RandomSections(20240617, 24, 0.6);
    fibre.SetPdl(0.4, {0.3, -0.5, 0.8});
    fibre.SetLossDb(1.0);
    fibre.Feed(SimPol(), [this](int k) { return m_controllerModel->PolController().Output(k); },
               FibreModel::SweptWavelength(m_laserSim, 0, *m_model));
    // The polarimeter acquires for a poll after it was armed, so that the
    // application starts the laser's sweep.
    SimPol().SetBusyPolls(1);
  }
  void TearDown() override {
    if (HasFailure())
      for (const auto& line : m_log.LogLines()) std::printf("log: %s\n", line.text.c_str());
    if (app) {
      if (app->IsActive()) WithClock([&] { return app->Deactivate(); });
      m_chooser.RemoveDevice(app.get());
      app.reset();
    }
    PMDFamilyTest::TearDown();
    TheVisaResourceManager().Close();
  }

  // Installed before any device exists, so that every driver thread waits
  // on it.
  travo::test::QuiescentClock m_paced{m_clock};
  travo::ScopedClock m_pacedScope{m_paced};

  FibreModel fibre;
  CDriverTLSGeneric* laserDriver = nullptr;
  std::unique_ptr<CAlgorithmPDL> app;

  travo::sim::SimScpi m_scpi;
  travo::sim::SimScpiLaser m_laserSim{m_scpi};
  travo::sim::SimScpiServer m_server{m_scpi};
  std::unique_ptr<travo::IVisa> m_visa = travo::MakeOwnVisa();
  travo::ScopedVisa m_visaScope{*m_visa};
};

TEST_F(PmdPhysicsTest, SweptMeasurementGivesTheFibresDgdAndPdl) {
  app = std::make_unique<CAlgorithmPDL>();
  m_chooser.AddDevice(app.get());
  ASSERT_EQ(WithClock([&] { return app->Activate(); }), 0);
  for (const std::string command : {"Set WavelengthStart,1540", "Set WavelengthStop,1560", "Set SweepRate,40"}) {
    std::string reply;
    ASSERT_EQ(WithClock([&] { return app->ExecuteCommand(command, nullptr, 0, reply); }), 0) << command;
  }

  // Single measurement: the run's ticks, each 100 ms of the program clock.
  const auto ticks = WithClock([&] {
    std::string text;
    if (app->ExecuteCommand("SingleMeasurement", nullptr, 0, text) != 0) return -1;
    int tick = 0;
    for (; tick < 200 && app->IsBusy(); ++tick) {
      app->PeriodicUpdate();
      m_clock.Advance(100);
    }
    return tick;
  });
  ASSERT_GE(ticks, 0);
  ASSERT_FALSE(app->IsBusy()) << ticks << " ticks";
  EXPECT_EQ(app->GetEvaluation().GetStatus(), 0);

  // The sweep's wavelength log crosses the socket as one binary block; its
  // doubles hold line-feed bytes, which must not end the read.
  const std::vector<double> sent = m_laserSim.GetSlot(0).log;
  ASSERT_GT(sent.size(), 50u);
  const std::string sentBytes(reinterpret_cast<const char*>(sent.data()), sent.size() * sizeof(double));
  ASSERT_NE(sentBytes.find('\n'), std::string::npos) << "the log this fibre's sweep gives holds no line feed";
  CLambdaLog received;
  ASSERT_EQ(WithClock([&] { return laserDriver->GetLambdaLog(received); }), 0);
  ASSERT_EQ(received.GetCount(), static_cast<int>(sent.size()));
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), received.GetWavelengths()));

  // What the DGD and PDL plots show: the DGD of the one, the PDL of the
  // other.
  auto plotted = [&](const char* name) -> const CMeasurementPMD* {
    for (int plot = 0; plot < app->GetPlotCount(); ++plot)
      if (app->GetPlotName(plot) == name) return dynamic_cast<const CMeasurementPMD*>(app->GetCurrentMeasurement(plot));
    return nullptr;
  };
  const CMeasurementPMD* dgdPlot = plotted("DGD");
  const CMeasurementPMD* pdlPlot = plotted("PDL");
  ASSERT_NE(dgdPlot, nullptr);
  ASSERT_NE(pdlPlot, nullptr);
  Means shown = MeansOf(*dgdPlot, fibre);
  const Means shownPdl = MeansOf(*pdlPlot, fibre);
  shown.pdl = shownPdl.pdl;
  shown.modelPdl = shownPdl.modelPdl;

  // What the document's Quick Save writes, read back.
  CTrevanorDoc document;
  document.m_pOwnerDevice = app.get();
  ASSERT_EQ(document.OnFileQuickSave(), 0);
  CMeasurementPMD saved;
  saved.SetMeasurementType(dgdPlot->GetMeasurementType());
  ASSERT_EQ(saved.LoadFile(FolderFile("QuickSave.tvb")), 0);
  const Means read = MeansOf(saved, fibre);

  for (const auto& [what, m] : {std::pair{"plots", shown}, std::pair{"file", read}}) {
    SCOPED_TRACE(what);
    std::printf("[ physics  ] %s: %d rows %.2f..%.2f nm: mean DGD %.4f ps (model %.4f ps), mean PDL %.4f dB "
                "(model %.4f dB)\n",
                what, m.rows, m.firstNm, m.lastNm, m.dgd, m.modelDgd, m.pdl, m.modelPdl);
    ASSERT_GT(m.rows, 50);
    EXPECT_NEAR(m.firstNm, kStartNm, 0.5);
    EXPECT_NEAR(m.lastNm, kStopNm, 0.5);
    EXPECT_NEAR(m.dgd, m.modelDgd, 0.02 * m.modelDgd);
    EXPECT_NEAR(m.pdl, m.modelPdl, 0.05);
  }
}

}  // namespace
