// PER/PMF crosstalk and PER contrast in the shipped program: build/bin/travo
// in emulation with the emulated PER analyzer (which looks at a PM fibre of
// known extinction ratio), a laser, a controller and, for PER contrast, a
// power meter described by the command file Travo ships, driven over the
// command server. Each PER mode must publish the fibre's PER, the saved trace
// must carry it and open again as a PER result; PER contrast says in words
// which instrument it misses, and with all of them measures the fibre's
// extinction ratio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "DeviceGallery.h"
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

  Answer Send(const std::string& command) const { return m_Program->Send(m_Target, command); }
  double GetNumber(const std::string& name) const { return Number(m_Program->Get(m_Target, name)); }

  // True once `name` reads within kTolerance of the fibre's PER.
  bool Reaches(const std::string& name) {
    const bool reached = travo::e2e::Eventually(
        [&] { return std::fabs(GetNumber(name) - kFibrePER) < kTolerance; }, std::chrono::seconds(60));
    EXPECT_TRUE(reached) << name << " = " << m_Program->Get(m_Target, name) << "\n" << m_Program->Output();
    return reached;
  }

  std::unique_ptr<RunningProgram> m_Program;
  std::string m_Target;
};

TEST_F(ProgramPER, EveryModeShowsTheFibresPERAndTheSavedTraceOpensAsAPERResult) {
  m_Target = "PERTest1";
  SettingsFile settings;
  settings.Device("CDevicePERAnalyzer", "0");
  settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
  settings.Device("CAlgorithmPoincarePER", "1");
  Start(settings, "program-per");

  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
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

  ASSERT_EQ(Send("SingleMeasurement").status, 0) << m_Program->Output();
  EXPECT_EQ(m_Program->Get(m_Target, "Busy"), "0");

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

  // The saved file holds the same rows.
  std::unique_ptr<CStoredDoc> saved = travo::e2e::SaveAndOpen(*m_Program, m_Target, "contrast.tvb");
  expectContrastRows(saved->GetCurrentMeasurement(), "saved");
}

}  // namespace
