/*
 * Drives the Poincare view from outside and checks its effects: commands, tab changes, scrolling
 * and wheel events go in, and the tests read back the device's call log, the sphere window's state
 * and the recorded application events. Most tests share a fixture that places the view in a
 * sub-window and joins it to a fake device through a document, set before OnInitialUpdate runs.
 * Tests that give the view a document of their own put the fixture's back before their local
 * objects die. The last two tests do without the fixture: one makes the view from its class name,
 * the other shows a stored document.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DevicePolarimeter.h"
#include "DeviceUi.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "MeasurementSOP.h"
#include "PoincareSource.h"
#include "StokesWndOptions.h"
#include "StoredDoc.h"
#include "ViewBase.h"
#include "ViewTestDoubles.h"
#include "poincare/PoincareLogic.h"
#include "poincare/StokesWnd.h"
#include "poincare/ViewPoincare.h"
#include "services/AppDeviceEvents.h"

using travo::poincare::kPi;

namespace {

// SetRowCount comes first because it sizes the buffer that GetData returns. The rows are copied as
// raw bytes, so CStokesVector has to keep the layout of a measurement row. A failed ASSERT here
// leaves only this helper; the calling test goes on.
void Fill(CMeasurementSOP& m, const std::vector<CStokesVector>& rows) {
  ASSERT_EQ(m.SetRowCount(static_cast<int>(rows.size())), 0);
  if (!rows.empty()) std::memcpy(m.GetData(), rows.data(), rows.size() * sizeof(CStokesVector));
}

// A device with plots and records, recording what the view asks of it.
class FakePlotDevice : public CDeviceGeneric {
 public:
  int plots = 3;
  // One entry per plot. GetPlotType reads it with at(), so raising plots without adding a type
  // here throws instead of reading past the end.
  std::vector<unsigned> types{1, 1, 14};
  int records = 20;
  int current = 10;
  travo::IDocumentTemplate* plotTemplate = nullptr;
  CMeasurementSOP record;
  std::vector<std::string> calls;

  int GetPlotCount() override { return plots; }
  std::string GetPlotName(int i) override { return "Plot " + std::to_string(i); }
  unsigned GetPlotType(int i) override { return types.at(static_cast<size_t>(i)); }
  // Index and flag are both logged, so a test can tell a tab change ("OpenPlot 2 1") from the
  // hand-over of a plot of another kind ("OpenPlot 0 0").
  int OpenPlot(int i, int flag) override {
    calls.push_back(travo::StrFormat("OpenPlot %d %d", i, flag));
    return 0;
  }
  travo::IDocumentTemplate* GetPlotView(int) override { return plotTemplate; }
  // The same record serves every plot index and belongs to the device, so a source set from it
  // must not outlive the device.
  CMeasurementGeneric* GetCurrentMeasurement(int) override { return &record; }
  int GetRecordCount(int) override { return records; }
  int GetCurrentRecord(int) override { return current; }
  // Takes the index as it comes, without a range check, so the clamping that the tests see is the
  // view's own work.
  void SetCurrentRecord(int, int i) override {
    current = i;
    calls.push_back(travo::StrFormat("SetCurrentRecord %d", i));
  }
  std::string GetName() override { return "Fake"; }
};

using viewtest::LiveDocument;
using viewtest::RecordingViewHost;

}  // namespace

// A stand-in of the PER application, registered under its class name as the
// application's library will register it.
class CAlgorithmPoincarePER : public CDeviceGeneric, public travo::IPoincareSource {
  DECLARE_DYNCREATE(CAlgorithmPoincarePER)

 public:
  CStokesWndOptions options;
  CMeasurementSOP main, second;
  int cleared = 0;
  CStokesWndOptions* GetSphereOptions() override { return &options; }
  // Only 1 selects the second record; any other value gives the main one.
  CMeasurementGeneric* GetSphereRecord(int which) override { return which == 1 ? &second : &main; }
  void ClearSphereDisplayFlags() override { ++cleared; }
  int GetPlotCount() override { return 2; }
  unsigned GetPlotType(int i) override { return i == 1 ? 14 : 1; }
};
IMPLEMENT_DYNCREATE(CAlgorithmPoincarePER, CDeviceGeneric)

namespace {

// The document is declared after the device whose address it holds, so it is destroyed first. The
// view is already gone by then, because TearDown deletes the frame that owns it.
class PoincareView : public ::testing::Test {
 protected:
  void SetUp() override {
    area.resize(900, 700);
    area.show();
    view = new CViewPoincare;
    view->SetDocument(&document);
    // The sub-window becomes the view's parent, so deleting the frame also frees the view.
    frame = area.addSubWindow(view);
    // A closed frame deletes itself, which turns the QPointer null. The hand-over test waits for
    // exactly that.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->resize(700, 520);
    frame->show();
    view->OnInitialUpdate();
    // A fatal failure in SetUp keeps the test body from running, so the tests may use
    // GetStokesWnd() without a null check.
    ASSERT_NE(view->GetStokesWnd(), nullptr);
  }
  // If the view has closed its own frame, the QPointer is null and the delete does nothing.
  void TearDown() override { delete frame; }
  // Sends the update message, not the command itself. The result of OnCmdMsg is ignored, so a
  // command that nobody handles reads as the initial state of CCmdUI.
  bool Enabled(unsigned id) {
    CCmdUI ui(id);
    view->OnCmdMsg(id, CCmdTarget::kUpdateCommandUI, &ui);
    return ui.m_enabled;
  }
  int Checked(unsigned id) {
    CCmdUI ui(id);
    view->OnCmdMsg(id, CCmdTarget::kUpdateCommandUI, &ui);
    return ui.m_check;
  }
  // Also proves that some handler took the command, since an unhandled one makes OnCmdMsg return
  // false.
  void Run(unsigned id) { ASSERT_TRUE(view->OnCmdMsg(id, CCmdTarget::kCommand)); }

  FakePlotDevice device;
  LiveDocument document{&device};
  QMdiArea area;
  CViewPoincare* view = nullptr;
  QPointer<QMdiSubWindow> frame;
};

}  // namespace

TEST_F(PoincareView, TitleTabsAndTabSelection) {
  view->SelectDataSet(1);
  EXPECT_EQ(frame->windowTitle(), "Fake - Poincare");
  ASSERT_EQ(view->GetTabs()->count(), 3);
  EXPECT_EQ(view->GetTabs()->tabText(2), "Plot 2");
  EXPECT_EQ(view->GetTabs()->currentIndex(), 1);
  EXPECT_EQ(view->GetPlotType(), 1);
  // Drops whatever was logged so far, so that the comparison below sees the two tab moves alone.
  device.calls.clear();
  view->GetTabs()->setCurrentIndex(2);
  Run(travo::cmd::kPlotPrevTab);
  // The click asks for plot 2. The previous-tab command then counts from this view's own plot 1,
  // not from the clicked tab, and so asks for plot 0.
  EXPECT_EQ(device.calls, (std::vector<std::string>{"OpenPlot 2 1", "OpenPlot 0 1"}));
  // The tabs are filled again: this view's own plot stays selected.
  EXPECT_EQ(view->GetTabs()->currentIndex(), 1);
  view->SelectDataSet(2);
  // Plot 2 has type 14 in the fake's list, and selecting it is expected to switch the sphere
  // window to its polar display.
  EXPECT_EQ(view->GetPlotType(), 14);
  EXPECT_TRUE(view->GetStokesWnd()->IsPolarShown());
  EXPECT_EQ(view->GetToolTipText(CViewPoincare::kTabsId), "Click to view plots");
}

TEST_F(PoincareView, RecordScrollerShowsAndClamps) {
  travo::RecordingAppDeviceEvents events;
  // Declared after the recorder it refers to, so it is destroyed before the recorder is.
  travo::ScopedAppDeviceEvents scope(events);
  // With no record or a single one there is nothing to scroll through, so the bar must stay
  // hidden.
  for (int count : {0, 1}) {
    device.records = count;
    view->UpdateRecordScroller();
    EXPECT_FALSE(view->IsScrollerShown());
    EXPECT_FALSE(view->GetScrollBar()->isVisible());
  }
  device.records = 2;
  device.current = 1;
  view->UpdateRecordScroller();
  EXPECT_TRUE(view->IsScrollerShown());
  EXPECT_TRUE(view->GetScrollBar()->isVisible());
  EXPECT_EQ(view->GetScrollBar()->minimum(), 0);
  EXPECT_EQ(view->GetScrollBar()->maximum(), 1);
  // The sphere leaves room for the scroller.
  EXPECT_LE(view->GetStokesWnd()->geometry().bottom(), view->GetScrollBar()->geometry().top());

  device.records = 20;
  device.current = 10;
  view->UpdateRecordScroller();
  // Record indexes run from 0 to 19 here, so a page to the right from 10 has to stop at 19 and a
  // page to the left at 0.
  view->OnHScroll(travo::poincare::kPageRight, 0);
  EXPECT_EQ(device.current, 19);
  EXPECT_EQ(view->GetRecordEdit()->GetInt(), 19);
  device.current = 10;
  view->UpdateRecordScroller();
  view->OnHScroll(travo::poincare::kPageLeft, 0);
  EXPECT_EQ(device.current, 0);
  auto sent = events.DeviceEvents();
  // One event for each of the two page moves; the UpdateRecordScroller calls between them must
  // send none.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].mask, 2u);
  // The event carries the address of the CObject base as a number. The cast to CObject* comes
  // first because a base pointer can differ in value from a pointer to the whole object.
  EXPECT_EQ(sent[1].argument, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(&device)));
  // The user's page click on the bar goes the same way.
  device.current = 5;
  view->UpdateRecordScroller();
  view->GetScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(device.current, 19);
  EXPECT_EQ(view->GetScrollBar()->value(), 19);
}

TEST_F(PoincareView, WheelAndZoomPopup) {
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents scope(events);
  CStokesWndOptions& options = view->GetStokesWnd()->GetOptions();
  // Starts just below the upper limit, so that ten wheel steps overrun it and the clamp at 10
  // shows.
  options.Scale = 9.0;
  QPoint at(200, 200);
  for (int i = 0; i < 10; ++i) {
    // An angle delta of 120 is one notch of a common mouse wheel.
    QWheelEvent wheel(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
  }
  EXPECT_DOUBLE_EQ(options.Scale, 10.0);
  ASSERT_FALSE(events.DeviceEvents().empty());
  EXPECT_EQ(events.DeviceEvents().back().mask, 0u);

  Run(travo::cmd::kGraphZoom);
  ASSERT_NE(view->GetZoomDialog(), nullptr);
  // The slider runs against the scale: 10.0 sits at 0 and 1.0 at 100. Position 50 is therefore 10
  // - 50 * 9 / 100 = 5.5, as checked below.
  EXPECT_EQ(view->GetZoomDialog()->Slider()->value(), 0);
  options.Scale = 1.0;
  Run(travo::cmd::kGraphZoom);
  QSlider* slider = view->GetZoomDialog()->Slider();
  EXPECT_EQ(slider->value(), 100);
  // Dragging the thumb to 50 zooms to 5.5.
  slider->setSliderDown(true);
  // While the thumb is held down, setSliderPosition acts as a drag and emits sliderMoved.
  slider->setSliderPosition(50);
  EXPECT_DOUBLE_EQ(options.Scale, 5.5);
  // Taken before the thumb is released, because the release makes the dialog go away. The wait
  // below lets the event loop carry that out.
  QPointer<CZoomDialog> zoom = view->GetZoomDialog();
  slider->setSliderDown(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return zoom.isNull(); }, 5000));
}

TEST_F(PoincareView, PerCommand) {
  // Divided by S1 = 0.5, the offsets of 0.005 become about 0.01 on the unit sphere, so the
  // farthest pair lies about 0.014 apart. So small a spread is expected to give radius 0 at S1 =
  // 1, not half that distance.
  Fill(device.record, {{1, 0.5f, 0, 0}, {1, 0.5f, 0.005f, 0}, {1, 0.5f, 0, 0.005f}});
  view->GetStokesWnd()->SetMeasurementSource(&device.record);
  Run(travo::cmd::kGraphCalculatePER);
  // Bound once and read again after each later run, so it has to refer to the window's own marker
  // and not to a copy.
  const CStokesWndMarker& circle = view->GetStokesWnd()->GetPERCircle();
  EXPECT_TRUE(view->GetStokesWnd()->IsPERCircleShown());
  EXPECT_EQ(circle.Radius, 0.0);
  EXPECT_NEAR(circle.Sop.m_s1, 1.0, 1e-15);
  Run(travo::cmd::kGraphCalculatePER);
  EXPECT_FALSE(view->GetStokesWnd()->IsPERCircleShown());

  Fill(device.record, {});
  Run(travo::cmd::kGraphCalculatePER);
  EXPECT_EQ(circle.Radius, 0.0);
  EXPECT_EQ(circle.Sop.m_s1, 0.0);
  // The command toggles, so this run hides the circle and the one on the random trace shows and
  // calculates it again.
  Run(travo::cmd::kGraphCalculatePER);

  // A random trace: the circle of the farthest pair.
  std::mt19937 rng(3);
  std::normal_distribution<float> g(0, 1);
  std::vector<CStokesVector> rows;
  for (int i = 0; i < 60; ++i) {
    float x = g(rng), y = g(rng), z = g(rng);
    // Three normally distributed values scaled to unit length are spread evenly over the sphere.
    float r = std::sqrt(x * x + y * y + z * z);
    rows.push_back({1, x / r, y / r, z / r});
  }
  Fill(device.record, rows);
  Run(travo::cmd::kGraphCalculatePER);
  double best = 0;
  for (const CStokesVector& a : rows)
    for (const CStokesVector& b : rows) {
      CSOPObject u(a), v(b);
      u.Normalize();
      v.Normalize();
      best = std::max(best, std::hypot(u.m_s1 - v.m_s1, u.m_s2 - v.m_s2, u.m_s3 - v.m_s3));
    }
  // The farthest pair forms the diameter, so the radius is half the greatest chord.
  EXPECT_NEAR(circle.Radius, best / 2, 1e-6);
}

TEST_F(PoincareView, NonPoincarePlotHandsOverAndCloses) {
  travo::RecordingDeviceUi ui;
  travo::ScopedDeviceUi scope(ui);
  travo::IDocumentTemplate* chart = &ui.AddTemplate(5, travo::IPlotView::Kind::Chart);
  travo::IDocumentTemplate* sphere = &ui.AddTemplate(2, travo::IPlotView::Kind::Sphere);
  ui.AddTemplate(0, travo::IPlotView::Kind::Sphere);
  // A plot whose template is of the sphere kind belongs to this view, so nothing may be asked of
  // the device.
  device.plotTemplate = sphere;
  view->SelectDataSet(1);
  EXPECT_TRUE(device.calls.empty());
  device.plotTemplate = chart;
  view->SelectDataSet(1);
  EXPECT_EQ(device.calls, (std::vector<std::string>{"OpenPlot 0 0"}));
  // The frame closes through the event loop, not inside SelectDataSet, hence the wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame.isNull(); }, 5000));
}

TEST_F(PoincareView, MarkerAndDisplayCommands) {
  // The rows differ in power and direction, so the marker tells which one was stored: the last,
  // whose S2 becomes 2 / 2 = 1.
  Fill(device.record, {{1, 1, 0, 0}, {2, 0, 2, 0}});
  view->GetStokesWnd()->SetMeasurementSource(&device.record);
  Run(travo::cmd::kGraphStoreMarker);
  ASSERT_EQ(view->GetStokesWnd()->GetStoredSops().size(), 1u);
  EXPECT_EQ(view->GetStokesWnd()->GetStoredSops()[0].m_s2, 1.0);
  EXPECT_EQ(Checked(travo::cmd::kGraphShowMarker), 1);
  Run(travo::cmd::kGraphClearMarker);
  EXPECT_TRUE(view->GetStokesWnd()->GetStoredSops().empty());

  // The tick is the reverse of GetConnectLines: ticked means dots.
  EXPECT_EQ(Checked(travo::cmd::kGraphDotsOrLines), 0);
  Run(travo::cmd::kGraphDotsOrLines);
  EXPECT_EQ(view->GetStokesWnd()->GetConnectLines(), 0);
  EXPECT_EQ(Checked(travo::cmd::kGraphDotsOrLines), 1);

  // Menu 310 through the view: ticks follow the window.
  ASSERT_TRUE(view->OnCmdMsg(travo::cmd::kSpherePowerDb, CCmdTarget::kCommand));
  EXPECT_EQ(view->GetStokesWnd()->GetOptions().PowerUnit, 2);
  EXPECT_EQ(Checked(travo::cmd::kSpherePowerDb), 1);
  EXPECT_EQ(Checked(travo::cmd::kSpherePowerDbm), 0);
  view->GetStokesWnd()->GetOptions().UseExternalPower = 1;
  EXPECT_FALSE(Enabled(travo::cmd::kSphereTraceEnd));
}

TEST_F(PoincareView, MoveToGallery) {
  RecordingViewHost host;
  travo::ScopedViewHost hostScope(host);
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents scope(events);
  view->SelectDataSet(0);
  EXPECT_TRUE(Enabled(travo::cmd::kGraphMoveToGallery));
  Run(travo::cmd::kGraphMoveToGallery);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0], &device.record);
  EXPECT_EQ(events.DeviceStateChangedCount(), 1);
  ASSERT_FALSE(events.DeviceEvents().empty());
  // Mask 8 goes with the move to the gallery; a record change sends 2 and a zoom sends 0.
  EXPECT_EQ(events.DeviceEvents().back().mask, 8u);
}

TEST_F(PoincareView, ReferenceSopOnlyForLiveReadings) {
  int opened = 0;
  CDriverGeneric* handed = nullptr;
  // The factory is static and this lambda refers to locals, so the test has to clear it before it
  // ends.
  CViewPoincare::SetReferenceSopDialogFactory([&](CDriverGeneric* driver, QWidget*) {
    ++opened;
    handed = driver;
    return 1;
  });
  // A record source.
  view->GetStokesWnd()->SetMeasurementSource(&device.record);
  EXPECT_FALSE(Enabled(travo::cmd::kPlotReferenceSop));

  CDevicePolarimeter polarimeter;
  LiveDocument live(&polarimeter);
  view->SetDocument(&live);
  view->SelectDataSet(0);
  EXPECT_EQ(view->GetStokesWnd()->GetDriverSource(), polarimeter.GetDriver());
  EXPECT_EQ(frame->windowTitle(), QString::fromStdString(polarimeter.GetName() + " - Poincare"));
  EXPECT_TRUE(Enabled(travo::cmd::kPlotReferenceSop));
  Run(travo::cmd::kPlotReferenceSop);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(handed, polarimeter.GetDriver());

  CViewPoincare::SetReferenceSopDialogFactory({});
  EXPECT_FALSE(Enabled(travo::cmd::kPlotReferenceSop));
  // The polarimeter and its document die before TearDown deletes the view, so the view is first
  // turned away from both.
  view->SetDocument(&document);
  view->GetStokesWnd()->SetDriverSource(nullptr);
}

TEST_F(PoincareView, ApplicationGivesOptionsAndRecords) {
  CAlgorithmPoincarePER per;
  Fill(per.main, {{1, 1, 0, 0}});
  Fill(per.second, {{1, 0, 1, 0}, {1, 0, 0, 1}});
  LiveDocument live(&per);
  view->SetDocument(&live);
  // Set on the options in use before the switch. The scale must carry over into the application's
  // own options, which the window then uses directly.
  view->GetStokesWnd()->GetOptions().Scale = 4.0;
  view->SelectDataSet(0);
  EXPECT_EQ(&view->GetStokesWnd()->GetOptions(), &per.options);
  EXPECT_EQ(per.options.Scale, 4.0);
  EXPECT_EQ(per.cleared, 1);
  EXPECT_EQ(view->GetStokesWnd()->GetMeasurement(), &per.main);
  view->SelectDataSet(1);
  EXPECT_EQ(view->GetStokesWnd()->GetMeasurement(), &per.second);
  // The window still points at the options and records inside per, a local, so both are detached
  // before it goes.
  view->GetStokesWnd()->SetOptions(nullptr);
  view->GetStokesWnd()->SetMeasurementSource(nullptr);
  view->SetDocument(&document);
}

TEST(PoincareViewRegistry, MadeByClassName) {
  CObject* made = CRuntimeClass::CreateObject("CViewPoincare");
  ASSERT_NE(made, nullptr);
  auto* view = dynamic_cast<CViewPoincare*>(made);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(DynamicDowncast<CViewPoincare>(made), view);
  EXPECT_NE(DynamicDowncast<CViewBase>(made), nullptr);
  // The object made by name belongs to the caller and has no parent window to free it.
  delete view;
}

TEST(PoincareStoredView, ShowsTheDocumentsCurrentRecord) {
  CStoredDoc stored;
  CMeasurementSOP record;
  Fill(record, {{1, 1, 0, 0}, {1, 0, 1, 0}, {1, 0, 0, 1}});
  ASSERT_EQ(stored.Add(record), 0);
  QMdiArea area;
  area.show();
  auto* view = new CViewPoincare;
  view->SetDocument(&stored);
  QPointer<QMdiSubWindow> frame = area.addSubWindow(view);
  frame->show();
  view->OnInitialUpdate();
  EXPECT_EQ(view->GetStokesWnd()->GetStoredDocSource(), &stored);
  EXPECT_EQ(view->GetStokesWnd()->GetPointCount(), 3);
  // The document was given no path, so the title falls back to "Untitled".
  EXPECT_EQ(frame->windowTitle(), "Untitled - Poincare");
  EXPECT_FALSE(view->IsScrollerShown());
  CCmdUI ui(travo::cmd::kGraphMoveToGallery);
  view->OnCmdMsg(ui.m_nID, CCmdTarget::kUpdateCommandUI, &ui);
  EXPECT_FALSE(ui.m_enabled);
  // Deletes the view while the stored document it shows is still alive.
  delete frame;
}
