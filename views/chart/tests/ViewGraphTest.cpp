/*
 * Drives a real chart view inside an MDI frame against a fake plot device and checks what it
 * draws, what it stores and what it tells the rest of the application. Commands enter through
 * OnCmdMsg, the view reads the device's record into chart curves, and results are checked on the
 * chart, on the record's markers and properties, and in recorded device events. The fixture shows
 * the first plot of a five-row record before a test body starts. The view options in
 * CViewGraph::Shared() outlive a view, so they are reset before views are built. Later tests build
 * their own views to check scales across views and files.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DeviceGallery.h"
#include "DevicePolarimeter.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "PropertyList.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "ViewBase.h"
#include "ViewTestDoubles.h"
#include "buttons/XButtonXP.h"
#include "chart/AxisScalingDialog.h"
#include "chart/DialogComment.h"
#include "chart/ViewGraph.h"
#include "chart/XGraph.h"
#include "poincare/PoincareLogic.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "sheets/DialogPropertyPages.h"
#include "sheets/EvaluationCatalogue.h"
#include "sheets/PropertySheet.h"

using travo::chart::kModeFit;
using travo::chart::kModeHeld;

namespace {

// PMD rows: DGD r ps at 1550 + r nm, power (r + 1) mW.
void FillPmd(CMeasurementPMD& pmd, int rows) {
  // A failed assertion leaves this helper but not the calling test. Zero rows are valid input: the
  // update test uses them to empty the record so that its curve disappears.
  ASSERT_EQ(pmd.SetRowCount(rows), 0);
  pmd.SetWavelengthScale(1550.0, 1.0);
  for (int r = 0; r < rows; ++r) {
    pmd.SetRowFloat(r, 0, 1550.0f + static_cast<float>(r));
    // Row 0 gives 1.5 and row 4 gives 1.9. FirstY and the curve checks expect that 1.5, and a
    // fitted y axis has to cover this span.
    pmd.SetRowFloat(r, 1, 1.5f + static_cast<float>(r) * 0.1f);
    pmd.SetRowFloat(r, 2, 0.9f);
    pmd.SetRowFloat(r, 3, 0.2f);
    // Row 0 holds 1 mW, which is 0 dBm, so the values stay above zero and have a logarithm when
    // the power plot shows dBm.
    pmd.SetRowFloat(r, 4, static_cast<float>(r + 1));
  }
}

// A device with plots and records, recording what the view asks of it.
class FakePlotDevice : public CDeviceGeneric {
 public:
  struct Plot {
    std::string name;
    unsigned type, option;
  };
  // Tests address these by index: 0 is the DGD plot, whose name ends the saved scale key, and 1 is
  // the power plot, type 5, on which the dBm switch is available. Reordering them breaks the
  // expected captions, keys and labels.
  std::vector<Plot> plots{{"DGD", 3, 1}, {"Power", 5, 1}, {"PDL", 4, 1}};
  // Held by pointer so that a record keeps its address when the vector itself moves. Tests keep
  // references to records[0] and compare its address with what the view passes on.
  std::vector<std::unique_ptr<CMeasurementPMD>> records = MakeRecords(1);

  static std::vector<std::unique_ptr<CMeasurementPMD>> MakeRecords(size_t n) {
    std::vector<std::unique_ptr<CMeasurementPMD>> made;
    for (size_t i = 0; i < n; ++i) made.push_back(std::make_unique<CMeasurementPMD>());
    return made;
  }
  // Index into records, used without a range check. A test that shrinks records has to bring it
  // back into range before the view reads the device again.
  int current = 0;
  // Log of the plot and record changes the view asks for, oldest first. Tests read the last entry,
  // for example "OpenPlot 2 1" for plot 2 with flag 1.
  std::vector<std::string> calls;
  int measurementReads = 0;

  int GetPlotCount() override { return static_cast<int>(plots.size()); }
  // An index outside the list gives a neutral answer here and in the two getters below. Tests cut
  // the plot list down while the view still stands on a plot that is gone, so the view may ask
  // with an old index.
  std::string GetPlotName(int i) override { return i >= 0 && i < GetPlotCount() ? plots[i].name : std::string(); }
  unsigned GetPlotType(int i) override { return i >= 0 && i < GetPlotCount() ? plots[i].type : 0; }
  unsigned GetPlotOption(int i) override { return i >= 0 && i < GetPlotCount() ? plots[i].option : 1; }
  // Logs the request and opens nothing, so a tab change is checked by the call it makes, not by a
  // new view.
  int OpenPlot(int i, int flag) override {
    calls.push_back(travo::StrFormat("OpenPlot %d %d", i, flag));
    return 0;
  }
  // The plot index is ignored: the three plots draw different columns of the same record. With no
  // records the answer is null.
  CMeasurementGeneric* GetCurrentMeasurement(int) override {
    ++measurementReads;
    return records.empty() ? nullptr : records[static_cast<size_t>(current)].get();
  }
  // Live: every view update gets a fresh copy of the record, as from a device
  // whose reader thread fills it; the reader's record carries no markers.
  bool live = false;
  // The caller's copy owns the fresh record, and the returned pointer is valid as long as that
  // copy lives. Markers set on an earlier copy are not in records, so they last only if the view
  // carries them over itself. When not live, the base class decides what the view gets.
  CMeasurementGeneric* GetMeasurementForView(int plot, std::unique_ptr<CMeasurementGeneric>& copy) override {
    if (!live || records.empty()) return CDeviceGeneric::GetMeasurementForView(plot, copy);
    auto reading = std::make_unique<CMeasurementPMD>();
    reading->CopyFrom(*records[static_cast<size_t>(current)], 0);
    copy = std::move(reading);
    return copy.get();
  }
  int GetDefaultPlotIndex() override { return plots.empty() ? -1 : 0; }
  int GetRecordCount(int) override { return static_cast<int>(records.size()); }
  int GetCurrentRecord(int) override { return current; }
  // Takes the index as it comes, so the logged number shows whether the view kept it within the
  // record range.
  void SetCurrentRecord(int, int i) override {
    current = i;
    calls.push_back(travo::StrFormat("SetCurrentRecord %d", i));
  }
  std::string GetName() override { return "Fake"; }
};

using viewtest::LiveDocument;
using viewtest::RecordingViewHost;

// A view in an MDI frame, as the document templates make it.
struct ViewInFrame {
  // The order matters: the view has its document, and its frame has its size and is shown, before
  // OnInitialUpdate does the first update. The layout and chart height that tests compare come
  // from that size.
  explicit ViewInFrame(QMdiArea& area, CObject* document, QSize size = {700, 420}) {
    view = new CViewGraph;
    view->SetDocument(document);
    frame = area.addSubWindow(view);
    frame->resize(size);
    frame->show();
    view->OnInitialUpdate();
  }
  // The view is a child widget of the frame and is deleted with it, so it must not be deleted
  // separately. If the frame is already gone, the QPointer is null and the delete does nothing.
  ~ViewInFrame() { delete frame; }
  CViewGraph* view = nullptr;
  QPointer<QMdiSubWindow> frame;
};

// Runs `action` on the next modal sheet, then presses `button` on it.
template <class Action>
void OnNextSheet(int button, Action action) {
  // Has to be called before the command that opens the sheet, because that command blocks until
  // the sheet closes. The zero timer fires inside the sheet's own event loop. The button and the
  // action are captured by value since this function has returned by then. A failed assertion
  // inside the action leaves just the action, so the button is still pressed and the sheet closes.
  QTimer::singleShot(0, [button, action] {
    auto* sheet = qobject_cast<CPropertySheet*>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    action(*sheet);
    sheet->PressButton(button);
  });
}

// A view on plot 0 of a fake device with one record of five rows. The helpers work on the view
// through its command routing and compare the chart with records[0], so they fit tests that keep
// that record as the current one.
class ChartView : public ::testing::Test {
 protected:
  // The shared options go back to their defaults before the view is built, since a view takes them
  // over. Without this, a test that hides the comment or switches auto-scaling off would change
  // the next one. The rows are filled first so that the first update already finds a curve to
  // draw.
  void SetUp() override {
    CViewGraph::Shared() = {};
    area.resize(900, 600);
    area.show();
    FillPmd(*device.records[0], 5);
    shown = std::make_unique<ViewInFrame>(area, &document);
    view = shown->view;
    view->SelectDataSet(0);
  }
  // Closes the view while the document, the device and the event recorder it refers to still
  // exist.
  void TearDown() override { shown.reset(); }
  // Asks for the command's state the way a menu does, without running it.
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
  // Fails the test when nothing handles the command, so a missing handler is not mistaken for a
  // command without effect.
  void Run(unsigned id) { ASSERT_TRUE(view->OnCmdMsg(id, CCmdTarget::kCommand)); }
  CXGraph& Chart() { return *view->GetChart(); }
  // The value as plotted, after unit scaling: 1.5 in ps becomes 0.0015 once the axis is in ns. It
  // needs a curve with at least one point, as at() throws otherwise.
  double FirstY() { return Chart().GetCurve(0)->GetPoints().at(0).fYVal; }
  // Reads the record's markers, not the chart's display copies, so it shows what the view really
  // stored.
  std::vector<std::string> MarkerNames() {
    std::vector<std::string> names;
    CXYMarkerArray& markers = device.records[0]->GetMarkers();
    for (int i = 0; i < markers.GetCount(); ++i) names.push_back(markers.XMarkerGetAt(i)->m_strName);
    return names;
  }
  // The view gives an index and the name comes from the record, which relies on both keeping their
  // markers in the same order. A dash stands for no selection.
  std::string Selected() {
    int i = view->GetSelectedMarker();
    return i < 0 ? std::string("-") : device.records[0]->GetMarkers().XMarkerGetAt(i)->m_strName;
  }

  // Declaration order matters from here on: the event recorder is in place before the device and
  // the view can send anything and is removed after they are gone, and the document needs the
  // device's address.
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents scopedEvents{events};
  FakePlotDevice device;
  LiveDocument document{&device};
  QMdiArea area;
  std::unique_ptr<ViewInFrame> shown;
  CViewGraph* view = nullptr;
};

}  // namespace

// Document templates can name a view class by string, so the class has to be registered under this
// name. The created object belongs to the caller.
TEST(ChartViewRegistry, MadeByClassName) {
  CObject* made = CRuntimeClass::CreateObject("CViewGraph");
  ASSERT_NE(made, nullptr);
  auto* view = dynamic_cast<CViewGraph*>(made);
  ASSERT_NE(view, nullptr);
  EXPECT_NE(DynamicDowncast<CViewBase>(made), nullptr);
  EXPECT_EQ(view->GetKind(), travo::IPlotView::Kind::Chart);
  delete view;
}

TEST_F(ChartView, ShowsTheDataSetWithCaptionTabsAndCurve) {
  EXPECT_EQ(shown->frame->windowTitle(), "Fake - DGD");
  EXPECT_EQ(view->GetDataSetIndex(), 0);
  EXPECT_EQ(view->GetTabs()->count(), 3);
  EXPECT_EQ(view->GetTabs()->tabText(1), "Power");
  EXPECT_EQ(view->GetPlotType(), 3);
  ASSERT_EQ(Chart().GetCurveCount(), 1);
  const auto& points = Chart().GetCurve(0)->GetPoints();
  ASSERT_EQ(points.size(), 5u);
  // Wavelengths in nm, DGD in ps.
  EXPECT_NEAR(points[2].fXVal, 1552.0, 1e-9);
  EXPECT_NEAR(points[0].fYVal, 1.5, 1e-6);
  EXPECT_EQ(Chart().GetYAxis(0)->GetLabel(), "DGD [ps]");
  EXPECT_EQ(Chart().GetXAxis(0)->GetLabel(), "Wavelength [nm]");
  // The y key ends with the plotted quantity, DGD here and DOP for the polarimeter, so their
  // ranges do not overwrite each other in one property list. The x key has no such ending.
  EXPECT_EQ(view->GetYScaleKey(), "YScaleInfoDGD");
  EXPECT_EQ(view->GetXScaleKey(), "XScaleInfo");
  // A tab's selection opens that plot.
  view->GetTabs()->setCurrentIndex(2);
  EXPECT_EQ(device.calls.back(), "OpenPlot 2 1");
  Run(travo::cmd::kPlotPrevTab);
  EXPECT_EQ(device.calls.back(), "OpenPlot 0 1");
}

TEST_F(ChartView, RecordBarAppearsFromTwoRecordsAndSteps) {
  EXPECT_FALSE(view->IsRecordBarShown());
  EXPECT_FALSE(view->GetRecordBar()->isVisibleTo(view));
  EXPECT_FALSE(view->GetRecordEdit()->isVisibleTo(view));
  // Height with one record and no bar, the reference for the 20 pixels the bar takes and later
  // gives back.
  const int chartHeight = Chart().height();

  // This frees the record drawn so far, so the full update has to come before the view is used
  // again.
  device.records = FakePlotDevice::MakeRecords(20);
  for (auto& record : device.records) FillPmd(*record, 5);
  device.current = 10;
  view->OnUpdate(nullptr, CViewGraph::kHintAll, 0);
  EXPECT_TRUE(view->IsRecordBarShown());
  EXPECT_TRUE(view->GetRecordBar()->isVisibleTo(view));
  EXPECT_TRUE(view->GetRecordEdit()->isVisibleTo(view));
  EXPECT_EQ(chartHeight - Chart().height(), 20);
  // Positions are zero-based: 20 records run from 0 to 19.
  EXPECT_EQ(view->GetRecordBar()->maximum(), 19);
  EXPECT_EQ(view->GetRecordEdit()->GetInt(), 10);

  // Both ends are clamped. With equal pages, two of them bring 19 down to 0 below, so a page is at
  // least 10 records; a page right from 10 would then reach 20 or more and stops at 19.
  view->OnHScroll(travo::poincare::kPageRight, 0);
  EXPECT_EQ(device.calls.back(), "SetCurrentRecord 19");
  EXPECT_EQ(view->GetRecordEdit()->GetInt(), 19);
  auto sent = events.DeviceEvents();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().mask, CViewGraph::kHintDeviceData);
  EXPECT_EQ(sent.back().argument, reinterpret_cast<std::intptr_t>(&device));
  view->OnHScroll(travo::poincare::kPageLeft, 0);
  view->OnHScroll(travo::poincare::kPageLeft, 0);
  EXPECT_EQ(device.calls.back(), "SetCurrentRecord 0");

  // A drag that ends on a record applies it and tells the views.
  view->GetRecordBar()->setValue(7);
  // Counted after the bar has moved, so the check below covers the end of the drag alone, which
  // must send exactly one event.
  const size_t before = events.DeviceEvents().size();
  view->OnHScroll(travo::poincare::kEndScroll, 0);
  EXPECT_EQ(device.calls.back(), "SetCurrentRecord 7");
  EXPECT_EQ(view->GetRecordEdit()->GetInt(), 7);
  ASSERT_EQ(events.DeviceEvents().size(), before + 1);
  EXPECT_EQ(events.DeviceEvents().back().mask, CViewGraph::kHintDeviceData);

  device.records = FakePlotDevice::MakeRecords(1);
  FillPmd(*device.records[0], 5);
  // The fake indexes records with this value, and 7 would lie beyond the single record left.
  device.current = 0;
  view->OnUpdate(nullptr, CViewGraph::kHintAll, 0);
  EXPECT_FALSE(view->IsRecordBarShown());
  EXPECT_EQ(Chart().height(), chartHeight);
}

// A selection of -1 keeps the current plot as long as it exists: 2 stays 2 with three plots. With
// two plots left, index 2 is out of range and the device's default, 0, is taken. With none left
// the default is -1, and the view ends up without tabs or a data set.
TEST_F(ChartView, NegativeSelectionFallsBackToTheDefaultPlot) {
  view->SelectDataSet(2);
  ASSERT_EQ(view->GetDataSetIndex(), 2);
  view->SelectDataSet(-1);
  EXPECT_EQ(view->GetDataSetIndex(), 2);
  device.plots.resize(2);
  view->SelectDataSet(-1);
  EXPECT_EQ(view->GetDataSetIndex(), 0);
  EXPECT_EQ(view->GetTabs()->count(), 2);
  EXPECT_EQ(shown->frame->windowTitle(), "Fake - DGD");
  device.plots.clear();
  view->SelectDataSet(-1);
  EXPECT_EQ(view->GetDataSetIndex(), -1);
  EXPECT_EQ(view->GetTabs()->count(), 0);
}

TEST_F(ChartView, UpdatesOnlyForItsOwnDevice) {
  FakePlotDevice other;
  // The record grows before either update, so the number of points tells whether the chart read it
  // again: 5 means the hint was ignored, 8 that it was followed.
  FillPmd(*device.records[0], 8);
  view->OnUpdate(nullptr, CViewGraph::kHintDeviceData, reinterpret_cast<std::intptr_t>(&other));
  EXPECT_EQ(Chart().GetCurve(0)->GetPoints().size(), 5u);
  view->OnUpdate(nullptr, CViewGraph::kHintDeviceData, reinterpret_cast<std::intptr_t>(&device));
  EXPECT_EQ(Chart().GetCurve(0)->GetPoints().size(), 8u);

  // Hint 32 lets held axes fit their data again.
  Chart().GetXAxis(0)->m_nScaleMode = kModeHeld | kModeFit;
  Chart().GetYAxis(0)->m_nScaleMode = kModeHeld | kModeFit;
  view->OnUpdate(nullptr, CViewGraph::kHintResetScaleModes, 0);
  // The held bit is cleared and the fit bit stays, so the axes follow their data again.
  EXPECT_EQ(Chart().GetXAxis(0)->m_nScaleMode, kModeFit);
  EXPECT_EQ(Chart().GetYAxis(0)->m_nScaleMode, kModeFit);

  // Zero rows delete the curve.
  FillPmd(*device.records[0], 0);
  view->OnUpdate(nullptr, CViewGraph::kHintAll, 0);
  EXPECT_EQ(Chart().GetCurveCount(), 0);
}

TEST_F(ChartView, BufferThatCannotGrowEndsTheUpdateWithoutDrawing) {
  // The limit counts points. One curve of 5 rows fits into 6; the 7 rows filled below do not, so
  // that update is given up and counted instead of drawing part of the data.
  view->SetPointsLimit(6);
  view->OnUpdate(nullptr, CViewGraph::kHintAll, 0);
  EXPECT_EQ(view->GetAbandonedUpdates(), 0);
  EXPECT_EQ(Chart().GetCurve(0)->GetPoints().size(), 5u);
  FillPmd(*device.records[0], 7);
  view->OnUpdate(nullptr, CViewGraph::kHintAll, 0);
  EXPECT_EQ(view->GetAbandonedUpdates(), 1);
  // What was drawn stays.
  EXPECT_EQ(Chart().GetCurve(0)->GetPoints().size(), 5u);
}

TEST_F(ChartView, CommentBoxFollowsTheDisplayedResults) {
  // The summary shows the displayed results by their names.
  travo::FixedEvaluationCatalogue catalogue;
  // The names choose which results appear and in which order. The catalogue is declared before its
  // scope object, so it outlives its registration.
  catalogue.SetDisplayedNames({"PMD", "Loss"});
  travo::ScopedEvaluationCatalogue scopedCatalogue(catalogue);
  CMeasurementPMD& record = *device.records[0];
  view->OnUpdate(nullptr, CViewGraph::kHintAll, 0);
  // A record without results: an empty comment hides the box.
  EXPECT_EQ(view->GetCommentText(), "");
  EXPECT_FALSE(view->GetCommentLabel()->IsVisible());

  record.SetMeasurementType(CMeasurementPMD::kTypeBasic);
  record.GetProperties().SetString("PMD", "0.25");
  record.GetProperties().SetString("Loss", "1.5");
  view->OnUpdate(nullptr, CViewGraph::kHintAll, 0);
  EXPECT_EQ(view->GetCommentText(), "Average DGD (PMD)\t: 0.25\r\nAverage Loss\t: 1.5");
  EXPECT_TRUE(view->GetCommentLabel()->IsVisible());
  // Two lines at 15 pixels each. A third displayed result would make it 45.
  EXPECT_EQ(view->GetCommentLabel()->GetRect().Height(), 30);
  EXPECT_EQ(view->GetCommentLabel()->GetRect().bottom, Chart().height() - 50);

  // The show-comment command hides it in this and in new views.
  Run(travo::cmd::kPlotShowComment);
  EXPECT_FALSE(view->GetCommentLabel()->IsVisible());
  EXPECT_FALSE(view->GetButton(CViewGraph::kShowCommentId)->ToggleState());
  // The choice goes into the shared options, which is how views opened later start with the
  // comment hidden as well.
  EXPECT_FALSE(CViewGraph::Shared().showComment);
  view->SetOptions(1);
  EXPECT_TRUE(view->GetCommentLabel()->IsVisible());
  EXPECT_TRUE(view->GetButton(CViewGraph::kShowCommentId)->ToggleState());
}

TEST_F(ChartView, MarkersAreNamedSelectedAndStepped) {
  for (int i = 0; i < 3; ++i) Run(travo::cmd::kPlotAddMarker);
  EXPECT_EQ(MarkerNames(), (std::vector<std::string>{"A", "B", "C"}));
  // A new marker becomes the selected one, which the delete and type commands below rely on.
  EXPECT_EQ(Selected(), "C");
  // Only the selected one carries the selected bit; the display copy points
  // into curve 0's markers.
  CXYMarkerArray& markers = device.records[0]->GetMarkers();
  EXPECT_FALSE(markers.XMarkerGetAt(0)->m_dwFlags & CXYMarker::flagSelected);
  EXPECT_TRUE(markers.XMarkerGetAt(2)->m_dwFlags & CXYMarker::flagSelected);
  EXPECT_EQ(Chart().m_pSelectedMarker, Chart().GetCurve(0)->XMarkerGetAt(2));

  // Stepping wraps at both ends: next from C, the last of three, gives A, and previous from A
  // gives C. One more step back selects B, which is then deleted; the selection stays at index 1,
  // where C now stands.
  Run(travo::cmd::kPlotNextMarker);
  EXPECT_EQ(Selected(), "A");
  Run(travo::cmd::kPlotPreviousMarker);
  EXPECT_EQ(Selected(), "C");
  Run(travo::cmd::kPlotPreviousMarker);
  Run(travo::cmd::kPlotDeleteMarker);
  EXPECT_EQ(MarkerNames(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(Selected(), "C");
  // The new name follows the highest letter in use, so the freed B is not given out again and D
  // comes after C.
  Run(travo::cmd::kPlotAddMarker);
  EXPECT_EQ(MarkerNames(), (std::vector<std::string>{"A", "C", "D"}));

  // Types: the selected marker and the default of new ones.
  Run(travo::cmd::kPlotVerticalMarker);
  EXPECT_EQ(markers.XMarkerGetAt(2)->m_nType, 6);
  EXPECT_EQ(CViewGraph::Shared().markerType, 6);
  EXPECT_EQ(Checked(travo::cmd::kPlotVerticalMarker), 1);
  EXPECT_EQ(Checked(travo::cmd::kPlotXYMarker), 0);
  Run(travo::cmd::kPlotAddMarker);
  EXPECT_EQ(markers.XMarkerGetAt(3)->m_nType, 6);

  // Deleting every marker leaves no selection behind.
  for (int i = 0; i < 4; ++i) Run(travo::cmd::kPlotDeleteMarker2);
  EXPECT_EQ(markers.GetCount(), 0);
  // The chart holds a pointer into the display markers of curve 0, so it must be cleared when the
  // last of them goes.
  EXPECT_EQ(Chart().m_pSelectedMarker, nullptr);
  Run(travo::cmd::kPlotNextMarker);
  EXPECT_EQ(Selected(), "-");
}

TEST_F(ChartView, MarkersOnALiveTraceOutlastTheNextReading) {
  // From the next update on, the view works on a fresh copy of the record that arrives without
  // markers. The two further updates below would lose A and B if the view did not bring them into
  // the new copy.
  device.live = true;
  view->UpdateChart();
  Run(travo::cmd::kPlotAddMarker);
  Run(travo::cmd::kPlotAddMarker);
  view->UpdateChart();
  view->UpdateChart();

  // Taken after the last of these updates, because an update replaces the live copy and a
  // reference into the earlier one would dangle.
  CXYMarkerArray& shownMarkers = view->GetRecord()->GetMarkers();
  ASSERT_EQ(shownMarkers.GetCount(), 2);
  EXPECT_EQ(shownMarkers.XMarkerGetAt(0)->m_strName, "A");
  EXPECT_EQ(shownMarkers.XMarkerGetAt(1)->m_strName, "B");
  EXPECT_EQ(view->GetSelectedMarker(), 1);
  EXPECT_EQ(Chart().GetCurve(0)->GetMarkers().GetCount(), 2);
  Run(travo::cmd::kPlotDeleteMarker);
  view->UpdateChart();
  EXPECT_EQ(view->GetRecord()->GetMarkers().GetCount(), 1);
  // The reader's own record is left alone.
  EXPECT_EQ(device.records[0]->GetMarkers().GetCount(), 0);
}

TEST_F(ChartView, MarkerKeepsItsWavelengthWhenTheAxisTurnsToFrequency) {
  Run(travo::cmd::kPlotAddMarker);
  CXYMarker* marker = device.records[0]->GetMarkers().XMarkerGetAt(0);
  // A new marker lands in the middle of the visible x range. The middle is read before the axis
  // changes, as afterwards the scale is in THz.
  const double middle = (Chart().GetXAxis(0)->GetScaleInfo().fMin + Chart().GetXAxis(0)->GetScaleInfo().fMax) / 2;
  // Kept in nm, shown in nm.
  EXPECT_NEAR(marker->GetWavelength(), middle, 1e-9);
  EXPECT_NEAR(Chart().MarkerDisplayX(0), middle, 1e-9);

  // Switches the record's x kind to 3, frequency. The marker's wavelength is converted by c
  // divided by wavelength: 1552 nm, for instance, becomes about 193.165 THz.
  Run(travo::cmd::kPlotChangeXUnit);
  EXPECT_EQ(device.records[0]->GetXAxisKind(), 3);
  EXPECT_EQ(Chart().GetXAxis(0)->GetLabel(), "Freq [THz]");
  // The same wavelength, now in THz.
  EXPECT_NEAR(Chart().MarkerDisplayX(0), 299792458.0 / (middle * 1e-9) * 1e-12, 1e-6);
  // A moved display marker goes back to the record.
  Chart().MoveMarkerTo(0, 193.0);
  view->StoreMarkers();
  // The chart works in THz and the record in Hz, so 193.0 on the axis is stored as 193.0e12.
  // Dropping the scale on the way back would be wrong by twelve decades.
  EXPECT_NEAR(marker->GetXPosition(), 193.0e12, 1e3);
}

TEST_F(ChartView, UnitStepsAndDbmSwitch) {
  EXPECT_NEAR(FirstY(), 1.5, 1e-6);
  Run(travo::cmd::kPlotYUnitUp);
  // A step is three decades: from ps to ns, so 1.5 is drawn as 0.0015. The x axis has its own
  // step, which turns 1550 nm into 1.55 um.
  EXPECT_EQ(view->GetYUserExponent(), 3);
  EXPECT_NEAR(FirstY(), 0.0015, 1e-9);
  EXPECT_EQ(Chart().GetYAxis(0)->GetLabel(), "DGD [ns]");
  Run(travo::cmd::kPlotXUnitUp);
  EXPECT_EQ(Chart().GetXAxis(0)->GetLabel(), "Wavelength [um]");
  EXPECT_NEAR(Chart().GetCurve(0)->GetPoints()[0].fXVal, 1.55, 1e-9);

  Run(travo::cmd::kPlotYUnitDown);
  EXPECT_NEAR(FirstY(), 1.5, 1e-6);

  // dBm only on power plots.
  EXPECT_FALSE(Enabled(travo::cmd::kPlotDbm));
  // The dBm option is on by default, as the power plot shows next, but a DGD plot reports the
  // command as neither enabled nor checked.
  EXPECT_EQ(Checked(travo::cmd::kPlotDbm), 0);
  view->SelectDataSet(1);
  EXPECT_TRUE(Enabled(travo::cmd::kPlotDbm));
  EXPECT_EQ(Checked(travo::cmd::kPlotDbm), 1);
  EXPECT_EQ(Chart().GetYAxis(0)->GetLabel(), "Power [dBm]");
  Run(travo::cmd::kPlotDbm);
  EXPECT_EQ(Checked(travo::cmd::kPlotDbm), 0);
  EXPECT_EQ(Chart().GetYAxis(0)->GetLabel(), "Power [mW]");
}

TEST_F(ChartView, ZoomByTheUserSwitchesAutoScalingOffBeforeTheSave) {
  CPropertyList& settings = device.records[0]->GetProperties();
  view->SelectDataSet(0);  // keys applied
  EXPECT_TRUE(view->GetButton(CViewGraph::kAutoXId)->ToggleState());
  // The zoom sets the range in the chart; the call after it is the notice that makes the view
  // react and save.
  Chart().ZoomTo({{Chart().GetYAxis(0), {1.0, 2.0}}});
  view->OnScalesChanged(1);
  // Zooming y alone turns both auto buttons off. If they were still on, the next update could fit
  // the axes again and lose the range just chosen.
  EXPECT_FALSE(view->GetButton(CViewGraph::kAutoXId)->ToggleState());
  EXPECT_FALSE(view->GetButton(CViewGraph::kAutoYId)->ToggleState());
  EXPECT_FALSE(CViewGraph::Shared().autoX);
  std::vector<uint8_t> blob;
  ASSERT_TRUE(settings.GetBytes("YScaleInfoDGD", blob));
  ASSERT_EQ(blob.size(), 80u);
  CXGraphScaleInfo info = travo::chart::ScaleInfoFromBytes(blob.data());
  EXPECT_EQ(info.fMin, 1.0);
  EXPECT_EQ(info.fMax, 2.0);
  // The default of -1 tells a missing entry from a stored 0 or 1. The dBm choice is saved together
  // with the scales.
  EXPECT_EQ(settings.GetInt("DispdBm", -1), 1);

  // The auto buttons by command bring fitting back.
  Run(travo::cmd::kPlotScaleAutoY);
  EXPECT_TRUE(CViewGraph::Shared().autoY);
  // Plain fit without the held bit, so the zoomed range no longer applies. The command after it
  // selects the fit that includes zero.
  EXPECT_EQ(Chart().GetYAxis(0)->m_nScaleMode, kModeFit);
  Run(travo::cmd::kPlotScaleOpt);
  EXPECT_EQ(Chart().GetYAxis(0)->m_nScaleMode, travo::chart::kModeFitWithZero);
}

TEST_F(ChartView, ActivationAndCommandsReachTheApplication) {
  travo::RecordingAppEnvironment environment;
  // The recorders replace the application's services for this test. Each is declared before its
  // scope object, so it still exists when the scope ends.
  travo::ScopedAppEnvironment scopedEnvironment(environment);
  travo::RecordingAppDocuments documents;
  travo::ScopedAppDocuments scopedDocuments(documents);
  RecordingViewHost host;
  travo::ScopedViewHost scopedHost(host);

  view->OnActivateView(true);
  ASSERT_FALSE(events.DeviceEvents().empty());
  EXPECT_EQ(events.DeviceEvents().back().mask, CViewGraph::kHintViewActivated);
  EXPECT_EQ(events.DeviceEvents().back().source, static_cast<CObject*>(view));

  Run(travo::cmd::kPlotAnalysis);
  EXPECT_EQ(events.DeviceEvents().back().mask, CViewGraph::kHintResultsEvaluated);
  Run(travo::cmd::kPlotSnapshotInfo);
  // The analysis and snapshot commands ask for options pages 11 and 6, in this order.
  EXPECT_EQ(environment.OptionsPages(), (std::vector<int>{11, 6}));
  Run(travo::cmd::kPostProcessing);
  EXPECT_EQ(documents.AppCalls().back(), "ShowApplicationXMLBar 0 1");
  Run(travo::cmd::kPlotPdlCalibration);
  EXPECT_EQ(host.commands, (std::vector<unsigned>{197}));

  // Taken before the move, which must report exactly one device state change.
  const int changed = events.DeviceStateChangedCount();
  // Offered because the record belongs to a live device. For a record already stored in a document
  // the same command is disabled.
  EXPECT_TRUE(Enabled(travo::cmd::kGraphMoveToGallery));
  Run(travo::cmd::kGraphMoveToGallery);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0], device.records[0].get());
  EXPECT_EQ(events.DeviceEvents().back().mask, CViewGraph::kHintAll);
  EXPECT_EQ(events.DeviceStateChangedCount(), changed + 1);
}

TEST_F(ChartView, ContextMenusForMarkersAndForTheChart) {
  QMenu plain;
  // The point lies outside the chart and there is no marker yet, so the menu is the one for the
  // chart itself.
  view->BuildContextMenu(plain, QPoint(-50, -50));
  std::vector<std::string> texts;
  for (QAction* action : plain.actions()) texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"Restore Zoom (Double Click)", "-", "Analysis", "-", "Axis Properties",
                                             "Measurement Properties", "Set Snapshot Info", "Post Processing", "-",
                                             "MATLAB Export", "EXCEL Export", "-", "PDL Calibration"}));

  Run(travo::cmd::kPlotAddMarker);
  const QRect plot = Chart().GetPlotRect();
  // The marker was added in the middle of the x range, so its pixel is half the plot's width from
  // the left edge. The click has to hit it to bring up the marker menu.
  const int x = static_cast<int>(std::lround(plot.left() + plot.width() / 2.0));
  QMenu markerMenu;
  view->BuildContextMenu(markerMenu, QPoint(x, plot.center().y()));
  ASSERT_EQ(markerMenu.actions().size(), 3);
  EXPECT_EQ(markerMenu.actions()[0]->text(), "Delete Marker");
  EXPECT_TRUE(markerMenu.actions()[1]->isChecked());  // X/Y-Marker, the type of the picked one
  EXPECT_FALSE(markerMenu.actions()[2]->isChecked());
  markerMenu.actions()[0]->trigger();
  EXPECT_EQ(device.records[0]->GetMarkers().GetCount(), 0);
}

TEST_F(ChartView, AxisPropertiesWriteTheRangeAndTellTheDevice) {
  OnNextSheet(CPropertySheet::kIdOk, [](CPropertySheet& sheet) {
    EXPECT_EQ(sheet.windowTitle(), "Axis Properties");
    auto* page = qobject_cast<CAxisScalingDialog*>(sheet.GetPage(0));
    ASSERT_NE(page, nullptr);
    page->YMinEdit()->SetText("0.5");
    page->YMaxEdit()->SetText("4");
  });
  Run(travo::cmd::kPlotAxisProperties);
  EXPECT_EQ(Chart().GetYAxis(0)->m_fMin, 0.5);
  EXPECT_EQ(Chart().GetYAxis(0)->m_fMax, 4.0);
  EXPECT_EQ(events.DeviceEvents().back().mask, CViewGraph::kHintDeviceData);
  EXPECT_EQ(events.DeviceEvents().back().argument, reinterpret_cast<std::intptr_t>(&device));

  // Cancel must send no event, so the count is compared instead of the last entry, which is still
  // the one from OK.
  const size_t before = events.DeviceEvents().size();
  OnNextSheet(CPropertySheet::kIdCancel, [](CPropertySheet&) {});
  Run(travo::cmd::kPlotAxisProperties2);
  EXPECT_EQ(events.DeviceEvents().size(), before);
}

// Typed ranges survive what follows the sheet: the update the OK's event
// brings and new data after Apply with Cancel, while the auto-scale buttons
// were on when the sheet opened.
TEST_F(ChartView, TypedRangesStayThroughOkApplyAndCancel) {
  const struct {
    const char* name;
    bool apply;  // Apply pressed before the closing button
    int close;
  } cases[] = {
      {"OK", false, CPropertySheet::kIdOk},
      {"Apply, then OK", true, CPropertySheet::kIdOk},
      {"Apply, then Cancel", true, CPropertySheet::kIdCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A round ends with typed ranges and auto-scaling off, so the buttons are switched on again
    // for the next one. A button that is already on is left alone.
    for (unsigned id : {travo::cmd::kPlotScaleAutoX, travo::cmd::kPlotScaleAutoY})
      if (!view->GetButton(id == travo::cmd::kPlotScaleAutoX ? CViewGraph::kAutoXId : CViewGraph::kAutoYId)
               ->ToggleState())
        Run(id);
    ASSERT_TRUE(CViewGraph::Shared().autoY);
    // The case is captured by reference, which holds because the command below does not return
    // until this action has run and the sheet has closed.
    OnNextSheet(c.close, [&c](CPropertySheet& sheet) {
      auto* page = qobject_cast<CAxisScalingDialog*>(sheet.GetPage(0));
      ASSERT_NE(page, nullptr);
      page->XMinEdit()->SetText("1551");
      page->XMaxEdit()->SetText("1552");
      page->YMinEdit()->SetText("0.5");
      page->YMaxEdit()->SetText("4");
      page->SetModified(true);
      if (c.apply) sheet.PressButton(CPropertySheet::kIdApply);
    });
    Run(travo::cmd::kPlotAxisProperties);
    view->OnUpdate(nullptr, CViewGraph::kHintDeviceData, reinterpret_cast<std::intptr_t>(&device));
    // Settles the scales as drawing does, so an axis still set to fit would replace the typed
    // limits before they are read. The typed 0.5 to 4 is much wider than the data's 1.5 to 1.9,
    // and 1551 to 1552 lies inside 1550 to 1554, so a fit would show.
    Chart().PrepareScales();
    EXPECT_EQ(Chart().GetXAxis(0)->m_fMin, 1551.0);
    EXPECT_EQ(Chart().GetXAxis(0)->m_fMax, 1552.0);
    EXPECT_EQ(Chart().GetYAxis(0)->m_fMin, 0.5);
    EXPECT_EQ(Chart().GetYAxis(0)->m_fMax, 4.0);
    EXPECT_FALSE(view->GetButton(CViewGraph::kAutoYId)->ToggleState());
  }
}

TEST_F(ChartView, MeasurementPropertiesEditTheRecordsComment) {
  OnNextSheet(CPropertySheet::kIdOk, [](CPropertySheet& sheet) {
    EXPECT_EQ(sheet.windowTitle(), "Measurement Properties");
    ASSERT_EQ(sheet.GetPageCount(), 2);
    auto* comment = qobject_cast<CDialogComment*>(sheet.GetPage(0));
    ASSERT_NE(comment, nullptr);
    EXPECT_NE(qobject_cast<CDialogPropertyPage*>(sheet.GetPage(1)), nullptr);
    comment->TitleEdit()->SetText("Fibre 7");
  });
  Run(travo::cmd::kPlotMeasurementProperties);
  EXPECT_EQ(device.records[0]->GetProperties().GetStringEx("Title"), "Fibre 7");
  EXPECT_EQ(events.DeviceEvents().back().mask, CViewGraph::kHintDeviceData);
}

// What Apply wrote into the record is shown at once and stays, whatever
// closes the sheet: OK keeps what was typed after it, Cancel drops only that.
TEST_F(ChartView, MeasurementPropertiesApplyIsShownAndKept) {
  const struct {
    const char* name;
    bool apply;              // Apply after typing "Fibre 7"
    const char* afterApply;  // then this typed (null: nothing)
    int close;
    const char* expected;
  } cases[] = {
      {"OK", false, nullptr, CPropertySheet::kIdOk, "Fibre 7"},
      {"Apply, then OK", true, nullptr, CPropertySheet::kIdOk, "Fibre 7"},
      {"Apply, more, then OK", true, "Fibre 8", CPropertySheet::kIdOk, "Fibre 8"},
      {"Apply, more, then Cancel", true, "Fibre 8", CPropertySheet::kIdCancel, "Fibre 7"},
  };
  // Counts the data events for this device from a given position on, so events of earlier cases do
  // not matter. The list is fetched anew at each call.
  auto redraws = [&](size_t from) {
    const auto all = events.DeviceEvents();
    return std::count_if(all.begin() + static_cast<long>(from), all.end(), [&](const auto& event) {
      return event.mask == CViewGraph::kHintDeviceData && event.argument == reinterpret_cast<std::intptr_t>(&device);
    });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the title of the case before, which could otherwise pass for this one's result.
    device.records[0]->GetProperties().SetString("Title", "");
    const size_t before = events.DeviceEvents().size();
    long redrawsAtApply = -1;
    OnNextSheet(c.close, [&](CPropertySheet& sheet) {
      auto* comment = qobject_cast<CDialogComment*>(sheet.GetPage(0));
      ASSERT_NE(comment, nullptr);
      comment->TitleEdit()->SetText("Fibre 7");
      comment->SetModified(true);
      if (!c.apply) return;
      sheet.PressButton(CPropertySheet::kIdApply);
      // Counted while the sheet is still open, which ties the redraw to Apply and not to the
      // button that closes the sheet. It stays -1 if Apply was not reached.
      redrawsAtApply = redraws(before);
      EXPECT_EQ(device.records[0]->GetProperties().GetStringEx("Title"), "Fibre 7");
      if (c.afterApply) {
        comment->TitleEdit()->SetText(c.afterApply);
        comment->SetModified(true);
      }
    });
    Run(travo::cmd::kPlotMeasurementProperties);
    EXPECT_EQ(device.records[0]->GetProperties().GetStringEx("Title"), c.expected);
    if (c.apply) {
      EXPECT_EQ(redrawsAtApply, 1) << "the view redraws on Apply";
    }
    EXPECT_GE(redraws(before), 1);
  }
}

TEST(ChartViewPersistence, PolarimeterKeepsTheScalesForTheNextView) {
  CViewGraph::Shared() = {};
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents scopedEvents(events);
  CDevicePolarimeter polarimeter;
  // Plot 3 draws the DOP of the driver's live record.
  ASSERT_EQ(polarimeter.GetPlotType(3), 6u);
  auto* live = DynamicDowncast<CMeasurementSOP>(polarimeter.GetCurrentMeasurement(3));
  ASSERT_NE(live, nullptr);
  const float rows[3][4] = {{1, 0.5f, 0.5f, 0.5f}, {1, 0.9f, 0, 0}, {2, 0, 1, 1}};
  ASSERT_EQ(live->SetRowCount(3), 0);
  // The rows are copied as four floats per sample, matching the record's layout. Read as Stokes
  // vectors, their degrees of polarization are about 0.87, 0.90 and 0.71, so an axis fitted to
  // them would have to reach 0.90; the 0.75 found later can only be the saved limit.
  std::memcpy(live->GetData(), rows, sizeof(rows));
  LiveDocument document(&polarimeter);
  QMdiArea area;
  area.show();
  {
    // This view is destroyed at the end of the block, so the second one gets the range from the
    // polarimeter's settings and not from a chart that is still open.
    ViewInFrame first(area, &document);
    first.view->SelectDataSet(3);
    ASSERT_FALSE(first.view->GetYScaleKey().empty());
    first.view->GetChart()->ZoomTo({{first.view->GetChart()->GetYAxis(0), {0.25, 0.75}}});
    first.view->OnScalesChanged(1);
  }
  std::vector<uint8_t> blob;
  EXPECT_TRUE(polarimeter.GetSettings()->GetBytes("YScaleInfoDOP", blob));
  EXPECT_EQ(blob.size(), 80u);
  ViewInFrame second(area, &document);
  second.view->SelectDataSet(3);
  EXPECT_EQ(second.view->GetChart()->GetYAxis(0)->m_fMin, 0.25);
  EXPECT_EQ(second.view->GetChart()->GetYAxis(0)->m_fMax, 0.75);
  EXPECT_FALSE(second.view->GetButton(CViewGraph::kAutoYId)->ToggleState());
}

TEST(ChartViewPersistence, StoredRecordKeepsTheScalesInItsFile) {
  CViewGraph::Shared() = {};
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents scopedEvents(events);
  travo::RecordingAppDocuments documents;
  travo::ScopedAppDocuments scopedDocuments(documents);
  travo::test::TempDir dir;
  const std::string path = dir.File("scales.tvb");
  QMdiArea area;
  area.show();
  {
    // The record, the document and its view all end with this block, which leaves the file as the
    // one carrier of the scale.
    CStoredDoc stored;
    CMeasurementPMD record;
    record.SetMeasurementType(CMeasurementPMD::kTypeBasic);
    FillPmd(record, 6);
    ASSERT_EQ(stored.Add(record), 0);
    CDeviceGallery gallery(&stored);
    // Links the document to the device through which a view reads it. The link is taken back
    // before the gallery is destroyed, here and at the end of the test, so no pointer to it
    // remains.
    documents.SetGalleryDevice(&stored, &gallery);
    {
      ViewInFrame view(area, &stored);
      EXPECT_EQ(view.view->GetDataSetIndex(), 0);
      EXPECT_EQ(view.frame->windowTitle(), "Untitled - DGD");
      EXPECT_FALSE(view.view->IsRecordBarShown());
      // Moving a stored record to the gallery is not offered.
      CCmdUI ui(travo::cmd::kGraphMoveToGallery);
      view.view->OnCmdMsg(ui.m_nID, CCmdTarget::kUpdateCommandUI, &ui);
      EXPECT_FALSE(ui.m_enabled);
      view.view->GetChart()->ZoomTo({{view.view->GetChart()->GetYAxis(0), {1.25, 2.5}}});
      view.view->OnScalesChanged(1);
    }
    // Saved after the view has closed: the zoomed range is already in the stored record's
    // properties and does not need the view any more.
    ASSERT_TRUE(stored.OnSaveDocument(path));
    documents.SetGalleryDevice(&stored, nullptr);
  }
  CStoredDoc reopened;
  ASSERT_TRUE(reopened.OnOpenDocument(path));
  CDeviceGallery gallery(&reopened);
  documents.SetGalleryDevice(&reopened, &gallery);
  ViewInFrame view(area, &reopened);
  // No plot is selected by hand here, so the initial update alone has to restore the saved range.
  EXPECT_EQ(view.view->GetChart()->GetYAxis(0)->m_fMin, 1.25);
  EXPECT_EQ(view.view->GetChart()->GetYAxis(0)->m_fMax, 2.5);
  // A foreign blob in its place is ignored: the axis fits its data again.
  const std::vector<uint8_t> zeros(80, 0);
  reopened.GetCurrentMeasurement()->GetProperties().SetBytes("YScaleInfoDGD", zeros.data(), zeros.size());
  // Auto-scaling is switched on through the button's state, and selecting the plot again then
  // makes the view read the settings, where it finds the zero blob.
  view.view->GetButton(CViewGraph::kAutoYId)->SetToggleState(true);
  view.view->SelectDataSet(0);
  EXPECT_EQ(view.view->GetChart()->GetYAxis(0)->m_nScaleMode, kModeFit);
  // The lowest DGD is 1.5, so a fitted axis starts there or below. The old limit of 1.25 would
  // pass this too; the mode check above is what proves the fit.
  EXPECT_LE(view.view->GetChart()->GetYAxis(0)->m_fMin, 1.5);
  documents.SetGalleryDevice(&reopened, nullptr);
}

TEST(ChartViewPicture, PmdRecordForTheReviewer) {
  CViewGraph::Shared() = {};
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents scopedEvents(events);
  travo::FixedEvaluationCatalogue catalogue;
  catalogue.SetDisplayedNames({"PMD", "PDL", "Power", "Loss"});
  travo::ScopedEvaluationCatalogue scopedCatalogue(catalogue);
  FakePlotDevice device;
  CMeasurementPMD& record = *device.records[0];
  record.SetMeasurementType(CMeasurementPMD::kTypeBasic);
  const int rows = 200;
  ASSERT_EQ(record.SetRowCount(rows), 0);
  record.SetWavelengthScale(1520.0, 0.5);
  for (int r = 0; r < rows; ++r) {
    const double x = r / 20.0;
    // The columns are zeroed first and the two used ones set after that; the other way round would
    // wipe the wavelength and the DGD.
    for (int k = 0; k < 16; ++k) record.SetRowFloat(r, k, 0.0f);
    record.SetRowFloat(r, 0, static_cast<float>(1520.0 + 0.5 * r));
    // Two sine waves around 0.4 keep the DGD between 0.05 and 0.75, so the curve has some shape
    // without going negative.
    record.SetRowFloat(r, 1, static_cast<float>(0.4 + 0.25 * std::sin(x) + 0.1 * std::sin(3.1 * x)));
  }
  record.GetProperties().SetString("PMD", "0.41 ps");
  record.GetProperties().SetString("AvrgPDL", "0.12 dB");
  LiveDocument document(&device);
  QMdiArea area;
  area.resize(900, 600);
  area.show();
  ViewInFrame shown(area, &document, {800, 500});
  shown.view->SelectDataSet(0);
  shown.view->AddMarker();
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  const std::string file = std::string(TRAVO_TEST_ARTIFACTS) + "/chart-view-pmd.png";
  // The size is packed into one number, width in the low 16 bits and height above them: 800 + 500
  // * 65536 = 32768800. It matches the size given to the frame.
  shown.view->SaveImage(file, 800 | (500 << 16));
  EXPECT_TRUE(std::filesystem::exists(file));
}
