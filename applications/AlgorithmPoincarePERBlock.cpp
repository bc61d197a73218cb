// CAlgorithmPoincarePER: acquisition block processing, PER evaluation and
// the splice angle.
//
// After every acquired block the newest samples go into the sample history,
// the two display lines and the published PER values are refreshed, and the
// block is merged with the points kept so far (smoothed, spaced, thinned)
// before the base takes it as the trace. The evaluation then fits the circle
// of the trace, follows it with the reference circle drawn on the sphere,
// and during the second half of a splice-angle measurement turns the two
// fitted axes into the splice angle.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "AlgorithmPoincarePER.h"
#include "Clock.h"
#include "Format.h"
#include "LambdaLog.h"
#include "PERGeometry.h"
#include "PERResult.h"
#include "PropertyList.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppLog.h"

namespace {

// The trace handed to the calculator and the trace the base plots.
constexpr int kFitPoints = 3000;
constexpr int kPlotPoints = CAlgorithmPoincarePER::kSamples;
// Windows colour values (0x00BBGGRR) of the reference circle.
constexpr uint32_t kCircleTracking = 0x0000FF;  // red: still following the fit
constexpr uint32_t kCircleFrozen = 0x008000;    // green: frozen, or scan mode

void SetRows(CMeasurementSOP& record, const std::vector<CStokesVector>& rows) {
  if (record.SetRowCount(static_cast<int>(rows.size())) != 0) return;
  if (rows.empty()) return;
  CStokesVector* out = record.GetStokesRows();
  if (out) std::copy(rows.begin(), rows.end(), out);
}

// Gives each row of `record` its wavelength `nm[row]`: one wavelength for
// all of them as the record's axis, differing ones (the points of a sweep)
// as a wavelength log with a point a row.
void SetRowWavelengths(CMeasurementSOP& record, const std::vector<double>& nm) {
  if (nm.empty()) return;
  record.GetLambdaLog().Reset();
  const bool one = std::all_of(nm.begin(), nm.end(), [&](double v) { return v == nm.front(); });
  const double step = nm.size() > 1 ? (nm.back() - nm.front()) / static_cast<double>(nm.size() - 1) : 0.0;
  record.SetWavelengthScale(nm.front(), one ? 0.0 : step);
  if (one) return;
  CLambdaLog& log = record.GetLambdaLog();
  if (log.SetSize(static_cast<int>(nm.size())) != 0) return;
  for (size_t i = 0; i < nm.size(); ++i) log.GetWavelengths()[i] = nm[i] * 1e-9;
  log.m_dStart = nm.front();
  log.m_dStop = nm.back();
}

}  // namespace

void CAlgorithmPoincarePER::TakeFittedAxis(CStokesVector& axis, int& sign, double& per) {
  float centre[4] = {};
  m_Calculator.GetCentre(centre);
  axis = CStokesVector(centre[0], centre[1], centre[2], centre[3]);
  sign = m_Calculator.m_direction;
  per = m_Calculator.m_PER;
}

void CAlgorithmPoincarePER::AppendToHistory(const CMeasurementSOP& block) {
  constexpr int limit = kTraceLimit;
  const int count = block.GetRowCount();
  // Only the newest `limit` samples of a long block can stay.
  const int first = std::max(count - limit, 0);
  const int kept = std::min(m_History.GetRowCount(), limit - (count - first));
  std::vector<CStokesVector> rows;
  rows.reserve(static_cast<size_t>(kept + count - first));
  for (int i = m_History.GetRowCount() - kept; i < m_History.GetRowCount(); ++i) rows.push_back(m_History.GetStokes(i));
  for (int i = first; i < count; ++i) rows.push_back(block.GetStokes(i));
  SetRows(m_History, rows);
}

void CAlgorithmPoincarePER::UpdateBlockTexts() {
  travo::per::BlockTextState state;
  state.temperatureStep = m_nTempStep.load();
  state.splicePER = m_dSplicePER;
  state.spliceAngle = m_dSpliceAngle.load();
  state.displayedPER = m_dDisplayedPER;
  state.livePER = m_dLiveFitPER;
  state.referenceTracking = m_nReferenceTracking != 0;
  state.scanMode = IsWavelengthScanMode();
  state.triggerMode = m_nTriggerMode;
  const travo::per::BlockTexts texts = travo::per::FormatBlockTexts(state);
  m_Line1 = texts.line1;
  m_Line2 = texts.line2;
  m_dPERCurrent = texts.perCurrent;
  // Before the first fit the live-fit PER is its start value, not a reading.
  m_dPERLive = m_bLiveFitMade ? texts.perLive : -1.0;
  // Both plots show the two lines: the first as the sphere's title, the
  // second below the read-outs.
  m_Labels[1] = m_Line1;
  m_Labels[2] = m_Line2;
  m_SphereOptions.Title = m_Line1;
  m_SphereOptions.InfoSuffix = "\n" + m_Line2;
}

void CAlgorithmPoincarePER::ForgetReadings() {
  m_dReferencePER = -1.0;
  m_nReferenceTracking = 1;
  m_Calculator.Reset();
  m_Current.SetRowCount(0);
  m_PolarTrace.SetRowCount(0);
  m_dDisplayedPER = -1.0;
  m_dLiveFitPER = kLiveFitStart;
  m_bLiveFitMade = false;
  m_dPERCurrent = -1.0;
  m_dPERLive = -1.0;
}

void CAlgorithmPoincarePER::StorePERResult() {
  namespace result = travo::perresult;
  CPropertyList& p = m_Current.GetProperties();
  p.SetDouble(result::kPER, m_dPERCurrent);
  p.SetDouble(result::kLivePER, m_dPERLive);
  p.SetDouble(result::kReferencePER, m_dReferencePER);
  const float axis[3] = {m_ReferenceAxis.S1, m_ReferenceAxis.S2, m_ReferenceAxis.S3};
  for (int i = 0; i < 3; ++i) p.SetDouble(result::kAxis[i], axis[i]);
  p.SetDouble(result::kSpliceAngle, m_dSpliceAngle.load());
  p.SetDouble(result::kSplicePER, m_dSplicePER);
}

void CAlgorithmPoincarePER::BuildPolarTrace() {
  m_PolarTrace.CopyFrom(m_Current, 0);
  // The reference circle's axis while there is one, else the last fit's.
  CStokesVector axis;
  if (m_dReferencePER >= 0.0) {
    axis = m_ReferenceAxis;
  } else if (m_Calculator.m_PER >= 0.0) {
    float centre[4];
    m_Calculator.GetCentre(centre);
    axis = CStokesVector(centre[0], centre[1], centre[2], centre[3]);
  } else {
    return;
  }
  SetRows(m_PolarTrace, travo::per::TurnToAxis(travo::per::RowsOf(m_Current), axis));
}

CMeasurementGeneric* CAlgorithmPoincarePER::GetSphereRecord(int which) {
  return which == 1 ? &m_PolarTrace : CAlgorithmPoincareBase::GetSphereRecord(which);
}

int CAlgorithmPoincarePER::TakeAcquiredData() {
  CMeasurementSOP* block = AcquiredRecord();
  if (!block) return kNoPolarimeter;
  const int blockRows = block->GetRowCount();

  if (m_History.GetRowCount() + blockRows > 1) AppendToHistory(*block);
  if (blockRows > 0) {
    m_CurrentSOP = block->GetStokes(blockRows - 1);
    m_dCurrentPower = m_CurrentSOP.S0;
  }
  UpdateBlockTexts();
  // A scan's triggered acquisition is one whole sweep: each is fitted on its
  // own. A continuous one delivers the sweep in short blocks, a short arc of
  // the circle each, whose fit alone is far off the fibre's PER: the blocks
  // gather as in a fixed-wavelength run.
  if (IsWavelengthScanMode() && m_nAcquisitionMode == 1) m_Current.Reset(0);

  // The base plots and keeps what the analyzer's trace holds: the points
  // kept so far and the new block, smoothed and spaced, in its place. Each
  // point keeps the wavelength it was read at: the block's axis numbers the
  // block's own rows, not the fewer points that stand for them (a sweep's
  // points would otherwise all sit in its first fraction of a nanometre).
  if (m_Current.GetRowCount() + blockRows > 1) {
    constexpr int kNm = CMeasurementGeneric::axisWavelength;
    std::vector<int> origins;
    const std::vector<CStokesVector> points = travo::per::BuildTracePoints(m_Current, *block, kPlotPoints, &origins);
    const int kept = m_Current.GetRowCount();
    std::vector<double> nm;
    nm.reserve(origins.size());
    for (int origin : origins)
      nm.push_back(origin < kept ? m_Current.GetXValue(origin, kNm) : block->GetXValue(origin - kept, kNm));
    SetRows(*block, points);
    SetRowWavelengths(*block, nm);
  }

  const int result = CAlgorithmPoincareBase::TakeAcquiredData();
  StorePERResult();
  block->SetRowCount(0);
  return result;
}

void CAlgorithmPoincarePER::ComputeSpliceAngle() {
  travo::AppLog().LogApplication(travo::StrFormat("PER-Signs: %+d %+d\n", m_nSignA, m_nSignB), __FILE__, __LINE__);
  const double angle = travo::per::SpliceAngle(m_AxisA, m_nSignA, m_AxisB, m_nSignB);
  m_dSplicePER = travo::per::SplicePER(angle);
  const double degrees = angle / std::numbers::pi * 180.0;
  m_dSpliceAngle.store(degrees);
  if (m_pSplicer && m_nSplicerState.load() == kSplicerPER) SendPERResult(degrees, m_dSplicePER);
  m_nSpliceResultValid.store(1);
}

void CAlgorithmPoincarePER::ShowReferenceCircle() {
  CStokesWndMarkerArray& markers = m_SphereOptions.Markers;
  if (markers.GetSize() != 1 && markers.SetSize(1) != 0) return;
  CStokesWndMarker& circle = markers[0];
  circle.Sop = CSOPObject(m_ReferenceAxis);
  circle.Radius = travo::per::CircleRadiusFromPER(m_dReferencePER);
  const bool tracking = m_nReferenceTracking != 0 && !IsWavelengthScanMode();
  circle.Color = tracking ? kCircleTracking : kCircleFrozen;
  // An undefined reference has no circle to show.
  circle.Flags = m_dReferencePER >= 0.0 && std::isfinite(circle.Radius) ? 0 : CStokesWndMarker::kHidden;
  circle.Tag = 0;
}

int CAlgorithmPoincarePER::EvaluateAcquisition() {
  if (m_Current.GetRowCount() == 0) {
    m_PolarTrace.SetRowCount(0);
    return 0;
  }
  if (m_nTriggerMode == kTriggerSynchronising) {
    // One evaluation half an interval after a double trigger, then none.
    if (m_SyncTime == 1 || static_cast<int32_t>(m_SyncTime - travo::Clock().GetTickCount()) > 0) return 0;
    m_SyncTime = 1;
  }

  if (m_nReferenceTracking) {
    std::vector<CStokesVector> points = travo::per::RowsOf(m_Current);
    travo::per::ThinPoints(points, kFitPoints);
    if (travo::per::FitCircle(m_Calculator, points) && m_nTempStep.load() >= kStepHeatB) {
      TakeFittedAxis(m_AxisB, m_nSignB, m_dPERB);
      ComputeSpliceAngle();
    }
    m_dDisplayedPER = m_Calculator.m_PER;
    if (m_dLiveFitPER > 0.0) {
      float centre[4];
      m_Calculator.GetCentre(centre);
      m_dReferencePER = m_Calculator.m_PER;
      m_ReferenceAxis = CStokesVector(centre[0], centre[1], centre[2], centre[3]);
    }
  }

  // The PER the newest point shows about the fitted axis; none before a fit
  // (the calculator's axis would be a default, not a fitted one) and none for
  // a point without a direction.
  const CStokesVector last = m_Current.GetStokes(m_Current.GetRowCount() - 1);
  const float point[4] = {last.S0, last.S1, last.S2, last.S3};
  const double live = m_Calculator.m_PER >= 0.0 ? m_Calculator.GetPER(point) : -1.0;
  m_dLiveFitPER = std::isnan(live) ? -1.0 : live;
  m_bLiveFitMade = true;

  ShowReferenceCircle();
  BuildPolarTrace();
  return 0;
}
