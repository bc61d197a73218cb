#include "chart/XGraphModel.h"

#include <algorithm>
#include <cmath>

#include "Format.h"

using namespace travo::chart;

void CXGraphObject::SetRect(const Rect& rect) {
  m_rect = rect;
  Changed();
}

void CXGraphObject::SetVisible(bool visible) {
  m_bVisible = visible;
  Changed();
}

void CXGraphObject::Changed() {
  if (m_pOwner) m_pOwner->NotifyChanged();
}

// --- Labels.

void CXGraphLabel::SetText(const std::string& text) {
  m_strText = text;
  Changed();
}

void CXGraphLabel::SetAlignment(int alignment) {
  m_nAlignment = alignment;
  Changed();
}

void CXGraphLabel::SetBoxAlignment(int alignment) {
  m_nBoxAlignment = alignment;
  Changed();
}

// --- Curves.

void CXGraphDataSerie::SetLabel(const std::string& label) {
  m_strLabel = label;
  Changed();
}

void CXGraphDataSerie::SetColor(XGraphColor color) {
  m_color = color & 0xFFFFFF;
  Changed();
}

void CXGraphDataSerie::SetMarkerType(int type) {
  m_nMarkerType = type;
  Changed();
}

void CXGraphDataSerie::SetMarkerSize(int size) {
  m_nMarkerSize = std::clamp(size, 1, 64);
  Changed();
}

void CXGraphDataSerie::SetShowMarker(bool show) {
  m_bShowMarker = show;
  Changed();
}

std::optional<double> CXGraphDataSerie::ValueAt(double x) const {
  return CurveValueAt(m_Points.data(), m_Points.size(), m_bAscending, x);
}

// --- Axes.

void CXGraphAxis::SetLabel(const std::string& text, int exponent, int usePrefix) {
  m_strLabel = text;
  m_nExponent = exponent;
  m_bUsePrefix = usePrefix != 0;
  Changed();
}

void CXGraphAxis::SetDisplayFmt(const std::string& format) {
  m_strFormat = format;
  Changed();
}

std::string CXGraphAxis::FormatValue(double value) const {
  return travo::FormatNumber(m_strFormat.empty() ? "%g" : m_strFormat, value);
}

void CXGraphAxis::SetShowMarker(bool show) {
  m_bShowMarker = show;
  Changed();
}

void CXGraphAxis::SetAutoScale(bool autoScale) {
  m_bAutoScale = autoScale;
  Changed();
}

void CXGraphAxis::SetMinTickSize(double size) {
  m_fMinTickSize = std::isfinite(size) && size > 0 ? size : 0.0;
  Changed();
}

bool CXGraphAxis::FollowsData() const {
  return m_bAutoScale && !(m_nScaleMode & kModeHeld) && (m_nScaleMode & (kModeFit | kModeFitWithZero));
}

std::optional<Range> CXGraphAxis::DataExtent() const {
  std::optional<Range> extent;
  if (!m_pOwner) return extent;
  for (int i = 0; i < m_pOwner->GetCurveCount(); ++i) {
    const CXGraphDataSerie* curve = m_pOwner->GetCurve(i);
    if (!curve->IsVisible()) continue;
    if ((m_bIsX ? curve->GetXAxisIndex() : curve->GetYAxisIndex()) != m_nIndex) continue;
    const auto& points = curve->GetPoints();
    Extend(extent, travo::chart::DataExtent(points.data(), points.size(), !m_bIsX));
  }
  return extent;
}

void CXGraphAxis::SetSpan(const std::optional<Range>& span) {
  const bool same =
      span.has_value() == m_span.has_value() && (!span || (span->min == m_span->min && span->max == m_span->max));
  if (same) return;
  m_span = span;
  // The next Prepare fits again.
  m_lastFit = FitKey{};
  Changed();
}

void CXGraphAxis::SetFloor(std::optional<double> floor) {
  if (floor && !std::isfinite(*floor)) floor.reset();
  if (floor == m_floor) return;
  m_floor = floor;
  // The next Prepare fits again.
  m_lastFit = FitKey{};
  Changed();
}

void CXGraphAxis::Fit() {
  FitInput in;
  in.floor = m_floor;
  in.data = DataExtent();
  Extend(in.data, m_span);
  in.preset = m_preset;
  in.mode = m_nScaleMode;
  // A y curve at a round value (a DOP of 1, a PER of 20 dB) would lie on the
  // frame; the wavelengths of a sweep fill the x axis exactly.
  in.margin = !m_bIsX;
  in.minTickSize = m_fMinTickSize;
  in.current = GetEffectiveRange();
  Range r = FitRange(in);
  m_fMin = r.min;
  m_fMax = r.max;
  m_lastFit = {m_pOwner ? m_pOwner->GetDataVersion() : 0, m_nScaleMode, m_bAutoScale, m_fMinTickSize};
}

void CXGraphAxis::Prepare() {
  if (!FollowsData()) return;
  FitKey key{m_pOwner ? m_pOwner->GetDataVersion() : 0, m_nScaleMode, m_bAutoScale, m_fMinTickSize};
  if (key == m_lastFit) return;
  Fit();
}

Range CXGraphAxis::GetEffectiveRange() const { return Sanitize(Range{m_fMin, m_fMax}, m_fMinTickSize); }

void CXGraphAxis::UpdateScale() {
  if (m_bAutoScale) {
    Fit();
  } else {
    Range r = GetEffectiveRange();
    m_fMin = r.min;
    m_fMax = r.max;
  }
  Changed();
}

void CXGraphAxis::UpdateScale(double min, double max, double lo, double hi) {
  m_preset = PresetFrom(lo, hi);
  FitInput in;
  if (std::isfinite(min) && std::isfinite(max)) {
    in.data = Range{std::min(min, max), std::max(min, max)};
  } else if (std::isfinite(min) || std::isfinite(max)) {
    double v = std::isfinite(min) ? min : max;
    in.data = Range{v, v};
  }
  in.preset = m_preset;
  in.mode = m_nScaleMode;
  in.floor = m_floor;
  // A y curve at a round value (a DOP of 1, a PER of 20 dB) would lie on the
  // frame; the wavelengths of a sweep fill the x axis exactly.
  in.margin = !m_bIsX;
  in.minTickSize = m_fMinTickSize;
  in.current = GetEffectiveRange();
  Range r = FitRange(in);
  m_fMin = r.min;
  m_fMax = r.max;
  Changed();
}

CXGraphScaleInfo CXGraphAxis::GetScaleInfo() {
  Prepare();
  CXGraphScaleInfo info;
  info.nFormatId = kScaleInfoFormatId;
  info.nVersion = kScaleInfoVersion;
  info.nScaleMode = m_nScaleMode & kModeKnownBits;
  if ((info.nScaleMode & kModeFit) && (info.nScaleMode & kModeFitWithZero)) info.nScaleMode &= ~kModeFit;
  info.nFlags = m_bAutoScale ? kScaleInfoAutoScale : 0;
  Range r = GetEffectiveRange();
  info.fMin = r.min;
  info.fMax = r.max;
  if (m_preset) {
    info.fPresetLo = m_preset->min;
    info.fPresetHi = m_preset->max;
  }
  info.fMinTickSize = m_fMinTickSize;
  return info;
}

bool CXGraphAxis::SetScaleInfo(const CXGraphScaleInfo& info) {
  if (!IsValidScaleInfo(info)) return false;
  m_nScaleMode = info.nScaleMode;
  m_bAutoScale = (info.nFlags & kScaleInfoAutoScale) != 0;
  m_fMin = info.fMin;
  m_fMax = info.fMax;
  m_preset = PresetFrom(info.fPresetLo, info.fPresetHi);
  m_fMinTickSize = info.fMinTickSize;
  // The stored range stands until the data or the mode change.
  m_lastFit = {m_pOwner ? m_pOwner->GetDataVersion() : 0, m_nScaleMode, m_bAutoScale, m_fMinTickSize};
  Changed();
  return true;
}

// --- The chart.

CXGraphModel::CXGraphModel() {
  m_XAxes.push_back(std::make_unique<CXGraphAxis>(this, true, 0));
  m_YAxes.push_back(std::make_unique<CXGraphAxis>(this, false, 0));
}

CXGraphModel::~CXGraphModel() = default;

CXGraphAxis* CXGraphModel::Axis(std::vector<std::unique_ptr<CXGraphAxis>>& axes, int index, bool isX) {
  if (index < 0 || index >= kMaxAxes) return nullptr;
  while (static_cast<int>(axes.size()) <= index)
    axes.push_back(std::make_unique<CXGraphAxis>(this, isX, static_cast<int>(axes.size())));
  return axes[static_cast<size_t>(index)].get();
}

void CXGraphModel::DataChanged() {
  ++m_dataVersion;
  NotifyChanged();
}

CXGraphDataSerie* CXGraphModel::SetData(const tagDataPoint* points, int count, int curve, int xAxis, int yAxis, bool) {
  if (curve < 0 || curve >= kMaxCurves) return nullptr;
  if (!Axis(m_XAxes, xAxis, true) || !Axis(m_YAxes, yAxis, false)) return nullptr;
  while (static_cast<int>(m_Curves.size()) <= curve) m_Curves.push_back(std::make_unique<CXGraphDataSerie>(this));
  CXGraphDataSerie* serie = m_Curves[static_cast<size_t>(curve)].get();
  if (points && count > 0)
    serie->m_Points.assign(points, points + count);
  else
    serie->m_Points.clear();
  serie->m_bAscending = IsAscending(serie->m_Points.data(), serie->m_Points.size());
  serie->m_nXAxis = xAxis;
  serie->m_nYAxis = yAxis;
  DataChanged();
  return serie;
}

CXGraphDataSerie* CXGraphModel::GetCurve(int index) const {
  if (index < 0 || index >= GetCurveCount()) return nullptr;
  return m_Curves[static_cast<size_t>(index)].get();
}

void CXGraphModel::DeleteCurve(int index) {
  if (index < 0 || index >= GetCurveCount()) return;
  if (index == 0) {
    // The selection points into curve 0's markers.
    m_nSelectedMarker = -1;
    m_pSelectedMarker = nullptr;
  }
  m_Curves.erase(m_Curves.begin() + index);
  DataChanged();
}

CXGraphAxis* CXGraphModel::GetXAxis(int index) const {
  if (index < 0 || index >= static_cast<int>(m_XAxes.size())) return nullptr;
  return m_XAxes[static_cast<size_t>(index)].get();
}

CXGraphAxis* CXGraphModel::GetYAxis(int index) const {
  if (index < 0 || index >= static_cast<int>(m_YAxes.size())) return nullptr;
  return m_YAxes[static_cast<size_t>(index)].get();
}

CXGraphLabel* CXGraphModel::InsertLabel(const Rect& rect, const std::string& text) {
  auto label = std::make_unique<CXGraphLabel>(this);
  label->SetRect(rect);
  label->SetText(text);
  m_Labels.push_back(std::move(label));
  NotifyChanged();
  return m_Labels.back().get();
}

CXGraphLabel* CXGraphModel::GetLabel(int index) const {
  if (index < 0 || index >= GetLabelCount()) return nullptr;
  return m_Labels[static_cast<size_t>(index)].get();
}

void CXGraphModel::SetInnerColor(XGraphColor color) {
  m_innerColor = color & 0xFFFFFF;
  NotifyChanged();
}

void CXGraphModel::SetShowLegend(bool show) {
  m_bShowLegend = show;
  NotifyChanged();
}

void CXGraphModel::ZoomTo(const std::vector<std::pair<CXGraphAxis*, Range>>& ranges) {
  PrepareScales();
  std::vector<AxisState> states;
  for (auto* axes : {&m_XAxes, &m_YAxes})
    for (auto& axis : *axes) states.push_back({axis->m_fMin, axis->m_fMax, axis->m_nScaleMode});
  m_ZoomStack.Push(std::move(states));
  for (const auto& [axis, range] : ranges) {
    if (!axis) continue;
    Range r = Sanitize(range, axis->m_fMinTickSize, axis->GetEffectiveRange());
    axis->m_fMin = r.min;
    axis->m_fMax = r.max;
    axis->m_nScaleMode |= kModeHeld;
  }
  NotifyChanged();
}

void CXGraphModel::RestoreLastZoom() {
  auto states = m_ZoomStack.Pop();
  if (!states) {
    FitAll();
    return;
  }
  size_t i = 0;
  for (auto* axes : {&m_XAxes, &m_YAxes}) {
    for (auto& axis : *axes) {
      // Axes added after the zoom have no entry and stay as they are.
      if (i >= states->size()) break;
      const AxisState& s = (*states)[i++];
      axis->m_fMin = s.min;
      axis->m_fMax = s.max;
      axis->m_nScaleMode = s.mode;
    }
  }
  NotifyChanged();
}

void CXGraphModel::FitAll() {
  m_ZoomStack.Clear();
  for (auto* axes : {&m_XAxes, &m_YAxes}) {
    for (auto& axis : *axes) {
      axis->m_nScaleMode &= ~kModeHeld;
      if (axis->FollowsData()) axis->Fit();
    }
  }
  NotifyChanged();
}

void CXGraphModel::SelectMarker(int index) {
  CXGraphDataSerie* curve = GetCurve(0);
  m_nSelectedMarker = -1;
  m_pSelectedMarker = nullptr;
  if (!curve) return;
  for (int i = 0; i < curve->XMarkerGetCount(); ++i) curve->XMarkerGetAt(i)->m_dwFlags &= ~CXYMarker::flagSelected;
  if (CXYMarker* marker = curve->XMarkerGetAt(index)) {
    marker->m_dwFlags |= CXYMarker::flagSelected;
    m_nSelectedMarker = index;
    m_pSelectedMarker = marker;
  }
  NotifyChanged();
}

namespace {
double UsableScale(double scale) { return std::isfinite(scale) && scale != 0.0 ? scale : 1.0; }
}  // namespace

double CXGraphModel::MarkerDisplayX(int index) const {
  const CXGraphDataSerie* curve = GetCurve(0);
  const CXYMarker* marker = curve ? curve->XMarkerGetAt(index) : nullptr;
  if (!marker) return NAN;
  double x = marker->GetXPosition() * UsableScale(marker->m_dXScale);
  return std::isfinite(x) ? x : NAN;
}

void CXGraphModel::MoveMarkerTo(int index, double displayX) {
  CXGraphDataSerie* curve = GetCurve(0);
  CXYMarker* marker = curve ? curve->XMarkerGetAt(index) : nullptr;
  if (!marker || !std::isfinite(displayX)) return;
  double position = displayX / UsableScale(marker->m_dXScale);
  if (marker->m_dwFlags & CXYMarker::flagWavelengthAxis)
    marker->SetWavelength(position);
  else if (marker->m_dwFlags & CXYMarker::flagFrequencyAxis)
    marker->SetFreq(position);
  else
    marker->SetNewXPosition(position);
  if (auto y = curve->ValueAt(displayX)) marker->m_dY = *y / UsableScale(marker->m_dYScale);
  NotifyChanged();
}

void CXGraphModel::PrepareScales() {
  for (auto* axes : {&m_XAxes, &m_YAxes})
    for (auto& axis : *axes) axis->Prepare();
}
