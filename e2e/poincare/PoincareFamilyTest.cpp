// The Poincaré family and the polarimetry application as a user runs them:
// each application is activated over the device list, binds its devices,
// whose drivers talk to an emulated (EmulationMode) or simulated (the USB
// simulator) instrument, runs, and hands its records to the sphere view
// through the same device events the program's frame passes on. What is
// checked is what the user gets: the records each plot index gives, their
// states on the sphere, a saved file read back with the program's reader,
// and the sphere window repainted after an acquisition.
#include <gtest/gtest.h>

#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlgorithmPoincareBase.h"
#include "AlgorithmPoincarePER.h"
#include "AlgorithmPolarimeter.h"
#include "AlgorithmPreciseSOP.h"
#include "DevicePERAnalyzer.h"
#include "DevicePolControllerDSP.h"
#include "DevicePolarimeter.h"
#include "InstrumentTestSupport.h"
#include "LiveDocument.h"
#include "MeasurementSOP.h"
#include "PreciseSOPTestSupport.h"
#include "QtTestApplication.h"
#include "StoredDoc.h"
#include "TrevanorApp.h"
#include "VelkDriverPolarimeter.h"
#include "chart/ViewGraph.h"
#include "poincare/StokesWnd.h"
#include "poincare/ViewPoincare.h"

TRAVO_QT_TEST_APPLICATION("e2e_poincare_tests", true);

namespace travo::test {
namespace {

class LiveDocument : public CObject, public ILiveDocument {
 public:
  explicit LiveDocument(CObject* device) : m_device(device) {}
  CObject* GetDocumentDevice() const override { return m_device; }

 private:
  CObject* m_device;
};

// The events as the program's frame hands them on: recorded, and every one
// given to the open sphere view.
class ViewEvents : public RecordingAppDeviceEvents {
 public:
  void BroadcastDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument) override {
    RecordingAppDeviceEvents::BroadcastDeviceEvent(source, mask, argument);
    if (view) view->OnUpdate(source, mask, argument);
  }
  size_t DataEventsFor(CObject* device) const {
    size_t n = 0;
    for (const auto& event : DeviceEvents())
      if (event.mask == 2 && event.argument == reinterpret_cast<std::intptr_t>(device)) ++n;
    return n;
  }
  QPointer<CViewPoincare> view;
};

// The sphere view of a device's first plot in a window of its own, as the
// program opens it.
class SphereWindow {
 public:
  SphereWindow(CDeviceGeneric* device, ViewEvents& events) : document(device) {
    area.resize(900, 700);
    area.show();
    view = new CViewPoincare;
    view->SetDocument(&document);
    frame = area.addSubWindow(view);
    frame->resize(700, 520);
    frame->show();
    view->OnInitialUpdate();
    // The program's document manager selects the plot the device opened.
    view->SelectDataSet(0);
    events.view = view;
  }
  ~SphereWindow() { delete frame; }
  QImage Picture() const { return view->GetStokesWnd()->GetBuffer(); }

  LiveDocument document;
  QMdiArea area;
  CViewPoincare* view = nullptr;
  QPointer<QMdiSubWindow> frame;
};

// Every row of a SOP record is a state with power, on the sphere (within what
// a measured or fitted state may stray) or, where the application smooths its
// trace, inside it down to `minimumDop`.
void ExpectStatesOnTheSphere(const CMeasurementSOP& record, double minimumDop = 0.5) {
  ASSERT_GT(record.GetRowCount(), 0);
  for (int i = 0; i < record.GetRowCount(); ++i) {
    const CStokesVector row = record.GetStokes(i);
    ASSERT_GT(row.S0, 0.0f) << i;
    const double dop = std::sqrt(row.S1 * row.S1 + row.S2 * row.S2 + row.S3 * row.S3) / row.S0;
    ASSERT_GT(dop, minimumDop) << i;
    ASSERT_LT(dop, 1.15) << i;
  }
}

// The record saved as a stored document (.tvb) and read back by the
// program's document reader.
void ExpectSavedAndReadBack(const CMeasurementSOP& record, const std::string& path) {
  CStoredDoc saved;
  ASSERT_EQ(saved.Add(record), 0);
  ASSERT_TRUE(saved.DoSave(path, true));
  CStoredDoc opened;
  ASSERT_TRUE(opened.OnOpenDocument(path));
  auto* read = DynamicDowncast<CMeasurementSOP>(opened.GetCurrentMeasurement());
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->GetRowCount(), record.GetRowCount());
  for (int i : {0, record.GetRowCount() - 1}) {
    EXPECT_EQ(read->GetStokes(i).S0, record.GetStokes(i).S0) << i;
    EXPECT_EQ(read->GetStokes(i).S3, record.GetStokes(i).S3) << i;
  }
}

// The applications on the emulated polarimeter (and DSP controller): the
// drivers answer from their emulation, the reader runs on its own thread.
class EmulatedFamilyTest : public InstrumentTest {
 protected:
  EmulatedFamilyTest() {
    m_settings.WriteSettingInt("Options", "EmulationMode", 1);
    polarimeter = std::make_unique<CDevicePolarimeter>();
    controller = std::make_unique<CDevicePolControllerDSP>();
    devices.SetCommonDataFolder(m_folder.Path().string() + "/");
    devices.offers = {polarimeter.get(), controller.get()};
    devices.AddDevice(polarimeter.get());
    devices.AddDevice(controller.get());
  }
  ~EmulatedFamilyTest() override {
    while (devices.GetDeviceCount() > 0) devices.RemoveDevice(devices.GetDevice(0));
  }
  // Periodic updates of `app`, as the registry tick gives them, until it
  // announced one more data set; false when it did not within a generous
  // real-time bound (the reader runs on its own thread).
  bool NextDataSet(CDeviceGeneric& app) {
    const size_t before = events.DataEventsFor(&app);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      app.PeriodicUpdate();
      if (events.DataEventsFor(&app) > before) return true;
      std::this_thread::yield();
    }
    return false;
  }

  ViewEvents events;
  ScopedAppDeviceEvents eventsScope{events};
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  std::unique_ptr<CDevicePolarimeter> polarimeter;
  std::unique_ptr<CDevicePolControllerDSP> controller;
  OfferingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  ScriptedWizard wizard;
  ScopedPreciseSOPWizard wizardScope{wizard};
};

TEST_F(EmulatedFamilyTest, CalibrationAcquiresAndItsSphereRepaints) {
  CAlgorithmPoincareBase app;
  devices.AddDevice(&app);
  ASSERT_EQ(app.Activate(), 0) << m_log.LogLines().back().text;
  ASSERT_EQ(Command(app, "StartMeasurement"), 0);
  ASSERT_EQ(app.GetPlotCount(), 1);
  EXPECT_EQ(app.GetPlotName(0), "Poincare");
  EXPECT_EQ(app.GetPlotType(0), 1u);

  SphereWindow window(&app, events);
  const QImage before = window.Picture();
  ASSERT_TRUE(NextDataSet(app));
  // The view drew the application's record: the new states and the
  // calibration texts.
  auto* record = DynamicDowncast<CMeasurementSOP>(app.GetCurrentMeasurement(0));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetRowCount(), 100);  // the calibration's samples per acquisition
  ExpectStatesOnTheSphere(*record);
  EXPECT_EQ(window.view->GetStokesWnd()->GetMeasurement(), record);
  EXPECT_GT(window.view->GetStokesWnd()->GetPointCount(), 0);
  EXPECT_NE(window.Picture(), before);
  EXPECT_NE(app.GetLabel(1).find("SOPs found"), std::string::npos);

  ExpectSavedAndReadBack(*record, FolderFile("calibration.tvb"));
  EXPECT_EQ(app.StopAcquisition(), 0);
  EXPECT_EQ(app.Deactivate(), 0);
  devices.RemoveDevice(&app);
}

TEST_F(EmulatedFamilyTest, PrecisionSOPShowsEachCyclesPreciseStateOnItsSphere) {
  CAlgorithmPreciseSOP app;
  devices.AddDevice(&app);
  app.LoadSettings();
  SphereWindow window(&app, events);
  // Activation starts the display at once.
  ASSERT_EQ(app.Activate(), 0) << m_log.LogLines().back().text;
  ASSERT_EQ(app.GetRunState(), 1);
  ASSERT_EQ(app.GetPlotCount(), 1);
  EXPECT_EQ(app.GetPlotName(0), "Poincare");

  std::vector<std::string> dops;
  QImage last = window.Picture();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(NextDataSet(app));
    // Plot 0 gives one row: the cycle's precise state, with its DOP text.
    auto* record = DynamicDowncast<CMeasurementSOP>(app.GetCurrentMeasurement(0));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetRowCount(), 1);
    ExpectStatesOnTheSphere(*record);
    EXPECT_EQ(app.GetLabel(2).rfind("DOP=", 0), 0u) << app.GetLabel(2);
    dops.push_back(app.GetLabel(2));
    EXPECT_EQ(window.view->GetStokesWnd()->GetMeasurement(), record);
    const QImage now = window.Picture();
    EXPECT_NE(now, last);
    last = now;
    if (cycle == 2) ExpectSavedAndReadBack(*record, FolderFile("precise.tvb"));
  }
  // The emulated light moves: the cycles do not all show one state.
  EXPECT_FALSE(dops[0] == dops[1] && dops[1] == dops[2]);

  // A stop leaves no acquisition text in the status bar: it says the run ended.
  EXPECT_EQ(app.StopAcquisition(), 0);
  EXPECT_EQ(status.StatusTexts().back().text, app.GetName() + " stopped");
  EXPECT_EQ(app.Deactivate(), 0);
  devices.RemoveDevice(&app);
}

// A live trace: the polarimeter's reader thread grows and shifts the driver's
// record while the sphere and the chart draw it over and over. Run under
// ThreadSanitizer this shows that the views read it under the driver's lock.
TEST_F(EmulatedFamilyTest, ALiveTraceIsDrawnWhileTheReaderFillsIt) {
  ASSERT_EQ(polarimeter->Activate(), 0);
  polarimeter->SetMode(CDevicePolarimeter::kModeTrace);
  CVelkDriverPolarimeter* driver = polarimeter->GetPolarimeterDriver();
  ASSERT_EQ(driver->StartMeasurement(1, -1, 0), 0);

  CStokesWnd sphere;
  sphere.Create("Trace", QRect(0, 0, 400, 300), nullptr, 0);
  sphere.SetDriverSource(driver);
  LiveDocument document(polarimeter.get());
  QMdiArea area;
  area.resize(800, 600);
  area.show();
  auto* chart = new CViewGraph;
  chart->SetDocument(&document);
  QPointer<QMdiSubWindow> frame = area.addSubWindow(chart);
  frame->resize(600, 400);
  frame->show();
  chart->OnInitialUpdate();
  chart->SelectDataSet(1);

  int drawnRows = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int pass = 0; pass < 200 && std::chrono::steady_clock::now() < deadline; ++pass) {
    driver->WaitForMeasurement();  // starts the reader's next read
    for (int draw = 0; draw < 3; ++draw) {
      sphere.Refresh(false);
      chart->OnUpdate(nullptr, CViewGraph::kHintAll, 0);
      if (CMeasurementGeneric* shown = sphere.GetMeasurement()) drawnRows = std::max(drawnRows, shown->GetRowCount());
    }
    if (drawnRows > 0 && pass >= 20) break;
  }
  EXPECT_GT(drawnRows, 0);
  // What the sphere draws is its own copy, not the record the reader fills.
  EXPECT_NE(sphere.GetMeasurement(), driver->GetCurrentMeasurement());
  EXPECT_NE(chart->GetRecord(), driver->GetCurrentMeasurement());
  delete frame;
  driver->StopAcquisition();
  polarimeter->Deactivate();
}

// The polarimetry application: its polarimeter's acquisition step is the
// program's, so the device service hands it to the application object.
class SteppingDevices : public OfferingAppDevices {
 public:
  void RunPolarimeterStep(CObject* polarimeter, CObject* target, int mode) override {
    shell.RunPolarimeterStep(polarimeter, target, mode);
  }
  CTrevanorApp shell;
};

// Notes the data events that reach the program's device list.
class EventCounter : public CDeviceGeneric {
 public:
  void OnDeviceEvent(CObject*, uint32_t mask, std::intptr_t) override {
    if (mask == 2) ++data;
  }
  int data = 0;
};

TEST_F(EmulatedFamilyTest, PolarimetryOneshotTakesOneReadingPerStart) {
  SteppingDevices stepping;
  ScopedAppDevices steppingScope{stepping};
  stepping.offers = {polarimeter.get()};
  stepping.AddDevice(polarimeter.get());
  auto* counter = new EventCounter;  // the program's list owns its entries
  stepping.shell.AddDevice(counter);
  CAlgorithmPolarimeter app;
  ASSERT_EQ(app.Activate(), 0) << m_log.LogLines().back().text;
  ASSERT_EQ(app.GetPlotCount(), 4);
  const char* names[] = {"Poincare", "Stokes", "DOP", "Power"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(app.GetPlotName(i), names[i]);
  polarimeter->SetMode(CDevicePolarimeter::kModeOneshot);

  CVelkDriverPolarimeter* driver = polarimeter->GetPolarimeterDriver();
  auto tick = [&] {
    app.PeriodicUpdate();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (driver->GetLastResult() == -1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  };
  // Without Start nothing is read.
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_EQ(counter->data, 0);
  for (int reading = 1; reading <= 2; ++reading) {
    SCOPED_TRACE(reading);
    polarimeter->SetSoftTrigger(1);  // the bar's Start
    for (int i = 0; i < 200 && counter->data < reading; ++i) tick();
    ASSERT_EQ(counter->data, reading);
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_EQ(counter->data, reading);  // one reading per Start
    // Every plot index gives the reading the user asked for.
    std::unique_ptr<CMeasurementGeneric> copy;
    for (int plot = 0; plot < 4; ++plot) {
      auto* record = DynamicDowncast<CMeasurementSOP>(app.GetMeasurementForView(plot, copy));
      ASSERT_NE(record, nullptr) << plot;
      ExpectStatesOnTheSphere(*record);
    }
  }
  std::unique_ptr<CMeasurementGeneric> copy;
  auto* record = DynamicDowncast<CMeasurementSOP>(app.GetMeasurementForView(0, copy));
  ASSERT_NE(record, nullptr);
  ExpectSavedAndReadBack(*record, FolderFile("polarimetry.tvb"));
  EXPECT_EQ(app.Deactivate(), 0);
}

// PER/PMF Crosstalk on the simulated PER analyzer (the USB simulator).
class PERFamilyTest : public PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    analyzer = ListedAnalyzer<CDevicePERAnalyzer>();
    chooser.AddDevice(analyzer);
    chooser.offers = {analyzer};
    chooser.SetCommonDataFolder(m_folder.Path().string() + "/");
  }
  void TearDown() override {
    app.reset();
    if (analyzer->IsActive()) analyzer->Deactivate();
    PolarimeterDeviceTest::TearDown();
  }
  bool NextDataSet() {
    const size_t before = events.DataEventsFor(app.get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      app->PeriodicUpdate();
      if (events.DataEventsFor(app.get()) > before) return true;
      std::this_thread::yield();
    }
    return false;
  }

  ViewEvents events;
  ScopedAppDeviceEvents eventsScope{events};
  OfferingAppDevices chooser;
  ScopedAppDevices chooserScope{chooser};
  CDevicePERAnalyzer* analyzer = nullptr;
  std::unique_ptr<CAlgorithmPoincarePER> app = std::make_unique<CAlgorithmPoincarePER>();
};

TEST_F(PERFamilyTest, ALiveTraceReachesBothPlotsAndTheSphere) {
  ASSERT_EQ(app->GetName(), "PER/PMF Crosstalk");
  ASSERT_EQ(app->Activate(), 0) << m_log.LogLines().back().text;
  ASSERT_EQ(app->GetPlotCount(), 2);
  EXPECT_EQ(app->GetPlotName(0), "PER");
  EXPECT_EQ(app->GetPlotType(0), 14u);
  EXPECT_EQ(app->GetPlotName(1), "Poincare");
  // Activation starts the live trace; "Live" takes the next trace as the
  // reference, as the bar's button does.
  ASSERT_EQ(app->GetRunState(), 1);
  ASSERT_EQ(Command(*app, "Live"), 0);

  SphereWindow window(app.get(), events);
  window.view->SelectDataSet(1);
  const QImage before = window.Picture();
  ASSERT_TRUE(NextDataSet());
  for (int plot = 0; plot < 2; ++plot) {
    auto* record = DynamicDowncast<CMeasurementSOP>(app->GetCurrentMeasurement(plot));
    ASSERT_NE(record, nullptr) << plot;
    ExpectStatesOnTheSphere(*record, 0.0);  // the trace is smoothed
  }
  EXPECT_GT(window.view->GetStokesWnd()->GetPointCount(), 0);
  EXPECT_NE(window.Picture(), before);
  auto* record = DynamicDowncast<CMeasurementSOP>(app->GetCurrentMeasurement(1));
  ASSERT_NE(record, nullptr);
  ExpectSavedAndReadBack(*record, FolderFile("per.tvb"));
  EXPECT_EQ(app->Deactivate(), 0);
}

}  // namespace
}  // namespace travo::test
