// The SOP sweep and the scanning filter in the shipped program: build/bin/
// travo in emulation with an emulated polarimeter, controller and laser,
// driven over the command server from activation to a saved file. What a
// plot draws (GetPlot: the wavelengths of its x axis and the values over
// them), the record behind it (MeasurementGet) and the saved file are read
// back and checked against the sweep or scan that was asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "MeasurementSOP.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"
#include "StoredDoc.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::ParseRows;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;

constexpr const char* kTargetNumber = "1";

bool ReadSop(CMeasurementSOP& record, const std::string& bytes) { return travo::e2e::ReadRecord(record, 1, bytes); }

class ProgramSopRecords : public ::testing::Test {
 protected:
  void Start(const std::string& applicationClass, const std::string& keyWord) {
    m_Target = keyWord + kTargetNumber;
    SettingsFile settings;
    travo::e2e::EmulatedInstruments(settings, applicationClass, kTargetNumber);
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, travo::e2e::FreshFolder("sop-records"), settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }

  Answer Send(const std::string& command) const { return m_Program->Send(m_Target, command); }
  std::string Get(const std::string& name) const { return m_Program->Get(m_Target, name); }

  // The record of plot 0 once it has at least `rows` rows and satisfies
  // `ready`; false after 90 s.
  bool AwaitRecord(CMeasurementSOP& record, int rows, const std::function<bool(CMeasurementSOP&)>& ready) {
    const bool done = travo::e2e::Eventually(
        [&] {
          const Answer answer = Send("MeasurementGet 0");
          return answer.status == 0 && ReadSop(record, answer.reply) && record.GetRowCount() >= rows && ready(record);
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(done) << "no record within 90 s\n" << m_Program->Output();
    return done;
  }

  // GetPlot of the default plot: the wavelength column rises from `first`
  // to `last` (within `tolerance` nm) and every DOP and normalised Stokes
  // value is a number in its physical range. Returns the row count.
  // `whole`: the plot holds a record still being filled (a scan that
  // repeats); the plot is read again until it shows a whole one.
  size_t ExpectPlottedValues(double first, double last, double tolerance, bool whole = false) {
    std::vector<std::vector<double>> rows;
    Answer answer;
    const auto read = [&] {
      answer = Send("GetPlot Default");
      EXPECT_EQ(answer.status, 0);
      rows = ParseRows(answer.reply);
    };
    read();
    if (whole)
      travo::e2e::Eventually(
          [&] {
            if (!rows.empty() && std::fabs(rows.back()[0] - last) <= tolerance) return true;
            read();
            return false;
          },
          std::chrono::seconds(30));
    if (rows.size() < 2 || rows.front().size() < 11) {
      ADD_FAILURE() << "GetPlot gave " << rows.size() << " rows: " << answer.reply.substr(0, 400);
      return rows.size();
    }
    EXPECT_NEAR(rows.front()[0], first, tolerance);
    EXPECT_NEAR(rows.back()[0], last, tolerance);
    int falling = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      const auto& row = rows[r];
      if (row.size() != rows.front().size()) {
        ADD_FAILURE() << "row " << r << " has " << row.size() << " values, the first " << rows.front().size();
        return rows.size();
      }
      if (r > 0 && row[0] < rows[r - 1][0]) ++falling;
      if (!(std::isfinite(row[2]) && row[2] >= 0.0 && row[2] <= 1.05)) {
        ADD_FAILURE() << "DOP of row " << r << ": " << row[2];
        return rows.size();
      }
      EXPECT_GT(row[3], 0.0) << "S0 of row " << r;
      for (int k = 8; k <= 10; ++k)
        if (!(std::isfinite(row[k]) && std::fabs(row[k]) <= 1.0001)) {
          ADD_FAILURE() << "row " << r << " column " << k << ": " << row[k];
          return rows.size();
        }
    }
    EXPECT_EQ(falling, 0) << "wavelengths go back";
    return rows.size();
  }

  std::unique_ptr<CStoredDoc> SaveAndOpen(const std::string& name) {
    return travo::e2e::SaveAndOpen(*m_Program, m_Target, name);
  }

  std::unique_ptr<RunningProgram> m_Program;
  std::string m_Target;
};

TEST_F(ProgramSopRecords, SopSweepPlotsTheSweptWavelengthsAndSavesThem) {
  Start("CAlgorithmSOPSweep", "SOPSweep");
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Send("Set WavelengthStart,1530").status, 0);
  ASSERT_EQ(Send("Set WavelengthStop,1545").status, 0);
  ASSERT_EQ(Send("Set SweepRate,20").status, 0);
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  CMeasurementSOP record;
  // Idle first, then the record: read the other way round, a record taken
  // while the sweep still ran could pass for the finished one.
  const bool done = travo::e2e::Eventually(
      [&] {
        if (Get("Busy") != "0") return false;
        const Answer answer = Send("MeasurementGet 0");
        return answer.status == 0 && ReadSop(record, answer.reply) && record.GetRowCount() >= 256;
      },
      std::chrono::seconds(90));
  ASSERT_TRUE(done) << "no record within 90 s\n" << m_Program->Output();

  // Every sample stands at a wavelength of the sweep, from its lead-in
  // (0.15 s at 20 nm/s) to its stop.
  const double first = 1530.0 - 0.15 * 20.0;
  EXPECT_EQ(record.SelectValidXAxis(), CMeasurementGeneric::axisWavelength);
  const size_t rows = ExpectPlottedValues(first, 1545.0, 1.0);
  EXPECT_EQ(rows, static_cast<size_t>(record.GetRowCount()));
  EXPECT_NEAR(record.GetProperties().GetDouble("WavelengthStartDesired", 0.0), 1530.0, 1e-6);
  EXPECT_NEAR(record.GetProperties().GetDouble("WavelengthStopDesired", 0.0), 1545.0, 1e-6);

  const std::unique_ptr<CStoredDoc> saved = SaveAndOpen("sweep.tvb");
  EXPECT_EQ(saved->GetKind(), 1);
  auto* stored = dynamic_cast<CMeasurementSOP*>(saved->GetCurrentMeasurement());
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->GetRowCount(), record.GetRowCount());
  EXPECT_EQ(stored->SelectValidXAxis(), CMeasurementGeneric::axisWavelength);
  EXPECT_NEAR(stored->GetXValue(0), record.GetXValue(0), 1e-6);
  EXPECT_NEAR(stored->GetXValue(stored->GetRowCount() - 1), record.GetXValue(record.GetRowCount() - 1), 1e-6);
  const int middle = stored->GetRowCount() / 2;
  EXPECT_EQ(stored->GetStokes(middle).S1, record.GetStokes(middle).S1);
}

TEST_F(ProgramSopRecords, ScanningFilterPlotsItsScanAroundTheCentreWithoutALaser) {
  Start("CAlgorithmScanningFilter", "ScanningFilterSOP");
  // The family's settings hold a sweep rate (20 nm/s unless set); the
  // filter scan needs no laser all the same.
  ASSERT_EQ(Send("Set Wavelength,1550").status, 0);
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  CMeasurementSOP record;
  ASSERT_TRUE(AwaitRecord(
      record, 3200, [](CMeasurementSOP& r) { return r.GetProperties().GetDouble("Wavelength0", 0.0) == 1550.0; }));
  ASSERT_EQ(record.GetRowCount(), 3200);

  // 212.5 MHz a sample: 1.70 pm at 1550 nm, the scan centred there.
  EXPECT_EQ(record.SelectValidXAxis(), CMeasurementGeneric::axisWavelength);
  EXPECT_NEAR(record.GetWavelengthStep(), 0.0017017, 1e-6);
  EXPECT_NEAR(record.GetXValue(0), 1547.277, 0.01);
  EXPECT_NEAR(record.GetXValue(3199), 1552.721, 0.01);
  // The filter scans again and again: a read may catch the next scan
  // part-way, which the view shows as far as it goes.
  ExpectPlottedValues(1547.277, 1552.721, 0.01, true);

  // A new centre moves the next scans.
  ASSERT_EQ(Send("Set Wavelength,1551").status, 0);
  ASSERT_TRUE(AwaitRecord(
      record, 3200, [](CMeasurementSOP& r) { return r.GetProperties().GetDouble("Wavelength0", 0.0) == 1551.0; }));
  // The record keeps its wavelengths as floats: 1.2e-4 nm apart near 1550 nm.
  EXPECT_NEAR(record.GetXValue(0), 1551.0 - 1600 * record.GetWavelengthStep(), 1.2e-4);

  const std::unique_ptr<CStoredDoc> saved = SaveAndOpen("scan.tvb");
  EXPECT_EQ(saved->GetKind(), 1);
  auto* stored = dynamic_cast<CMeasurementSOP*>(saved->GetCurrentMeasurement());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetRowCount(), 3200);
  EXPECT_EQ(stored->SelectValidXAxis(), CMeasurementGeneric::axisWavelength);
  EXPECT_GT(stored->GetXValue(0), 1548.0);
  EXPECT_LT(stored->GetXValue(3199), 1554.0);

  // Nobody was asked to start a laser sweep by hand.
  EXPECT_EQ(m_Program->Output().find("No laser source is configured"), std::string::npos);
}

}  // namespace
