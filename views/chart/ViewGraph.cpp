/*
 * Shows a device's plots as a tabbed chart with a record scroll bar, scaling buttons, markers and
 * a comment box. Choosing a plot goes through SelectDataSet, which marks a reset and calls
 * OnUpdate; from there UpdateChart fetches the record, turns its x values into display units, has
 * the curves built and applied, and then restores scales and markers. Commands change a mode, an
 * exponent or the record first and then take the same way. Toggle states and the marker type are
 * shared between views, while axis ranges are kept in the device's settings under scale keys. The
 * chart exists only from OnInitialUpdate on, so code that can run earlier has to test m_pChart.
 */
#include "chart/ViewGraph.h"

#include <QContextMenuEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTabBar>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "DeviceGallery.h"
#include "DeviceGeneric.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "MeasurementGeneric.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "MeasurementTable.h"
#include "PlannedSpan.h"
#include "PropertyList.h"
#include "StoredDoc.h"
#include "buttons/XButtonXP.h"
#include "chart/ChartCurves.h"
#include "chart/ViewGraphSheets.h"
#include "chart/XGraph.h"
#include "layout/ControlId.h"
#include "poincare/PoincareLogic.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "sheets/EvaluationCatalogue.h"

using namespace travo::chart;

namespace {

// The buttons right of the tabs, in their order on the form, with their
// icons.
constexpr int kButtonIds[5] = {CViewGraph::kAutoXId, CViewGraph::kAutoYId, CViewGraph::kIncludeZeroId,
                               CViewGraph::kShowCommentId, CViewGraph::kAddMarkerId};
// Matched to kButtonIds by index. OnInitialUpdate relies on the order as well: it makes the first
// four toggles and leaves the last, which adds a marker, a plain push button.
constexpr int kButtonIcons[5] = {330, 331, 332, 307, 399};
constexpr int kButtonSide = 22;

// Carries an object's address as the argument of an update hint. OnUpdate compares it with the
// address of its own device, so data hints of another device do not redraw this view.
std::intptr_t AsArgument(const void* object) { return reinterpret_cast<std::intptr_t>(object); }

}  // namespace

IMPLEMENT_DYNCREATE(CViewGraph, CViewBase)

CViewGraph::SharedState& CViewGraph::Shared() {
  // Built at the first call and then common to the views of the program. A view reads it when it
  // is created and initialised; views already open keep their own button states until they are
  // used.
  static SharedState state;
  return state;
}

CViewGraph::CViewGraph(QWidget* parent) : CViewBase(parent) {
  travo::SetControlId(this, kTemplateId);
  resize(590, 170);
  m_bShowComment = Shared().showComment;

  m_pTabs = new QTabBar(this);
  travo::SetControlId(m_pTabs, kTabsId);
  m_pTabs->setExpanding(false);
  m_pTabs->setDrawBase(true);
  m_pTabs->move(m_TabsOrigin);
  m_pRecordEdit = new CEditFormat("%d", this);
  travo::SetControlId(m_pRecordEdit, kRecordEditId);
  m_pRecordEdit->setGeometry(m_EditOrigin.x(), 0, 50, 20);
  m_pRecordEdit->hide();
  m_pRecordBar = new QScrollBar(Qt::Horizontal, this);
  travo::SetControlId(m_pRecordBar, kRecordBarId);
  m_pRecordBar->setRange(0, 0);
  m_pRecordBar->hide();
  for (int i = 0; i < 5; ++i) {
    auto* button = new CXButtonXP(this);
    travo::SetControlId(button, kButtonIds[i]);
    button->resize(kButtonSide, kButtonSide);
    m_pButtons[i] = button;
  }

  // FillTabs removes and inserts tabs, which moves the current index as well; the flag keeps those
  // moves from being taken for a choice by the user. Index -1 is what Qt reports when the last tab
  // has gone.
  connect(m_pTabs, &QTabBar::currentChanged, this, [this](int index) {
    if (!m_bFillingTabs && index >= 0) OnTabSelected(index);
  });
  // Qt emits actionTriggered after moving the slider position but before changing the value.
  // OnHScroll can therefore still read the old record from value() and work out the step from it;
  // only a drag passes a position of its own.
  connect(m_pRecordBar, &QScrollBar::actionTriggered, this, [this](int action) {
    using namespace travo::poincare;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub:
        OnHScroll(kLineLeft, 0);
        break;
      case QAbstractSlider::SliderSingleStepAdd:
        OnHScroll(kLineRight, 0);
        break;
      case QAbstractSlider::SliderPageStepSub:
        OnHScroll(kPageLeft, 0);
        break;
      case QAbstractSlider::SliderPageStepAdd:
        OnHScroll(kPageRight, 0);
        break;
      case QAbstractSlider::SliderMove:
        OnHScroll(kThumbTrack, m_pRecordBar->sliderPosition());
        break;
      default:
        return;
    }
    // The record chosen here replaces what the scroll bar would do itself.
    m_pRecordBar->setSliderPosition(m_pRecordBar->value());
  });
  // Letting go of the thumb is not one of the slider actions handled above, so the end of a drag
  // comes in through its own signal.
  connect(m_pRecordBar, &QScrollBar::sliderReleased, this, [this] { OnHScroll(travo::poincare::kEndScroll, 0); });
  // The click handlers read the button's state as they find it, whereas the menu commands in
  // MapCommands call ToggleButton first. Toggling here too would count one click twice.
  for (int id : {kAutoXId, kAutoYId, kIncludeZeroId})
    connect(GetButton(id), &QPushButton::clicked, this, [this] { ApplyAutoScaling(true); });
  connect(GetButton(kShowCommentId), &QPushButton::clicked, this,
          [this] { SetOptions(GetButton(kShowCommentId)->ToggleState() ? 1 : 0); });
  connect(GetButton(kAddMarkerId), &QPushButton::clicked, this, [this] { AddMarker(); });
  MapCommands();
}

// Runs while the chart still exists: Qt deletes child widgets only after this body, so SaveScales
// can still read the axes.
CViewGraph::~CViewGraph() {
  // The scales the user left stay with the data for the next view.
  SaveScales();
}

// Gives null for an id that is not in kButtonIds. Callers here use the result without a test, so
// they may pass only ids from that table.
CXButtonXP* CViewGraph::GetButton(int id) const {
  for (int i = 0; i < 5; ++i)
    if (kButtonIds[i] == id) return m_pButtons[i];
  return nullptr;
}

// The base class is asked first and its text wins. An id that neither knows gives nullopt, not an
// empty text.
std::optional<std::string> CViewGraph::GetToolTipText(int controlId) const {
  if (auto text = CViewBase::GetToolTipText(controlId)) return text;
  switch (controlId) {
    case kTabsId:
      return std::string("Click to view plots");
    case kAutoXId:
      return std::string("Auto Scale X-Axis");
    case kAutoYId:
      return std::string("Auto Scale Y-Axis");
    case kIncludeZeroId:
      return std::string("Include 0");
    default:
      return std::nullopt;
  }
}

// ---- Creation and layout ------------------------------------------------------

void CViewGraph::OnInitialUpdate() {
  SharedState& shared = Shared();
  const bool states[4] = {shared.autoX, shared.autoY, shared.includeZero, shared.showComment};
  for (int i = 0; i < 5; ++i) {
    m_pButtons[i]->SetIcon(kButtonIcons[i], travo::kIconLeft, 16, 16);
    if (i < 4) {
      m_pButtons[i]->SetToggleMode(true);
      m_pButtons[i]->SetToggleState(states[i]);
    }
  }
  m_bShowComment = shared.showComment;
  // The chart and its connections are made once; a repeated call keeps them and only sets the
  // buttons and the comment again.
  if (!m_pChart) {
    m_pChart = new CXGraph(this);
    m_pChart->move(m_ChartOffset);
    m_pChart->show();
    m_pChart->ConnectToView(this);
    connect(m_pChart, &CXGraph::scalesChanged, this, &CViewGraph::OnScalesChanged);
    connect(m_pChart, &CXGraph::axisDialogRequested, this, &CViewGraph::OnAxisProperties);
    connect(m_pChart, &CXGraph::markersMoved, this, &CViewGraph::StoreMarkers);
    // Gives the new chart one point from the view's own buffer, so that it has data to show before
    // a record is chosen.
    m_Points.ResetToOnePoint();
    m_pChart->SetData(m_Points.Data(), 1, 0, m_nAxisIndex, m_nAxisIndex, false);
    m_pChart->Zoom(true);
  }
  LayoutControls();
  if (!m_pCommentLabel) {
    m_pCommentLabel = m_pChart->InsertLabel(Rect{100, 100, 300, 300}, "");
    m_pCommentLabel->SetAlignment(CXGraphLabel::alignExpandTabs);
  }
  m_strComment.clear();
  m_pCommentLabel->SetText(m_strComment);
  m_pCommentLabel->SetVisible(false);
  // On the first call LayoutControls ran before the label existed and PositionCommentBox returned
  // at once, so the box has to be placed again here.
  PositionCommentBox();
  ConnectFrame();
  // The index -1 keeps the plot already chosen or takes the device's default one. Without a stored
  // document no plot is selected here, and the chart keeps its single point.
  if (GetStoredDoc()) SelectDataSet(-1);
}

// Connects once. When the view has no MDI sub-window as its frame, the flag stays false and a
// later call can try again.
void CViewGraph::ConnectFrame() {
  if (m_bFrameConnected) return;
  auto* frame = qobject_cast<QMdiSubWindow*>(GetParentFrame());
  if (!frame) return;
  m_bFrameConnected = true;
  connect(frame, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
    // The signal also comes when the window is minimised or maximised. Only the change from
    // inactive to active counts, which gives one broadcast for each activation.
    if ((now & Qt::WindowActive) && !(before & Qt::WindowActive)) OnActivateView(true);
  });
}

void CViewGraph::OnActivateView(bool activate) {
  if (activate) travo::AppDeviceEvents().BroadcastDeviceEvent(this, kHintViewActivated, 0);
}

void CViewGraph::resizeEvent(QResizeEvent* event) {
  CViewBase::resizeEvent(event);
  LayoutControls();
}

void CViewGraph::LayoutControls() {
  ViewLayoutInput in;
  in.width = width();
  in.height = height();
  in.tabsOrigin = {m_TabsOrigin.x(), m_TabsOrigin.y()};
  in.editOrigin = {m_EditOrigin.x(), 0};
  in.editWidth = m_pRecordEdit->width();
  in.recordBarShown = m_bRecordBarShown;
  const ViewLayout layout = ComputeViewLayout(in);
  for (int i = 0; i < 5; ++i)
    m_pButtons[i]->move(layout.buttons[static_cast<size_t>(i)].x, layout.buttons[static_cast<size_t>(i)].y);
  auto toQRect = [](const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); };
  if (m_pChart) m_pChart->setGeometry(toQRect(layout.chart));
  m_pTabs->setGeometry(toQRect(layout.tabs));
  // Has to follow the chart's new geometry, because the box is computed from the chart's width and
  // height.
  PositionCommentBox();
  m_pRecordEdit->setGeometry(toQRect(layout.edit));
  m_pRecordBar->setGeometry(toQRect(layout.bar));
  m_pRecordEdit->setVisible(m_bRecordBarShown);
  m_pRecordBar->setVisible(m_bRecordBarShown);
  // The order of raising matters: first the chart over the tabs and the record controls, then the
  // buttons over the chart, so that a button stays visible and can be clicked where the two
  // overlap.
  if (m_pChart) m_pChart->raise();
  for (CXButtonXP* button : m_pButtons) button->raise();
}

void CViewGraph::SetRecordBarShown(bool shown) {
  // UpdateRecordBar calls this at every chart update. Leaving early when nothing changes avoids a
  // new layout for each reading of a running measurement.
  if (shown == m_bRecordBarShown) return;
  m_bRecordBarShown = shown;
  LayoutControls();
}

// ---- Data set -------------------------------------------------------------------

void CViewGraph::SelectDataSet(int index) {
  CDeviceGeneric* device = GetDevice();
  if (!device || !m_pChart) return;
  if (index >= 0) {
    m_nDataSet = index;
  } else {
    // A negative index keeps the present plot as long as the device still has it: plot 4 of a
    // device that now offers 3 falls back to the default. A default that is itself negative ends
    // the method after the tabs are filled. An index from 0 up is taken as given, so the caller
    // must pass a valid one.
    if (m_nDataSet < 0) m_nDataSet = device->GetDefaultPlotIndex();
    if (m_nDataSet >= device->GetPlotCount()) m_nDataSet = device->GetDefaultPlotIndex();
  }
  FillTabs();
  if (m_nDataSet < 0) return;
  m_nPlotType = static_cast<int>(device->GetPlotType(m_nDataSet));
  // Both pointers start on the same record; UpdateChart fetches it again and lets them differ when
  // a sub-table is drawn.
  m_pRecord = m_pDrawnRecord = device->GetMeasurementForView(m_nDataSet, m_LiveCopy);
  if (CStoredDoc* stored = GetStoredDoc(); stored && !GetLiveDocument())
    m_strCaptionName = CDeviceGallery::DocumentTitle(*stored);
  else
    m_strCaptionName = device->GetName();
  if (QWidget* frame = GetParentFrame(); frame && frame != this) {
    const std::string plot = device->GetPlotName(m_nDataSet);
    frame->setWindowTitle(QString::fromStdString(travo::StrFormat("%s - %s", m_strCaptionName.c_str(), plot.c_str())));
  }
  // Must be set before OnUpdate, since UpdateChart acts on it: it drops a held range, reads the
  // stored dBm choice and restores the scales of the new plot.
  m_bNeedsReset = true;
  OnUpdate(nullptr, kHintAll, 0);
}

void CViewGraph::FillTabs() {
  m_bFillingTabs = true;
  while (m_pTabs->count() > 0) m_pTabs->removeTab(0);
  if (CDeviceGeneric* device = GetDevice()) {
    for (int i = 0; i < device->GetPlotCount(); ++i)
      m_pTabs->insertTab(i, QString::fromStdString(device->GetPlotName(i)));
    if (m_nDataSet >= 0 && m_nDataSet < m_pTabs->count()) m_pTabs->setCurrentIndex(m_nDataSet);
  }
  m_bFillingTabs = false;
}

void CViewGraph::OnTabSelected(int index) {
  // FillTabs afterwards puts the tab bar back on m_nDataSet, so that the highlighted tab agrees
  // with the plot shown whatever came of the switch.
  SwitchToPlot(index);
  FillTabs();
}

void CViewGraph::StepTab(int delta) {
  const int count = m_pTabs->count();
  if (count == 0) return;
  // Stops at the ends and does not wrap: on the last of three tabs a step of +1 gives 3, which is
  // clamped to 2, and the same tab is selected again.
  OnTabSelected(std::clamp(m_pTabs->currentIndex() + delta, 0, count - 1));
}

// ---- Updates ----------------------------------------------------------------------

void CViewGraph::OnUpdate(CObject*, uint32_t hint, std::intptr_t object) {
  if (hint == kHintResultsEvaluated && GetStoredDoc()) {
    // The gallery's plot list follows the results now evaluated.
    if (auto* gallery = DynamicDowncast<CDeviceGallery>(GetDevice())) gallery->AttachDocument(nullptr);
    // Once a plot is selected this comes back into OnUpdate with kHintAll, so the redraw happens
    // in that nested call.
    SelectDataSet(-1);
  }
  if (hint == kHintGallery && GetStoredDoc()) SelectDataSet(-1);
  // A settings hint only raises this flag and draws nothing; the flag is handed to ApplyCurves at
  // the next chart update.
  if (hint == kHintAll || hint == kHintSettings) m_bSetupNeeded = true;
  CDeviceGeneric* device = GetDevice();
  if (hint == kHintAll || (hint == kHintDeviceData && device && object == AsArgument(device))) {
    UpdateChart();
    if (m_pChart) m_pChart->update();
  }
  if (hint == kHintResetScaleModes && m_pChart) {
    // Only the held bit is cleared; the other bits of the mode stay. Nothing is redrawn for this
    // hint.
    m_pChart->GetXAxis(m_nAxisIndex)->m_nScaleMode &= ~kModeHeld;
    m_pChart->GetYAxis(m_nAxisIndex)->m_nScaleMode &= ~kModeHeld;
  }
}

double CViewGraph::GetXScale() const { return AxisScale(m_nXBaseExponent, m_nXUserExponent); }

void CViewGraph::UpdateRecordBar() {
  CDeviceGeneric* device = GetDevice();
  const int count = device ? device->GetRecordCount(m_nDataSet) : 0;
  const bool shown = count >= 2;
  // The range goes first because Qt bounds a value to the range in force. With 5 records it is 0
  // to 4; with one or none it is 0 to 0 and the bar is hidden. Setting the value from code does
  // not emit actionTriggered, so this does not lead back into OnHScroll.
  m_pRecordBar->setRange(0, shown ? count - 1 : 0);
  m_pRecordBar->setPageStep(1);
  const int current = device ? device->GetCurrentRecord(m_nDataSet) : 0;
  m_pRecordBar->setValue(current);
  m_pRecordEdit->SetInt(current);
  SetRecordBarShown(shown);
}

// The early returns leave m_bNeedsReset set. A plot chosen while its record is missing, or while
// the point buffer cannot be made, still gets its scales restored by the first update that runs to
// the end.
void CViewGraph::UpdateChart() {
  if (m_nDataSet < 0) return;
  m_strXLabel = "DataPoints";
  CDeviceGeneric* device = GetDevice();
  if (!device) return;
  UpdateRecordBar();

  // The drawn record: the record, or for plot type 15 a PMD record's
  // sub-table named by the plot's title.
  m_pSOP = nullptr;
  // The typed pointers are cleared before the record is fetched again, as they may point into the
  // live copy that is destroyed a few lines below.
  m_pPMD = nullptr;
  m_pTable = nullptr;
  // A record that a reader thread fills is drawn from a copy. The reader's
  // next reading replaces that record's markers with the instrument's (none),
  // so markers the user set on the live trace travel from copy to copy.
  std::unique_ptr<CMeasurementGeneric> previousCopy = std::move(m_LiveCopy);
  m_pRecord = m_pDrawnRecord = device->GetMeasurementForView(m_nDataSet, m_LiveCopy);
  // The old copy was moved aside before the fetch, which may fill m_LiveCopy anew, and has to live
  // until its markers are taken over. Nothing is copied when the device hands out a record other
  // than the new copy.
  if (previousCopy && m_LiveCopy && m_pRecord == m_LiveCopy.get())
    m_LiveCopy->GetMarkers() = previousCopy->GetMarkers();
  previousCopy.reset();
  if (auto* sop = DynamicDowncast<CMeasurementSOP>(m_pDrawnRecord))
    m_pSOP = sop;
  else if (auto* pmd = DynamicDowncast<CMeasurementPMD>(m_pDrawnRecord))
    m_pPMD = pmd;
  else
    m_pTable = DynamicDowncast<CMeasurementTable>(m_pDrawnRecord);
  m_bSubTable = false;
  if (m_pPMD && m_nPlotType == 15) {
    // From here on the two pointers differ: rows, axis and curves come from m_pDrawnRecord, while
    // the comment, the markers and the exports keep using m_pRecord. When no such sub-table is
    // found, the PMD record itself is drawn.
    if (auto* sub = DynamicDowncast<CMeasurementTable>(m_pRecord->FindSubTable(device->GetPlotTitle(m_nDataSet)))) {
      m_pPMD = nullptr;
      m_pTable = sub;
      m_pDrawnRecord = sub;
      m_bSubTable = true;
    }
  }
  if (!m_pChart || !m_pDrawnRecord) return;

  if (m_bNeedsReset) {
    // A range the user held belongs to what was shown before; this plot's
    // own comes back with RestoreScales below.
    m_pChart->GetXAxis(m_nAxisIndex)->m_nScaleMode &= ~kModeHeld;
    m_pChart->GetYAxis(m_nAxisIndex)->m_nScaleMode &= ~kModeHeld;
    // Must pass false: true would come back here through OnUpdate while m_bNeedsReset is still
    // set, and the calls would never end.
    ApplyAutoScaling(false);
  }
  RebuildComment();

  // A negative count is taken as no rows; the cast to size_t further down depends on this.
  const int rows = std::max(m_pDrawnRecord->GetRowCount(), 0);
  const int curves = static_cast<int>(device->GetPlotOption(m_nDataSet));
  const int column = static_cast<int>(device->GetPlotFlags(m_nDataSet));
  m_nYBaseExponent = YBaseExponentForPlotType(m_nPlotType, m_nYBaseExponent);

  // An empty record (a sweep or scan not yet taken) has no axis to choose
  // from: choosing now would leave it on sample numbers once it is filled.
  m_nXKind = rows > 0 ? m_pDrawnRecord->SelectValidXAxis() : m_pDrawnRecord->GetXAxisKind();
  m_strXLabel = m_pDrawnRecord->GetXAxisLabel();
  const XAxisUnit unit = XAxisUnitForKind(m_nXKind, m_nXBaseExponent, m_strXFormat);
  m_nXBaseExponent = unit.baseExponent;
  m_dXFactor = unit.factor;
  m_strXFormat = unit.format;

  CPropertyList* settings = ScaleSettings();
  // The stored choice is read only on a reset. Reading it at every update would undo a ToggleDbm
  // at the next redraw. Without a stored value dBm is shown.
  if (m_bNeedsReset && settings) m_bShowDbm = settings->GetInt("DispdBm", 1) != 0;

  CurveViewState state;
  state.yBaseExponent = m_nYBaseExponent;
  state.yUserExponent = m_nYUserExponent;
  state.showDbm = m_bShowDbm;
  state.tableColumn = column;
  state.subTable = m_bSubTable;
  state.plotName = device->GetPlotName(m_nDataSet);
  const CurveSetup setup = BuildCurves(*m_pDrawnRecord, m_nPlotType, state);

  // Room for every curve the device announces and the set-up draws; when
  // it cannot be made, nothing is drawn this time.
  const int bufferCurves = std::max(curves, static_cast<int>(setup.curves.size()));
  if (!m_Points.Reserve(rows, bufferCurves)) {
    ++m_nAbandonedUpdates;
    return;
  }
  // Read only now, because the scale depends on m_nXBaseExponent, which was just set from the unit
  // of the current axis kind.
  const double xScale = GetXScale();
  tagDataPoint* points = m_Points.Data();
  // Each x goes from record units to display units by the product of m_dXFactor and xScale.
  // GetMarkerScale returns the same product, so markers fall on the curve; a change to one has to
  // be made in the other.
  for (int r = 0; r < rows; ++r) points[r] = {m_pDrawnRecord->GetXValue(r) * m_dXFactor * xScale, 0.0};

  XAxisStyle x;
  x.label = m_strXLabel;
  x.exponent = m_nXBaseExponent + m_nXUserExponent;
  x.format = m_strXFormat;
  x.span = PlannedSpan(xScale);
  ApplyCurves(*m_pChart, setup, m_Points.Data(), m_Points.Capacity(), static_cast<size_t>(rows), x, m_bSetupNeeded,
              m_strXScaleKey, m_strYScaleKey, m_nAxisIndex);
  // The exponents the builder settled on are kept only when it drew something. They feed the next
  // CurveViewState and are the starting point for StepUnit.
  if (setup.drawn) {
    m_nYBaseExponent = setup.yBaseExponent;
    m_nYUserExponent = setup.yUserExponent;
  }

  // Comes after ApplyCurves because that call is handed the scale keys under which RestoreScales
  // looks. Auto scaling runs last, so that an axis set to follow its data overrides the range just
  // restored.
  if (m_bNeedsReset) {
    RestoreScales();
    ApplyAutoScaling(false);
  }
  // Display markers are made anew from the record, which would pull a marker away from a user who
  // is dragging it; they are therefore left alone during an interaction.
  if (m_pChart->GetCurveCount() > 0 && !m_pChart->IsUserInteraction()) PrepareMarkers();
  m_bNeedsReset = false;
  // The shared flags only decide whether to fit after new data. ApplyAutoScaling then reads this
  // view's own buttons and writes their states back to the shared ones.
  if (Shared().autoX || Shared().autoY) ApplyAutoScaling(false);
}

std::optional<Range> CViewGraph::PlannedSpan(double xScale) const {
  // A run that fills its record point by point names the wavelengths it is
  // planned over in the record: the axis shows them from the first point
  // on, not a range made up around that point.
  if (!m_pPMD || m_nXKind != CMeasurementGeneric::axisWavelength) return std::nullopt;
  const CPropertyList& properties = m_pPMD->GetProperties();
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  const double start = properties.GetDouble(travo::kPlannedStartKey, kNone);
  const double stop = properties.GetDouble(travo::kPlannedStopKey, kNone);
  // A missing key reads as NaN and ends here, as do limits that are equal or in falling order.
  if (!std::isfinite(start) || !std::isfinite(stop) || !(start < stop)) return std::nullopt;
  const double factor = m_dXFactor * xScale;
  // Sorted again after scaling, since a negative factor would swap the ends. With a factor of
  // 0.001, 1500 to 1600 becomes 1.5 to 1.6.
  const Range span{std::min(start * factor, stop * factor), std::max(start * factor, stop * factor)};
  // Finite limits can still overflow when multiplied, and the factor itself may not be finite, so
  // the products are tested too.
  if (!std::isfinite(span.min) || !std::isfinite(span.max)) return std::nullopt;
  return span;
}

void CViewGraph::Redraw() { ApplyAutoScaling(true); }

void CViewGraph::SetPointsLimit(size_t maxPoints) {
  m_Points = PointsBuffer(maxPoints);
  m_Points.ResetToOnePoint();
}

// ---- Scales -----------------------------------------------------------------------

void CViewGraph::ApplyAutoScaling(bool update) {
  // This view's buttons are the source and the shared state is the copy: the view that scaled last
  // decides what a new view starts with.
  SharedState& shared = Shared();
  shared.autoX = GetButton(kAutoXId)->ToggleState();
  shared.autoY = GetButton(kAutoYId)->ToggleState();
  shared.includeZero = GetButton(kIncludeZeroId)->ToggleState();
  if (m_pChart) {
    // An axis that follows its data fits it now: a range restored with the
    // record (saved while it showed other data) would otherwise stand until
    // the data change again, and a finished record never does.
    auto follow = [](CXGraphAxis* axis, int mode) {
      axis->m_nScaleMode = mode;
      axis->UpdateScale();
    };
    if (shared.autoX) follow(m_pChart->GetXAxis(m_nAxisIndex), kModeFit);
    // Including zero bears only on the Y axis, and only while it follows its data. An axis whose
    // button is off keeps its mode and range.
    if (shared.autoY) follow(m_pChart->GetYAxis(m_nAxisIndex), shared.includeZero ? kModeFitWithZero : kModeFit);
  }
  if (update) OnUpdate(nullptr, kHintAll, 0);
}

CPropertyList* CViewGraph::ScaleSettings() const { return ScaleSettingsOf(GetDevice()); }

void CViewGraph::RestoreScales() {
  CPropertyList* settings = ScaleSettings();
  if (!settings || !m_pChart) return;
  if (!m_strXScaleKey.empty()) {
    RestoreAxisScale(*settings, m_strXScaleKey, *m_pChart->GetXAxis(0));
    // Remembers whose range the axis now shows. SaveScales writes under this key and not under
    // m_strXScaleKey, which may already name another plot whose range has not been restored;
    // saving under that one would overwrite it with the range of the former plot.
    m_strAppliedXScaleKey = m_strXScaleKey;
  }
  if (!m_strYScaleKey.empty()) {
    RestoreAxisScale(*settings, m_strYScaleKey, *m_pChart->GetYAxis(0));
    m_strAppliedYScaleKey = m_strYScaleKey;
  }
}

void CViewGraph::SaveScales() {
  CPropertyList* settings = ScaleSettings();
  if (!settings || !m_pChart) return;
  // An axis that has had no restore yet has an empty key and is not saved. The dBm choice does not
  // depend on the keys and is stored in either case.
  if (!m_strAppliedXScaleKey.empty()) SaveAxisScale(*settings, m_strAppliedXScaleKey, *m_pChart->GetXAxis(0));
  if (!m_strAppliedYScaleKey.empty()) SaveAxisScale(*settings, m_strAppliedYScaleKey, *m_pChart->GetYAxis(0));
  settings->SetInt("DispdBm", m_bShowDbm ? 1 : 0);
}

void CViewGraph::OnScalesChanged(int byUser) {
  if (byUser == 1) {
    // Without this the next update would fit the axes again and lose the range the user just set.
    // The buttons must go off along with the shared flags, because ApplyAutoScaling copies the
    // buttons back into the flags. Both axes stop following, even if only one was changed.
    Shared().autoX = false;
    Shared().autoY = false;
    GetButton(kAutoXId)->SetToggleState(false);
    GetButton(kAutoYId)->SetToggleState(false);
  }
  SaveScales();
}

void CViewGraph::StepUnit(bool xAxis, bool up) {
  int& base = xAxis ? m_nXBaseExponent : m_nYBaseExponent;
  int& user = xAxis ? m_nXUserExponent : m_nYUserExponent;
  // Only the user exponent moves; the base exponent belongs to the unit of the data. No value
  // means there is no further step, and the exponent then stays as it is.
  if (std::optional<int> next = up ? UnitStepUp(base, user) : UnitStepDown(base, user)) user = *next;
  ApplyAutoScaling(true);
}

void CViewGraph::ChangeXUnit() {
  if (!m_pRecord || !m_pChart) return;
  // Asks for the kind after the present one. UpdateChart calls SelectValidXAxis again, so the
  // record has the last word on which axis is shown.
  m_pRecord->SetXAxisKind(m_pRecord->SelectValidXAxis() + 1);
  m_pChart->GetXAxis(m_nAxisIndex)->m_nScaleMode = kModeFit;
  // The old steps belonged to the former unit, and so did the range, which is why the axis is also
  // set to fit.
  m_nXUserExponent = 0;
  OnUpdate(nullptr, kHintAll, 0);
}

void CViewGraph::ToggleDbm() {
  if (!IsDbmSwitchAvailable(m_nPlotType)) return;
  m_bShowDbm = !m_bShowDbm;
  // The present limits are numbers on the other scale and would not suit the converted curve, so
  // the axis goes back to fitting its data.
  if (m_pChart) m_pChart->GetYAxis(m_nAxisIndex)->m_nScaleMode = kModeFit;
  OnUpdate(nullptr, kHintAll, 0);
}

void CViewGraph::RestoreZoom() {
  if (m_pChart) m_pChart->RestoreLastZoom();
  OnUpdate(nullptr, kHintAll, 0);
}

// ---- Comment ----------------------------------------------------------------------

void CViewGraph::SetOptions(int show) {
  // Kept for views opened later. ShowComment alone changes only this view.
  Shared().showComment = show != 0;
  ShowComment(show != 0);
}

void CViewGraph::ShowComment(bool show) {
  m_bShowComment = show;
  GetButton(kShowCommentId)->SetToggleState(m_bShowComment);
  RebuildComment();
  if (m_pChart) m_pChart->update();
}

void CViewGraph::RebuildComment() {
  CDeviceGeneric* device = GetDevice();
  CMeasurementSeries* series = device && m_nDataSet >= 0 ? device->GetPlotSeries(m_nDataSet) : nullptr;
  m_strComment = CommentText(SummaryLinesOf(m_pRecord, series, travo::EvaluationCatalogue().GetDisplayedNames()));
  // The text is brought up to date even while there is no label or the box is hidden.
  if (!m_pCommentLabel) return;
  m_pCommentLabel->SetText(m_strComment);
  if (!m_strComment.empty() && m_bShowComment) {
    // The height follows from the text, so it is computed and the box placed before the label is
    // shown; otherwise it would appear at its former size.
    m_nCommentHeight = CommentBoxHeight(m_strComment);
    PositionCommentBox();
    m_pCommentLabel->SetVisible(true);
  } else {
    m_pCommentLabel->SetVisible(false);
  }
}

void CViewGraph::PositionCommentBox() {
  if (!m_pChart || !m_pCommentLabel) return;
  m_pCommentLabel->SetRect(CommentBoxRect(m_pChart->width(), m_pChart->height(), m_nCommentWidth, m_nCommentHeight));
  m_pCommentLabel->SetBoxAlignment(CXGraphLabel::alignRight | CXGraphLabel::alignBottom);
}

// ---- Records ----------------------------------------------------------------------

void CViewGraph::OnHScroll(int code, int thumb) {
  CDeviceGeneric* device = GetDevice();
  if (!device || m_nDataSet < 0) return;
  // Ending a drag applies the record the bar shows, like every other step.
  std::optional<int> wanted = travo::poincare::RecordStep(m_pRecordBar->value(), code, thumb);
  if (!wanted) return;
  const int record = travo::poincare::ClampRecord(*wanted, device->GetRecordCount(m_nDataSet));
  m_pRecordEdit->SetInt(record);
  m_pRecordBar->setValue(record);
  // Has to come before the broadcast: a view that answers the hint asks the device for the current
  // record and would otherwise draw the old one.
  device->SetCurrentRecord(m_nDataSet, record);
  travo::AppDeviceEvents().BroadcastDeviceEvent(this, kHintDeviceData, AsArgument(device));
  update();
}

// ---- Markers ----------------------------------------------------------------------

double CViewGraph::GetMarkerScale() const {
  // Markers keep record units (nm on a wavelength axis); the display shows
  // them in the axis's unit.
  return GetXScale() * m_dXFactor;
}

// Callers take a result below 0 as no selection, and one from 0 up as proof that a record exists;
// they then use m_pRecord without testing it.
int CViewGraph::GetSelectedMarker() const {
  return SelectedMarkerIndex(m_pRecord != nullptr, m_pChart ? m_pChart->GetCurveCount() : 0,
                             m_pChart ? m_pChart->m_nSelectedMarker : -1,
                             m_pRecord ? m_pRecord->GetMarkers().GetCount() : 0);
}

void CViewGraph::SelectMarkerAt(int index) {
  if (!m_pRecord || !m_pChart) return;
  CXYMarkerArray& markers = m_pRecord->GetMarkers();
  // Clearing the flag on all markers first keeps at most one selected. An index without a marker
  // thus ends with no selection at all.
  for (int i = 0; i < markers.GetCount(); ++i) markers.XMarkerGetAt(i)->m_dwFlags &= ~uint32_t{CXYMarker::flagSelected};
  CXYMarker* chosen = markers.XMarkerGetAt(index);
  if (chosen) chosen->m_dwFlags |= CXYMarker::flagSelected;
  m_pChart->m_nSelectedMarker = chosen ? index : -1;
  // Points at the record's marker only for the moment. Callers run UpdateChart next, where
  // PrepareMarkers moves the pointer to the display copy of the same index.
  m_pChart->m_pSelectedMarker = chosen;
}

void CViewGraph::PrepareMarkers() {
  CXGraphDataSerie* curve = m_pChart->GetCurve(0);
  if (!curve || !m_pRecord) return;
  PrepareDisplayMarkers(m_pRecord->GetMarkers(), curve->GetMarkers(), GetMarkerScale(), m_nXKind,
                        m_pChart->GetCurveCount());
  // The selection now points into the fresh display copies.
  CXYMarker* selected = curve->XMarkerGetAt(m_pChart->m_nSelectedMarker);
  if (!selected) m_pChart->m_nSelectedMarker = -1;
  m_pChart->m_pSelectedMarker = selected;
}

void CViewGraph::AddMarker() {
  if (!m_pRecord || !m_pChart) return;
  const int kind = m_pRecord->SelectValidXAxis();
  const CXGraphScaleInfo range = m_pChart->GetXAxis(m_nAxisIndex)->GetScaleInfo();
  const double middle = (range.fMin + range.fMax) / 2.0;
  CXYMarkerArray& markers = m_pRecord->GetMarkers();
  // Taken before the marker is added, so it is the index of the new one and can be passed to
  // SelectMarkerAt. The name is likewise chosen from the markers that were there before.
  const int n = markers.GetCount();
  const std::string name = NextMarkerName(markers);
  CXYMarker* marker = markers.XMarkerAdd(middle, static_cast<uint32_t>(Shared().markerType) + 0x8F0000u);
  marker->m_strName = name;
  // The middle of the axis is in display units and the record keeps its own, so the scale is
  // divided out again: a middle of 1.55 at a scale of 0.001 is stored as 1550.
  const double position = middle / GetMarkerScale();
  if (kind == 1)
    marker->SetWavelength(position);
  else if (kind == 3)
    marker->SetFreq(position);
  else
    marker->SetNewXPosition(position);
  SelectMarkerAt(n);
  UpdateChart();
}

void CViewGraph::DeleteMarker() {
  const int selected = GetSelectedMarker();
  if (selected < 0) return;
  CXYMarkerArray& markers = m_pRecord->GetMarkers();
  markers.XMarkerRemoveAt(selected);
  // The last remaining marker becomes the selected one: after deleting one of three it is index 1.
  // After deleting the only one it is -1, which clears the selection.
  SelectMarkerAt(markers.GetCount() - 1);
  UpdateChart();
}

void CViewGraph::NextMarker() {
  if (!m_pRecord) return;
  const int count = m_pRecord->GetMarkers().GetCount();
  if (count <= 0) return;
  SelectMarkerAt(NextMarkerIndex(GetSelectedMarker(), count));
  UpdateChart();
}

void CViewGraph::PreviousMarker() {
  if (!m_pRecord) return;
  const int count = m_pRecord->GetMarkers().GetCount();
  if (count <= 0) return;
  SelectMarkerAt(PreviousMarkerIndex(GetSelectedMarker(), count));
  UpdateChart();
}

void CViewGraph::SetSelectedMarkerType(int type) {
  const int selected = GetSelectedMarker();
  if (selected >= 0) {
    m_pRecord->GetMarkers().XMarkerGetAt(selected)->m_nType = type;
    UpdateChart();
  }
  // Kept even when no marker is selected, as AddMarker gives this type to the next marker.
  Shared().markerType = type;
}

void CViewGraph::StoreMarkers() {
  CXGraphDataSerie* curve = m_pChart ? m_pChart->GetCurve(0) : nullptr;
  if (!curve || !m_pRecord) return;
  // The way back from PrepareMarkers. A move in the chart changes only the display copies; if it
  // were not stored, the next update would rebuild them from the record and the marker would jump
  // back.
  StoreDisplayMarkers(curve->GetMarkers(), m_pRecord->GetMarkers());
}

// ---- Commands -----------------------------------------------------------------------

void CViewGraph::ToggleButton(int id) {
  CXButtonXP* button = GetButton(id);
  button->SetToggleState(!button->ToggleState());
}

void CViewGraph::OnAxisProperties() {
  if (!m_pChart) return;
  if (RunAxisPropertiesSheet(this, m_nAxisIndex) != 1) return;
  CStoredDoc* stored = GetStoredDoc();
  CDeviceGeneric* device = GetDevice();
  // In a stored document the results of the whole series are evaluated; with a live device, or
  // when the plot has no series, only those of the shown record.
  CMeasurementSeries* series = stored && device && m_nDataSet >= 0 ? device->GetPlotSeries(m_nDataSet) : nullptr;
  if (series)
    series->EvaluateAllResults();
  else if (m_pRecord)
    m_pRecord->EvaluateAllResults();
  if (stored) stored->SetModifiedFlag(true);
  travo::AppDeviceEvents().BroadcastDeviceEvent(this, kHintDeviceData, AsArgument(device));
}

void CViewGraph::OpenMeasurementProperties() {
  CDeviceGeneric* device = GetDevice();
  if (GetStoredDoc() && device) {
    device->ShowPropertiesDialog();
    return;
  }
  CMeasurementGeneric* record = m_pRecord;
  if (!record) return;
  CMeasurementSeries* series = device && m_nDataSet >= 0 ? device->GetPlotSeries(m_nDataSet) : nullptr;
  // Apply writes the record at once: the view shows it then, and a Cancel
  // afterwards leaves it so.
  auto takeIn = [this, record, device] {
    record->EvaluateAllResults();
    travo::AppDeviceEvents().BroadcastDeviceEvent(this, kHintDeviceData, AsArgument(device));
  };
  // OK runs the same step as Apply, so that changes made since the last Apply are evaluated and
  // shown too.
  if (RunMeasurementPropertiesSheet(this, record, series, takeIn) == 1) takeIn();
}

void CViewGraph::Analysis() {
  travo::AppEnvironment().ShowOptionsDialog(11);
  if (!m_pRecord) return;
  // Done however the dialog was closed, as its outcome is not looked at here.
  m_pRecord->EvaluateAllResults();
  travo::AppDeviceEvents().BroadcastDeviceEvent(this, kHintResultsEvaluated, AsArgument(GetDevice()));
}

void CViewGraph::MoveToGallery() {
  CDeviceGeneric* device = GetDevice();
  // Asks the device and does not use m_pRecord, which may be the view's own copy of a running
  // measurement.
  CMeasurementGeneric* record = device && m_nDataSet >= 0 ? device->GetCurrentMeasurement(m_nDataSet) : nullptr;
  if (!record) return;
  record->ApplySnapshotInfo();
  travo::ViewHost().ShowMeasurement(record);
  ActivateFrame();
  travo::AppDeviceEvents().BroadcastDeviceEvent(this, kHintAll, 0);
  travo::AppDeviceEvents().SetDeviceStateChanged();
}

void CViewGraph::ExportMatlab() {
  // With a stored document the export covers the document's series, otherwise the one record
  // shown.
  if (CStoredDoc* stored = GetStoredDoc()) {
    stored->ExportSeries();
    return;
  }
  if (m_pRecord) m_pRecord->ExportMatlab(0, "");
}

// Called from the constructor, before there is a chart or a record. The handlers therefore look at
// the members when they run and must not capture their present values.
void CViewGraph::MapCommands() {
  auto withRecord = [this](CCmdUI* ui) { ui->Enable(m_pRecord != nullptr); };
  for (auto [command, button] :
       {std::pair{travo::cmd::kPlotScaleAutoX, kAutoXId}, std::pair{travo::cmd::kPlotScaleAutoY, kAutoYId},
        std::pair{travo::cmd::kPlotScaleOpt, kIncludeZeroId}}) {
    // A plain copy, because C++17 does not let a lambda capture a structured binding.
    const int id = button;
    MapCommand(command, [this, id] {
      ToggleButton(id);
      ApplyAutoScaling(true);
    });
    MapUpdateCommandUI(command, [this, id](CCmdUI* ui) { ui->SetCheck(GetButton(id)->ToggleState() ? 1 : 0); });
  }
  MapCommand(travo::cmd::kPlotShowComment, [this] {
    ToggleButton(kShowCommentId);
    SetOptions(GetButton(kShowCommentId)->ToggleState() ? 1 : 0);
  });
  MapUpdateCommandUI(travo::cmd::kPlotShowComment, [this](CCmdUI* ui) { ui->SetCheck(m_bShowComment ? 1 : 0); });
  MapCommand(travo::cmd::kPlotAddMarker, [this] { AddMarker(); });
  MapUpdateCommandUI(travo::cmd::kPlotAddMarker, withRecord);
  MapCommand(travo::cmd::kPlotNextTab, [this] { StepTab(+1); });
  MapCommand(travo::cmd::kPlotPrevTab, [this] { StepTab(-1); });
  MapCommand(travo::cmd::kPlotRestoreZoom, [this] { RestoreZoom(); });
  MapCommand(travo::cmd::kPlotPrint, [this] {
    // Queued, so that printing starts from the event loop after the command has returned; Qt drops
    // the call if the chart is destroyed first. RunCommand is looked up by name at run time, so
    // renaming it would not show up when compiling.
    if (m_pChart)
      QMetaObject::invokeMethod(m_pChart, "RunCommand", Qt::QueuedConnection, Q_ARG(int, CXGraph::cmdPrint));
  });
  MapCommand(travo::cmd::kPlotChangeXUnit, [this] { ChangeXUnit(); });
  MapUpdateCommandUI(travo::cmd::kPlotChangeXUnit, withRecord);
  MapCommand(travo::cmd::kPlotDbm, [this] { ToggleDbm(); });
  MapUpdateCommandUI(travo::cmd::kPlotDbm, [this](CCmdUI* ui) {
    const bool available = IsDbmSwitchAvailable(m_nPlotType);
    ui->Enable(available);
    // A plot without a dBm form shows the entry greyed and unticked, while m_bShowDbm keeps the
    // choice for plots that have one.
    ui->SetCheck(available && m_bShowDbm ? 1 : 0);
  });
  MapCommand(travo::cmd::kPlotXUnitUp, [this] { StepUnit(true, true); });
  MapCommand(travo::cmd::kPlotXUnitDown, [this] { StepUnit(true, false); });
  MapCommand(travo::cmd::kPlotYUnitUp, [this] { StepUnit(false, true); });
  MapCommand(travo::cmd::kPlotYUnitDown, [this] { StepUnit(false, false); });
  for (unsigned id : {travo::cmd::kPlotAxisProperties, travo::cmd::kPlotAxisProperties2})
    MapCommand(id, [this] { OnAxisProperties(); });
  MapCommand(travo::cmd::kPlotMeasurementProperties, [this] { OpenMeasurementProperties(); });
  MapCommand(travo::cmd::kPlotAnalysis, [this] { Analysis(); });
  MapCommand(travo::cmd::kPlotSnapshotInfo, [] { travo::AppEnvironment().ShowOptionsDialog(6); });
  MapCommand(travo::cmd::kPostProcessing, [] { travo::AppDocuments().ShowApplicationXMLBar(0, true); });
  MapCommand(travo::cmd::kExportMatlab, [this] { ExportMatlab(); });
  MapCommand(travo::cmd::kExportExcel, [this] {
    if (m_pRecord) m_pRecord->ExportExcel();
  });
  MapCommand(travo::cmd::kGraphMoveToGallery, [this] { MoveToGallery(); });
  MapUpdateCommandUI(travo::cmd::kGraphMoveToGallery, [this](CCmdUI* ui) { ui->Enable(GetStoredDoc() == nullptr); });
  for (unsigned id : {travo::cmd::kPlotDeleteMarker, travo::cmd::kPlotDeleteMarker2})
    MapCommand(id, [this] { DeleteMarker(); });
  MapCommand(travo::cmd::kPlotNextMarker, [this] { NextMarker(); });
  MapCommand(travo::cmd::kPlotPreviousMarker, [this] { PreviousMarker(); });
  MapCommand(travo::cmd::kPlotXYMarker, [this] { SetSelectedMarkerType(5); });
  MapCommand(travo::cmd::kPlotVerticalMarker, [this] { SetSelectedMarkerType(6); });
  for (auto [id, type] : {std::pair{travo::cmd::kPlotXYMarker, 5}, std::pair{travo::cmd::kPlotVerticalMarker, 6}}) {
    const int wanted = type;
    MapUpdateCommandUI(id, [this, wanted](CCmdUI* ui) {
      const int selected = GetSelectedMarker();
      // With no marker selected neither type is ticked; testing the index first also keeps a null
      // record from being used.
      ui->SetCheck(selected >= 0 && m_pRecord->GetMarkers().XMarkerGetAt(selected)->m_nType == wanted ? 1 : 0);
    });
  }
  MapCommand(travo::cmd::kPlotPdlCalibration,
             [] { travo::ViewHost().RunApplicationCommand(travo::cmd::kPlotPdlCalibration); });
}

// ---- Context menu -----------------------------------------------------------------

void CViewGraph::BuildContextMenu(QMenu& menu, const QPoint& chartPos) {
  // Each entry asks its command's own update handler for its state, so this menu agrees with other
  // places that offer the command. A negative check value means the command has no tick, and the
  // entry is then not made checkable.
  auto add = [this, &menu](unsigned id, const char* text) {
    QAction* action = menu.addAction(QString::fromUtf8(text));
    CCmdUI ui(id);
    OnCmdMsg(id, CCmdTarget::kUpdateCommandUI, &ui);
    action->setEnabled(ui.m_enabled);
    if (ui.m_check >= 0) {
      action->setCheckable(true);
      action->setChecked(ui.m_check == 1);
    }
    connect(action, &QAction::triggered, this, [this, id] { OnCmdMsg(id, CCmdTarget::kCommand); });
  };
  // On a marker the menu holds only the marker commands, which act on the selected marker; the
  // general entries are left out.
  if (m_pChart && m_pChart->CheckXMarkerSelection(1, chartPos)) {
    add(travo::cmd::kPlotDeleteMarker, "Delete Marker");
    add(travo::cmd::kPlotXYMarker, "X/Y-Marker");
    add(travo::cmd::kPlotVerticalMarker, "Vertical Marker");
    return;
  }
  add(travo::cmd::kPlotRestoreZoom, "Restore Zoom (Double Click)");
  menu.addSeparator();
  add(travo::cmd::kPlotAnalysis, "Analysis");
  menu.addSeparator();
  add(travo::cmd::kPlotAxisProperties, "Axis Properties");
  add(travo::cmd::kPlotMeasurementProperties, "Measurement Properties");
  add(travo::cmd::kPlotSnapshotInfo, "Set Snapshot Info");
  add(travo::cmd::kPostProcessing, "Post Processing");
  menu.addSeparator();
  add(travo::cmd::kExportMatlab, "MATLAB Export");
  add(travo::cmd::kExportExcel, "EXCEL Export");
  menu.addSeparator();
  add(travo::cmd::kPlotPdlCalibration, "PDL Calibration");
}

void CViewGraph::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // The hit test needs chart coordinates, whereas the event belongs to the view. The empty point
  // used without a chart is never looked at, because BuildContextMenu tests m_pChart first.
  const QPoint chartPos = m_pChart ? m_pChart->mapFromGlobal(event->globalPos()) : QPoint();
  BuildContextMenu(menu, chartPos);
  menu.exec(event->globalPos());
}

// ---- Plot view ------------------------------------------------------------------------

void CViewGraph::SaveImage(const std::string& path, int size) {
  if (!m_pChart) return;
  if (size <= 0) {
    m_pChart->SaveBitmap(path);
    return;
  }
  // The width is in the low 16 bits and the height in the high 16; a height of 0 gives a square.
  // 0x01E00280 means 640 by 480, and 300 means 300 by 300. Zero or a negative size has already
  // been saved without a given size, so heights above 32767, which make the number negative,
  // cannot be passed.
  const int w = size & 0xFFFF;
  const int h = (size >> 16) & 0xFFFF;
  const QSize pixels(w, h ? h : w);
  m_pChart->SaveBitmap(path, &pixels);
}

void CViewGraph::DestroyFrame() {
  QWidget* frame = GetParentFrame();
  // Deleting the frame takes this view with it as its child, so neither the caller nor code after
  // this line may touch the view again.
  delete (frame ? frame : this);
}
