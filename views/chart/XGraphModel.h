// The chart's objects without the window: curves, axes and labels, what the
// chart view sets and reads, and the axis rules (fit, preset, typed range,
// zoom, scale blob). CXGraph (XGraph.h) is the window that paints them.
// Plain C++, tested without Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "XYMarker.h"
#include "chart/ChartLogic.h"

class CXGraphModel;

namespace travo::chart {
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};
}  // namespace travo::chart

// Colours are COLORREF values, 0x00BBGGRR.
using XGraphColor = uint32_t;

class CXGraphObject {
 public:
  virtual ~CXGraphObject() = default;
  void SetRect(const travo::chart::Rect& rect);
  const travo::chart::Rect& GetRect() const { return m_rect; }
  void SetVisible(bool visible);
  bool IsVisible() const { return m_bVisible; }

 protected:
  explicit CXGraphObject(CXGraphModel* owner) : m_pOwner(owner) {}
  void Changed();

  CXGraphModel* m_pOwner;
  travo::chart::Rect m_rect;
  bool m_bVisible = true;
};

// A text box inside the chart, placed in its rectangle (chart coordinates).
class CXGraphLabel : public CXGraphObject {
 public:
  // Text alignment bits: 0x1 centred, 0x2 right, 0x4 vertically centred,
  // 0x8 bottom, 0x40 tabs expanded (the comment box's "title\t: value").
  // Box alignment: the same centre/right/bottom bits say which corner of the
  // rectangle the box, sized to its text, keeps to (10 = bottom right).
  enum : int { alignCenter = 0x1, alignRight = 0x2, alignVCenter = 0x4, alignBottom = 0x8, alignExpandTabs = 0x40 };

  explicit CXGraphLabel(CXGraphModel* owner) : CXGraphObject(owner) {}
  void SetText(const std::string& text);
  const std::string& GetText() const { return m_strText; }
  void SetAlignment(int alignment);
  int GetAlignment() const { return m_nAlignment; }
  void SetBoxAlignment(int alignment);
  int GetBoxAlignment() const { return m_nBoxAlignment; }

 private:
  std::string m_strText;
  int m_nAlignment = 0;
  int m_nBoxAlignment = 0;
};

// One curve: its own copy of the points, its style and curve 0's display
// copy of the record's markers.
class CXGraphDataSerie : public CXGraphObject {
 public:
  // Point symbols drawn at each point when markers are shown.
  enum : int { symbolSquare = 0, symbolCircle = 1, symbolTriangle = 2, symbolCross = 3 };

  explicit CXGraphDataSerie(CXGraphModel* owner) : CXGraphObject(owner) {}
  void SetLabel(const std::string& label);
  const std::string& GetLabel() const { return m_strLabel; }
  void SetColor(XGraphColor color);
  XGraphColor GetColor() const { return m_color; }
  void SetMarkerType(int type);
  int GetMarkerType() const { return m_nMarkerType; }
  void SetMarkerSize(int size);
  int GetMarkerSize() const { return m_nMarkerSize; }
  void SetShowMarker(bool show);
  bool GetShowMarker() const { return m_bShowMarker; }

  // The display markers (curve 0's are drawn). The view replaces them with a
  // copy of the record's and copies them back after markers-moved.
  CXYMarkerArray& GetMarkers() { return m_Markers; }
  const CXYMarkerArray& GetMarkers() const { return m_Markers; }
  int XMarkerGetCount() const { return m_Markers.GetCount(); }
  CXYMarker* XMarkerGetAt(int index) const { return m_Markers.XMarkerGetAt(index); }

  const std::vector<tagDataPoint>& GetPoints() const { return m_Points; }
  int GetXAxisIndex() const { return m_nXAxis; }
  int GetYAxisIndex() const { return m_nYAxis; }
  bool IsAscending() const { return m_bAscending; }
  // The curve's y at display x (see travo::chart::CurveValueAt).
  std::optional<double> ValueAt(double x) const;

 private:
  friend class CXGraphModel;
  std::vector<tagDataPoint> m_Points;
  bool m_bAscending = false;
  int m_nXAxis = 0, m_nYAxis = 0;
  std::string m_strLabel;
  XGraphColor m_color = 0xFF0000;
  int m_nMarkerType = symbolSquare;
  int m_nMarkerSize = 4;
  bool m_bShowMarker = false;
  CXYMarkerArray m_Markers;
};

// One axis. Its range is public: the axis page writes the typed range and
// then calls UpdateScale(). The scale mode (travo::chart::kMode*) is public
// too: the view writes 2 or 4 and clears bit 0 to reset a user's range.
//
// The axis follows its curves' data (refits whenever they or the mode
// change) while auto scale is on, bit 0 of the mode is clear and a fit bit
// is set. Otherwise the range stays where the last UpdateScale, a typed
// range, a zoom or a scale blob put it.
class CXGraphAxis : public CXGraphObject {
 public:
  CXGraphAxis(CXGraphModel* owner, bool isX, int index) : CXGraphObject(owner), m_bIsX(isX), m_nIndex(index) {}

  double m_fMin = 0.0;
  double m_fMax = 1.0;
  int m_nScaleMode = travo::chart::kModeFit;

  int GetIndex() const { return m_nIndex; }

  // The text shown beside the axis; with usePrefix (1) every "%c" becomes
  // the prefix letter of 10^exponent (f p n u m, none, k M G T).
  void SetLabel(const std::string& text, int exponent, int usePrefix);
  std::string GetLabel() const { return travo::chart::ApplyUnitPrefix(m_strLabel, m_nExponent, m_bUsePrefix); }
  // The tick labels' format, applied with travo::FormatNumber ("%g" when empty).
  void SetDisplayFmt(const std::string& format);
  const std::string& GetDisplayFmt() const { return m_strFormat; }
  std::string FormatValue(double value) const;
  // Small pointers on the axis at the display markers of curve 0.
  void SetShowMarker(bool show);
  bool GetShowMarker() const { return m_bShowMarker; }
  void SetAutoScale(bool autoScale);
  bool GetAutoScale() const { return m_bAutoScale; }
  // Ticks are never closer than this (values <= 0 or not finite: no limit).
  void SetMinTickSize(double size);
  double GetMinTickSize() const { return m_fMinTickSize; }

  // With auto scale: fits to the data (mode, preset, minimum tick size).
  // Without: keeps the typed range, made usable (a non-finite end keeps the
  // old one, an empty or reversed range is widened).
  void UpdateScale();
  // A range for the data [min, max] (non-finite values ignored): the preset
  // (lo, hi) when hi >= lo, else [min, max] rounded out to whole ticks; 0
  // included in mode 4. The preset is kept for later fits until the next
  // call; (0, -1) and (1e10, -1e10) mean none.
  void UpdateScale(double min, double max, double lo, double hi);

  CXGraphScaleInfo GetScaleInfo();
  // Applies the blob when IsValidScaleInfo accepts it (true); otherwise the
  // axis stays as it is (false).
  bool SetScaleInfo(const CXGraphScaleInfo& info);

  // A range that every fit takes in beside the data (none: the data alone):
  // the span a run that fills its record point by point is planned over, so
  // that the axis shows the run's whole span from its first point on.
  void SetSpan(const std::optional<travo::chart::Range>& span);

  // The lowest value the quantity on this axis can take (none: no limit):
  // a fit to data at or above it never starts below it, so a DGD that
  // reaches 0 is not drawn on an axis that reaches into negative delays.
  void SetFloor(std::optional<double> floor);
  const std::optional<double>& GetFloor() const { return m_floor; }

  // The range used for drawing: the public fields made usable.
  travo::chart::Range GetEffectiveRange() const;
  const std::optional<travo::chart::Range>& GetPreset() const { return m_preset; }
  // Refits when the axis follows its data and something changed since the
  // last fit (the chart calls it before it draws or reads ranges).
  void Prepare();

 private:
  friend class CXGraphModel;
  bool FollowsData() const;
  void Fit();
  std::optional<travo::chart::Range> DataExtent() const;

  bool m_bIsX;
  int m_nIndex;
  std::string m_strLabel;
  int m_nExponent = 0;
  bool m_bUsePrefix = false;
  std::string m_strFormat;
  bool m_bShowMarker = false;
  bool m_bAutoScale = true;
  double m_fMinTickSize = 0.0;
  std::optional<travo::chart::Range> m_preset;
  std::optional<travo::chart::Range> m_span;
  std::optional<double> m_floor;
  // What the last fit saw; a refit happens when any of it differs.
  struct FitKey {
    uint64_t dataVersion = ~0ull;
    int mode = -1;
    bool autoScale = false;
    double minTick = -1;
    bool operator==(const FitKey&) const = default;
  } m_lastFit;
};

// The chart without its window.
class CXGraphModel {
 public:
  static constexpr int kMaxCurves = 1024;
  static constexpr int kMaxAxes = 8;

  CXGraphModel();
  virtual ~CXGraphModel();
  CXGraphModel(const CXGraphModel&) = delete;
  CXGraphModel& operator=(const CXGraphModel&) = delete;

  // Creates curve `curve` (and empty ones before it) or replaces its
  // points; the points are copied. The flag is accepted for callers and has
  // no effect. Null for a curve or axis index out of range.
  CXGraphDataSerie* SetData(const tagDataPoint* points, int count, int curve, int xAxis, int yAxis,
                            bool autoDelete = false);
  CXGraphDataSerie* GetCurve(int index) const;
  int GetCurveCount() const { return static_cast<int>(m_Curves.size()); }
  // Removes the curve; later curves move down by one.
  void DeleteCurve(int index);

  CXGraphAxis* GetXAxis(int index) const;
  CXGraphAxis* GetYAxis(int index) const;

  // A label owned by the chart, placed at `rect` (chart coordinates).
  CXGraphLabel* InsertLabel(const travo::chart::Rect& rect, const std::string& text);
  int GetLabelCount() const { return static_cast<int>(m_Labels.size()); }
  CXGraphLabel* GetLabel(int index) const;

  void SetInnerColor(XGraphColor color);
  XGraphColor GetInnerColor() const { return m_innerColor; }
  void SetShowLegend(bool show);
  bool GetShowLegend() const { return m_bShowLegend; }

  // Zoom: the present ranges of every axis are pushed, the given ones set
  // and held (mode bit 0). RestoreLastZoom goes back one step; with nothing
  // to go back to it releases every held axis so it fits its data again.
  void ZoomTo(const std::vector<std::pair<CXGraphAxis*, travo::chart::Range>>& ranges);
  void RestoreLastZoom();
  size_t GetZoomDepth() const { return m_ZoomStack.Depth(); }
  // Every axis back to its data: zoom steps dropped, bit 0 cleared.
  void FitAll();

  // The selected display marker of curve 0: index (-1 none) and pointer.
  int m_nSelectedMarker = -1;
  CXYMarker* m_pSelectedMarker = nullptr;
  // Makes marker `index` of curve 0 the selected one (flag bit, index,
  // pointer); -1 clears the selection.
  void SelectMarker(int index);
  // Where a display marker of curve 0 stands on the x axis; NaN when there
  // is no such marker or its position is not finite.
  double MarkerDisplayX(int index) const;
  // Moves display marker `index` of curve 0 to display x (inverse of
  // MarkerDisplayX, through its wavelength or frequency setter when its
  // axis bit says so); its y becomes the curve's value there.
  void MoveMarkerTo(int index, double displayX);

  // Every axis's Prepare.
  void PrepareScales();
  uint64_t GetDataVersion() const { return m_dataVersion; }

 protected:
  // Something shown changed; the window repaints.
  virtual void OnModelChanged() {}

 private:
  friend class CXGraphObject;
  friend class CXGraphAxis;
  void NotifyChanged() { OnModelChanged(); }
  CXGraphAxis* Axis(std::vector<std::unique_ptr<CXGraphAxis>>& axes, int index, bool isX);
  void DataChanged();

  std::vector<std::unique_ptr<CXGraphDataSerie>> m_Curves;
  std::vector<std::unique_ptr<CXGraphAxis>> m_XAxes, m_YAxes;
  std::vector<std::unique_ptr<CXGraphLabel>> m_Labels;
  travo::chart::ZoomStack m_ZoomStack;
  XGraphColor m_innerColor = 0xFFFFFF;
  bool m_bShowLegend = false;
  uint64_t m_dataVersion = 0;
};
