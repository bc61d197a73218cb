// PER/PMF crosstalk and PER contrast in the shipped program: build/bin/travo
// in emulation with the emulated PER analyzer (which looks at a PM fibre of
// known extinction ratio), a laser, a controller and, for PER contrast, a
// power meter described by a command file, driven over the command server.
// Each PER mode must publish the fibre's PER, the saved trace must carry it
// and open again as a PER result, and PER contrast must either activate or
// say in words which instrument it misses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "DeviceGallery.h"
#include "MeasurementSOP.h"
#include "PERResult.h"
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

TEST_F(ProgramPER, PERContrastActivatesWithAnEmulatedPowerMeter) {
  m_Target = "PER Contrast1";
  // A power meter as a user's command file describes it.
  const fs::path root = TestRoot("program-per-contrast");
  fs::create_directories(root);
  const fs::path meter = root / "Meter.xml";
  std::ofstream(meter) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<GPIBInstrument>\n  <ShortName>PM-9</ShortName>\n  <DeviceClass>EASY</DeviceClass>\n"
                          "  <DriverClass>CDriverScalarGeneric</DriverClass>\n</GPIBInstrument>\n";
  SettingsFile settings;
  AddContrastInstruments(settings);
  settings.Device("CDeviceScalarMeter", "0").Text(settings.LastDevice(), "CommandFileName", meter.string());
  settings.Device("CAlgorithmPERContrast", "1");
  Start(settings, "program-per-contrast");

  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  EXPECT_EQ(m_Program->Get(m_Target, "Active"), "1");
  EXPECT_NE(m_Program->Output().find("CAlgorithmPERContrast (PER Contrast): Activate = 0x0"), std::string::npos)
      << m_Program->Output();
}

}  // namespace
