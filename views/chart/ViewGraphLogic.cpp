/*
 * Turns records, devices and pixel sizes into the plain values a chart view needs, without
 * drawing. A caller reserves point storage, picks the x unit and scale, and fills the curves.
 * Markers make a round trip: they are copied from the record to the chart with display-only
 * changes, and copied back by index. The comment box is built in steps: summary rows become text,
 * the text gives a height, and the height gives a rectangle. Axis scales are read from and written
 * to a property list that belongs to the device or its present record.
 */
#include "chart/ViewGraphLogic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "DeviceGeneric.h"
#include "MeasurementGeneric.h"
#include "MeasurementSeries.h"
#include "PropertyList.h"
#include "RecordResults.h"
#include "XYMarker.h"

namespace travo::chart {

// ---- Points buffer ----------------------------------------------------------

bool PointsBuffer::Reserve(int rows, int curves) {
  // Must come before the cast, which would turn a negative count into a huge unsigned one.
  if (rows < 0) return false;
  const size_t n = static_cast<size_t>(std::max(curves, 1));
  const size_t r = static_cast<size_t>(rows);
  // Divides instead of multiplying so the test itself cannot overflow; the zero check keeps the
  // division legal. With a limit of 100 and 40 rows, 100 / 40 is 2, so 3 curves are refused.
  if (r != 0 && n > m_maxPoints / r) return false;
  const size_t need = r * n;
  if (need > m_points.size()) {
    try {
      // The new vector is complete before the swap, so a throwing allocation leaves the old points
      // and curve count intact. After a swap, pointers taken earlier from Data or Curve are dead.
      std::vector<tagDataPoint> grown(need);
      m_points.swap(grown);
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  }
  // Set even when nothing grew, because the count also fixes where each curve starts; earlier
  // Curve pointers then no longer match the new division.
  m_curves = static_cast<int>(n);
  return true;
}

void PointsBuffer::ResetToOnePoint() {
  if (m_points.empty()) m_points.resize(1);
  m_points[0] = {0.0, 0.0};
}

tagDataPoint* PointsBuffer::Curve(int c) {
  if (c < 0 || c >= m_curves || m_points.empty()) return nullptr;
  // The stride comes from the capacity, not from the rows last asked for. A capacity of 1000 with
  // 3 curves gives 333, so curve 2 starts at 666. Rounding down still leaves room for the reserved
  // rows, since the capacity is at least rows times curves.
  return m_points.data() + static_cast<size_t>(c) * (m_points.size() / static_cast<size_t>(m_curves));
}

// ---- Axis units ---------------------------------------------------------------

XAxisUnit XAxisUnitForKind(int kind, int currentBaseExponent, const std::string& currentFormat) {
  // Only kind 1 has a factor other than 1: a stored 1550 becomes 1.55e-6 in base units.
  switch (kind) {
    case 0:
      return {0, 1.0, "%.0f"};
    case 1:
      return {-9, 1e-9, "%.3f"};
    case 2:
      return {-3, 1.0, "%.3f"};
    case 3:
      return {12, 1.0, "%.3f"};
    default:
      return {currentBaseExponent, 1.0, currentFormat};
  }
}

double AxisScale(int baseExponent, int userExponent) {
  // With base -9 and user 0 the factor is 1e9, which shows 1.55e-6 as 1550; with user 3 it is 1e6
  // and shows 1.55.
  return std::pow(10.0, static_cast<double>(-userExponent - baseExponent));
}

std::optional<int> UnitStepUp(int baseExponent, int userExponent) {
  // The result is the new user exponent, not the step. The limit is tested before stepping, so a
  // sum of 11 still moves to 14.
  if (baseExponent + userExponent < 12) return userExponent + 3;
  return std::nullopt;
}

std::optional<int> UnitStepDown(int baseExponent, int userExponent) {
  if (baseExponent + userExponent > -15) return userExponent - 3;
  return std::nullopt;
}

// ---- Markers ------------------------------------------------------------------

std::string NextMarkerName(const CXYMarkerArray& markers) {
  // Unsigned, so bytes above 0x7F rank after the letters. Gaps are not refilled: "A" and "C" give
  // "D". Names starting below 'A', such as digits, do not count.
  unsigned char highest = 'A' - 1;
  for (int i = 0; i < markers.GetCount(); ++i) {
    const CXYMarker* marker = markers.XMarkerGetAt(i);
    if (!marker || marker->m_strName.empty()) continue;
    highest = std::max(highest, static_cast<unsigned char>(marker->m_strName[0]));
  }
  // Past the last byte value there is no next letter; the name repeats it
  // rather than wrapping to a control character.
  const unsigned char next = highest == 0xFF ? highest : static_cast<unsigned char>(highest + 1);
  return std::string(1, static_cast<char>(next));
}

int SelectedMarkerIndex(bool recordShown, int curveCount, int chartSelected, int markerCount) {
  if (!recordShown || curveCount < 1) return -1;
  if (chartSelected < 0 || chartSelected >= markerCount) return -1;
  return chartSelected;
}

int NextMarkerIndex(int selected, int count) {
  if (count <= 0) return -1;
  // A selection that is out of range, for instance after markers were deleted, restarts at the
  // first marker.
  if (selected < 0 || selected >= count - 1) return 0;
  return selected + 1;
}

int PreviousMarkerIndex(int selected, int count) {
  if (count <= 0) return -1;
  if (selected <= 0 || selected >= count) return count - 1;
  return selected - 1;
}

int DisplayMarkerType(int type, int curves) {
  if (curves >= 2) {
    if (type == 3) return 2;
    if (type == 5) return 7;
  }
  return type;
}

uint32_t DisplayMarkerFlags(uint32_t flags, int xKind) {
  // Both bits go first, so a copy never carries the bit of another x kind beside the current one.
  flags &= ~(uint32_t{CXYMarker::flagWavelengthAxis} | uint32_t{CXYMarker::flagFrequencyAxis});
  if (xKind == 1) flags |= CXYMarker::flagWavelengthAxis;
  if (xKind == 3) flags |= CXYMarker::flagFrequencyAxis;
  return flags;
}

void PrepareDisplayMarkers(const CXYMarkerArray& record, CXYMarkerArray& display, double xScale, int xKind,
                           int curves) {
  // All changes below go to the copy, so the record's own markers keep their scale, flags and
  // type.
  display.Copy(record);
  for (int i = 0; i < display.GetCount(); ++i) {
    CXYMarker* marker = display.XMarkerGetAt(i);
    marker->m_dXScale = xScale;
    marker->m_dYScale = 1.0;
    marker->m_dwFlags = DisplayMarkerFlags(marker->m_dwFlags, xKind);
    marker->m_nType = DisplayMarkerType(marker->m_nType, curves);
  }
}

void StoreDisplayMarkers(const CXYMarkerArray& display, CXYMarkerArray& record) {
  // Markers are paired by index alone, so both arrays must hold them in the same order.
  const int n = std::min(display.GetCount(), record.GetCount());
  for (int i = 0; i < n; ++i) record.XMarkerGetAt(i)->Copy(*display.XMarkerGetAt(i));
}

// ---- Command rules ------------------------------------------------------------

bool IsDbmSwitchAvailable(int plotType) { return plotType == 5 || plotType == 8; }

// ---- Comment box --------------------------------------------------------------

std::string CommentText(const std::vector<SummaryLine>& lines) {
  std::string text;
  for (const SummaryLine& line : lines) {
    if (!line.value) continue;
    // Tests the text rather than the row number, so skipped rows at the start leave no blank line.
    if (!text.empty()) text += "\r\n";
    if (line.title == "plain")
      text += *line.value;
    else
      text += (line.title.empty() ? line.key : line.title) + "\t: " + *line.value;
  }
  return text;
}

std::vector<SummaryLine> SummaryLines(CMeasurementGeneric* record, CMeasurementSeries* series,
                                      const std::vector<int>& indexes) {
  std::vector<SummaryLine> lines;
  // Without a record, the series' current item supplies only keys and titles. A value the series
  // lacks then stays empty, and CommentText drops the row.
  const CMeasurementGeneric* source = record ? record : (series ? series->GetAt(-1) : nullptr);
  if (!source) return lines;
  std::vector<std::string> keys, titles;
  source->GetSummaryRows(indexes, keys, titles);
  for (size_t i = 0; i < keys.size(); ++i) {
    SummaryLine line{keys[i], i < titles.size() ? titles[i] : std::string(), std::nullopt};
    CPropertyElement* element = series ? series->GetProperties().Find(line.key) : nullptr;
    if (!element && record) element = record->GetProperties().Find(line.key);
    if (element) line.value = element->FormatValue();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<SummaryLine> SummaryLinesOf(CMeasurementGeneric* record, CMeasurementSeries* series,
                                        const std::vector<std::string>& names) {
  std::vector<SummaryLine> lines;
  CMeasurementGeneric* source = record ? record : (series ? series->GetAt(-1) : nullptr);
  if (!source) return lines;
  const bool damaged = !source->GetDamage().empty();
  std::vector<std::string> keys, titles;
  // Rows that come whatever is displayed: the record's own summary.
  source->GetSummaryRows({}, keys, titles);
  // The caller's names count only when the record brings no summary rows of its own.
  if (keys.empty()) {
    std::vector<std::string> resultKeys, resultTitles;
    source->GetResultNames(resultKeys, resultTitles);
    for (const std::string& name : names) {
      const auto at = std::find(resultKeys.begin(), resultKeys.end(), name);
      const size_t index = static_cast<size_t>(at - resultKeys.begin());
      keys.push_back(name);
      // A name that is not a result key gets an empty title, which makes CommentText print the key
      // instead.
      titles.push_back(at != resultKeys.end() && index < resultTitles.size() ? resultTitles[index] : std::string());
    }
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    SummaryLine line{keys[i], i < titles.size() ? titles[i] : std::string(), std::nullopt};
    CPropertyElement* element = series ? series->GetProperties().Find(line.key) : nullptr;
    // Unlike SummaryLines, this also reads values from the series' current item when no record was
    // passed.
    if (!element) element = source->GetProperties().Find(line.key);
    if (element)
      line.value = element->FormatValue();
    else if (damaged && !travo::IsRecordResultKey(line.key))
      line.value = CMeasurementGeneric::kNotAvailable;  // lost with the file's damage
    // A result is evaluated whenever a record is read, damaged or not: one
    // the record holds no value of is none its kind has (a SOP record has no
    // DGD, a power record no "Loss"), and the whole file shows no such line.
    lines.push_back(std::move(line));
  }
  // Added even when there are no other rows, so the damage notice still reaches the comment.
  if (damaged)
    lines.push_back({"Damage", CMeasurementGeneric::kDamagedLabel, std::string(CMeasurementGeneric::kDamagedText)});
  return lines;
}

int CommentBoxHeight(const std::string& text) {
  // Relies on the "\r\n" that CommentText puts between rows: three rows hold two returns and give
  // 45, and empty text still gives 15.
  return (static_cast<int>(std::count(text.begin(), text.end(), '\r')) + 1) * 15;
}

Rect CommentBoxRect(int width, int height, int boxWidth, int boxHeight) {
  // An 800 x 600 chart with a 290 x 60 box gives left 510, top 490, right 790, bottom 550. The
  // right inset comes out of the box, which is 280 wide.
  return Rect{width - boxWidth, height - 50 - boxHeight, width - 10, height - 50};
}

// ---- Layout -------------------------------------------------------------------

ViewLayout ComputeViewLayout(const ViewLayoutInput& in) {
  ViewLayout out;
  const int W = in.width, H = in.height;
  // For a width of 800 and a tabs origin of 2 the first button is at 684 and the fifth at 780.
  const int firstButton = W - in.tabsOrigin.x - 114;
  for (int i = 0; i < 5; ++i) out.buttons.push_back({firstButton + 24 * i, 8});
  // Clamped so that a very small view yields empty tabs rather than a negative width.
  const int tabsWidth = std::max(W - in.tabsOrigin.x - 122, 0);
  const int tabsHeight = std::max(H - in.tabsOrigin.y - 2 - (in.recordBarShown ? 20 : 0), 0);
  out.tabsFull = Rect{in.tabsOrigin.x, in.tabsOrigin.y, in.tabsOrigin.x + tabsWidth, in.tabsOrigin.y + tabsHeight};
  // The chart reaches under the buttons' column and starts below the strip.
  out.chart = Rect{out.tabsFull.left, out.tabsFull.top + 20, out.tabsFull.right + 120 - 6, out.tabsFull.bottom - 6};
  // The 20 px strip and 6 px inset can exceed a low view's height; the chart then collapses to
  // zero height instead of turning over.
  if (out.chart.bottom < out.chart.top) out.chart.bottom = out.chart.top;
  if (out.chart.right < out.chart.left) out.chart.right = out.chart.left;
  out.tabs = Rect{out.tabsFull.left, out.tabsFull.top, out.tabsFull.right, out.tabsFull.top + 21};
  out.edit = Rect{in.editOrigin.x, H - 22, in.editOrigin.x + in.editWidth, H - 2};
  const int barLeft = out.edit.right + 2;
  // The bar takes what is left beside the edit, and has zero width when nothing is left.
  out.bar = Rect{barLeft, H - 22, std::max(W - 2, barLeft), H - 2};
  return out;
}

// ---- Axis scale persistence -----------------------------------------------------

CPropertyList* ScaleSettingsOf(CDeviceGeneric* device) {
  if (!device) return nullptr;
  const CRuntimeClass* polarimeter = CRuntimeClass::FromName("CDevicePolarimeter");
  if (polarimeter && device->IsKindOf(polarimeter)) return device->GetSettings();
  // This list follows the present record, so the pointer should be fetched anew for each use
  // rather than kept.
  if (CMeasurementGeneric* record = device->GetCurrentMeasurement(-1)) return &record->GetProperties();
  return nullptr;
}

bool RestoreAxisScale(const CPropertyList& settings, const std::string& key, CXGraphAxis& axis) {
  // One byte more than a blob holds tells a longer one apart.
  unsigned char bytes[sizeof(CXGraphScaleInfo) + 1] = {};
  const int copied = settings.GetBytesToBuffer(key, bytes, static_cast<int>(sizeof(bytes)));
  // Checked before the conversion, so a short blob is never read as a full structure.
  if (copied != static_cast<int>(sizeof(CXGraphScaleInfo))) return false;
  return axis.SetScaleInfo(ScaleInfoFromBytes(bytes));
}

void SaveAxisScale(CPropertyList& settings, const std::string& key, CXGraphAxis& axis) {
  const CXGraphScaleInfo info = axis.GetScaleInfo();
  // The structure's memory is the stored format: a change to its size makes RestoreAxisScale
  // reject every blob saved before.
  settings.SetBytes(key, &info, sizeof(info));
}

}  // namespace travo::chart
