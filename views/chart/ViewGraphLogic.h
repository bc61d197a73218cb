// What the chart view (CViewGraph) decides without pixels: the points
// buffer, the x-axis units of each record kind, the unit steps of an axis,
// marker names, selection and display copies, the enable rules of its
// commands, the comment text and box, the layout arithmetic and where the
// axis scales persist. Plain C++ over the records, devices and the chart
// model; the widget applies what this computes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/ChartLogic.h"
#include "chart/XGraphModel.h"

class CDeviceGeneric;
class CMeasurementGeneric;
class CMeasurementSeries;
class CPropertyList;
class CXYMarkerArray;

namespace travo::chart {

// ---- Points buffer.

// The points of every curve of one update: curve c of n starts at element
// c * (capacity / n). It only grows: a smaller need reuses it, a larger one
// replaces it (contents dropped). A need it cannot meet (above the limit, an
// overflowing product, a failed allocation) leaves it as it was and says so,
// so the caller ends the update without drawing.
class PointsBuffer {
 public:
  // 1 GiB of points: far beyond what a record holds.
  static constexpr size_t kDefaultMaxPoints = size_t{1} << 26;

  explicit PointsBuffer(size_t maxPoints = kDefaultMaxPoints) : m_maxPoints(maxPoints) {}

  // Room for rows x curves points (curves below 1 count as 1); on success
  // the curves per buffer become `curves`. False when the room cannot be
  // made; the buffer is then unchanged.
  bool Reserve(int rows, int curves);
  // One point (0, 0), as a fresh chart shows.
  void ResetToOnePoint();

  tagDataPoint* Data() { return m_points.data(); }
  size_t Capacity() const { return m_points.size(); }
  int CurvesPerBuffer() const { return m_curves; }
  // Start of curve c; null when c is not below the curves per buffer.
  tagDataPoint* Curve(int c);

 private:
  size_t m_maxPoints;
  std::vector<tagDataPoint> m_points;
  int m_curves = 1;
};

// ---- Axis units.

// How the x values of an axis kind (0 point index, 1 wavelength, 2 time, 3
// frequency) are shown: the base exponent of the unit, the factor that
// turns a record's x into base units, and the tick format. A kind outside
// 0..3 keeps the given base exponent and format with factor 1.
struct XAxisUnit {
  int baseExponent = 0;
  double factor = 1.0;
  std::string format = "%.0f";
};
XAxisUnit XAxisUnitForKind(int kind, int currentBaseExponent, const std::string& currentFormat);

// 10^(-(user) - (base)): what a value in base units is multiplied by to
// show it in the axis's unit.
double AxisScale(int baseExponent, int userExponent);

// The unit steps of an axis (commands x/y unit up and down): a step of 3 up
// while base + user < 12, down while base + user > -15; none past the ends.
std::optional<int> UnitStepUp(int baseExponent, int userExponent);
std::optional<int> UnitStepDown(int baseExponent, int userExponent);

// ---- Markers.

// Name of a new marker: the character after the highest first character of
// the existing names, counting from the one before 'A' (so the first is
// "A").
std::string NextMarkerName(const CXYMarkerArray& markers);

// The selected marker: the chart's selected index when a record is shown,
// the chart has curves and the index names one of the record's markers;
// else -1.
int SelectedMarkerIndex(bool recordShown, int curveCount, int chartSelected, int markerCount);
// Next: the one after the selected, wrapping to 0 (0 when none is
// selected). Previous: the one before, the last from the first or from
// none. -1 without markers.
int NextMarkerIndex(int selected, int count);
int PreviousMarkerIndex(int selected, int count);

// The display type of a record marker's copy on a chart with `curves`
// curves: with two or more, 3 becomes 2 and 5 becomes 7.
int DisplayMarkerType(int type, int curves);
// The flag word of a display copy: the axis bits cleared, then the
// wavelength bit for x kind 1 or the frequency bit for kind 3.
uint32_t DisplayMarkerFlags(uint32_t flags, int xKind);
// Curve 0's display markers as copies of the record's (see above), each
// with x scale `xScale` and y scale 1.
void PrepareDisplayMarkers(const CXYMarkerArray& record, CXYMarkerArray& display, double xScale, int xKind, int curves);
// Copies display marker i back into the record for every i below both
// counts.
void StoreDisplayMarkers(const CXYMarkerArray& display, CXYMarkerArray& record);

// ---- Command rules.

// The dBm/mW switch applies to power plots (types 5 and 8) only.
bool IsDbmSwitchAvailable(int plotType);

// ---- Comment box.

// One summary row: its key and title; the value's display text when the
// series or the record holds the key.
struct SummaryLine {
  std::string key;
  std::string title;
  std::optional<std::string> value;
};
// "title\t: value" per row with a value ("value" for the title "plain",
// "key\t: value" for an empty title), joined by "\r\n".
std::string CommentText(const std::vector<SummaryLine>& lines);
// The rows of the displayed results (`indexes`) of the record, or of the
// series' current item without a record; values from the series' list
// first, else the record's.
std::vector<SummaryLine> SummaryLines(CMeasurementGeneric* record, CMeasurementSeries* series,
                                      const std::vector<int>& indexes);
// The rows of the displayed names (`names`, in their order): a result key
// of the record under its title ("PMD" as "Average DGD (PMD)"), any other
// name under itself ("Wavelength", "Samples", "Date"); values from the
// series' list first, else the record's. A record with a summary of its
// own (an imported result table) keeps that. A record read from a damaged
// file shows "n/a" for a name it has no value of, and a last row that says
// it is damaged.
std::vector<SummaryLine> SummaryLinesOf(CMeasurementGeneric* record, CMeasurementSeries* series,
                                        const std::vector<std::string>& names);
// (carriage returns + 1) x 15.
int CommentBoxHeight(const std::string& text);
// The box inside a chart of width x height: right 10 px in, bottom 50 px up.
Rect CommentBoxRect(int width, int height, int boxWidth, int boxHeight);

// ---- Layout.

struct Point {
  int x = 0, y = 0;
};
struct ViewLayoutInput {
  int width = 0, height = 0;  // the view
  Point tabsOrigin;           // top left of the plot tabs
  Point editOrigin;           // left of the record edit (its y is ignored)
  int editWidth = 50;
  bool recordBarShown = false;
};
struct ViewLayout {
  std::vector<Point> buttons;  // the five buttons, left to right
  Rect tabsFull;               // the tabs before they shrink to their strip
  Rect tabs;                   // the tab strip (21 px high)
  Rect chart;
  Rect edit;
  Rect bar;
};
ViewLayout ComputeViewLayout(const ViewLayoutInput& in);

// ---- Axis scale persistence.

// Where a device's chart views keep their axis scales and the dBm choice: a
// polarimeter's own property list, else the property list of the device's
// present record (data set -1); null when neither exists.
CPropertyList* ScaleSettingsOf(CDeviceGeneric* device);
// Applies the 80-byte blob stored under `key` to the axis. A missing key, a
// blob of another length and one the axis refuses (foreign, NaN, empty
// range) leave the axis as it was; true when applied.
bool RestoreAxisScale(const CPropertyList& settings, const std::string& key, CXGraphAxis& axis);
// Stores the axis's blob under `key` as raw bytes.
void SaveAxisScale(CPropertyList& settings, const std::string& key, CXGraphAxis& axis);

}  // namespace travo::chart
