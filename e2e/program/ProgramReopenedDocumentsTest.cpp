// Documents Travo wrote, opened again in the shipped program as a user does:
// each kind is measured in emulation, saved, and handed to the running
// program over its local socket as the open command of another program. What the
// opened window shows (its tab in front, each tab's label, the record it
// draws) is read from the program's test probe, and the record from the
// gallery device over the command server. Also the Axis Properties sheet
// driven through its buttons, and the stepped application's "Load Raw
// Data", read back from the chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Format.h"
#include "LocalProgram.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"
#include "StoredDoc.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::ReadRecord;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
using travo::e2e::ShownView;
namespace fs = std::filesystem;

struct PlotEntry {
  std::string name;
  int type = 0;
  int viewId = 0;  // the template that shows it: 0 and 2 are the sphere's
  std::string identity;
  std::string className;
};

// The polar PER plot draws the record turned into its axis' frame, a copy.
constexpr int kPolarPlotType = 14;

std::vector<PlotEntry> ParsePlotInfo(const std::string& text) {
  const std::vector<std::string> f = travo::e2e::SplitFields(text, ';');
  std::vector<PlotEntry> plots;
  for (size_t i = 0; i + 6 <= f.size(); i += 6)
    plots.push_back({f[i], std::atoi(f[i + 1].c_str()), std::atoi(f[i + 3].c_str()), f[i + 4], f[i + 5]});
  return plots;
}

// The rows of a record MeasurementGet gives, of either family; -1 when the
// bytes hold none.
int RecordRows(const std::string& className, const std::string& bytes) {
  if (className == "CMeasurementSOP") {
    CMeasurementSOP sop;
    return ReadRecord(sop, 1, bytes) ? sop.GetRowCount() : -1;
  }
  for (int type : {CMeasurementPMD::kTypeFull, CMeasurementPMD::kTypeBasic}) {
    CMeasurementPMD pmd;
    if (ReadRecord(pmd, type, bytes) && pmd.GetRowCount() > 0) return pmd.GetRowCount();
  }
  return -1;
}

bool IsGallery(const ShownView& view) { return view.target.rfind("Gallery", 0) == 0; }

class ProgramReopenedDocuments : public ::testing::Test {
 protected:
  void Start(SettingsFile& settings, const std::string& folder) {
    // Opening a file brings no post-processing box, which would wait for
    // nobody.
    settings.Int("Options", "ModeShowPostProcessAutomatically", 0);
    const char* tmp = std::getenv("TMPDIR");
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, fs::path(tmp ? tmp : "/tmp") / folder, settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }

  // The emulated bench with `application` as `target`, started in `folder`
  // and activated.
  void StartActive(const std::string& target, const std::string& application, const std::string& folder) {
    m_Target = target;
    SettingsFile settings;
    travo::e2e::EmulatedInstruments(settings, application, "1");
    Start(settings, folder);
    ASSERT_TRUE(m_Program && m_Program->Started());
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  }

  Answer Send(const std::string& command) const { return m_Program->Send(m_Target, command); }
  std::string Get(const std::string& name) const { return m_Program->Get(m_Target, name); }

  // Once plot `plot` holds rows (and the application is idle again when
  // `idle`): the rows; -1 after 90 s.
  int AwaitRecord(int plot, const std::string& className, bool idle = true) {
    int rows = -1;
    const bool done = travo::e2e::Eventually(
        [&] {
          if (idle && Get("Busy") != "0") return false;
          const Answer answer = Send("MeasurementGet " + std::to_string(plot));
          rows = answer.status == 0 ? RecordRows(className, answer.reply) : -1;
          return rows > 0;
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(done) << "no record within 90 s\n" << m_Program->Output();
    return done ? rows : -1;
  }

  int RunOnce(int plot, const std::string& className) {
    EXPECT_EQ(Send("SingleMeasurement").status, 0);
    return AwaitRecord(plot, className);
  }

  // The gallery's window, once the program shows one.
  ShownView GalleryWindow() {
    ShownView found;
    const bool shown = travo::e2e::Eventually(
        [&] {
          for (const ShownView& view : travo::e2e::Views(*m_Program))
            if (IsGallery(view)) return found = view, true;
          return false;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(shown) << "no window of the opened file\n" << m_Program->Output();
    return found;
  }

  // Saves the live document, hands the file to the program over its socket
  // and checks the window it opens: in front, on `firstLabel`, drawing that
  // plot's record, as many rows as the file holds; then every tab, clicked
  // as the user does, shows the plot its label names.
  void ExpectReopened(const std::string& file, const std::string& firstLabel) {
    const fs::path path = m_Program->Root() / file;
    ASSERT_EQ(Send("Save " + path.string()).status, 0);
    CStoredDoc saved;
    ASSERT_TRUE(saved.OnOpenDocument(path.string())) << path;
    ASSERT_NE(saved.GetCurrentMeasurement(), nullptr);
    const int rows = saved.GetCurrentMeasurement()->GetRowCount();
    ASSERT_GT(rows, 0);
    std::string told;
    ASSERT_EQ(travo::e2e::OpenLocal(m_Program->Root(), path, told), 0) << told;
    const ShownView first = GalleryWindow();
    ASSERT_FALSE(first.target.empty());
    EXPECT_TRUE(first.active);
    const std::vector<PlotEntry> plots = ParsePlotInfo(m_Program->Get(first.target, "PlotInfo"));
    ASSERT_FALSE(plots.empty());
    ASSERT_EQ(first.tabs.size(), plots.size()) << "one tab a plot";
    EXPECT_EQ(first.CurrentLabel(), firstLabel);
    ASSERT_EQ(first.plot, first.currentTab);
    ExpectShowsItsPlot(first, plots);
    const Answer shown = m_Program->Send(first.target, "MeasurementGet " + std::to_string(first.plot));
    ASSERT_EQ(shown.status, 0);
    EXPECT_EQ(RecordRows(first.className, shown.reply), rows) << "the saved record, whole";

    for (size_t tab = 0; tab < plots.size(); ++tab) {
      SCOPED_TRACE("tab " + plots[tab].name);
      // A tab's click: that plot's window, the others closed.
      ASSERT_EQ(m_Program->Send(first.target, "PlotOpen " + std::to_string(tab) + ",1").status, 0);
      ShownView view;
      ASSERT_TRUE(travo::e2e::Eventually(
          [&] {
            for (const ShownView& v : travo::e2e::Views(*m_Program))
              if (v.target == first.target && v.active && v.currentTab == static_cast<int>(tab)) return view = v, true;
            return false;
          },
          std::chrono::seconds(10)))
          << m_Program->Send("TestProbe", "Views").reply << m_Program->Output();
      EXPECT_EQ(view.CurrentLabel(), plots[tab].name);
      ExpectShowsItsPlot(view, plots);
    }
  }

  // The window draws the record its plot gives, in the view the plot names.
  static void ExpectShowsItsPlot(const ShownView& view, const std::vector<PlotEntry>& plots) {
    ASSERT_GE(view.plot, 0);
    ASSERT_LT(view.plot, static_cast<int>(plots.size()));
    const PlotEntry& plot = plots[view.plot];
    EXPECT_EQ(view.kind, plot.viewId == 0 || plot.viewId == 2 ? "sphere" : "chart") << plot.name;
    if (plot.type != kPolarPlotType) {
      EXPECT_EQ(view.identity, plot.identity) << plot.name;
    }
    EXPECT_EQ(view.className, plot.className) << plot.name;
    EXPECT_NE(view.identity, "00000000") << plot.name << " draws no record";
  }

  std::unique_ptr<RunningProgram> m_Program;
  std::string m_Target;
};

// The kinds the applications of the polarimeter bench write: each run as its
// bar runs it, saved, and opened again.
TEST_F(ProgramReopenedDocuments, EveryKindOpensOnItsMainPlotAndEachTabShowsWhatItsLabelSays) {
  const struct {
    const char* application;
    const char* keyWord;
    std::vector<std::string> setup;   // commands before "Activate"
    std::vector<std::string> active;  // commands after it
    const char* start;                // after it; null: it acquires by itself
    int plot;                         // the plot the run's record is read from
    const char* className;
    const char* firstLabel;
  } kinds[] = {
      {"CAlgorithmPDL", "CompTest", {}, {}, "SingleMeasurement", 1, "CMeasurementPMD", "DGD"},
      {"CAlgorithmPMDStepped",
       "CompTestStepped",
       {"Set WavelengthStart,1550", "Set WavelengthStop,1552", "Set WavelengthStep,0.1"},
       {},
       "SingleMeasurement",
       3,
       "CMeasurementPMD",
       "DGD"},
      {"CAlgorithmSOPSweep",
       "SOPSweep",
       {},
       {"Set WavelengthStart,1530", "Set WavelengthStop,1545", "Set SweepRate,20"},
       "SingleMeasurement",
       0,
       "CMeasurementSOP",
       "Poincare"},
      {"CAlgorithmPoincareBase", "PolCal", {}, {}, "StartMeasurement", 0, "CMeasurementSOP", "Poincare"},
      {"CAlgorithmPreciseSOP", "PrecisionSOP", {}, {}, nullptr, 0, "CMeasurementSOP", "Poincare"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.application);
    // One kind's fatal failure ends that kind only.
    [&] {
      m_Target = std::string(kind.keyWord) + "1";
      SettingsFile settings;
      travo::e2e::EmulatedInstruments(settings, kind.application, "1");
      Start(settings, std::string("reopened-") + kind.keyWord);
      ASSERT_TRUE(m_Program && m_Program->Started());
      for (const std::string& command : kind.setup) ASSERT_EQ(Send(command).status, 0) << command;
      ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
      for (const std::string& command : kind.active) ASSERT_EQ(Send(command).status, 0) << command;
      if (kind.start) {
        ASSERT_EQ(Send(kind.start).status, 0);
      }
      const bool idle = kind.start && std::string(kind.start) == "SingleMeasurement";
      ASSERT_GT(AwaitRecord(kind.plot, kind.className, idle), 0);
      ExpectReopened(std::string(kind.keyWord) + ".tvb", kind.firstLabel);
    }();
    m_Program.reset();
  }
}

// A PER result (the PER analyzer's trace with its fit) opens on its polar
// PER plot.
TEST_F(ProgramReopenedDocuments, PerResultOpensOnItsPerPlot) {
  m_Target = "PERTest1";
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1);
  settings.Device("CDevicePERAnalyzer", "0");
  settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
  settings.Device("CAlgorithmPoincarePER", "1");
  Start(settings, "reopened-per");
  ASSERT_TRUE(m_Program && m_Program->Started());
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Send("Manual").status, 0);
  // A fitted PER, then the trace it came from.
  ASSERT_TRUE(
      travo::e2e::Eventually([&] { return std::atof(Get("PERCurrent").c_str()) > 1.0; }, std::chrono::seconds(60)))
      << Get("PERCurrent") << m_Program->Output();
  ASSERT_GT(AwaitRecord(0, "CMeasurementSOP", false), 0);
  ExpectReopened("per.tvb", "PER");
}

// A result of the instrument-evaluated PMD application opens with its SOPMD
// plot as the application showed it: the file keeps the full results.
TEST_F(ProgramReopenedDocuments, JarnResultOpensWithItsSopmdPlot) {
  StartActive("JarnPMD1", "CAlgorithmPMDJarn", "reopened-jarn");
  if (HasFatalFailure()) return;
  ASSERT_EQ(Send("StartAcquisition 1523,1570,40").status, 0);
  const int rows = AwaitRecord(0, "CMeasurementPMD", false);
  EXPECT_EQ(Send("StopAcquisition").status, 0);
  ASSERT_GT(rows, 0);
  ExpectReopened("jarn.tvb", "DGD");
  const ShownView reopened = GalleryWindow();
  // The application shows its PSP plot whatever the options say; the
  // options of this profile leave PSP off for other results.
  for (const char* name : {"DGD", "PDL", "Power/Loss", "PSP", "SOPMD"})
    EXPECT_NE(std::find(reopened.tabs.begin(), reopened.tabs.end(), name), reopened.tabs.end())
        << "the application's plot " << name << " is not among the opened file's tabs";
}

// What "Display Properties" ticks shows, in the order the page lists it, in
// the summary of a reopened SOP sweep: on its sphere (the information
// block's last lines) and on its Stokes chart (the comment box). "Date",
// ticked from the start, shows before anything is ticked.
TEST_F(ProgramReopenedDocuments, DisplayPropertiesShowEveryTickedItemInOrderOnSphereAndChart) {
  StartActive("SOPSweep1", "CAlgorithmSOPSweep", "display-measured");
  if (HasFatalFailure()) return;
  for (const char* command : {"Set WavelengthStart,1530", "Set WavelengthStop,1545", "Set SweepRate,20"})
    ASSERT_EQ(Send(command).status, 0) << command;
  ASSERT_GT(RunOnce(0, "CMeasurementSOP"), 0);
  const fs::path file = m_Program->Root() / "display.tvb";
  ASSERT_EQ(Send("Save " + file.string()).status, 0);
  // The order the page lists the names in: the series' properties, then the
  // record's, each name once.
  CStoredDoc saved;
  ASSERT_TRUE(saved.OnOpenDocument(file.string())) << file;
  ASSERT_NE(saved.GetSeries(), nullptr);
  CMeasurementGeneric* record = saved.GetCurrentMeasurement();
  ASSERT_NE(record, nullptr);
  std::vector<std::string> listed, own;
  saved.GetSeries()->GetProperties().GetNames(listed);
  record->GetProperties().GetNames(own);
  for (const std::string& name : own)
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) listed.push_back(name);
  std::vector<std::string> expected;
  for (const std::string& name : listed)
    if (name == "Date" || name == "Wavelength" || name == "Samples") expected.push_back(name);
  ASSERT_EQ(expected.size(), 3u) << "the record's properties lack one of Date, Wavelength, Samples";
  const double wavelength = record->GetProperties().GetDouble("Wavelength", std::nan(""));
  const double samples = record->GetProperties().GetDouble("Samples", std::nan(""));
  ASSERT_TRUE(std::isfinite(wavelength) && std::isfinite(samples));
  m_Program.reset();

  SettingsFile opening;
  travo::e2e::EmulatedInstruments(opening, "CAlgorithmSOPSweep", "1");
  Start(opening, "display-reopened");
  std::string told;
  ASSERT_EQ(travo::e2e::OpenLocal(m_Program->Root(), file, told), 0) << told;
  const ShownView sphere = GalleryWindow();
  ASSERT_EQ(sphere.kind, "sphere");

  // The names a summary shows, in its order, and their values; `separator`
  // parts a line's name from its value.
  auto shown = [](const std::string& text, const std::string& separator) {
    std::vector<std::pair<std::string, double>> lines;
    for (const std::string& line : travo::e2e::SplitFields(text, '\n')) {
      std::string clean = line;
      std::erase(clean, '\r');
      const size_t at = clean.find(separator);
      if (at == std::string::npos) continue;
      const std::string name = clean.substr(0, at);
      if (name == "Date" || name == "Wavelength" || name == "Samples")
        lines.emplace_back(name, std::strtod(clean.c_str() + at + separator.size(), nullptr));
    }
    return lines;
  };
  auto names = [](const std::vector<std::pair<std::string, double>>& lines) {
    std::vector<std::string> only;
    for (const auto& line : lines) only.push_back(line.first);
    return only;
  };
  auto sphereText = [&] { return m_Program->Send("TestProbe", "SphereText " + sphere.target).reply; };
  EXPECT_EQ(names(shown(sphereText(), "=")), std::vector<std::string>{"Date"}) << sphereText();

  // The Stokes chart beside the sphere, and its Measurement Properties.
  const std::vector<PlotEntry> plots = ParsePlotInfo(m_Program->Get(sphere.target, "PlotInfo"));
  int stokes = -1;
  for (size_t i = 0; i < plots.size(); ++i)
    if (plots[i].name == "Stokes") stokes = static_cast<int>(i);
  ASSERT_GE(stokes, 0) << m_Program->Get(sphere.target, "PlotInfo");
  ASSERT_EQ(m_Program->Send(sphere.target, "PlotOpen " + std::to_string(stokes) + ",0").status, 0);
  ASSERT_TRUE(travo::e2e::Eventually(
      [&] {
        for (const ShownView& view : travo::e2e::Views(*m_Program))
          if (view.target == sphere.target && view.kind == "chart" && view.active) return true;
        return false;
      },
      std::chrono::seconds(10)))
      << m_Program->Send("TestProbe", "Views").reply;
  ASSERT_EQ(m_Program->Send("TestProbe", "PropertiesDialog Tick Wavelength,Tick Samples,Apply,OK").status, 0);

  const std::string comment = m_Program->Send("TestProbe", "Comment").reply;
  const std::string onSphere = sphereText();
  for (const auto& [where, lines] :
       {std::pair{"chart", shown(comment, "\t: ")}, std::pair{"sphere", shown(onSphere, "=")}}) {
    SCOPED_TRACE(where);
    EXPECT_EQ(names(lines), expected) << comment << "\n--\n" << onSphere;
    for (const auto& [name, value] : lines) {
      if (name == "Wavelength") {
        EXPECT_NEAR(value, wavelength, 1e-3);
      } else if (name == "Samples") {
        EXPECT_EQ(value, samples);
      }
    }
  }
}

// A PMD result opened again while the instruments are still closed: what
// the user sets on its DGD chart stays as set.
class ProgramReopenedChart : public ProgramReopenedDocuments {
 protected:
  void SetUp() override {
    // The result, measured and saved by a first program.
    StartActive("CompTest1", "CAlgorithmPDL", "chart-measured");
    if (HasFatalFailure()) return;
    ASSERT_EQ(Send("SingleMeasurement").status, 0);
    ASSERT_GT(AwaitRecord(1, "CMeasurementPMD"), 0);
    m_File = m_Program->Root() / "pmd.tvb";
    ASSERT_EQ(Send("Save " + m_File.string()).status, 0);
    m_Program.reset();

    // A fresh program, nothing active, the file opened from outside.
    SettingsFile opening;
    travo::e2e::EmulatedInstruments(opening, "CAlgorithmPDL", "1");
    Start(opening, "chart-reopened");
    ASSERT_TRUE(m_Program && m_Program->Started());
    std::string told;
    ASSERT_EQ(travo::e2e::OpenLocal(m_Program->Root(), m_File, told), 0) << told;
    m_Window = GalleryWindow();
    ASSERT_EQ(m_Window.kind, "chart");
    ASSERT_EQ(m_Window.CurrentLabel(), "DGD");
  }

  // The reopened document's chart as drawn now.
  ShownView Chart() {
    for (const ShownView& view : travo::e2e::Views(*m_Program))
      if (view.target == m_Window.target && view.kind == "chart") return view;
    ADD_FAILURE() << "the document's chart is gone\n" << m_Program->Send("TestProbe", "Views").reply;
    return {};
  }

  fs::path m_File;
  ShownView m_Window;
};

TEST_F(ProgramReopenedChart, TypedLimitsStayWhileInstrumentsOpen) {
  // The middle third of the sweep, the y range as drawn.
  const double third = (m_Window.xMax - m_Window.xMin) / 3;
  const double xMin = m_Window.xMin + third, xMax = m_Window.xMax - third;
  ASSERT_GT(third, 0.0);
  const std::string range = travo::StrFormat("%.6g;%.6g;%.6g;%.6g", xMin, xMax, m_Window.yMin, m_Window.yMax);
  ASSERT_EQ(m_Program->Send("TestProbe", "AxisDialog " + range + ",OK").status, 0);
  const ShownView typed = Chart();
  ASSERT_NEAR(typed.xMin, xMin, 1e-3);
  ASSERT_NEAR(typed.xMax, xMax, 1e-3);

  // The instruments open with a double click on their entries in the browse
  // tree: an instrument that opens alone closes the others first, and that
  // tells every window to redraw itself whole.
  const struct {
    const char* target;
    bool plots;  // the controller has no window of its own
  } instruments[] = {{"Polarimeter*", true}, {"PolCon*", false}};
  for (const auto& [instrument, plots] : instruments) {
    SCOPED_TRACE(instrument);
    ASSERT_EQ(m_Program->Send("TestProbe", std::string("BrowseTreeDoubleClick ") + instrument).status, 0)
        << m_Program->Output();
    ASSERT_TRUE(travo::e2e::Eventually([&] { return m_Program->Send(instrument, "Get Active").reply == "1"; },
                                       std::chrono::seconds(10)))
        << m_Program->Output();
    if (plots) {
      // Its window opens, as the click on its entry opens it.
      ASSERT_EQ(m_Program->Send(instrument, "PlotOpen 0,1").status, 0) << m_Program->Output();
      ASSERT_TRUE(travo::e2e::Eventually(
          [&] {
            for (const ShownView& view : travo::e2e::Views(*m_Program))
              if (view.target != m_Window.target && view.active) return true;
            return false;
          },
          std::chrono::seconds(10)))
          << m_Program->Send("TestProbe", "Views").reply;
    }
    const ShownView shown = Chart();
    EXPECT_NEAR(shown.xMin, xMin, 1e-3);
    EXPECT_NEAR(shown.xMax, xMax, 1e-3);
    EXPECT_NEAR(shown.yMin, typed.yMin, 1e-9);
    EXPECT_NEAR(shown.yMax, typed.yMax, 1e-9);
  }
}

// "Display Properties" on the result's Measurement Properties: a tick takes
// effect with Apply as with OK, and a Cancel afterwards keeps it.
TEST_F(ProgramReopenedChart, DisplayPropertiesApplyShowsTheTickedResult) {
  const std::string before = m_Program->Send("TestProbe", "Comment").reply;
  ASSERT_EQ(before.find("PCD"), std::string::npos) << before;
  ASSERT_EQ(m_Program->Send("TestProbe", "PropertiesDialog Tick PCD,Apply,Cancel").status, 0);
  const std::string applied = m_Program->Send("TestProbe", "Comment").reply;
  EXPECT_NE(applied.find("PCD"), std::string::npos) << applied;
  // Ticked off again, and OK.
  ASSERT_EQ(m_Program->Send("TestProbe", "PropertiesDialog Tick PCD,OK").status, 0);
  const std::string closed = m_Program->Send("TestProbe", "Comment").reply;
  EXPECT_EQ(closed.find("PCD"), std::string::npos) << closed;
}

// The stepped application's window of its DGD curve: the Axis Properties
// sheet through its buttons sets the drawn range, and a raw record loaded
// with "Load Raw Data" replaces the curve.
class ProgramSteppedWindow : public ProgramReopenedDocuments {
 protected:
  void SetUp() override { StartActive("CompTestStepped1", "CAlgorithmPMDStepped", "stepped-window"); }

  // One run over `start`..`stop` nm in steps of 0.1 nm; its rows.
  int Run(double start, double stop) {
    EXPECT_EQ(Send("Set WavelengthStart," + std::to_string(start)).status, 0);
    EXPECT_EQ(Send("Set WavelengthStop," + std::to_string(stop)).status, 0);
    EXPECT_EQ(Send("Set WavelengthStep,0.1").status, 0);
    return RunOnce(DgdPlot(), "CMeasurementPMD");
  }

  int DgdPlot() const {
    const std::vector<PlotEntry> plots = ParsePlotInfo(Get("PlotInfo"));
    for (size_t i = 0; i < plots.size(); ++i)
      if (plots[i].name == "DGD") return static_cast<int>(i);
    ADD_FAILURE() << "no DGD plot: " << Get("PlotInfo");
    return 3;
  }

  // The application's DGD window, opened as its tab is clicked.
  ShownView DgdWindow() {
    const int plot = DgdPlot();
    EXPECT_EQ(Send("PlotOpen " + std::to_string(plot) + ",1").status, 0);
    ShownView found;
    const bool shown = travo::e2e::Eventually(
        [&] {
          for (const ShownView& view : travo::e2e::Views(*m_Program))
            if (view.target == m_Target && view.plot == plot && view.kind == "chart" && view.active)
              return found = view, true;
          return false;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(shown) << m_Program->Send("TestProbe", "Views").reply;
    return found;
  }
};

TEST_F(ProgramSteppedWindow, AxisPropertiesKeepTheRangeOkAndApplySet) {
  ASSERT_GT(Run(1550, 1552), 0);
  ASSERT_FALSE(DgdWindow().target.empty());
  const struct {
    const char* name;
    const char* steps;
    double xMin, xMax, yMin, yMax;
  } cases[] = {
      {"OK", "1550.5;1551.5;0.25;4,OK", 1550.5, 1551.5, 0.25, 4},
      {"Apply, then OK", "1550.2;1551.2;0.5;3,Apply,OK", 1550.2, 1551.2, 0.5, 3},
      {"Apply, more, then Cancel", "1550.4;1551.8;0.1;2,Apply,1540;1545;1;9,Cancel", 1550.4, 1551.8, 0.1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m_Program->Send("TestProbe", std::string("AxisDialog ") + c.steps).status, 0);
    const ShownView view = DgdWindow();
    EXPECT_NEAR(view.xMin, c.xMin, 1e-9);
    EXPECT_NEAR(view.xMax, c.xMax, 1e-9);
    EXPECT_NEAR(view.yMin, c.yMin, 1e-9);
    EXPECT_NEAR(view.yMax, c.yMax, 1e-9);
  }
}

// OK on the ranges as they stand changes nothing: the chart keeps following
// its data, and the next run elsewhere is drawn whole.
TEST_F(ProgramSteppedWindow, AxisPropertiesOkWithoutAnEditKeepsFollowingTheData) {
  ASSERT_GT(Run(1550, 1552), 0);
  ASSERT_FALSE(DgdWindow().target.empty());
  ASSERT_EQ(m_Program->Send("TestProbe", "AxisDialog OK").status, 0);
  EXPECT_EQ(m_Program->Send("TestProbe", "AutoScale").reply, "1;1") << "the auto-scale buttons";
  ASSERT_GT(Run(1560, 1564), 0);
  ShownView view;
  const bool whole = travo::e2e::Eventually(
      [&] {
        view = DgdWindow();
        return view.xMin <= 1560.0 + 1e-6 && view.xMax >= 1563.9 - 1e-6;
      },
      std::chrono::seconds(10));
  EXPECT_TRUE(whole) << "drawn over " << view.xMin << " .. " << view.xMax;
}

TEST_F(ProgramSteppedWindow, LoadRawDataRedrawsTheCurveFromTheLoadedRecord) {
  const int first = Run(1550, 1552);
  ASSERT_GT(first, 0);
  const fs::path raw = m_Program->Root() / "first-raw.tvb";
  ASSERT_EQ(Send("SaveRaw " + raw.string()).status, 0);
  ASSERT_TRUE(fs::exists(raw));
  // A second run elsewhere, twice as long, on the window.
  const int second = Run(1560, 1564);
  ASSERT_GT(second, first);
  const ShownView before = DgdWindow();
  ASSERT_EQ(before.className, "CMeasurementPMD");
  const double middle = (before.xMin + before.xMax) / 2;
  EXPECT_GT(middle, 1560.0);
  EXPECT_LT(middle, 1564.0);

  // Load Raw Data, the file chosen in its dialog: the window draws the first
  // run's curve again, over its wavelengths.
  ASSERT_EQ(m_Program->Send("TestProbe", "AnswerFileDialog " + raw.string()).status, 0);
  ASSERT_EQ(Send("LoadRaw").status, 0);
  const Answer loaded = Send("MeasurementGet " + std::to_string(DgdPlot()));
  ASSERT_EQ(loaded.status, 0);
  EXPECT_EQ(RecordRows("CMeasurementPMD", loaded.reply), first);
  ShownView after;
  const bool redrawn = travo::e2e::Eventually(
      [&] {
        for (const ShownView& view : travo::e2e::Views(*m_Program))
          if (view.target == m_Target && view.kind == "chart" && (view.xMin + view.xMax) / 2 < 1555.0)
            return after = view, true;
        return false;
      },
      std::chrono::seconds(10));
  EXPECT_TRUE(redrawn) << m_Program->Send("TestProbe", "Views").reply;
  EXPECT_GT((after.xMin + after.xMax) / 2, 1550.0);
  EXPECT_EQ(m_Program->Output().find("Could not load file"), std::string::npos);
}

}  // namespace
