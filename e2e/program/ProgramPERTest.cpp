// PER/PMF crosstalk and PER contrast in the shipped program: build/bin/travo
// in emulation with the emulated PER analyzer (which looks at a PM fibre of
// known extinction ratio), a laser, a controller and, for PER contrast, a
// power meter described by the command file Travo ships, driven over the
// command server. Each PER mode must publish the fibre's PER, the saved trace
// must carry it and open again as a PER result; PER contrast says in words
// which instrument it misses, and with all of them measures the fibre's
// extinction ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "DeviceGallery.h"
#include "Format.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "PERResult.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"
#include "StoredDoc.h"
#include "VelkDriverPolarimeter.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;

constexpr double kFibrePER = CVelkDriverPolarimeter::kEmulatedFibrePER;
constexpr double kTolerance = 0.2;

double Number(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end != text.c_str() ? value : std::nan("");
}

fs::path TestRoot(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp ? tmp : "/tmp") / name;
}

class ProgramPER : public ::testing::Test {
 protected:
  void Start(SettingsFile& settings, const std::string& name) {
    settings.Int("Options", "EmulationMode", 1).Int("Options", "ModeRemoteActivated", 1);
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, TestRoot(name), settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }

  // The emulated PER analyzer and laser and the PER/PMF application,
  // activated.
  void StartActivated(const std::string& name) {
    m_Target = "PERTest1";
    SettingsFile settings;
    settings.Device("CDevicePERAnalyzer", "0");
    settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
    settings.Device("CAlgorithmPoincarePER", "1");
    Start(settings, name);
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  }

  Answer Send(const std::string& command) const { return m_Program->Send(m_Target, command); }
  double GetNumber(const std::string& name) const { return Number(m_Program->Get(m_Target, name)); }

  // True once `name` reads within kTolerance of the fibre's PER.
  bool Reaches(const std::string& name) {
    const bool reached = travo::e2e::Eventually([&] { return std::fabs(GetNumber(name) - kFibrePER) < kTolerance; },
                                                std::chrono::seconds(60));
    EXPECT_TRUE(reached) << name << " = " << m_Program->Get(m_Target, name) << "\n" << m_Program->Output();
    return reached;
  }

  std::unique_ptr<RunningProgram> m_Program;
  std::string m_Target;
};

TEST_F(ProgramPER, EveryModeShowsTheFibresPERAndTheSavedTraceOpensAsAPERResult) {
  ASSERT_NO_FATAL_FAILURE(StartActivated("program-per"));
  // PER Manual (the mode activation starts in): the reference circle follows
  // the fit; there is no live PER until the circle is frozen.
  ASSERT_EQ(Send("Manual").status, 0);
  ASSERT_TRUE(Reaches("PERCurrent"));
  EXPECT_EQ(GetNumber("PERLive"), -1.0);

  // PER Live: the circle freezes and every new state's PER is the live PER.
  ASSERT_EQ(Send("Live").status, 0);
  ASSERT_TRUE(Reaches("PERLive"));
  EXPECT_NEAR(GetNumber("PERCurrent"), kFibrePER, kTolerance);

  // The saved trace carries the result and opens on the polar PER plot.
  const fs::path file = m_Program->Root() / "per.tvb";
  ASSERT_EQ(Send("Save " + file.string()).status, 0);
  CStoredDoc saved;
  ASSERT_TRUE(saved.OnOpenDocument(file.string())) << file;
  EXPECT_EQ(saved.GetKind(), 1);
  auto* trace = dynamic_cast<CMeasurementSOP*>(saved.GetCurrentMeasurement());
  ASSERT_NE(trace, nullptr);
  EXPECT_GT(trace->GetRowCount(), 2);
  const CPropertyList& result = trace->GetProperties();
  namespace per = travo::perresult;
  EXPECT_NEAR(result.GetDouble(per::kPER, -1.0), kFibrePER, kTolerance);
  EXPECT_NEAR(result.GetDouble(per::kReferencePER, -1.0), kFibrePER, kTolerance);
  // The circle's axis is the fibre's (either sense of it).
  double dot = 0.0;
  for (int i = 0; i < 3; ++i)
    dot += result.GetDouble(per::kAxis[i], 0.0) * CVelkDriverPolarimeter::kEmulatedFibreAxis[i];
  EXPECT_GT(std::fabs(dot), 0.999);
  CDeviceGallery gallery(&saved);
  ASSERT_GT(gallery.GetPlotCount(), 1);
  EXPECT_EQ(gallery.GetPlotName(0), "PER");
  EXPECT_EQ(gallery.GetPlotType(0), 14u);

  // PER WL Scan: the laser sweeps over the scan window; the power check
  // reads the laser's real limit, so the scan runs and fits the same PER.
  ASSERT_EQ(Send("WavelengthScan").status, 0);
  EXPECT_TRUE(Reaches("PERCurrent"));
  EXPECT_EQ(m_Program->Output().find("-inf dBm"), std::string::npos);

  // Back to PER Manual: a new fit from an empty trace.
  ASSERT_EQ(Send("Manual").status, 0);
  EXPECT_TRUE(Reaches("PERCurrent"));
}

// PER WL Scan of a user who never set the scan: the laser sweeps the 10 nm
// window over and over and each sweep's states are fitted. Every PER the
// scan publishes, sweep after sweep, is the fibre's; the trace saved during
// the scan opens again with the PER, the circle's axis and its points on
// the fibre's ring of the polar plot.
TEST_F(ProgramPER, WavelengthScanMeasuresTheFibreAndItsSavedTraceOpensWithItsPolarPlot) {
  ASSERT_NO_FATAL_FAILURE(StartActivated("program-per-scan"));
  ASSERT_EQ(Send("WavelengthScan").status, 0);
  // From the first scan's fit on (before it the PER is undefined, or the
  // value before any fit), every scan's.
  constexpr double kScanTolerance = 0.5;
  ASSERT_TRUE(travo::e2e::Eventually([&] { return std::fabs(GetNumber("PERCurrent") - kFibrePER) < kScanTolerance; },
                                     std::chrono::seconds(60)))
      << m_Program->Get(m_Target, "PERCurrent") << "\n"
      << m_Program->Output();

  std::vector<double> readings;
  travo::e2e::Eventually(
      [&] {
        readings.push_back(GetNumber("PERCurrent"));
        return readings.size() >= 60;
      },
      std::chrono::seconds(60));
  ASSERT_GE(readings.size(), 60u);
  for (size_t i = 0; i < readings.size(); ++i) EXPECT_NEAR(readings[i], kFibrePER, kScanTolerance) << "reading " << i;

  std::unique_ptr<CStoredDoc> saved = travo::e2e::SaveAndOpen(*m_Program, m_Target, "scan.tvb");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->GetKind(), 1);
  auto* trace = dynamic_cast<CMeasurementSOP*>(saved->GetCurrentMeasurement());
  ASSERT_NE(trace, nullptr);
  ASSERT_GT(trace->GetRowCount(), 2);
  namespace per = travo::perresult;
  const CPropertyList& result = trace->GetProperties();
  EXPECT_NEAR(result.GetDouble(per::kPER, -1.0), kFibrePER, kScanTolerance);
  const double referencePER = result.GetDouble(per::kReferencePER, -1.0);
  EXPECT_NEAR(referencePER, kFibrePER, kScanTolerance);
  double axis[3];
  for (int i = 0; i < 3; ++i) axis[i] = result.GetDouble(per::kAxis[i], 0.0);
  double dot = 0.0;
  for (int i = 0; i < 3; ++i) dot += axis[i] * CVelkDriverPolarimeter::kEmulatedFibreAxis[i];
  EXPECT_GT(std::fabs(dot), 0.999);
  // The polar plot draws each point by its angle from the circle's axis:
  // every one lies on the fibre's ring.
  const double sense = dot < 0 ? -1.0 : 1.0;
  for (int row = 0; row < trace->GetRowCount(); ++row) {
    const CStokesVector s = trace->GetStokes(row);
    const double length = std::sqrt(double{s.S1} * s.S1 + double{s.S2} * s.S2 + double{s.S3} * s.S3);
    const double cosT = sense * (axis[0] * s.S1 + axis[1] * s.S2 + axis[2] * s.S3) / length;
    const double ring = 20.0 * std::atanh(std::clamp(cosT, -0.999999, 0.999999)) / std::log(10.0);
    EXPECT_NEAR(ring, kFibrePER, 2 * kScanTolerance) << "row " << row;
  }
  CDeviceGallery gallery(saved.get());
  ASSERT_GT(gallery.GetPlotCount(), 1);
  EXPECT_EQ(gallery.GetPlotName(0), "PER");
  EXPECT_EQ(gallery.GetPlotType(0), 14u);
}

// A script's scan at once after the application was activated again, round
// after round in three windows, and PER Manual after each scan: every row of
// the trace a script reads ("MeasurementGet" and "GetPlot") lies in the
// window just set, from the first trace of the round on, beside the record's
// own WavelengthStart, WavelengthStop and SweepRate. Rows sat at the laser's
// wavelength of the run before (the analyzer followed the laser's events
// over the application's programming), a new run's first rows were the run
// before's last block, a scan's points sat in its first fraction of a
// nanometre, and PER Manual's rows went on at the scan's wavelengths.
TEST_F(ProgramPER, EveryRowOfATraceLiesInTheWindowSetRoundAfterRound) {
  ASSERT_NO_FATAL_FAILURE(StartActivated("program-per-trace-rows"));
  constexpr double kSpan = 4.0;
  constexpr double kSlack = 1e-3;  // the file's single-precision wavelengths
  // Several distinct traces of a run (MeasurementGet from its first one on),
  // each with every row between `low` and `high` nm and the run's window in
  // its properties; then GetPlot's table of the last one.
  auto expectRows = [&](double low, double high, bool swept) {
    int traces = 0;
    std::string last;
    const bool enough = travo::e2e::Eventually(
        [&] {
          const Answer answer = Send("MeasurementGet 0");
          // Nothing taken since the run began, or the same trace again.
          if (answer.status != 0 || answer.reply == last) return false;
          last = answer.reply;
          CMeasurementSOP trace;
          if (!travo::e2e::ReadRecord(trace, 1, answer.reply) || trace.GetRowCount() == 0) {
            ADD_FAILURE() << "no trace in the bytes read";
            return true;
          }
          SCOPED_TRACE("trace " + std::to_string(traces));
          const CPropertyList& p = trace.GetProperties();
          EXPECT_NEAR(p.GetDouble("WavelengthStart", 0.0), low, kSlack);
          EXPECT_NEAR(p.GetDouble("WavelengthStop", 0.0), high, kSlack);
          EXPECT_EQ(p.GetDouble("SweepRate", 0.0) > 0.0, swept);
          int outside = 0;
          for (int row = 0; row < trace.GetRowCount(); ++row) {
            const double nm = trace.GetXValue(row, CMeasurementGeneric::axisWavelength);
            if (!(nm >= low - kSlack && nm <= high + kSlack) && outside++ < 3)
              ADD_FAILURE() << "row " << row << " of " << trace.GetRowCount() << " at " << nm << " nm";
          }
          EXPECT_EQ(outside, 0);
          return ++traces >= 4;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(enough) << traces << " traces\n" << m_Program->Output();
    // The table a script reads as text: its first column is the wavelength.
    const Answer table = Send("GetPlot Default");
    ASSERT_EQ(table.status, 0);
    const std::vector<std::vector<double>> rows = travo::e2e::ParseRows(table.reply);
    ASSERT_FALSE(rows.empty());
    for (size_t row = 0; row < rows.size(); ++row) {
      ASSERT_GE(rows[row].size(), 11u) << row;
      EXPECT_GE(rows[row][0], low - kSlack) << "row " << row;
      EXPECT_LE(rows[row][0], high + kSlack) << "row " << row;
    }
  };
  for (const double centre : {1540.0, 1546.0, 1540.0, 1546.0, 1552.0}) {
    SCOPED_TRACE(centre);
    // "Activate" of an active application leaves it as it is.
    ASSERT_EQ(Send("DeActivate").status, 0);
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
    ASSERT_EQ(Send("Set Wavelength," + travo::StrFormat("%g", centre)).status, 0);
    ASSERT_EQ(Send("Set SweepRange," + travo::StrFormat("%g", kSpan)).status, 0);
    ASSERT_EQ(Send("WavelengthScan").status, 0) << m_Program->Output();
    ASSERT_NO_FATAL_FAILURE(expectRows(centre - kSpan / 2, centre + kSpan / 2, true));
    // PER Manual at the scan's centre, after the scan's acquisitions.
    ASSERT_EQ(Send("Manual").status, 0) << m_Program->Output();
    ASSERT_NO_FATAL_FAILURE(expectRows(centre, centre, false));
  }
}

// The PER contrast application's three instruments in emulation.
void AddContrastInstruments(SettingsFile& settings) {
  settings.Device("CDevicePolControllerDSP", "0");
  settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
}

TEST_F(ProgramPER, PERContrastWithoutAPowerMeterSaysSo) {
  m_Target = "PER Contrast1";
  SettingsFile settings;
  AddContrastInstruments(settings);
  settings.Device("CAlgorithmPERContrast", "1");
  Start(settings, "program-per-contrast-missing");
  const Answer activated = Send("Activate");
  EXPECT_EQ(activated.status, 106);
  EXPECT_NE(m_Program->Output().find("Activate = 0x6A (Power Meter Not Present)"), std::string::npos)
      << m_Program->Output();
}

// A settings file edited by hand: a value "Set" would refuse loads as stored
// (the run's check corrects it and says so); a text that is no number
// leaves the default.
TEST_F(ProgramPER, AStoredValueLoadsAsStoredAndNoNumberLeavesItsDefault) {
  m_Target = "PER Contrast1";
  SettingsFile settings;
  AddContrastInstruments(settings);
  settings.Device("CAlgorithmPERContrast", "1")
      .Text(settings.LastDevice(), "WavelengthStart", "1530")
      .Text(settings.LastDevice(), "WavelengthStep", "0")
      .Text(settings.LastDevice(), "SweepRateMain", "nan");
  Start(settings, "program-per-contrast-stored");
  EXPECT_EQ(m_Program->Get(m_Target, "WavelengthStart"), "1530");
  EXPECT_EQ(m_Program->Get(m_Target, "WavelengthStep"), "0");
  EXPECT_EQ(m_Program->Get(m_Target, "SweepRate"), "20");
}

// PER contrast with the power meter Travo ships a description of, as
// "Choose Instrument Type" adds it: in emulation the meter reads the light
// the emulated controller turns against the emulated fibre's axis, so the
// two searches at each wavelength find the fibre's brightest and darkest
// power and the contrast is its extinction ratio. The user gets that in the
// record behind the "PER" plot and in the saved file.
TEST_F(ProgramPER, PERContrastMeasuresTheEmulatedFibresExtinctionWithTheShippedPowerMeter) {
  m_Target = "PER Contrast1";
  const fs::path meter = fs::path(TRAVO_PROGRAM).parent_path() / "Devices" / "ScpiPowerMeter.xml";
  ASSERT_TRUE(fs::exists(meter)) << meter;
  SettingsFile settings;
  AddContrastInstruments(settings);
  settings.Device("CDeviceScalarMeter", "0").Text(settings.LastDevice(), "CommandFileName", meter.string());
  // Two wavelengths, 1 nm apart, as the user's saved settings hold them:
  // each point runs two searches of 200 rounds.
  settings.Device("CAlgorithmPERContrast", "1")
      .Text(settings.LastDevice(), "WavelengthStart", "1550")
      .Text(settings.LastDevice(), "WavelengthStop", "1551")
      .Text(settings.LastDevice(), "WavelengthStep", "1");
  Start(settings, "program-per-contrast");

  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  EXPECT_EQ(m_Program->Get(m_Target, "Active"), "1");
  EXPECT_NE(m_Program->Output().find("CAlgorithmPERContrast (PER Contrast): Activate = 0x0"), std::string::npos)
      << m_Program->Output();

  // The run starts at once and goes on in the program's ticks; the start
  // reads its word and ignores a further argument, as every command does
  // (it compared the whole line and answered 100).
  ASSERT_EQ(Send("SingleMeasurement now").status, 0) << m_Program->Output();
  ASSERT_TRUE(travo::e2e::Eventually([&] { return m_Program->Get(m_Target, "Busy") == "0"; }, std::chrono::seconds(60)))
      << m_Program->Output();
  // A run that ended: its counter even and above 0, no error.
  EXPECT_EQ(m_Program->Get(m_Target, "Progress"), "2");
  EXPECT_EQ(m_Program->Get(m_Target, "LastEvalError"), "0");

  // The record the "PER" plot draws (its column 4, the contrast) and the
  // "TE/TM" plot (columns 11 and 12, the darkest and brightest power).
  const std::string plots = m_Program->Get(m_Target, "PlotInfo");
  EXPECT_EQ(plots.rfind("PER;", 0), 0u) << plots;
  EXPECT_NE(plots.find(";TE/TM;"), std::string::npos) << plots;
  auto expectContrastRows = [](const CMeasurementGeneric* record, const char* where) {
    const auto* pmd = dynamic_cast<const CMeasurementPMD*>(record);
    ASSERT_NE(pmd, nullptr) << where;
    ASSERT_EQ(pmd->GetRowCount(), 2) << where;
    for (int row = 0; row < 2; ++row) {
      SCOPED_TRACE(std::string(where) + " row " + std::to_string(row));
      EXPECT_FLOAT_EQ(pmd->GetRowFloat(row, 0), 1550.0f + static_cast<float>(row));
      const double darkest = pmd->GetRowFloat(row, 11), brightest = pmd->GetRowFloat(row, 12);
      const double contrast = pmd->GetRowFloat(row, 4);
      ASSERT_TRUE(std::isfinite(contrast) && contrast > 0.0) << contrast;
      // The emulated light is 1 mW along the fibre's axis.
      EXPECT_NEAR(brightest, 1.0, 0.01);
      EXPECT_NEAR(10.0 * std::log10(contrast), kFibrePER, 0.5);
      EXPECT_NEAR(contrast, brightest / darkest, 1e-3 * contrast);
    }
  };
  const Answer answer = Send("MeasurementGet 0");
  ASSERT_EQ(answer.status, 0);
  CMeasurementPMD shown;
  ASSERT_TRUE(travo::e2e::ReadRecord(shown, CMeasurementPMD::kTypeFull, answer.reply));
  expectContrastRows(&shown, "shown");
  // Its results say what it holds: the contrast as the ratio it is, no
  // power in mW and no delay of a record without a delay column.
  const std::string power = shown.GetProperties().GetStringEx("Power");
  EXPECT_TRUE(std::regex_match(power, std::regex(R"(\d+\.\d{3}(e-\d)? \(\d+\.\d{2} dB\))"))) << power;
  for (const char* key : {"PMD", "SOPMD", "PCD", "Depol"})
    EXPECT_EQ(shown.GetProperties().Find(key), nullptr) << key << " " << shown.GetProperties().GetStringEx(key);

  // The "PER" window titles its axis as a PER and draws the curve inside
  // its frame, clear of the border.
  ASSERT_EQ(Send("PlotOpen 0,1").status, 0);
  travo::e2e::ShownView window;
  ASSERT_TRUE(travo::e2e::Eventually(
      [&] {
        for (const travo::e2e::ShownView& view : travo::e2e::Views(*m_Program))
          if (view.target == m_Target && view.plot == 0 && view.kind == "chart" && view.active)
            return window = view, true;
        return false;
      },
      std::chrono::seconds(10)))
      << m_Program->Send("TestProbe", "Views").reply;
  EXPECT_EQ(m_Program->Send("TestProbe", "AxisLabels").reply, "Wavelength [nm];PER [dB]");
  const double shownPer = 10.0 * std::log10(shown.GetRowFloat(0, 4));
  const double room = (window.yMax - window.yMin) / 50;
  EXPECT_GT(window.yMax, shownPer + room) << window.yMin << " .. " << window.yMax;
  EXPECT_LT(window.yMin, shownPer - room) << window.yMin << " .. " << window.yMax;

  // The saved file holds the same rows.
  std::unique_ptr<CStoredDoc> saved = travo::e2e::SaveAndOpen(*m_Program, m_Target, "contrast.tvb");
  expectContrastRows(saved->GetCurrentMeasurement(), "saved");
  // "MeasurementGet" gives the bytes "Save" writes, before the save and
  // after it alike.
  const std::string file = RunningProgram::ReadFile(m_Program->Root() / "contrast.tvb");
  EXPECT_EQ(file.size(), answer.reply.size());
  EXPECT_TRUE(file == answer.reply) << "the saved file differs from what MeasurementGet gave before";
  const Answer after = Send("MeasurementGet 0");
  ASSERT_EQ(after.status, 0);
  EXPECT_TRUE(after.reply == answer.reply) << "MeasurementGet changed with the save";
}

// A PER contrast run keeps the range it started with, and one that
// "StopMeasurement", an Escape typed in the main window or "DeActivate" ends
// is told as every application tells a stopped run: "Busy" 0, "Progress"
// left odd, "LastEvalError" 87, the status message "Measurement stopped"
// and no progress bar left half-way.
TEST_F(ProgramPER, AContrastRunEndedByStopOrDeactivationIsToldAsStopped) {
  m_Target = "PER Contrast1";
  SettingsFile settings;
  // Eleven points: the run goes on well past the stop.
  travo::e2e::PERContrastInstruments(settings, TRAVO_PROGRAM, "1550", "1560", "1");
  Start(settings, "program-per-contrast-stopped");
  for (const std::string stop : {"StopMeasurement", "Escape", "DeActivate"}) {
    SCOPED_TRACE(stop);
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
    ASSERT_EQ(Send("SingleMeasurement").status, 0) << m_Program->Output();
    ASSERT_EQ(m_Program->Get(m_Target, "Busy"), "1");
    EXPECT_EQ(m_Program->Get(m_Target, "Progress"), "1");
    // The run keeps the range it started with.
    EXPECT_EQ(Send("Set WavelengthStop,1552").status, 85);
    EXPECT_EQ(m_Program->Get(m_Target, "WavelengthStop"), "1560");
    if (stop == "Escape") {
      // The key is noted at once; the run ends at its next step, whatever
      // that step waits for.
      ASSERT_EQ(m_Program->Send("TestProbe", "PressKey Escape").status, 0);
      EXPECT_TRUE(
          travo::e2e::Eventually([&] { return m_Program->Get(m_Target, "Busy") == "0"; }, std::chrono::seconds(5)));
    } else {
      EXPECT_EQ(Send(stop).status, 0);
    }
    EXPECT_EQ(m_Program->Get(m_Target, "Busy"), "0");
    EXPECT_EQ(m_Program->Get(m_Target, "Progress"), "1");
    EXPECT_EQ(m_Program->Get(m_Target, "LastEvalError"), "87");
    std::string message;
    double progress = -1.0;
    EXPECT_TRUE(travo::e2e::Eventually(
        [&] {
          message = m_Program->Get("Global", "StatusMessage");
          progress = Number(m_Program->Get("Global", "StatusProgress"));
          return message == "Measurement stopped" && !(progress > 0.0 && progress < 100.0);
        },
        std::chrono::seconds(5)))
        << "\"" << message << "\", progress " << progress;
  }
  EXPECT_EQ(m_Program->Get(m_Target, "Active"), "0");
}

// A script sets the range and starts at once: the run is the script's, also
// when the bar has not yet come round to showing the values set (the bar's
// refresh is held until the run has started). The bar then shows them, and
// the rows lie on the script's grid.
TEST_F(ProgramPER, PERContrastRunsTheRangeAScriptSetBeforeTheBarShowsIt) {
  m_Target = "PER Contrast1";
  SettingsFile settings;
  travo::e2e::PERContrastInstruments(settings, TRAVO_PROGRAM, "1523", "1550", "0.05");
  Start(settings, "program-per-contrast-script");
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(m_Program->Send("TestProbe", "HoldBarUpdates 1").status, 0);
  const struct {
    const char* name;
    const char* value;
  } sets[] = {{"WavelengthStart", "1550"}, {"WavelengthStop", "1551"}, {"WavelengthStep", "1"}};
  for (const auto& set : sets) {
    EXPECT_EQ(Send(std::string("Set ") + set.name + "," + set.value).status, 0) << set.name;
    EXPECT_EQ(m_Program->Get(m_Target, set.name), set.value);
  }
  ASSERT_EQ(Send("SingleMeasurement").status, 0) << m_Program->Output();
  ASSERT_EQ(m_Program->Send("TestProbe", "HoldBarUpdates 0").status, 0);
  bool kept = true;
  for (const auto& set : sets) {
    EXPECT_EQ(m_Program->Get(m_Target, set.name), set.value) << set.name;
    kept = kept && m_Program->Get(m_Target, set.name) == set.value;
  }
  // A run over the bar's old range lasts half an hour.
  if (!kept) Send("StopMeasurement");
  ASSERT_TRUE(kept);
  ASSERT_TRUE(travo::e2e::Eventually([&] { return m_Program->Get(m_Target, "Busy") == "0"; }, std::chrono::seconds(60)))
      << m_Program->Output();
  const Answer answer = Send("MeasurementGet 0");
  ASSERT_EQ(answer.status, 0);
  CMeasurementPMD shown;
  ASSERT_TRUE(travo::e2e::ReadRecord(shown, CMeasurementPMD::kTypeFull, answer.reply));
  ASSERT_EQ(shown.GetRowCount(), 2);
  for (int row = 0; row < 2; ++row) EXPECT_FLOAT_EQ(shown.GetRowFloat(row, 0), 1550.0f + static_cast<float>(row));
  // The bar shows what ran.
  constexpr int kStartField = 1029, kStopField = 1030, kStepField = 1032;
  const struct {
    int field;
    const char* text;
  } fields[] = {{kStartField, "1550.000"}, {kStopField, "1551.000"}, {kStepField, "1.000"}};
  for (const auto& field : fields) {
    std::string text;
    EXPECT_TRUE(travo::e2e::Eventually(
        [&] {
          return (text = m_Program->Send("TestProbe", "FieldText " + std::to_string(field.field)).reply) == field.text;
        },
        std::chrono::seconds(10)))
        << field.field << " shows " << text;
  }
}

// The user and a script on one PER contrast application: what the user types
// and applies runs; a value a script sets later replaces what was typed and
// not applied, also when the script's start commits the bar before the bar
// came round to showing the script's value; text that is no number is
// refused and the field keeps its value; a power above the laser's maximum is
// kept as typed and the start is refused with the application's message. The
// field, "Get" and the run's record hold one value.
TEST_F(ProgramPER, PERContrastBarAndAScriptHoldOneValueInTheFieldGetAndTheRun) {
  constexpr int kStartField = 1029, kStopField = 1030, kPowerField = 1031, kStepField = 1032, kSamplesField = 1134,
                kApply = 1307;
  m_Target = "PER Contrast1";
  SettingsFile settings;
  travo::e2e::PERContrastInstruments(settings, TRAVO_PROGRAM, "1523", "1550", "0.05");
  Start(settings, "program-per-contrast-bar");
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  auto probe = [&](const std::string& command) { return m_Program->Send("TestProbe", command); };
  auto type = [&](int field, const std::string& text) {
    return probe("TypeInto " + std::to_string(field) + " " + text).status;
  };
  auto apply = [&] { return probe("Click " + std::to_string(kApply)).status; };
  auto field = [&](int id) { return probe("FieldText " + std::to_string(id)).reply; };
  auto get = [&](const char* name) { return m_Program->Get(m_Target, name); };
  auto status = [&] { return m_Program->Get("Global", "StatusMessage"); };
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(20));
  };

  // A script sets the stop, the user types start and step and applies.
  ASSERT_EQ(Send("Set WavelengthStop,1551").status, 0);
  EXPECT_TRUE(eventually([&] { return field(kStopField) == "1551.000"; })) << field(kStopField);
  ASSERT_EQ(type(kStartField, "1549"), 0);
  ASSERT_EQ(type(kStepField, "1"), 0);
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(get("WavelengthStart"), "1549");
  EXPECT_EQ(get("WavelengthStep"), "1");
  EXPECT_EQ(field(kStartField), "1549.000");

  // Text that is no number: refused, said, the field keeps its value.
  ASSERT_EQ(type(kStepField, "1x"), 0);
  ASSERT_EQ(apply(), 0);
  EXPECT_TRUE(eventually([&] { return status().rfind("Step Size was not changed", 0) == 0; })) << status();
  EXPECT_EQ(field(kStepField), "1.000");
  EXPECT_EQ(get("WavelengthStep"), "1");

  // Typed and not applied, then set by a script, which starts before the
  // bar has shown its value: the script's start runs, the bar then shows
  // it and the log says what became of the typing.
  ASSERT_EQ(type(kStartField, "1548"), 0);
  ASSERT_EQ(probe("HoldBarUpdates 1").status, 0);
  ASSERT_EQ(Send("Set WavelengthStart,1550").status, 0);
  ASSERT_EQ(Send("SingleMeasurement").status, 0) << m_Program->Output();
  ASSERT_EQ(probe("HoldBarUpdates 0").status, 0);
  const std::string ran = get("WavelengthStart");
  // A run from the typed start lasts a minute longer.
  if (ran != "1550") Send("StopMeasurement");
  ASSERT_EQ(ran, "1550") << "the typing not applied beat the script's later Set";
  EXPECT_EQ(field(kStartField), "1550.000");
  EXPECT_NE(m_Program->Output().find("Start Wavelength now shows 1550.000 nm"), std::string::npos)
      << m_Program->Output();
  ASSERT_TRUE(travo::e2e::Eventually([&] { return get("Busy") == "0"; }, std::chrono::seconds(120)))
      << m_Program->Output();
  EXPECT_EQ(get("Progress"), "2");
  const Answer answer = Send("MeasurementGet 0");
  ASSERT_EQ(answer.status, 0);
  CMeasurementPMD record;
  ASSERT_TRUE(travo::e2e::ReadRecord(record, CMeasurementPMD::kTypeFull, answer.reply));
  ASSERT_EQ(record.GetRowCount(), 2);
  for (int row = 0; row < 2; ++row) EXPECT_FLOAT_EQ(record.GetRowFloat(row, 0), 1550.0f + static_cast<float>(row));
  EXPECT_TRUE(eventually([&] { return field(kSamplesField) == "2"; })) << field(kSamplesField);
  const struct {
    int field;
    const char* name;
    const char* shown;
    const char* held;
  } fields[] = {{kStartField, "WavelengthStart", "1550.000", "1550"},
                {kStopField, "WavelengthStop", "1551.000", "1551"},
                {kStepField, "WavelengthStep", "1.000", "1"}};
  for (const auto& f : fields) {
    EXPECT_EQ(field(f.field), f.shown) << f.name;
    EXPECT_EQ(get(f.name), f.held) << f.name;
  }
  // The gain is the application's to show (it keeps none typed): greyed,
  // with Auto Gain ticked or not.
  for (int click = 0; click < 2; ++click) {
    EXPECT_EQ(probe("Enabled 1135").reply, "0") << click;
    ASSERT_EQ(probe("Click 1136").status, 0);
  }

  // A power above the laser's maximum (10 dBm): the application keeps it,
  // the field shows it, Apply tells the laser's maximum, and the start is
  // refused with it.
  ASSERT_EQ(type(kPowerField, "15"), 0);
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(status(),
            "The TLS power of 31.6228 mW is above the laser's maximum power of 10.00 dBm (10 mW): a measurement does "
            "not start until the power is reduced.");

  EXPECT_NEAR(std::atof(get("TLSPower").c_str()), std::pow(10.0, 1.5), 1e-3);
  EXPECT_EQ(field(kPowerField), "15.00");
  const std::string progress = get("Progress");
  EXPECT_EQ(Send("SingleMeasurement").status, 17);
  EXPECT_TRUE(eventually([&] { return status().rfind("Please reduce TLS power. The maximum power is ", 0) == 0; }))
      << status();
  EXPECT_EQ(get("Busy"), "0");
  EXPECT_EQ(get("Progress"), progress) << "the refused start leaves the run before it";
  EXPECT_EQ(get("LastEvalError"), "17");
  EXPECT_EQ(field(kPowerField), "15.00");
}

// Instruments a user can tell apart: with two polarimeters of one model and
// the PER analyzer, "Choose Instrument" names each one differently and
// offers the polarimeters only, and a double click on the PER analyzer's
// entry in the browse tree runs its Activate as the entry's menu does: the
// analyzer's automatic activation brings up its PER application, which
// opens the analyzer.
TEST_F(ProgramPER, TheChooserTellsInstrumentsApartAndADoubleClickBringsUpThePERApplication) {
  auto bench = [](SettingsFile& settings, const std::string& rememberedPolarimeter) {
    settings.Device("CDevicePolarimeter", "1");
    settings.Device("CDevicePolarimeter", "2");
    settings.Device("CDevicePERAnalyzer", "1");
    settings.Device("CDevicePolControllerDSP", "0");
    settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
    settings.Device("CAlgorithmSOPSweep", "1");
    if (!rememberedPolarimeter.empty())
      settings.Text(settings.LastDevice(), "DeviceIDPolarimeter", rememberedPolarimeter);
  };
  SettingsFile fresh;
  bench(fresh, "");
  Start(fresh, "program-instrument-choice");
  std::vector<std::string> polarimeters;
  std::string analyzer;
  const Answer listed = m_Program->Send("Global", "Dir -a,*");
  ASSERT_EQ(listed.status, 0);
  for (const std::string& line : travo::e2e::SplitFields(listed.reply, '\n')) {
    const std::string target = line.substr(0, line.find('|'));
    if (target.rfind("Polarimeter", 0) == 0) polarimeters.push_back(target);
    if (target.rfind("PERAnalyzer", 0) == 0) analyzer = target;
  }
  ASSERT_EQ(polarimeters.size(), 2u) << listed.reply;
  ASSERT_FALSE(analyzer.empty()) << listed.reply;

  // The analyzer opened first: the sweep's choice offers the same
  // instruments whether it is open or not. Nothing remembered: the user is
  // asked (and, unattended, cancels).
  ASSERT_EQ(m_Program->Send("TestProbe", "BrowseTreeDoubleClick " + analyzer).status, 0) << m_Program->Output();
  m_Target = "SOPSweep1";
  EXPECT_EQ(Send("Activate").status, 74);
  // The sweep's choice is the last one asked (the PER application the
  // double click brought up asked before it).
  const std::string output = m_Program->Output();
  const size_t asked = output.rfind("Choose Instrument\n", output.find("--- travo.log"));
  ASSERT_NE(asked, std::string::npos) << output;
  std::vector<std::string> offered;
  for (const std::string& line : travo::e2e::SplitFields(output.substr(asked + 18), '\n')) {
    if (line.rfind("  ", 0) != 0) break;
    offered.push_back(line.substr(2));
  }
  ASSERT_EQ(offered.size(), 2u) << "the polarimeters, and only they:\n" << output;
  std::vector<std::string> sorted = offered;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two entries read alike:\n" << output;
  for (const std::string& polarimeter : polarimeters)
    EXPECT_EQ(std::count_if(
                  offered.begin(), offered.end(),
                  [&](const std::string& entry) { return entry.find("(" + polarimeter + ")") != std::string::npos; }),
              1)
        << polarimeter << " is not named apart:\n"
        << output;
  m_Program.reset();

  // The analyzer alone on the bench, so that its PER application needs no
  // choice: its entry double-clicked brings that application up, active on
  // the analyzer.
  SettingsFile alone;
  alone.Device("CDevicePERAnalyzer", "1");
  Start(alone, "program-instrument-double-click");
  analyzer = m_Program->Send("Global", "Dir PERAnalyzer*").reply;
  ASSERT_EQ(analyzer.rfind("PERAnalyzer", 0), 0u) << analyzer;
  ASSERT_EQ(m_Program->Send("TestProbe", "BrowseTreeDoubleClick " + analyzer).status, 0) << m_Program->Output();
  ASSERT_TRUE(
      travo::e2e::Eventually([&] { return m_Program->Get(analyzer, "Active") == "1"; }, std::chrono::seconds(10)))
      << m_Program->Output();
  std::string perApplication;
  for (const std::string& line : travo::e2e::SplitFields(m_Program->Send("Global", "Dir -a,*").reply, '\n')) {
    const std::vector<std::string> fields = travo::e2e::SplitFields(line, '|');
    if (fields.size() > 1 && fields[1] == "PER/PMF Crosstalk") perApplication = fields[0];
  }
  ASSERT_FALSE(perApplication.empty()) << "no PER application came up:\n"
                                       << m_Program->Send("Global", "Dir -a,*").reply;
  EXPECT_EQ(m_Program->Get(perApplication, "Active"), "1") << m_Program->Output();
}

// An acquisition of the Poincaré family takes the gain and the light
// source while it goes: they act on the instrument at once, a script's
// "Set" answers the instrument's result and the acquisition goes on with
// it; a gain the instrument has no step for answers 17 whatever the run
// state and changes nothing. The rest applies from the next start, and its
// commands take no argument. PER/PMF (in PER Manual) and Polarimeter
// Calibration alike.
TEST_F(ProgramPER, AnAcquisitionTakesTheGainAndTheSourceAndGoesOn) {
  const struct {
    const char* application;
    const char* analyzer;
    const char* target;
    const char* start;
    // Whether "Busy" and "Progress" follow its acquisitions (PER/PMF's
    // continuous acquisition counts one start, and its Busy is its heater
    // cycle's).
    bool counts;
  } cases[] = {
      {"CAlgorithmPoincarePER", "CDevicePERAnalyzer", "PERTest1", "Manual", false},
      {"CAlgorithmPoincareBase", "CDevicePolarimeter", "PolCal1", "StartMeasurement", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    m_Target = c.target;
    SettingsFile settings;
    settings.Device(c.analyzer, "0");
    settings.Device(c.application, "1");
    ASSERT_NO_FATAL_FAILURE(Start(settings, std::string("program-setup-") + c.target));
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
    ASSERT_EQ(Send("Set AutoGain,0").status, 0);
    EXPECT_EQ(Send("Set CurrentGain,14").status, 17) << "idle";
    // The acquisition runs from the start command's answer on, until
    // stopped; the start reads no argument and ignores one given.
    ASSERT_EQ(Send(std::string(c.start) + " now").status, 0);

    const std::string laser = m_Program->Get(m_Target, "Laser");
    const std::string otherLaser = laser == "1" ? "0" : "1";
    const std::string gain = m_Program->Get(m_Target, "CurrentGain");
    const std::string otherGain = gain == "3" ? "2" : "3";
    EXPECT_EQ(Send("Set CurrentGain," + otherGain).status, 0);
    EXPECT_EQ(m_Program->Get(m_Target, "CurrentGain"), otherGain);
    EXPECT_EQ(Send("Set CurrentGain,14").status, 17) << "acquiring";
    EXPECT_EQ(Send("Set CurrentGain,-1").status, 17);
    EXPECT_EQ(m_Program->Get(m_Target, "CurrentGain"), otherGain);
    // The source as the instrument has it: switched, or 64 for one it
    // cannot switch, and read back either way.
    const int switched = Send("Set Laser," + otherLaser).status;
    EXPECT_TRUE(switched == 0 || switched == 64) << switched;
    EXPECT_EQ(m_Program->Get(m_Target, "Laser"), switched == 0 ? otherLaser : laser);
    // Read at the next start: taken now.
    EXPECT_EQ(Send("Set Wavelength,1551.5").status, 0);
    EXPECT_EQ(m_Program->Get(m_Target, "Wavelength"), "1551.5");
    // The acquisition goes on with the gain set: its progress moves on.
    if (c.counts) {
      EXPECT_EQ(m_Program->Get(m_Target, "Busy"), "1");
      const int progress = std::atoi(m_Program->Get(m_Target, "Progress").c_str());
      EXPECT_TRUE(
          travo::e2e::Eventually([&] { return std::atoi(m_Program->Get(m_Target, "Progress").c_str()) > progress + 1; },
                                 std::chrono::seconds(30)))
          << m_Program->Get(m_Target, "Progress");
    }
    EXPECT_EQ(m_Program->Get(m_Target, "CurrentGain"), otherGain);

    ASSERT_EQ(Send("StopMeasurement").status, 0);
    EXPECT_EQ(Send("Set CurrentGain," + gain).status, 0);
    EXPECT_EQ(m_Program->Get(m_Target, "CurrentGain"), gain);
    m_Program.reset();
  }
}

// A polarimeter deactivated under the application that holds it, by its own
// "DeActivate" (which answers 0): a start says that it cannot acquire, 74,
// and nothing runs, where Jarn PMD answered 0 with no sweep coming, the
// polarimeter calibration answered 0 and counted "Progress" on without a
// record, and PER/PMF answered its mode commands 0 with nothing read.
// Deactivated and activated again, the application takes the polarimeter
// anew and starts.
TEST_F(ProgramPER, AStartAfterItsPolarimeterWasDeactivatedAnswers74) {
  const struct {
    const char* application;
    const char* instrument;
    const char* target;
    std::vector<const char*> starts;
    const char* stop;
    bool laser;  // the PER scan sweeps one
  } cases[] = {
      {"CAlgorithmPMDJarn",
       "CDevicePolarimeter",
       "JarnPMD1",
       {"StartAcquisition 1523,1570,40"},
       "StopAcquisition",
       false},
      {"CAlgorithmPoincareBase", "CDevicePolarimeter", "PolCal1", {"StartMeasurement"}, "StopMeasurement", false},
      {"CAlgorithmPoincarePER",
       "CDevicePERAnalyzer",
       "PERTest1",
       {"StartMeasurement", "Manual", "Live", "WavelengthScan", "Manual now"},
       "StopMeasurement",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    m_Target = c.target;
    SettingsFile settings;
    settings.Device(c.instrument, "0");
    if (c.laser) settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
    settings.Device(c.application, "1");
    ASSERT_NO_FATAL_FAILURE(Start(settings, std::string("program-lost-polarimeter-") + c.target));
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
    // The instrument's target name, as a script finds it.
    const std::string prefix = std::string(c.instrument) == "CDevicePERAnalyzer" ? "PERAnalyzer" : "Polarimeter";
    const std::string listed = m_Program->Send("Global", "Dir " + prefix + "*").reply;
    const std::string polarimeter = listed.substr(0, listed.find('\r'));
    ASSERT_FALSE(polarimeter.empty()) << m_Program->Send("Global", "Dir").reply;
    ASSERT_EQ(m_Program->Send(polarimeter, "DeActivate").status, 0);
    EXPECT_EQ(m_Program->Get(polarimeter, "Active"), "0");
    // The application still holds the instrument: it is active, and every
    // start says the same.
    EXPECT_EQ(m_Program->Get(m_Target, "Active"), "1");
    const std::string progress = m_Program->Get(m_Target, "Progress");
    for (const char* start : c.starts) EXPECT_EQ(Send(start).status, 74) << start << "\n" << m_Program->Output();
    EXPECT_EQ(m_Program->Get(m_Target, "Active"), "1");
    EXPECT_EQ(m_Program->Get(m_Target, "Busy"), "0");
    EXPECT_EQ(m_Program->Get(m_Target, "Progress"), progress) << "no run counts on";

    // "Activate" of an active application changes nothing: it is
    // deactivated and activated again, and takes the polarimeter anew.
    ASSERT_EQ(Send("DeActivate").status, 0);
    for (const char* start : c.starts) EXPECT_EQ(Send(start).status, 52) << start;
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
    EXPECT_EQ(m_Program->Get(polarimeter, "Active"), "1");
    // Each start from a stopped application (PER/PMF acquires from its
    // activation on).
    for (const char* start : c.starts) {
      EXPECT_EQ(Send(c.stop).status, 0);
      EXPECT_EQ(Send(start).status, 0) << start << "\n" << m_Program->Output();
    }
    EXPECT_EQ(Send(c.stop).status, 0);
    m_Program.reset();
  }
}

// The PER contrast bar and a script on the application's settings, each one
// accessor: a script's "Set Resolution" is stored (answered 17, as it always
// was) and the bar's list shows it; a resolution picked and a sampling period
// typed in the bar are the application's own, named by no script ("Get" and
// "Set" answer 17) and kept: a script's later Set of another setting
// refreshes the bar, which shows them still, and the settings the program
// saves when it ends hold them.
TEST_F(ProgramPER, PERContrastBarAndAScriptShareTheApplicationsSettings) {
  constexpr int kSamplingPeriodField = 1034, kStopField = 1030, kResolutionList = 1175, kApply = 1307;
  m_Target = "PER Contrast1";
  SettingsFile settings;
  travo::e2e::PERContrastInstruments(settings, TRAVO_PROGRAM, "1523", "1550", "0.05");
  const std::string section = settings.LastDevice();
  Start(settings, "program-per-contrast-accessors");
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  auto probe = [&](const std::string& command) { return m_Program->Send("TestProbe", command); };
  auto field = [&](int id) { return probe("FieldText " + std::to_string(id)).reply; };
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(20));
  };

  // A script's resolution: stored and shown, though "Set" answers 17.
  EXPECT_EQ(Send("Set Resolution,0.05").status, 17);
  EXPECT_TRUE(eventually([&] { return field(kResolutionList) == "0.050"; })) << field(kResolutionList);
  EXPECT_EQ(Send("Get Resolution").status, 17);

  // The user's pick and typing, applied.
  ASSERT_EQ(probe("Choose " + std::to_string(kResolutionList) + " 0.200").status, 0);
  ASSERT_EQ(probe("TypeInto " + std::to_string(kSamplingPeriodField) + " 30").status, 0);
  ASSERT_EQ(probe("Click " + std::to_string(kApply)).status, 0);
  EXPECT_EQ(field(kResolutionList), "0.200");
  EXPECT_EQ(field(kSamplingPeriodField), "30.00");
  for (const char* name : {"SamplingPeriod", "SamplingTime", "UseExternalTrigger", "UseReference", "Samples"}) {
    EXPECT_EQ(Send(std::string("Get ") + name).status, 17) << name;
    EXPECT_EQ(Send(std::string("Set ") + name + ",1").status, 17) << name;
  }
  // A script's Set of another setting refreshes the bar from the
  // application: the pick and the typing are what it holds.
  ASSERT_EQ(Send("Set WavelengthStop,1551").status, 0);
  EXPECT_TRUE(eventually([&] { return field(kStopField) == "1551.000"; })) << field(kStopField);
  EXPECT_EQ(field(kResolutionList), "0.200");
  EXPECT_EQ(field(kSamplingPeriodField), "30.00");

  ASSERT_EQ(m_Program->Stop(), 0) << m_Program->Output();
  CPropertyList saved;
  ASSERT_EQ(saved.LoadBinary((m_Program->Root() / "common" / "Trevanor" / "travo_settings.cfg").string()), 0);
  const CPropertyElement* application = saved.Find(section);
  ASSERT_TRUE(application && application->GetChildList()) << section;
  EXPECT_DOUBLE_EQ(application->GetChildList()->GetDouble("Resolution", -1.0), 0.2);
  EXPECT_DOUBLE_EQ(application->GetChildList()->GetDouble("SamplingPeriod", -1.0), 30.0);
  EXPECT_DOUBLE_EQ(application->GetChildList()->GetDouble("WavelengthStop", -1.0), 1551.0);
}

}  // namespace
