// CViewGraph: the document view that draws one plot (data set) of a device
// or measurement application, live or from a stored document, as curves in
// the chart control CXGraph.
//
// Form 165: the plot tabs (1243, one tab per plot of the device), the chart
// (1001) below the tab strip, a column of buttons right of the tabs (1333
// auto X, 1334 auto Y, 1335 include zero, 1337 show comment: toggles; 1338
// add marker) and, for a data set of two or more records, the record edit
// (1117) and bar (1119) along the bottom.
//
// Every refresh goes through UpdateChart: the record bar, the drawn record
// (a PMD record's sub-table for plot type 15), the points buffer, the y and
// x units, the curves of travo::chart::BuildCurves / ApplyCurves, the stored
// axis scales and the record's markers. The styling, the stored scales and
// the dBm choice are applied only on the first update after SelectDataSet
// or hints 0 and 4, so a live device can redraw on every tick.
//
// Axis scales ("XScaleInfo", "YScaleInfo<quantity>", 80 raw bytes each) and
// "DispdBm" persist in the device's scale settings
// (travo::chart::ScaleSettingsOf); they are saved when the view goes and
// when the user zooms, and read back on the next SelectDataSet. A blob that
// is missing, of another length or refused by the axis leaves the axis
// fitting its data.
//
// The auto-scale, include-zero and show-comment switches and the marker type
// for new markers are shared by all chart views of the process (not saved).
//
// Registered for creation by name as "CViewGraph". The document templates
// create it, SetDocument, OnInitialUpdate, and route the application's update
// hints to OnUpdate; devices find it as a travo::IPlotView. GUI thread only.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CommandIds.h"
#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "ViewBase.h"
#include "chart/ViewGraphLogic.h"

class CEditFormat;
class CMeasurementGeneric;
class CMeasurementPMD;
class CMeasurementSOP;
class CMeasurementTable;
class CXButtonXP;
class CXGraph;
class CXGraphLabel;
class QMenu;
class QScrollBar;
class QTabBar;

class CViewGraph : public CViewBase, public travo::IPlotView {
  Q_OBJECT
  DECLARE_DYNCREATE(CViewGraph)

 public:
  // Form 165 and its controls.
  static constexpr int kTemplateId = 165;
  static constexpr int kRecordEditId = 1117;
  static constexpr int kRecordBarId = 1119;
  static constexpr int kTabsId = 1243;
  static constexpr int kAutoXId = 1333;
  static constexpr int kAutoYId = 1334;
  static constexpr int kIncludeZeroId = 1335;
  static constexpr int kShowCommentId = 1337;
  static constexpr int kAddMarkerId = 1338;

  // Update hints (the application's device events) the view acts on or sends.
  enum : uint32_t {
    kHintAll = 0,
    kHintDeviceData = 2,
    kHintSettings = 4,
    kHintGallery = 8,
    kHintResetScaleModes = 32,
    kHintViewActivated = 2048,
    kHintResultsEvaluated = 4096,
  };

  // What all chart views of the process share.
  struct SharedState {
    bool autoX = true;
    bool autoY = true;
    bool includeZero = false;
    bool showComment = true;
    int markerType = 5;
  };
  static SharedState& Shared();

  explicit CViewGraph(QWidget* parent = nullptr);
  ~CViewGraph() override;

  // Creates the chart, lays out, and selects a stored document's data.
  void OnInitialUpdate();
  // The application's update hints: `object` is the event's argument.
  void OnUpdate(CObject* sender, uint32_t hint, std::intptr_t object);
  // Shows plot `index` of the device; negative: the present one, or the
  // default plot when there is none or it is past the plot count.
  void SelectDataSet(int index);
  // The show-comment switch (shared and the view's), then the comment again.
  void SetOptions(int show);
  // One refresh of the drawn data (see the file comment).
  void UpdateChart();
  // Broadcasts that this view became the active one.
  void OnActivateView(bool activate);

  // The device of the document (see CViewBase::GetDevice).
  CDeviceGeneric* GetDevice() const override { return CViewBase::GetDevice(); }
  int GetDataSetIndex() const { return m_nDataSet; }

  // travo::IPlotView.
  Kind GetKind() const override { return Kind::Chart; }
  travo::IDocumentTemplate* GetTemplate() const override { return m_pTemplate; }
  int GetPlotIndex() const override { return m_nDataSet; }
  // Applies the auto-scale buttons and updates (devices call it after
  // changing data).
  void Redraw() override;
  // A device sets these on the window it opens for a picture of its plot
  // (a report's) and closes again: they switch this window's comment only,
  // so the charts opened later show theirs as the user last set it.
  void SetOptions(unsigned options) override { ShowComment(options != 0); }
  void SetDisplaySwitches(bool on) override { ShowComment(on); }
  // `size` in pixels: the low 16 bits the width, the high 16 bits the
  // height (0: as wide as high); 0 or less: the chart's own size.
  void SaveImage(const std::string& path, int size) override;
  void PostClose() override { PostCloseFrame(); }
  void DestroyFrame() override;
  // The template whose document the view shows (set by its creator).
  void SetTemplate(travo::IDocumentTemplate* documentTemplate) { m_pTemplate = documentTemplate; }

  // Record bar: a scroll code (travo::poincare::kLineLeft ...) and the thumb.
  void OnHScroll(int code, int thumb);
  void OnTabSelected(int index);

  // Markers (on the shown record).
  void AddMarker();
  void DeleteMarker();
  void NextMarker();
  void PreviousMarker();
  void SetSelectedMarkerType(int type);
  void StoreMarkers();
  int GetSelectedMarker() const;

  // The chart's messages.
  void OnScalesChanged(int byUser);
  void OnAxisProperties();

  // Auto-scale buttons into the shared state and the axes' scale modes.
  void ApplyAutoScaling(bool update);
  void SaveScales();

  // Fills the context menu for a click at `chartPos` (chart coordinates).
  void BuildContextMenu(QMenu& menu, const QPoint& chartPos);

  // For tests and the devices.
  CXGraph* GetChart() const { return m_pChart; }
  CXGraphLabel* GetCommentLabel() const { return m_pCommentLabel; }
  const std::string& GetCommentText() const { return m_strComment; }
  QTabBar* GetTabs() const { return m_pTabs; }
  QScrollBar* GetRecordBar() const { return m_pRecordBar; }
  CEditFormat* GetRecordEdit() const { return m_pRecordEdit; }
  CXButtonXP* GetButton(int id) const;
  bool IsRecordBarShown() const { return m_bRecordBarShown; }
  int GetPlotType() const { return m_nPlotType; }
  int GetYUserExponent() const { return m_nYUserExponent; }
  double GetXScale() const;
  // The span of wavelengths the drawn PMD record's run is planned over
  // (its properties travo::kPlannedStartKey and kPlannedStopKey),
  // in the x axis's units with `xScale`; none for another record, another
  // x axis or no such span.
  std::optional<travo::chart::Range> PlannedSpan(double xScale) const;
  // What a marker's record position is multiplied by to stand on the x
  // axis: the x scale times the x factor (markers on a wavelength axis keep
  // nanometres, as the record's x values do).
  double GetMarkerScale() const;
  CMeasurementGeneric* GetRecord() const { return m_pRecord; }
  const std::string& GetXScaleKey() const { return m_strXScaleKey; }
  const std::string& GetYScaleKey() const { return m_strYScaleKey; }
  // Updates the chart last ended before drawing (a buffer that could not
  // grow); for tests.
  int GetAbandonedUpdates() const { return m_nAbandonedUpdates; }
  // Limits the points buffer (tests of a failed enlargement).
  void SetPointsLimit(size_t maxPoints);

  std::optional<std::string> GetToolTipText(int controlId) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void MapCommands();
  void LayoutControls();
  void FillTabs();
  void StepTab(int delta);
  void UpdateRecordBar();
  void SetRecordBarShown(bool shown);
  // The view's show-comment switch and button, then the comment again.
  void ShowComment(bool show);
  void RebuildComment();
  void PositionCommentBox();
  void RestoreScales();
  void PrepareMarkers();
  void SelectMarkerAt(int index);
  void ToggleButton(int id);
  void StepUnit(bool xAxis, bool up);
  void ChangeXUnit();
  void ToggleDbm();
  void OpenMeasurementProperties();
  void Analysis();
  void MoveToGallery();
  void ExportMatlab();
  void RestoreZoom();
  void ConnectFrame();
  CPropertyList* ScaleSettings() const;

  CXGraph* m_pChart = nullptr;
  CXGraphLabel* m_pCommentLabel = nullptr;
  std::string m_strComment;
  QPoint m_ChartOffset{0, 24};
  int m_nCommentHeight = 60;
  int m_nCommentWidth = 290;
  bool m_bSubTable = false;
  bool m_bNeedsReset = true;
  bool m_bRecordBarShown = false;
  travo::chart::PointsBuffer m_Points;
  int m_nAxisIndex = 0;
  bool m_bShowDbm = true;
  int m_nYBaseExponent = 0;
  int m_nYUserExponent = 0;
  int m_nXBaseExponent = 0;
  int m_nXUserExponent = 0;
  double m_dXFactor = 1.0;
  int m_nXKind = 0;
  std::string m_strXLabel = "DataPoints";
  std::string m_strXFormat = "%.0f";
  int m_nPlotType = -1;
  CMeasurementGeneric* m_pRecord = nullptr;
  // The copy m_pRecord points into when the device's record is filled by
  // another thread (GetMeasurementForView).
  std::unique_ptr<CMeasurementGeneric> m_LiveCopy;
  CMeasurementGeneric* m_pDrawnRecord = nullptr;
  CMeasurementSOP* m_pSOP = nullptr;
  CMeasurementPMD* m_pPMD = nullptr;
  CMeasurementTable* m_pTable = nullptr;
  int m_nDataSet = -1;
  bool m_bSetupNeeded = true;
  CEditFormat* m_pRecordEdit = nullptr;
  QScrollBar* m_pRecordBar = nullptr;
  QTabBar* m_pTabs = nullptr;
  QPoint m_TabsOrigin{2, 2};
  QPoint m_EditOrigin{2, 0};
  std::string m_strXScaleKey, m_strAppliedXScaleKey;
  std::string m_strYScaleKey, m_strAppliedYScaleKey;
  CXButtonXP* m_pButtons[5] = {};
  bool m_bShowComment = true;
  std::string m_strCaptionName;
  travo::IDocumentTemplate* m_pTemplate = nullptr;
  bool m_bFillingTabs = false;
  bool m_bFrameConnected = false;
  int m_nAbandonedUpdates = 0;
};
