// The PMD evaluation against a fibre simulator, its status paths and the
// steps that carry its numerics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EvaluationPMD.h"
#include "FibreSimulator.h"
#include "PromptHost.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"
#include "services/AppResultDisplay.h"
#include "services/AppStatus.h"

namespace {

using fibresim::Fibre;
using fibresim::Sweep;

// The evaluation of one simulated sweep with recording services.
class Evaluation {
 public:
  Evaluation()
      : m_logScope(log), m_statusScope(status), m_displayScope(display), m_countersScope(counters), m_hostScope(host) {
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
    for (const auto& line : log.LogLines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }

  travo::RecordingAppLog log;
  travo::RecordingAppStatus status;
  travo::RecordingAppResultDisplay display;
  travo::RecordingAppCounters counters;
  travo::ScriptedPromptHost host;
  CMeasurementSOP sop;
  CMeasurementPMD pmd;
  CEvaluationPMD eval;

 private:
  travo::ScopedAppLog m_logScope;
  travo::ScopedAppStatus m_statusScope;
  travo::ScopedAppResultDisplay m_displayScope;
  travo::ScopedAppCounters m_countersScope;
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
    if (c.sweep.modehopNm == 0 || std::fabs(nm - c.sweep.modehopNm) > 0.5) {
      ASSERT_NEAR(e.At(i, 2), 1.0, 0.02);
    }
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
  EXPECT_EQ(e.status.Sounds(), std::vector<int>{3});
}

INSTANTIATE_TEST_SUITE_P(Fibres, SimulatedSweep, ::testing::ValuesIn(SimCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// --- Statuses ------------------------------------------------------------------

// A failed evaluation resets the result, sounds the error and says in
// words what failed (the text holds `words`).
void ExpectFailure(Evaluation& e, int status, const std::string& words = "") {
  EXPECT_EQ(e.Run(), status);
  EXPECT_EQ(e.pmd.GetRowCount(), 0);
  EXPECT_EQ(e.status.Sounds(), std::vector<int>{5});
  EXPECT_FALSE(e.eval.GetFailureText().empty());
  EXPECT_NE(e.eval.GetFailureText().find(words), std::string::npos) << e.eval.GetFailureText();
}

TEST(EvaluationStatus, BadDataGives17) {
  {
    Evaluation e;  // no rows
    ExpectFailure(e, 17, "no data that can be evaluated");
  }
  {
    Evaluation e;  // auto resolution without the desired range
    e.Record(FirstOrder(1.0), Sweep{});
    e.eval.m_nAutoResolution = 1;
    ExpectFailure(e, 17, "which wavelength range");
  }
  {
    Evaluation e;  // a sequence length nothing can be divided by
    e.Record(FirstOrder(1.0), Sweep{});
    e.sop.GetProperties().SetInt("SeqLength", 0);
    ExpectFailure(e, 17, "sequence of 0 states");
  }
  {
    Evaluation e;  // equal wavelengths: no rate to estimate a resolution from
    Sweep s;
    s.stepNm = 0.0;
    e.Record(FirstOrder(1.0), s);
    e.eval.m_nAutoResolution = 1;
    e.sop.GetProperties().SetDouble("WavelengthStartDesired", 1500.0);
    e.sop.GetProperties().SetDouble("WavelengthStopDesired", 1600.0);
    ExpectFailure(e, 17, "resolution could not be estimated");
    EXPECT_TRUE(e.Logged("Resolution estimation failed."));
  }
}

// Presses Escape as the evaluation shows its first progress.
class EscapeWhileRunning : public travo::RecordingAppStatus {
 public:
  void SetStatusProgress(double percent) override {
    RecordingAppStatus::SetStatusProgress(percent);
    SetEscapePressed(true);
  }
};

TEST(EvaluationStatus, EscapeWhileRunningCancelsWith87) {
  Evaluation e;
  e.Record(FirstOrder(1.0), Sweep{});
  EscapeWhileRunning pressing;
  travo::ScopedAppStatus scope(pressing);
  EXPECT_EQ(e.Run(), 87);
  EXPECT_EQ(e.pmd.GetRowCount(), 0);
  EXPECT_EQ(pressing.Sounds(), std::vector<int>{5});
}

// The share of the blocks done shows while the evaluation runs; once it is
// over nothing is left standing at a share, whatever the outcome.
TEST(EvaluationStatus, TheProgressShownEndsWithTheEvaluation) {
  const struct {
    const char* what;
    bool cancel;
  } cases[] = {{"evaluated", false}, {"cancelled", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Evaluation e;
    e.Record(FirstOrder(1.0), Sweep{});
    EscapeWhileRunning pressing;
    travo::RecordingAppStatus& status = c.cancel ? pressing : e.status;
    travo::ScopedAppStatus scope(status);
    EXPECT_EQ(e.Run(), c.cancel ? 87 : 0);
    const std::vector<double> shown = status.StatusProgress();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), 0.0);
  }
}

TEST(EvaluationStatus, AnEscapeFromBeforeTheStartCancelsNothing) {
  Evaluation e;
  e.Record(FirstOrder(1.0), Sweep{});
  e.status.SetEscapePressed(true);
  EXPECT_EQ(e.Run(), 0);
  EXPECT_GT(e.pmd.GetRowCount(), 0);
}

TEST(EvaluationStatus, AReferenceOfAnotherSequenceGives103AndSaysSo) {
  for (bool boxes : {true, false}) {
    Evaluation e;
    Sweep s;
    e.Record(FirstOrder(1.0), s);
    const unsigned char other[] = {9, 9, 9};
    e.AddReference(s).GetProperties().SetBytes("PolConSeq", other, sizeof(other));
    e.display.SetEvaluationMessageBoxes(boxes);
    ExpectFailure(e, 103);
    const auto shown = e.counters.MessageBoxes();
    ASSERT_EQ(shown.size(), boxes ? 1u : 0u);
    if (boxes) {
      EXPECT_EQ(shown[0].text.rfind("The reference measurement does not fit", 0), 0u);
    }
  }
  // A reference that does not cover the sweep does not fit either.
  Evaluation e;
  Sweep s;
  e.Record(FirstOrder(1.0), s);
  Sweep shorter = s;
  shorter.rows = s.rows / 2;
  e.AddReference(shorter);
  ExpectFailure(e, 103);
}

TEST(EvaluationStatus, TooFewWavelengthsGive104AndOneRowDoesNotCrash) {
  // Rows for exactly three evaluated wavelengths succeed, one row fewer not;
  // rows the caller drops afterwards (a stepped run's first two) count as
  // gone: three wavelengths less two is one, which has no mean.
  const char* const kGeneral = "The measurement has fewer than 3 wavelengths to evaluate.";
  const struct {
    int rows;
    int dropped;
    int status;
  } cases[] = {
      {3 * 6 + 2 * 6 + 1, 0, 0},
      {3 * 6 + 2 * 6, 0, 104},
      {1, 0, 104},
      {3 * 6 + 2 * 6 + 1, 2, 104},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows, " << c.dropped << " dropped");
    Evaluation e;
    Sweep s;
    s.rows = c.rows;
    e.Record(FirstOrder(1.0), s);
    e.eval.m_dResolution = 0.0;
    e.eval.m_dPowerSmoothingWidth = 1.0;  // asks for x[1] of a single row
    e.eval.m_nRowsDroppedAfter = c.dropped;
    e.eval.Evaluate();
    EXPECT_EQ(e.eval.GetStatus(), c.status);
    if (c.status == 0) {
      EXPECT_EQ(e.pmd.GetRowCount() - c.dropped, 3);
    } else {
      EXPECT_EQ(e.eval.GetFailureText(), kGeneral);
    }
  }
}

TEST(EvaluationStatus, ASteppedGridWithTooFewStepsSaysHowManyItNeedsInCountsThatAddUp) {
  // A stepped run's table from 1530 nm by 5 nm: n steps measure n + 1
  // wavelengths from the lead-in at 1525 nm, six controller states each;
  // the evaluation makes n - 2 rows, at 1530 nm and up, drops the one at
  // the start, and the run drops the first two after it (only the one there
  // is, when the grid makes just two rows: the counts add up to the rows).
  const struct {
    int steps;
    int status;
    const char* text;  // the failure said, when 104
  } cases[] = {
      {3, 104,
       "The grid of 3 steps measures 4 wavelengths; the evaluation makes 1 row of them and drops the 1 at or below "
       "the start, which leaves 0; a result needs 3 rows, so a stepped measurement needs at least 8 steps."},
      {4, 104,
       "The grid of 4 steps measures 5 wavelengths; the evaluation makes 2 rows of them and drops the 1 at or below "
       "the start and the 1 after it, which leaves 0; a result needs 3 rows, so a stepped measurement needs at "
       "least 8 steps."},
      {6, 104,
       "The grid of 6 steps measures 7 wavelengths; the evaluation makes 4 rows of them and drops the 1 at or below "
       "the start and the first 2 after it, which leaves 1; a result needs 3 rows, so a stepped measurement needs at "
       "least 8 steps."},
      {7, 104,
       "The grid of 7 steps measures 8 wavelengths; the evaluation makes 5 rows of them and drops the 1 at or below "
       "the start and the first 2 after it, which leaves 2; a result needs 3 rows, so a stepped measurement needs at "
       "least 8 steps."},
      {8, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.steps << " steps");
    Evaluation e;
    Sweep s;
    s.startNm = 1525.0;
    s.stepNm = 5.0 / 6.0;
    s.stepped = true;
    s.rows = (c.steps + 1) * 6;
    e.Record(FirstOrder(1.0), s);
    CPropertyList& keys = e.sop.GetProperties();
    keys.SetDouble("WavelengthStart", 1525.0);
    keys.SetDouble("WavelengthStop", 1530.0 + 5.0 * c.steps + 2.5);
    keys.SetDouble("WavelengthStartDesired", 1530.0);
    keys.SetDouble("WavelengthStopDesired", 1530.0 + 5.0 * c.steps);
    keys.SetDouble("WavelengthStep", 5.0);
    e.eval.m_dResolution = 0.0;
    e.eval.m_nRowsDroppedAfter = 2;
    e.eval.Evaluate();
    EXPECT_EQ(e.eval.GetStatus(), c.status) << e.eval.GetFailureText();
    if (c.status == 0) {
      ASSERT_EQ(e.pmd.GetRowCount(), 5);
      EXPECT_NEAR(e.pmd.GetRowFloat(2, 0), 1545.0, 1e-3) << "the first row the run keeps";
    } else {
      EXPECT_EQ(e.eval.GetFailureText(), c.text);
    }
  }
}

// --- Result table, trimming, power ---------------------------------------------

// Two transmissions with interleaved ripples: the PDf peaks.
void AddRipple(Evaluation& e) {
  for (int i = 0; i < e.pmd.GetRowCount(); ++i) {
    const double nm = e.At(i, 0);
    e.pmd.SetRowFloat(i, 11, static_cast<float>(1.0 + 0.5 * std::cos(2 * M_PI * (nm - 1550.0) / 2.0)));
    e.pmd.SetRowFloat(i, 12, static_cast<float>(1.0 + 0.5 * std::cos(2 * M_PI * (nm - 1550.1) / 2.0)));
  }
}

TEST(EvaluationResults, ThePDfTableExistsOnlyWhenItsResultsAreDisplayed) {
  for (int id : {0, 8, 11}) {
    Evaluation e;
    e.Record(FirstOrder(1.0), Sweep{});
    if (id) e.display.SetDisplayedProperties({id});
    ASSERT_EQ(e.Run(), 0);
    auto* table = dynamic_cast<CMeasurementTable*>(e.pmd.FindSubTable("PDf"));
    EXPECT_EQ(table != nullptr, id != 0) << id;
    if (!table) continue;
    AddRipple(e);
    ASSERT_EQ(e.eval.CreateResultTable(), 0);
    table = dynamic_cast<CMeasurementTable*>(e.pmd.FindSubTable("PDf"));
    ASSERT_NE(table, nullptr);
    ASSERT_GE(table->GetRowCount(), 4);
    EXPECT_EQ(table->GetColumnNames()[2], "PDf");
    // The second trace peaks 0.1 nm later: PDLambda -0.1 nm, PDf the
    // matching frequency shift.
    for (int r = 0; r < table->GetRowCount(); ++r) {
      EXPECT_NEAR(table->GetCellValue(r, 3), -0.1, 0.01);
      const double lambda = table->GetCellValue(r, 0);
      EXPECT_NEAR(table->GetCellValue(r, 2), 299792458.0 * 0.1e-9 / std::pow(lambda * 1e-9, 2) / 1e9, 1.5);
      EXPECT_NEAR(table->GetCellValue(r, 1), 299792458.0 / (lambda * 1e-9), 1.0);
    }
    EXPECT_NEAR(e.pmd.GetProperties().GetDouble("AvrgPDLambda"), -0.1, 0.01);
  }
}

TEST(EvaluationResults, TrimsBelowTheDesiredStartWithItsMuellerTable) {
  Evaluation e;
  Sweep s;
  e.Record(FirstOrder(1.0), s);
  e.AddReference(s);
  ASSERT_EQ(e.Run(), 0);
  const int full = e.pmd.GetRowCount();
  ASSERT_EQ(e.pmd.FindSubTable("MuellerMatrix")->GetRowCount(), full);

  Evaluation t;
  t.Record(FirstOrder(1.0), s);
  t.AddReference(s);
  t.sop.GetProperties().SetDouble("WavelengthStartDesired", 1552.0);
  ASSERT_EQ(t.Run(), 0);
  EXPECT_GT(t.At(0, 0), 1552.0);
  EXPECT_LT(t.pmd.GetRowCount(), full);
  EXPECT_EQ(t.pmd.FindSubTable("MuellerMatrix")->GetRowCount(), t.pmd.GetRowCount());
  // The stored Mueller matrices are those of a lossless retarder: the
  // first row (1, 0, 0, 0) and an orthonormal 3 x 3 block.
  auto* table = dynamic_cast<CMeasurementTable*>(t.pmd.FindSubTable("MuellerMatrix"));
  ASSERT_NE(table, nullptr);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(table->GetCellValue(20, c), c == 0 ? 1.0 : 0.0, 2e-3);
  double rowNorm = 0;
  for (int c = 1; c < 4; ++c) rowNorm += std::pow(table->GetCellValue(20, 4 + c), 2);
  EXPECT_NEAR(rowNorm, 1.0, 2e-3);
}

TEST(EvaluationResults, PowerIsRelativeToTheReferenceAndScaledByTheLaserPower) {
  Evaluation e;
  Sweep s;
  Fibre f = FirstOrder(1.0, 1.0);
  f.inputPower = 0.5;
  e.Record(f, s);
  e.AddReference(s, 2.0);  // the laser gave twice the power then
  ASSERT_EQ(e.Run(), 0);
  const int i = e.pmd.GetRowCount() / 2;
  // (Tmin + Tmax) / 2 of the fibre over the cord's 1.0, times 2.0 / 1.0.
  const double tmin = 0.5 * std::pow(10.0, -0.1);
  EXPECT_NEAR(e.At(i, 4), 2.0 * (0.5 + tmin) / 2, 0.03);
  EXPECT_NEAR(e.At(i, 11), 2.0 * 0.5, 0.01);
  EXPECT_NEAR(e.At(i, 12), 2.0 * tmin, 0.01);
}

// The SOP smoothing averages neighbouring states of a rotating SOP, which
// shortens their polarized part; the DOP must come from the states as
// measured.
TEST(EvaluationResults, FullyPolarizedLightHasADOPOfOne) {
  for (const Sweep& s : {Continuous(), Stepped()}) {
    Evaluation e;
    e.Record(FirstOrder(5.0), s);
    ASSERT_EQ(e.Run(), 0);
    for (int i = 0; i < e.pmd.GetRowCount(); ++i) ASSERT_NEAR(e.At(i, 2), 1.0, 1e-3) << "row " << i;
  }
}

// An application evaluates every run into the one result record: each
// result carries the time of its own sweep, not the first one's. A sweep
// without a time (a file of an older program) leaves the result's as it was.
TEST(EvaluationResults, TheResultIsDatedByTheSweepEvaluated) {
  Evaluation e;
  e.Record(FirstOrder(1.0), Continuous());
  const struct {
    const char* date;  // null: the sweep carries no time
    double seconds;
    const char* expectedDate;
    double expectedSeconds;
  } runs[] = {
      {"2026/12/15 01:54:18", 1.0e9, "2026/12/15 01:54:18", 1.0e9},
      {"2026/12/15 02:02:27", 1.0e9 + 489, "2026/12/15 02:02:27", 1.0e9 + 489},
      {nullptr, 0.0, "2026/12/15 02:02:27", 1.0e9 + 489},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.expectedDate);
    CPropertyList& taken = e.sop.GetProperties();
    taken.Remove("Date");
    taken.Remove("TimeCount");
    if (run.date) {
      taken.SetString("Date", run.date);
      taken.SetDouble("TimeCount", run.seconds);
    }
    ASSERT_EQ(e.Run(), 0);
    EXPECT_EQ(e.pmd.GetProperties().GetStringEx("Date"), run.expectedDate);
    EXPECT_EQ(e.pmd.GetProperties().GetDouble("TimeCount", 0.0), run.expectedSeconds);
  }
}

// With the partial polarizer in front of the fibre its axis, seen at the
// output, turns with the wavelength; P1 and P2 change places wherever it
// turns away from the reference axis, and the result smoothing must not mix
// the two transmissions there.
TEST(EvaluationResults, P1AndP2AreTheTransmissionsOfTheTwoAxes) {
  Evaluation e;
  const Fibre f = FirstOrder(2.0, 1.5, true);
  e.Record(f, Continuous());
  ASSERT_EQ(e.Run(), 0);
  const double q = f.inputPower;
  const double r = f.inputPower * std::pow(10.0, -f.pdlDb / 10);
  int swapped = 0;
  for (int i = 0; i < e.pmd.GetRowCount(); ++i) {
    const double p1 = e.At(i, 11);
    const double p2 = e.At(i, 12);
    const bool p1IsHigh = p1 > p2;
    const double high = p1IsHigh ? p1 : p2;
    const double low = p1IsHigh ? p2 : p1;
    ASSERT_NEAR(high, q, 0.01 * q) << "row " << i << " at " << e.At(i, 0) << " nm";
    ASSERT_NEAR(low, r, 0.01 * r) << "row " << i << " at " << e.At(i, 0) << " nm";
    if (i > 0 && p1IsHigh != (e.At(i - 1, 11) > e.At(i - 1, 12))) ++swapped;
  }
  EXPECT_GE(swapped, 2);  // the case this test is about
}

// A stepped sweep at a resolution of many blocks, slow enough that no block
// pair turns by much: the DGD of a row is the rotation between the blocks
// half a resolution before and after it over their frequency difference.
TEST(EvaluationResults, SteppedDGDAtALargeResolutionIsCentredOnItsBlocks) {
  Fibre f;
  f.sections = {{0.5, fibresim::Normalized({1, 0.2, 0})},
                {0.5, fibresim::Normalized({-0.3, 0.1, 1})},
                {0.4, fibresim::Normalized({-0.4, 1, 0.3})}};
  Sweep s = Stepped();
  s.stepNm = 0.003;  // blocks 0.018 nm apart
  s.rows = 3000;
  for (int half : {3, 5, 6, 12}) {  // 2 x half blocks: 6, 10, 12, 24
    Evaluation e;
    e.Record(f, s);
    e.eval.m_dResolution = (2 * half + 0.5) * 6 * s.stepNm;
    ASSERT_EQ(e.Run(), 0);
    int checked = 0;
    for (int i : e.FiniteRows()) {
      if (!e.Interior(i, s)) continue;
      const int first = i * e.eval.m_nStep - half * 6;
      const int last = i * e.eval.m_nStep + half * 6;
      const double a = s.RowWavelength(first, 6);
      const double b = s.RowWavelength(last, 6);
      const fibresim::Mat3 ra = f.Retarder(a);
      const fibresim::Mat3 rb = f.Retarder(b);
      double trace = 0.0;  // of rb ra^T
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) trace += rb[r][c] * ra[r][c];
      const double truth = std::acos((trace - 1) / 2) / (Fibre::Omega(a) - Fibre::Omega(b));
      ASSERT_NEAR(e.At(i, 1), truth, 5e-4 * truth) << "row " << i << " at " << e.At(i, 0) << " nm, " << half;
      ++checked;
    }
    EXPECT_GT(checked, 50);
  }
}

TEST(EvaluationResults, PowerSmoothingWiderThanTheSweepIsCappedToIt) {
  Evaluation e;
  Sweep s;
  s.rows = 200;
  e.Record(FirstOrder(1.0), s);
  e.eval.m_dResolution = 0.0;
  e.eval.m_dPowerSmoothingWidth = 50.0;  // 5000 rows' worth
  ASSERT_EQ(e.Run(), 0);
  for (int i = 0; i < e.pmd.GetRowCount(); ++i) ASSERT_NEAR(e.At(i, 4), 1.0, 0.05) << i;
}

// A patch cord (no DGD, no PDL) whose laser glitched for half of one block:
// the fit sees a PDL and a turn at that block only, so the result smoothing
// meets a spike among zeros. Its negative side lobes must not make a PDL or
// a DGD negative, and the rows at the sweep's ends, which have no block pair
// for a DGD, must not make their neighbours unknown through the smoothing.
TEST(EvaluationResults, SmoothedResultsStayPhysicalAndKnownNextToUnknownRows) {
  Evaluation e;
  const Sweep s;
  e.Record(FirstOrder(0.0), s);
  CStokesVector* rows = e.sop.GetStokesRows();
  for (int r = 600; r < 603; ++r) {
    CStokesVector& v = rows[r];
    v = CStokesVector(v.S0 * 1.25f, v.S1 * 1.25f, v.S2 * 1.25f, v.S3 * 1.25f);
  }
  ASSERT_EQ(e.Run(), 0);
  const int count = e.pmd.GetRowCount();
  ASSERT_GT(count, 50);
  const double firstNm = s.startNm;
  const double lastNm = s.startNm + (s.rows - 1) * s.stepNm;
  const double resolution = e.eval.m_dResolution;
  float largestPdl = 0.0f;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << " at " << e.At(i, 0) << " nm");
    // Every row has its PDL-side values.
    for (int k : {0, 2, 3, 4, 11, 12}) ASSERT_TRUE(std::isfinite(e.At(i, k))) << "column " << k;
    EXPECT_GE(e.At(i, 3), 0.0f);
    largestPdl = std::max(largestPdl, e.At(i, 3));
    // A DGD is unknown only where its pair of blocks half a resolution
    // before and after the row would reach past the sweep; then its PSP
    // and second order are unknown with it.
    const bool nearAnEnd = e.At(i, 0) < firstNm + resolution || e.At(i, 0) > lastNm - resolution;
    const float dgd = e.At(i, 1);
    if (!nearAnEnd) {
      ASSERT_TRUE(std::isfinite(dgd));
    }
    if (!std::isfinite(dgd)) {
      for (int k : {8, 9, 10, 13, 15}) EXPECT_TRUE(std::isnan(e.At(i, k))) << "column " << k;
      continue;
    }
    EXPECT_GE(dgd, 0.0f);
    if (i > 0 && std::isfinite(e.At(i - 1, 1))) {
      for (int k : {13, 15}) {
        EXPECT_TRUE(std::isfinite(e.At(i, k)) && e.At(i, k) >= 0.0f) << "column " << k;
      }
    }
  }
  EXPECT_GT(largestPdl, 0.05f);  // the glitch this test is about
}

// --- Steps ---------------------------------------------------------------------

TEST(EvaluationSteps, ContinuousBlocksAreInterpolatedToOneWavelength) {
  CEvaluationPMD eval;
  CMeasurementSOP sop;
  ASSERT_EQ(sop.SetRowCount(30), 0);
  for (int r = 0; r < 30; ++r) sop.GetStokesRows()[r] = CStokesVector(1.0f, static_cast<float>(r), 0.0f, 0.0f);
  std::vector<CStokesVector> block;
  eval.ExtractBlock(6, sop, block);
  ASSERT_EQ(block.size(), 6u);
  // S1 grows with the row: every state lands on row 6 + N.
  for (const CStokesVector& s : block) EXPECT_FLOAT_EQ(s.S1, 12.0f);
  eval.m_nStepped = 1;
  eval.ExtractBlock(6, sop, block);
  for (int j = 0; j < 6; ++j) EXPECT_FLOAT_EQ(block[static_cast<size_t>(j)].S1, 6.0f + j);
}

TEST(EvaluationSteps, StepGrowsToAFifthOfTheResolution) {
  Evaluation e;
  Sweep s;
  s.stepNm = 0.02;
  e.Record(FirstOrder(0.5), s);
  e.eval.m_dResolution = 1.0;
  ASSERT_EQ(e.Run(), 0);
  EXPECT_EQ(e.eval.m_nStep, 12);
}

TEST(EvaluationSteps, NonFiniteStatesTakeTheSameStateOfTheNearestBlock) {
  Evaluation e;
  CMeasurementSOP& sop = e.sop;
  ASSERT_EQ(sop.SetRowCount(24), 0);
  for (int r = 0; r < 24; ++r) sop.GetStokesRows()[r] = CStokesVector(1.0f, static_cast<float>(r), 0.0f, 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  sop.GetStokesRows()[0].S1 = nan;   // no block before: the next one
  sop.GetStokesRows()[14].S2 = nan;  // the block before
  sop.GetStokesRows()[23].S0 = nan;  // the last row: the block before
  ASSERT_EQ(e.eval.RepairNonFiniteSOPs(sop, 6), 0);
  EXPECT_EQ(sop.GetStokes(0).S1, 6.0f);
  EXPECT_EQ(sop.GetStokes(14).S1, 8.0f);
  EXPECT_EQ(sop.GetStokes(23).S1, 17.0f);
  // A state that is nowhere finite cannot be repaired.
  for (int r = 0; r < 24; r += 6) sop.GetStokesRows()[r].S3 = nan;
  EXPECT_EQ(e.eval.RepairNonFiniteSOPs(sop, 6), 17);
}

TEST(EvaluationSteps, FitPDLFallsBackToThePowersWhenTheFitIsImplausible) {
  CEvaluationPMD eval;
  struct Case {
    std::vector<double> s0;
    double expected;
  };
  // Six states whose S0 spans 8 dB: the estimate is above 6 dB.
  CNumMatrix M;
  CNumMatrix::Resize(&M, 4, 6);
  const auto inputs = fibresim::InputStates();
  const double s0[6] = {1.0, 0.6, 0.3, 0.16, 0.5, 0.9};
  for (uint32_t j = 0; j < 6; ++j) {
    M[0][j] = s0[j];
    for (uint32_t k = 0; k < 3; ++k) M[k + 1][j] = s0[j] * inputs[j][k];
  }
  double pdl, tmax, tmin, axis[4];
  eval.FitPDL(M, pdl, axis, tmax, tmin);
  EXPECT_NEAR(pdl, 10 * std::log10(1.0 / 0.16), 1e-9);
  EXPECT_EQ(tmax, 1.0);
  EXPECT_EQ(tmin, 0.16);
}

TEST(EvaluationSteps, ModehopsBlankTheirRowsAndGapsAreInterpolated) {
  float column[] = {1, NAN, NAN, 4, NAN, 6, NAN};
  CEvaluationPMD::FillGaps(column, 7, 1);
  EXPECT_FLOAT_EQ(column[1], 2.0f);
  EXPECT_FLOAT_EQ(column[2], 3.0f);
  EXPECT_FLOAT_EQ(column[4], 5.0f);
  EXPECT_TRUE(std::isnan(column[6]));  // no right neighbour
}

TEST(EvaluationSteps, RealEigenvaluesGiveNoRotation) {
  CEvaluationPMD eval;
  std::vector<CStokesVector> a;
  for (const auto& s : fibresim::InputStates())
    a.emplace_back(1.0f, static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]));
  double dgd, angle, psp[3];
  eval.RotationBetween(a.data(), a.data(), nullptr, nullptr, 6, 1e12, dgd, angle, psp);
  EXPECT_TRUE(angle < 1e-6 || std::fabs(angle - M_PI) < 1e-6) << angle;
  // A state that is not a number gives no DGD rather than a zero one.
  a[3].S2 = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(eval.RotationBetween(a.data(), a.data(), nullptr, nullptr, 6, 1e12, dgd, angle, psp), 17);
  EXPECT_TRUE(std::isnan(dgd));
}

TEST(EvaluationSteps, AutoStepSizeOfSmallAnglesIsLimitedTo5) {
  std::vector<double> angles(13, 0.01);
  std::vector<double> seconds(13, 0.1);
  EXPECT_EQ(CEvaluationPMD::AutoStepSize(CFloatArray(), 1, angles, seconds), 5.0);
  // The walk up the ladder stops at the first angle above 90° (1.7 rad at
  // 0.4 nm): (π/2) / 1.7 x 0.4 nm = 0.3696, rounded to three digits.
  angles = {0, 0.1, 0.3, 40 * M_PI / 180, 1.7, 2.0, 2.5};
  seconds = {0, 0.05, 0.1, 0.2, 0.4, 0.8, 1.6};
  EXPECT_EQ(CEvaluationPMD::AutoStepSize(CFloatArray(), 1, angles, seconds), 0.37);
}

TEST(EvaluationSteps, EstimatedResolutionFollowsTheDGD) {
  for (double dgd : {0.5, 2.0, 8.0}) {
    Evaluation e;
    Sweep s;
    s.rows = 3000;
    e.Record(FirstOrder(dgd), s);
    e.eval.m_nAutoResolution = 1;
    e.sop.GetProperties().SetDouble("WavelengthStartDesired", 1550.0);
    e.sop.GetProperties().SetDouble("WavelengthStopDesired", 1580.0);
    ASSERT_EQ(e.Run(), 0);
    // λ² / (c τ) x 3/8: the widest ladder step that keeps a block pair
    // below a quarter turn.
    const double limit = 1550.0 * 1550.0 * 1e-9 / 299792458.0 / (dgd * 1e-12) * 0.375;
    EXPECT_LE(e.eval.m_dResolution, limit * 1.05) << dgd;
    EXPECT_GE(e.eval.m_dResolution, std::min(limit / 2.6, 2.0)) << dgd;  // 2 nm: the widest step
    EXPECT_TRUE(e.Logged("Resolution set to"));
  }
}

// --- Polynomial solver and PDf calculator ----------------------------------------

TEST(PolynomialSolver, FitsExactParabolasAndRefusesRepeatedAbscissae) {
  MF_PolynomialSolver solver;
  const double x[] = {-1.0, 0.5, 2.0};
  double y[3];
  for (int i = 0; i < 3; ++i) y[i] = 3.0 - 2.0 * x[i] + 0.5 * x[i] * x[i];
  ASSERT_TRUE(solver.Fit(3, 3, x, y));
  EXPECT_NEAR(solver.GetCoefficient(0), 3.0, 1e-12);
  EXPECT_NEAR(solver.GetCoefficient(1), -2.0, 1e-12);
  EXPECT_NEAR(solver.GetCoefficient(2), 0.5, 1e-12);
  const double repeated[] = {1.0, 1.0, 2.0};
  EXPECT_FALSE(solver.Fit(3, 3, repeated, y));
  EXPECT_FALSE(solver.Fit(0, 3, x, y));
  EXPECT_NEAR(solver.GetCoefficient(2), 0.5, 1e-12);  // kept
}

TEST(PDfCalculator, EmptyAndFlatTracesGiveNoPairs) {
  MF_PDfCalculator calc;
  CMeasurementPMD empty;
  EXPECT_EQ(calc.GetAverage(empty), 17);
  CNumMatrix x;
  CNumMatrix traces;
  CNumMatrix::Resize(&x, 1, 0);
  CNumMatrix::Resize(&traces, 2, 0);
  EXPECT_EQ(calc.Calculate(x, traces), 0);
  CNumMatrix::Resize(&x, 1, 50);
  CNumMatrix::Resize(&traces, 2, 50);
  for (uint32_t i = 0; i < 50; ++i) {
    x[0][i] = 1550 + i * 0.01;
    traces[0][i] = traces[1][i] = 1.0;
  }
  EXPECT_EQ(calc.Calculate(x, traces), 0);
  EXPECT_EQ(calc.GetPairCount(), 0);
  EXPECT_EQ(calc.m_dAvrgPDf, 0.0);
}

}  // namespace
