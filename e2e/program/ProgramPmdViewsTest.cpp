// The PMD family's results as a user looks at them in the shipped program,
// in emulation: the range the stepped bar shows and the next run measures
// after Take Reference, the typed stop, the y axes of the magnitudes (DGD,
// PDL, SOPMD) of a result, and the plot tabs, whose click shows the plot in
// the window clicked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LocalProgram.h"
#include "MeasurementPMD.h"
#include "ProbedProgramTest.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"
#include "StoredDoc.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::Eventually;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
using travo::e2e::ShownView;
namespace fs = std::filesystem;

// The stepped bar's range fields and its Take Reference button.
constexpr int kStartField = 1029, kStopField = 1030, kStepField = 1032, kTakeReference = 1115;
// The DGD plot of the stepped application (after "Live", "Poincare", "SOP",
// "PDL", "Power/Loss", "PDLPSP" and "TE/TM").
constexpr int kSteppedDgdPlot = 7;

fs::path TestRoot(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp ? tmp : "/tmp") / name;
}

class ProgramPmdViews : public travo::e2e::ProbedProgramTest {
 protected:
  void StartEmulated(const std::string& applicationClass, const std::string& target, const std::string& folder) {
    m_Target = target;
    SettingsFile settings;
    travo::e2e::EmulatedInstruments(settings, applicationClass, "1");
    std::error_code error;
    fs::remove_all(TestRoot(folder), error);
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, TestRoot(folder), settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }

  Answer Send(const std::string& command) const { return m_Program->Send(m_Target, command); }
  std::string Get(const std::string& name) const { return m_Program->Get(m_Target, name); }
  double GetNumber(const std::string& name) const { return std::strtod(Get(name).c_str(), nullptr); }
  int ProbeStatus(const std::string& command) const { return m_Program->Send("TestProbe", command, 5000).status; }
  double FieldNumber(int id) const { return std::strtod(Probe("FieldText " + std::to_string(id)).c_str(), nullptr); }

  bool AwaitIdle(std::chrono::seconds limit) const {
    return Eventually([&] { return Get("Busy") == "0"; }, limit);
  }

  // The PMD result record that plot `plot` shows; false without rows.
  bool ShownResult(int plot, CMeasurementPMD& result) const {
    const Answer shown = Send("MeasurementGet " + std::to_string(plot));
    if (shown.status != 0) return false;
    for (int type : {CMeasurementPMD::kTypeFull, CMeasurementPMD::kTypeBasic})
      if (travo::e2e::ReadRecord(result, type, shown.reply) && result.GetRowCount() > 0) return true;
    return false;
  }

  std::string m_Target;
};

// Take Reference measures the laser's whole range at the reference's own
// step. It left that grid (305 to 1690 nm at 5 nm) in the bar and in the
// application in place of the range the user had typed, so that the next
// Run Single measured the whole laser range. The range typed stays, and the
// run after the reference measures it, setting the stop on its grid.
TEST_F(ProgramPmdViews, TakeReferenceLeavesTheTypedRangeForTheNextRun) {
  StartEmulated("CAlgorithmPMDStepped", "CompTestStepped1", "pmd-views-stepped");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  for (const std::string command : {"Set WavelengthStep,0.5", "Set WavelengthStart,1523", "Set WavelengthStop,1550"})
    ASSERT_EQ(Send(command).status, 0) << command;
  ASSERT_DOUBLE_EQ(FieldNumber(kStartField), 1523.0);

  ASSERT_EQ(ProbeStatus("Click " + std::to_string(kTakeReference)), 0);
  ASSERT_TRUE(Eventually([&] { return Get("Busy") == "1" || !Get("References").empty(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(AwaitIdle(std::chrono::seconds(300))) << m_Program->Output();
  ASSERT_FALSE(Get("References").empty()) << m_Program->Output();

  // What the bar shows and what the application holds: the typed range.
  // The bar reads the application at its next pass of the window's
  // updates, which on a loaded machine may come a little after "Busy"
  // reads 0; it must come, and show the typed range.
  EXPECT_TRUE(Eventually(
      [&] {
        return FieldNumber(kStartField) == 1523.0 && FieldNumber(kStopField) == 1550.0 &&
               FieldNumber(kStepField) == 0.5;
      },
      std::chrono::seconds(20)));
  EXPECT_DOUBLE_EQ(FieldNumber(kStartField), 1523.0);
  EXPECT_DOUBLE_EQ(FieldNumber(kStopField), 1550.0);
  EXPECT_DOUBLE_EQ(FieldNumber(kStepField), 0.5);
  EXPECT_DOUBLE_EQ(GetNumber("WavelengthStart"), 1523.0);
  EXPECT_DOUBLE_EQ(GetNumber("WavelengthStop"), 1550.0);
  EXPECT_DOUBLE_EQ(GetNumber("WavelengthStep"), 0.5);

  // The run after it measures the typed range on the typed step, with the
  // reference, up to the typed stop.
  ASSERT_EQ(Send("Set NRUseReference,1").status, 0);
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  ASSERT_TRUE(AwaitIdle(std::chrono::seconds(300))) << m_Program->Output();
  CMeasurementPMD result;
  ASSERT_TRUE(ShownResult(kSteppedDgdPlot, result)) << m_Program->Output();
  const int rows = result.GetRowCount();
  ASSERT_GT(rows, 10);
  // The result's wavelengths: within the typed range, over most of it (the
  // evaluation takes a few steps at its ends), on the typed step.
  const double first = result.GetRowFloat(0, 0), last = result.GetRowFloat(rows - 1, 0);
  EXPECT_GE(first, 1522.5);
  EXPECT_LE(first, 1525.0);
  EXPECT_GE(last, 1548.0);
  EXPECT_LE(last, 1550.0);
  EXPECT_GE(rows, 45);
  EXPECT_NEAR(result.GetRowFloat(1, 0) - first, 0.5, 1e-3) << "the typed step";
  for (int row = 0; row < rows; ++row) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(std::isfinite(result.GetRowFloat(row, 1)));
    EXPECT_GE(result.GetRowFloat(row, 1), 0.0f);
  }
  // The run's stop is on its grid: half a step beyond its last point.
  EXPECT_DOUBLE_EQ(GetNumber("WavelengthStop"), 1550.25);
  EXPECT_DOUBLE_EQ(FieldNumber(kStopField), 1550.25);
}

// A result whose magnitudes reach 0 (a DGD, PDL and SOPMD of 0 at some
// wavelengths): each plot, chosen by a click on its tab, shows
// in the one chart window of the result, on a y axis that starts at 0 at the
// lowest (the DGD axis reached -2 ps) and reaches the largest value.
TEST_F(ProgramPmdViews, MagnitudesOfAResultKeepTheirAxisAtOrAboveZeroTabByTab) {
  const fs::path root = TestRoot("pmd-views-result");
  std::error_code error;
  fs::remove_all(root, error);
  fs::create_directories(root);
  // Columns of a full PMD result: 1 DGD (ps), 3 PDL (dB), 13 SOPMD (ps^2).
  const struct {
    const char* tab;
    int column;
    float largest;
  } magnitudes[] = {{"DGD", 1, 9.5f}, {"PDL", 3, 0.95f}, {"SOPMD", 13, 95.0f}};
  CMeasurementPMD record;
  record.SetMeasurementType(CMeasurementPMD::kTypeFull);
  constexpr int kRows = 40;
  record.SetRowCount(kRows);
  for (int r = 0; r < kRows; ++r) {
    record.SetRowFloat(r, 0, 1530.0f + 0.5f * static_cast<float>(r));
    record.SetRowFloat(r, 2, 1.0f);
    record.SetRowFloat(r, 4, 1.0f);
    // 0 over the first quarter, then up to the largest value.
    for (const auto& m : magnitudes)
      record.SetRowFloat(r, m.column, r < kRows / 4 ? 0.0f : m.largest * static_cast<float>(r) / (kRows - 1));
  }
  const fs::path file = root / "zero-dgd.tvb";
  {
    CStoredDoc document;
    ASSERT_EQ(document.Add(record), 0);
    ASSERT_TRUE(document.OnSaveDocument(file.string()));
  }
  SettingsFile settings;
  // Opening a file brings no post-processing box, which would wait for
  // nobody.
  settings.Int("Options", "ModeShowPostProcessAutomatically", 0);
  m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, root / "program", settings,
                                               std::vector<std::string>{file.string()});
  ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  ShownView window;
  ASSERT_TRUE(Eventually(
      [&] {
        const std::vector<ShownView> views = travo::e2e::Views(*m_Program);
        return views.size() == 1 && views[0].target.rfind("Gallery", 0) == 0 && (window = views[0], true);
      },
      std::chrono::seconds(30)))
      << Probe("Views") << m_Program->Output();

  for (const auto& m : magnitudes) {
    SCOPED_TRACE(m.tab);
    ASSERT_EQ(ProbeStatus(std::string("ClickTab ") + m.tab), 0) << Probe("Views");
    ShownView shown;
    // Settled: the active chart shows the plot, and a chart window that the
    // click replaced has gone (it may go a moment after the new one shows).
    // One chart window of the result then shows the plot.
    const bool showing = Eventually(
        [&] {
          int charts = 0;
          bool found = false;
          for (const ShownView& v : travo::e2e::Views(*m_Program)) {
            if (v.kind != "chart") continue;
            ++charts;
            if (v.active && v.CurrentLabel() == m.tab) {
              found = true;
              shown = v;
            }
          }
          return found && charts == 1;
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(showing) << Probe("Views");
    EXPECT_GE(shown.yMin, 0.0) << "the axis reaches below 0";
    EXPECT_LT(shown.yMin, shown.yMax);
    EXPECT_GT(shown.yMax, 0.0);
  }
}

// A click on a tab of an application's plot window shows that plot in front:
// a plot of the window's own kind in that window's place, one drawn by the
// other kind (sphere or chart) in a window of that kind beside the one
// clicked, which stays. The device never shows two windows of one kind.
TEST_F(ProgramPmdViews, ATabClickShowsItsPlotInFrontOneWindowPerKind) {
  const struct {
    const char* application;
    const char* target;
    std::vector<std::string> setup;
  } applications[] = {
      {"CAlgorithmPMDStepped",
       "CompTestStepped1",
       {"Set WavelengthStart,1550", "Set WavelengthStop,1552", "Set WavelengthStep,0.1"}},
      {"CAlgorithmPDL", "CompTest1", {}},
  };
  for (const auto& application : applications) {
    SCOPED_TRACE(application.application);
    [&] {
      StartEmulated(application.application, application.target, std::string("pmd-views-tabs-") + application.target);
      ASSERT_FALSE(HasFatalFailure());
      for (const std::string& command : application.setup) ASSERT_EQ(Send(command).status, 0) << command;
      ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
      ASSERT_EQ(Send("SingleMeasurement").status, 0);
      ASSERT_TRUE(AwaitIdle(std::chrono::seconds(180))) << m_Program->Output();
      auto ownWindows = [&] {
        std::vector<ShownView> own;
        for (const ShownView& v : travo::e2e::Views(*m_Program))
          if (v.target == application.target) own.push_back(v);
        return own;
      };
      std::vector<ShownView> own;
      ASSERT_TRUE(Eventually([&] { return !(own = ownWindows()).empty(); }, std::chrono::seconds(10)));
      ASSERT_EQ(own.size(), 1u) << Probe("Views");
      const std::vector<std::string> tabs = own[0].tabs;
      std::string clickedKind = own[0].kind;
      // Across the kinds: the sphere's tabs and the charts' both ways.
      for (const std::string tab : {"Poincare", "DGD", "SOP", "Poincare", "PDL", "DGD"}) {
        SCOPED_TRACE(tab);
        if (std::find(tabs.begin(), tabs.end(), tab) == tabs.end()) continue;
        ASSERT_EQ(ProbeStatus("ClickTab " + tab), 0) << Probe("Views");
        std::string frontKind;
        const bool shown = Eventually(
            [&] {
              own = ownWindows();
              if (own.size() > 2 || (own.size() == 2 && own[0].kind == own[1].kind)) return false;
              for (const ShownView& v : own)
                if (v.active && v.CurrentLabel() == tab) {
                  frontKind = v.kind;
                  // A plot of the other kind leaves the window clicked open.
                  return frontKind == clickedKind || own.size() == 2;
                }
              return false;
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(shown) << "the clicked tab in front, one window per kind\n" << Probe("Views");
        if (!shown) return;
        clickedKind = frontKind;
      }
    }();
    m_Program.reset();
  }
}

// An evaluation shows the share of its blocks done in the status bar while
// it goes; one outside a run left its figure standing, as a Post Process
// re-evaluation of a saved result did ("72 %" for good). A progress figure
// belongs to something going on, or there is none: after the run, after
// the re-evaluation, after the next application's activation.
TEST_F(ProgramPmdViews, NoProgressStandsOnceTheWorkIsOver) {
  SettingsFile settings;
  travo::e2e::EmulatedInstruments(settings, "CAlgorithmPDL", "1");
  settings.Device("CAlgorithmPMDStepped", "1");
  const fs::path root = travo::e2e::FreshFolder("pmd-views-progress");
  m_Target = "CompTest1";
  m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, root, settings);
  ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  for (const std::string command : {"Set WavelengthStart,1530", "Set WavelengthStop,1560", "Set SweepRate,20"})
    ASSERT_EQ(Send(command).status, 0) << command;
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  ASSERT_TRUE(AwaitIdle(std::chrono::seconds(180))) << m_Program->Output();
  CMeasurementPMD result;
  ASSERT_TRUE(Eventually([&] { return ShownResult(1, result); }, std::chrono::seconds(30))) << m_Program->Output();
  auto noProgress = [&] { return !ReadStatusBar().shown; };
  EXPECT_TRUE(Eventually(noProgress, std::chrono::seconds(10))) << "after the run: " << Probe("StatusBar");

  // The result saved and opened again: the Post Process bar comes up with
  // it, and a resolution picked there evaluates the record anew.
  const fs::path file = root / "result.tvb";
  ASSERT_EQ(Send("Save " + file.string()).status, 0);
  std::string told;
  ASSERT_EQ(travo::e2e::OpenLocal(m_Program->Root(), file, told), 0) << told << m_Program->Output();
  constexpr int kPostProcessResolution = 1175;
  ASSERT_TRUE(
      Eventually([&] { return ProbeStatus("Choose " + std::to_string(kPostProcessResolution) + " 0.050") == 0; },
                 std::chrono::seconds(30)))
      << Probe("Views") << m_Program->Output();
  EXPECT_TRUE(noProgress()) << "after the re-evaluation: " << Probe("StatusBar");

  // The stepped application activated from the browse tree, as a user does.
  ASSERT_EQ(Send("Deactivate").status, 0);
  ASSERT_EQ(ProbeStatus("BrowseTreeDoubleClick CompTestStepped1"), 0);
  ASSERT_TRUE(Eventually([&] { return m_Program->Get("CompTestStepped1", "Active") == "1"; }, std::chrono::seconds(60)))
      << m_Program->Output();
  EXPECT_TRUE(noProgress()) << "after the activation: " << Probe("StatusBar");
}

}  // namespace
