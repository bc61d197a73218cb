/*
 * Puts a CStokesWnd over a tab bar of the device's plots and feeds it from a stored document, a
 * driver or a record of a live device. SelectDataSet picks the source, the plot type and the
 * title, then hands a plot the sphere cannot show back to the device. OnUpdate answers broadcast
 * hints, while the scroll bar, the mouse wheel and the zoom pop-up change the record or the scale
 * and broadcast in turn. The sphere window exists only from OnInitialUpdate on, so code that can
 * run earlier has to test m_pStokesWnd. MapCommands binds the menu commands to these same paths.
 */
#include "poincare/ViewPoincare.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <numbers>

#include "DeviceGallery.h"
#include "DeviceGeneric.h"
#include "DevicePolControllerGeneric.h"
#include "DeviceUi.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "MeasurementGeneric.h"
#include "MeasurementSOP.h"
#include "PERCalculator.h"
#include "PERResult.h"
#include "PoincareSource.h"
#include "StoredDoc.h"
#include "chart/ViewGraphLogic.h"
#include "layout/ControlId.h"
#include "poincare/PoincareLogic.h"
#include "poincare/StokesWnd.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppGallery.h"
#include "sheets/EvaluationCatalogue.h"

using namespace travo::poincare;

namespace {

// The function-local static is built on first use, so a factory can be installed from another
// file's static initialiser whatever the order. The setter assigns through the returned reference.
CViewPoincare::ReferenceSopDialogFactory& ReferenceSopFactory() {
  static CViewPoincare::ReferenceSopDialogFactory factory;
  return factory;
}

// True when `object` is of the registered class `name` or derives from it;
// false when no class of that name is linked in.
bool IsKindOfName(const CObject* object, const char* name) {
  // A null object gives false too, which lets OnUpdate pass its device without a test of its own.
  const CRuntimeClass* cls = CRuntimeClass::FromName(name);
  return object && cls && object->IsKindOf(cls);
}

// Null for a null device and for one that does not implement the interface, so the result has to
// be tested before use.
travo::IPoincareSource* SourceOf(CObject* device) { return dynamic_cast<travo::IPoincareSource*>(device); }

// Whether the sphere is the view of the device's plot `plot`.
bool IsSpherePlot(CDeviceGeneric& device, int plot) {
  // The comparison is by template pointer: the plot counts as a sphere plot when its view is the
  // very object the device UI returns for 2 or 0.
  travo::IDocumentTemplate* shown = device.GetPlotView(plot);
  travo::IDeviceUi& ui = travo::DeviceUi();
  return shown == ui.GetDocTemplate(2) || shown == ui.GetDocTemplate(0);
}

// The plot a sphere window of a stored document starts on: the document's
// main plot when the sphere shows it, else its first sphere plot. A result
// opens on its DGD curve, a chart plot: a sphere that started there would
// hand over to the first plot and close before the plot it was opened for
// (its "Poincare" tab) is selected.
int FirstSpherePlot(CDeviceGeneric& device) {
  // A negative main plot goes back unchanged and leaves the view without a chosen plot. With a
  // chart as main plot 0 and sphere plots 1 and 3, the loop returns 1.
  const int main = device.GetDefaultPlotIndex();
  if (main < 0 || IsSpherePlot(device, main)) return main;
  for (int plot = 0; plot < device.GetPlotCount(); ++plot)
    if (IsSpherePlot(device, plot)) return plot;
  // No plot suits the sphere: SelectDataSet then finds that the main plot is not a sphere plot and
  // hands over to the device.
  return main;
}

}  // namespace

// ---- Zoom pop-up -----------------------------------------------------------

CZoomDialog::CZoomDialog(CViewPoincare* view) : QDialog(view, Qt::Popup), m_pView(view) {
  // Closing also destroys the dialog, so a new one is made for each opening and no pointer to it
  // may be used afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  travo::SetControlId(this, kTemplateId);
  m_pSlider = new QSlider(Qt::Vertical, this);
  travo::SetControlId(m_pSlider, kSliderId);
  m_pSlider->setRange(0, 100);
  // Position 0 (the largest zoom) at the top.
  m_pSlider->setInvertedAppearance(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(m_pSlider);
  resize(30, 120);
  // sliderMoved comes only from dragging by the user, so the setValue in Open does not change the
  // scale. The scale is written straight into the window's options, hence the explicit Refresh
  // before the event goes out.
  connect(m_pSlider, &QSlider::sliderMoved, this, [this](int position) {
    if (!m_pView || !m_pView->GetStokesWnd()) return;
    m_pView->GetStokesWnd()->GetOptions().Scale = ZoomFromSlider(position);
    m_pView->GetStokesWnd()->Refresh(false);
    travo::AppDeviceEvents().BroadcastDeviceEvent(m_pView, travo::kDeviceEventRefresh,
                                                  reinterpret_cast<std::intptr_t>(m_pView.data()));
  });
  // Every action of the track bar ends the pop-up once it is over.
  connect(m_pSlider, &QSlider::sliderReleased, this,
          [this] { QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection); });
  // A drag reports SliderMove again and again while it lasts and must not close the pop-up;
  // sliderReleased ends that case. The close is queued so that the slider finishes handling its
  // own signal first.
  connect(m_pSlider, &QSlider::actionTriggered, this, [this](int action) {
    if (action != QAbstractSlider::SliderMove) QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
  });
}

// The slider takes the present scale before the dialog shows, or 1.0 without a sphere window. The
// pop-up stands on the cursor: with a height of 120 and the cursor at y = 500, its top is at 380.
void CZoomDialog::Open(const QPoint& cursor) {
  double scale = m_pView && m_pView->GetStokesWnd() ? m_pView->GetStokesWnd()->GetOptions().Scale : 1.0;
  m_pSlider->setValue(ZoomSliderPosition(scale));
  move(cursor.x(), cursor.y() - height());
  show();
}

// Losing activation, for instance to a click in another window, ends the pop-up. The close is
// queued because this event is still being handled.
bool CZoomDialog::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate) QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
  return QDialog::event(event);
}

// ---- The view --------------------------------------------------------------

IMPLEMENT_DYNCREATE(CViewPoincare, CViewBase)

void CViewPoincare::SetReferenceSopDialogFactory(ReferenceSopDialogFactory factory) {
  ReferenceSopFactory() = std::move(factory);
}

// An empty std::function counts as no factory; the reference SOP command is then disabled and does
// nothing if it is run all the same.
bool CViewPoincare::HasReferenceSopDialogFactory() { return static_cast<bool>(ReferenceSopFactory()); }

// Builds only the tabs and the record controls. The record edit and scroll bar start hidden, in
// step with m_bScrollerShown, until UpdateRecordScroller finds more than one record.
CViewPoincare::CViewPoincare(QWidget* parent) : CViewBase(parent) {
  travo::SetControlId(this, kTemplateId);
  resize(400, 300);
  m_pTabs = new QTabBar(this);
  travo::SetControlId(m_pTabs, kTabsId);
  m_pTabs->setExpanding(false);
  m_pTabs->setDrawBase(true);
  m_pRecordEdit = new CEditFormat("%d", this);
  travo::SetControlId(m_pRecordEdit, kRecordEditId);
  // LayoutControls keeps this x and width and replaces only the vertical position, so the column
  // of the record edit is fixed here.
  m_pRecordEdit->setGeometry(m_TabsOrigin.x(), 0, 50, 20);
  m_pRecordEdit->hide();
  m_pScrollBar = new QScrollBar(Qt::Horizontal, this);
  travo::SetControlId(m_pScrollBar, kScrollBarId);
  m_pScrollBar->setRange(0, 0);
  m_pScrollBar->hide();

  // Removing and inserting tabs emits currentChanged as well. Without the flag, FillTabs would
  // start a plot switch, which calls FillTabs again. An index of -1 means that the last tab has
  // gone.
  connect(m_pTabs, &QTabBar::currentChanged, this, [this](int index) {
    if (!m_bFillingTabs && index >= 0) OnTabSelected(index);
  });
  // Turns Qt's actions into the scroll codes of OnHScroll. Qt emits actionTriggered after it has
  // moved the slider position but before it takes that position as the value, so the last
  // statement can put the position back to the value OnHScroll chose.
  connect(m_pScrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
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
        // During a drag the new place is in sliderPosition(); value() still holds the old record
        // at this moment.
        OnHScroll(kThumbTrack, m_pScrollBar->sliderPosition());
        break;
      default:
        return;
    }
    // The record chosen here replaces what the scroll bar would do itself.
    m_pScrollBar->setSliderPosition(m_pScrollBar->value());
  });
  connect(m_pScrollBar, &QScrollBar::sliderReleased, this, [this] { OnHScroll(kEndScroll, 0); });
  MapCommands();
}

// The sphere window is a child widget and is deleted by the base destructor after this body, so it
// can still save here. SaveState writes into the property list of the current source, which
// therefore has to be alive at this point.
CViewPoincare::~CViewPoincare() {
  if (m_pStokesWnd) m_pStokesWnd->SaveState();
  if (m_pZoom) m_pZoom->close();
}

std::optional<std::string> CViewPoincare::GetToolTipText(int controlId) const {
  // The base class is asked first, so its text wins over the one for the tabs.
  if (auto text = CViewBase::GetToolTipText(controlId)) return text;
  if (controlId == kTabsId) return std::string("Click to view plots");
  return std::nullopt;
}

void CViewPoincare::OnInitialUpdate() {
  // The sphere window is made once, even if this runs again. LayoutControls follows before any
  // data is chosen, so that the first full Refresh already works with the laid-out size. A live
  // document gets only its tabs here; its source is set by a later SelectDataSet.
  if (!m_pStokesWnd) {
    m_pStokesWnd = new CStokesWnd(this);
    m_pStokesWnd->CreateInView(QRect(QPoint(0, 0), size()), this);
  }
  LayoutControls();
  if (GetStoredDoc()) {
    SelectDataSet(-1);
    UpdateRecordScroller();
  }
  FillTabs();
}

void CViewPoincare::LayoutControls() {
  const int W = width(), H = height();
  // QRect's corner points are inclusive, hence the extra -1. In a 400 x 300 view the tabs end at x
  // = 397 and y = 297, or at y = 277 with the record row shown, which starts at y = 278.
  QRect tabs(m_TabsOrigin, QPoint(W - 2 - 1, H - (m_bScrollerShown ? 22 : 2) - 1));
  m_pTabs->setGeometry(tabs);
  QRect edit = m_pRecordEdit->geometry();
  m_pRecordEdit->setGeometry(edit.x(), H - 22, edit.width(), 20);
  int barLeft = edit.x() + edit.width() + 2;
  // In a view narrower than the edit box the remaining width would be negative, so it is held at
  // 0.
  m_pScrollBar->setGeometry(barLeft, H - 22, std::max(W - 2 - barLeft, 0), 20);
  m_pRecordEdit->setVisible(m_bScrollerShown);
  m_pScrollBar->setVisible(m_bScrollerShown);
  if (m_pStokesWnd) {
    // Leaves 24 pixels at the top for the row of tabs. In the 400 x 300 view without the record
    // row the sphere window reaches to x = 391 and y = 291.
    QRect sphere(QPoint(tabs.left() + 2, tabs.top() + 24), QPoint(tabs.right() - 6, tabs.bottom() - 6));
    m_pStokesWnd->setGeometry(sphere.normalized().isValid() ? sphere : QRect(tabs.topLeft(), QSize(0, 0)));
    // The tab bar's rectangle covers the whole area, so its sibling, the sphere window, has to lie
    // on top of it to be seen and to get the mouse.
    m_pStokesWnd->raise();
  }
}

void CViewPoincare::resizeEvent(QResizeEvent* event) {
  CViewBase::resizeEvent(event);
  LayoutControls();
}

void CViewPoincare::RedrawNow() {
  update();
  repaint();
}

// A negative index keeps the present plot. The order matters: the source comes first, then the
// plot type, then the additions for a stored document, which read that type and may replace the
// source, and last the window's SetPlotType and the tabs.
void CViewPoincare::SelectDataSet(int index) {
  if (index >= 0) m_nPlotIndex = index;
  CDeviceGeneric* device = nullptr;
  std::string name = m_TitleName;
  if (!GetLiveDocument()) {
    // Reached only without a live document, which takes precedence when the view has both.
    if (CStoredDoc* stored = GetStoredDoc(); stored && m_pStokesWnd) {
      m_pStokesWnd->SetStoredDocSource(stored);
      m_pStokesWnd->Refresh(true);
      name = CDeviceGallery::DocumentTitle(*stored);
    }
    device = GetDevice();
    // A document's window starts on the document's main plot (or its first
    // sphere plot), so that its tab is the one marked.
    if (m_nPlotIndex < 0 && device) m_nPlotIndex = FirstSpherePlot(*device);
  } else {
    device = GetDevice();
    if (device && m_pStokesWnd) {
      CStokesWnd& wnd = *m_pStokesWnd;
      travo::IPoincareSource* source = SourceOf(device);
      // The first kind that fits wins. A polarimeter shows its own driver, a following application
      // shows the driver of its polarimeter, and the remaining kinds show a measurement record.
      if (IsKindOfName(device, "CDevicePolarimeter")) {
        wnd.SetDriverSource(device->GetDriver());
      } else if (source && source->SphereFollowsPolarimeter()) {
        auto* polarimeter = DynamicDowncast<CDeviceGeneric>(source->GetPolarimeterDevice());
        // Without a polarimeter the driver source is cleared rather than left on the previous
        // driver.
        wnd.SetDriverSource(polarimeter ? polarimeter->GetDriver() : nullptr);
      } else if (source) {
        // The application's own options where it has them; the polar plot
        // shows its second record where it keeps one.
        if (CStokesWndOptions* options = source->GetSphereOptions()) wnd.SetOptions(options);
        source->ClearSphereDisplayFlags();
        // A plot not chosen yet counts as plot 0, but only for this test; m_nPlotIndex stays
        // negative.
        const int plot = m_nPlotIndex >= 0 ? m_nPlotIndex : 0;
        const bool polar = static_cast<int>(device->GetPlotType(plot)) == CStokesWnd::kPolarPlotType;
        CMeasurementGeneric* second = polar ? source->GetSphereRecord(1) : nullptr;
        // Record 0 is used for the sphere, and for the polar plot when the application keeps no
        // second record.
        wnd.SetMeasurementSource(second ? second : source->GetSphereRecord(0));
      } else if (IsKindOfName(device, "CAlgorithmPMDStepped") || IsKindOfName(device, "CAlgorithmPDL")) {
        // The plot has to be stored before the call, because OnUpdate looks up the record to show
        // by m_nPlotIndex. A negative index is taken over here as well, unlike at the top of the
        // method.
        m_nPlotIndex = index;
        OnUpdate(nullptr, kHintAll, 0);
      } else if (IsKindOfName(device, "CDevicePolControllerGeneric")) {
        wnd.SetMeasurementSource(device->GetCurrentMeasurement(index));
        if (auto* controller = DynamicDowncast<CDevicePolControllerGeneric>(device))
          wnd.SetOptions(&controller->GetSphereOptions());
      }
      wnd.Refresh(true);
    }
    if (device) name = device->GetName();
  }
  // Without a device or a chosen plot the type falls back to 1, so the window shows the sphere and
  // not the polar display.
  m_nPlotType = m_nPlotIndex < 0 || !device ? 1 : static_cast<int>(device->GetPlotType(m_nPlotIndex));
  // Has to follow the line above, since ShowStoredPERResult decides by m_nPlotType whether to
  // build the polar record.
  if (CStoredDoc* stored = GetLiveDocument() ? nullptr : GetStoredDoc(); stored && m_pStokesWnd) {
    ShowStoredPERResult(*stored);
    ShowStoredSummary(*stored);
  }
  if (m_pStokesWnd) m_pStokesWnd->SetPlotType(m_nPlotType);
  m_TitleName = name;
  if (QWidget* frame = GetParentFrame())
    frame->setWindowTitle(QString::fromStdString(travo::StrFormat("%s - Poincare", name.c_str())));
  FillTabs();
  if (device && m_nPlotIndex >= 0) {
    // The method goes on after the handover and still uses m_pStokesWnd, so closing the frame must
    // not destroy this view before the method returns.
    if (!IsSpherePlot(*device, m_nPlotIndex)) {
      // Not a plot for this view: the device opens its first plot instead.
      device->OpenPlot(0, 0);
      PostCloseFrame();
    }
  }
  if (m_pStokesWnd) m_pStokesWnd->Refresh(false);
  RedrawNow();
}

// Puts a stored PER result on the sphere: the circle, the title and, for the polar plot, the trace
// turned to the result's axis. The caller has made sure that m_pStokesWnd exists and has set the
// document as source.
void CViewPoincare::ShowStoredPERResult(CStoredDoc& document) {
  CMeasurementSeries* series = document.GetSeries();
  const travo::records::RecordKind* kind = document.KindRow();
  CMeasurementGeneric* record =
      series && kind && kind->content == travo::records::Content::kStokes ? series->GetAt(-1) : nullptr;
  if (!record) return;
  const CPropertyList& p = record->GetProperties();
  namespace result = travo::perresult;
  // A record without a PER result leaves the circle and the title as they are.
  if (!p.Find(result::kPER)) return;
  // -1 stands for a missing value, so a PER of 0 dB still counts as a result.
  const double per = p.GetDouble(result::kPER, -1.0);
  const double referencePER = p.GetDouble(result::kReferencePER, -1.0);
  const double axis[3] = {p.GetDouble(result::kAxis[0], 0.0), p.GetDouble(result::kAxis[1], 0.0),
                          p.GetDouble(result::kAxis[2], 0.0)};
  // An axis of (0, 0, 0) has no direction and would give a circle without a centre; a missing
  // reference PER gives no radius. Either one hides the circle.
  const bool hasAxis = referencePER >= 0.0 && (axis[0] != 0.0 || axis[1] != 0.0 || axis[2] != 0.0);
  CStokesWnd& wnd = *m_pStokesWnd;
  // The circle's radius from its PER: 1 / cosh(P ln10 / 20).
  const CSOPObject centre(
      CStokesVector(1.0f, static_cast<float>(axis[0]), static_cast<float>(axis[1]), static_cast<float>(axis[2])));
  // At 20 dB the argument is ln 10, cosh gives (10 + 0.1) / 2 = 5.05 and the radius is about
  // 0.198. At 0 dB the radius is 1, a great circle, and it shrinks towards 0 as the PER grows.
  wnd.SetPERCircle(hasAxis, &centre, 1.0 / std::cosh(referencePER * std::numbers::ln10 / 20.0));
  wnd.GetOptions().Title = per >= 0.0 ? travo::StrFormat("PER=%.2f dB", per) : std::string("PER= undef.");
  if (m_nPlotType != CStokesWnd::kPolarPlotType || !hasAxis) return;
  // The window does not own its sources, so the turned record is a member that lives on after this
  // call; later calls fill it again.
  if (!m_pPolarRecord) m_pPolarRecord = std::make_unique<CMeasurementSOP>();
  m_pPolarRecord->CopyFrom(*record, 0);
  // The rows are turned in place, which is why this works on the view's own record. The cast hands
  // them over as a run of floats, so CStokesVector must hold nothing but its float components.
  if (CStokesVector* rows = m_pPolarRecord->GetStokesRows())
    TurnToAxis(axis, reinterpret_cast<float*>(rows), static_cast<size_t>(m_pPolarRecord->GetRowCount()));
  // GetMeasurement prefers a stored document to the measurement source, so without this line the
  // turned record would not be shown.
  wnd.SetStoredDocSource(nullptr);
  wnd.SetMeasurementSource(m_pPolarRecord.get());
  wnd.Refresh(true);
}

// The caller has tested m_pStokesWnd. A missing series or record is passed on as null.
void CViewPoincare::ShowStoredSummary(CStoredDoc& document) {
  // The properties ticked in "Display Properties", in their order, below
  // the information block (a stored document has nothing else there).
  CMeasurementSeries* series = document.GetSeries();
  CMeasurementGeneric* record = series ? series->GetAt(-1) : nullptr;
  std::string text;
  for (const travo::chart::SummaryLine& line :
       travo::chart::SummaryLinesOf(record, series, travo::EvaluationCatalogue().GetDisplayedNames())) {
    // A line without a value is left out entirely, label included. Otherwise key "A" with an empty
    // title and value "5" gives "A=5", with title "B" it gives "B=5", and with title "plain" just
    // "5".
    if (!line.value) continue;
    if (line.title == "plain")
      text += "\n" + *line.value;
    else
      text += "\n" + (line.title.empty() ? line.key : line.title) + "=" + *line.value;
  }
  // The suffix is replaced, not extended, so repeated updates do not pile up lines, and with
  // nothing to show the old text goes away. The leading line break of each entry separates it from
  // the block above.
  m_pStokesWnd->GetOptions().InfoSuffix = text;
}

// The first parameter is ignored, so handlers in this class can call it with the view itself. A
// hint for device data carries the device's address in `object`.
void CViewPoincare::OnUpdate(CObject*, uint32_t hint, std::intptr_t object) {
  CDeviceGeneric* device = GetDevice();
  if (hint == kHintGallery && m_pStokesWnd) {
    // The overlay list is built anew from the galleries each time; adding to the old list would
    // show documents twice and keep those that have left.
    m_pStokesWnd->ClearGalleryDocuments();
    travo::IAppGallery& gallery = travo::AppGallery();
    for (int i = 0; i < gallery.GetGalleryCount(); ++i)
      if (auto* g = DynamicDowncast<CDeviceGallery>(gallery.GetGallery(i)))
        m_pStokesWnd->AddGalleryDocument(g->GetMeasurement());
    if (GetStoredDoc()) {
      SelectDataSet(-1);
      UpdateRecordScroller();
    }
  }
  // Data hints of other devices are ignored by comparing addresses.
  bool ownData = hint == kHintDeviceData && device && object == reinterpret_cast<std::intptr_t>(device);
  if ((hint == kHintAll || ownData) && m_pStokesWnd && device) {
    // The Measurement Properties of the document may have changed what its
    // summary shows.
    if (CStoredDoc* stored = GetLiveDocument() ? nullptr : GetStoredDoc()) ShowStoredSummary(*stored);
    bool stepped = IsKindOfName(device, "CAlgorithmPMDStepped");
    // The window keeps the record pointer it was last given, so for these classes the current
    // record is fetched again before the redraw.
    if (stepped || IsKindOfName(device, "CAlgorithmPDL") || IsKindOfName(device, "CAlgorithmRemote")) {
      m_pStokesWnd->SetMeasurementSource(device->GetCurrentMeasurement(m_nPlotIndex));
      if (stepped) UpdateRecordScroller();
    }
    m_pStokesWnd->Refresh(false);
    RedrawNow();
  }
  // Stands outside the test for the sphere window: storing a reading needs only the device's
  // record.
  if (hint == kHintStoreReadings && IsKindOfName(device, "CDevicePolarimeter")) MoveToGallery();
}

// ---- Tabs and records ------------------------------------------------------

void CViewPoincare::FillTabs() {
  // Covers the removal, the insertion and the final selection, since each of them can emit
  // currentChanged.
  m_bFillingTabs = true;
  while (m_pTabs->count() > 0) m_pTabs->removeTab(0);
  if (CDeviceGeneric* device = GetDevice()) {
    for (int i = 0; i < device->GetPlotCount(); ++i)
      m_pTabs->insertTab(i, QString::fromStdString(device->GetPlotName(i)));
    // With no valid plot index the mark stays on the first tab, which QTabBar makes current when
    // it is inserted.
    if (m_nPlotIndex >= 0 && m_nPlotIndex < m_pTabs->count()) m_pTabs->setCurrentIndex(m_nPlotIndex);
  }
  m_bFillingTabs = false;
}

// The click has already moved the mark. Refilling sets it back to m_nPlotIndex, which matters when
// the switch leaves this view on its old plot.
void CViewPoincare::OnTabSelected(int index) {
  SwitchToPlot(index);
  FillTabs();
}

void CViewPoincare::StepTab(int delta) {
  int count = m_pTabs->count();
  if (count == 0) return;
  // Stepping stops at the ends and does not wrap: with three tabs, +1 on tab 2 stays on 2.
  int next = std::clamp(m_pTabs->currentIndex() + delta, 0, count - 1);
  OnTabSelected(next);
}

// Five records give the range 0 to 4; one or none hides the row. The range is set before the value
// because the scroll bar clamps a value to its range. Setting the value from code emits no
// actionTriggered, so OnHScroll is not entered from here.
void CViewPoincare::UpdateRecordScroller() {
  CDeviceGeneric* device = GetDevice();
  int count = device ? device->GetRecordCount(m_nPlotIndex) : 0;
  bool show = count > 1;
  m_pScrollBar->setRange(0, show ? count - 1 : 0);
  m_pScrollBar->setPageStep(1);
  int current = device ? device->GetCurrentRecord(m_nPlotIndex) : 0;
  m_pScrollBar->setValue(current);
  m_pRecordEdit->SetInt(current);
  // The sphere's size depends on the record row, so a new layout is needed only when the row
  // appears or disappears.
  if (show != m_bScrollerShown) {
    m_bScrollerShown = show;
    LayoutControls();
  }
}

// RecordStep turns the code into a record index, and no result means there is nothing to do. The
// device is switched before the broadcast so that listeners read the new record; the device's
// address is what OnUpdate compares.
void CViewPoincare::OnHScroll(int code, int thumb) {
  CDeviceGeneric* device = GetDevice();
  if (!device) return;
  std::optional<int> wanted = RecordStep(m_pScrollBar->value(), code, thumb);
  if (!wanted) return;
  int record = ClampRecord(*wanted, device->GetRecordCount(m_nPlotIndex));
  m_pRecordEdit->SetInt(record);
  m_pScrollBar->setValue(record);
  device->SetCurrentRecord(m_nPlotIndex, record);
  travo::AppDeviceEvents().BroadcastDeviceEvent(this, kHintDeviceData, reinterpret_cast<std::intptr_t>(device));
}

// ---- Mouse -----------------------------------------------------------------

void CViewPoincare::OnMouseWheelDelta(int delta) {
  if (!m_pStokesWnd) return;
  CStokesWndOptions& options = m_pStokesWnd->GetOptions();
  options.Scale = WheelZoom(options.Scale, delta);
  m_pStokesWnd->Refresh(false);
  travo::AppDeviceEvents().BroadcastDeviceEvent(this, kHintAll, reinterpret_cast<std::intptr_t>(this));
}

void CViewPoincare::wheelEvent(QWheelEvent* event) {
  // A purely horizontal wheel movement has a vertical delta of 0 and does not zoom.
  int delta = event->angleDelta().y();
  if (delta != 0) OnMouseWheelDelta(delta);
  CViewBase::wheelEvent(event);
}

// The menu lives on the stack, which works because exec returns only when it has closed. Passing
// the view as receiver runs the entries through the handlers of MapCommands.
void CViewPoincare::contextMenuEvent(QContextMenuEvent* event) {
  if (!m_pStokesWnd) return;
  QMenu menu(this);
  m_pStokesWnd->BuildMenu(menu, this);
  menu.exec(event->globalPos());
}

void CViewPoincare::closeEvent(QCloseEvent* event) {
  if (m_pZoom) m_pZoom->close();
  CViewBase::closeEvent(event);
}

// ---- Commands --------------------------------------------------------------

CDriverGeneric* CViewPoincare::GetShownDriver() const {
  return m_pStokesWnd ? m_pStokesWnd->GetDriverSource() : nullptr;
}

// The gallery hint goes out last, when the record has been handed over, because receivers rebuild
// their overlay lists from the galleries on it.
void CViewPoincare::MoveToGallery() {
  CDeviceGeneric* device = GetDevice();
  CMeasurementGeneric* record = device ? device->GetCurrentMeasurement(m_nPlotIndex) : nullptr;
  if (!record) return;
  record->ApplySnapshotInfo();
  travo::ViewHost().ShowMeasurement(record);
  ActivateFrame();
  travo::AppDeviceEvents().SetDeviceStateChanged();
  travo::AppDeviceEvents().BroadcastDeviceEvent(this, kHintGallery, 0);
}

// Switches off a circle that is shown, whether it came from here or from a stored PER result;
// otherwise computes one from the present trace.
void CViewPoincare::TogglePerCircle() {
  if (!m_pStokesWnd) return;
  CStokesWnd& wnd = *m_pStokesWnd;
  if (wnd.IsPERCircleShown()) {
    wnd.SetPERCircle(false, nullptr, 0.0);
    wnd.Refresh(false);
    RedrawNow();
    return;
  }
  std::vector<Vec3> points;
  int n = wnd.GetPointCount();
  points.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // GetPoint leaves its output untouched for a row past the end, so a fresh object per pass
    // keeps the previous point from being added again.
    CSOPObject p;
    wnd.GetPoint(i, p);
    points.push_back({p.m_s1, p.m_s2, p.m_s3});
  }
  // The trace is thinned first because the number of pairs grows with the square of the points:
  // 10000 points make about 50 million pairs.
  PerCircle circle = FarthestPairCircle(ThinTrace(points));
  CSOPObject centre(circle.centre.x, circle.centre.y, circle.centre.z);
  wnd.SetPERCircle(true, &centre, circle.radius);
  wnd.Refresh(true);
  RedrawNow();
}

void CViewPoincare::OpenZoom() {
  if (!m_pStokesWnd) return;
  // A pop-up that is still open is closed before its pointer is overwritten.
  if (m_pZoom) m_pZoom->close();
  m_pZoom = new CZoomDialog(this);
  m_pZoom->Open(QCursor::pos());
}

void CViewPoincare::MapCommands() {
  auto withWnd = [this](CCmdUI* ui) { ui->Enable(m_pStokesWnd != nullptr); };
  // Uses the window without a test, so a handler has to check m_pStokesWnd before calling it. The
  // handlers copy this lambda, as it would otherwise end with MapCommands.
  auto refresh = [this] {
    m_pStokesWnd->Refresh(false);
    RedrawNow();
  };
  MapCommand(travo::cmd::kGraphMoveToGallery, [this] { MoveToGallery(); });
  MapUpdateCommandUI(travo::cmd::kGraphMoveToGallery, [this](CCmdUI* ui) { ui->Enable(GetStoredDoc() == nullptr); });
  MapCommand(travo::cmd::kGraphCalculatePER, [this] { TogglePerCircle(); });
  MapCommand(travo::cmd::kExportExcel, [this] {
    if (CMeasurementGeneric* m = m_pStokesWnd ? m_pStokesWnd->GetMeasurement() : nullptr) m->ExportExcel();
  });
  MapCommand(travo::cmd::kExportMatlab, [this] {
    if (CMeasurementGeneric* m = m_pStokesWnd ? m_pStokesWnd->GetMeasurement() : nullptr) m->ExportMatlab(0, "");
  });
  MapCommand(travo::cmd::kGraphShowGallery, [this] {
    if (!m_pStokesWnd) return;
    m_pStokesWnd->SetShowOverlays(!m_pStokesWnd->GetShowOverlays());
    // The first call rebuilds the overlay list, the second redraws with it.
    OnUpdate(this, kHintGallery, 0);
    OnUpdate(this, kHintAll, 0);
  });
  MapUpdateCommandUI(travo::cmd::kGraphShowGallery, [this, withWnd](CCmdUI* ui) {
    withWnd(ui);
    ui->SetCheck(m_pStokesWnd && m_pStokesWnd->GetShowOverlays() ? 1 : 0);
  });
  MapCommand(travo::cmd::kGraphDotsOrLines, [this, refresh] {
    if (!m_pStokesWnd) return;
    m_pStokesWnd->SetConnectLines(!m_pStokesWnd->GetConnectLines());
    refresh();
  });
  MapUpdateCommandUI(travo::cmd::kGraphDotsOrLines, [this, withWnd](CCmdUI* ui) {
    withWnd(ui);
    // The tick is inverted: it stands for dots, so it is set when the points are not joined.
    ui->SetCheck(m_pStokesWnd && !m_pStokesWnd->GetConnectLines() ? 1 : 0);
  });
  MapCommand(travo::cmd::kGraphShowMarker, [this, refresh] {
    if (!m_pStokesWnd) return;
    m_pStokesWnd->SetShowStoredSops(!m_pStokesWnd->GetShowStoredSops());
    refresh();
  });
  MapUpdateCommandUI(travo::cmd::kGraphShowMarker, [this, withWnd](CCmdUI* ui) {
    withWnd(ui);
    ui->SetCheck(m_pStokesWnd && m_pStokesWnd->GetShowStoredSops() ? 1 : 0);
  });
  MapCommand(travo::cmd::kGraphStoreMarker, [this, refresh] {
    if (!m_pStokesWnd) return;
    int n = m_pStokesWnd->GetPointCount();
    // The newest point is the last one. Storing it also turns the display of stored points on, so
    // that the new marker is visible at once.
    if (n > 0) {
      CSOPObject last;
      m_pStokesWnd->GetPoint(n - 1, last);
      m_pStokesWnd->GetStoredSops().push_back(last);
      m_pStokesWnd->SetShowStoredSops(true);
    }
    refresh();
  });
  MapCommand(travo::cmd::kGraphClearMarker, [this, refresh] {
    if (!m_pStokesWnd) return;
    m_pStokesWnd->GetStoredSops().clear();
    refresh();
  });
  MapCommand(travo::cmd::kGraphZoom, [this] { OpenZoom(); });
  MapCommand(travo::cmd::kPlotPrint, [this] {
    if (m_pStokesWnd) m_pStokesWnd->Print();
  });
  MapCommand(travo::cmd::kPlotNextTab, [this] { StepTab(+1); });
  MapCommand(travo::cmd::kPlotPrevTab, [this] { StepTab(-1); });
  MapCommand(travo::cmd::kPlotReferenceSop, [this] {
    CDriverGeneric* driver = GetShownDriver();
    // Tested here as well as in the update handler, because a command can be run without its menu
    // entry having been updated.
    if (!driver || !HasReferenceSopDialogFactory()) return;
    // Lives until the handler returns, so it spans the whole dialog call.
    travo::ScopedMessageBoxCount count;
    ReferenceSopFactory()(driver, this);
  });
  MapUpdateCommandUI(travo::cmd::kPlotReferenceSop,
                     [this](CCmdUI* ui) { ui->Enable(GetShownDriver() != nullptr && HasReferenceSopDialogFactory()); });

  // Menu 310 of the sphere window.
  for (unsigned id :
       {travo::cmd::kSpherePowerMilliwatt, travo::cmd::kSpherePowerDbm, travo::cmd::kSpherePowerDb,
        travo::cmd::kSpherePowerToReference, travo::cmd::kSpherePowerThreshold, travo::cmd::kSphereTraceStart,
        travo::cmd::kSphereTraceEnd, travo::cmd::kSphereTraceMid, travo::cmd::kSphereTraceMaxPower,
        travo::cmd::kSphereTraceMean, travo::cmd::kSphereTraceGeometricMean}) {
    // The id is captured by value, as the loop variable is gone by the time the handler runs.
    MapCommand(id, [this, id] {
      if (m_pStokesWnd) m_pStokesWnd->RunMenuCommand(id);
    });
    MapUpdateCommandUI(id, [this, id](CCmdUI* ui) {
      if (!m_pStokesWnd) {
        ui->Enable(false);
        return;
      }
      ui->Enable(m_pStokesWnd->IsMenuCommandEnabled(id));
      ui->SetCheck(m_pStokesWnd->IsMenuCommandChecked(id) ? 1 : 0);
    });
  }
}
