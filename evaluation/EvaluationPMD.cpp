/*
 * Turns a table of Stokes vectors, measured while a polarization controller runs through a fixed
 * sequence of states, into a row per evaluated wavelength with DGD, PDL, DOP, power, PSP and
 * second-order values. Evaluate calls RunEvaluation, which repairs and smooths a working copy,
 * prepares an optional reference, fits the PDL block by block, and then calls EvaluateStored for
 * the DGD and the second order. A block is m_nSeqLength successive rows, and rows of the same
 * controller state lie that many rows apart. The methods share matrix members as scratch space and
 * report numerical trouble through the toolkit's NumErrorFlag, which has to be cleared before each
 * independent calculation. NaN marks an unknown result value, and the gap filling and the column
 * smoothing rely on that mark.
 */
#include "EvaluationPMD.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "FIRFilter.h"
#include "Format.h"
#include "Object.h"
#include "Polarimetry.h"
#include "PromptHost.h"
#include "SavitzkyGolay.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"
#include "services/AppResultDisplay.h"
#include "services/AppStatus.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaNd = std::numeric_limits<double>::quiet_NaN();
// 2 pi c with c in nm/s: Δω = (1/λa - 1/λb) x this, λ in nm.
constexpr double kTwoPiC = 1.883651567308853e18;
// In metres per second, so wavelengths in nm need the factor 1e-9 wherever it is used.
constexpr double kSpeedOfLight = 299792458.0;

// Result row positions.
constexpr int kLambda = 0;
constexpr int kDGD = 1;
constexpr int kDOP = 2;
constexpr int kPDL = 3;
constexpr int kPower = 4;
// First of three adjacent columns, 5 to 7, addressed as kAxis + k.
constexpr int kAxis = 5;
// First of three adjacent columns, 8 to 10; the vector is normalised in place at the end of
// EvaluateStored.
constexpr int kPSP = 8;
constexpr int kP1 = 11;
constexpr int kP2 = 12;
constexpr int kSOPMD = 13;
constexpr int kPCD = 14;
constexpr int kDepol = 15;

const char* const kMismatchText =
    "The reference measurement does not fit to the current measurement.\r\n"
    "Please start a new measurement to use this reference.";
const char* const kNoFilterText =
    "Warning: No filtering is performed\r\nReason: The resolution is too coarse for the current wavelength "
    "range. Please reduce the parameter \"Resolution\".";

void LogWarning(const std::string& text) { travo::AppLog().LogWarning(text, __FILE__, __LINE__); }
void LogInfo(const std::string& text) { travo::AppLog().LogInfo(text, __FILE__, __LINE__); }

double Wavelength(CMeasurementGeneric& record, int row) {
  return record.GetXValue(row, CMeasurementGeneric::axisWavelength);
}

// Smoothing lengths come from ratios of wavelengths; a zero or non-finite
// spacing gives no smoothing rather than an undefined conversion.
int TruncatedRatio(double numerator, double denominator) {
  // A zero denominator gives infinity or NaN here and ends as 0. A ratio of 3.9 gives 3. The cap
  // of 1e8 keeps the cast defined and leaves room for callers that multiply the result by 4 in
  // int.
  const double r = numerator / denominator;
  if (!std::isfinite(r) || r <= 0.0) return 0;
  return r > 1e8 ? 100000000 : static_cast<int>(r);
}

// Low-pass smoothing of a strided result column, run by run: each run of
// finite rows is smoothed on its own. Over the whole column one unknown row
// made every output within the filter's reach unknown too, so the rows at
// the sweep's ends (which have no block pair) and around a rejected pair
// took good neighbours with them. A run too short for the filter stays as it
// is; the status is the first failure other than 96, else 96 when no run was
// long enough, else 0. A quantity that cannot be negative (a PDL, a DGD) is
// held at 0 where the filter's negative side lobes pull a series near zero
// below it.
int SmoothResultColumn(float* column, int rows, int m, int L, bool nonNegative) {
  // Neighbouring elements of a result column lie a whole row apart, so the index is scaled by the
  // floats per row.
  auto at = [&](int k) -> float& { return column[static_cast<size_t>(k) * CMeasurementPMD::kRowFloats]; };
  int smoothed = 0;
  int tooShort = 0;
  for (int first = 0; first < rows;) {
    if (!std::isfinite(at(first))) {
      ++first;
      continue;
    }
    int end = first;
    while (end < rows && std::isfinite(at(end))) ++end;
    // The run is passed by its first element with the row stride, so the filter works in place and
    // sees no unknown value.
    const int status = SmoothFIR(&at(first), end - first, CMeasurementPMD::kRowFloats, m, L);
    if (status == 96) {
      ++tooShort;
    } else if (status != 0) {
      return status;
    } else {
      ++smoothed;
    }
    first = end;
  }
  // Comparing NaN with 0 is false, so unknown rows stay unknown here instead of turning into 0.
  if (nonNegative)
    for (int k = 0; k < rows; ++k)
      if (at(k) < 0.0f) at(k) = 0.0f;
  return smoothed == 0 && tooShort > 0 ? 96 : 0;
}

// What a stepped grid that leaves too few rows must change, in counts that
// add up: the grid's steps and the wavelengths they measure (one more, the
// laser's lead-in below the start), the rows the evaluation makes of them
// (one every `stepRows` table rows of `seq` states, none at the table's
// edges), those at or below the start that go, the caller's `dropped` after
// them, and what is left; a result needs 3. The steps needed are found by
// adding steps to the table as a run would (`seq` rows each, on the table's
// wavelength scale) until 3 rows are left. Without the run's range or step
// the general text stands (empty).
std::string SteppedGridText(const CPropertyList& keys, CMeasurementSOP& table, int seq, int stepRows, int dropped) {
  const double start = keys.GetDouble("WavelengthStartDesired", 0.0);
  const double stop = keys.GetDouble("WavelengthStopDesired", 0.0);
  const double step = keys.GetDouble("WavelengthStep", 0.0);
  const int rows = table.GetRowCount();
  if (!(step > 0.0) || !(stop > start) || seq < 1 || stepRows < 1 || rows < 2) return {};
  const double ratio = (stop - start) / step;
  if (!std::isfinite(ratio) || ratio > 1e8) return {};
  // The small addition keeps round-off from losing a step: a ratio of 2.9999999999 still counts as
  // 3.
  const int steps = static_cast<int>(std::floor(ratio + 1e-9));
  const double x0 = Wavelength(table, 0);
  const double dx = Wavelength(table, 1) - x0;
  if (!std::isfinite(x0) || !std::isfinite(dx)) return {};
  // The evaluation's rows of a table of `n` rows, and those of them that
  // lie at or below the start (as the result stores them, in floats).
  struct Made {
    int rows = 0;
    int below = 0;
  };
  auto made = [&](int n) {
    Made m;
    // Has to stay the same formula as the row count in RunEvaluation. With 36 table rows, 6 states
    // and a step of 6 rows it gives (36 - 13) / 6 = 3.
    m.rows = std::max(0, (n - 2 * seq - 1) / stepRows);
    for (int i = 0; i < m.rows; ++i) {
      const int at = std::min(i * stepRows + seq, n - 1);
      // Rows past the end of the real table are extrapolated with the spacing of its first two
      // rows, which lets the same function judge longer tables.
      const double nm = at < rows ? Wavelength(table, at) : x0 + at * dx;
      // The cast matches the float stored in the result, which TrimBelowStart later compares with
      // the start. Stopping at the first row above the start assumes rising wavelengths.
      if (static_cast<float>(nm) > start) break;
      ++m.below;
    }
    return m;
  };
  const Made now = made(rows);
  // Only rows that are there are dropped: the counts the text gives add up
  // to the rows made.
  const int below = std::min(now.below, now.rows);
  // Limits the caller's number to the rows that remain after the start trim, so the count left
  // over cannot become negative.
  const int droppedNow = std::clamp(now.rows - below, 0, std::max(dropped, 0));
  const int left = now.rows - below - droppedNow;
  constexpr int kNeeded = 3;
  constexpr int kMostAdded = 100000;
  // For example, 30 rows of 6 states with a step of 6 make 2 rows. If 1 lies at the start and 1
  // more is dropped, 5 are needed; 42 table rows make 4 and 48 make 5, so 3 steps are added.
  int added = 0;
  for (; added < kMostAdded; ++added) {
    const Made more = made(rows + added * seq);
    if (more.rows - more.below - dropped >= kNeeded) break;
  }
  // Giving up returns the empty text, and Evaluate then fills in its general message.
  if (added >= kMostAdded) return {};
  // "the first 2 after it" when more follow, "the 1 after it" when that is
  // all there is.
  const std::string after = droppedNow == 0
                                ? std::string()
                                : travo::StrFormat("the %s%d after %s", droppedNow < now.rows - below ? "first " : "",
                                                   droppedNow, below == 1 ? "it" : "them");
  std::string drops;
  if (below > 0)
    drops = travo::StrFormat("drops the %d at or below the start", below) + (after.empty() ? "" : " and " + after);
  else if (droppedNow > 0)
    drops = travo::StrFormat("drops the %s%d", droppedNow < now.rows ? "first " : "", droppedNow);
  else
    drops = "drops none";
  return travo::StrFormat(
      "The grid of %d steps measures %d wavelengths; the evaluation makes %d row%s of them and %s, which leaves "
      "%d; a result needs %d rows, so a stepped measurement needs at least %d steps.",
      steps, rows / seq, now.rows, now.rows == 1 ? "" : "s", drops.c_str(), left, kNeeded, steps + added);
}

}  // namespace

CEvaluationPMD::CEvaluationPMD() {
  m_SOPData.SetTitle("");
  m_WorkSOP.SetTitle("");
}

CEvaluationPMD::~CEvaluationPMD() = default;

// Null means that there is no source, or no sub record of that title and type. The pointer leads
// into the source record, which keeps ownership, so callers copy from it rather than change it.
CMeasurementSOP* CEvaluationPMD::FindReference(const char* title) const {
  if (!m_pSource) return nullptr;
  return DynamicDowncast<CMeasurementSOP>(m_pSource->FindSubData(title));
}

// Views the result's storage as one float array. The index is not checked; callers keep it below
// the result's row count and need a result record to be set.
float* CEvaluationPMD::ResultRow(int i) {
  return reinterpret_cast<float*>(m_pResult->GetData()) + static_cast<size_t>(i) * CMeasurementPMD::kRowFloats;
}

// Writes the states as the columns of a 4 x n matrix and scales S1 to S3 until the polarized part
// equals S0. (1, 0.6, 0, 0) becomes (1, 1, 0, 0). This removes depolarization, so the matrix fits
// that follow see only rotation and loss. False means that a value was not finite or the matrix
// could not be sized.
bool CEvaluationPMD::FullyPolarized(const CStokesVector* states, int n, CNumMatrix& out) {
  CNumMatrix::Resize(&out, 4, static_cast<uint32_t>(n));
  if (out.GetRows() != 4 || out.GetCols() != static_cast<uint32_t>(n)) return false;
  double* rows[4] = {out[0], out[1], out[2], out[3]};
  // x - x is 0 for a finite x and NaN otherwise, so one test at the end
  // finds any element that is not finite.
  double check = 0.0;
  for (int j = 0; j < n; ++j) {
    const CStokesVector& s = states[j];
    const double polarized = std::sqrt(static_cast<double>(s.S1) * s.S1 + static_cast<double>(s.S2) * s.S2 +
                                       static_cast<double>(s.S3) * s.S3);
    // A state without a polarized part divides by zero here; the infinity times 0 gives NaN, which
    // the check below turns into a false return.
    const double k = s.S0 / polarized;
    const double v[4] = {s.S0, s.S1 * k, s.S2 * k, s.S3 * k};
    for (int r = 0; r < 4; ++r) {
      rows[r][j] = v[r];
      check += v[r] - v[r];
    }
  }
  return check == 0.0;
}

// --- Evaluate ------------------------------------------------------------------

void CEvaluationPMD::ShowStatus(const std::string& text) { travo::AppStatus().SetStatusMessage(text, 0, -1); }
void CEvaluationPMD::ShowProgress(double percent) { travo::AppStatus().SetStatusProgress(percent); }
void CEvaluationPMD::ClearCancel() { travo::AppStatus().ClearEscapePressed(); }
bool CEvaluationPMD::CancelRequested() { return travo::AppStatus().IsEscapePressed(); }
void CEvaluationPMD::PlaySound(int kind) { travo::AppStatus().PlayAppSound(kind); }
void CEvaluationPMD::ShowMessage(const char* text) { travo::AppCounters().AppMessageBox(text, travo::MB_OK); }
bool CEvaluationPMD::MessageBoxesWanted() { return travo::AppResultDisplay().GetEvaluationMessageBoxes(); }
bool CEvaluationPMD::PDfResultWanted() { return travo::AppResultDisplay().IsPDfResultDisplayed(); }

// Copies only the status, the failure text and the two derived step values. The working tables,
// matrices and the result record of this object stay as they are.
void CEvaluationPMD::TakeOutcome(const CEvaluationPMD& other) {
  m_nStatus = other.m_nStatus;
  m_FailureText = other.m_FailureText;
  m_dResolution = other.m_dResolution;
  m_dAutoStepResult = other.m_dAutoStepResult;
}

// Wraps RunEvaluation so that every way out ends in one place: the status is stored, a failure has
// a text, and the progress display goes back to 0.
void CEvaluationPMD::Evaluate() {
  m_FailureText.clear();
  int status = RunEvaluation();
  m_nStatus = status;
  if (status == kOk) {
    // The blocks' share shown while it ran belongs to this evaluation: over,
    // it leaves no figure standing (one outside a run, at an activation or a
    // re-evaluation, stood there until the next run).
    ShowProgress(0.0);
    return;
  }
  // RunEvaluation may already have set a more exact reason; the general texts below only fill in
  // when it has not.
  if (m_FailureText.empty()) {
    switch (status) {
      case kCancelled:
        m_FailureText = "The evaluation was cancelled.";
        break;
      case kReferenceMismatch:
        m_FailureText = "The reference does not fit the measurement.";
        break;
      case kTooFewWavelengths:
        m_FailureText = "The measurement has fewer than 3 wavelengths to evaluate.";
        break;
      default:
        m_FailureText = "The measurement holds no data that can be evaluated.";
        break;
    }
  }
  // The run resizes and fills the result as it goes, so a cancelled or failed one would otherwise
  // leave rows that are only partly calculated.
  if (m_pResult) m_pResult->ResetData();
  PlaySound(5);
  ShowStatus("");
  ShowProgress(0.0);
}

// Runs the whole evaluation in a fixed order: settings, repair, resolution, step, reference, PDL
// rows, smoothing, DGD, trimming, statistics. Later stages read members set by earlier ones, above
// all m_nSeqLength, m_nStep, m_nRefOffset and m_WorkSOP. Returns a status code and may leave a
// specific text in m_FailureText.
int CEvaluationPMD::RunEvaluation() {
  // Only an Escape pressed while the evaluation runs cancels it.
  ClearCancel();
  // EvaluateStored returns nothing and reports a cancel through this member, so it must not still
  // hold the status of an earlier run.
  m_nStatus = kOk;
  if (!m_pSource || !m_pResult) return kBadData;

  // 1-2. Working copy and its settings.
  if (m_SOPData.CopyFrom(*m_pSource, 0) != 0) return kBadData;
  CMeasurementSOP* sopReference = FindReference("SOPReference");
  CMeasurementSOP* sopInternal = FindReference("SOPInternal");
  const bool hasReference = sopReference || sopInternal;
  CPropertyList& props = m_SOPData.GetProperties();
  m_nSeqLength = props.GetInt("SeqLength", 6);
  m_dTLSPower = props.GetDouble("TLSPower", 1.0);
  m_dPowerDynamic = props.GetDouble("PowerDynamic", 60.0);
  m_nStepped = props.GetInt("IsStepped", 0);
  // The states of a stepped table stand a whole grid step apart: smoothed
  // across steps (a reference over six of them) they would lose the turning
  // the DGD is made of.
  if (m_nStepped) m_nSmoothSOPData = 0;
  m_nTestWavelengths = props.GetInt("nTestWavelengths", 0);
  // With test wavelengths the table is a set of probes rather than a sweep. Smoothing and
  // resolution are switched off, so each probe compares two directly neighbouring blocks.
  if (m_nTestWavelengths > 0) {
    LogInfo(travo::StrFormat("Auto Step Size Determination %d", m_nTestWavelengths));
    props.GetFloatArray("TestWavelengths", m_TestWavelengths);
    m_nAutoResolution = 0;
    m_dResolution = 0.0;
    m_dPowerSmoothingWidth = 0.0;
    m_nSmoothSOPData = 0;
  }
  const int N = m_nSeqLength;
  // Every block computation divides by and strides with N.
  if (N < 1 || N > kMaxSequenceLength) {
    LogWarning(travo::StrFormat("Sequence length %d cannot be evaluated", N));
    m_FailureText = travo::StrFormat("A controller sequence of %d states cannot be evaluated.", N);
    return kBadData;
  }

  // 3-4.
  if (m_SOPData.GetRowCount() <= 0) return kBadData;
  // Tables added by an earlier evaluation into the same result would otherwise stand beside the
  // new ones under the same titles.
  m_pResult->DeleteAllSubData();
  // Copied from the source and not from m_SOPData, so the stored raw data is free of the repair
  // and the smoothing below.
  if (m_nKeepRawCopies) {
    auto raw = std::make_unique<CMeasurementSOP>();
    raw->CopyFrom(*m_pSource, 0);
    raw->SetTitle("SOPRawData");
    m_pResult->AddSubData(std::move(raw));
  }
  // 5. A stepped sweep names its wavelength step; a continuous one does not
  // and its result columns are smoothed.
  m_nSmoothResults = props.FindIndex("WavelengthStep") >= 0 ? 0 : 1;

  // 6.
  {
    const int rows = m_SOPData.GetRowCount();
    const CStokesVector* s = m_SOPData.GetStokesRows();
    // One bad row is enough, because the repair goes through the whole table; the loop then ends.
    for (int r = 0; r < rows; ++r) {
      if (!s[r].IsFinite()) {
        LogWarning("NaN during evaluation");
        RepairNonFiniteSOPs(m_SOPData, N);
        break;
      }
    }
  }

  // 7.
  if (m_nAutoResolution) {
    // The default of -1 stands for a range that the record does not name, which the next test
    // rejects.
    const double start = props.GetDouble("WavelengthStartDesired", -1.0);
    const double stop = props.GetDouble("WavelengthStopDesired", -1.0);
    if (start < 0 || stop < 0) {
      m_FailureText = "The measurement does not say which wavelength range was asked for.";
      return kBadData;
    }
    // A negative return means failure, while 0 is a valid answer that a stepped sweep gives.
    double resolution = EstimateResolution(m_SOPData, start, stop);
    if (resolution < 0) {
      m_dResolution = 0.0;
      LogWarning("Resolution estimation failed.");
      m_FailureText =
          "The resolution could not be estimated from the measurement: its wavelengths do not rise from sample to "
          "sample, or its states of polarization do not change.";
      return kBadData;
    }
    LogInfo(travo::StrFormat("Resolution set to %.3f nm", resolution));
    m_dResolution = resolution;
  }

  // 8-10.
  m_SOPData.SetXAxisKind(CMeasurementGeneric::axisWavelength);
  const int sopRows = m_SOPData.GetRowCount();
  int smoothLength = 0;
  if (m_dPowerSmoothingWidth > 0 && sopRows >= 2) {
    // The width becomes a number of samples and is made odd, so the window has a centre sample: a
    // ratio of 50 becomes 51. Results below 12 switch the smoothing off, so a ratio of 10 becomes
    // 11 and then 0.
    smoothLength = TruncatedRatio(m_dPowerSmoothingWidth, Wavelength(m_SOPData, 1) - Wavelength(m_SOPData, 0));
    if (smoothLength % 2 == 0) ++smoothLength;
    if (smoothLength < 12) smoothLength = 0;
    // A ratio of 5000 becomes 5001 and is held at 3001; on a trace of 100 rows the next limit then
    // lowers it to 99.
    if (smoothLength > 3001) smoothLength = 3001;
    // The window cannot be longer than the trace it smooths.
    if (smoothLength > sopRows) smoothLength = sopRows % 2 ? sopRows : sopRows - 1;
    if (smoothLength < 12) smoothLength = 0;
  }
  // Distance in table rows between two result rows. It stays a multiple of N, so each evaluated
  // block begins with the same controller state.
  m_nStep = N;
  {
    // Grows the step until it covers a fifth of the resolution. With 6 states, 0.001 nm per row
    // and a resolution of 0.05 nm the goal is 0.01 nm: 6 rows cover 0.006 nm, 12 rows cover 0.012
    // nm, so the step is 12.
    const double x0 = Wavelength(m_SOPData, 0);
    while (sopRows > m_nStep + N && Wavelength(m_SOPData, m_nStep) - x0 < 0.2 * m_dResolution) m_nStep += N;
  }
  const int step = m_nStep;

  // 11.
  m_WorkSOP.CopyFrom(m_SOPData, CMeasurementGeneric::copyNoSubData);
  // Only the working copy is smoothed. m_SOPData keeps the unsmoothed states, from which the DOP
  // and the smoothed power trace are taken later.
  if (m_nSmoothSOPData) SmoothSOPData(m_WorkSOP, 2 * N);

  // 12. Reference.
  CMeasurementSOP reference;
  m_nRefOffset = 0;
  if (hasReference) {
    SelectReference(reference);
    if (!CheckReferenceFit(m_WorkSOP, reference, MessageBoxesWanted())) return kReferenceMismatch;
    // In the check-only mode the reference is used as recorded, without smoothing or alignment,
    // and ExtractBlock leaves the measured blocks uninterpolated as well.
    if (!m_nReferenceFitCheckOnly) {
      // The window counts table rows, so with 6 states it spans 6 samples of each state.
      if (m_nSmoothSOPData) SmoothSOPData(reference, 36);
      // The scan only writes a log entry. Blocks that meet such a reference row are turned down
      // later by FullyPolarized, and their PDL values stay unknown.
      const CStokesVector* r = reference.GetStokesRows();
      for (int k = 0; k < reference.GetRowCount(); ++k) {
        if (!r[k].IsFinite()) {
          LogWarning("NaNs in reference measurement");
          break;
        }
      }
      // A stepped table holds its controller states in the same rows of
      // every step, reference and measurement alike: a shift found by the
      // fit below would pair each state with another one's reference.
      if (!m_nStepped) AlignReference(m_WorkSOP, reference, m_nRefOffset, N);
    }
    reference.SetXAxisKind(CMeasurementGeneric::axisWavelength);
  }

  // 13.
  m_WorkSOP.SetXAxisKind(CMeasurementGeneric::axisWavelength);
  const int rows = m_WorkSOP.GetRowCount();
  // The rows held back at the end leave room for the block itself and for the following one, with
  // which ExtractBlock interpolates. 600 rows, 6 states and a step of 12 give 587 / 12 = 48
  // results. Test probes use all their blocks and get 600 / 12 = 50.
  const int M = m_nTestWavelengths > 0 ? rows / step : (rows - 2 * N - 1) / step;
  if (M < 3) {
    if (m_nRowsDroppedAfter > 0 && m_nTestWavelengths <= 0)
      m_FailureText = SteppedGridText(props, m_WorkSOP, N, step, m_nRowsDroppedAfter);
    return kTooFewWavelengths;
  }
  if (m_pResult->SetRowCount(M) != 0) return kBadData;

  // 14.
  CMeasurementTable* mueller = nullptr;
  if (m_nKeepRawCopies && hasReference) {
    auto table = std::make_unique<CMeasurementTable>();
    table->SetCellTypeFloat();
    table->SetSize(M, 16);
    table->SetTitle("MuellerMatrix");
    // The plain pointer is taken before the table is moved into the result, which owns it from
    // then on.
    mueller = table.get();
    m_pResult->AddSubData(std::move(table));
    // If the table did not get its rows, the null pointer makes the loop skip the matrices instead
    // of writing past the storage.
    if (mueller->GetRowCount() != M) mueller = nullptr;
  }

  // 15-16.
  ShowStatus("Calculating");
  const CStokesVector* work = m_WorkSOP.GetStokesRows();
  // The middle between these two extremes later decides which row supplies the reference axis.
  // Starting from the infinities lets the first finite S0 set both.
  double largestS0 = -std::numeric_limits<double>::infinity();
  double smallestS0 = std::numeric_limits<double>::infinity();
  for (int r = 0; r < rows; ++r) {
    if (!std::isfinite(work[r].S0)) continue;
    largestS0 = std::max<double>(largestS0, work[r].S0);
    smallestS0 = std::min<double>(smallestS0, work[r].S0);
  }
  double tlsFactor = 1.0;
  if (sopReference && !sopInternal) {
    // Corrects for a reference taken at another laser power: 2.0 for the reference and 1.0 for the
    // measurement double the transmission. A ratio that is not finite or not positive leaves the
    // factor at 1.
    const double ratio = reference.GetProperties().GetDouble("TLSPower", 1.0) / m_dTLSPower;
    if (std::isfinite(ratio) && ratio > 0) tlsFactor = ratio;
  }

  // 17. PDL, power and DOP per evaluated wavelength.
  const CStokesVector* measured = m_SOPData.GetStokesRows();
  std::vector<CStokesVector> block;
  std::vector<CStokesVector> refBlock;
  // Search position handed back by GetReferenceBlock. Keeping it between rows lets each search
  // start where the last one ended.
  int refIndex = 0;
  CSOPObject referenceAxis;
  double bestDistance = 0.0;
  bool haveBest = false;
  for (int i = 0; i < M; ++i) {
    // The flag is shared by the whole toolkit, so a failure in an earlier block would otherwise
    // void this row as well.
    NumErrorFlag = 0;
    if (i % 100 == 0) {
      ShowProgress(100.0 * i / M);
      if (CancelRequested()) return kCancelled;
    }
    ExtractBlock(i * step, m_WorkSOP, block);
    // blockMin begins with the first state and stays NaN if that state is unknown, because
    // comparisons with NaN are false. The other two skip unknown states and give the extremes of
    // the rest.
    double blockMin = kNaNd;
    double blockLargest = kNaNd;
    double blockSmallest = kNaNd;
    for (int j = 0; j < N; ++j) {
      const double s0 = block[static_cast<size_t>(j)].S0;
      if (j == 0 || s0 < blockMin) blockMin = s0;
      if (std::isnan(s0)) continue;
      if (std::isnan(blockLargest) || s0 > blockLargest) blockLargest = s0;
      if (std::isnan(blockSmallest) || s0 < blockSmallest) blockSmallest = s0;
    }
    // The DOP of one state as measured: the SOP smoothing averages the
    // states of a turning SOP and shortens their polarized part.
    const int dopRow = (i * step / N) * N + (i % N);
    // The chosen row walks through the controller states: with 6 states and a step of 12, result 7
    // reads row 84 + 1 = 85. Beyond the table the DOP is given as 0.
    const double dop = dopRow < sopRows ? measured[dopRow].GetDOP() : 0.0;

    double power = 0.0;
    double pdl = kNaNd;
    double axis[4] = {kNaNd, kNaNd, kNaNd, kNaNd};
    double p1 = kNaNd;
    double p2 = kNaNd;
    int stepStatus;
    if (!hasReference) {
      power = blockMin;
      stepStatus = EvaluateStep(block.data(), nullptr, N, pdl, axis, p1, p2);
    } else {
      GetReferenceBlock(reference, i, step, refIndex, m_nRefOffset, refBlock);
      double refLargest = kNaNd;
      double refSmallest = kNaNd;
      for (const CStokesVector& s : refBlock) {
        if (std::isnan(s.S0)) continue;
        if (std::isnan(refLargest) || s.S0 > refLargest) refLargest = s.S0;
        if (std::isnan(refSmallest) || s.S0 < refSmallest) refSmallest = s.S0;
      }
      // Ratio of the two mid-range powers; the halves cancel. Measured extremes of 0.4 and 0.6
      // against 0.9 and 1.1 give 1.0 / 2.0 = 0.5.
      power = (blockSmallest + blockLargest) / (refSmallest + refLargest);
      stepStatus = EvaluateStep(block.data(), refBlock.data(), N, pdl, axis, p1, p2);
      if (mueller) StoreMuellerMatrix(block.data(), refBlock.data(), N, mueller->GetFloatCell(i, 0));
    }
    power = std::fabs(power);

    float* row = ResultRow(i);
    // Everything starts as unknown. The DGD, PSP and second-order columns are written later by
    // EvaluateStored, which skips rows without a full block pair and counts on this NaN.
    std::fill(row, row + CMeasurementPMD::kRowFloats, kNaN);
    // The result belongs to the row N after the block start, since ExtractBlock interpolates all
    // states of a continuous sweep to that position. The limit matters for test probes, whose last
    // block can end with the table.
    const int lambdaRow = std::min(i * step + N, rows - 1);
    row[kLambda] = static_cast<float>(Wavelength(m_WorkSOP, lambdaRow));
    row[kPower] = static_cast<float>(power * tlsFactor);
    row[kDOP] = static_cast<float>(dop);
    // A failed step or toolkit call leaves only the PDL values unknown.
    if (stepStatus == kOk && NumErrorFlag == 0) {
      row[kPDL] = static_cast<float>(pdl);
      // The index k + 1 steps over the leading component, which FitPDL always sets to 1.
      for (int k = 0; k < 3; ++k) row[kAxis + k] = static_cast<float>(std::clamp(axis[k + 1], -2.0, 2.0));
      row[kP1] = static_cast<float>(p1 * tlsFactor);
      row[kP2] = static_cast<float>(p2 * tlsFactor);
    }
    NumErrorFlag = 0;

    // The axis of the row whose first state has an S0 nearest the middle of the trace becomes the
    // reference axis. With powers from 0.2 to 1.0 that is the row nearest 0.6.
    const double d = std::fabs(block[0].S0 - (largestS0 + smallestS0) / 2);
    if (std::isfinite(d) && (i == 0 || !haveBest || d < bestDistance)) {
      bestDistance = d;
      haveBest = true;
      referenceAxis = CSOPObject(row[kAxis], row[kAxis + 1], row[kAxis + 2]);
    }
  }

  // 18.
  if (ApplyModehopList(0)) {
    // Bridges the rows that were just blanked around a mode hop. This has to come before the
    // smoothing, which would otherwise split each column at the hop.
    for (int k : {kPDL, kPower, kAxis, kAxis + 1, kAxis + 2, kP1, kP2})
      FillGaps(ResultRow(0) + k, M, CMeasurementPMD::kRowFloats);
  }

  // 19. Power from the smoothed S0 trace of the unsmoothed data.
  if (smoothLength > 0) {
    std::vector<float> smoothed(static_cast<size_t>(sopRows));
    NumErrorFlag = 0;
    // The stride of 4 floats steps from one Stokes vector's S0 to the next, so the trace needs no
    // separate copy.
    const float* s0 = &m_SOPData.GetStokesRows()[0].S0;
    // A failed smoothing leaves the powers of step 17 as they are.
    if (SavitzkyGolaySmooth(2, smoothLength, s0, 4, smoothed.data(), 1, sopRows) == 0) {
      // The rows are walked from the start again, so this pass has a reference search position of
      // its own.
      int index = 0;
      for (int i = 0; i < M; ++i) {
        const int at = i * step;
        double power = at < sopRows ? tlsFactor * smoothed[static_cast<size_t>(at)] : 0.0;
        if (hasReference) {
          GetReferenceBlock(reference, i, step, index, m_nRefOffset, refBlock);
          // Relates the power to the first reference state at the same wavelength, because the
          // smoothed value was also taken at the first row of the block.
          power /= refBlock[0].S0;
        }
        ResultRow(i)[kPower] = static_cast<float>(power);
      }
    }
    NumErrorFlag = 0;
  }

  // 20-21. P1 is the transmission along the side of the reference axis.
  // Which rows swap is decided on the axes as fitted; the swap itself waits
  // until P1 and P2 are smoothed, because up to here P1 is the larger
  // transmission on every row and a filter running across a swap would mix
  // the two.
  const double rowStep = ResultRow(1)[kLambda] - ResultRow(0)[kLambda];
  std::vector<bool> swapRow(static_cast<size_t>(M));
  for (int i = 0; i < M; ++i) {
    const float* row = ResultRow(i);
    CSOPObject axis(row[kAxis], row[kAxis + 1], row[kAxis + 2]);
    // A negative product means that the fitted axis points into the other half of the sphere, so
    // the larger transmission belongs to the opposite side. An unknown axis gives NaN, which
    // compares false and swaps nothing.
    swapRow[static_cast<size_t>(i)] = CSOPObject::Dot(axis, referenceAxis) < 0;
  }

  // 22.
  if (m_nSmoothResults) {
    // Number of result rows within one resolution width; it sets both filter parameters below. L =
    // 5 gives 7 and 20.
    const int L = TruncatedRatio(m_dResolution, rowStep);
    int status = 0;
    std::vector<int> columns = {kPDL, kAxis, kAxis + 1, kAxis + 2, kP1, kP2};
    // The power joins only if the Savitzky-Golay pass was off; otherwise it would be smoothed
    // twice.
    if (smoothLength == 0) columns.push_back(kPower);
    for (int k : columns) {
      status = SmoothResultColumn(ResultRow(0) + k, M, static_cast<int>(1.5 * L), 4 * L, k == kPDL);
      if (status != 0) break;
    }
    if (status == 96 && MessageBoxesWanted()) ShowMessage(kNoFilterText);
  }
  for (int i = 0; i < M; ++i) {
    float* row = ResultRow(i);
    if (swapRow[static_cast<size_t>(i)]) std::swap(row[kP1], row[kP2]);
  }

  // 23.
  EvaluateStored(reference);
  // A cancel inside EvaluateStored shows up only in this member; without the test the run would go
  // on with DGD rows missing.
  if (m_nStatus != kOk) return m_nStatus;

  // 24-25.
  if (PDfResultWanted()) CreateResultTable();
  m_pResult->SetMeasurementType(CMeasurementPMD::kTypeFull);
  // With a reference the power column is a ratio to the reference, not an absolute power.
  m_pResult->SetAbsolutePower(hasReference ? 0 : 1);
  m_pResult->GetProperties().Merge(m_Properties);

  // 26.
  const double start = props.GetDouble("WavelengthStartDesired", -1.0);
  const double stop = props.GetDouble("WavelengthStopDesired", -1.0);
  if (start > 0) {
    const int removed = TrimBelowStart(*m_pResult, start, stop);
    if (removed > 0) {
      // This table has one row per result row, so the same number goes from its front and the two
      // stay in step.
      if (CMeasurementGeneric* table = m_pResult->FindSubTable("MuellerMatrix")) table->RemoveFirstRows(removed);
      // The PDf table has a row per pair and not per result row, so it is trimmed by its own
      // wavelengths instead of by the count.
      if (auto* pdf = DynamicDowncast<CMeasurementTable>(m_pResult->FindSubTable("PDf")))
        TrimTableBelowStart(*pdf, start, stop);
    }
  }
  // A span inside the sweep's lead-in, or the rows a stepped run drops, can
  // leave fewer wavelengths than an evaluation needs; a row or two with a
  // mean of 0 ps is no result.
  if ((start > 0 || m_nRowsDroppedAfter > 0) && m_pResult->GetRowCount() - m_nRowsDroppedAfter < 3) {
    // Only a run that drops rows gets the detailed grid text; for the others Evaluate supplies the
    // general one.
    if (m_nRowsDroppedAfter > 0 && m_nTestWavelengths <= 0)
      m_FailureText = SteppedGridText(props, m_WorkSOP, N, step, m_nRowsDroppedAfter);
    return kTooFewWavelengths;
  }

  // 27.
  m_pResult->EvaluateAllResults();
  // These values are set after the merge of m_Properties above, so they are the ones that stand
  // under their names.
  CPropertyList& out = m_pResult->GetProperties();
  out.SetDouble("Resolution", m_dResolution);
  out.SetInt("AutoResolution", m_nAutoResolution);
  out.SetInt("UseRefFlag", sopReference ? 1 : 0);
  out.SetInt("UseRefFlagInt", sopInternal ? 1 : 0);
  // The result is dated by its measurement: exports and reports show the
  // time the sweep was taken, which only the SOP record carries. The result
  // record may hold an earlier sweep's result (an application evaluates
  // every run into the same one): the sweep's own time replaces its time.
  for (const char* key : {"Date", "TimeCount"})
    if (const CPropertyElement* taken = props.Find(key)) out.SetElement(*taken);
  ShowStatus("");
  PlaySound(3);
  return kOk;
}

// --- DGD and second order ------------------------------------------------------

void CEvaluationPMD::EvaluateStored(CMeasurementSOP& reference) {
  // Fills the DGD, PSP and second-order columns of a result that already has its rows and
  // wavelengths. It relies on m_WorkSOP, m_nStep, m_dResolution and m_nRefOffset as RunEvaluation
  // left them. An empty reference means evaluation without one.
  if (!m_pResult) return;
  const int N = m_nSeqLength;
  if (N < 1 || N > kMaxSequenceLength) return;
  m_WorkSOP.SetXAxisKind(CMeasurementGeneric::axisWavelength);
  const int rows = m_WorkSOP.GetRowCount();
  const int blockCount = rows / N;
  const int M = m_pResult->GetRowCount();
  if (blockCount < 2 || M <= 0) return;
  const int step = m_nStep;

  // Every block of the data, and with a reference the reference states at
  // each block's wavelength.
  const CStokesVector* blocks = m_WorkSOP.GetStokesRows();
  std::vector<CStokesVector> refBlocks;
  const bool withReference = reference.GetRowCount() > 0;
  if (withReference) {
    // Holds reference states for every block, not just every evaluated one, in the same layout as
    // the measured rows. One row offset therefore addresses both arrays.
    refBlocks.resize(static_cast<size_t>(blockCount) * N);
    std::vector<CStokesVector> one;
    int index = 0;
    for (int b = 0; b < blockCount; ++b) {
      GetReferenceBlock(reference, b, N, index, m_nRefOffset, one);
      std::copy(one.begin(), one.end(), refBlocks.begin() + static_cast<long>(b) * N);
    }
  }
  const double blockSpan = Wavelength(m_WorkSOP, N) - Wavelength(m_WorkSOP, 0);

  ShowStatus("Calculating");
  std::vector<double> angles;
  std::vector<double> seconds;
  for (int i = 0; i < M; ++i) {
    // Half the resolution in blocks, taken to both sides of the row. A resolution of 0.05 nm and
    // blocks of 0.006 nm give 0.025 / 0.006, so h = 4 and a span of 8 blocks. At least one block
    // is kept when the resolution is 0.
    int h = TruncatedRatio(m_dResolution / 2.0, blockSpan);
    h = std::clamp(h, 1, blockCount);
    int first = i * step - h * N;
    const int last = i * step + h * N;
    // A probe compares the block at its own position with a later one and has no partner before
    // it.
    if (m_nTestWavelengths > 0) first = i * step;
    if (i % 100 == 0) {
      ShowProgress(100.0 * i / M);
      if (CancelRequested()) {
        m_nStatus = kCancelled;
        return;
      }
    }
    // Near the start the lower partner block does not exist; the row keeps its NaN and later rows
    // may still succeed. The next test can end the loop, because the upper partner only moves
    // further out.
    if (first < 0) continue;
    if (last - 1 + N >= rows) break;
    const double lambdaA = Wavelength(m_WorkSOP, first + N / 2);
    const double lambdaB = Wavelength(m_WorkSOP, last + N / 2);
    // Wavelengths are taken at the middle of each block. From 1550 to 1550.1 nm this is about
    // 7.84e10 rad/s, so a rotation of 0.1 rad would mean roughly 1.28 ps.
    const double dOmega = (1.0 / lambdaA - 1.0 / lambdaB) * kTwoPiC;
    NumErrorFlag = 0;

    bool rejected = !(dOmega != 0.0 && std::isfinite(dOmega));
    // A pure rotation keeps the distances between states, so the same two controller states should
    // lie about equally far apart in both blocks. A strong difference or an impossible distance
    // rejects the pair rather than giving a false DGD.
    for (int j = 0; j + 1 < N && !rejected; ++j) {
      const float a = SOPDistance(blocks[first + j], blocks[first + j + 1]);
      const float b = SOPDistance(blocks[last + j], blocks[last + j + 1]);
      if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(a - b) > 1.5f || a > 3.0f || b > 3.0f) rejected = true;
    }
    double dgd = kNaNd;
    double angleSum = 0.0;
    double psp[3] = {kNaNd, kNaNd, kNaNd};
    const CStokesVector* refFirst = withReference ? refBlocks.data() + first : nullptr;
    if (!rejected) DGDAdaptive(blocks + first, refFirst, (last - first) / N, N, dOmega, dgd, angleSum, psp);
    // Collects the turn to the neighbouring block and the spacing of the matching test
    // wavelengths. AutoStepSize pairs the two lists by position, so both get an entry in the same
    // pass; the last probe has no successor and gets NaN.
    if (m_nTestWavelengths > 0) {
      double d = kNaNd;
      double angle = kNaNd;
      double p[3];
      RotationBetween(blocks + first, blocks + last, refFirst, withReference ? refBlocks.data() + last : nullptr, N,
                      dOmega, d, angle, p);
      angles.push_back(angle);
      const int count = m_TestWavelengths.GetSize();
      seconds.push_back(i + 1 < count ? std::fabs(m_TestWavelengths.GetAt(i) - m_TestWavelengths.GetAt(i + 1)) : kNaNd);
    }
    float* row = ResultRow(i);
    // DGDAdaptive's return value is not kept, so the flag is tested here too. Seconds are stored
    // as picoseconds.
    if (!std::isfinite(dgd) || NumErrorFlag) {
      row[kDGD] = kNaN;
      for (int k = 0; k < 3; ++k) row[kPSP + k] = kNaN;
    } else {
      row[kDGD] = static_cast<float>(dgd / 1e-12);
      for (int k = 0; k < 3; ++k) row[kPSP + k] = static_cast<float>(psp[k]);
    }
  }
  NumErrorFlag = 0;

  m_dAutoStepResult = 0.0;
  if (m_nTestWavelengths > 0) m_dAutoStepResult = AutoStepSize(m_TestWavelengths, m_nTestWavelengths, angles, seconds);

  if (ApplyModehopList(1)) {
    for (int k : {kDGD, kPSP, kPSP + 1, kPSP + 2, kSOPMD, kPCD, kDepol})
      FillGaps(ResultRow(0) + k, M, CMeasurementPMD::kRowFloats);
  }

  if (m_nSmoothResults && M >= 2) {
    // Two rows are needed to know the spacing, which is why this block asks for M of at least 2.
    const int L = TruncatedRatio(m_dResolution, ResultRow(1)[kLambda] - ResultRow(0)[kLambda]);
    for (int k : {kDGD, kPSP, kPSP + 1, kPSP + 2})
      if (SmoothResultColumn(ResultRow(0) + k, M, static_cast<int>(1.5 * L), 4 * L, k == kDGD) != 0) break;
  }

  // Second order from neighbouring rows.
  for (int i = 1; i < M; ++i) {
    const float* p = ResultRow(i - 1);
    float* r = ResultRow(i);
    const double dOmega = (1.0 / p[kLambda] - 1.0 / r[kLambda]) * kTwoPiC;
    // Back from the stored picoseconds to seconds. Row 0 has no predecessor and keeps its unknown
    // second-order values.
    const double tauP = p[kDGD] * 1e-12;
    const double tauI = r[kDGD] * 1e-12;
    const double tau = (tauP + tauI) / 2;
    const double dq = std::sqrt(std::pow(static_cast<double>(p[kPSP]) - r[kPSP], 2) +
                                std::pow(static_cast<double>(p[kPSP + 1]) - r[kPSP + 1], 2) +
                                std::pow(static_cast<double>(p[kPSP + 2]) - r[kPSP + 2], 2));
    if (dOmega == 0.0 || !std::isfinite(dOmega)) {
      r[kSOPMD] = r[kPCD] = r[kDepol] = kNaN;
      continue;
    }
    // The change of the DGD and the turning of the PSP are the two perpendicular parts of the
    // second-order vector. Parts of 3 and 4 ps² add up to 5 in the SOPMD column.
    const double slope = (tauI - tauP) / dOmega;
    const double turn = tau * dq / dOmega;
    r[kDepol] = static_cast<float>(std::fabs(turn) / 1e-24);
    // dOmega is the earlier row's frequency minus this row's, the opposite direction to tauI -
    // tauP; the minus sign makes this the derivative by rising frequency.
    r[kPCD] = static_cast<float>(-slope / 1e-24);
    r[kSOPMD] = static_cast<float>(std::sqrt(slope * slope + turn * turn) / 1e-24);
  }
  // Filling and smoothing work on each component alone and change the vector's length. Normalising
  // comes last, so the second order above used the vectors as smoothed.
  for (int i = 0; i < M; ++i) NormalizeVectorF(ResultRow(i) + kPSP, 3);
}

// Finds the DGD over K blocks while keeping single rotations small, because an eigenvalue's phase
// shows a turn only up to π. Growing pairs from block 0 are tried first; if one turns too far, the
// rest is walked in short spans and the angles are added. blocks and reference must reach one
// block past K.
int CEvaluationPMD::DGDAdaptive(const CStokesVector* blocks, const CStokesVector* reference, int K, int n,
                                double dOmega, double& dgd, double& angleSum, double* psp) {
  dgd = kNaNd;
  angleSum = 0.0;
  psp[0] = psp[1] = psp[2] = kNaNd;
  if (K < 1 || n < 1) return kBadData;
  // Assumes evenly spaced blocks, so a span of s blocks covers s times this frequency.
  const double dOmega1 = dOmega / K;
  auto block = [&](const CStokesVector* base, int k) { return base ? base + static_cast<long>(k) * n : nullptr; };

  // The pairs that share their first block share its preparation (the
  // normalised states and their pseudo-inverse): the coarse pairs all
  // start at block 0, the shortened spans of the refinement at s. Most
  // pairs only tell how far the states turn; only the pairs whose result
  // stands need the PSP, and with it an eigenvector.
  int prepared = kOk;
  auto start = [&](int s) { prepared = PrepareRotationStart(block(blocks, s), block(reference, s), n); };
  auto rotate = [&](int e, int span, double& d, double& a, double* q, bool withPSP) {
    // Only unusable start states stop the pair here. Numerical errors of the preparation stay in
    // NumErrorFlag, which the loops test.
    if (prepared == kBadData) {
      d = a = kNaNd;
      q[0] = q[1] = q[2] = kNaNd;
      return static_cast<int>(kBadData);
    }
    return RotationTo(block(blocks, e), block(reference, e), n, span * dOmega1, d, a, q, withPSP);
  };

  double angle = 0.0;
  double p[3] = {0, 0, 0};
  int status = 0;
  int k = 1;
  int lastK = 0;
  // This is 0.15 π, about 27 degrees.
  constexpr double kCoarseLimit = 0.47123889803846897;
  start(0);
  // Tries spans of 1, 2, 4 and so on. A longer span measures a small turn better, so doubling goes
  // on until the angle passes the limit or the span passes K. For K = 6 it tries 1, 2 and 4 and
  // leaves the whole span to the step after the loop.
  while (k <= K && status == 0 && NumErrorFlag == 0) {
    status = rotate(k, k, dgd, angle, p, false);
    lastK = k;
    if (angle > kCoarseLimit) break;
    k *= 2;
  }
  int standing = lastK;
  if (k > K && lastK < K && status == 0 && NumErrorFlag == 0) {
    // Doubling stepped over K: the pairs so far end short of the last
    // block, and their DGD would stand for the first part of the span
    // only. The whole pair (0, K) is taken when it stays within the limit.
    double wholeDgd = 0.0;
    double wholeAngle = 0.0;
    double whole[3];
    status = rotate(K, K, wholeDgd, wholeAngle, whole, false);
    if (status == 0 && !(wholeAngle > kCoarseLimit)) standing = K;
  }
  // The trial rotations skipped the eigenvectors, so the chosen span is calculated once more, now
  // with its PSP.
  if (status == 0 && NumErrorFlag == 0) status = rotate(standing, standing, dgd, angle, p, true);
  if (status != 0) {
    dgd = kNaNd;
    return kBadData;
  }
  angleSum = angle;
  std::copy(p, p + 3, psp);
  // Reached when the limit stopped the doubling before the end of the span. With K = 8 and a stop
  // at 2 blocks, the walk covers 2 to 4, 4 to 6 and 6 to 8.
  if (standing < K && k < K) {
    // The angle over the first k blocks is large: walk the rest in spans of
    // at most k blocks, shortening a span while it turns by more than π/4.
    double sum[3] = {p[0], p[1], p[2]};
    int count = 1;
    int s = k;
    int e = 2 * k;
    while (true) {
      s = std::min(s, K);
      e = std::min(e, K);
      if (s == e) break;
      int span = e - s;
      start(s);
      status = rotate(e, span, dgd, angle, p, false);
      // Takes one block at a time off the far end, down to a single block, which is accepted
      // whatever its angle.
      while (status == 0 && angle > 0.7853981633974483 && span >= 2) {
        --span;
        e = s + span;
        status = rotate(e, span, dgd, angle, p, false);
      }
      if (status == 0 && NumErrorFlag == 0) status = rotate(e, span, dgd, angle, p, true);
      if (status != 0 || NumErrorFlag) break;
      angleSum += angle;
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
      ++count;
      // Both ends move by the span just used, so a shortened length carries over to the next span
      // and the walk leaves no gap.
      s += span;
      e += span;
    }
    if (status != 0) {
      dgd = kNaNd;
      return kBadData;
    }
    // The sum of all partial turns belongs to the whole frequency span: four spans of 0.5 rad give
    // 2.0 rad over K blocks. The PSP is the plain mean of the spans' vectors.
    dgd = angleSum / (K * dOmega1);
    for (int c = 0; c < 3; ++c) psp[c] = sum[c] / count;
  }
  // The values are left as they are here; EvaluateStored tests the same flag and discards them.
  if (NumErrorFlag) return kBadData;
  return kOk;
}

// Single comparison of two blocks, for callers that do not reuse the start block. Unless both
// reference blocks are given, neither is used.
int CEvaluationPMD::RotationBetween(const CStokesVector* a, const CStokesVector* b, const CStokesVector* refA,
                                    const CStokesVector* refB, int n, double dOmega, double& dgd, double& angle,
                                    double* psp) {
  const bool withReference = refA && refB;
  const int status = PrepareRotationStart(a, withReference ? refA : nullptr, n);
  if (status == kBadData) {
    dgd = angle = kNaNd;
    psp[0] = psp[1] = psp[2] = kNaNd;
    return kBadData;
  }
  return RotationTo(b, withReference ? refB : nullptr, n, dOmega, dgd, angle, psp);
}

// Prepares block A once for several calls of RotationTo. It leaves m_StartPinv, m_StartRef and
// m_StartHasReference behind, which must not change until the last of those calls. kBadData means
// unusable states; any other value is the toolkit's flag.
int CEvaluationPMD::PrepareRotationStart(const CStokesVector* a, const CStokesVector* refA, int n) {
  m_StartHasReference = refA != nullptr;
  // A state that is not a number would give a rotation of zero, which is
  // a plausible and wrong DGD; it is reported as unknown instead.
  if (!FullyPolarized(a, n, m_SA)) return kBadData;
  if (refA) {
    if (!FullyPolarized(refA, n, m_StartRef)) return kBadData;
    // Both blocks are made to answer the same input states, those of the
    // reference at A: SA = MA RA with MA = SA pinv(RA).
    CNumMatrix::PseudoInverse(&m_StartRef, &m_Pinv);
    // m_Pinv is scratch here and is overwritten by the next call; only the result in m_SA carries
    // on.
    CNumMatrix::Multiply(&m_SA, &m_Pinv, &m_MA);
    CNumMatrix::Multiply(&m_MA, &m_StartRef, &m_SA);
  }
  // RotationTo multiplies by this inverse to get the matrix that maps the states at A onto those
  // at B.
  CNumMatrix::PseudoInverse(&m_SA, &m_StartPinv);
  return NumErrorFlag;
}

// Gets the rotation from the prepared block A to block B. The matrix T = SB pinv(SA) has a complex
// pair of eigenvalues whose phase is the turning angle, and the DGD is that angle divided by
// dOmega. PrepareRotationStart has to succeed first. Without withPSP the eigenvectors are not
// calculated and psp is NaN.
int CEvaluationPMD::RotationTo(const CStokesVector* b, const CStokesVector* refB, int n, double dOmega, double& dgd,
                               double& angle, double* psp, bool withPSP) {
  dgd = 0.0;
  angle = 0.0;
  psp[0] = psp[1] = psp[2] = 0.0;
  if (!FullyPolarized(b, n, m_SB) || (m_StartHasReference && (!refB || !FullyPolarized(refB, n, m_RB)))) {
    dgd = angle = kNaNd;
    psp[0] = psp[1] = psp[2] = kNaNd;
    return kBadData;
  }
  // Divides out the reference at B and applies the one at A, so both blocks answer the same input
  // states and only the device's own turning remains.
  if (m_StartHasReference) {
    CNumMatrix::PseudoInverse(&m_RB, &m_Pinv);
    CNumMatrix::Multiply(&m_SB, &m_Pinv, &m_MB);
    CNumMatrix::Multiply(&m_MB, &m_StartRef, &m_SB);
  }
  CNumMatrix::Multiply(&m_SB, &m_StartPinv, &m_T);
  if (NumErrorFlag) return NumErrorFlag;
  const int eigen = withPSP ? CNumMatrix::Eigen(&m_T, &m_Vectors, &m_Values) : CNumMatrix::EigenValues(&m_T, &m_Values);
  if (eigen != 0) return NumErrorFlag;

  // For a rotation by φ the eigenvalues are 1, 1 and cos φ ± i sin φ, so the largest imaginary
  // part marks the turning pair. NaN never passes the comparison, and chosen then stays -1.
  int chosen = -1;
  double largest = -1.0;
  for (uint32_t k = 0; k < m_Values.im.GetLength(); ++k) {
    const double im = std::fabs(m_Values.im[k]);
    if (im >= largest) {
      largest = im;
      chosen = static_cast<int>(k);
    }
  }
  if (chosen < 0) {
    dgd = angle = kNaNd;
    psp[0] = psp[1] = psp[2] = kNaNd;
    return NumErrorFlag;
  }
  // The absolute value makes it irrelevant which of the two conjugates was picked. An eigenvalue
  // of 0.8 + 0.6i gives 0.64 rad.
  angle = std::fabs(std::atan2(m_Values.im[static_cast<uint32_t>(chosen)], m_Values.re[static_cast<uint32_t>(chosen)]));
  dgd = angle / dOmega;
  if (!withPSP) {
    psp[0] = psp[1] = psp[2] = kNaNd;
    return NumErrorFlag;
  }
  double e[4];
  double w[4];
  // The axis is perpendicular to a vector of the turning plane and to its image under T. An
  // eigenvector's sign is arbitrary, but reversing e reverses w as well, so the cross product
  // keeps its direction.
  for (uint32_t r = 0; r < 4; ++r) e[r] = m_Vectors[r][chosen];
  for (uint32_t r = 0; r < 4; ++r) {
    w[r] = 0.0;
    for (uint32_t c = 0; c < 4; ++c) w[r] += m_T[r][c] * e[c];
  }
  double axis[3];
  CrossProduct3(e + 1, w + 1, axis);
  const double length = VectorNorm(axis, 3);
  // With no measurable turn, e and its image are parallel and the product has no length; a fixed
  // unit vector then stands in for the undefined axis.
  if (length > 0 && std::isfinite(length)) {
    for (int k = 0; k < 3; ++k) psp[k] = axis[k] / length;
  } else {
    psp[0] = 1.0;
    psp[1] = psp[2] = 0.0;
  }
  return NumErrorFlag;
}

// Straight distance between two states on the unit sphere: 0 for equal ones, 2 for opposite fully
// polarized ones. An S0 of 0 gives a non-finite value, which the caller rejects.
float CEvaluationPMD::SOPDistance(const CStokesVector& a, const CStokesVector& b) {
  const float d1 = a.S1 / a.S0 - b.S1 / b.S0;
  const float d2 = a.S2 / a.S0 - b.S2 / b.S0;
  const float d3 = a.S3 / a.S0 - b.S3 / b.S0;
  return std::sqrt(d1 * d1 + d2 * d2 + d3 * d3);
}

// The angle array holds, after one leading entry, L entries per test
// wavelength, L = (number of angles - 1) / count: the rotations over the
// ladder of growing wavelength spans measured at that test wavelength.
double CEvaluationPMD::AutoStepSize(const CFloatArray& /*testWavelengths*/, int count,
                                    const std::vector<double>& angles, const std::vector<double>& seconds) {
  constexpr double kHalfPi = 1.5707963267948966;
  if (count <= 0) return 0.0;
  const int total = static_cast<int>(std::min(angles.size(), seconds.size()));
  // With 31 entries and 3 test wavelengths L is 10, and the groups start at 1, 11 and 21.
  const int L = total > 0 ? (total - 1) / count : 0;
  double result = std::numeric_limits<double>::infinity();
  for (int t = 0; t < count; ++t) {
    const int start = L * t + 1;
    double a = kNaNd;
    double d = kNaNd;
    for (int u = 0; u <= L - 3; ++u) {
      a = angles[static_cast<size_t>(start + u)];
      d = seconds[static_cast<size_t>(start + u)];
      const int next = start + u + 1;
      const double aNext = next < total ? angles[static_cast<size_t>(next)] : kNaNd;
      // Keeps the first entry that turns by more than 90 degrees, or the one before a turn of more
      // than 130 degrees. If neither occurs, the last entry tried stands.
      if (a > kHalfPi || aNext > 2.2689280275926285) break;
    }
    // Below 10 degrees, or with an unknown angle, a single entry says too little. Angles and
    // spacings are then added from the end of the group backwards until the sum passes 90 degrees.
    if (!(a >= 0.17453292519943295)) {
      a = 0.0;
      d = 0.0;
      for (int u = L - 3; u >= 0; --u) {
        const double angle = angles[static_cast<size_t>(start + u)];
        const double second = seconds[static_cast<size_t>(start + u)];
        if (std::isfinite(angle)) a += angle;
        if (std::isfinite(second)) d += second;
        if (a > kHalfPi) break;
      }
    }
    // Scales the spacing to the one that would turn the state by 90 degrees: 30 degrees over 0.1
    // nm give 0.3 nm. Less than 2 degrees counts as no turn, and the large value then ends at the
    // upper limit of 5, as a NaN does.
    double value = !(a >= 0.03490658503988659) ? 1e9 : kHalfPi / a * d;
    if (!(value <= 5.0)) value = 5.0;
    // The test wavelength with the fastest turning decides, so the step is fine enough for the
    // others too.
    result = std::min(result, value);
  }
  if (!std::isfinite(result)) result = 5.0;
  // Printing and reading back rounds to three significant digits: 0.12345 becomes 0.123.
  return std::strtod(travo::StrFormat("%.2e", result).c_str(), nullptr);
}

// --- PDL -----------------------------------------------------------------------

int CEvaluationPMD::EvaluateStep(const CStokesVector* measured, const CStokesVector* reference, int n, double& pdl,
                                 double* axis, double& p1, double& p2) {
  if (!FullyPolarized(measured, n, m_SA)) return kBadData;
  if (reference) {
    if (!FullyPolarized(reference, n, m_RA)) return kBadData;
    // Divides each state by the S0 of its own reference state, which leaves the output for unit
    // input power.
    for (uint32_t j = 0; j < static_cast<uint32_t>(n); ++j)
      for (uint32_t r = 0; r < 4; ++r) m_SA[r][j] /= m_RA[0][j];
  }
  // The fit's own status is not passed on; numerical failures are read from NumErrorFlag by the
  // caller.
  FitPDL(m_SA, pdl, axis, p1, p2);
  return kOk;
}

// Fits a four-element row m for which m times each output state equals the input power 1, then
// reads the extreme transmissions from it. Expects finite, fully polarized columns as
// FullyPolarized makes them. axis receives four elements, the first of them 1.
int CEvaluationPMD::FitPDL(const CNumMatrix& M, double& pdl, double* axis, double& tmax, double& tmin) {
  const uint32_t n = M.GetCols();
  double largest = M[0][0];
  double smallest = M[0][0];
  for (uint32_t j = 1; j < n; ++j) {
    largest = std::max(largest, M[0][j]);
    smallest = std::min(smallest, M[0][j]);
  }
  // Plain ratio of the extreme measured powers. It needs no fit, so it serves as the check and the
  // fallback below.
  const double estimate = 10 * std::log10(largest / smallest);

  // m · column ≈ 1 for every state: the first row of the inverse Mueller
  // matrix, which gives the input power of each output state.
  CNumMatrix::Resize(&m_Ones, 1, n);
  CNumMatrix::FillOnes(&m_Ones);
  CNumMatrix::PseudoInverse(&M, &m_Pinv);
  CNumMatrix::Multiply(&m_Ones, &m_Pinv, &m_Row);
  // Zeros stay if the product does not have the expected shape; that leads to infinite
  // transmissions and so to the fallback.
  double m[4] = {0, 0, 0, 0};
  if (m_Row.GetRows() == 1 && m_Row.GetCols() == 4)
    for (uint32_t k = 0; k < 4; ++k) m[k] = m_Row[0][k];
  double length = std::sqrt(m[1] * m[1] + m[2] * m[2] + m[3] * m[3]);
  axis[0] = 1.0;
  // A negative m[0] would mean negative power and is cleared, which forces the fallback. A length
  // of 0 means equal loss for all states; the axis is then undefined and a fixed one is used.
  if (m[0] < 0 || !(length > 0)) {
    axis[1] = 1.0;
    axis[2] = axis[3] = 0.0;
    if (m[0] < 0) {
      m[0] = m[1] = m[2] = m[3] = 0.0;
      length = 0.0;
    }
  } else {
    // A vector longer than m[0] would give a negative transmission. Shortening it to m[0] makes
    // tmax infinite, and the test below then takes the measured ratio, while the axis keeps its
    // direction.
    if (length > m[0]) {
      for (int k = 1; k < 4; ++k) m[k] *= m[0] / length;
      length = m[0];
    }
    for (int k = 1; k < 4; ++k) axis[k] = -m[k] / length;
  }
  // m = (1.5, 0.5, 0, 0) gives 1 / 1.0 and 1 / 2.0, a PDL of 3.01 dB with the axis at -S1, the
  // output state with the highest transmission.
  tmax = 1.0 / std::fabs(m[0] - length);
  tmin = 1.0 / std::fabs(m[0] + length);
  if (tmax < tmin) std::swap(tmax, tmin);
  pdl = tmax > 0 && tmin > 0 ? 10 * std::log10(tmax / tmin) : 0.0;
  // The fit is dropped if it differs by more than 2 dB from the measured ratio, is not finite, or
  // if that ratio exceeds 6 dB. The negated comparisons also catch NaN.
  if (!(std::fabs(pdl - estimate) <= 2.0) || !std::isfinite(tmax) || !std::isfinite(tmin) || !(estimate <= 6.0)) {
    pdl = estimate;
    tmax = largest;
    tmin = smallest;
  }
  return NumErrorFlag;
}

// Calculates the Mueller matrix of one block and brings it to a physical form, a diattenuator
// times a retarder. The 16 floats are zeroed first, so a failure leaves a row of zeros.
int CEvaluationPMD::StoreMuellerMatrix(const CStokesVector* measured, const CStokesVector* reference, int n,
                                       float* row) {
  if (!row) return kBadData;
  std::fill(row, row + 16, 0.0f);
  if (!FullyPolarized(measured, n, m_SB) || !reference || !FullyPolarized(reference, n, m_RB)) return kBadData;
  CNumMatrix::PseudoInverse(&m_RB, &m_Pinv);
  CNumMatrix::Multiply(&m_SB, &m_Pinv, &m_MB);
  // Responses to H, V, +45° and right circular, each made fully polarized.
  static const double kInputs[16] = {1, 1, 1, 1, 1, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Each column of this matrix is one of the four input states.
  CNumMatrix::Resize(&m_F, 4, 4);
  CNumMatrix::FromArray(&m_F, kInputs);
  CNumMatrix::Multiply(&m_MB, &m_F, &m_Product);
  if (m_Product.GetRows() != 4 || m_Product.GetCols() != 4) return kBadData;
  for (uint32_t c = 0; c < 4; ++c) {
    // The least-squares matrix may answer a polarized input with a partly polarized output;
    // scaling S1 to S3 to the length S0 removes that before the matrix is rebuilt from the
    // responses.
    const double len = std::sqrt(m_Product[1][c] * m_Product[1][c] + m_Product[2][c] * m_Product[2][c] +
                                 m_Product[3][c] * m_Product[3][c]);
    const double k = m_Product[0][c] / len;
    for (uint32_t r = 1; r < 4; ++r) m_Product[r][c] *= k;
  }
  CNumMatrix::Invert(&m_F, &m_FInverse);
  CNumMatrix::Multiply(&m_Product, &m_FInverse, &m_MB);
  // A diattenuator times a pure retarder.
  double pdl = 0.0;
  double axis[3] = {1, 0, 0};
  MuellerDiattenuation(&m_MB, &pdl, axis);
  DiattenuatorMueller(&m_D, pdl, axis);
  CNumMatrix::Invert(&m_D, &m_DInverse);
  // Taking the diattenuator off leaves what should be a pure rotation. It is conditioned as a
  // retarder and then put back behind the diattenuator.
  CNumMatrix::Multiply(&m_DInverse, &m_MB, &m_T);
  RetarderCondition(&m_T);
  CNumMatrix::Multiply(&m_D, &m_T, &m_MB);
  if (NumErrorFlag) return NumErrorFlag;
  CNumMatrix::ToFloatArray(row, &m_MB);
  return kOk;
}

// --- Mode hops, gaps and trimming ------------------------------------------------

int CEvaluationPMD::ApplyModehopList(int phase) {
  // Blanks result rows near the listed mode hops. Phase 0 clears the PDL-related columns and any
  // other phase the DGD-related ones, since the two groups are calculated at different times.
  // Returns 1 only if a row was blanked, which tells the caller to fill gaps.
  if (!m_nApplyModehops || !m_pResult) return 0;
  CFloatArray hops;
  m_SOPData.GetProperties().GetFloatArray("ModehopList", hops);
  if (hops.GetSize() == 0) return 0;
  CFloatArray sorted;
  sorted.Copy(hops);
  SortFloats(sorted, 0);
  std::string text = "Modehops :";
  for (int k = 0; k < sorted.GetSize(); ++k) text += travo::StrFormat(" %g", static_cast<double>(sorted.GetAt(k)));
  LogWarning(text);
  const double tolerance = m_SOPData.GetProperties().GetDouble("ModehopTol", 0.15);

  const int rows = m_pResult->GetRowCount();
  int blanked = 0;
  int hop = 0;
  int i = 0;
  // One pass over two rising lists: a row below the window moves the row on, a row above it moves
  // the hop on. This is why the hops are sorted and the rows must rise in wavelength.
  while (i < rows && hop < sorted.GetSize()) {
    // Hops are listed in metres and rows in nm: 1.55e-6 becomes 1550, and the default tolerance
    // then covers rows from 1549.85 to 1550.15.
    const double h = sorted.GetAt(hop) / 1e-9;
    float* row = ResultRow(i);
    const double lambda = row[kLambda];
    if (lambda < h - tolerance) {
      ++i;
    } else if (lambda <= h + tolerance) {
      if (phase == 0) {
        for (int k : {kDOP, kPDL, kPower, kAxis, kAxis + 1, kAxis + 2, kP1, kP2}) row[k] = kNaN;
      } else {
        for (int k : {kDGD, kPSP, kPSP + 1, kPSP + 2, kSOPMD, kPCD, kDepol}) row[k] = kNaN;
      }
      blanked = 1;
      ++i;
    } else {
      ++hop;
    }
  }
  return blanked;
}

// Replaces inner runs of unknown values by a straight line between their finite neighbours: 2,
// NaN, NaN, 5 becomes 2, 3, 4, 5. Unknown values before the first or after the last finite one
// remain, as nothing lies on their other side.
void CEvaluationPMD::FillGaps(float* column, int rows, int stride) {
  if (!column || rows <= 0 || stride <= 0) return;
  auto at = [&](int k) -> float& { return column[static_cast<size_t>(k) * stride]; };
  int left = -1;
  for (int k = 0; k < rows; ++k) {
    if (!std::isfinite(at(k))) continue;
    if (left >= 0 && k - left > 1) {
      const double a = at(left);
      const double b = at(k);
      for (int g = left + 1; g < k; ++g) at(g) = static_cast<float>(a + (g - left) * (b - a) / (k - left));
    }
    left = k;
  }
}

// Removes the leading rows up to and including one exactly at the start, and returns how many went
// so that parallel tables can follow. The count ends at the first higher wavelength.
int CEvaluationPMD::TrimBelowStart(CMeasurementGeneric& record, double start, double /*stop*/) {
  int count = 0;
  while (count < record.GetRowCount() && Wavelength(record, count) <= start) ++count;
  if (count > 0) record.RemoveFirstRows(count);
  return count;
}

int CEvaluationPMD::TrimTableBelowStart(CMeasurementTable& table, double start, double stop) {
  return TrimBelowStart(table, start, stop);
}

// --- Resolution, repair and smoothing of the SOP data ------------------------------

double CEvaluationPMD::EstimateResolution(CMeasurementSOP& record, double start, double stop) {
  // The rows of a step share no continuous scale to estimate from, so a stepped sweep reports 0,
  // which callers do not treat as a failure.
  if (m_nStepped) return 0.0;
  const int rows = record.GetRowCount();
  const int N = m_nSeqLength;
  if (rows < 2 || N < 1) return -1.0;
  const double lambda0 = Wavelength(record, 0);
  const double delta = Wavelength(record, 1) - lambda0;
  // Equal or falling wavelengths give no rate to estimate from.
  if (!(delta > 0) || !std::isfinite(lambda0)) return -1.0;
  // Negative and NaN positions become row 0, and very large ones are capped to keep the cast to
  // int defined.
  auto rowIndex = [](double v) {
    if (!(v > 0)) return 0;
    return v > 2e9 ? 2000000000 : static_cast<int>(v);
  };
  const int first = rowIndex((start - lambda0) / delta);
  // Number of rows that lie past the stop. 1000 rows of 0.01 nm from 1550 with a stop at 1558
  // leave about 200 rows out, so only the requested range is judged.
  const int cut = rowIndex((rows * delta + lambda0 - stop) / delta);
  const int end = rows - std::min(cut, rows);
  const CStokesVector* s = record.GetStokesRows();
  // Angle between two states on the sphere. Round-off can push the product slightly past 1, where
  // acos has no value, hence the clamp.
  auto angleBetween = [&](int a, int b) {
    CSOPObject x(s[a]);
    CSOPObject y(s[b]);
    x.Normalize();
    y.Normalize();
    return std::acos(std::clamp(CSOPObject::Dot(x, y), -1.0, 1.0));
  };
  double fastest = 0.0;
  // Each controller state is followed on its own track, because neighbouring rows differ by the
  // controller and not only by the device.
  for (int o = 0; o < N; ++o) {
    int a = first + o;
    if (a >= rows) return -1.0;
    int b = a;
    while (a < end) {
      double angle = 0.0;
      // Moves along the track until the state has turned by more than 90 degrees from row a. A
      // track that ends first adds no rate, and the next stretch starts where this one ended.
      do {
        b += N;
        if (b >= end) break;
        angle = angleBetween(a, b);
      } while (!(angle > 1.5707963267948966));
      if (b < end) {
        const double rate = angle / ((1.0 / (a * delta + lambda0) - 1.0 / (b * delta + lambda0)) * kTwoPiC);
        if (rate > fastest) fastest = rate;
      }
      a = b;
    }
  }
  // The rate is an angle per angular frequency, a delay in seconds; λ² / (c · delay) turns it into
  // a width in nm. At 1550 nm a delay of 20 ps gives 0.40 nm, times 0.375 about 0.15, so the
  // ladder returns 0.1.
  const double R = (lambda0 * lambda0 * 1e-9 / kSpeedOfLight) * (1.0 / fastest) / 2 * 0.75;
  static const double kLadder[] = {0.001, 0.002, 0.003, 0.005, 0.01, 0.02, 0.03, 0.05, 0.1, 0.2, 0.3, 0.5, 1.0, 2.0};
  double result = 0.0;
  for (double v : kLadder)
    if (v <= R) result = v;
  return result;
}

// Replaces each non-finite vector by a finite one of the same controller state, which means a row
// whose distance is a multiple of n. Other neighbours would belong to different states. A state
// without a finite partner at either end returns kBadData, with the earlier repairs kept.
int CEvaluationPMD::RepairNonFiniteSOPs(CMeasurementSOP& record, int n) {
  const int rows = record.GetRowCount();
  if (rows <= 0 || n < 1) return kBadData;
  CStokesVector* s = record.GetStokesRows();
  int head = 0;
  // The leading bad rows can only be filled from later ones: with n = 6, row 1 takes row 7, or row
  // 13 if that is bad as well.
  for (; head < rows && !s[head].IsFinite(); ++head) {
    int k = head + n;
    while (k < rows && !s[k].IsFinite()) k += n;
    if (k >= rows) return kBadData;
    s[head] = s[k];
  }
  int tail = rows - 1;
  // The trailing rows are filled from earlier ones in the same way, down to the last finite row.
  for (; tail >= 0 && !s[tail].IsFinite(); --tail) {
    int k = tail - n;
    while (k >= 0 && !s[k].IsFinite()) k -= n;
    if (k < 0) return kBadData;
    s[tail] = s[k];
  }
  // Between the two ends the nearest partner wins, and the earlier one on equal distance. With n =
  // 6, row 20 tries 14, 26, 8, 32 and so on.
  for (int i = head; i <= tail; ++i) {
    if (s[i].IsFinite()) continue;
    for (int d = n;; d += n) {
      const bool before = i - d >= 0;
      const bool after = i + d < rows;
      // No partner is left on either side, so a fixed polarized state keeps the table finite and
      // ends the search.
      if (!before && !after) {
        s[i] = CStokesVector(1.0f, 1.0f, 0.0f, 0.0f);
        break;
      }
      if (before && s[i - d].IsFinite()) {
        s[i] = s[i - d];
        break;
      }
      if (after && s[i + d].IsFinite()) {
        s[i] = s[i + d];
        break;
      }
    }
  }
  return kOk;
}

// Smooths each controller state separately along the sweep, since a filter over neighbouring rows
// would mix different states. Reads m_nSeqLength, which has to match the record.
void CEvaluationPMD::SmoothSOPData(CMeasurementSOP& record, int window) {
  const int N = m_nSeqLength;
  if (N < 1) return;
  // The window is given in rows and becomes samples per state, 6 at most. With 6 states, 12 rows
  // give 2 and 36 give 6; a single sample means nothing to smooth.
  const int W = std::min(window / N, 6);
  if (W <= 1) return;
  const int samples = record.GetRowCount() / N;
  float* base = reinterpret_cast<float*>(record.GetData());
  if (!base || samples <= 0) return;
  // The start 4 * j + c picks the state and the Stokes component, and the stride of 4 * N floats
  // leads to the same pair in the next block.
  for (int j = 0; j < N; ++j)
    for (int c = 0; c < 4; ++c)
      SmoothFIR(base + 4 * j + c, samples, static_cast<unsigned>(4 * N), static_cast<int>(1.5 * W), 4 * W);
}

// --- Reference -----------------------------------------------------------------

void CEvaluationPMD::SelectReference(CMeasurementSOP& out) {
  CMeasurementSOP* external = FindReference("SOPReference");
  CMeasurementSOP* internal = FindReference("SOPInternal");
  // With both references the internal states replace the external rows, while the external record
  // still supplies its sub tables. The matrices that convert internal states are looked up in the
  // copy below.
  if (external && internal) {
    out.CopyFrom(*external, 0);
    out.CopyData(*internal);
    out.GetProperties().Merge(internal->GetProperties());
  } else if (external) {
    out.CopyFrom(*external, 0);
  } else if (internal) {
    out.CopyFrom(*internal, 0);
  } else {
    return;
  }
  // The steps below are meant for internal data; an external reference alone is used as copied.
  if (!internal) return;
  const int N = std::max(1, m_nSeqLength);
  auto* table = DynamicDowncast<CMeasurementTable>(out.FindSubTable("MuellerMatrixInternal"));
  if (!external || !table || table->GetRowCount() <= 0 || table->GetColumnCount() < 16) {
    LogInfo("Using internal reference");
  } else {
    LogInfo("Using internal/external reference");
    const int K = table->GetRowCount();
    CStokesVector* s = out.GetStokesRows();
    int k = 0;
    for (int j = 0; j < out.GetRowCount(); ++j) {
      // In a stepped table all states of a block share the wavelength of its first row: with 6
      // states, row 8 uses row 6.
      const int at = m_nStepped ? (j / N) * N : j;
      const double lambda = out.GetWavelengthStart() + at * out.GetWavelengthStep();
      // Moves to the nearest matrix in wavelength. The index only goes forward from row to row,
      // which fits rising wavelengths and avoids a full search.
      while (k + 1 < K && std::fabs(Wavelength(*table, k + 1) - lambda) < std::fabs(Wavelength(*table, k) - lambda))
        ++k;
      // Copied first, because s[j] is overwritten with the product.
      const double v[4] = {s[j].S0, s[j].S1, s[j].S2, s[j].S3};
      float r[4];
      for (int a = 0; a < 4; ++a) {
        double sum = 0.0;
        // The 16 cells hold the matrix row by row, so element (a, b) is in column a * 4 + b.
        for (int b = 0; b < 4; ++b) sum += table->GetCellValue(k, a * 4 + b) * v[b];
        r[a] = static_cast<float>(sum);
      }
      s[j] = CStokesVector(r[0], r[1], r[2], r[3]);
    }
  }
  RepairNonFiniteSOPs(out, N);
}

// Returns 1 if the controller sequence and the wavelength range of the reference suit the
// measurement, otherwise 0. The range counts even when no message is shown for it.
int CEvaluationPMD::CheckReferenceFit(CMeasurementSOP& measured, CMeasurementSOP& reference, bool show) {
  const CPropertyList& mp = measured.GetProperties();
  const CPropertyList& rp = reference.GetProperties();
  auto rounded = [](const CPropertyList& p, const char* key) { return static_cast<int>(p.GetDouble(key, 0.0) + 0.5); };
  const int mSize = rounded(mp, "PolConSeqSize");
  const int mCols = rounded(mp, "PolConSeqCols");
  std::vector<uint8_t> mSeq;
  std::vector<uint8_t> rSeq;
  const bool mHas = mp.GetBytes("PolConSeq", mSeq);
  const bool rHas = rp.GetBytes("PolConSeq", rSeq);
  bool sequenceFits =
      mSize == rounded(rp, "PolConSeqSize") && mCols == rounded(rp, "PolConSeqCols") && mHas == rHas && mSeq == rSeq;
  // A measurement that names no sequence cannot contradict one, so it accepts any reference.
  if (mSize == 0 && mCols == 0 && !mHas) sequenceFits = true;
  if (!sequenceFits && show) ShowMessage(kMismatchText);

  bool rangeFits = measured.GetRowCount() >= 2 && reference.GetRowCount() >= 2;
  if (rangeFits) {
    const double first = Wavelength(measured, 0);
    const double last = Wavelength(measured, measured.GetRowCount() - 1);
    const bool internal = FindReference("SOPInternal") != nullptr;
    const bool external = FindReference("SOPReference") != nullptr;
    CMeasurementGeneric* table = reference.FindSubTable("MuellerMatrixInternal");
    if (!internal) {
      const double refFirst = Wavelength(reference, 0);
      const double refLast = Wavelength(reference, reference.GetRowCount() - 1);
      // Allows the measurement to reach two reference samples past either end.
      const double delta = std::fabs(Wavelength(reference, 1) - refFirst);
      if (first < refFirst - 2 * delta || last > refLast + 2 * delta) rangeFits = false;
    } else if (external && table && table->GetRowCount() > 0) {
      const double tableFirst = Wavelength(*table, 0);
      const double tableLast = Wavelength(*table, table->GetRowCount() - 1);
      // An internal reference is taken along with the sweep, so the matrix table sets the limits.
      // A table from 1520 to 1570 nm accepts measurements from 1511 to 1579 nm.
      if (first < tableFirst - 9.0 || last > tableLast + 9.0) rangeFits = false;
    }
  }
  return sequenceFits && rangeFits ? 1 : 0;
}

// Finds by how many rows the controller sequence of the reference is shifted against the
// measurement. For each shift from 0 to n - 1 a linear map from reference to measured states is
// fitted; the right pairing leaves the smallest error. offset stays 0 if nothing can be compared.
void CEvaluationPMD::AlignReference(CMeasurementSOP& measured, CMeasurementSOP& reference, int& offset, int n) {
  offset = 0;
  const int rows = measured.GetRowCount();
  const int refRows = reference.GetRowCount();
  if (n < 1 || refRows < n) return;
  const CStokesVector* s = measured.GetStokesRows();
  int best = -1;
  double bestMean = 0.0;
  // Picks the measured block with the highest mean power, where noise weighs least, and skips
  // blocks with a non-finite S0.
  for (int start = 0; start + 2 * n - 1 < rows; start += n) {
    double sum = 0.0;
    bool finite = true;
    for (int j = 0; j < n; ++j) {
      finite = finite && std::isfinite(s[start + j].S0);
      sum += s[start + j].S0;
    }
    if (!finite) continue;
    if (best < 0 || sum / n > bestMean) {
      best = start;
      bestMean = sum / n;
    }
  }
  if (best < 0) return;
  int k = reference.FindNearestIndex(Wavelength(measured, best));
  // Rounds down to a block start and then backs off until two blocks fit, so that shifts up to n -
  // 1 stay inside the reference when it is long enough.
  k = (std::max(k, 0) / n) * n;
  while (k > 0 && k + 2 * n > refRows) k -= n;
  k = std::max(k, 0);

  const CStokesVector* r = reference.GetStokesRows();
  auto unit = [](const CStokesVector& v, double* out) {
    const double len = std::sqrt(static_cast<double>(v.S1) * v.S1 + static_cast<double>(v.S2) * v.S2 +
                                 static_cast<double>(v.S3) * v.S3);
    out[0] = v.S1 / len;
    out[1] = v.S2 / len;
    out[2] = v.S3 / len;
  };
  CNumMatrix meas;
  CNumMatrix ref;
  CNumMatrix pinv;
  CNumMatrix map;
  CNumMatrix mapped;
  CNumMatrix::Resize(&meas, 3, static_cast<uint32_t>(n));
  CNumMatrix::Resize(&ref, 3, static_cast<uint32_t>(n));
  for (int j = 0; j < n; ++j) {
    double u[3];
    unit(s[best + j], u);
    for (uint32_t c = 0; c < 3; ++c) meas[c][j] = u[c];
  }
  double bestSum = 0.0;
  bool haveSum = false;
  // The fits below clear and may set the shared flag; it is put back at the end so that this
  // search neither hides nor adds an error.
  const int savedFlag = NumErrorFlag;
  for (int o = 0; o < n; ++o) {
    if (k + o + n > refRows) break;
    for (int j = 0; j < n; ++j) {
      double u[3];
      unit(r[k + o + j], u);
      for (uint32_t c = 0; c < 3; ++c) ref[c][j] = u[c];
    }
    NumErrorFlag = 0;
    CNumMatrix::PseudoInverse(&ref, &pinv);
    // The map is fitted by least squares and applied to the reference again; what still differs
    // from the measured states is the error of this shift.
    CNumMatrix::Multiply(&meas, &pinv, &map);
    CNumMatrix::Multiply(&map, &ref, &mapped);
    if (NumErrorFlag) continue;
    double sum = 0.0;
    for (uint32_t c = 0; c < 3; ++c)
      for (int j = 0; j < n; ++j) sum += std::pow(mapped[c][j] - meas[c][j], 2);
    // The strict comparison keeps the smaller shift when two fit equally well.
    if (std::isfinite(sum) && (!haveSum || sum < bestSum)) {
      bestSum = sum;
      haveSum = true;
      offset = o;
    }
  }
  NumErrorFlag = savedFlag;
}

// --- Blocks --------------------------------------------------------------------

void CEvaluationPMD::ExtractBlock(int first, CMeasurementSOP& record, std::vector<CStokesVector>& out) {
  const int N = std::max(1, m_nSeqLength);
  const int rows = record.GetRowCount();
  const CStokesVector* s = record.GetStokesRows();
  // Positions outside the table keep this NaN, which FullyPolarized later reports as unusable.
  out.assign(static_cast<size_t>(N), CStokesVector(kNaN, kNaN, kNaN, kNaN));
  for (int j = 0; j < N; ++j) {
    const int here = first + j;
    if (here < 0 || here >= rows) continue;
    out[static_cast<size_t>(j)] = s[here];
    // Stepped data already has all states of a block at one wavelength, and the last block has no
    // successor to interpolate with; both keep the measured state.
    if (m_nStepped || m_nReferenceFitCheckOnly || here + N >= rows) continue;
    // In a continuous sweep state j was measured j rows after the block
    // start; interpolating it with the next block's measurement to the
    // position of row first + N compares all N states at one wavelength.
    const float wHere = static_cast<float>(j) / N;
    // For N = 6, state 3 lies at rows first + 3 and first + 9, and equal weights meet at first +
    // 6. State 0 takes the later row alone, which is already there.
    const float wNext = static_cast<float>(N - j) / N;
    const CStokesVector& a = s[here];
    const CStokesVector& b = s[here + N];
    out[static_cast<size_t>(j)] = CStokesVector(wHere * a.S0 + wNext * b.S0, wHere * a.S1 + wNext * b.S1,
                                                wHere * a.S2 + wNext * b.S2, wHere * a.S3 + wNext * b.S3);
  }
}

// Delivers the reference states at the wavelength of measured row i * step, interpolated between
// the two reference blocks around it. index is the caller's search position and is updated. A
// reference too short for one block gives NaN states.
void CEvaluationPMD::GetReferenceBlock(CMeasurementSOP& reference, int i, int step, int& index, int offset,
                                       std::vector<CStokesVector>& out) {
  const int N = std::max(1, m_nSeqLength);
  const int refRows = reference.GetRowCount();
  out.assign(static_cast<size_t>(N), CStokesVector(kNaN, kNaN, kNaN, kNaN));
  if (step < 1 || offset < 0 || offset + N > refRows) return;
  const int lastBlock = (refRows - N - offset) / step;  // the highest k whose block lies inside
  const double lambda = Wavelength(m_WorkSOP, std::min(i * step, std::max(0, m_WorkSOP.GetRowCount() - 1)));
  // Starting from the last hit makes a rising sequence of calls cheap; the clamp protects against
  // an index left from another step or reference.
  int k = std::clamp(index, 0, lastBlock);
  double t = 0.0;
  // Bounded: wavelengths that are not monotonic must not make the search
  // go back and forth for ever.
  for (int guard = 0; guard <= 2 * (lastBlock + 1); ++guard) {
    if (k + 1 > lastBlock) {
      t = lambda > Wavelength(reference, k * step) ? 1.0 : 0.0;
      break;
    }
    const double lk = Wavelength(reference, k * step);
    const double lk1 = Wavelength(reference, (k + 1) * step);
    if (lk <= lambda && lambda <= lk1) {
      // Share of the later block: 1550.01 nm between 1550.00 and 1550.04 gives 0.25. Equal
      // wavelengths would divide by zero and use 0.
      t = lk1 > lk ? (lambda - lk) / (lk1 - lk) : 0.0;
      break;
    }
    if (lambda < lk && k > 0) {
      --k;
      continue;
    }
    if (lambda > lk1) {
      // At the end of the reference the search stops and uses the later block alone instead of
      // extrapolating.
      if ((k + 2) * step + N + offset >= refRows) {
        t = 1.0;
        break;
      }
      ++k;
      continue;
    }
    break;
  }
  index = k;
  const CStokesVector* r = reference.GetStokesRows();
  const int here = k * step + offset;
  // Without a following block both ends of the interpolation are the same, so t has no effect and
  // no row past the end is read.
  const int next = k + 1 <= lastBlock ? (k + 1) * step + offset : here;
  for (int j = 0; j < N; ++j) {
    const CStokesVector& a = r[here + j];
    const CStokesVector& b = r[next + j];
    auto mix = [t](float x, float y) { return static_cast<float>((1 - t) * x + t * y); };
    out[static_cast<size_t>(j)] = CStokesVector(mix(a.S0, b.S0), mix(a.S1, b.S1), mix(a.S2, b.S2), mix(a.S3, b.S3));
  }
}

// --- Tables --------------------------------------------------------------------

int CEvaluationPMD::CreateResultTable() {
  if (!m_pResult) return kBadData;
  // The table is built anew on each call; an older one of the same title would otherwise remain
  // beside it.
  m_pResult->RemoveSubData("PDf");
  int status = m_PDfCalculator.GetAverage(*m_pResult);
  if (status != 0) return status;
  auto table = std::make_unique<CMeasurementTable>();
  table->SetCellTypeDouble();
  const int pairs = m_PDfCalculator.GetPairCount();
  table->SetSize(pairs, 4);
  table->SetTitle("PDf");
  table->SetWavelengthColumn(0);
  table->SetFrequencyColumn(1);
  table->GetColumnNames() = {"Wavelength", "Freq", "PDf", "PDLambda"};
  table->GetColumnFormats() = {"0", "0", "0", "0"};
  table->GetColumnUnits() = {"nm", "THz", "GHz", "nm"};
  // The second condition skips the loop when the table did not get its size, so no cell pointer is
  // used for a missing row.
  for (int r = 0; r < pairs && table->GetRowCount() == pairs; ++r) {
    const double lambda = m_PDfCalculator.GetResult(0, r);
    *table->GetDoubleCell(r, 0) = lambda;
    *table->GetDoubleCell(r, 1) = kSpeedOfLight / (lambda * 1e-9);
    *table->GetDoubleCell(r, 2) = m_PDfCalculator.GetResult(2, r);
    *table->GetDoubleCell(r, 3) = m_PDfCalculator.GetResult(1, r);
  }
  m_pResult->AddSubData(std::move(table));
  return kOk;
}

// Calculates, block by block, the matrix that maps the source's states onto the target's, and
// turns target into a record holding only that table. SelectReference later uses the table to
// convert an internal reference.
int CEvaluationPMD::CalcInternalMuellerMatrix(CMeasurementSOP& target, const CMeasurementSOP& source) {
  if (source.GetRowCount() <= 0) return kBadData;
  const int N = target.GetProperties().GetInt("SeqLength", m_nSeqLength);
  if (N < 1 || N > kMaxSequenceLength) return kBadData;
  const int savedN = m_nSeqLength;
  // SmoothSOPData reads the length from the member, so it is set to the target's for the
  // preparation and restored afterwards.
  m_nSeqLength = N;
  CMeasurementSOP targetCopy;
  CMeasurementSOP sourceCopy;
  targetCopy.CopyFrom(target, CMeasurementGeneric::copyNoSubData);
  sourceCopy.CopyFrom(source, CMeasurementGeneric::copyNoSubData);
  RepairNonFiniteSOPs(targetCopy, N);
  RepairNonFiniteSOPs(sourceCopy, N);
  if (m_nSmoothSOPData) {
    SmoothSOPData(targetCopy, 36);
    SmoothSOPData(sourceCopy, 36);
  }
  m_nSeqLength = savedN;

  // Comes after the copies were made; the target's own rows stay until the end, because their
  // count and wavelengths are still needed below.
  target.DeleteAllSubData();
  const int K = target.GetRowCount() / N;
  auto table = std::make_unique<CMeasurementTable>();
  table->SetCellTypeFloat();
  table->SetTitle("MuellerMatrixInternal");
  table->SetSize(K, 16);
  // One matrix per block, so the table's spacing is N times the target's, starting at its first
  // wavelength.
  table->SetWavelengthScale(target.GetRowCount() > 0 ? Wavelength(target, 0) : target.GetWavelengthStart(),
                            N * target.GetWavelengthStep());
  CNumMatrix P;
  CNumMatrix Q;
  CNumMatrix pinv;
  CNumMatrix product;
  const CStokesVector* t = targetCopy.GetStokesRows();
  const CStokesVector* s = sourceCopy.GetStokesRows();
  const int savedFlag = NumErrorFlag;
  for (int k = 0; k < K && table->GetRowCount() == K; ++k) {
    // A source shorter than the target ends the loop; the table rows after that get no matrix.
    if ((k + 1) * N > sourceCopy.GetRowCount()) break;
    CNumMatrix::Resize(&P, 4, static_cast<uint32_t>(N));
    CNumMatrix::Resize(&Q, 4, static_cast<uint32_t>(N));
    bool finite = true;
    for (int j = 0; j < N; ++j) {
      const CStokesVector& a = t[k * N + j];
      const CStokesVector& b = s[k * N + j];
      const float va[4] = {a.S0, a.S1, a.S2, a.S3};
      const float vb[4] = {b.S0, b.S1, b.S2, b.S3};
      for (uint32_t r = 0; r < 4; ++r) {
        // The vectors go in as measured, without the scaling of FullyPolarized, so the matrix also
        // carries depolarization and loss.
        P[r][j] = va[r];
        Q[r][j] = vb[r];
        finite = finite && std::isfinite(va[r]) && std::isfinite(vb[r]);
      }
    }
    // A block with an unknown value, or one whose fit fails below, leaves its table row unwritten,
    // and the loop goes on to the next.
    if (!finite) continue;
    NumErrorFlag = 0;
    CNumMatrix::PseudoInverse(&Q, &pinv);
    CNumMatrix::Multiply(&P, &pinv, &product);
    if (NumErrorFlag || product.GetRows() != 4 || product.GetCols() != 4) continue;
    CNumMatrix::ToFloatArray(table->GetFloatCell(k, 0), &product);
  }
  NumErrorFlag = savedFlag;
  // The measured rows are given up last; what remains of the target is its properties and the
  // matrix table.
  target.SetRowCount(0);
  target.AddSubData(std::move(table));
  return kOk;
}
