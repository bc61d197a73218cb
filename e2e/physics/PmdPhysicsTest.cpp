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
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPDL.h"
#include "DriverTLSGeneric.h"
#include "FibreBench.h"
#include "FibreModel.h"
#include "GPIBInstrument.h"
#include "InstrumentTestSupport.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "PMDFamilyTestSupport.h"
#include "QuiescentClock.h"
#include "SimScpi.h"
#include "SimScpiLaser.h"
#include "TrevanorDoc.h"
#include "Visa.h"

namespace {

using travo::sim::FibreModel;
using travo::test::EigenPhase;
using travo::test::FibreJones;
using travo::test::Jones;
using travo::test::ModelDgd;
using travo::test::ModelPdl;
using travo::test::Omega;
using Complex = travo::test::Complex;
using travo::test::Multiply;
constexpr double kStartNm = 1540.0;
constexpr double kStopNm = 1560.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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

// ---- The curve, row by row.

// One evaluated wavelength: nm, DGD (ps), PDL (dB; NaN when not known).
struct CurvePoint {
  double nm, dgd, pdl;
};

std::vector<CurvePoint> RecordCurve(const CMeasurementPMD& record) {
  std::vector<CurvePoint> points;
  for (int row = 0; row < record.GetRowCount(); ++row) {
    const CurvePoint p{record.GetRowFloat(row, 0), record.GetRowFloat(row, 1), record.GetRowFloat(row, 3)};
    if (std::isfinite(p.nm) && std::isfinite(p.dgd)) points.push_back(p);
  }
  return points;
}

// How far a curve lies from the fibre's at the wavelength each point stands
// for (moved by `shiftNm`): the DGD's rms and worst row as fractions of the
// fibre's mean DGD over the points, the PDL's in dB.
struct CurveError {
  int points = 0;
  double dgdRms = 0, dgdWorst = 0;
  double pdlRms = 0, pdlWorst = 0;
};

CurveError ErrorOf(const std::vector<CurvePoint>& points, const FibreModel& fibre, double shiftNm = 0.0) {
  CurveError e;
  double mean = 0, dgdSquares = 0, pdlSquares = 0;
  int pdlPoints = 0;
  for (const CurvePoint& p : points) {
    const double nm = p.nm + shiftNm;
    const double truth = ModelDgd(fibre, nm);
    mean += truth;
    dgdSquares += (p.dgd - truth) * (p.dgd - truth);
    e.dgdWorst = std::max(e.dgdWorst, std::abs(p.dgd - truth));
    if (std::isfinite(p.pdl)) {
      const double d = p.pdl - ModelPdl(fibre, nm);
      pdlSquares += d * d;
      e.pdlWorst = std::max(e.pdlWorst, std::abs(d));
      ++pdlPoints;
    }
  }
  e.points = static_cast<int>(points.size());
  if (e.points == 0) return e;
  mean /= e.points;
  e.dgdRms = std::sqrt(dgdSquares / e.points) / mean;
  e.dgdWorst /= mean;
  if (pdlPoints > 0) e.pdlRms = std::sqrt(pdlSquares / pdlPoints);
  return e;
}

// The DGD by a direct Jones-matrix eigenanalysis of the raw record, between
// blocks of the n controller states `span` blocks apart (with `aligned`,
// each state first moved to its block's middle wavelength). Block a's states
// are M_a s_j, block b's M_b s_j for the same inputs s_j, so T = S_b S_a^+
// is the Mueller matrix of the Jones matrix J = J_b J_a^-1. J is the
// fibre's rotation seen through its PDL, similar to a unitary matrix: its
// eigenvalues are c e^(+-i phi/2), phi the DGD times the frequency step, and
// T's are |c|^2 (1, 1, e^(i phi), e^(-i phi)); so trace T = |c|^2 (2 + 2 cos
// phi) with |c|^2 = det(T)^(1/4). The DGD stands at the pair's middle
// frequency; nothing is smoothed.
using Mat4 = std::array<std::array<double, 4>, 4>;

// Inverse and determinant by Gauss-Jordan elimination; false when singular.
bool Invert(Mat4 m, Mat4& inverse, double& det) {
  inverse = {};
  for (int i = 0; i < 4; ++i) inverse[i][i] = 1;
  det = 1;
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
    if (m[pivot][c] == 0) return false;
    if (pivot != c) {
      std::swap(m[pivot], m[c]);
      std::swap(inverse[pivot], inverse[c]);
      det = -det;
    }
    const double p = m[c][c];
    det *= p;
    for (int k = 0; k < 4; ++k) {
      m[c][k] /= p;
      inverse[c][k] /= p;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = m[r][c];
      for (int k = 0; k < 4; ++k) {
        m[r][k] -= f * m[c][k];
        inverse[r][k] -= f * inverse[c][k];
      }
    }
  }
  return true;
}

std::vector<CurvePoint> JonesCurve(CMeasurementSOP& raw, int n, int span, bool aligned) {
  std::vector<CurvePoint> points;
  raw.SetXAxisKind(CMeasurementGeneric::axisWavelength);
  const CStokesVector* s = raw.GetStokesRows();
  const int blocks = raw.GetRowCount() / n;
  // A state with its polarized part scaled to the whole power.
  auto column = [&](int row) {
    const CStokesVector& v = s[row];
    const double k = v.S0 / std::sqrt(double(v.S1) * v.S1 + double(v.S2) * v.S2 + double(v.S3) * v.S3);
    return std::array<double, 4>{v.S0, v.S1 * k, v.S2 * k, v.S3 * k};
  };
  // State j of block a, or with `aligned` that state moved to the block's
  // middle row, linearly between its neighbours in the blocks before and
  // after (the states of one block are measured one after the other while
  // the wavelength moves on).
  auto state = [&](int a, int j) {
    const std::array<double, 4> here = column(a * n + j);
    if (!aligned) return here;
    const double t = ((n - 1) / 2.0 - j) / n;
    const int other = t >= 0 ? a + 1 : a - 1;
    if (other < 0 || other >= blocks) return here;
    const std::array<double, 4> there = column(other * n + j);
    std::array<double, 4> moved;
    for (int i = 0; i < 4; ++i) moved[i] = here[i] + std::abs(t) * (there[i] - here[i]);
    return moved;
  };
  for (int a = 1; a + span + 1 < blocks; ++a) {
    const int b = a + span;
    Mat4 aa{}, ba{};  // S_a S_a^T and S_b S_a^T
    double omegaA = 0, omegaB = 0;
    for (int j = 0; j < n; ++j) {
      const auto u = state(a, j), v = state(b, j);
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) {
          aa[i][k] += u[i] * u[k];
          ba[i][k] += v[i] * u[k];
        }
      omegaA += Omega(raw.GetXValue(a * n + j)) / n;
      omegaB += Omega(raw.GetXValue(b * n + j)) / n;
    }
    Mat4 inverse, t{};
    double det = 0, detT = 0;
    if (!Invert(aa, inverse, det)) continue;
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k)
        for (int m = 0; m < 4; ++m) t[i][k] += ba[i][m] * inverse[m][k];
    if (!Invert(t, inverse, detT) || !(detT > 0)) continue;
    const double trace = t[0][0] + t[1][1] + t[2][2] + t[3][3];
    const double phi = std::acos(std::clamp(trace / (2 * std::pow(detT, 0.25)) - 1, -1.0, 1.0));
    const double dOmega = std::abs(omegaA - omegaB);
    points.push_back({FibreModel::kTwoPiC * 1e-12 / ((omegaA + omegaB) / 2), phi / dOmega, kNaN});
  }
  return points;
}

// The fibre's own DGD over the same pairs the Jones evaluation takes: the
// phase between the eigenvalues of T(w_b) T(w_a)^-1 for each state's two
// wavelengths, over their frequency step, averaged over the n states.
std::vector<CurvePoint> FibrePairCurve(CMeasurementSOP& raw, int n, int span, const FibreModel& fibre) {
  std::vector<CurvePoint> points;
  raw.SetXAxisKind(CMeasurementGeneric::axisWavelength);
  const int blocks = raw.GetRowCount() / n;
  for (int a = 0; a + span < blocks; ++a) {
    double dgd = 0, omegaA = 0, omegaB = 0;
    for (int j = 0; j < n; ++j) {
      const double wa = Omega(raw.GetXValue(a * n + j)), wb = Omega(raw.GetXValue((a + span) * n + j));
      const Jones ja = FibreJones(fibre, wa), jb = FibreJones(fibre, wb);
      const Complex det = ja[0] * ja[3] - ja[1] * ja[2];
      const Jones inverse{ja[3] / det, -ja[1] / det, -ja[2] / det, ja[0] / det};
      dgd += EigenPhase(Multiply(jb, inverse)) / std::abs(wa - wb) / n;
      omegaA += wa / n;
      omegaB += wb / n;
    }
    points.push_back({FibreModel::kTwoPiC * 1e-12 / ((omegaA + omegaB) / 2), dgd, kNaN});
  }
  return points;
}

void Print(const char* what, const CurveError& e) {
  std::printf("[ physics  ] %s: %d rows, DGD rms %.2f %% worst %.2f %%, PDL rms %.4f dB worst %.4f dB\n", what,
              e.points, 100 * e.dgdRms, 100 * e.dgdWorst, e.pdlRms, e.pdlWorst);
}

// ---- The chain.

class PmdPhysicsTest : public travo::test::FibreBenchTest {
 protected:
  void SetUp() override {
    FibreBenchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ConnectSweptLaser();
  }
  void TearDown() override {
    if (HasFailure())
      for (const auto& line : m_log.LogLines()) std::printf("log: %s\n", line.text.c_str());
    if (app) {
      if (app->IsActive()) WithClock([&] { return app->Deactivate(); });
      m_chooser.RemoveDevice(app.get());
      app.reset();
    }
    FibreBenchTest::TearDown();
  }

  // The application activated, one sweep from 1540 to 1560 nm at 40 nm/s
  // measured and evaluated at the automatic resolution.
  void MeasureOnce() {
    app = std::make_unique<CAlgorithmPDL>();
    m_chooser.AddDevice(app.get());
    ASSERT_EQ(WithClock([&] { return app->Activate(); }), 0);
    for (const std::string command : {"Set WavelengthStart,1540", "Set WavelengthStop,1560", "Set SweepRate,40"})
      ASSERT_EQ(Command(command), 0) << command;

    // Single measurement: the run's ticks, each 100 ms of the program clock;
    // the evaluation on its worker thread takes real time, which the ticks
    // wait for.
    const auto ticks = WithClock([&] {
      std::string text;
      if (app->ExecuteCommand("SingleMeasurement", nullptr, 0, text) != 0) return -1;
      int tick = 0;
      for (; tick < 200 && app->IsBusy(); ++tick) {
        app->PeriodicUpdate();
        if (!app->WaitForEvaluation(60000)) return -2;
        m_clock.Advance(100);
      }
      return tick;
    });
    ASSERT_GE(ticks, 0);
    ASSERT_FALSE(app->IsBusy()) << ticks << " ticks";
    EXPECT_EQ(app->GetEvaluation().GetStatus(), 0);
  }
  int Command(const std::string& command) {
    std::string reply;
    return WithClock([&] { return app->ExecuteCommand(command, nullptr, 0, reply); });
  }
  // The record the plot of that name shows.
  const CMeasurementPMD* Plotted(const char* name) {
    for (int plot = 0; plot < app->GetPlotCount(); ++plot)
      if (app->GetPlotName(plot) == name) return dynamic_cast<const CMeasurementPMD*>(app->GetCurrentMeasurement(plot));
    return nullptr;
  }

  std::unique_ptr<CAlgorithmPDL> app;
};

TEST_F(PmdPhysicsTest, SweptMeasurementGivesTheFibresDgdAndPdl) {
  MeasureOnce();
  ASSERT_FALSE(HasFatalFailure());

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
  const CMeasurementPMD* dgdPlot = Plotted("DGD");
  const CMeasurementPMD* pdlPlot = Plotted("PDL");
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
    std::printf(
        "[ physics  ] %s: %d rows %.2f..%.2f nm: mean DGD %.4f ps (model %.4f ps), mean PDL %.4f dB "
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

namespace {

// The DGD and PDL curves row by row, at the automatic resolution and at
// 0.1 nm, evaluated from one sweep's raw record: each row against the
// fibre at the wavelength the row stands for, so that a curve shifted or
// bent with the right mean fails. The bounds are what the evaluation's
// method gives here (docs/evaluation.md): its rows stand 3.5 rows above the
// middle of the block pair they come from, and it compares the states of a
// block as measured, one after the other while the sweep moves on. A
// direct Jones-matrix eigenanalysis of the same raw record, its states
// moved to their block's middle, shows that the record itself holds the
// fibre's curve: it comes as close as the fibre's own rotation over the
// same pairs.
TEST_F(PmdPhysicsTest, DgdAndPdlCurvesFollowTheFibreRowByRow) {
  MeasureOnce();
  ASSERT_FALSE(HasFatalFailure());
  const struct {
    const char* name;
    double resolution;  // nm; 0: automatic
    double dgdRms, dgdWorst;
  } cases[] = {
      {"automatic resolution", 0.0, 0.03, 0.09},
      {"0.1 nm", 0.1, 0.02, 0.06},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.resolution > 0) {
      ASSERT_EQ(Command("Set AutoResolution,0"), 0);
      ASSERT_EQ(Command("Set Resolution," + std::to_string(c.resolution)), 0);
    }
    const CMeasurementPMD* dgdPlot = Plotted("DGD");
    ASSERT_NE(dgdPlot, nullptr);
    auto* raw = dynamic_cast<CMeasurementSOP*>(dgdPlot->FindSubData("SOPRawData"));
    ASSERT_NE(raw, nullptr);
    const double resolution = const_cast<CMeasurementPMD*>(dgdPlot)->GetProperties().GetDouble("Resolution", -1);
    if (c.resolution > 0) {
      EXPECT_DOUBLE_EQ(resolution, c.resolution);
    }
    const int n = raw->GetProperties().GetInt("SeqLength", 6);
    raw->SetXAxisKind(CMeasurementGeneric::axisWavelength);
    const double rowNm = (raw->GetXValue(n) - raw->GetXValue(0)) / n;
    // The evaluation's pairs: blocks h before and after the row.
    const int span = 2 * std::max(1, static_cast<int>(resolution / (n * rowNm) / 2));

    const std::vector<CurvePoint> rows = RecordCurve(*dgdPlot);
    const CurveError shown = ErrorOf(rows, fibre);
    const CurveError atPairMiddle = ErrorOf(rows, fibre, -(n - (n - 1) / 2.0) * rowNm);
    const CurveError asMeasured = ErrorOf(JonesCurve(*raw, n, span, false), fibre);
    const CurveError aligned = ErrorOf(JonesCurve(*raw, n, span, true), fibre);
    const CurveError overPairs = ErrorOf(FibrePairCurve(*raw, n, span, fibre), fibre);
    std::printf("[ physics  ] %s: resolution %.3f nm, rows %.4f nm apart, pairs %d blocks of %d apart\n", c.name,
                resolution, rowNm, span, n);
    Print("rows", shown);
    Print("rows at their pair's middle", atPairMiddle);
    Print("Jones, states as measured", asMeasured);
    Print("Jones, states aligned", aligned);
    Print("fibre over the pairs", overPairs);

    ASSERT_GT(shown.points, 50);
    EXPECT_LT(shown.dgdRms, c.dgdRms);
    EXPECT_LT(shown.dgdWorst, c.dgdWorst);
    EXPECT_LT(shown.pdlRms, 0.01);
    EXPECT_LT(shown.pdlWorst, 0.02);
    // The record holds the fibre's curve.
    ASSERT_GT(aligned.points, 50);
    EXPECT_LT(aligned.dgdRms, overPairs.dgdRms + 0.005);
  }
}

}  // namespace
