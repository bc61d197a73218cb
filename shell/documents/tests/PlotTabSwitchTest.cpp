// A click on a plot window's tab: the device opens the plot in a new window
// and closes its old one; the user sees one window that keeps its place and
// size (or stays maximized) instead of a window cascading away.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "MeasurementSOP.h"
#include "PromptHost.h"
#include "ShellApp.h"
#include "TrevanorApp.h"
#include "chart/ViewGraph.h"
#include "documents/DocumentManager.h"
#include "poincare/ViewPoincare.h"

namespace {

// Charts "Stokes" and "DOP" (template 3) and the sphere "Poincare"
// (template 2).
class TabbedDevice : public CDeviceGeneric {
 public:
  TabbedDevice() {
    AddPlot("Stokes", 2, 3, 3, 0, nullptr);
    AddPlot("DOP", 6, 1, 3, 0, nullptr);
    AddPlot("Poincare", 1, 3, 2, 0, nullptr);
  }
  CMeasurementGeneric* GetCurrentMeasurement(int) override { return &record; }
  std::string GetName() override { return "Pol"; }
  int SaveSettings() override { return 0; }
  int LoadSettings() override { return 0; }

  CMeasurementSOP record;
};

// The device opens and closes its plot windows through the manager, as in
// the program.
class WindowsDeviceUi : public travo::ClosedDeviceUi {
 public:
  explicit WindowsDeviceUi(travo::DocumentManager& manager) : m_manager(manager) {}
  travo::IDocumentTemplate* GetDocTemplate(unsigned viewId) override {
    return m_manager.GetDocTemplate(static_cast<int>(viewId));
  }
  travo::IPlotView* OpenPlotWindow(CObject* device, int plot, bool) override {
    return m_manager.GetPlotView(m_manager.OpenPlotWindow(DynamicDowncast<CDeviceGeneric>(device), plot, false));
  }
  std::vector<travo::IPlotView*> GetOpenViews() override { return m_manager.GetOpenPlotViews(); }

 private:
  travo::DocumentManager& m_manager;
};

class PlotTabSwitchTest : public ::testing::Test {
 protected:
  PlotTabSwitchTest() {
    app->InstallServices();
    area.resize(1000, 700);
    area.show();
    manager = std::make_unique<travo::DocumentManager>(*app, [this] { return &area; });
    manager->CreateDocTemplates();
    app->SetDocumentWindows(manager.get());
    deviceUi = std::make_unique<WindowsDeviceUi>(*manager);
    scopedUi.emplace(*deviceUi);
    device = new TabbedDevice;
    device->record.SetRowCount(3);
    app->AddDevice(device);
  }
  ~PlotTabSwitchTest() override {
    app->SetDocumentWindows(nullptr);
    manager.reset();
    scopedUi.reset();
    app.reset();
  }

  // Clicks the tab of `plot` in the window of `view` and lets the old
  // window's posted close happen.
  void ClickTab(CViewBase* view, int plot) {
    QTabBar* tabs = view->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(plot);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The open windows, the oldest first.
  std::vector<QMdiSubWindow*> Windows() {
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* window : area.subWindowList(QMdiArea::CreationOrder)) windows.push_back(window);
    return windows;
  }

  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app = std::make_unique<CTrevanorApp>();
  QMdiArea area;
  std::unique_ptr<travo::DocumentManager> manager;
  std::unique_ptr<WindowsDeviceUi> deviceUi;
  std::optional<travo::ScopedDeviceUi> scopedUi;
  TabbedDevice* device = nullptr;
};

TEST_F(PlotTabSwitchTest, TheChartKeepsItsPlaceAndSizeFromTabToTab) {
  // A second window first, so that a new one would cascade below it.
  ASSERT_NE(manager->OpenPlotWindow(device, 2, false), nullptr);
  CViewBase* chart = manager->OpenPlotWindow(device, 0, false);
  ASSERT_NE(chart, nullptr);
  const QRect place(130, 70, 520, 330);
  chart->GetParentFrame()->setGeometry(place);

  for (const int plot : {1, 0, 1}) {
    ClickTab(chart, plot);
    ASSERT_EQ(Windows().size(), 2u) << "the old chart closes, the sphere stays";
    QMdiSubWindow* shown = Windows().back();
    auto* now = dynamic_cast<CViewGraph*>(shown->widget());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(travo::DocumentManager::GetDataSetIndex(now), plot);
    EXPECT_EQ(shown->geometry(), place) << "after the tab of plot " << plot;
    EXPECT_EQ(area.activeSubWindow(), shown);
    chart = now;
  }
}

TEST_F(PlotTabSwitchTest, AMaximizedChartStaysMaximized) {
  CViewBase* chart = manager->OpenPlotWindow(device, 0, false);
  ASSERT_NE(chart, nullptr);
  auto* frame = qobject_cast<QMdiSubWindow*>(chart->GetParentFrame());
  frame->showMaximized();
  ClickTab(chart, 1);
  ASSERT_EQ(Windows().size(), 1u);
  EXPECT_TRUE(Windows().front()->isMaximized());
  EXPECT_EQ(Windows().front()->geometry(), area.viewport()->rect());
}

// A tab of the other kind opens its window where new windows open; the
// window clicked stays as it was.
TEST_F(PlotTabSwitchTest, TheSphereTabOpensBesideTheChartNotOverIt) {
  CViewBase* chart = manager->OpenPlotWindow(device, 0, false);
  ASSERT_NE(chart, nullptr);
  const QRect place(0, 0, 520, 330);
  chart->GetParentFrame()->setGeometry(place);
  ClickTab(chart, 2);
  ASSERT_EQ(Windows().size(), 2u) << "a sphere does not replace a chart";
  EXPECT_NE(dynamic_cast<CViewPoincare*>(Windows().back()->widget()), nullptr);
  EXPECT_NE(Windows().back()->pos(), place.topLeft());
  EXPECT_EQ(Windows().front()->geometry(), place);
}

}  // namespace
