// The chart view's x axis when it first shows a record on a wavelength axis
// (an SOP sweep over 1520 to 1550 nm, a filter scan around 1550 nm): live
// before and after the run, from a record whose stored scale belongs to
// other data, and reopened from a file; with the auto-scale buttons on the
// axis covers the data at once, without a "fit" by hand.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DeviceGallery.h"
#include "MeasurementSOP.h"
#include "PropertyList.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "ViewTestDoubles.h"
#include "chart/ChartLogic.h"
#include "chart/ViewGraph.h"
#include "chart/XGraph.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDocuments.h"

namespace {

// The plots of the SOP sweep and the scanning filter after the sphere.
struct PlotKind {
  const char* name;
  unsigned type, option;
};
constexpr PlotKind kPlots[] = {{"Stokes", 2, 3}, {"DOP", 6, 1}, {"Power", 5, 1}};

// `rows` samples from `start` nm in steps of `step` nm, each a valid
// polarized state.
void FillSweep(CMeasurementSOP& record, int rows, double start, double step) {
  ASSERT_EQ(record.SetRowCount(rows), 0);
  record.SetWavelengthScale(start, step);
  CStokesVector* out = record.GetStokesRows();
  for (int r = 0; r < rows; ++r) {
    const float a = static_cast<float>(r) * 0.05f;
    out[r] = CStokesVector(1.0f + 0.1f * std::sin(a), 0.9f * std::cos(a), 0.9f * std::sin(a), 0.3f);
  }
}

// A stored x scale of 0 to 30 that another record left behind, following
// its data (not held by the user).
void LeaveStaleScale(CPropertyList& properties) {
  CXGraphScaleInfo info;
  info.nFormatId = travo::chart::kScaleInfoFormatId;
  info.nVersion = travo::chart::kScaleInfoVersion;
  info.nScaleMode = travo::chart::kModeFit;
  info.nFlags = travo::chart::kScaleInfoAutoScale;
  info.fMin = 0.0;
  info.fMax = 30.0;
  properties.SetBytes("XScaleInfo", &info, sizeof(info));
}

class SopPlotDevice : public CDeviceGeneric {
 public:
  CMeasurementSOP record;
  std::vector<PlotKind> plots{{"Poincare", 1, 3}, kPlots[0], kPlots[1], kPlots[2]};
  int GetPlotCount() override { return static_cast<int>(plots.size()); }
  std::string GetPlotName(int i) override { return plots.at(static_cast<size_t>(i)).name; }
  unsigned GetPlotType(int i) override { return plots.at(static_cast<size_t>(i)).type; }
  unsigned GetPlotOption(int i) override { return plots.at(static_cast<size_t>(i)).option; }
  int OpenPlot(int, int) override { return 0; }
  CMeasurementGeneric* GetCurrentMeasurement(int) override { return &record; }
  int GetDefaultPlotIndex() override { return 1; }
  std::string GetName() override { return "SOP Sweep"; }
};

struct ViewInFrame {
  ViewInFrame(QMdiArea& area, CObject* document) {
    view = new CViewGraph;
    view->SetDocument(document);
    frame = area.addSubWindow(view);
    frame->resize(700, 420);
    frame->show();
    view->OnInitialUpdate();
  }
  ~ViewInFrame() { delete frame; }
  CViewGraph* view = nullptr;
  QMdiSubWindow* frame = nullptr;
};

class FirstShow : public ::testing::Test {
 protected:
  void SetUp() override {
    CViewGraph::Shared() = {};
    area.resize(900, 600);
    area.show();
  }
  // The x axis as it is drawn: covers [lo, hi] and is not wider than the
  // data by more than a tick step or so on each side.
  static void ExpectCovers(CXGraph& chart, double lo, double hi, const std::string& what) {
    chart.PrepareScales();
    const CXGraphScaleInfo shown = chart.GetXAxis(0)->GetScaleInfo();
    EXPECT_LE(shown.fMin, lo) << what;
    EXPECT_GE(shown.fMax, hi) << what;
    EXPECT_GT(shown.fMin, lo - (hi - lo)) << what;
    EXPECT_LT(shown.fMax, hi + (hi - lo)) << what;
    ASSERT_GT(chart.GetCurveCount(), 0) << what;
  }

  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents scopedEvents{events};
  QMdiArea area;
};

TEST_F(FirstShow, ALiveSweepScalesToItsWavelengthsInEveryPlot) {
  struct Case {
    const char* name;
    bool openBeforeTheRun;
    bool staleScale;
    double start, step;
    int rows;
  } const cases[] = {
      {"after the run", false, false, 1520.0, 0.15, 200},
      {"open during the run", true, false, 1520.0, 0.15, 200},
      {"record with another record's scale", false, true, 1520.0, 0.15, 200},
      {"open during the run, another record's scale", true, true, 1520.0, 0.15, 200},
      {"filter scan", true, true, 1547.277, 0.0017017, 3200},
  };
  for (const Case& c : cases) {
    for (size_t plot = 0; plot < std::size(kPlots); ++plot) {
      const std::string what = std::string(c.name) + ", " + kPlots[plot].name;
      SopPlotDevice device;
      viewtest::LiveDocument document(&device);
      if (c.staleScale) LeaveStaleScale(device.record.GetProperties());
      std::unique_ptr<ViewInFrame> shown;
      if (c.openBeforeTheRun) {
        // Before the run the record is empty: the application opens its
        // plots when it is activated.
        ASSERT_EQ(device.record.SetRowCount(0), 0);
        shown = std::make_unique<ViewInFrame>(area, &document);
        shown->view->SelectDataSet(static_cast<int>(plot) + 1);
      }
      FillSweep(device.record, c.rows, c.start, c.step);
      if (c.staleScale) LeaveStaleScale(device.record.GetProperties());
      if (shown) {
        shown->view->OnUpdate(nullptr, CViewGraph::kHintDeviceData, reinterpret_cast<std::intptr_t>(&device));
      } else {
        shown = std::make_unique<ViewInFrame>(area, &document);
        shown->view->SelectDataSet(static_cast<int>(plot) + 1);
      }
      ExpectCovers(*shown->view->GetChart(), c.start, c.start + (c.rows - 1) * c.step, what);
    }
  }
}

TEST_F(FirstShow, AReopenedSweepScalesToItsWavelengths) {
  travo::RecordingAppDocuments documents;
  travo::ScopedAppDocuments scopedDocuments(documents);
  travo::test::TempDir dir;
  const std::string path = dir.File("sweep.tvb");
  {
    CMeasurementSOP record;
    FillSweep(record, 200, 1520.0, 0.15);
    // The file keeps the scale of the view it was shown in before.
    LeaveStaleScale(record.GetProperties());
    ASSERT_EQ(record.SaveBinaryFile(path), 0);
  }
  CStoredDoc reopened;
  ASSERT_TRUE(reopened.OnOpenDocument(path));
  CDeviceGallery gallery(&reopened);
  documents.SetGalleryDevice(&reopened, &gallery);
  ViewInFrame shown(area, &reopened);
  for (int plot = 0; plot < gallery.GetPlotCount(); ++plot) {
    if (gallery.GetPlotType(plot) == 1) continue;  // the sphere
    shown.view->SelectDataSet(plot);
    ExpectCovers(*shown.view->GetChart(), 1520.0, 1520.0 + 199 * 0.15, gallery.GetPlotName(plot));
  }
  documents.SetGalleryDevice(&reopened, nullptr);
}

}  // namespace
