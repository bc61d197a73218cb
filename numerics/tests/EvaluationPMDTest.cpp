// The PMD evaluation against a fibre simulator, its status paths and the
// steps that carry its numerics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AppServices.h"
#include "EvaluationPMD.h"
#include "FibreSimulator.h"
#include "PromptHost.h"

namespace {

using fibresim::Fibre;
using fibresim::Sweep;

// The evaluation of one simulated sweep with recording services.
class Evaluation {
 public:
  Evaluation() : m_appScope(app), m_hostScope(host) {
    eval.m_pSource = &sop;
    eval.m_pResult = &pmd;
    eval.m_nAutoResolution = 0;
    eval.m_dResolution = 0.3;
  }
  void Record(const Fibre& fibre, const Sweep& sweep) { fibresim::Record(fibre, sweep, sop); }
  // A patch-cord measurement of the same sweep as "SOPReference".
  CMeasurementSOP& AddReference(const Sweep& sweep, double tlsPower = 1.0) {
    auto ref = std::make_unique<CMeasurementSOP>();
    Fibre cord;
    cord.sections = {{0.0, fibresim::Normalized({0.3, 0.5, 0.8})}};
    Sweep clean = sweep;
    clean.noise = 0;
    clean.modehopNm = 0;
    fibresim::Record(cord, clean, *ref);
    ref->GetProperties().SetDouble("TLSPower", tlsPower);
    ref->SetTitle("SOPReference");
    CMeasurementSOP& out = *ref;
    sop.AddSubData(std::move(ref));
    return out;
  }
  int Run() {
    eval.Evaluate();
    return eval.GetStatus();
  }
  float At(int row, int k) const { return pmd.GetRowFloat(row, k); }
  // Rows whose DGD is known; the evaluation leaves the first and last
  // resolution widths unknown.
  std::vector<int> FiniteRows() const {
    std::vector<int> rows;
    for (int i = 0; i < pmd.GetRowCount(); ++i)
      if (std::isfinite(At(i, 1))) rows.push_back(i);
    return rows;
  }
  // The smoothing filters extend a series at its ends by mirroring it, which
  // bends a rotating SOP: rows within half a nanometre of either end of the
  // sweep are not held to the truth.
  bool Interior(int row, const Sweep& sweep) const {
    const double nm = At(row, 0);
    return nm > sweep.startNm + 0.5 && nm < sweep.startNm + sweep.rows * sweep.stepNm - 0.5;
  }
  bool Logged(const std::string& text) const {
    for (const auto& line : app.LogLines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }

  travo::RecordingAppServices app;
  travo::ScriptedPromptHost host;
  CMeasurementSOP sop;
  CMeasurementPMD pmd;
  CEvaluationPMD eval;

 private:
  travo::ScopedAppServices m_appScope;
  travo::ScopedPromptHost m_hostScope;
};

Fibre FirstOrder(double dgd, double pdl = 0.0, bool pdlAtInput = false) {
  Fibre f;
  f.pdlAtInput = pdlAtInput;
  f.sections = {{dgd, fibresim::Normalized({0.6, -0.3, 0.74})}};
  f.pdlDb = pdl;
  f.pdlAxis = fibresim::Normalized({0.2, 0.7, -0.5});
  return f;
}

// Two sections whose axes are perpendicular: |Ω| stays √(τ1² + τ2²), its
// direction turns at SOPMD = τ1 τ2 with no PCD.
Fibre SecondOrder(double pdl = 0.0) {
  Fibre f;
  f.sections = {{1.0, {1, 0, 0}}, {1.0, {0, 0, 1}}};
  f.pdlDb = pdl;
  return f;
}

// Three sections at oblique angles: DGD, SOPMD and PCD all vary.
Fibre ThreeSections() {
  Fibre f;
  f.sections = {{0.8, fibresim::Normalized({1, 0.2, 0})},
                {1.1, fibresim::Normalized({0.3, 0.1, 1})},
                {0.6, fibresim::Normalized({-0.4, 1, 0.3})}};
  return f;
}

struct SimCase {
  const char* name;
  Fibre fibre;
  Sweep sweep;
  bool reference;
  // Largest error of a row's DGD relative to the truth at its wavelength,
  // and of the PDL in dB.
  double dgdTolerance;
  double pdlTolerance;
  // Tolerance of the mean SOPMD and PCD (ps²) against the truth's mean;
  // negative: not checked.
  double secondOrderTolerance;
};

void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }

Sweep Continuous() { return Sweep{}; }
Sweep Stepped() {
  Sweep s;
  s.stepped = true;
  return s;
}
Sweep Noisy() {
  Sweep s;
  s.noise = 2e-3;
  return s;
}
Sweep WithModehop() {
  Sweep s;
  s.modehopNm = 1555.0;
  return s;
}

// Tolerances: the states are rounded to float (about 1e-7), so noiseless
// first-order DGDs come out within a few 1e-4; the evaluated DGD is the mean
// over a 0.24 nm span and the PDL is fitted per block, which for a
// frequency-dependent PMD vector leaves errors of about 1 % (DGD) and 0.01 dB
// (PDL). SOPMD and PCD are differences of neighbouring rows and carry the
// DGD's error divided by the row spacing: a tenth of a ps² noiseless. Noise
// of 0.2 % per Stokes component moves each fitted rotation by ~1e-3 rad,
// about 1 % of a block pair's angle.
std::vector<SimCase> SimCases() {
  return {
      {"FirstOrderOnly", FirstOrder(2.0), Continuous(), false, 2e-3, 1e-3, 0.05},
      {"FirstOrderStepped", FirstOrder(2.0), Stepped(), false, 2e-3, 1e-3, 0.05},
      {"FirstOrderWithPDL", FirstOrder(2.0, 1.5), Continuous(), false, 2e-3, 0.01, 0.05},
      // The PDL axis turns with the wavelength: the N states of a block must
      // be compared at one wavelength to find the PDL.
      {"PDLInFrontOfTheFibre", FirstOrder(2.0, 1.5, true), Continuous(), false, 2e-3, 2e-3, 0.05},
      {"SecondOrder", SecondOrder(), Continuous(), false, 0.01, 1e-3, 0.1},
      {"SecondOrderWithPDL", SecondOrder(0.8), Continuous(), false, 0.01, 0.01, 0.1},
      {"ThreeSections", ThreeSections(), Continuous(), false, 0.02, 1e-3, 0.15},
      {"ThreeSectionsWithReference", ThreeSections(), Continuous(), true, 0.02, 0.01, 0.15},
      {"WithReferenceAndPDL", FirstOrder(2.0, 1.0), Continuous(), true, 2e-3, 0.01, 0.05},
      {"WithNoise", FirstOrder(2.0, 1.0), Noisy(), false, 0.03, 0.05, -1},
      {"WithModehop", FirstOrder(2.0, 1.0), WithModehop(), false, 0.01, 0.01, -1},
  };
}

class SimulatedSweep : public ::testing::TestWithParam<SimCase> {};

TEST_P(SimulatedSweep, EvaluatesTheSimulatorsTruth) {
  const SimCase& c = GetParam();
  Evaluation e;
  e.Record(c.fibre, c.sweep);
  if (c.reference) e.AddReference(c.sweep);
  if (c.sweep.modehopNm > 0) {
    CFloatArray hops;
    hops.Add(static_cast<float>(c.sweep.modehopNm * 1e-9));
    e.sop.GetProperties().SetFloatArray("ModehopList", hops);
    // Every row that the garbage reaches is blanked: the SOP smoothing
    // spreads it by four blocks (0.24 nm) and a row's block pair spans
    // 0.18 nm to either side.
    e.sop.GetProperties().SetDouble("ModehopTol", 0.5);
  }
  ASSERT_EQ(e.Run(), 0);
  ASSERT_GE(e.pmd.GetRowCount(), 90);
  EXPECT_EQ(e.pmd.GetMeasurementType(), CMeasurementPMD::kTypeFull);
  EXPECT_EQ(e.pmd.GetAbsolutePower(), c.reference ? 0 : 1);

  const std::vector<int> rows = e.FiniteRows();
  ASSERT_GE(rows.size(), e.pmd.GetRowCount() * 8 / 10);
  double meanSopmd = 0, truthSopmd = 0, meanPcd = 0, truthPcd = 0;
  int secondOrderRows = 0;
  double meanDgd = 0.0;
  double weights = 0.0;
  for (int i : rows) {
    const double nm = e.At(i, 0);
    if (i > 0) {
      const double dl = nm - e.At(i - 1, 0);
      meanDgd += c.fibre.Dgd(nm) * dl;
      weights += dl;
    }
    if (!e.Interior(i, c.sweep)) continue;
    const double truth = c.fibre.Dgd(nm);
    ASSERT_NEAR(e.At(i, 1), truth, c.dgdTolerance * truth) << "row " << i << " at " << nm << " nm";
    ASSERT_NEAR(e.At(i, 3), c.fibre.pdlDb, c.pdlTolerance) << "row " << i;
    // PSP of unit length and along ±Ω (the partial polarizer sits behind
    // the retarder and leaves the PSP alone only without PDL).
    const double norm = std::hypot(e.At(i, 8), e.At(i, 9), e.At(i, 10));
    ASSERT_NEAR(norm, 1.0, 1e-4);
    if (c.fibre.pdlDb == 0) {
      const fibresim::Vec3 omega = fibresim::Normalized(c.fibre.PmdVector(nm));
      const double dot = omega[0] * e.At(i, 8) + omega[1] * e.At(i, 9) + omega[2] * e.At(i, 10);
      ASSERT_NEAR(std::fabs(dot), 1.0, 0.01) << "row " << i;
    }
    // Fully polarized light; the mode-hop rows keep no DOP.
    if (c.sweep.modehopNm == 0 || std::fabs(nm - c.sweep.modehopNm) > 0.5) ASSERT_NEAR(e.At(i, 2), 1.0, 0.02);
    if (std::isfinite(e.At(i, 13))) {
      meanSopmd += e.At(i, 13);
      truthSopmd += c.fibre.Sopmd(nm);
      meanPcd += e.At(i, 14);
      truthPcd += c.fibre.Pcd(nm);
      ++secondOrderRows;
    }
  }
  if (c.secondOrderTolerance >= 0) {
    ASSERT_GT(secondOrderRows, 50);
    EXPECT_NEAR(meanSopmd / secondOrderRows, truthSopmd / secondOrderRows, c.secondOrderTolerance);
    EXPECT_NEAR(meanPcd / secondOrderRows, truthPcd / secondOrderRows, c.secondOrderTolerance);
  }
  if (c.sweep.modehopNm > 0) {
    EXPECT_TRUE(e.Logged("Modehops :"));
    // The rows at the hop were blanked and filled from their neighbours.
    for (int i = 0; i < e.pmd.GetRowCount(); ++i)
      if (std::fabs(e.At(i, 0) - c.sweep.modehopNm) < 0.2) {
        EXPECT_TRUE(std::isfinite(e.At(i, 1))) << i;
      }
  }
  // The results are kept by name; the sounds tell success.
  // The mean includes the rows at the ends.
  meanDgd /= weights;
  EXPECT_NEAR(e.pmd.GetProperties().GetDouble("PMD"), meanDgd, 0.03 * meanDgd);
  EXPECT_EQ(e.pmd.GetProperties().GetInt("UseRefFlag", -1), c.reference ? 1 : 0);
  EXPECT_EQ(e.app.Sounds(), std::vector<int>{3});
}

INSTANTIATE_TEST_SUITE_P(Fibres, SimulatedSweep, ::testing::ValuesIn(SimCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
